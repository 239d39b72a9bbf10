// fuzz_input.h — hands a fuzz input to a reader as a file.
//
// Readers that open by name get the input written to a file under /tmp named
// for the target and the process; readers that take a FILE or a Stream get it
// through fmemopen. An input file that cannot be written aborts the run, since
// a silent return would hide every input from the reader.

#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "resources/stream.h"

inline void fuzz_write_file(const char *path, const uint8_t *data, size_t size)
{
    FILE *f = fopen(path, "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
}

// The input as "/tmp/zv_fuzz_<tag>_<pid><suffix>"; the path stays valid until the next call.
inline const char *fuzz_input_file(const char *tag, const char *suffix, const uint8_t *data, size_t size)
{
    static char path[96];
    snprintf(path, sizeof(path), "/tmp/zv_fuzz_%s_%d%s", tag, (int)getpid(), suffix);
    fuzz_write_file(path, data, size);
    return path;
}

// The input with one spare byte after it, since fmemopen wants at least one; free() it.
inline unsigned char *fuzz_padded_copy(const uint8_t *data, size_t size)
{
    unsigned char *copy = (unsigned char *)malloc(size + 1);
    if (!copy)
        abort();
    if (size)
        memcpy(copy, data, size);
    copy[size] = 0;
    return copy;
}

// A read-only FILE over size bytes, or null when there are none.
inline FILE *fuzz_memory_file(const void *bytes, size_t size)
{
    if (size == 0)
        return nullptr;
    return fmemopen((void *)bytes, size, "rb");
}

// A stream over file that ends after length bytes, as the file layer opens one.
inline void fuzz_stream_over(Stream *stream, FILE *file, int32_t length)
{
    memset(stream, 0, sizeof *stream);
    stream->file = file;
    stream->length = length;
    stream->pushback = -1;
}
