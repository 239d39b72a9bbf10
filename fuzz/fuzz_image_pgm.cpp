// Fuzzes the PGM reader ("P5", "P2") over a stream of known length.

#include <stdint.h>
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
    FuzzMemoryStream m;
    Stream *stream = fuzz_memory_stream_open(&m, data, size);
    unsigned char *pixels = nullptr;
    int width, height;
    if (image_read_pgm(stream, &pixels, &width, &height))
        free(pixels);
    fuzz_memory_stream_close(&m);
    return 0;
}
