// Fuzzes the predictive "V6"/"V7" reader with four channels, as RGBA
// loading and animated textures use it: once over a stream, once by name
// through image_load_rgba (PNG first, then "V6"/"V7").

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
    MipImage *pixels = nullptr;
    int width, height;
    FuzzMemoryStream m;
    Stream *stream = fuzz_memory_stream_open(&m, data, size);
    char magic[IMAGE_MAGIC_MAX + 1];
    if (vfs_scanf(stream, "%15s", magic) == 1 &&
        image_read_predicted(magic, stream, 4, &pixels, &width, &height))
        free(pixels);
    fuzz_memory_stream_close(&m);
    FuzzFile *file = fuzz_file(0);
    fuzz_file_set(file, data, size);
    if (image_load_rgba(file->path, &pixels, &width, &height))
        free(pixels);
    return 0;
}
