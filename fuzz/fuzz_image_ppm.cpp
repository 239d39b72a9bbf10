// Fuzzes the RGB stream reader: "P3"/"P6" PPM and "V6"/"V7" by magic.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "fuzz/fuzz_input.h"
#include "resources/image.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    image_side_limit = 256;   // big headers only cost time
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input_file("ppm", "", data, size);
    Stream *stream = vfs_open(path, "rb");
    if (!stream) {
        remove(path);
        return 0;
    }
    MipImage *pixels = nullptr;
    int width, height;
    if (image_read_rgb_stream(stream, &pixels, &width, &height))
        free(pixels);
    vfs_close(stream);
    remove(path);
    return 0;
}
