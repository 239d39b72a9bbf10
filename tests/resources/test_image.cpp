// Image decoders, the mip chain and the PNG writers.

#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "resources/image.h"
#include "resources/stream.h"
#include "tests/support/test_files.h"

namespace {

// Takes the string's own length, so no terminator ends up in the file image.
Bytes bytes_of(const std::string &text)
{
    return Bytes(text.begin(), text.end());
}

// The first argument is a copy that is extended and returned, so calls can be nested to join a
// header and several chunks.
Bytes concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Decodes a file through the stream reader that takes its magic.
struct Decoded {
    // Holds one decode result and owns the pixels, which the destructor releases with free. Use a
    // fresh object for each decode: a second decode into the same one would overwrite the pointer
    // and leak the first block.
    int ok = 0;
    MipImage *pixels = nullptr;
    int width = 0, height = 0;
    ~Decoded() { free(pixels); }
    const unsigned char *at(int x, int y, int channels) const
    {
        return pixels + ((size_t)y * width + x) * channels;
    }
};

// Returns nothing because a fatal gtest assertion can only stand in a void function. If the file
// does not open, ok stays 0 and the caller's own check fails as well.
void decode_rgb(const std::string &path, Decoded *d)
{
    Stream *s = vfs_open(path.c_str(), "rb");
    ASSERT_TRUE(s);
    d->ok = image_read_rgb_stream(s, &d->pixels, &d->width, &d->height);
    vfs_close(s);
}

// The level-0 reader on the same file.
void decode_rgb_level0(const std::string &path, Decoded *d)
{
    Stream *s = vfs_open(path.c_str(), "rb");
    ASSERT_TRUE(s);
    d->ok = image_read_rgb_level0(s, &d->pixels, &d->width, &d->height);
    vfs_close(s);
}

// Unlike the PPM and PGM readers, the predicted reader is handed its magic, so the word is taken
// off the stream first and reading goes on right behind it. The width 15 leaves room for the
// terminator in 16 bytes.
void decode_predicted(const std::string &path, int channels, Decoded *d)
{
    Stream *s = vfs_open(path.c_str(), "rb");
    ASSERT_TRUE(s);
    char magic[16];
    ASSERT_EQ(vfs_scanf(s, "%15s", magic), 1);
    d->ok = image_read_predicted(magic, s, channels, &d->pixels, &d->width, &d->height);
    vfs_close(s);
}

void decode_pgm(const std::string &path, Decoded *d)
{
    Stream *s = vfs_open(path.c_str(), "rb");
    ASSERT_TRUE(s);
    d->ok = image_read_pgm(s, &d->pixels, &d->width, &d->height);
    vfs_close(s);
}

// A small linear congruential generator, so the same seed gives the same bytes on each run. The
// output comes from bits 16 to 23, because the lowest bits of such a generator repeat after very
// few steps.
Bytes noise(size_t count, uint32_t seed)
{
    Bytes out(count);
    for (size_t i = 0; i < count; i++) {
        seed = seed * 1103515245u + 12345u;
        out[i] = (unsigned char)(seed >> 16);
    }
    return out;
}

// ---- mip chain ----

TEST(ImageChain, SizesCoverEveryLevelDownToOnePixel)
{
    // 256x64 RGB: 256x64, 128x32, 64x16, 32x8, 16x4, 8x2, 4x1, 2x1, 1x1.
    size_t want = (256 * 64 + 128 * 32 + 64 * 16 + 32 * 8 + 16 * 4 + 8 * 2 + 4 + 2 + 1) * 3;
    EXPECT_EQ(image_chain_bytes(256, 64, 3), want);
    // A 1x1 image is its own last level, so the chain adds nothing to its four bytes.
    EXPECT_EQ(image_chain_bytes(1, 1, 4), 4u);
    // The side of 3 halves to 1 while the side of 1 stays at 1, giving two levels of 3 and 1
    // pixels.
    EXPECT_EQ(image_chain_bytes(3, 1, 3), (3 + 1) * 3u);
    // 16384 is the largest side accepted. Level 0 alone takes 2^30 bytes here, and the chain must
    // come out larger rather than wrap or be refused.
    EXPECT_EQ(image_chain_bytes(16384, 16384, 4) > (size_t)16384 * 16384 * 4, true);
    // Sizes that must give 0 instead of a byte count: a side of zero or less, a side one above the
    // limit, and channel counts just outside 1 to 4.
    struct Case { int w, h, ch; } bad[] = {
        {0, 4, 3}, {4, 0, 3}, {-1, 4, 3}, {16385, 4, 3}, {4, 16385, 4}, {4, 4, 0}, {4, 4, 5},
    };
    for (auto c : bad)
        EXPECT_EQ(image_chain_bytes(c.w, c.h, c.ch), 0u) << c.w << "x" << c.h << "x" << c.ch;
}

TEST(ImageChain, NonSquareImagesFillEveryLevel)
{
    // Before the fix the levels after the shorter side reached 1 stayed empty.
    struct Case { int w, h; } cases[] = {{8, 2}, {2, 8}, {16, 1}, {1, 16}, {5, 3}, {64, 4}};
    for (auto c : cases) {
        size_t bytes = image_chain_bytes(c.w, c.h, 3);
        Bytes chain(bytes, 0);
        // Only level 0 gets a colour and the rest of the chain stays 0. Averaging equal pixels
        // gives the same pixel, so each level must show 100, 150, 200, and a level that was
        // skipped shows zeros.
        for (int i = 0; i < c.w * c.h; i++) {
            chain[i * 3] = 100;
            chain[i * 3 + 1] = 150;
            chain[i * 3 + 2] = 200;
        }
        image_build_mips_rgb(chain.data(), c.w, c.h);
        for (size_t i = 0; i < bytes; i += 3) {
            ASSERT_EQ(chain[i], 100) << c.w << "x" << c.h << " byte " << i;
            ASSERT_EQ(chain[i + 1], 150);
            ASSERT_EQ(chain[i + 2], 200);
        }
    }
}

TEST(ImageChain, ThinLevelsAverageAlongTheLongerSide)
{
    // A 1x4 grey column: 0 40 80 120 -> 20 100 -> 60.
    unsigned char chain[4 + 2 + 1] = {0, 40, 80, 120};
    image_build_mips(chain, 1, 4, 1);
    // Levels lie back to back without padding: four bytes for 1x4, then two for 1x2 at offset 4,
    // then one at offset 6.
    EXPECT_EQ(chain[4], 20);
    EXPECT_EQ(chain[5], 100);
    EXPECT_EQ(chain[6], 60);
}

TEST(ImageChain, OddSidesDropTheirLastRowAndColumn)
{
    // 3x3 grey: the 1x1 level is made from the top-left 2x2 block only.
    unsigned char chain[9 + 1] = {10, 20, 250, 30, 41, 250, 250, 250, 250};
    image_build_mips(chain, 3, 3, 1);
    // 101 >> 2 is 25, rounded down. Any of the 250s leaking into the sum would push the result far
    // above that.
    EXPECT_EQ(chain[9], (10 + 20 + 30 + 41) >> 2);
}

TEST(ImageChain, AlphaWeightedReduction)
{
    // Colour is weighted by alpha, while alpha itself is the plain average rounded down. In the
    // first case red is 255 * 255 / 255 = 255 and alpha 255 / 4 = 63. In the last, red is 200 *
    // 100 / 150 = 133 and alpha 150 / 4 = 37. With a total alpha of 0 there is nothing to divide
    // by, so the colours are averaged plainly.
    struct Case {
        unsigned char in[16];
        unsigned char want[4];
    } cases[] = {
        // three transparent black texels, one opaque red: red with alpha 63
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 255}, {255, 0, 0, 63}},
        // all opaque: the plain average
        {{0, 0, 0, 255, 100, 0, 0, 255, 0, 200, 0, 255, 3, 0, 40, 255}, {25, 50, 10, 255}},
        // all transparent: the plain average too
        {{0, 0, 0, 0, 100, 0, 0, 0, 0, 200, 0, 0, 3, 0, 40, 0}, {25, 50, 10, 0}},
        // half-visible: weighted by alpha, truncating
        {{200, 0, 0, 100, 0, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0}, {133, 0, 0, 37}},
    };
    for (auto &c : cases) {
        unsigned char chain[16 + 4];
        memcpy(chain, c.in, 16);
        image_build_mips_rgba(chain, 2, 2);
        // The 2x2 level fills bytes 0 to 15, so the single reduced texel starts at byte 16.
        EXPECT_EQ(Bytes(chain + 16, chain + 20), Bytes(c.want, c.want + 4));
    }
}

// ---- "V6" / "V7" ----

TEST(ImagePredicted, SmallExamples)
{
    TempDir dir;
    // Stored bytes are differences from a prediction: the left pixel in the first row, the upper
    // one in the first column, and left + up - upper left elsewhere. In the 2x2 example the last
    // red is 17 + 15 - 10 = 22, plus 1 gives 23. The prediction is clamped, but the sum wraps: 200
    // + 200 - 0 becomes 255, while 250 + 10 becomes 4. A pixel cut off partway is left zero as a
    // whole, as are those after it.
    struct Case {
        const char *what;
        Bytes file;
        int channels;
        Bytes want;   // level 0
    } cases[] = {
        {"1x1 V7 is its four bytes", concat(bytes_of("V7\n1 1\n"), {9, 8, 7, 6}), 4, {9, 8, 7, 6}},
        {"2x2 V6 red channel",
         concat(bytes_of("V6 2\n2\n"), {10, 0, 0, 5, 0, 0, 7, 0, 0, 1, 0, 0}), 3,
         {10, 0, 0, 15, 0, 0, 17, 0, 0, 23, 0, 0}},
        {"prediction is clamped to 255",
         concat(bytes_of("V6 2 2 "), {0, 0, 0, 200, 0, 0, 200, 0, 0, 0, 0, 0}), 3,
         {0, 0, 0, 200, 0, 0, 200, 0, 0, 255, 0, 0}},
        {"comments before width and height",
         concat(bytes_of("V6\n# made by hand\n  # twice\n1\n#h\n1\n"), {1, 2, 3}), 3, {1, 2, 3}},
        {"V7 read as RGB drops alpha",
         concat(bytes_of("V7\n2 1\n"), {1, 2, 3, 4, 1, 1, 1, 1}), 3, {1, 2, 3, 2, 3, 4}},
        {"V6 read as RGBA has alpha 0",
         concat(bytes_of("V6\n2 1\n"), {1, 2, 3, 1, 1, 1}), 4, {1, 2, 3, 0, 2, 3, 4, 0}},
        {"wrap-around modulo 256", concat(bytes_of("V6\n2 1\n"), {250, 0, 0, 10, 0, 0}), 3,
         {250, 0, 0, 4, 0, 0}},
        {"truncated body is zero", concat(bytes_of("V6\n2 2\n"), {5, 5, 5, 1}), 3,
         {5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (auto &c : cases) {
        std::string path = dir.file("p.v");
        write_file(path, c.file);
        Decoded d;
        decode_predicted(path, c.channels, &d);
        ASSERT_TRUE(d.ok) << c.what;
        // The buffer goes on with the smaller levels, so only as many bytes as level 0 has are
        // compared.
        Bytes level0(d.pixels, d.pixels + c.want.size());
        EXPECT_EQ(level0, c.want) << c.what;
    }
}

TEST(ImagePredicted, BadHeadersFail)
{
    TempDir dir;
    // Covers a missing size, a negative or zero side, a side over the limit, a word in place of a
    // number, and a width without a height.
    const char *bad[] = {"V6\n", "V6\n-2 2\n", "V6\n2 -2\n", "V6\n0 2\n", "V6\n16385 1\n",
                         "V6\nx 2\n", "V6\n2"};
    for (const char *text : bad) {
        write_file(dir.file("b.v"), text);
        Decoded d;
        decode_predicted(dir.file("b.v"), 3, &d);
        EXPECT_FALSE(d.ok) << text;
        // A refused header must leave the caller's pointer untouched, so there is nothing to
        // release after a failure.
        EXPECT_EQ(d.pixels, nullptr);
    }
    // Neither magic: refused before reading anything.
    write_file(dir.file("c.v"), "2 2\n");
    Stream *s = vfs_open(dir.file("c.v").c_str(), "rb");
    MipImage *p = nullptr;
    int w, h;
    EXPECT_EQ(image_read_predicted("V8", s, 3, &p, &w, &h), 0);
    vfs_close(s);
}

TEST(ImagePredicted, EncoderRoundTrips)
{
    TempDir dir;
    // The odd sizes have rows whose length is no power of two, and both channel counts are used,
    // so a wrong row stride in the writer or the reader breaks the comparison.
    struct Case { int w, h, channels; } cases[] = {{1, 1, 3}, {7, 5, 3}, {33, 17, 4}, {64, 64, 4}};
    for (auto c : cases) {
        Bytes pixels = noise((size_t)c.w * c.h * c.channels, (uint32_t)(c.w * 31 + c.h));
        // smooth areas too, so the prediction is exercised on both kinds
        for (size_t i = 0; i < pixels.size() / 2; i++)
            pixels[i] = (unsigned char)(i % 7 * 30);
        std::string path = dir.file("r.v");
        ASSERT_TRUE(image_write_predicted(path.c_str(), pixels.data(), c.w, c.h, c.channels));
        Decoded d;
        decode_predicted(path, c.channels, &d);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, c.w);
        EXPECT_EQ(d.height, c.h);
        // The match must be exact: differences are kept modulo 256, so clamping the prediction
        // loses nothing as long as writer and reader predict alike.
        EXPECT_EQ(Bytes(d.pixels, d.pixels + pixels.size()), pixels) << c.w << "x" << c.h;
    }
}

TEST(ImagePredicted, ReaderBuildsTheChain)
{
    TempDir dir;
    // A flat image keeps its value at each reduction, so all 33 bytes of the 4x2, 2x1 and 1x1
    // levels must be 90.
    Bytes pixels(4 * 2 * 3, 90);
    ASSERT_TRUE(image_write_predicted(dir.file("c.v").c_str(), pixels.data(), 4, 2, 3));
    Decoded d;
    decode_predicted(dir.file("c.v"), 3, &d);
    ASSERT_TRUE(d.ok);
    size_t bytes = image_chain_bytes(4, 2, 3);
    for (size_t i = 0; i < bytes; i++)
        ASSERT_EQ(d.pixels[i], 90) << i;
}

// ---- PPM and PGM ----

TEST(ImagePpm, Cases)
{
    TempDir dir;
    // Samples are scaled to 0..255 by v * 255 / maxval, rounded down: 7 of 15 gives 119, 500 of
    // 1000 gives 127, and 0x8000 of 65535 gives 127. A maxval above 255 means two bytes per
    // sample, high byte first. A sample above maxval counts as maxval. A short body still succeeds
    // with zeros for the missing samples, but a bad header fails.
    struct Case {
        const char *what;
        Bytes file;
        Bytes want;   // level 0, empty for a failure
    } cases[] = {
        {"P6", concat(bytes_of("P6\n2 1\n255\n"), {1, 2, 3, 4, 5, 6}), {1, 2, 3, 4, 5, 6}},
        {"P3 with comments", bytes_of("P3\n# c\n2 1 # x\n255\n1 2 3\n# mid\n4 5 6\n"),
         {1, 2, 3, 4, 5, 6}},
        {"maxval 15 scales", concat(bytes_of("P6 1 1 15\n"), {15, 7, 0}), {255, 119, 0}},
        {"P3 maxval 15 scales", bytes_of("P3 1 1 15 15 7 0\n"), {255, 119, 0}},
        {"two-byte samples", concat(bytes_of("P6 1 1 65535\n"), {0xff, 0xff, 0x80, 0x00, 0, 1}),
         {255, 127, 0}},
        {"P3 maxval 1000", bytes_of("P3 1 1 1000 1000 500 0\n"), {255, 127, 0}},
        {"samples above maxval clamp", concat(bytes_of("P6 1 1 15\n"), {200, 16, 15}),
         {255, 255, 255}},
        {"truncated P6 is zero", concat(bytes_of("P6 2 1 255\n"), {9, 9, 9, 9}),
         {9, 9, 9, 9, 0, 0}},
        {"truncated P3 is zero", bytes_of("P3 2 1 255 9 9 9 9\n"), {9, 9, 9, 9, 0, 0}},
        {"negative width", bytes_of("P6 -1 1 255\n"), {}},
        {"zero height", bytes_of("P6 1 0 255\n"), {}},
        {"maxval 0", bytes_of("P6 1 1 0\n"), {}},
        {"maxval too big", bytes_of("P6 1 1 65536\n"), {}},
        {"missing maxval", bytes_of("P6 1 1\n"), {}},
        {"too wide", bytes_of("P6 16385 1 255\n"), {}},
        {"unknown magic", bytes_of("P7 1 1 255\n"), {}},
    };
    for (auto &c : cases) {
        std::string path = dir.file("i.ppm");
        write_file(path, c.file);
        Decoded d, level0;
        decode_rgb(path, &d);
        decode_rgb_level0(path, &level0);
        // Checked before the failure cases are skipped, so the two readers must also agree on
        // which files to refuse.
        EXPECT_EQ(level0.ok, d.ok) << c.what << ": level 0 alone";
        if (c.want.empty()) {
            EXPECT_FALSE(d.ok) << c.what;
            continue;
        }
        ASSERT_TRUE(d.ok && level0.ok) << c.what;
        EXPECT_EQ(Bytes(d.pixels, d.pixels + c.want.size()), c.want) << c.what;
        EXPECT_EQ(Bytes(level0.pixels, level0.pixels + c.want.size()), c.want) << c.what << ": level 0 alone";
        EXPECT_EQ(level0.width, d.width);
        EXPECT_EQ(level0.height, d.height);
    }
}

// The level-0 reader gives exactly the chain reader's first level, for the
// predicted files too (a four-channel one read as RGB), and nothing more.
TEST(ImagePredicted, LevelZeroAloneEqualsTheChainsFirstLevel)
{
    TempDir dir;
    struct Case { int w, h, channels; } cases[] = {{1, 1, 3}, {37, 21, 3}, {64, 48, 4}};
    for (auto c : cases) {
        Bytes pixels = noise((size_t)c.w * c.h * c.channels, (uint32_t)(c.w * 7 + c.h));
        std::string path = dir.file("l.v");
        ASSERT_TRUE(image_write_predicted(path.c_str(), pixels.data(), c.w, c.h, c.channels));
        Decoded chain, level0;
        decode_rgb(path, &chain);
        decode_rgb_level0(path, &level0);
        ASSERT_TRUE(chain.ok && level0.ok) << c.w << "x" << c.h;
        // Both readers deliver three channels even for the four-channel file, so the compared size
        // does not use the file's channel count.
        size_t bytes = (size_t)c.w * c.h * 3;
        EXPECT_EQ(Bytes(level0.pixels, level0.pixels + bytes), Bytes(chain.pixels, chain.pixels + bytes))
            << c.w << "x" << c.h << " from " << c.channels << " channels";
    }
}

TEST(ImagePgm, Cases)
{
    TempDir dir;
    // Scaling and cut files follow the same rules as for PPM: 7 of 15 gives 119, and the two-byte
    // sample 0x0100 gives 256 * 255 / 65535, just under 1 and so 0. The PGM reader takes only its
    // own two magics, so a valid P6 file fails here.
    struct Case {
        const char *what;
        Bytes file;
        Bytes want;
    } cases[] = {
        {"P5", concat(bytes_of("P5\n3 1\n255\n"), {1, 2, 3}), {1, 2, 3}},
        {"P2", bytes_of("P2\n3 1\n# c\n255\n1 2\n3\n"), {1, 2, 3}},
        {"maxval 15", concat(bytes_of("P5 2 1 15\n"), {15, 7}), {255, 119}},
        {"two-byte", concat(bytes_of("P5 2 1 65535\n"), {0xff, 0xff, 0x01, 0x00}), {255, 0}},
        {"truncated", concat(bytes_of("P5 3 1 255\n"), {4}), {4, 0, 0}},
        {"PPM magic refused", bytes_of("P6 1 1 255\n\1\2\3"), {}},
        {"maxval 0", bytes_of("P5 1 1 0\n\1"), {}},
        {"empty", bytes_of(""), {}},
    };
    for (auto &c : cases) {
        std::string path = dir.file("i.pgm");
        write_file(path, c.file);
        Decoded d;
        decode_pgm(path, &d);
        if (c.want.empty()) {
            EXPECT_FALSE(d.ok) << c.what;
            continue;
        }
        ASSERT_TRUE(d.ok) << c.what;
        // For a grey image the expected list has one entry per pixel, so its length also checks
        // the decoded size.
        EXPECT_EQ(d.width * d.height, (int)c.want.size()) << c.what;
        EXPECT_EQ(Bytes(d.pixels, d.pixels + c.want.size()), c.want) << c.what;
    }
}

// A file cut short reads as zero from the cut on, however the memory the
// picture lands in was used before: each case first leaves a block of the
// picture's size full of 0xab for the allocator to hand out again.
TEST(ImageNetpbm, CutFilesReadZeroPastTheCutInReusedMemory)
{
    TempDir dir;
    // In the two-byte cases an odd byte count ends in half a sample, which must read as zero: 61
    // bytes hold 30 samples and 21 bytes hold 10. The bytes 7, 7 form 1799, and 1799 * 255 / 65535
    // is exactly 7, so the same expected value serves for both widths.
    struct Case {
        const char *what;
        Bytes file;
        int channels;     // 3: the level-0 RGB reader, 1: the PGM reader
        size_t filled;    // samples the file holds, each 7 (0x0707 of 65535 too)
    } cases[] = {
        {"P6", concat(bytes_of("P6 8 8 255\n"), Bytes(100, 7)), 3, 100},
        {"P6 two-byte", concat(bytes_of("P6 8 8 65535\n"), Bytes(61, 7)), 3, 30},
        {"P3", bytes_of("P3 8 8 255 7 7 7 7 7\n"), 3, 5},
        {"P5", concat(bytes_of("P5 8 8 255\n"), Bytes(40, 7)), 1, 40},
        {"P5 two-byte", concat(bytes_of("P5 8 8 65535\n"), Bytes(21, 7)), 1, 10},
        {"P2", bytes_of("P2 8 8 255 7 7 7\n"), 1, 3},
    };
    for (auto &c : cases) {
        std::string path = dir.file("cut.pnm");
        write_file(path, c.file);
        size_t count = (size_t)64 * c.channels;
        // The request has exactly the size of level 0, 8 x 8 x channels, to make it likely that
        // the allocator returns this block to the decoder. For RGB the level-0 reader is used
        // because the chain reader needs a larger block.
        void *used = malloc(count);
        memset(used, 0xab, count);
        free(used);
        Decoded d;
        if (c.channels == 3)
            decode_rgb_level0(path, &d);
        else
            decode_pgm(path, &d);
        ASSERT_TRUE(d.ok) << c.what;
        Bytes want(count, 0);
        for (size_t i = 0; i < c.filled; i++)
            want[i] = 7;
        EXPECT_EQ(Bytes(d.pixels, d.pixels + count), want) << c.what;
    }
}

TEST(ImageLimits, SideLimitIsHonoured)
{
    TempDir dir;
    write_file(dir.file("w.ppm"), concat(bytes_of("P6 9 1 255\n"), Bytes(27, 1)));
    // The limit is a global shared by the decoders. It is put back before any check, so a failing
    // one cannot leave later tests with a limit of 8. The same 9-pixel-wide file is then read
    // again to show that only the limit made it fail.
    int saved = image_side_limit;
    image_side_limit = 8;
    Decoded small;
    decode_rgb(dir.file("w.ppm"), &small);
    image_side_limit = saved;
    EXPECT_FALSE(small.ok);
    Decoded normal;
    decode_rgb(dir.file("w.ppm"), &normal);
    EXPECT_TRUE(normal.ok);
}

// A PNG chunk with its length and CRC.
Bytes png_chunk(const char *type, const Bytes &data)
{
    Bytes out;
    uint32_t n = (uint32_t)data.size();
    for (int k = 3; k >= 0; k--)
        out.push_back((unsigned char)(n >> (8 * k)));
    Bytes body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    uint32_t crc = (uint32_t)crc32(0, body.data(), (uInt)body.size());
    out.insert(out.end(), body.begin(), body.end());
    for (int k = 3; k >= 0; k--)
        out.push_back((unsigned char)(crc >> (8 * k)));
    return out;
}

void write_gzip(const std::string &path, const Bytes &data)
{
    gzFile f = gzopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    ASSERT_EQ(gzwrite(f, data.data(), (unsigned)data.size()), (int)data.size());
    // Closing flushes the remaining compressed data, so its result is checked too; before that the
    // file may be incomplete.
    ASSERT_EQ(gzclose(f), Z_OK);
}

// A few header bytes must not buy a gigabyte of zeros: pixel data far beyond
// what the file still holds is refused, a merely short file still reads.
TEST(ImageLimits, PixelsFarBeyondTheFileAreRefused)
{
    TempDir dir;
    Bytes ihdr = {0, 0, 0x40, 0, 0, 0, 0x40, 0, 8, 2, 0, 0, 0};   // 16384 x 16384 RGB
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Both chunks get correct CRCs, so the file is not turned away for a checksum.
    png = concat(concat(png, png_chunk("IHDR", ihdr)), png_chunk("IDAT", Bytes(8, 0)));
    // The two P6 files of 200 x 200 bracket the allowed shortfall: of 120000 bytes needed, 10000
    // are accepted and 5000 are refused. The last case holds all of its 270000 bytes, but as zeros
    // they compress to a tiny file, so a compressed file must not be judged by its raw size as if
    // it were plain.
    struct Case {
        const char *what;
        Bytes file;
        int gzip;
        int ok;
    } cases[] = {
        {"P6 16384 x 16384", bytes_of("P6 16384 16384 255\n"), 0, 0},
        {"P3 16384 x 16384", bytes_of("P3 16384 16384 255\n1 2 3\n"), 0, 0},
        {"P5 16384 x 16384", bytes_of("P5 16384 16384 65535\n"), 0, 0},
        {"V6 16384 x 16384", bytes_of("V6\n16384 16384\n"), 0, 0},
        {"V7 16384 x 16384", bytes_of("V7\n16384 16384\n"), 0, 0},
        {"PNG 16384 x 16384", png, 0, 0},
        {"P6 gzip 16384 x 16384", bytes_of("P6 16384 16384 255\n"), 1, 0},
        {"P6 with 1/12 of its pixels", concat(bytes_of("P6 200 200 255\n"), Bytes(10000, 7)), 0, 1},
        {"P6 with 1/24 of its pixels", concat(bytes_of("P6 200 200 255\n"), Bytes(5000, 7)), 0, 0},
        {"P6 gzip, zeros squeeze", concat(bytes_of("P6 300 300 255\n"), Bytes(270000, 0)), 1, 1},
    };
    for (auto &c : cases) {
        std::string path = dir.file("big");
        // Both names are cleared because the cases share one path. The gzip cases write only the
        // .gz file and still open the plain name, so a plain file left from an earlier case could
        // be read instead.
        std::filesystem::remove(path);
        std::filesystem::remove(path + ".gz");
        if (c.gzip)
            write_gzip(path + ".gz", c.file);
        else
            write_file(path, c.file);
        Stream *s = vfs_open(path.c_str(), "rb");
        ASSERT_TRUE(s) << c.what;
        char magic[16] = "";
        MipImage *pixels = nullptr;
        int w = 0, h = 0, ok;
        // Picks the reader from the first bytes of the case. The PNG reader opens the path itself,
        // so the stream is closed first; the other readers continue on the open stream, the
        // predicted one after its magic has been taken off.
        if (c.file[0] == 0x89) {
            vfs_close(s);
            int channels;
            ok = image_read_png(path.c_str(), &pixels, &w, &h, &channels);
        } else if (c.file[0] == 'V') {
            ASSERT_EQ(vfs_scanf(s, "%15s", magic), 1);
            ok = image_read_predicted(magic, s, c.file[1] == '7' ? 4 : 3, &pixels, &w, &h);
            vfs_close(s);
        } else if (c.file[1] == '5') {
            ok = image_read_pgm(s, &pixels, &w, &h);
            vfs_close(s);
        } else {
            ok = image_read_rgb_stream(s, &pixels, &w, &h);
            vfs_close(s);
        }
        EXPECT_EQ(ok, c.ok) << c.what;
        // The accepted gzip case consists of zeros only, so the check for a leading 7 applies just
        // to the plain file. There the last sample, index 119999, lies far past the 10000 bytes
        // present.
        if (ok && !c.gzip) {
            EXPECT_EQ(pixels[0], 7) << c.what;
            EXPECT_EQ(pixels[200 * 200 * 3 - 1], 0) << c.what;   // the missing part reads as zeros
        }
        free(pixels);
    }
}

// ---- PNG ----

// One test image in PNG terms: samples at the file's bit depth.
struct PngKind {
    const char *what;
    int colour_type;
    int depth;
    int interlace;
    int transparency;   // add a tRNS chunk
};

// With five pixels a one-channel row takes 5, 10 or 20 bits at depths 1, 2 and 4, so rows end
// inside a byte and the unpacking of the last byte is tested.
const int IMG_W = 5, IMG_H = 3;

int max_sample(int depth)
{
    return (1 << depth) - 1;
}

// The logical value of channel k of pixel (x, y) at the given depth.
int sample_at(int x, int y, int k, int depth)
{
    // The modulo keeps the value within the depth. Pixel (1, 0) of channel 0 is 8 at depth 8, but
    // 8 % 4 = 0 at depth 2. The writer and the expected values both call this, so a change here
    // moves both together.
    return (x * 7 + y * 13 + k * 5 + 1) % (max_sample(depth) + 1);
}

// Palette entry i: distinct grey-free colours.
png_color palette_entry(int i)
{
    png_color c;
    // Entry 7 gives 283, which the cast cuts to 27; the colours still differ from each other for
    // the eight entries in use.
    c.red = (png_byte)(i * 40 + 3);
    c.green = (png_byte)(255 - i * 30);
    c.blue = (png_byte)(i * 17);
    return c;
}

int png_channels(int type)
{
    switch (type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;   // palette index
    }
}

// Writes the test image with libpng itself.
void write_test_png(const std::string &path, const PngKind &kind)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Without error callbacks libpng reports a failure by jumping back here, so the calls below
    // need no checks of their own. The point must be set before the first of them that can fail.
    if (setjmp(png_jmpbuf(png))) {
        ADD_FAILURE() << "libpng refused the test image";
        fclose(f);
        return;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, IMG_W, IMG_H, kind.depth, kind.colour_type,
                 kind.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette sizes are 2 and 4 at depths 1 and 2, and 8 at depths 4 and 8, where the cap applies.
    // The local palette and alpha arrays hold eight entries and rely on it.
    int palette_size = kind.colour_type == PNG_COLOR_TYPE_PALETTE ? max_sample(kind.depth) + 1 : 0;
    if (palette_size > 8)
        palette_size = 8;
    if (palette_size) {
        png_color palette[8];
        for (int i = 0; i < palette_size; i++)
            palette[i] = palette_entry(i);
        png_set_PLTE(png, info, palette, palette_size);
    }
    if (kind.transparency) {
        if (palette_size) {
            png_byte alpha[8];
            // Entry 1 is fully transparent and the others get 255, 253, 252 and so on, so an alpha
            // taken from the wrong entry is noticed.
            for (int i = 0; i < palette_size; i++)
                alpha[i] = (png_byte)(i == 1 ? 0 : 255 - i);
            png_set_tRNS(png, info, alpha, palette_size, nullptr);
        } else {
            // Without a palette, tRNS names one colour that becomes transparent. It is the colour
            // of pixel (0, 0), so at least that pixel matches; at small depths others can match as
            // well. The samples are given at the file's depth, not widened to 8 bits.
            png_color_16 colour = {};
            colour.gray = (png_uint_16)sample_at(0, 0, 0, kind.depth);
            colour.red = (png_uint_16)sample_at(0, 0, 0, kind.depth);
            colour.green = (png_uint_16)sample_at(0, 0, 1, kind.depth);
            colour.blue = (png_uint_16)sample_at(0, 0, 2, kind.depth);
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    // Writes what has been set so far. The palette and the transparency must be set before this,
    // since PNG places both ahead of the pixel data.
    png_write_info(png, info);
    int channels = png_channels(kind.colour_type);
    // Two bytes per sample suit the deepest format, so one buffer size serves all depths. Zeroed
    // bytes matter because samples below 16 bits are OR-ed in.
    std::vector<Bytes> rows(IMG_H, Bytes(IMG_W * channels * 2 + 8, 0));
    for (int y = 0; y < IMG_H; y++) {
        for (int x = 0; x < IMG_W; x++) {
            for (int k = 0; k < channels; k++) {
                int v = sample_at(x, y, k, kind.depth);
                // At depths 4 and 8 a sample can exceed the capped palette, and an index past its
                // end would make the file invalid.
                if (palette_size)
                    v %= palette_size;
                // Samples are packed from the high bit down. At depth 2 the second pixel starts at
                // bit 2 and is shifted left by 8 - 2 - 2 = 4. 16-bit samples are stored high byte
                // first.
                int bit = (x * channels + k) * kind.depth;
                if (kind.depth == 16) {
                    rows[y][bit / 8] = (png_byte)(v >> 8);
                    rows[y][bit / 8 + 1] = (png_byte)v;
                } else {
                    rows[y][bit / 8] |= (png_byte)(v << (8 - kind.depth - bit % 8));
                }
            }
        }
    }
    // These point into the row buffers, so rows must not be resized or destroyed until the image
    // is written.
    std::vector<png_bytep> pointers;
    for (auto &r : rows)
        pointers.push_back(r.data());
    png_set_interlace_handling(png);
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(f);
}

// The 8-bit value libpng gives for a sample: small depths are expanded, 16
// bits are cut to the high byte.
int to8(int v, int depth)
{
    if (depth == 16)
        return v >> 8;
    // Expansion maps the largest sample to 255: 1 of 3 gives 85, 7 of 15 gives 119, and 8-bit
    // values stay as they are.
    return v * 255 / max_sample(depth);
}

// Expected RGBA of pixel (x, y) and whether the reader reports alpha.
void expected_rgba(const PngKind &kind, int x, int y, int out[4], int *has_alpha)
{
    int d = kind.depth;
    int t = kind.colour_type;
    int channels = png_channels(t);
    *has_alpha = kind.transparency || (t & PNG_COLOR_MASK_ALPHA);
    out[3] = 255;
    if (t == PNG_COLOR_TYPE_PALETTE) {
        // Repeats the palette size and the index folding of write_test_png; if the cap changes in
        // one place it must change in the other.
        int size = max_sample(d) + 1 > 8 ? 8 : max_sample(d) + 1;
        int i = sample_at(x, y, 0, d) % size;
        png_color c = palette_entry(i);
        out[0] = c.red;
        out[1] = c.green;
        out[2] = c.blue;
        if (kind.transparency)
            out[3] = i == 1 ? 0 : 255 - i;
        // A palette image takes its alpha from the entry, so the single transparent colour handled
        // further down does not apply to it.
        return;
    }
    int v[4];
    for (int k = 0; k < channels; k++)
        v[k] = sample_at(x, y, k, d);
    int colour = t & PNG_COLOR_MASK_COLOR;
    // Grey images have one colour sample, which is repeated for red, green and blue.
    for (int k = 0; k < 3; k++)
        out[k] = to8(colour ? v[k] : v[0], d);
    // Alpha is the last channel: index 1 for grey with alpha, 3 for RGB with alpha.
    if (t & PNG_COLOR_MASK_ALPHA)
        out[3] = to8(v[channels - 1], d);
    if (kind.transparency) {
        // The comparison uses the raw samples, before to8. At 16 bits, two colours that differ
        // only in the low byte would look equal after the cut, though only one of them is
        // transparent.
        bool match = colour ? v[0] == sample_at(0, 0, 0, d) && v[1] == sample_at(0, 0, 1, d) &&
                                  v[2] == sample_at(0, 0, 2, d)
                            : v[0] == sample_at(0, 0, 0, d);
        out[3] = match ? 0 : 255;
    }
}

// Lists the depths PNG allows for each colour type, each with and without interlacing and, where
// permitted, tRNS. That makes 20 grey, 8 RGB, 16 palette and 4 + 4 alpha kinds, 52 in all.
std::vector<PngKind> png_matrix()
{
    std::vector<PngKind> all;
    struct Kind { int type; std::vector<int> depths; } kinds[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
        {PNG_COLOR_TYPE_RGB, {8, 16}},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
        {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
    };
    for (auto &k : kinds)
        for (int d : k.depths)
            for (int interlace = 0; interlace < 2; interlace++)
                for (int trns = 0; trns < 2; trns++) {
                    if (trns && (k.type & PNG_COLOR_MASK_ALPHA))
                        continue;   // tRNS is not allowed with an alpha channel
                    // The text stays empty here; failure messages build their description from the
                    // other fields with describe.
                    all.push_back({"", k.type, d, interlace, trns});
                }
    return all;
}

std::string describe(const PngKind &s)
{
    return "type " + std::to_string(s.colour_type) + " depth " + std::to_string(s.depth) +
           (s.interlace ? " interlaced" : "") + (s.transparency ? " tRNS" : "");
}

TEST(ImagePng, EveryColourTypeAndDepthReadsAsRgb)
{
    TempDir dir;
    for (const PngKind &kind : png_matrix()) {
        std::string path = dir.file("m.png");
        write_test_png(path, kind);
        MipImage *pixels = nullptr;
        int w, h, channels;
        ASSERT_TRUE(image_read_png(path.c_str(), &pixels, &w, &h, &channels)) << describe(kind);
        ASSERT_EQ(w, IMG_W);
        ASSERT_EQ(h, IMG_H);
        int want[4], alpha;
        // Whether alpha is reported depends on the kind alone, so any pixel will do to find the
        // expected channel count. A transparent colour or palette entry is enough to get four
        // channels.
        expected_rgba(kind, 0, 0, want, &alpha);
        ASSERT_EQ(channels, alpha ? 4 : 3) << describe(kind);
        for (int y = 0; y < IMG_H; y++)
            for (int x = 0; x < IMG_W; x++) {
                expected_rgba(kind, x, y, want, &alpha);
                // Row 0 in memory is the top row of the file: the reader keeps the file's row
                // order.
                const unsigned char *p = pixels + (y * IMG_W + x) * channels;
                for (int k = 0; k < channels; k++)
                    ASSERT_EQ(p[k], want[k]) << describe(kind) << " at " << x << "," << y
                                             << " channel " << k;
            }
        free(pixels);
    }
}

// Expected 16-bit grey: grey images exactly (8 bits and less widened by 257);
// colour images only where red, green and blue agree, which the matrix's
// palette never does, so for those just the count and range are checked.
TEST(ImagePng, EveryColourTypeAndDepthReadsAsGrey16)
{
    TempDir dir;
    for (const PngKind &kind : png_matrix()) {
        std::string path = dir.file("g.png");
        write_test_png(path, kind);
        uint16_t *samples = nullptr;
        int w, h;
        ASSERT_TRUE(image_read_png_grey16(path.c_str(), &samples, &w, &h)) << describe(kind);
        ASSERT_EQ(w, IMG_W);
        ASSERT_EQ(h, IMG_H);
        // The palette type also carries the colour bit, so palette images are left out here
        // together with the RGB ones.
        if (!(kind.colour_type & PNG_COLOR_MASK_COLOR)) {
            for (int y = 0; y < IMG_H; y++)
                for (int x = 0; x < IMG_W; x++) {
                    int v = sample_at(x, y, 0, kind.depth);
                    // Multiplying by 257 puts the same byte in both halves: 1 at depth 2 becomes
                    // 85 and then 0x5555. Samples of 16 bits are expected whole, not cut to the
                    // high byte as in the RGB reader.
                    int want = kind.depth == 16 ? v : to8(v, kind.depth) * 257;
                    ASSERT_EQ(samples[y * IMG_W + x], want) << describe(kind) << " " << x << "," << y;
                }
        }
        free(samples);
    }
}

TEST(ImagePng, GreyColoursInAColourImageStayExact)
{
    TempDir dir;
    std::string path = dir.file("rgbgrey.png");
    // An RGB image whose pixels are all grey converts without error.
    Bytes rgb(4 * 2 * 3);
    // Eight different greys from 0 to 210, so a swapped row or column shows as a wrong value.
    for (int i = 0; i < 8; i++)
        rgb[i * 3] = rgb[i * 3 + 1] = rgb[i * 3 + 2] = (unsigned char)(i * 30);
    ASSERT_TRUE(image_write_png_rgb(path.c_str(), rgb.data(), 4, 2));
    uint16_t *samples;
    int w, h;
    ASSERT_TRUE(image_read_png_grey16(path.c_str(), &samples, &w, &h));
    // written bottom row first: file row 0 is memory row 1
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(samples[y * 4 + x], (unsigned)((1 - y) * 4 + x) * 30 * 257);
    free(samples);
}

TEST(ImagePng, Grey8SampleWidensToBothBytes)
{
    TempDir dir;
    std::string path = dir.file("g8.png");
    PngKind kind = {"", PNG_COLOR_TYPE_GRAY, 8, 0, 0};
    write_test_png(path, kind);
    uint16_t *samples;
    int w, h;
    ASSERT_TRUE(image_read_png_grey16(path.c_str(), &samples, &w, &h));
    // The sample is 7 + 1 = 8, so the widened value is 8 * 257 = 2056, or 0x0808.
    int v = sample_at(1, 0, 0, 8);
    EXPECT_EQ(samples[1], v * 257);
    free(samples);
    EXPECT_EQ(0x80 * 257, 0x8080);
}

TEST(ImagePng, BrokenFilesFail)
{
    TempDir dir;
    PngKind kind = {"", PNG_COLOR_TYPE_RGB, 8, 0, 0};
    std::string good = dir.file("good.png");
    write_test_png(good, kind);
    Bytes whole = read_file(good);
    // The first 8 bytes are the PNG signature, and 20 bytes end inside the header chunk. Dropping
    // the last 20 removes the 12-byte end chunk and 8 bytes before it, which cuts into the image
    // data chunk.
    struct Case { const char *what; Bytes data; } cases[] = {
        {"empty", {}},
        {"not a PNG", bytes_of("P6 1 1 255\n\1\2\3")},
        {"signature only", Bytes(whole.begin(), whole.begin() + 8)},
        {"cut in the header", Bytes(whole.begin(), whole.begin() + 20)},
        {"cut in the data", Bytes(whole.begin(), whole.end() - 20)},
    };
    for (auto &c : cases) {
        std::string path = dir.file("bad.png");
        write_file(path, c.data);
        MipImage *pixels = nullptr;
        int w, h, ch;
        EXPECT_FALSE(image_read_png(path.c_str(), &pixels, &w, &h, &ch)) << c.what;
        // Both readers must leave the pointer null on failure, including the cut where part of the
        // picture could already have been decoded, so a caller has nothing to free.
        EXPECT_EQ(pixels, nullptr);
        uint16_t *samples = nullptr;
        EXPECT_FALSE(image_read_png_grey16(path.c_str(), &samples, &w, &h)) << c.what;
        EXPECT_EQ(samples, nullptr);
    }
    MipImage *pixels;
    int w, h, ch;
    EXPECT_FALSE(image_read_png(dir.file("missing.png").c_str(), &pixels, &w, &h, &ch));
}

// The game refuses a damaged chunk; fuzz targets may ask libpng to read on.
TEST(ImagePng, BadChunkCrcFailsUnlessIgnored)
{
    TempDir dir;
    PngKind kind = {"", PNG_COLOR_TYPE_RGB, 8, 0, 0};
    std::string path = dir.file("crc.png");
    write_test_png(path, kind);
    Bytes data = read_file(path);
    std::string text(data.begin(), data.end());
    size_t idat = text.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // The four bytes before the type are the chunk's data length, high byte first. The type is 4
    // bytes long, so the CRC begins at idat + 4 + length. Changing one of its bytes leaves the
    // pixel data intact, which is why the second read can succeed.
    size_t length = (size_t)data[idat - 4] << 24 | data[idat - 3] << 16 | data[idat - 2] << 8 | data[idat - 1];
    data[idat + 4 + length] ^= 0x55;   // the chunk's CRC
    write_file(path, data);
    MipImage *pixels = nullptr;
    int w, h, ch;
    EXPECT_FALSE(image_read_png(path.c_str(), &pixels, &w, &h, &ch));
    // A global switch, turned on for one read and cleared before the checks, so that later tests
    // again refuse damaged chunks. The file is the same for both reads.
    image_png_ignore_crc = 1;
    int ok = image_read_png(path.c_str(), &pixels, &w, &h, &ch);
    image_png_ignore_crc = 0;
    EXPECT_TRUE(ok);
    EXPECT_EQ(w, IMG_W);
    free(pixels);
}

TEST(ImagePng, ReaderBuildsTheChain)
{
    TempDir dir;
    Bytes rgb(8 * 2 * 3, 77);
    ASSERT_TRUE(image_write_png_rgb(dir.file("c.png").c_str(), rgb.data(), 8, 2));
    MipImage *pixels;
    int w, h, ch;
    ASSERT_TRUE(image_read_png(dir.file("c.png").c_str(), &pixels, &w, &h, &ch));
    // Levels 8x2, 4x1, 2x1 and 1x1 make 23 pixels or 69 bytes. In a flat image all of them must be
    // 77.
    size_t bytes = image_chain_bytes(8, 2, 3);
    for (size_t i = 0; i < bytes; i++)
        ASSERT_EQ(pixels[i], 77) << i;
    free(pixels);
}

// ---- writers ----

TEST(ImageWrite, Grey16RoundTrip)
{
    TempDir dir;
    const int w = 7, h = 3;
    std::vector<uint16_t> samples(w * h);
    for (int i = 0; i < w * h; i++)
        samples[i] = (uint16_t)(i * 3001 + 5);
    std::string path = dir.file("h.png");
    ASSERT_TRUE(image_write_png_grey16(path.c_str(), samples.data(), w, h));
    uint16_t *back;
    int bw, bh;
    ASSERT_TRUE(image_read_png_grey16(path.c_str(), &back, &bw, &bh));
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
    // The samples come back in the same row order, so the grey writer does not flip the image as
    // the RGB writer does.
    EXPECT_EQ(std::vector<uint16_t>(back, back + w * h), samples);
    free(back);
}

TEST(ImageWrite, RgbIsWrittenUpright)
{
    TempDir dir;
    // Memory rows bottom first: row 0 red, row 1 blue. The file shows blue on top.
    unsigned char pixels[2 * 3 * 2] = {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255};
    std::string path = dir.file("shot.png");
    ASSERT_TRUE(image_write_png_rgb(path.c_str(), pixels, 2, 2));
    MipImage *back;
    int w, h, ch;
    ASSERT_TRUE(image_read_png(path.c_str(), &back, &w, &h, &ch));
    EXPECT_EQ(ch, 3);
    EXPECT_EQ(Bytes(back, back + 12), Bytes({0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 0, 0}));
    free(back);
}

TEST(ImageWrite, FailedWriteKeepsTheOldFile)
{
    TempDir dir;
    std::string path = dir.file("keep.png");
    write_file(path, "old contents\n");
    // Noise stays close to its raw 196608 bytes when compressed, so the output is sure to pass the
    // 4096-byte limit set below.
    Bytes big = noise(256 * 256 * 3, 7);   // does not compress
    // Exceeding the file size limit raises this signal, which ends the process by default. Once it
    // is ignored the write call returns an error, and that is the path under test.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process is allowed to raise the
    // soft one again afterwards.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    int ok = image_write_png_rgb(path.c_str(), big.data(), 256, 256);
    // Reuses the noise as 256 x 128 samples of two bytes, 65536 bytes in all, which fits inside
    // the buffer.
    int ok_grey = image_write_png_grey16(path.c_str(), (const uint16_t *)big.data(), 256, 128);
    // The limit is lifted before the checks, as it applies to the whole process and could also cut
    // off files that later tests or the test report write.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(ok_grey);
    // The old contents survive only if the writer leaves the target alone until the new image is
    // complete. The file count below then shows that no partial file remains in the folder.
    EXPECT_EQ(read_file(path), bytes_of("old contents\n"));
    // and nothing is left beside it
    int files = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.path)) {
        (void)e;
        files++;
    }
    EXPECT_EQ(files, 1);
}

TEST(ImageWrite, UnopenableOrBadSizeFails)
{
    unsigned char pixel[3] = {1, 2, 3};
    TempDir dir;
    // a folder that cannot exist: its parent is a plain file
    write_file(dir.file("plain"), "x\n");
    EXPECT_FALSE(image_write_png_rgb(dir.file("plain/x.png").c_str(), pixel, 1, 1));
    // A zero width is refused before a file is created, which the next check confirms.
    EXPECT_FALSE(image_write_png_rgb(dir.file("z.png").c_str(), pixel, 0, 1));
    EXPECT_FALSE(std::filesystem::exists(dir.file("z.png")));
}

// ---- RGBA loading ----

TEST(ImageLoadRgba, PngAndPredictedFiles)
{
    TempDir dir;
    unsigned char rgb[3 * 2] = {10, 20, 30, 40, 50, 60};
    ASSERT_TRUE(image_write_png_rgb(dir.file("a.png").c_str(), rgb, 2, 1));
    MipImage *p;
    int w, h;
    ASSERT_TRUE(image_load_rgba(dir.file("a.png").c_str(), &p, &w, &h));
    // RGB pixels get alpha 255. The image is one row high, so the bottom-first order of the writer
    // has no effect on the expected bytes.
    EXPECT_EQ(Bytes(p, p + 8), Bytes({10, 20, 30, 255, 40, 50, 60, 255}));
    free(p);

    unsigned char rgba[4 * 2] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(image_write_predicted(dir.file("b.v7").c_str(), rgba, 2, 1, 4));
    ASSERT_TRUE(image_load_rgba(dir.file("b.v7").c_str(), &p, &w, &h));
    EXPECT_EQ(Bytes(p, p + 8), Bytes(rgba, rgba + 8));
    free(p);

    // "V6" carries no alpha: it loads opaque, every level.
    ASSERT_TRUE(image_write_predicted(dir.file("c.v6").c_str(), rgb, 2, 1, 3));
    ASSERT_TRUE(image_load_rgba(dir.file("c.v6").c_str(), &p, &w, &h));
    // Twelve bytes cover the two pixels of level 0 and the 1x1 level, where (10 + 40) / 2 = 25.
    // This differs from image_read_predicted, which gives such a file alpha 0 when asked for four
    // channels.
    EXPECT_EQ(Bytes(p, p + 12), Bytes({10, 20, 30, 255, 40, 50, 60, 255, 25, 35, 45, 255}));
    free(p);

    // The content is a complete PPM that the RGB stream reader would accept, but this loader must
    // refuse it, just as it does a file that does not exist.
    write_file(dir.file("d.txt"), "P6 1 1 255\n\1\2\3");
    EXPECT_FALSE(image_load_rgba(dir.file("d.txt").c_str(), &p, &w, &h));
    EXPECT_FALSE(image_load_rgba(dir.file("none.png").c_str(), &p, &w, &h));
}

}  // namespace
