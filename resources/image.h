// image.h — decoders of the game's image files and the two PNG writers.
//
// Every 8-bit colour image is decoded into a MipImage: one heap block (freed
// with free()) holding level 0, rows top first, followed by every smaller mip
// level down to 1x1, back to back. Each level halves both sides, never below
// 1, so 256x64 RGB holds 256x64, 128x32, ... 4x1, 2x1, 1x1.
//
// Formats: PPM ("P6", "P3"), PGM ("P5", "P2"), the game's predictive "V6"
// (RGB) and "V7" (RGBA), PNG through libpng, and 16-bit grey PNG for the
// terrain heights. Readers accept sides of 1 to image_side_limit, take
// samples of up to 16 bits, and zero-fill whatever pixel data a file lacks.

#pragma once

#include <stddef.h>
#include <stdint.h>

#include "resources/stream.h"

typedef unsigned char MipImage;

enum {
    IMAGE_MAX_SIDE = 16384,
    IMAGE_MAGIC_MAX = 15,      // longest magic word read
    IMAGE_MAX_SAMPLE = 65535,  // largest maximum value of PPM and PGM
};

// Largest width or height the readers accept; IMAGE_MAX_SIDE unless a fuzz
// target lowers it to keep its inputs small.
extern int image_side_limit;
// Nonzero: libpng ignores bad chunk CRCs (for fuzz targets, so mutated files
// reach the decoder); the game leaves it 0.
extern int image_png_ignore_crc;

// 1 when both sides lie in 1..image_side_limit.
int image_size_ok(int width, int height);
// The side of the next smaller level.
int image_next_side(int side);
// Bytes of a whole chain of that size; 0 when the size is out of range.
size_t image_chain_bytes(int width, int height, int channels);
// A new chain buffer, zero-filled; null when the size is out of range.
MipImage *image_alloc_chain(int width, int height, int channels);

// magic: "P6" or "P3", already read. 1 with a 3-channel chain.
int image_read_ppm(const char *magic, Stream *stream, MipImage **pixels, int *width,
                   int *height);
// magic: "V6" or "V7", already read; channels wanted 3 or 4.
int image_read_predicted(const char *magic, Stream *stream, int channels, MipImage **pixels,
                         int *width, int *height);
// Reads its own magic ("P5" or "P2"). One level of grey bytes.
int image_read_pgm(Stream *stream, unsigned char **pixels, int *width, int *height);
// Reads the magic and hands "P3"/"P6" and "V6"/"V7" (3 channels) on.
int image_read_rgb_stream(Stream *stream, MipImage **pixels, int *width, int *height);
// The same files, level 0 alone: for a picture that is never drawn as it is
// (the terrain's shading), where the smaller levels would be thrown away.
int image_read_rgb_level0(Stream *stream, unsigned char **pixels, int *width, int *height);

// channels: 4 when the PNG has alpha or a transparency chunk, else 3.
int image_read_png(const char *path, MipImage **pixels, int *width, int *height, int *channels);
// One level of 16-bit samples in host byte order; 8-bit images widened (v*257).
int image_read_png_grey16(const char *path, uint16_t **samples, int *width, int *height);
// PNG, else "V6"/"V7". RGB PNGs come back as one RGBA level, alpha 255.
int image_load_rgba(const char *path, MipImage **pixels, int *width, int *height);

// Both write through an atomic replace: a failed write keeps the old file.
int image_write_png_grey16(const char *path, const uint16_t *samples, int width, int height);
// pixels: RGB rows, bottom row first (as OpenGL reads them back).
int image_write_png_rgb(const char *path, const unsigned char *pixels, int width, int height);

// "V6" (channels 3) or "V7" (channels 4) of one level, rows top first.
int image_write_predicted(const char *path, const unsigned char *pixels, int width, int height,
                          int channels);
// The body of such a file: width x height x channels bytes into out.
void image_encode_predicted(const unsigned char *pixels, int width, int height, int channels,
                            unsigned char *out);

// Writes the next level (image_next_side of each side) behind the given one.
void image_downsample(unsigned char *pixels, int width, int height, int channels);
// Fills every smaller level from level 0.
void image_build_mips(MipImage *pixels, int width, int height, int channels);
void image_build_mips_rgb(MipImage *pixels, int width, int height);
void image_build_mips_rgba(MipImage *pixels, int width, int height);
