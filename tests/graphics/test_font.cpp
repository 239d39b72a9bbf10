// Font scanning, text widths and plate digits on small synthetic font images.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "graphics/font.h"
#include "resources/image.h"

namespace {

const unsigned char MARKER[4] = {255, 0, 255, 255};

// An RGBA level with markers at the given (x, y) points and every other pixel
// a dim opaque grey, as a level the loader hands over.
MipImage *marked_image(int w, int h, const std::vector<std::pair<int, int>> &markers)
{
    MipImage *px = (MipImage *)malloc((size_t)w * h * 4);
    for (int i = 0; i < w * h; i++) {
        px[i * 4] = px[i * 4 + 1] = px[i * 4 + 2] = 40;
        px[i * 4 + 3] = 255;
    }
    for (auto m : markers)
        memcpy(px + ((size_t)m.second * w + m.first) * 4, MARKER, 4);
    return px;
}

struct FontSwap {
    Font saved;
    explicit FontSwap(Font *target) : target_(target) { saved = *target; memset(target, 0, sizeof *target); }
    ~FontSwap() { font_free(target_); *target_ = saved; }
    Font *target_;
};

}  // namespace

TEST(FontScan, UnevenCellsWrapAndMarkerErasure)
{
    // Row 0 (y 0..5): cells from x 0 to 3, 8 and 12; what lies past the
    // row's last marker is no cell. Row 1 (y 5..8): cells from x 0 to 6 and 10.
    const int W = 16, H = 8;
    const std::vector<std::pair<int, int>> markers = {{0, 0}, {3, 0}, {8, 0}, {12, 0},
                                                      {0, 5}, {6, 5}, {10, 5}};
    MipImage *px = marked_image(W, H, markers);
    Font f = {};
    font_scan(&f, px, W, H, "ab-de" "fg");
    struct Case {
        char c;
        float x0, y0, x1, y1;
    } cases[] = {
        {'a', 0, 0, 3, 5}, {'b', 3, 0, 8, 5}, {'-', 8, 0, 12, 5}, {'d', 0, 5, 6, 8},
        {'e', 6, 5, 10, 8}, {'f', 0, 0, 3, 5}, {'g', 3, 0, 8, 5},   // wrapped to the top row
    };
    for (const Case &c : cases) {
        const float *g = f.glyphs[(unsigned char)c.c];
        EXPECT_FLOAT_EQ(g[0], c.x0 / W) << c.c;
        EXPECT_FLOAT_EQ(g[1], c.y0 / H) << c.c;
        EXPECT_FLOAT_EQ(g[2], c.x1 / W) << c.c;
        EXPECT_FLOAT_EQ(g[3], c.y1 / H) << c.c;
        EXPECT_FLOAT_EQ(f.advances[(unsigned char)c.c], (c.x1 - c.x0) / (c.y1 - c.y0)) << c.c;
    }
    EXPECT_FLOAT_EQ(f.advances[(unsigned char)' '], f.advances[(unsigned char)'-']);
    EXPECT_FLOAT_EQ(f.advances[(unsigned char)'z'], 2.0f / 3);
    EXPECT_FLOAT_EQ(f.advances[0xE9], 2.0f / 3) << "bytes above 127 index the tables too";
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(f.glyphs[0xE9][k], 0);
    // Every marker, the top-left one included, is transparent white now; the
    // rest of the image is kept.
    const unsigned char clear[4] = {255, 255, 255, 0};
    for (auto m : markers)
        EXPECT_EQ(memcmp(f.pixels + ((size_t)m.second * W + m.first) * 4, clear, 4), 0)
            << m.first << "," << m.second;
    EXPECT_EQ(f.pixels[(1 * W + 1) * 4], 40);
    EXPECT_EQ(f.pixels[(1 * W + 1) * 4 + 3], 255);
    font_free(&f);
}

TEST(FontScan, MissingImageLeavesTheFontEmpty)
{
    Font f = {};
    font_load(&f, "@no-such-font.png", "abc");
    EXPECT_EQ(f.pixels, nullptr);
    EXPECT_EQ(f.texture, 0u);
    EXPECT_FLOAT_EQ(f.advances[(unsigned char)'a'], 2.0f / 3);
}

TEST(FontWidth, LastLineTabsAndHighBytes)
{
    FontSwap swap(&font);
    // Cells: 'a' 2 wide, 'b' 3, 'c' 4, '-' 1, rows 4 high.
    MipImage *px = marked_image(11, 4, {{0, 0}, {2, 0}, {5, 0}, {9, 0}, {10, 0}});
    font_scan(&font, px, 11, 4, "abc-");
    const float a = 0.5f, b = 0.75f, c = 1.0f, s = 0.25f;
    struct Case {
        const char *text;
        float want;
    } cases[] = {
        {"abcab", a + b + c + a + b},
        {"a\nbc", b + c},
        {"ab\rc", c},
        {"\t", 8 * s},
        {"a\t", 8 * s},                    // from 2 space widths to the next stop
        {"aaaa\t", 16 * s},                // exactly 8 space widths: on to 16
        {"aaaa" "aaaa" "\t", 24 * s},      // exactly 16: on to 24
        {"a a", a + s + a},
        {"\xE9\xFF", 4.0f / 3},            // not in the font: 2/3 each
        {"", 0},
    };
    for (const Case &k : cases)
        EXPECT_FLOAT_EQ(font_text_width(k.text), k.want) << k.text;
}

namespace {

// A digit font whose glyph for d is a (d + 1)-wide, 2-high solid block of
// opaque colour (10 d, 20, 30): cells side by side on one row of height 2.
void install_digits(Font *target, int scale_width)
{
    std::vector<std::pair<int, int>> markers;
    int x = 0;
    for (int d = 0; d < 10; d++) {
        markers.push_back({x, 0});
        x += (d + 1) * scale_width;
    }
    markers.push_back({x, 0});   // closes the last cell
    int W = x + 1, H = 2;
    MipImage *px = marked_image(W, H, markers);
    x = 0;
    for (int d = 0; d < 10; d++)
        for (int i = 0; i < (d + 1) * scale_width; i++, x++)
            for (int y = 0; y < H; y++) {
                unsigned char *p = px + ((size_t)y * W + x) * 4;
                if (y == 0 && i == 0)
                    continue;   // the marker
                p[0] = (unsigned char)(10 * d);
                p[1] = 20;
                p[2] = 30;
                p[3] = 255;
            }
    font_scan(target, px, W, H, "0123456789");
}

}  // namespace

TEST(FontDigits, PlateDigitsAreCentredByteForByte)
{
    FontSwap a(&numbers_font), b(&numbers_condensed_font);
    install_digits(&numbers_font, 1);
    // "12": widths 2 + 3 = 5, height 2, into a 9 x 4 white transparent image:
    // x from 9/2 - 5/2 = 2, y from 4/2 - 2/2 = 1.
    const int W = 9, H = 4;
    unsigned char img[W * H * 4];
    for (int i = 0; i < W * H; i++) {
        img[i * 4] = img[i * 4 + 1] = img[i * 4 + 2] = 255;
        img[i * 4 + 3] = 0;
    }
    font_render_digits(img, W, H, 1, 1, 1, 1, "12");
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const unsigned char *p = img + (y * W + x) * 4;
            int glyph_x = x - 2;
            bool inside = y >= 1 && y < 3 && glyph_x >= 0 && glyph_x < 5;
            // the erased markers (top-left of each cell) are transparent white
            bool marker = inside && y == 1 && (glyph_x == 0 || glyph_x == 2);
            if (!inside || marker) {
                EXPECT_EQ(p[0], 255) << x << "," << y;
                EXPECT_EQ(p[3], 0) << x << "," << y;
                continue;
            }
            int digit = glyph_x < 2 ? 1 : 2;
            EXPECT_EQ(p[0], 10 * digit) << x << "," << y;
            EXPECT_EQ(p[1], 20);
            EXPECT_EQ(p[2], 30);
            EXPECT_EQ(p[3], 255);
        }
}

TEST(FontDigits, WideNumbersUseTheCondensedDigits)
{
    FontSwap a(&numbers_font), b(&numbers_condensed_font);
    install_digits(&numbers_font, 16);        // "999": 3 x 160 = 480 > 9/8 x 128
    install_digits(&numbers_condensed_font, 4);   // 3 x 40 = 120
    std::vector<unsigned char> img(128 * 128 * 4, 0);
    font_render_digits(img.data(), 128, 128, 1, 1, 1, 1, "999");
    // Condensed: 120 pixels from x = 64 - 60 = 4, so x = 3 stays empty and x = 5 is painted.
    int y = 64;
    EXPECT_EQ(img[((size_t)y * 128 + 3) * 4 + 3], 0);
    EXPECT_EQ(img[((size_t)y * 128 + 5) * 4 + 3], 255);
    EXPECT_EQ(img[((size_t)y * 128 + 124) * 4 + 3], 0);
    // Without condensed digits the wide ones are clipped to the image, not overrun.
    font_free(&numbers_condensed_font);
    std::vector<unsigned char> img2(128 * 128 * 4, 0);
    font_render_digits(img2.data(), 128, 128, 1, 1, 1, 1, "999");
    EXPECT_EQ(img2[((size_t)y * 128 + 0) * 4 + 3], 255);
}

// The plain digits are kept while trunc(9 x plate width / 8) reaches their
// natural width: "999" is 60 pixels in digits of scale 2 and 30 condensed.
TEST(FontDigits, CondensedDigitsOnlyBeyondNineEighthsOfThePlate)
{
    FontSwap a(&numbers_font), b(&numbers_condensed_font);
    install_digits(&numbers_font, 2);
    install_digits(&numbers_condensed_font, 1);
    struct Case {
        int width;
        bool condensed;
    } cases[] = {{54, false}, {53, true}, {60, false}};
    for (const Case &c : cases) {
        std::vector<unsigned char> img((size_t)c.width * 4 * 4, 0);
        font_render_digits(img.data(), c.width, 4, 1, 1, 1, 1, "999");
        // Condensed, the 30 pixels start at width / 2 - 15; plain, the 60
        // pixels start at width / 2 - 30 <= 0.
        int first = -1;
        for (int x = 0; x < c.width && first < 0; x++)
            if (img[((size_t)2 * c.width + x) * 4 + 3])
                first = x;
        EXPECT_EQ(first, c.condensed ? c.width / 2 - 15 : 0) << c.width << " pixels wide";
    }
}

// Each painted pixel: al = glyph alpha x colour alpha; rgb = dest (1 - al) +
// glyph x colour x al; alpha = al^2 + dest alpha (1 - al).
TEST(FontDigits, DigitsBlendWithTheSquaredAlpha)
{
    FontSwap a(&numbers_font), b(&numbers_condensed_font);
    install_digits(&numbers_font, 1);
    struct Case {
        float colour[4];
        unsigned char dest[4];
    } cases[] = {
        {{1, 1, 1, 1}, {200, 100, 50, 128}},
        {{0.5f, 1, 0.25f, 0.5f}, {200, 100, 50, 128}},
        {{1, 0.5f, 1, 0.25f}, {0, 255, 90, 0}},
    };
    for (const Case &c : cases) {
        const int W = 4, H = 2;
        unsigned char img[W * H * 4];
        for (int i = 0; i < W * H; i++)
            memcpy(img + i * 4, c.dest, 4);
        font_render_digits(img, W, H, c.colour[0], c.colour[1], c.colour[2], c.colour[3], "1");
        // "1" is 2 x 2 from x = 1; its pixel (1, 1) is glyph colour (10, 20, 30, 255).
        const unsigned char *p = img + (1 * W + 2) * 4;
        const double glyph[3] = {10, 20, 30};
        double al = c.colour[3];
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(p[k], (c.dest[k] / 255.0 * (1 - al) + glyph[k] / 255.0 * c.colour[k] * al) * 255, 1)
                << "channel " << k << " at alpha " << al;
        EXPECT_NEAR(p[3], (al * al + c.dest[3] / 255.0 * (1 - al)) * 255, 1) << "alpha " << al;
        EXPECT_EQ(memcmp(img, c.dest, 4), 0) << "pixels outside the digit stay";
    }
}
