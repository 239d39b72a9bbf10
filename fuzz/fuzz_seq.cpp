// Fuzzes texture loading by name with ".seq" animations in mind: the input
// goes through the whole cache path (first word, decoder, PNG fallback) and
// is purged again, so every input is read afresh. No OpenGL context: ids 0.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "resources/image.h"
#include "resources/texture.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    image_side_limit = 128;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char path[64];
    snprintf(path, sizeof(path), "/tmp/zv_fuzz_seq_%d.seq", (int)getpid());
    FILE *f = fopen(path, "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    texture_generation++;
    texture_load(path);
    for (int tick = 0; tick < 64; tick += 7)
        texture_animate(tick);
    texture_generation++;
    texture_purge();
    remove(path);
    if (texture_anim_count() != 0 || texture_cache_count() != 0)
        abort();
    return 0;
}
