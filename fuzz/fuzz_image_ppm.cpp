// Fuzzes the RGB stream reader: "P3"/"P6" PPM and "V6"/"V7" by magic, over a
// stream of known length, with the whole chain and with level 0 alone.

#include <stdint.h>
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
    FuzzMemoryStream m;
    Stream *stream = fuzz_memory_stream_open(&m, data, size);
    MipImage *pixels = nullptr;
    int width, height;
    if (image_read_rgb_stream(stream, &pixels, &width, &height))
        free(pixels);
    fuzz_memory_stream_close(&m);
    stream = fuzz_memory_stream_open(&m, data, size);
    pixels = nullptr;
    if (image_read_rgb_level0(stream, &pixels, &width, &height))
        free(pixels);
    fuzz_memory_stream_close(&m);
    return 0;
}
