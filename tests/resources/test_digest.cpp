// Tests of RIPEMD-160 (published test vectors, split updates, the byte
// count, hex text) and of MT19937 against the C++ library's generator.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "resources/digest.h"

namespace {

// Runs the whole cycle in one go: init, one update, final, then hex text. The digest is read only
// after final, which finishes the padding and the last block.
std::string digest_hex(const void *bytes, size_t length)
{
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, bytes, length);
    ripemd160_final(&ctx);
    // Forty hex digits for the 20 digest bytes plus the terminator.
    char hex[41];
    ripemd160_to_hex(ctx.digest, hex);
    return hex;
}

std::string digest_hex(const std::string &text)
{
    return digest_hex(text.data(), text.size());
}

// Updates in pieces of the given lengths; the last piece takes the rest.
std::string digest_hex_split(const std::string &text, const std::vector<size_t> &pieces)
{
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    size_t at = 0;
    for (size_t piece : pieces) {
        // Clamping to what is left lets a split be longer than the text. With 64 bytes and pieces
        // 100, 100 the updates take 64 and then 0 bytes, so zero-length updates are exercised too.
        size_t take = std::min(piece, text.size() - at);
        ripemd160_update(&ctx, text.data() + at, take);
        at += take;
    }
    ripemd160_update(&ctx, text.data() + at, text.size() - at);
    ripemd160_final(&ctx);
    char hex[41];
    ripemd160_to_hex(ctx.digest, hex);
    return hex;
}

// The factor 131 is odd, so 256 neighbouring bytes all differ, and a byte lost, doubled or moved
// between updates changes the input that is hashed.
std::string test_text(size_t length)
{
    std::string text(length, 0);
    for (size_t i = 0; i < length; i++)
        text[i] = (char)(i * 131 + 7);
    return text;
}

std::string repeat(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; i++)
        out += text;
    return out;
}

// ---- RIPEMD-160

TEST(Ripemd160, PublishedTestVectors)
{
    struct Case {
        std::string text;
        const char *hex;
    } cases[] = {
        {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
        {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
        {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
        {"abcdefghijklmnopqrstuvwxyz", "f71c27109c692c1b56bbdceb5b9d2865b3708dbc"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "b0e20b6e3116640286ed3a87a5713079b21f5189"},
        {repeat("1234567890", 8), "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
        {std::string(1000000, 'a'), "52783243c1697bdbe16d37f97f68f08325dc1528"},
    };
    // The text is hashed by its size, not up to a terminator. A failure prints only the length,
    // because one case is a million characters long.
    for (const Case &c : cases)
        EXPECT_EQ(digest_hex(c.text), c.hex) << "length " << c.text.size();
}

// Lengths where the padding just fits, just does not, or fills a block
// exactly (digests from OpenSSL).
TEST(Ripemd160, PaddingBoundaries)
{
    // RIPEMD-160 appends one marker byte and an 8-byte length. 55 + 1 + 8 = 64 just fits one
    // block; 63 leaves room for the marker only; 64 puts all padding in a second block. 119 and
    // 120 repeat the edge after one full block.
    struct Case {
        size_t length;
        const char *hex;
    } cases[] = {
        {55, "0d8a8c9063a48576a7c97e9f95253a6e53ff6765"},
        {63, "e640041293fe663b9bf3f8c21ffecac03819e6b2"},
        {64, "9dfb7d374ad924f3f88de96291c33e9abed53e32"},
        {119, "23e398ff2bac815aa1bbb57ca2a669c841872919"},
        {120, "c476770a6dae31fcee8d25efe6559a05c8024595"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(digest_hex(std::string(c.length, 'a')), c.hex) << c.length;
}

TEST(Ripemd160, SplitUpdatesEqualOneUpdate)
{
    const std::vector<std::vector<size_t>> splits = {
        {1, 63},  {63, 1},  {64},       {0, 0, 64}, {55, 1},    {56},   {57},    {65},
        {1, 1, 1, 1, 1, 1}, {100, 100}, {127, 1},   {128, 0},   {3, 200, 5}, {63, 64, 65},
    };
    for (size_t length : {64u, 130u, 200u, 1000u}) {
        std::string text = test_text(length);
        std::string whole = digest_hex(text);
        for (const auto &split : splits) {
            std::string pieces;
            for (size_t p : split)
                pieces += std::to_string(p) + " ";
            EXPECT_EQ(digest_hex_split(text, split), whole) << "length " << length << " split " << pieces;
        }
        // One-byte pieces make the context's partial block grow through every fill level before it
        // is processed.
        std::vector<size_t> bytewise(length, 1);
        EXPECT_EQ(digest_hex_split(text, bytewise), whole) << "byte by byte, length " << length;
    }
}

TEST(Ripemd160, ByteCountCarriesIntoTheHighWord)
{
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    // The counter is set by hand to 16 below 2^32, so that 32 bytes are enough to overflow it:
    // 0xFFFFFFF0 + 0x20 leaves 0x10 and carries 1. The digest is not taken, as it would belong to
    // no real message.
    ctx.bytes_low = 0xFFFFFFF0u;
    std::string text = test_text(32);
    ripemd160_update(&ctx, text.data(), text.size());
    EXPECT_EQ(ctx.bytes_low, 0x10u);
    EXPECT_EQ(ctx.bytes_high, 1u);
}

TEST(Ripemd160, HexTextIsFortyLowerCaseDigits)
{
    unsigned char digest[20];
    for (int i = 0; i < 20; i++)
        digest[i] = (unsigned char)(i * 13 + 0xA0);
    // Digits occupy 0 to 39 and the terminator 40, so index 41 is a guard that must keep its '#'.
    // Byte 8 of the digest is 104 + 160 = 264, cut to 0x08, which checks that a leading zero digit
    // is kept.
    char hex[42];
    memset(hex, '#', sizeof hex);
    ripemd160_to_hex(digest, hex);
    EXPECT_STREQ(hex, "a0adbac7d4e1eefb0815222f3c495663707d8a97");
    EXPECT_EQ(hex[41], '#');
}

TEST(Ripemd160Hex, MatchesEitherCaseOnly)
{
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, "abc", 3);
    ripemd160_final(&ctx);
    struct Case {
        const char *hex;
        int want;
    } cases[] = {
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 1},
        {"8EB208F7E05D987A9B044A8E98C6B087F15A0BFC", 1},
        {"8Eb208f7E05d987a9B044a8e98c6b087f15A0BfC", 1},
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfc and more", 1},   // only 40 digits count
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfd", 0},
        {"9eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 0},
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bf", 0},   // 39 digits
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0b", 0},
        {"", 0},
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bfg", 0},
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0b c", 0},
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0b-c", 0},
        {"0x8eb208f7e05d987a9b044a8e98c6b087f15a0bfc", 0},
        {"8eb208f7e05d987a9b044a8e98c6b087f15a0bf\xff", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ripemd160_matches_hex(c.hex, ctx.digest), c.want) << "[" << c.hex << "]";
    // Null text counts as no match and must not be dereferenced.
    EXPECT_EQ(ripemd160_matches_hex(nullptr, ctx.digest), 0);
}

// Every cut of the right text, each in a block of its exact size, so a read
// past the terminator shows under the address sanitizer.
TEST(Ripemd160Hex, ShortTextIsRejectedWithoutReadingPastIt)
{
    Ripemd160 ctx;
    ripemd160_init(&ctx);
    ripemd160_final(&ctx);
    const char *full = "9c1185a5c5e9fc54612808977ee8f548b2258d31";
    for (size_t length = 0; length < 40; length++) {
        // The block holds the cut text and its terminator and nothing more; a larger buffer would
        // hide an overread.
        char *cut = (char *)malloc(length + 1);
        memcpy(cut, full, length);
        cut[length] = 0;
        EXPECT_EQ(ripemd160_matches_hex(cut, ctx.digest), 0) << length;
        free(cut);
    }
    char *exact = (char *)malloc(41);
    memcpy(exact, full, 41);
    EXPECT_EQ(ripemd160_matches_hex(exact, ctx.digest), 1);
    free(exact);
}

// ---- MT19937

TEST(Mt19937, MatchesTheReferenceGeneratorForManySeeds)
{
    const uint32_t seeds[] = {5489u, 0u, 1u, 42u, 19800u, 123456789u, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t seed : seeds) {
        std::mt19937 reference(seed);
        mt_seed(seed);
        // The state has 624 words, so 10000 draws pass through 16 full regenerations. The loop
        // stops at the first difference, since later draws would differ as well and flood the
        // report.
        for (int i = 0; i < 10000; i++) {
            uint32_t want = (uint32_t)reference();
            uint32_t got = mt_next();
            if (got != want) {
                ADD_FAILURE() << "seed " << seed << " draw " << i << ": " << got << " != " << want;
                break;
            }
        }
    }
}

TEST(Mt19937, FirstDrawAfterTheDefaultSeedAndReseeding)
{
    mt_seed(5489);
    EXPECT_EQ(mt_next(), 3499211612u);
    // The second seeding happens partway through a batch of 624 numbers, so it must reset the read
    // position as well as the state words.
    for (int i = 0; i < 700; i++)   // past one full regeneration
        mt_next();
    mt_seed(5489);
    EXPECT_EQ(mt_next(), 3499211612u);
}

// Runs in the child process of the death test and reports through its exit code: 2 as soon as a
// draw is not zero, 0 after 2000 zeros, which is more than three times the state length.
void draw_unseeded_and_exit(void)
{
    for (int i = 0; i < 2000; i++)
        if (mt_next() != 0)
            exit(2);
    exit(0);
}

// A fresh process, where nothing has seeded the generator yet.
TEST(Mt19937, UnseededGeneratorGivesZeroEveryTime)
{
    // This style runs the test binary again for the child. A plain fork would inherit the
    // generator state that earlier tests have already seeded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(draw_unseeded_and_exit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
