// image.cpp — image decoders, the mip chain and the PNG writers.
//
// Text headers (PPM, PGM, "V6"/"V7") are read with the file layer's formatted
// reader, '#' comment lines allowed before each number. Sizes are checked
// before anything is allocated and all size arithmetic is done in size_t, so
// no header can make a buffer too small. Pixel data a file lacks stays zero,
// but a header whose pixels are far more than the file can still hold is
// refused before anything is allocated: a few hostile bytes must not cost a
// gigabyte of zeros.
//
// libpng errors come back through setjmp; the functions that call setjmp keep
// everything they own in a plain record reached by pointer, so nothing with a
// destructor and no register-held local is lost by the jump.

#include "resources/image.h"

#include <png.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/vekl.h"
#include "resources/switches.h"
#include "resources/util.h"

enum {
    PNG_SIGNATURE_BYTES = 8,
    READ_CHUNK = 1 << 30,        // largest single vfs_read
    WIDE_SAMPLE_BLOCK = 8192,    // bytes of two-byte samples converted at a time
    SHORT_FILE_SLACK = 16,       // a file may lack all but 1/16 of its pixels
    SMALL_PIXEL_BYTES = 65536,   // never refused: they cost nothing
    DEFLATE_MAX_RATIO = 1032,    // deflate never inflates more than this
    FILE_NAME_SHOWN = 512,
};

int image_side_limit = IMAGE_MAX_SIDE;
int image_png_ignore_crc;

int image_size_ok(int width, int height)
{
    return width >= 1 && height >= 1 && width <= image_side_limit && height <= image_side_limit &&
           width <= IMAGE_MAX_SIDE && height <= IMAGE_MAX_SIDE;
}

int image_next_side(int side)
{
    return side > 1 ? side / 2 : 1;
}

size_t image_chain_bytes(int width, int height, int channels)
{
    if (!image_size_ok(width, height) || channels < 1 || channels > 4)
        return 0;
    size_t total = 0;
    for (;;) {
        total += (size_t)width * (size_t)height * (size_t)channels;
        if (width == 1 && height == 1)
            return total;
        width = image_next_side(width);
        height = image_next_side(height);
    }
}

MipImage *image_alloc_chain(int width, int height, int channels)
{
    size_t bytes = image_chain_bytes(width, height, channels);
    if (!bytes)
        return nullptr;
    MipImage *image = (MipImage *)mem_alloc(bytes);
    memset(image, 0, bytes);
    return image;
}

// ---- what a stream can still hold ----

// Bytes between the file's position and its end, or -1 when that is unknown
// (a pipe, a memory stream).
static int64_t file_bytes_left(FILE *file)
{
    int fd = fileno(file);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    off_t at = ftello(file);
    if (at < 0)
        return -1;
    return status.st_size > at ? (int64_t)(status.st_size - at) : 0;
}

// At most how many more bytes the stream can deliver, or -1 when it cannot
// tell. gzip data counts its compressed bytes at the deflate ratio limit.
static int64_t stream_bytes_left(Stream *stream)
{
    if (!stream->file)
        return -1;
    int64_t left;
    if (stream->gzip) {
        int64_t raw = stream->gz_limit != STREAM_UNLIMITED ? stream->gz_limit - stream->gz_consumed
                                                            : file_bytes_left(stream->file);
        if (raw < 0)
            return -1;
        left = (raw + stream->gz_inflate.avail_in) * DEFLATE_MAX_RATIO +
               (stream->gz_inflate.next_out - stream->gz_read);
    } else if (stream->length != STREAM_UNLIMITED) {
        left = (int64_t)stream->length - stream->position;
    } else {
        left = file_bytes_left(stream->file);
        if (left < 0)
            return -1;
    }
    if (left < 0)
        left = 0;
    return left + (stream->pushback >= 0);
}

// The real file under a stream (the archive for a member), for log lines.
static void stream_file_name(Stream *stream, char *name, size_t size)
{
    snprintf(name, size, "a memory stream");
    int fd = stream->file ? fileno(stream->file) : -1;
    if (fd < 0)
        return;
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, name, size - 1);
    if (length <= 0)
        snprintf(name, size, "file %d", fd);
    else
        name[length] = 0;
}

// 0, with a log line naming the file, when bytes of pixel data are far more
// than the stream still holds; a merely short file passes and reads as zeros.
static int pixels_fit_stream(Stream *stream, const char *magic, int width, int height, size_t bytes)
{
    if (bytes <= SMALL_PIXEL_BYTES)
        return 1;
    int64_t left = stream_bytes_left(stream);
    if (left < 0 || bytes / SHORT_FILE_SLACK <= (uint64_t)left)
        return 1;
    char name[FILE_NAME_SHOWN];
    stream_file_name(stream, name, sizeof name);
    vekl_log("Refused %s image %d x %d in %.500s: %zu bytes of pixels, %lld left in the file\n", magic,
             width, height, name, bytes, (long long)left);
    return 0;
}

// ---- mip chain ----

// Four RGBA pixels into one: transparent texels do not bleed their colour.
static void downsample_rgba(const unsigned char *a, const unsigned char *b, const unsigned char *c,
                            const unsigned char *d, unsigned char *out)
{
    int alpha = a[3] + b[3] + c[3] + d[3];
    for (int k = 0; k < 3; k++) {
        if (alpha == 0 || alpha == 1020)
            out[k] = (unsigned char)((a[k] + b[k] + c[k] + d[k]) * 255 / 1020);
        else
            out[k] = (unsigned char)((a[k] * a[3] + b[k] * b[3] + c[k] * c[3] + d[k] * d[3]) / alpha);
    }
    out[3] = (unsigned char)(alpha >> 2);
}

// Each output pixel is the 2x2 block at (2x, 2y); a side already at 1 uses
// its one row or column twice, so long thin levels still halve the other way.
void image_downsample(unsigned char *pixels, int width, int height, int channels)
{
    if (width <= 1 && height <= 1)
        return;
    int out_width = image_next_side(width), out_height = image_next_side(height);
    size_t row = (size_t)width * (size_t)channels;
    unsigned char *out = pixels + row * (size_t)height;
    int step = width > 1 ? channels : 0;
    for (int y = 0; y < out_height; y++) {
        const unsigned char *top = pixels + row * (size_t)(height > 1 ? 2 * y : 0);
        const unsigned char *bottom = height > 1 ? top + row : top;
        for (int x = 0; x < out_width; x++) {
            size_t at = (size_t)(width > 1 ? 2 * x : 0) * (size_t)channels;
            const unsigned char *a = top + at, *b = top + at + step;
            const unsigned char *c = bottom + at, *d = bottom + at + step;
            if (channels == 4) {
                downsample_rgba(a, b, c, d, out);
            } else {
                for (int k = 0; k < channels; k++)
                    out[k] = (unsigned char)((a[k] + b[k] + c[k] + d[k]) >> 2);
            }
            out += channels;
        }
    }
}

void image_build_mips(MipImage *pixels, int width, int height, int channels)
{
    while (width > 1 || height > 1) {
        image_downsample(pixels, width, height, channels);
        pixels += (size_t)width * (size_t)height * (size_t)channels;
        width = image_next_side(width);
        height = image_next_side(height);
    }
}

void image_build_mips_rgb(MipImage *pixels, int width, int height)
{
    image_build_mips(pixels, width, height, 3);
}

void image_build_mips_rgba(MipImage *pixels, int width, int height)
{
    image_build_mips(pixels, width, height, 4);
}

// ---- text headers and samples ----

// Skips white space and whole '#' comment lines.
static void skip_comments(Stream *stream)
{
    for (;;) {
        int c = vfs_getc(stream);
        while (c == ' ' || (c >= '\t' && c <= '\r'))
            c = vfs_getc(stream);
        if (c != '#') {
            if (c >= 0)
                stream->pushback = c;
            return;
        }
        while (c >= 0 && c != '\n')
            c = vfs_getc(stream);
    }
}

// The next decimal number after white space and comments, or -1.
static int read_header_number(Stream *stream)
{
    int value;
    skip_comments(stream);
    if (vfs_scanf(stream, "%d", &value) != 1)
        return -1;
    return value;
}

static int read_netpbm_header(Stream *stream, const char *magic, int *width, int *height,
                              int *maxval)
{
    *width = read_header_number(stream);
    *height = read_header_number(stream);
    *maxval = read_header_number(stream);
    if (!image_size_ok(*width, *height) || *maxval < 1 || *maxval > IMAGE_MAX_SAMPLE) {
        vekl_log("Bad %s header: %d x %d, maximum value %d\n", magic, *width, *height, *maxval);
        return 0;
    }
    return 1;
}

static unsigned char scale_sample(int value, int maxval)
{
    if (value < 0)
        value = 0;
    if (value > maxval)
        value = maxval;
    return (unsigned char)(maxval == 255 ? value : value * 255 / maxval);
}

static size_t read_bytes(Stream *stream, unsigned char *dest, size_t count)
{
    size_t done = 0;
    while (done < count) {
        int chunk = count - done > READ_CHUNK ? READ_CHUNK : (int)(count - done);
        int got = vfs_read(stream, dest + done, chunk);
        if (got <= 0)
            break;
        done += (size_t)got;
    }
    return done;
}

// Binary samples, one byte each up to maxval 255, else two bytes, high first;
// returns how many the file held.
static size_t read_binary_samples(Stream *stream, unsigned char *dest, size_t count, int maxval)
{
    if (maxval <= 255) {
        size_t got = read_bytes(stream, dest, count);
        if (maxval != 255)
            for (size_t i = 0; i < got; i++)
                dest[i] = scale_sample(dest[i], maxval);
        return got;
    }
    unsigned char block[WIDE_SAMPLE_BLOCK];
    size_t done = 0;
    while (done < count) {
        size_t want = count - done < WIDE_SAMPLE_BLOCK / 2 ? count - done : WIDE_SAMPLE_BLOCK / 2;
        size_t got = read_bytes(stream, block, want * 2) / 2;
        for (size_t i = 0; i < got; i++)
            dest[done + i] = scale_sample(block[2 * i] << 8 | block[2 * i + 1], maxval);
        done += got;
        if (got < want)
            break;
    }
    return done;
}

// Decimal samples; reading stops at the first that is not there. Returns how
// many were read.
static size_t read_text_samples(Stream *stream, unsigned char *dest, size_t count, int maxval)
{
    for (size_t i = 0; i < count; i++) {
        int value = read_header_number(stream);
        if (value < 0)
            return i;
        dest[i] = scale_sample(value, maxval);
    }
    return count;
}

// The samples of a picture into dest, which is not zeroed ahead: what the
// file does not hold reads as 0.
static void read_samples(Stream *stream, int binary, unsigned char *dest, size_t count, int maxval)
{
    size_t got;
    if (binary) {
        vfs_getc(stream);
        got = read_binary_samples(stream, dest, count, maxval);
    } else {
        got = read_text_samples(stream, dest, count, maxval);
    }
    memset(dest + got, 0, count - got);
}

// ---- PPM and PGM ----

// A zero-filled buffer for level 0 alone, or for the whole chain.
static unsigned char *alloc_levels(int width, int height, int channels, bool chain)
{
    if (chain)
        return image_alloc_chain(width, height, channels);
    size_t bytes = (size_t)width * (size_t)height * (size_t)channels;
    unsigned char *level = (unsigned char *)mem_alloc(bytes);
    memset(level, 0, bytes);
    return level;
}

static int read_ppm(const char *magic, Stream *stream, MipImage **pixels, int *width, int *height, bool chain)
{
    int binary = strcmp(magic, "P6") == 0;
    if (!binary && strcmp(magic, "P3") != 0)
        return 0;
    int w, h, maxval;
    if (!read_netpbm_header(stream, magic, &w, &h, &maxval))
        return 0;
    size_t count = (size_t)w * (size_t)h * 3;
    if (!pixels_fit_stream(stream, magic, w, h, maxval > 255 ? count * 2 : count))
        return 0;
    // Level 0 alone is filled by the reading: zeroing it first was a second
    // pass over a picture as large as the grid for every terrain load.
    MipImage *image = chain ? image_alloc_chain(w, h, 3) : (MipImage *)mem_alloc(count);
    read_samples(stream, binary, image, count, maxval);
    if (chain)
        image_build_mips_rgb(image, w, h);
    *pixels = image;
    *width = w;
    *height = h;
    return 1;
}

int image_read_ppm(const char *magic, Stream *stream, MipImage **pixels, int *width, int *height)
{
    return read_ppm(magic, stream, pixels, width, height, true);
}

int image_read_pgm(Stream *stream, unsigned char **pixels, int *width, int *height)
{
    char magic[IMAGE_MAGIC_MAX + 1];
    if (vfs_scanf(stream, "%15s", magic) != 1)
        return 0;
    int binary = strcmp(magic, "P5") == 0;
    if (!binary && strcmp(magic, "P2") != 0)
        return 0;
    int w, h, maxval;
    if (!read_netpbm_header(stream, magic, &w, &h, &maxval))
        return 0;
    size_t count = (size_t)w * (size_t)h;
    if (!pixels_fit_stream(stream, magic, w, h, maxval > 255 ? count * 2 : count))
        return 0;
    unsigned char *image = (unsigned char *)mem_alloc(count);
    read_samples(stream, binary, image, count, maxval);
    *pixels = image;
    *width = w;
    *height = h;
    return 1;
}

// ---- predictive "V6" / "V7" ----

// left + above - above-left, clamped; the edges predict from their one neighbour.
static inline int predict(const unsigned char *row, const unsigned char *above, int x, int y, int k)
{
    if (x == 0)
        return y == 0 ? 0 : above[k];
    int left = row[(x - 1) * 4 + k];
    if (y == 0)
        return left;
    int p = left + above[x * 4 + k] - above[(x - 1) * 4 + k];
    return p < 0 ? 0 : p > 255 ? 255 : p;
}

static inline unsigned char clamp_byte(int v)
{
    return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One row of the body into row (four channels per pixel); whole pixels only.
// A channel the file lacks gets nothing added to its prediction.
template <int FILE_CHANNELS>
static void decode_row(const unsigned char *in, int pixels, const unsigned char *above,
                       unsigned char *row, int first_row)
{
    if (pixels <= 0)
        return;
    for (int k = 0; k < 4; k++)
        row[k] = (unsigned char)((first_row ? 0 : above[k]) + (k < FILE_CHANNELS ? in[k] : 0));
    for (int x = 1; x < pixels; x++) {
        const unsigned char *d = in + x * FILE_CHANNELS;
        unsigned char *out = row + x * 4;
        const unsigned char *up = above + x * 4;
        for (int k = 0; k < 4; k++) {
            int p = first_row ? out[k - 4] : clamp_byte(out[k - 4] + up[k] - up[k - 4]);
            out[k] = (unsigned char)(p + (k < FILE_CHANNELS ? d[k] : 0));
        }
    }
}

static void decode_predicted_row(const unsigned char *in, int file_channels, int pixels,
                                 const unsigned char *above, unsigned char *row, int first_row)
{
    if (file_channels == 4)
        decode_row<4>(in, pixels, above, row, first_row);
    else
        decode_row<3>(in, pixels, above, row, first_row);
}

// Decodes the body into level 0. Every channel is predicted from the history
// of that channel in all four, so "V7" read as RGB still tracks its alpha.
static void decode_predicted(Stream *stream, MipImage *image, int width, int height,
                             int file_channels, int channels)
{
    size_t row_bytes = (size_t)width * 4;
    size_t in_bytes = (size_t)width * (size_t)file_channels;
    unsigned char *work = (unsigned char *)mem_alloc(row_bytes * 2 + in_bytes);
    unsigned char *above = work, *row = work + row_bytes, *input = work + row_bytes * 2;
    memset(work, 0, row_bytes * 2);
    unsigned char *out = image;
    for (int y = 0; y < height; y++) {
        size_t got = read_bytes(stream, input, in_bytes);
        int whole = (int)(got / (size_t)file_channels);
        decode_predicted_row(input, file_channels, whole, above, row, y == 0);
        if (channels == 4) {
            memcpy(out, row, (size_t)whole * 4);
        } else {
            for (int x = 0; x < whole; x++)
                memcpy(out + (size_t)x * 3, row + x * 4, 3);
        }
        if (whole < width)
            break;
        out += (size_t)width * channels;
        unsigned char *t = above;
        above = row;
        row = t;
    }
    free(work);
}

static int read_predicted(const char *magic, Stream *stream, int channels, MipImage **pixels, int *width,
                          int *height, bool chain)
{
    int file_channels = strcmp(magic, "V6") == 0 ? 3 : strcmp(magic, "V7") == 0 ? 4 : 0;
    if (!file_channels || (channels != 3 && channels != 4))
        return 0;
    int w = read_header_number(stream);
    int h = read_header_number(stream);
    if (!image_size_ok(w, h)) {
        vekl_log("Bad %s header: %d x %d\n", magic, w, h);
        return 0;
    }
    if (!pixels_fit_stream(stream, magic, w, h, (size_t)w * (size_t)h * (size_t)file_channels))
        return 0;
    vfs_getc(stream);
    MipImage *image = alloc_levels(w, h, channels, chain);
    decode_predicted(stream, image, w, h, file_channels, channels);
    if (chain)
        image_build_mips(image, w, h, channels);
    *pixels = image;
    *width = w;
    *height = h;
    return 1;
}

int image_read_predicted(const char *magic, Stream *stream, int channels, MipImage **pixels,
                         int *width, int *height)
{
    return read_predicted(magic, stream, channels, pixels, width, height, true);
}

static int read_rgb_stream(Stream *stream, MipImage **pixels, int *width, int *height, bool chain)
{
    char magic[IMAGE_MAGIC_MAX + 1];
    if (vfs_scanf(stream, "%15s", magic) != 1)
        return 0;
    if (strcmp(magic, "P3") == 0 || strcmp(magic, "P6") == 0)
        return read_ppm(magic, stream, pixels, width, height, chain);
    if (strcmp(magic, "V6") == 0 || strcmp(magic, "V7") == 0)
        return read_predicted(magic, stream, 3, pixels, width, height, chain);
    return 0;
}

int image_read_rgb_stream(Stream *stream, MipImage **pixels, int *width, int *height)
{
    return read_rgb_stream(stream, pixels, width, height, true);
}

int image_read_rgb_level0(Stream *stream, unsigned char **pixels, int *width, int *height)
{
    return read_rgb_stream(stream, pixels, width, height, false);
}

// ---- PNG through libpng ----

struct PngJob {
    png_structp png;
    png_infop info;
    png_infop end;
    const char *path;
    Stream *stream;
    unsigned char *pixels;   // the result, freed on failure
    png_bytep *rows;
    int width, height, channels;
};

static void png_on_error(png_structp png, png_const_charp message)
{
    const char *path = (const char *)png_get_error_ptr(png);
    vekl_log("PNG error in %.900s: %.200s\n", path, message);
    png_longjmp(png, 1);
}

static void png_on_warning(png_structp png, png_const_charp message)
{
    if (verbosity)
        vekl_log("PNG warning in %.900s: %.200s\n", (const char *)png_get_error_ptr(png), message);
}

static void png_stream_read(png_structp png, png_bytep data, size_t length)
{
    Stream *stream = (Stream *)png_get_io_ptr(png);
    if (read_bytes(stream, data, length) != length)
        png_error(png, "file ends early");
}

static void png_stream_write(png_structp png, png_bytep data, size_t length)
{
    Stream *stream = (Stream *)png_get_io_ptr(png);
    while (length > 0) {
        int chunk = length > READ_CHUNK ? READ_CHUNK : (int)length;
        if (vfs_write(stream, data, chunk) != chunk)
            png_error(png, "write failed");
        data += chunk;
        length -= (size_t)chunk;
    }
}

static void png_stream_flush(png_structp png)
{
    vfs_flush((Stream *)png_get_io_ptr(png));
}

// Opens the path and checks the signature; a file that is not a PNG at all
// fails quietly, so callers may try PNG first.
static int png_read_open(PngJob *job, const char *path)
{
    memset(job, 0, sizeof(*job));
    job->path = path;
    job->stream = vfs_open(path, "rb");
    if (!job->stream)
        return 0;
    unsigned char signature[PNG_SIGNATURE_BYTES];
    if (vfs_read(job->stream, signature, PNG_SIGNATURE_BYTES) != PNG_SIGNATURE_BYTES ||
        png_sig_cmp(signature, 0, PNG_SIGNATURE_BYTES) != 0)
        return 0;
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, (png_voidp)path, png_on_error,
                                      png_on_warning);
    if (!job->png)
        return 0;
    job->info = png_create_info_struct(job->png);
    job->end = png_create_info_struct(job->png);
    if (!job->info || !job->end)
        return 0;
    png_set_read_fn(job->png, job->stream, png_stream_read);
    png_set_sig_bytes(job->png, PNG_SIGNATURE_BYTES);
    png_set_user_limits(job->png, (png_uint_32)image_side_limit, (png_uint_32)image_side_limit);
    if (image_png_ignore_crc)
    {
        png_set_crc_action(job->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
        png_set_option(job->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    }
    return 1;
}

static void png_read_close(PngJob *job, int ok)
{
    if (job->png)
        png_destroy_read_struct(&job->png, job->info ? &job->info : nullptr,
                                job->end ? &job->end : nullptr);
    free(job->rows);
    job->rows = nullptr;
    if (!ok) {
        free(job->pixels);
        job->pixels = nullptr;
    }
    vfs_close(job->stream);
    job->stream = nullptr;
}

// After the transforms: checks the row layout libpng will deliver and points
// the rows into a zeroed buffer of row_bytes per row.
static void png_prepare_rows(PngJob *job, size_t pixel_bytes, size_t row_bytes, size_t buffer_bytes)
{
    png_read_update_info(job->png, job->info);
    if (png_get_rowbytes(job->png, job->info) != (size_t)job->width * pixel_bytes)
        png_error(job->png, "unexpected row layout");
    if (!job->pixels) {
        job->pixels = (unsigned char *)mem_alloc(buffer_bytes);
        memset(job->pixels, 0, buffer_bytes);
    }
    job->rows = (png_bytep *)mem_alloc(sizeof(png_bytep) * (size_t)job->height);
    for (int i = 0; i < job->height; i++)
        job->rows[i] = job->pixels + row_bytes * (size_t)i;
}

// Reads the header, asks for interlaced images whole, and tells whether the
// image carries a transparency chunk.
static void png_read_header(PngJob *job, int *depth, int *colour_type, int *transparency)
{
    png_uint_32 w, h;
    png_read_info(job->png, job->info);
    png_get_IHDR(job->png, job->info, &w, &h, depth, colour_type, nullptr, nullptr, nullptr);
    if (w > IMAGE_MAX_SIDE || h > IMAGE_MAX_SIDE || !image_size_ok((int)w, (int)h))
        png_error(job->png, "image size out of range");
    // Its rows before inflation are at least this many bytes.
    size_t packed = (size_t)h * (((size_t)w * (size_t)*depth * png_get_channels(job->png, job->info) + 7) / 8);
    int64_t left = stream_bytes_left(job->stream);
    if (packed > SMALL_PIXEL_BYTES && left >= 0 && packed / DEFLATE_MAX_RATIO > (uint64_t)left)
        png_error(job->png, "image data larger than the file could hold");
    job->width = (int)w;
    job->height = (int)h;
    png_set_interlace_handling(job->png);
    *transparency = png_get_valid(job->png, job->info, PNG_INFO_tRNS) != 0;
}

// Palette indices and grey samples below 8 bits come out as whole bytes.
static void png_expand_to_bytes(PngJob *job, int depth, int colour_type)
{
    if (colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(job->png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(job->png);
}

// After the transforms: reads the whole image into rows laid out as for
// png_prepare_rows.
static void png_read_pixels(PngJob *job, size_t pixel_bytes, size_t row_bytes, size_t buffer_bytes)
{
    png_prepare_rows(job, pixel_bytes, row_bytes, buffer_bytes);
    png_read_image(job->png, job->rows);
    png_read_end(job->png, job->end);
}

static int png_decode_rgb(PngJob *job)
{
    if (setjmp(png_jmpbuf(job->png)))
        return 0;
    int depth, type, transparency;
    png_read_header(job, &depth, &type, &transparency);
    job->channels = transparency || (type & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
    if (transparency)
        png_set_tRNS_to_alpha(job->png);
    png_expand_to_bytes(job, depth, type);
    if (depth == 16)
        png_set_strip_16(job->png);
    if (!(type & PNG_COLOR_MASK_COLOR))
        png_set_gray_to_rgb(job->png);
    job->pixels = image_alloc_chain(job->width, job->height, job->channels);
    size_t row = (size_t)job->width * (size_t)job->channels;
    png_read_pixels(job, (size_t)job->channels, row, 0);
    return 1;
}

int image_read_png(const char *path, MipImage **pixels, int *width, int *height, int *channels)
{
    PngJob job;
    int ok = png_read_open(&job, path) && png_decode_rgb(&job);
    png_read_close(&job, ok);
    if (!ok)
        return 0;
    image_build_mips(job.pixels, job.width, job.height, job.channels);
    *pixels = job.pixels;
    *width = job.width;
    *height = job.height;
    *channels = job.channels;
    return 1;
}

static int host_is_little_endian(void)
{
    const uint16_t probe = 1;
    return *(const unsigned char *)&probe == 1;
}

static int png_decode_grey16(PngJob *job)
{
    if (setjmp(png_jmpbuf(job->png)))
        return 0;
    int depth, type, transparency;
    png_read_header(job, &depth, &type, &transparency);
    png_expand_to_bytes(job, depth, type);
    if (depth == 16 && host_is_little_endian())
        png_set_swap(job->png);
    // A palette's transparency comes out as alpha; it goes with the rest.
    if ((type & PNG_COLOR_MASK_ALPHA) || transparency)
        png_set_strip_alpha(job->png);
    if (type & PNG_COLOR_MASK_COLOR)
        png_set_rgb_to_gray_fixed(job->png, 1, -1, -1);
    size_t row = (size_t)job->width * 2;
    size_t bytes = row * (size_t)job->height;
    png_read_pixels(job, depth == 16 ? 2 : 1, row, bytes);
    job->channels = depth == 16 ? 2 : 1;   // bytes per sample as read
    return 1;
}

// 8-bit samples lie at the start of each 16-bit row; each byte v becomes v*257.
static void widen_rows(unsigned char *pixels, int width, int height)
{
    for (int y = 0; y < height; y++) {
        unsigned char *row = pixels + (size_t)y * (size_t)width * 2;
        uint16_t *out = (uint16_t *)row;
        for (int x = width - 1; x >= 0; x--)
            out[x] = (uint16_t)(row[x] * 257);
    }
}

int image_read_png_grey16(const char *path, uint16_t **samples, int *width, int *height)
{
    PngJob job;
    int ok = png_read_open(&job, path) && png_decode_grey16(&job);
    png_read_close(&job, ok);
    if (!ok)
        return 0;
    if (job.channels == 1)
        widen_rows(job.pixels, job.width, job.height);
    *samples = (uint16_t *)job.pixels;
    *width = job.width;
    *height = job.height;
    return 1;
}

// A 3-channel chain becomes one RGBA level with alpha 255.
static MipImage *rgb_to_rgba_level(const MipImage *rgb, int width, int height)
{
    size_t count = (size_t)width * (size_t)height;
    MipImage *rgba = (MipImage *)mem_alloc(count * 4);
    for (size_t i = 0; i < count; i++) {
        memcpy(rgba + i * 4, rgb + i * 3, 3);
        rgba[i * 4 + 3] = 255;
    }
    return rgba;
}

int image_load_rgba(const char *path, MipImage **pixels, int *width, int *height)
{
    MipImage *image;
    int w, h, channels;
    if (image_read_png(path, &image, &w, &h, &channels)) {
        if (channels == 3) {
            MipImage *rgba = rgb_to_rgba_level(image, w, h);
            free(image);
            image = rgba;
        }
        *pixels = image;
        *width = w;
        *height = h;
        return 1;
    }
    Stream *stream = vfs_open(path, "rb");
    if (!stream)
        return 0;
    char magic[IMAGE_MAGIC_MAX + 1];
    int ok = vfs_scanf(stream, "%15s", magic) == 1 &&
             image_read_predicted(magic, stream, 4, &image, &w, &h);
    vfs_close(stream);
    if (!ok)
        return 0;
    // "V6" has no alpha: it is opaque, not invisible.
    if (strcmp(magic, "V6") == 0) {
        size_t bytes = image_chain_bytes(w, h, 4);
        for (size_t i = 3; i < bytes; i += 4)
            image[i] = 255;
    }
    *pixels = image;
    *width = w;
    *height = h;
    return 1;
}

// ---- PNG writing ----

static int png_encode(PngJob *job, int depth, int type, int transforms)
{
    if (setjmp(png_jmpbuf(job->png)))
        return 0;
    png_set_write_fn(job->png, job->stream, png_stream_write, png_stream_flush);
    png_set_IHDR(job->png, job->info, (png_uint_32)job->width, (png_uint_32)job->height, depth, type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(job->png, job->info, job->rows);
    png_write_png(job->png, job->info, transforms, nullptr);
    return 1;
}

// rows are made by the caller (job->rows); freed here.
static int png_write_file(PngJob *job, const char *path, int depth, int type, int transforms)
{
    int ok = 0;
    job->path = path;
    job->stream = vfs_open(path, "=wb");
    if (job->stream) {
        job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, (png_voidp)path, png_on_error,
                                           png_on_warning);
        if (job->png)
            job->info = png_create_info_struct(job->png);
        ok = job->info && png_encode(job, depth, type, transforms);
        if (job->png)
            png_destroy_write_struct(&job->png, job->info ? &job->info : nullptr);
        if (ok)
            ok = vfs_close(job->stream);
        else
            vfs_abandon(job->stream);
    }
    if (!ok)
        vekl_log("Can't write %.900s\n", path);
    free(job->rows);
    return ok;
}

static int write_size_ok(const char *path, int width, int height)
{
    if (width >= 1 && height >= 1 && width <= IMAGE_MAX_SIDE && height <= IMAGE_MAX_SIDE)
        return 1;
    vekl_log("Can't write %.900s: size %d x %d\n", path, width, height);
    return 0;
}

// A zeroed job of width x height with room for its row pointers.
static void png_write_job_init(PngJob *job, int width, int height)
{
    memset(job, 0, sizeof(*job));
    job->width = width;
    job->height = height;
    job->rows = (png_bytep *)mem_alloc(sizeof(png_bytep) * (size_t)height);
}

int image_write_png_grey16(const char *path, const uint16_t *samples, int width, int height)
{
    if (!write_size_ok(path, width, height))
        return 0;
    PngJob job;
    png_write_job_init(&job, width, height);
    for (int i = 0; i < height; i++)
        job.rows[i] = (png_bytep)(samples + (size_t)i * (size_t)width);
    int transforms = host_is_little_endian() ? PNG_TRANSFORM_SWAP_ENDIAN : PNG_TRANSFORM_IDENTITY;
    return png_write_file(&job, path, 16, PNG_COLOR_TYPE_GRAY, transforms);
}

int image_write_png_rgb(const char *path, const unsigned char *pixels, int width, int height)
{
    if (!write_size_ok(path, width, height))
        return 0;
    PngJob job;
    png_write_job_init(&job, width, height);
    size_t row = (size_t)width * 3;
    for (int i = 0; i < height; i++)
        job.rows[i] = (png_bytep)(pixels + row * (size_t)(height - 1 - i));
    return png_write_file(&job, path, 8, PNG_COLOR_TYPE_RGB, PNG_TRANSFORM_IDENTITY);
}

// ---- predictive writing ----

void image_encode_predicted(const unsigned char *pixels, int width, int height, int channels,
                            unsigned char *out)
{
    // The predictor works on four-channel rows; a missing alpha stays 0.
    size_t row_bytes = (size_t)width * 4;
    unsigned char *work = (unsigned char *)mem_alloc(row_bytes * 2);
    unsigned char *above = work, *row = work + row_bytes;
    memset(work, 0, row_bytes * 2);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const unsigned char *in = pixels + ((size_t)y * width + x) * channels;
            for (int k = 0; k < 4; k++) {
                int value = k < channels ? in[k] : 0;
                int p = predict(row, above, x, y, k);
                if (k < channels)
                    *out++ = (unsigned char)(value - p);
                row[x * 4 + k] = (unsigned char)value;
            }
        }
        unsigned char *t = above;
        above = row;
        row = t;
    }
    free(work);
}

int image_write_predicted(const char *path, const unsigned char *pixels, int width, int height,
                          int channels)
{
    if (!write_size_ok(path, width, height) || (channels != 3 && channels != 4))
        return 0;
    Stream *stream = vfs_open(path, "=wb");
    if (!stream) {
        vekl_log("Can't write %.900s\n", path);
        return 0;
    }
    size_t bytes = (size_t)width * (size_t)height * (size_t)channels;
    unsigned char *body = (unsigned char *)mem_alloc(bytes);
    image_encode_predicted(pixels, width, height, channels, body);
    vfs_printf(stream, "%s\n%d %d\n", channels == 4 ? "V7" : "V6", width, height);
    for (size_t done = 0; done < bytes;) {
        int chunk = bytes - done > READ_CHUNK ? READ_CHUNK : (int)(bytes - done);
        if (vfs_write(stream, body + done, chunk) != chunk)
            break;
        done += (size_t)chunk;
    }
    free(body);
    if (!vfs_close(stream)) {
        vekl_log("Can't write %.900s\n", path);
        return 0;
    }
    return 1;
}
