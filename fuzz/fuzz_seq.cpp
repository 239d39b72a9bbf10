// Fuzzes texture loading by name with ".seq" animations in mind: the input
// goes through the whole cache path (first word, decoder, PNG fallback) and
// is purged again, so every input is read afresh. No OpenGL context: ids 0.

#include <stdint.h>
#include <stdlib.h>

#include "fuzz/fuzz_input.h"
#include "resources/image.h"
#include "resources/texture.h"

static std::string fuzz_path;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    image_side_limit = 128;
    image_png_ignore_crc = 1;
    fuzz_path = fuzz_folder_link("anim.seq", fuzz_file(0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_file_set(fuzz_file(0), data, size);
    texture_generation++;
    texture_load(fuzz_path.c_str());
    for (int tick = 0; tick < 64; tick += 7)
        texture_animate(tick);
    texture_generation++;
    texture_purge();
    if (texture_anim_count() != 0 || texture_cache_count() != 0)
        abort();
    return 0;
}
