// Fuzzes texture loading by name with ".seq" animations in mind: the input
// goes through the whole cache path (first word, decoder, PNG fallback) and
// is purged again, so every input is read afresh. No OpenGL context: ids 0.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "fuzz/fuzz_input.h"
#include "resources/image.h"
#include "resources/texture.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    image_side_limit = 128;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input_file("seq", ".seq", data, size);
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
