// Fuzzes both PNG readers: RGB(A) with its mip chain and 16-bit grey.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "resources/image.h"

// The input as a file the readers can open by name.
static const char *input_file(const uint8_t *data, size_t size)
{
    static char path[64];
    snprintf(path, sizeof(path), "/tmp/zv_fuzz_png_%d", (int)getpid());
    FILE *f = fopen(path, "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    return path;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    image_side_limit = 256;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = input_file(data, size);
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
