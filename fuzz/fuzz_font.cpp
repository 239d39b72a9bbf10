// Fuzzes the font cell scan, text measuring and plate painting on an RGBA
// level from memory: byte 0 and 1 are the width and height (1 to 64), the
// rest the pixels (missing ones zero), then the text to measure and paint.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "graphics/font.h"
#include "resources/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    int w = data[0] % 64 + 1, h = data[1] % 64 + 1;
    size_t bytes = (size_t)w * h * 4;
    MipImage *px = (MipImage *)calloc(1, bytes);
    size_t have = size - 2 < bytes ? size - 2 : bytes;
    memcpy(px, data + 2, have);
    std::string text((const char *)data + 2 + have, size - 2 - have);
    if (text.size() > 16)
        text.resize(16);
    font_scan(&numbers_font, px, w, h, FONT_TEXT_CHARS);
    font = numbers_font;   // measure with the same tables (no texture)
    font.pixels = nullptr;
    volatile float width = font_text_width(text.c_str());
    (void)width;
    unsigned char plate[16 * 16 * 4] = {};
    font_render_digits(plate, 16, 16, 1, 1, 1, 1, text.c_str());
    font_free(&numbers_font);
    memset(&font, 0, sizeof font);
    return 0;
}
