// png_writer.cpp — the generator's own PNG writer.
//
// One IDAT of the whole picture at zlib level 9 (or the level asked for) and
// no row filter, so the same pixels always give the same bytes.

#include <zlib.h>

#include "tools/datagen/datagen.h"

static void put_u32(Bytes *b, uint32_t v)
{
    for (int i = 3; i >= 0; i--)
        b->push_back((unsigned char)(v >> (8 * i)));
}

static void png_chunk(Bytes *png, const char *type, const Bytes &data)
{
    put_u32(png, (uint32_t)data.size());
    size_t start = png->size();
    png->insert(png->end(), type, type + 4);
    png->insert(png->end(), data.begin(), data.end());
    uint32_t crc = crc32(0, png->data() + start, (uInt)(png->size() - start));
    put_u32(png, crc);
}

Bytes datagen_png(const Bytes &pixels, int width, int height, int channels, int level)
{
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    put_u32(&header, (uint32_t)width);
    put_u32(&header, (uint32_t)height);
    Bytes rest = {8, (unsigned char)(channels == 4 ? 6 : 2), 0, 0, 0};
    header.insert(header.end(), rest.begin(), rest.end());
    png_chunk(&png, "IHDR", header);
    Bytes raw;
    for (int y = 0; y < height; y++) {
        raw.push_back(0);
        raw.insert(raw.end(), pixels.begin() + (size_t)y * width * channels,
                   pixels.begin() + (size_t)(y + 1) * width * channels);
    }
    uLongf packed_size = compressBound((uLong)raw.size());
    Bytes packed(packed_size);
    compress2(packed.data(), &packed_size, raw.data(), (uLong)raw.size(), level);
    packed.resize(packed_size);
    png_chunk(&png, "IDAT", packed);
    png_chunk(&png, "IEND", Bytes());
    return png;
}
