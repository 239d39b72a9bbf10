// Fuzzes the gzip reader: the header parser, inflation, the trailer check and
// the window limit of archive members. The first byte picks the read pattern
// and how much of the data the member window covers; the rest is the file.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "fuzz/fuzz_input.h"
#include "resources/stream.h"

static const int READ_SIZES[] = {1, 3, 1024, 1, 5000, 1023, 2, 70000, 0, 7};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    int mode = data[0];
    data++;
    size--;
    // One spare byte for fmemopen; the window keeps the real length.
    unsigned char *copy = fuzz_padded_copy(data, size);
    FILE *file = fuzz_memory_file(copy, size + 1);
    if (!file) {
        free(copy);
        return 0;
    }
    int32_t length = (int32_t)size;
    if (mode & 0x80)
        length = (int32_t)(size * (size_t)(mode & 0x7f) / 128);

    Stream *stream = (Stream *)malloc(sizeof(Stream));
    fuzz_stream_over(stream, file, length);
    if (vfs_gz_begin(stream)) {
        unsigned char *buffer = (unsigned char *)malloc(70000);
        long total = 0;
        for (int step = mode & 7;; step++) {
            int want = READ_SIZES[step % 10];
            int got;
            if (want == 1) {
                got = vfs_getc(stream) >= 0;
            } else {
                got = vfs_read(stream, buffer, want);
                if (got < 0 || got > want)
                    abort();
            }
            total += got;
            if (got < want || total > (64L << 20))
                break;
        }
        if (stream->gz_consumed > stream->gz_limit || ftell(file) > length)
            abort();   // read past the member
        if (vfs_getc(stream) != -1 && total <= (64L << 20))
            abort();   // the end must stay the end
        free(buffer);
        vfs_gz_end(stream);
    }
    fclose(file);
    free(stream);
    free(copy);
    return 0;
}
