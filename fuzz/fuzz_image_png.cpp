// Fuzzes both PNG readers: RGB(A) with its mip chain and 16-bit grey. Chunk
// CRCs are ignored, so mutated files get past libpng's checks to the decoder.

#include <stdint.h>
#include <stdlib.h>

#include "fuzz/fuzz_input.h"
#include "resources/image.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    image_side_limit = 256;
    image_png_ignore_crc = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzFile *file = fuzz_file(0);
    fuzz_file_set(file, data, size);
    MipImage *pixels = nullptr;
    int width, height, channels;
    if (image_read_png(file->path, &pixels, &width, &height, &channels))
        free(pixels);
    uint16_t *samples = nullptr;
    if (image_read_png_grey16(file->path, &samples, &width, &height))
        free(samples);
    return 0;
}
