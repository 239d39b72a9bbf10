// stream.cpp — the stream record, plain and windowed reads, writes and gzip.
//
// A stream reads a real file from start for at most length bytes; position
// counts the bytes delivered. gzip data is parsed by our own header reader and
// inflated raw by zlib into a 1 KiB window from a 16 KiB input buffer; both
// are heap blocks so the record stays small. Compressed input is never read
// past gz_limit, the bytes that belong to the stream. At the end of the deflate
// data the CRC-32 and length of the trailer are checked; damaged data ends the
// stream with what was inflated and is logged once.

#include "resources/stream.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "resources/util.h"
#include "resources/vfs.h"

enum {
    GZ_FLAG_HCRC = 2,
    GZ_FLAG_EXTRA = 4,
    GZ_FLAG_NAME = 8,
    GZ_FLAG_COMMENT = 16,
    GZ_FLAGS_KNOWN = 32,
    GZ_TRAILER_SIZE = 8,
};

// The record with its read buffer behind it in one block. During a load
// (a listing scope, see vfs.h) a failed open keeps its block for the next
// one, since loads ask for many names that are in no folder; the scope's end
// frees it.
struct StreamBlock {
    Stream stream;
    unsigned char buffer[STREAM_READ_BUFFER];
};
static std::atomic<StreamBlock *> spare_block;

Stream *vfs_open(const char *path, const char *mode)
{
    StreamBlock *block = spare_block.exchange(nullptr);
    if (!block)
        block = (StreamBlock *)mem_alloc(sizeof(StreamBlock));
    Stream *stream = &block->stream;
    memset(stream, 0, sizeof(Stream));
    stream->pushback = -1;
    vfs_open_read_buffer(block->buffer);
    int opened = vfs_open_into(stream, path, mode);
    vfs_open_read_buffer(nullptr);
    if (!opened) {
        vfs_gz_end(stream);
        if (vfs_listing_scope_held())
            free(spare_block.exchange(block));
        else
            free(block);
        return nullptr;
    }
    return stream;
}

void vfs_stream_spare_free(void)
{
    free(spare_block.exchange(nullptr));
}

int vfs_close(Stream *stream)
{
    if (!stream)
        return 0;
    vfs_gz_end(stream);
    int ok = vfs_file_finish(stream, !stream->write_failed);
    free(stream);
    return ok;
}

void vfs_abandon(Stream *stream)
{
    if (!stream)
        return;
    vfs_gz_end(stream);
    vfs_file_finish(stream, 0);
    free(stream);
}

// ---- gzip ----

// Length of the gzip header at the front of data, or -1 when it is bad or
// does not lie wholly inside the have bytes.
static int gz_header_length(const unsigned char *data, int have)
{
    if (have < 10 || data[0] != 0x1f || data[1] != 0x8b || data[2] != 8)
        return -1;
    int flags = data[3];
    if (flags >= GZ_FLAGS_KNOWN)
        return -1;
    int at = 10;   // magic, method, flags, time, extra flags, system
    if (flags & GZ_FLAG_EXTRA) {
        if (have - at < 2)
            return -1;
        int extra = data[at] | data[at + 1] << 8;
        at += 2;
        if (have - at < extra)
            return -1;
        at += extra;
    }
    for (int field = GZ_FLAG_NAME; field <= GZ_FLAG_COMMENT; field <<= 1) {
        if (!(flags & field))
            continue;
        const void *zero = memchr(data + at, 0, have - at);
        if (!zero)
            return -1;
        at = (int)((const unsigned char *)zero - data) + 1;
    }
    if (flags & GZ_FLAG_HCRC) {
        if (have - at < 2)
            return -1;
        at += 2;
    }
    return at;
}

// Reads up to count more compressed bytes of this stream to dest.
static int gz_fill(Stream *stream, unsigned char *dest, int count)
{
    int left = stream->gz_limit - stream->gz_consumed;
    if (count > left)
        count = left;
    if (count <= 0)
        return 0;
    int got = (int)fread(dest, 1, (size_t)count, stream->file);
    stream->gz_consumed += got;
    return got;
}

static void gz_damaged(Stream *stream)
{
    if (!stream->gz_damaged)
        vekl_log("Damaged gzip data\n");
    stream->gz_damaged = 1;
}

static uint32_t gz_le32(const unsigned char *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The 8-byte trailer follows the deflate data: CRC-32, then the length mod 2^32.
static void gz_check_trailer(Stream *stream)
{
    z_stream *z = &stream->gz_inflate;
    int have = (int)z->avail_in;
    if (have < GZ_TRAILER_SIZE) {
        memmove(stream->gz_input, z->next_in, (size_t)have);
        have += gz_fill(stream, stream->gz_input + have, GZ_TRAILER_SIZE - have);
        z->next_in = stream->gz_input;
        z->avail_in = (uInt)have;
    }
    if (have < GZ_TRAILER_SIZE || gz_le32(z->next_in) != stream->gz_crc ||
        gz_le32(z->next_in + 4) != stream->gz_size)
        gz_damaged(stream);
}

int vfs_gz_begin(Stream *stream)
{
    stream->gz_limit = stream->length;
    stream->length = STREAM_UNLIMITED;
    stream->position = 0;
    stream->gz_consumed = 0;
    stream->gz_end = 0;
    stream->gz_damaged = 0;
    stream->gz_crc = (uint32_t)crc32(0, Z_NULL, 0);
    stream->gz_size = 0;
    // One block: the input buffer, then the window.
    stream->gz_input = (unsigned char *)mem_alloc(STREAM_GZ_INPUT_SIZE + STREAM_GZ_WINDOW_SIZE);
    stream->gz_window = stream->gz_input + STREAM_GZ_INPUT_SIZE;
    stream->gz_read = stream->gz_window;

    int have = gz_fill(stream, stream->gz_input, STREAM_GZ_INPUT_SIZE);
    int header = gz_header_length(stream->gz_input, have);
    z_stream *z = &stream->gz_inflate;
    memset(z, 0, sizeof(*z));
    if (header < 0 || inflateInit2(z, -MAX_WBITS) != Z_OK) {
        free(stream->gz_input);
        stream->gz_input = stream->gz_window = stream->gz_read = nullptr;
        return 0;
    }
    z->next_in = stream->gz_input + header;
    z->avail_in = (uInt)(have - header);
    z->next_out = stream->gz_window;
    z->avail_out = STREAM_GZ_WINDOW_SIZE;
    stream->gzip = 1;
    return 1;
}

void vfs_gz_end(Stream *stream)
{
    if (!stream->gzip)
        return;
    inflateEnd(&stream->gz_inflate);
    free(stream->gz_input);
    stream->gz_input = stream->gz_window = stream->gz_read = nullptr;
    stream->gzip = 0;
}

// Inflates into out until it is full or the deflate data ends; returns the
// bytes made. Every pass either consumes input, makes output or ends the
// data, so this cannot spin.
static int gz_inflate_into(Stream *stream, unsigned char *out, int size)
{
    z_stream *z = &stream->gz_inflate;
    z->next_out = out;
    z->avail_out = (uInt)size;
    while (z->avail_out > 0 && !stream->gz_end) {
        if (z->avail_in == 0) {
            int got = gz_fill(stream, stream->gz_input, STREAM_GZ_INPUT_SIZE);
            if (got == 0) {
                stream->gz_end = 1;
                gz_damaged(stream);
                break;
            }
            z->next_in = stream->gz_input;
            z->avail_in = (uInt)got;
        }
        unsigned char *before = z->next_out;
        int result = inflate(z, Z_NO_FLUSH);
        uInt made = (uInt)(z->next_out - before);
        stream->gz_crc = (uint32_t)crc32(stream->gz_crc, before, made);
        stream->gz_size += made;
        if (result == Z_STREAM_END) {
            stream->gz_end = 1;
            gz_check_trailer(stream);
        } else if (result != Z_OK) {
            stream->gz_end = 1;
            gz_damaged(stream);
        }
    }
    return size - (int)z->avail_out;
}

// Refills the window once it is wholly delivered.
static void gz_refill_window(Stream *stream)
{
    z_stream *z = &stream->gz_inflate;
    unsigned char *from = z->next_out;
    int room = (int)z->avail_out;
    if (room == 0) {
        from = stream->gz_read = stream->gz_window;
        room = STREAM_GZ_WINDOW_SIZE;
    }
    gz_inflate_into(stream, from, room);
}

int vfs_gz_read(Stream *stream, void *buffer, int count)
{
    if (!stream->gzip || count <= 0)
        return 0;
    unsigned char *out = (unsigned char *)buffer;
    int delivered = 0;
    for (;;) {
        z_stream *z = &stream->gz_inflate;
        int ready = (int)(z->next_out - stream->gz_read);
        if (count <= ready) {
            memcpy(out + delivered, stream->gz_read, (size_t)count);
            stream->gz_read += count;
            return delivered + count;
        }
        memcpy(out + delivered, stream->gz_read, (size_t)ready);
        stream->gz_read += ready;
        delivered += ready;
        count -= ready;
        if (stream->gz_end)
            return delivered;
        // A large request skips the window: zlib keeps its own history, so
        // inflating straight into the caller's buffer delivers the same bytes.
        if (count >= STREAM_GZ_WINDOW_SIZE) {
            unsigned char *mark = z->next_out;
            uInt room = z->avail_out;
            int made = gz_inflate_into(stream, out + delivered, count);
            z->next_out = mark;
            z->avail_out = room;
            delivered += made;
            count -= made;
            if (count == 0 || stream->gz_end)
                return delivered;
            continue;
        }
        gz_refill_window(stream);
    }
}

// ---- reading ----

int vfs_getc_slow(Stream *stream)
{
    int c = stream->pushback;
    if (c >= 0) {
        stream->pushback = -1;
        return c;
    }
    if (stream->position >= stream->length)
        return -1;
    if (stream->gzip) {
        unsigned char byte;
        if (vfs_gz_read(stream, &byte, 1) != 1)
            return -1;
        c = byte;
    } else {
        c = getc_unlocked(stream->file);
        if (c == EOF)
            return -1;
    }
    stream->position++;
    return c;
}

char *vfs_gets(Stream *stream, char *buffer, int size)
{
    if (size <= 0)
        return nullptr;
    int n = 0;
    int c = 0;
    while (n < size - 1) {
        c = vfs_getc(stream);
        if (c < 0)
            break;
        buffer[n++] = (char)c;
        if (c == '\n')
            break;
    }
    buffer[n] = 0;
    if (n == 0 && c < 0)
        return nullptr;
    return buffer;
}

int vfs_read(Stream *stream, void *buffer, int count)
{
    if (count <= 0)
        return 0;
    unsigned char *out = (unsigned char *)buffer;
    int delivered = 0;
    if (stream->pushback >= 0) {
        out[delivered++] = (unsigned char)stream->pushback;
        stream->pushback = -1;
        count--;
    }
    int left = stream->length - stream->position;
    if (count > left)
        count = left;
    if (count <= 0)
        return delivered;
    int got;
    if (stream->gzip)
        got = vfs_gz_read(stream, out + delivered, count);
    else
        got = (int)fread(out + delivered, 1, (size_t)count, stream->file);
    stream->position += got;
    return delivered + got;
}

int vfs_seek(Stream *stream, int32_t position)
{
    if (stream->gzip || position < 0 || position >= stream->length)
        return 0;
    if (fseeko(stream->file, (off_t)stream->start + position, SEEK_SET) != 0)
        return 0;
    stream->pushback = -1;
    stream->position = position;
    return 1;
}

int vfs_rewind(Stream *stream)
{
    if (stream->gzip || fseeko(stream->file, (off_t)stream->start, SEEK_SET) != 0)
        return 0;
    clearerr(stream->file);
    stream->pushback = -1;
    stream->position = 0;
    return 1;
}

// ---- writing ----

int vfs_putc(Stream *stream, int byte)
{
    if (fputc(byte, stream->file) == EOF) {
        stream->write_failed = 1;
        return 0;
    }
    return 1;
}

int vfs_puts(Stream *stream, const char *text)
{
    int result = fputs(text, stream->file);
    if (result < 0)
        stream->write_failed = 1;
    return result;
}

int vfs_write(Stream *stream, const void *data, int count)
{
    if (count <= 0)
        return 0;
    int written = (int)fwrite(data, 1, (size_t)count, stream->file);
    if (written < count)
        stream->write_failed = 1;
    return written;
}

int vfs_printf(Stream *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int result = vfprintf(stream->file, format, args);
    va_end(args);
    if (result < 0)
        stream->write_failed = 1;
    return result;
}

int vfs_flush(Stream *stream)
{
    int result = fflush(stream->file);
    if (result != 0)
        stream->write_failed = 1;
    return result;
}
