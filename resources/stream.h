// stream.h — the one handle through which the game reads and writes files.
//
// A Stream hides a plain file, a member of a ".saf" archive (a window of known
// start and length inside a bigger file) and gzip data (a ".gz" file or member)
// inflated on the fly. Reading has its own formatted reader, vfs_scanf, whose
// rules every text format of the game is parsed with. Writes go straight to
// the file. Name resolution and the archive index live in vfs.cpp.
//
// Modes are standard fopen modes. Two prefixes are the game's own:
//   "~wb"  keep a numbered backup ("name.~N~") of an existing file first;
//   "=wb"  atomic replace: write a temporary file beside the target and
//          rename it over the target when vfs_close succeeds.

#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <zlib.h>

#include "platform/vekl.h"

#if defined(__GNUC__)
#define STREAM_SCANF_FORMAT(f, a) __attribute__((format(scanf, f, a)))
#else
#define STREAM_SCANF_FORMAT(f, a)
#endif

enum {
    STREAM_GZ_INPUT_SIZE = 16384,
    STREAM_GZ_WINDOW_SIZE = 1024,
    STREAM_UNLIMITED = 2147483647,
    STREAM_READ_BUFFER = 4096,
};

struct Stream {
    FILE *file;
    int32_t start;
    int32_t length;
    int32_t position;
    int32_t pushback;          // -1 when none

    // gzip data
    int gzip;
    int32_t gz_limit;          // compressed bytes that belong to this stream
    int32_t gz_consumed;
    int gz_end;
    z_stream gz_inflate;
    uint32_t gz_crc;           // CRC-32 of the bytes inflated so far
    uint32_t gz_size;          // inflated bytes, modulo 2^32
    unsigned char *gz_input;   // STREAM_GZ_INPUT_SIZE bytes
    unsigned char *gz_window;  // STREAM_GZ_WINDOW_SIZE bytes
    unsigned char *gz_read;    // next inflated byte to deliver
    int gz_damaged;            // bad deflate data, truncation or a bad trailer

    // atomic replace: the temporary file being written and its target
    char *replace_temp;
    char *replace_target;
    int write_failed;

    // STREAM_READ_BUFFER bytes for the file's reads, part of the record's own
    // block when vfs_open made it (no block and no size query of its own for
    // each file), else null
    unsigned char *read_buffer;
};

// Allocates a stream and resolves path ('@' names through the search folders
// and the index). Null when nothing could be opened; nothing is logged.
Stream *vfs_open(const char *path, const char *mode);
// Frees the record block a failed open kept for the next (see vfs_open).
void vfs_stream_spare_free(void);
// Ends the stream and frees it. Returns 1, or 0 when a write failed; an atomic
// replace then leaves the old file and removes the temporary one.
int vfs_close(Stream *stream);
// Closes an atomic-replace stream without touching the target.
void vfs_abandon(Stream *stream);

// Fills a caller's record; these do the work of vfs_open (see vfs.cpp).
int vfs_open_into(Stream *stream, const char *path, const char *mode);
int vfs_open_file(Stream *stream, const char *path, const char *mode);
// The read buffer the record being filled on this thread gets, or null;
// vfs_open sets it around its vfs_open_into.
void vfs_open_read_buffer(unsigned char *buffer);

// Everything the inline part of vfs_getc leaves out: the pushed-back
// character, refilling the gzip window and the end.
int vfs_getc_slow(Stream *stream);

// 0..255, or -1 at the end. The common cases, a ready byte of the gzip window
// or a byte of a plain file, need no call.
inline int vfs_getc(Stream *stream)
{
    if (stream->pushback < 0 && stream->position < stream->length) {
        if (stream->gz_read < stream->gz_inflate.next_out) {
            stream->position++;
            return *stream->gz_read++;
        }
        if (!stream->gzip) {
            int c = getc_unlocked(stream->file);
            if (c == EOF)
                return -1;
            stream->position++;
            return c;
        }
    }
    return vfs_getc_slow(stream);
}

char *vfs_gets(Stream *stream, char *buffer, int size);
int vfs_read(Stream *stream, void *buffer, int count);
// Formatted reading with the game's own rules (scanf.cpp). 's' and '[' need a
// field width unless suppressed; integers saturate at the int32 range.
int vfs_scanf(Stream *stream, const char *format, ...) STREAM_SCANF_FORMAT(2, 3);
int vfs_vscanf(Stream *stream, const char *format, va_list args);
int vfs_putc(Stream *stream, int byte);
int vfs_puts(Stream *stream, const char *text);
int vfs_write(Stream *stream, const void *data, int count);
int vfs_printf(Stream *stream, const char *format, ...) VEKL_PRINTF(2, 3);
int vfs_seek(Stream *stream, int32_t position);
// Back to the first byte, for reading again (an empty stream too); 0 for gzip
// data, which would have to be inflated afresh.
int vfs_rewind(Stream *stream);
int vfs_flush(Stream *stream);

// Turns an open stream into gzip data and reads the gzip header (0 when bad).
int vfs_gz_begin(Stream *stream);
// Delivers up to count inflated bytes (position is the caller's to count).
int vfs_gz_read(Stream *stream, void *buffer, int count);
// Ends the inflate state and frees the gzip buffers; safe to call twice.
void vfs_gz_end(Stream *stream);

// Finishes the real file under a stream (vfs.cpp): closes it and, for an atomic
// replace, renames the temporary file over the target when ok, else removes
// it. Returns 1 when everything written reached the target.
int vfs_file_finish(Stream *stream, int ok);
