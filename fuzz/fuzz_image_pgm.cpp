// Fuzzes the PGM reader ("P5", "P2").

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
    const char *path = fuzz_input_file("pgm", "", data, size);
    Stream *stream = vfs_open(path, "rb");
    if (!stream) {
        remove(path);
        return 0;
    }
    unsigned char *pixels = nullptr;
    int width, height;
    if (image_read_pgm(stream, &pixels, &width, &height))
        free(pixels);
    vfs_close(stream);
    remove(path);
    return 0;
}
