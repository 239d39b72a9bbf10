// gen_hud.cpp — the fonts and HUD pictures, drawn from our own pixel font.
//
// "font.png" holds the 94 characters '!' to '~' in cells marked the way the
// game's font loader scans them: a marker pixel at each cell's top-left, one
// closing each row's last cell, and down column 0 at each cell row's top.
// Cells are as wide as their trimmed glyph. "numbers.png" and "numbers-condensed.png"
// are the plate digits. After writing, each font is read back with the game's
// loader and the run fails when a character has no cell.
//
// The dials: "tach.png" (0 rpm 135 degrees left of up, 8000 straight up, a
// full turn every 21333 rpm), "shifter.png" (gears 1 to 6 in a 3 x 3 atlas),
// "pitboard.png" and "title.ppm".

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>


#include "graphics/font.h"
#include "tools/datagen/datagen.h"
#include "tools/datagen/pixel_font.h"

namespace {

struct Rgba {
    unsigned char r, g, b, a;
};

struct Picture {
    int w, h;
    std::vector<Rgba> px;
    Picture(int width, int height, Rgba fill) : w(width), h(height), px((size_t)width * height, fill) {}
    void set(int x, int y, Rgba c)
    {
        if (x >= 0 && y >= 0 && x < w && y < h)
            px[(size_t)y * w + x] = c;
    }
    // Alpha-blends c over the pixel.
    void blend(int x, int y, Rgba c)
    {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return;
        Rgba &d = px[(size_t)y * w + x];
        double a = c.a / 255.0, da = d.a / 255.0, oa = a + da * (1 - a);
        auto mix = [&](unsigned char s, unsigned char t) {
            return oa > 0 ? (unsigned char)lround((s * a + t * da * (1 - a)) / oa) : (unsigned char)0;
        };
        d = {mix(c.r, d.r), mix(c.g, d.g), mix(c.b, d.b), (unsigned char)lround(oa * 255)};
    }
};

const Rgba CLEAR = {255, 255, 255, 0}, MARKER = {255, 0, 255, 255};

// An 8-bit RGBA PNG, rows top first.
Bytes png_rgba(const Picture &p)
{
    Bytes pixels;
    pixels.reserve(p.px.size() * 4);
    for (const Rgba &c : p.px)
        pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
    return datagen_png(pixels, p.w, p.h, 4);
}

// A binary "P6" picture of the colour channels.
Bytes ppm(const Picture &p)
{
    std::string head = datagen_text("P6\n%d %d\n255\n", p.w, p.h);
    Bytes out(head.begin(), head.end());
    for (const Rgba &c : p.px)
        out.insert(out.end(), {c.r, c.g, c.b});
    return out;
}

// First and last set column of a glyph; a blank glyph gets 0..-1.
void glyph_columns(char c, int *first, int *last)
{
    *first = PIXEL_FONT_W;
    *last = -1;
    for (int x = 0; x < PIXEL_FONT_W; x++)
        for (int y = 0; y < PIXEL_FONT_H; y++)
            if (pixel_font_set(c, x, y)) {
                if (x < *first)
                    *first = x;
                if (x > *last)
                    *last = x;
            }
    if (*last < 0)
        *first = 0;
}

// Draws c with its trimmed left edge at (x, y), each font pixel sx by sy.
void draw_glyph(Picture *p, char c, int x, int y, int sx, int sy, Rgba colour)
{
    int first, last;
    glyph_columns(c, &first, &last);
    for (int gy = 0; gy < PIXEL_FONT_H; gy++)
        for (int gx = first; gx <= last; gx++)
            if (pixel_font_set(c, gx, gy))
                for (int j = 0; j < sy; j++)
                    for (int i = 0; i < sx; i++)
                        p->blend(x + (gx - first) * sx + i, y + gy * sy + j, colour);
}

int glyph_width(char c, int sx)
{
    int first, last;
    glyph_columns(c, &first, &last);
    return (last - first + 1) * sx;
}

// Text in the pixel font, one pixel of space between glyphs, centred on (cx, cy).
void draw_label(Picture *p, const char *text, int cx, int cy, int s, Rgba colour)
{
    int w = 0;
    for (const char *c = text; *c; c++)
        w += glyph_width(*c, s) + s;
    w -= s;
    int x = cx - w / 2, y = cy - PIXEL_FONT_H * s / 2;
    for (const char *c = text; *c; c++) {
        draw_glyph(p, *c, x, y, s, s, colour);
        x += glyph_width(*c, s) + s;
    }
}

struct FontStyle {
    int sx, sy;          // font pixel size
    int cell_h;          // cell row height
    int left, right;     // gaps beside the glyph, the marker column included in left
    int top;             // rows above the glyph, the marker row included
    int width;           // image width; 0: exactly one row
    Rgba ink;
};

// The cell widths for chars, in order.
std::vector<int> cell_widths(const char *chars, const FontStyle &s)
{
    std::vector<int> widths;
    for (const char *c = chars; *c; c++)
        widths.push_back(s.left + glyph_width(*c, s.sx) + s.right);
    return widths;
}

Picture font_picture(const char *chars, const FontStyle &s)
{
    std::vector<int> widths = cell_widths(chars, s);
    int total = 0;
    for (int w : widths)
        total += w;
    // A row ends at a marker: past a row's last marker lies no cell.
    int image_w = s.width ? s.width : total + 1;
    std::vector<std::vector<int>> rows(1);
    int used = 0;
    for (size_t i = 0; i < widths.size(); i++) {
        if (used + widths[i] + 1 > image_w) {
            rows.emplace_back();
            used = 0;
        }
        rows.back().push_back((int)i);
        used += widths[i];
    }
    int image_h = (int)rows.size() * s.cell_h;
    if (s.width)
        while (image_h & (image_h - 1))
            image_h++;   // the last row grows to a power of two
    Picture p(image_w, image_h, CLEAR);
    for (size_t r = 0; r < rows.size(); r++) {
        int y0 = (int)r * s.cell_h, x0 = 0;
        for (int i : rows[r]) {
            p.set(x0, y0, MARKER);
            draw_glyph(&p, chars[i], x0 + s.left, y0 + s.top, s.sx, s.sy, s.ink);
            x0 += widths[i];
        }
        p.set(x0, y0, MARKER);
    }
    return p;
}

// Reads a font back through the game's loader; false when a character has no cell.
bool font_reads_back(DataSink *sink, const std::string &name, const Bytes &png, const char *chars)
{
    char path[] = "/tmp/zv_datagen_font_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return false;
    bool written = write(fd, png.data(), png.size()) == (ssize_t)png.size();
    close(fd);
    Font f = {};
    if (written)
        font_load(&f, path, chars);
    unlink(path);
    bool ok = f.pixels != nullptr;
    for (const char *c = chars; ok && *c; c++) {
        const float *g = f.glyphs[(unsigned char)*c];
        if (!(g[2] > g[0] && g[3] > g[1] && f.advances[(unsigned char)*c] > 0)) {
            datagen_fail(sink, datagen_text("has no cell for '%c'", *c).c_str(), name);
            ok = false;
        }
    }
    free(f.pixels);
    return ok;
}

void add_font(DataSink *sink, const std::string &name, const char *chars, const FontStyle &style)
{
    Bytes png = png_rgba(font_picture(chars, style));
    if (!font_reads_back(sink, name, png, chars)) {
        datagen_fail(sink, "does not read back as a font", name);
        return;
    }
    sink_add(sink, name, png);
}

// ---- dials and boards

const double PI = 3.14159265358979323846;

void disc(Picture *p, double cx, double cy, double r, Rgba c)
{
    for (int y = (int)(cy - r) - 1; y <= (int)(cy + r) + 1; y++)
        for (int x = (int)(cx - r) - 1; x <= (int)(cx + r) + 1; x++) {
            double d = hypot(x + 0.5 - cx, y + 0.5 - cy);
            double cover = r + 0.5 - d;
            if (cover > 0) {
                Rgba k = c;
                k.a = (unsigned char)(c.a * (cover > 1 ? 1 : cover));
                p->blend(x, y, k);
            }
        }
}

// A thick line from (x0, y0) to (x1, y1).
void stroke(Picture *p, double x0, double y0, double x1, double y1, double width, Rgba c)
{
    double len = hypot(x1 - x0, y1 - y0);
    int steps = (int)(len * 2) + 1;
    for (int i = 0; i <= steps; i++) {
        double t = (double)i / steps;
        disc(p, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, c);
    }
}

// Screen angle of an rpm on the dial: clockwise from straight up, radians.
double dial_angle(double rpm)
{
    return (rpm * 0.000046875 - 0.375) * 2 * PI;
}

Picture tach_picture(void)
{
    const int side = 256;
    const double c = side / 2.0;
    Picture p(side, side, CLEAR);
    disc(&p, c, c, 126, {20, 20, 24, 255});
    disc(&p, c, c, 119, {235, 235, 230, 255});
    disc(&p, c, c, 114, {28, 28, 34, 255});
    // the red zone from 12000 rpm
    for (double rpm = 12000; rpm <= 16000; rpm += 25) {
        double a = dial_angle(rpm);
        stroke(&p, c + sin(a) * 100, c - cos(a) * 100, c + sin(a) * 110, c - cos(a) * 110, 3,
               {200, 30, 30, 255});
    }
    for (int k = 0; k <= 32; k++) {
        double rpm = k * 500.0, a = dial_angle(rpm);
        double inner = k % 2 ? 100 : 90;
        stroke(&p, c + sin(a) * inner, c - cos(a) * inner, c + sin(a) * 110, c - cos(a) * 110,
               k % 2 ? 2 : 4, {240, 240, 240, 255});
        if (k % 2 == 0) {
            char label[8];
            snprintf(label, sizeof label, "%d", k / 2);
            draw_label(&p, label, (int)(c + sin(a) * 74), (int)(c - cos(a) * 74), 2,
                       {240, 240, 240, 255});
        }
    }
    draw_label(&p, "x1000", (int)c, (int)(c + 62), 1, {170, 170, 170, 255});
    disc(&p, c, c, 10, {90, 90, 96, 255});
    return p;
}

Picture shifter_picture(void)
{
    const int cell = 64;
    const double scale = 256.0 / 192.0;   // 64-pixel cells stretched to thirds of 256
    Picture out(256, 256, CLEAR);
    for (int g = 0; g < 6; g++) {
        char label[2] = {(char)('1' + g), 0};
        int cx = (int)(((g % 3) * cell + cell / 2) * scale), cy = (int)(((g / 3) * cell + cell / 2) * scale);
        disc(&out, cx, cy, 30, {240, 200, 40, 230});
        disc(&out, cx, cy, 26, {25, 25, 30, 255});
        draw_label(&out, label, cx, cy, 6, {240, 200, 40, 255});
    }
    return out;
}

Picture pitboard_picture(void)
{
    const int side = 256;
    Picture p(side, side, CLEAR);
    // the board fills t 0.1875 .. 0.875 of the picture
    int top = (int)(side * 0.1875), bottom = (int)(side * 0.875);
    for (int y = top; y < bottom; y++)
        for (int x = 0; x < side; x++) {
            bool rim = x < 8 || x >= side - 8 || y < top + 8 || y >= bottom - 8;
            bool hole = hypot(x - 24.0, y - (top + 24.0)) < 6 || hypot(x - (side - 24.0), y - (top + 24.0)) < 6;
            if (hole)
                continue;
            p.set(x, y, rim ? Rgba{40, 40, 44, 255} : Rgba{250, 215, 40, 255});
        }
    // the handle below the board
    for (int y = bottom; y < side; y++)
        for (int x = side / 2 - 6; x < side / 2 + 6; x++)
            p.set(x, y, {110, 80, 50, 255});
    return p;
}

Picture title_picture(void)
{
    const int side = 256;
    Picture p(side, side, {0, 0, 0, 255});
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            double t = (double)y / side;
            p.set(x, y, {(unsigned char)(30 + 80 * t), (unsigned char)(60 + 60 * t), (unsigned char)(120 - 60 * t), 255});
        }
    // rolling dirt hills
    for (int x = 0; x < side; x++) {
        int ground = (int)(190 + 14 * sin(x * 0.045) + 6 * sin(x * 0.13));
        for (int y = ground; y < side; y++)
            p.set(x, y, {(unsigned char)(120 - (y - ground) / 3), (unsigned char)(80 - (y - ground) / 4), 40, 255});
    }
    draw_label(&p, "ZELVO", side / 2 + 3, 93, 8, {20, 20, 20, 255});
    draw_label(&p, "ZELVO", side / 2, 90, 8, {250, 200, 40, 255});
    draw_label(&p, "motocross", side / 2, 140, 3, {240, 240, 240, 255});
    return p;
}

}  // namespace

void datagen_hud(DataSink *sink)
{
    const FontStyle text = {3, 3, 32, 2, 3, 5, 512, {255, 255, 255, 255}};
    const FontStyle digits = {8, 8, 64, 2, 2, 4, 0, {0, 0, 0, 255}};
    const FontStyle condensed = {5, 8, 64, 2, 2, 4, 0, {0, 0, 0, 255}};
    add_font(sink, "font.png", FONT_TEXT_CHARS, text);
    add_font(sink, "numbers.png", FONT_DIGIT_CHARS, digits);
    add_font(sink, "numbers-condensed.png", FONT_DIGIT_CHARS, condensed);
    sink_add(sink, "tach.png", png_rgba(tach_picture()));
    sink_add(sink, "shifter.png", png_rgba(shifter_picture()));
    sink_add(sink, "pitboard.png", png_rgba(pitboard_picture()));
    sink_add(sink, "title.ppm", ppm(title_picture()));
}
