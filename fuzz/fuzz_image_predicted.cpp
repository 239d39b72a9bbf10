// Fuzzes the predictive "V6"/"V7" reader with four channels, as RGBA
// loading and animated textures use it.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "fuzz/fuzz_input.h"
#include "resources/image.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    image_side_limit = 256;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input_file("predicted", "", data, size);
    MipImage *pixels = nullptr;
    int width, height;
    Stream *stream = vfs_open(path, "rb");
    if (!stream) {
        remove(path);
        return 0;
    }
    char magic[IMAGE_MAGIC_MAX + 1];
    if (vfs_scanf(stream, "%15s", magic) == 1 &&
        image_read_predicted(magic, stream, 4, &pixels, &width, &height))
        free(pixels);
    vfs_close(stream);
    if (image_load_rgba(path, &pixels, &width, &height))
        free(pixels);
    remove(path);
    return 0;
}
