// font.cpp — scanning font images for their glyph cells, drawing text and
// painting plate digits.
//
// A cell row's top line holds a marker pixel at the left edge of every cell;
// column 0 holds a marker at the top of every cell row. Characters past the
// last row wrap to the first. After the scan the markers are erased to
// transparent white so they never show.

#include "graphics/font.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <GL/gl.h>

#include "resources/gl_seam.h"
#include "resources/util.h"

// Cuts font images into glyph rectangles and advances indexed by byte, then uses them in two ways:
// text goes out as OpenGL quads or to a hook, while digits are blended on the CPU into a plate
// image. Loading runs from font_load into font_scan, whose normalised rectangles serve the quads
// directly and are turned back into pixels by glyph_box. Until font_load_all has run the globals
// hold no texture or pixels, so neither GL text nor digits appear. Measuring and drawing share the
// text font's advances, so both must treat tabs and line breaks alike.
Font font;
Font numbers_font;
Font numbers_condensed_font;
FontTextHook font_text_hook;

// Order matters here: font_scan gives the n-th character the n-th cell of the image, so a
// character added or moved shifts every later one.
const char FONT_TEXT_CHARS[] =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
const char FONT_DIGIT_CHARS[] = "0123456789";

// Advance of a byte that has no cell, so unknown characters still take up room in a line.
static const float FONT_EMPTY_ADVANCE = 2.0f / 3.0f;

static void font_clear(Font *f)
{
    f->texture = 0;
    f->pixels = nullptr;
    f->width = f->height = 0;
    memset(f->glyphs, 0, sizeof f->glyphs);
    for (float &a : f->advances)
        a = FONT_EMPTY_ADVANCE;
}

// Leaves the font empty but usable, and a second call does nothing harmful because the handle and
// pointer are reset. The struct must be zeroed or cleared beforehand, since both old values are
// acted on.
void font_free(Font *f)
{
    if (f->texture)
        texture_delete(f->texture);
    free(f->pixels);
    font_clear(f);
}

static bool is_marker(const MipImage *px, int w, int x, int y, const unsigned char marker[4])
{
    return memcmp(px + ((size_t)y * (size_t)w + (size_t)x) * 4, marker, 4) == 0;
}

// First x >= from in row y holding the marker, else w.
static int next_marker_x(const MipImage *px, int w, int y, int from, const unsigned char m[4])
{
    for (int x = from; x < w; x++)
        if (is_marker(px, w, x, y, m))
            return x;
    return w;
}

// First y >= from in column 0 holding the marker, else h.
static int next_marker_y(const MipImage *px, int w, int h, int from, const unsigned char m[4])
{
    for (int y = from; y < h; y++)
        if (is_marker(px, w, 0, y, m))
            return y;
    return h;
}

// Only row 0 and rows with a marker in column 0 are searched, so pixels of the marker colour
// elsewhere inside a glyph survive. The column test comes before the inner loop, which erases that
// same pixel.
static void erase_markers(MipImage *px, int w, int h, const unsigned char marker[4])
{
    static const unsigned char clear[4] = {255, 255, 255, 0};
    for (int y = 0; y < h; y++) {
        if (y != 0 && !is_marker(px, w, 0, y, marker))
            continue;
        for (int x = 0; x < w; x++)
            if ((x | y) != 0 && is_marker(px, w, x, y, marker))
                memcpy(px + ((size_t)y * (size_t)w + (size_t)x) * 4, clear, 4);
    }
    memcpy(px, clear, 4);
}

// Takes over level0 on every path, even when the size is refused. It must not be f->pixels, which
// font_free releases first.
void font_scan(Font *f, MipImage *level0, int w, int h, const char *chars)
{
    font_free(f);
    if (!level0 || w <= 0 || h <= 0 || !image_size_ok(w, h)) {
        free(level0);
        return;
    }
    // A fresh chain: the loaders may hand back a single level.
    MipImage *px = image_alloc_chain(w, h, 4);
    memcpy(px, level0, (size_t)w * (size_t)h * 4);
    free(level0);

    unsigned char marker[4];
    memcpy(marker, px, 4);
    int x0 = 0, y0 = 0;
    int x1 = next_marker_x(px, w, 0, 1, marker);
    int y1 = next_marker_y(px, w, h, 1, marker);
    for (const char *c = chars; *c; c++) {
        // No further marker means the row is used up, so the strip from its last marker to the
        // right edge never becomes a glyph. With w = 64 and markers at 0, 20 and 50, the cells are
        // 0-20 and 20-50, and the next character starts a new row.
        if (x1 == w) {
            y0 = y1 == h ? 0 : y1;
            x0 = 0;
            x1 = next_marker_x(px, w, y0, 1, marker);
            y1 = next_marker_y(px, w, h, y0 + 1, marker);
        }
        unsigned char code = (unsigned char)*c;
        f->glyphs[code][0] = (float)x0 / (float)w;
        f->glyphs[code][1] = (float)y0 / (float)h;
        f->glyphs[code][2] = (float)x1 / (float)w;
        f->glyphs[code][3] = (float)y1 / (float)h;
        // Width over height makes the line height 1: a cell 20 wide and 32 high advances 0.625.
        // The divisor is at least 1 because the search for y1 starts below y0.
        f->advances[code] = (float)(x1 - x0) / (float)(y1 - y0);
        x0 = x1;
        x1 = next_marker_x(px, w, y0, x0 + 1, marker);
    }
    // The space has no cell of its own in either character list. A digit font has no '-' either,
    // so there it keeps the empty advance.
    f->advances[(unsigned char)' '] = f->advances[(unsigned char)'-'];
    // Must come after the scan, which needs the markers, and before the mip levels are built from
    // these pixels.
    erase_markers(px, w, h, marker);
    image_build_mips_rgba(px, w, h);
    f->pixels = px;
    f->width = w;
    f->height = h;
}

void font_load(Font *f, const char *name, const char *chars)
{
    font_free(f);
    MipImage *px;
    int w, h;
    if (!image_load_rgba(name, &px, &w, &h))
        return;
    font_scan(f, px, w, h, chars);
}

void font_load_all(void)
{
    font_load(&font, "@font.png", FONT_TEXT_CHARS);
    if (font.pixels) {
        font.texture = texture_create(font.pixels, font.width, font.height, 4);
        free(font.pixels);
        // Cleared so that a later font_free doesn't release the same block twice.
        font.pixels = nullptr;
    }
    font_load(&numbers_font, "@numbers.png", FONT_DIGIT_CHARS);
    font_load(&numbers_condensed_font, "@numbers-condensed.png", FONT_DIGIT_CHARS);
    texture_set_plate_painter(font_render_digits);
}

// The next tab stop strictly beyond x: a multiple of 8 space advances.
static float font_tab_stop(float x)
{
    // With a space advance of 0.5 the stops lie 4 apart: x = 3 goes to 4, and x = 4 goes on to 8.
    // Before a font is loaded the advance is 0, and the check below avoids dividing by it.
    float stop = 8 * font.advances[(unsigned char)' '];
    if (!(stop > 0))
        return x;
    return (floorf(x / stop) + 1) * stop;
}

// Each line break restarts the sum, so text ending in a newline measures 0.
float font_text_width(const char *text)
{
    float w = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        if (*c == '\t')
            w = font_tab_stop(w);
        else if (*c == '\n' || *c == '\r')
            w = 0;
        else
            w += font.advances[*c];
    }
    return w;
}

void font_draw_text(float r, float g, float b, float a, const char *text)
{
    // Tested before the texture and the context, so the hook receives text even when neither
    // exists.
    if (font_text_hook) {
        font_text_hook(r, g, b, a, text);
        return;
    }
    if (!font.texture || !gl_available())
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, font.texture);
    glBegin(GL_QUADS);
    glColor4f(r, g, b, a);
    float x = 0, y = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        if (*c == '\t') {
            x = font_tab_stop(x);
        } else if (*c == '\n') {
            y -= 1;
            x = 0;
        } else if (*c == '\r') {
            x = 0;
        } else if (*c == ' ') {
            x += font.advances[*c];
        } else {
            const float *g4 = font.glyphs[*c];
            float adv = font.advances[*c];
            // t grows downward while y grows up, so the cell's top edge t0 belongs to y + 1.
            glTexCoord2f(g4[0], g4[1]);
            glVertex2f(x, y + 1);
            glTexCoord2f(g4[0], g4[3]);
            glVertex2f(x, y);
            glTexCoord2f(g4[2], g4[3]);
            glVertex2f(x + adv, y);
            glTexCoord2f(g4[2], g4[1]);
            glVertex2f(x + adv, y + 1);
            x += adv;
        }
    }
    glEnd();
}

void font_draw_text_white(const char *text)
{
    font_draw_text(1, 1, 1, 1, text);
}

void font_draw_text_shadowed(float r, float g, float b, float a, const char *text)
{
    bool gl = !font_text_hook && gl_available();
    if (gl) {
        glPushMatrix();
        glTranslatef(1.0f / 16, -1.0f / 16, 0);
    }
    // The shadow goes first so the text blends over it, a sixteenth of a line right and down at
    // half the alpha.
    font_draw_text(0, 0, 0, a / 2, text);
    if (gl)
        glPopMatrix();
    font_draw_text(r, g, b, a, text);
}

void font_draw_text_white_shadowed(const char *text)
{
    font_draw_text_shadowed(1, 1, 1, 1, text);
}

// ---- plate digits

struct GlyphBox {
    int x0, y0, w, h;
};

// A byte without a cell gives an empty box, so in a plate string it neither paints nor takes up
// width.
static GlyphBox glyph_box(const Font *f, unsigned char c)
{
    const float *g = f->glyphs[c];
    GlyphBox b;
    b.x0 = (int)(g[0] * (float)f->width);
    b.y0 = (int)(g[1] * (float)f->height);
    b.w = (int)(g[2] * (float)f->width) - b.x0;
    b.h = (int)(g[3] * (float)f->height) - b.y0;
    return b;
}

static int natural_width(const Font *f, const char *text, int *hmax)
{
    int sum = 0;
    *hmax = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        GlyphBox b = glyph_box(f, *c);
        sum += b.w;
        if (b.h > *hmax)
            *hmax = b.h;
    }
    return sum;
}

// Clips each pixel against both images, so a position may be negative or run past the plate's
// edge.
static void blend_glyph(unsigned char *pixels, int width, int height, const Font *f,
                        const GlyphBox &b, int at_x, int at_y, const float colour[4])
{
    for (int j = 0; j < b.h; j++) {
        int sy = b.y0 + j, dy = at_y + j;
        if (sy < 0 || sy >= f->height || dy < 0 || dy >= height)
            continue;
        for (int i = 0; i < b.w; i++) {
            int sx = b.x0 + i, dx = at_x + i;
            if (sx < 0 || sx >= f->width || dx < 0 || dx >= width)
                continue;
            const unsigned char *s = f->pixels + ((size_t)sy * (size_t)f->width + (size_t)sx) * 4;
            unsigned char *d = pixels + ((size_t)dy * (size_t)width + (size_t)dx) * 4;
            float al = (float)s[3] / 255 * colour[3];
            for (int k = 0; k < 3; k++)
                d[k] = (unsigned char)(((float)d[k] / 255 * (1 - al) +
                                        (float)s[k] / 255 * colour[k] * al) * 255);
            // Alpha is weighted by itself, as the blend function in font_draw_text does: al = 0.5
            // over an opaque pixel gives 0.75, stored as 191.
            d[3] = (unsigned char)((al * al + (float)d[3] / 255 * (1 - al)) * 255);
        }
    }
}

void font_render_digits(unsigned char *pixels, int width, int height, float r, float g, float b,
                        float a, const char *text)
{
    if (!numbers_font.pixels || !pixels || width <= 0 || height <= 0)
        return;
    int hmax;
    const Font *f = &numbers_font;
    int natural = natural_width(f, text, &hmax);
    // Up to an eighth of overhang is accepted before the condensed digits are used. On a plate 64
    // wide the limit is 72: a string of 72 starts at x = -4 and loses 4 columns on each side,
    // while 73 switches fonts.
    if (9 * width / 8 < natural && numbers_condensed_font.pixels) {
        f = &numbers_condensed_font;
        natural = natural_width(f, text, &hmax);
    }
    float colour[4] = {r, g, b, a};
    int x = width / 2 - natural / 2;
    int y = height / 2 - hmax / 2;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
        GlyphBox box = glyph_box(f, *c);
        blend_glyph(pixels, width, height, f, box, x, y, colour);
        x += box.w;
    }
}
