// Fuzzes both PNG readers: RGB(A) with its mip chain and 16-bit grey.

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
    const char *path = fuzz_input_file("png", "", data, size);
    MipImage *pixels = nullptr;
    int width, height, channels;
    if (image_read_png(path, &pixels, &width, &height, &channels))
        free(pixels);
    uint16_t *samples = nullptr;
    if (image_read_png_grey16(path, &samples, &width, &height))
        free(samples);
    remove(path);
    return 0;
}
