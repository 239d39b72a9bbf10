// The game's formatted reader: its end-of-input rule, conversions, widths,
// scan sets, saturation and the refusal of unbounded strings.

#include <gtest/gtest.h>
#include <float.h>

#include <limits.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "resources/stream.h"
#include "tests/support/test_files.h"

namespace {

// A stream over the given text in a file of its own.
struct TextStream {
    // The destructor body closes the stream before this member is destroyed, so the file is never
    // still open when its directory object goes.
    TempDir dir;
    // Stays null if the open fails. A constructor cannot use ASSERT_*, so a test that needs the
    // stream checks it itself.
    Stream *stream = nullptr;
    explicit TextStream(const std::string &text)
    {
        std::string path = dir.file("text");
        write_file(path, text);
        stream = vfs_open(path.c_str(), "rb");
    }
    ~TextStream() { vfs_close(stream); }
    // What is left of the input.
    std::string rest()
    {
        // Reads through vfs_getc, so a character that the scanner read ahead and put back shows up
        // here first. The call drains the stream, so it must come after the scan under test, and a
        // second call would give an empty string.
        std::string s;
        int c;
        while ((c = vfs_getc(stream)) >= 0)
            s += (char)c;
        return s;
    }
};

// Marks an int argument that no conversion stored into. No row in the table expects this number as
// a converted value.
const int UNTOUCHED = 12345;

} // namespace

// A conversion that runs into the end of input gives -1 even if its number looks complete: "42"
// fails where "42\n" gives 1. A width that is used up first avoids this, so "-12" with "%2d" gives
// -1 as the value and leaves "2". A literal that meets the end after a stored value just returns
// the count, as in "5 " with "%d x". Only "%i" takes a 0x prefix; "%x" stops after the 0. A sign
// with no digit after it is consumed, so "-x" leaves "x".
TEST(Scanf, IntegersAndTheEndOfInputRule)
{
    // The fields a, b and c are the expected contents of the three arguments, and rest is what the
    // stream must still deliver. In rows with result -1 the three values are not compared.
    struct Case {
        const char *input, *format;
        int result;
        int a, b, c;
        const char *rest;
    } cases[] = {
        {"42", "%d", -1, UNTOUCHED, UNTOUCHED, UNTOUCHED, ""},
        {"42\n", "%d", 1, 42, UNTOUCHED, UNTOUCHED, "\n"},
        {"-17 x", "%d", 1, -17, UNTOUCHED, UNTOUCHED, " x"},
        {"+5\n", "%d", 1, 5, UNTOUCHED, UNTOUCHED, "\n"},
        {"0x1F ", "%i", 1, 31, UNTOUCHED, UNTOUCHED, " "},
        {"-0X10 ", "%i", 1, -16, UNTOUCHED, UNTOUCHED, " "},
        {"017 ", "%i", 1, 15, UNTOUCHED, UNTOUCHED, " "},
        {"08 ", "%i", 1, 0, UNTOUCHED, UNTOUCHED, "8 "},
        {"0x1g ", "%i", 1, 1, UNTOUCHED, UNTOUCHED, "g "},
        {"0x1F ", "%x", 1, 0, UNTOUCHED, UNTOUCHED, "x1F "},
        {"ff ", "%X", 1, 255, UNTOUCHED, UNTOUCHED, " "},
        {"777 ", "%o", 1, 511, UNTOUCHED, UNTOUCHED, " "},
        {"8 ", "%o", 0, UNTOUCHED, UNTOUCHED, UNTOUCHED, "8 "},
        {"1 2 3\n", "%d %d %d", 3, 1, 2, 3, "\n"},
        {"  1\n\t2   3\n", "%d%d%d", 3, 1, 2, 3, "\n"},
        {"1 2 3", "%d %d %d", -1, 1, 2, UNTOUCHED, ""},
        {"1,2\n", "%d,%d", 2, 1, 2, UNTOUCHED, "\n"},
        {"1;2\n", "%d,%d", 1, 1, UNTOUCHED, UNTOUCHED, ";2\n"},
        {"abc\n", "%d", 0, UNTOUCHED, UNTOUCHED, UNTOUCHED, "abc\n"},
        {"-x\n", "%d", 0, UNTOUCHED, UNTOUCHED, UNTOUCHED, "x\n"},
        {"", "%d", -1, UNTOUCHED, UNTOUCHED, UNTOUCHED, ""},
        {"   ", "%d", -1, UNTOUCHED, UNTOUCHED, UNTOUCHED, ""},
        {"", "x%d", -1, UNTOUCHED, UNTOUCHED, UNTOUCHED, ""},
        {"5", "%d", -1, UNTOUCHED, UNTOUCHED, UNTOUCHED, ""},
        {"5 ", "%d x", 1, 5, UNTOUCHED, UNTOUCHED, ""},
        {"5 y", "%d x", 1, 5, UNTOUCHED, UNTOUCHED, "y"},
        {"v5\n", "v%d", 1, 5, UNTOUCHED, UNTOUCHED, "\n"},
        {"v", "v%d", -1, UNTOUCHED, UNTOUCHED, UNTOUCHED, ""},
        {"12345\n", "%3d%d", 2, 123, 45, UNTOUCHED, "\n"},
        {"-12", "%2d", 1, -1, UNTOUCHED, UNTOUCHED, "2"},
        {"-", "%1d", 0, UNTOUCHED, UNTOUCHED, UNTOUCHED, ""},
        {"7 8\n", "%*d %d", 1, 8, UNTOUCHED, UNTOUCHED, "\n"},
        {"7 8\n", "%d %*d%d", -1, 7, UNTOUCHED, UNTOUCHED, ""},
        {"50%\n", "%d%%", 1, 50, UNTOUCHED, UNTOUCHED, "\n"},
        {"5\n", "%y", 0, UNTOUCHED, UNTOUCHED, UNTOUCHED, "5\n"},
        {"5 6\n", "%d %u", 1, 5, UNTOUCHED, UNTOUCHED, "6\n"},
        // Saturation instead of wrapping.
        {"2147483647 ", "%d", 1, INT_MAX, UNTOUCHED, UNTOUCHED, " "},
        {"2147483648 ", "%d", 1, INT_MAX, UNTOUCHED, UNTOUCHED, " "},
        {"-2147483648 ", "%d", 1, INT_MIN, UNTOUCHED, UNTOUCHED, " "},
        {"-2147483649 ", "%d", 1, INT_MIN, UNTOUCHED, UNTOUCHED, " "},
        {"99999999999999999999999999 ", "%d", 1, INT_MAX, UNTOUCHED, UNTOUCHED, " "},
        {"0xFFFFFFFF ", "%i", 1, INT_MAX, UNTOUCHED, UNTOUCHED, " "},
        {"zzzzzzzzzzzzzzzzzzzz ", "%x", 0, UNTOUCHED, UNTOUCHED, UNTOUCHED, "zzzzzzzzzzzzzzzzzzzz "},
    };
    for (auto &c : cases) {
        TextStream t(c.input);
        ASSERT_TRUE(t.stream);
        // The third variable is d because c is already the loop's case. All three pointers are
        // passed whatever the format; surplus variadic arguments are simply ignored.
        int a = UNTOUCHED, b = UNTOUCHED, d = UNTOUCHED;
        int result = vfs_scanf(t.stream, c.format, &a, &b, &d);
        EXPECT_EQ(result, c.result) << c.input << " / " << c.format;
        // After -1 the arguments are left out of the check, so only the result and the remaining
        // input are fixed for those rows.
        if (c.result >= 0) {
            EXPECT_EQ(a, c.a) << c.input << " / " << c.format;
            EXPECT_EQ(b, c.b) << c.input << " / " << c.format;
            EXPECT_EQ(d, c.c) << c.input << " / " << c.format;
        }
        EXPECT_EQ(t.rest(), c.rest) << c.input << " / " << c.format;
    }
}

// Each length modifier clamps to its own type: 70000 becomes SHRT_MAX, -70000 becomes SHRT_MIN,
// and 300 becomes SCHAR_MAX instead of wrapping to 44.
TEST(Scanf, IntegerSizesSaturateToTheirType)
{
    TextStream t("70000 -70000 300 -5 123456 9\n");
    short s1 = 0, s2 = 0;
    signed char c1 = 0;
    long l1 = 0;
    long long ll = 0;
    short n = 0;
    // The result is 5 and not 6 because "%hn" stores a value without being counted as a
    // conversion.
    EXPECT_EQ(vfs_scanf(t.stream, "%hd %hd %hhd %ld %lld%hn", &s1, &s2, &c1, &l1, &ll, &n), 5);
    EXPECT_EQ(s1, SHRT_MAX);
    EXPECT_EQ(s2, SHRT_MIN);
    EXPECT_EQ(c1, SCHAR_MAX);
    EXPECT_EQ(l1, -5);
    EXPECT_EQ(ll, 123456);
    // The five numbers take 5 + 6 + 3 + 2 + 6 = 22 characters and the four blanks between them
    // make 26. The blank that ended the last number was put back and is not counted.
    EXPECT_EQ(n, 26);
}

// The end-of-input rule holds here too: "7." and "1.5e" give -1 because more digits could follow.
// A lone point is accepted as 0, and an exponent without digits is consumed but ignored, so
// "2.5e+x" gives 2.5 and leaves "x". A sign before a bad character is lost, and "nan" is not
// recognised.
TEST(Scanf, Floats)
{
    struct Case {
        const char *input;
        int result;
        double want;   // as a float
        const char *rest;
    } cases[] = {
        {"1.5e2 ", 1, 150, " "},
        {"-.25 ", 1, -0.25, " "},
        {". ", 1, 0, " "},
        {"+3\n", 1, 3, "\n"},
        {"7.", -1, 0, ""},
        {"1.5e", -1, 0, ""},
        {"1.5e+", -1, 0, ""},
        {"2.5e+x", 1, 2.5, "x"},
        {"2.5E-1\n", 1, 0.25, "\n"},
        {"1.5.5 ", 1, 1.5, ".5 "},
        {"e5 ", 0, 0, "e5 "},
        {"-e5 ", 0, 0, "e5 "},
        {"nan ", 0, 0, "nan "},
        {"0.000000000000000000000000000001234 ", 1, 1.234e-30, " "},
        {"123456789012345678901234567890 ", 1, 1.2345678901234568e29, " "},
        {"123456789012345678901234567890.999 ", 1, 1.2345678901234568e29, " "},
        {"0e5000 ", 1, 0, " "},
        {"0.0e-99999999999999 ", 1, 0, " "},
        {"1e400 ", 1, INFINITY, " "},
        {"-1e400 ", 1, -INFINITY, " "},
        {"1e99999999999999999999 ", 1, INFINITY, " "},
        {"1e-99999999999999999999 ", 1, 0, " "},
        {"3.4028236e38 ", 1, INFINITY, " "},
        {"1e-50 ", 1, 0, " "},
    };
    for (auto &c : cases) {
        TextStream t(c.input);
        // The start value shows whether a failed match wrote anything; it is checked below for
        // result 0 but not for -1.
        float value = 12345;
        EXPECT_EQ(vfs_scanf(t.stream, "%f", &value), c.result) << c.input;
        if (c.result == 1) {
            // Infinity needs an exact comparison. EXPECT_FLOAT_EQ allows a few units in the last
            // place, which would let the largest finite float pass for it.
            if (isinf(c.want))
                EXPECT_EQ(value, (float)c.want) << c.input;
            else
                EXPECT_FLOAT_EQ(value, (float)c.want) << c.input;
        } else if (c.result == 0) {
            EXPECT_EQ(value, 12345) << c.input;
        }
        EXPECT_EQ(t.rest(), c.rest) << c.input;
    }
}

// Values are compared with strtod on the same text, so the expected results need no separate
// table. The list includes the smallest normal double and the largest finite one.
TEST(Scanf, DoubleAndLongDoubleKeepTheirPrecision)
{
    const char *texts[] = {"0.1", "3.141592653589793", "2.2250738585072014e-308", "1.7976931348623157e308",
                           "123.456e-7", "6.02214076e23", "0.000001", "98765.4321", "1e22", "1e23"};
    // The blank after every number matters most for the last one, which would otherwise touch the
    // end of input and give -1.
    std::string all;
    for (const char *t : texts)
        all += std::string(t) + " ";
    TextStream t(all);
    for (const char *text : texts) {
        double value = 0;
        // This must be an ASSERT: all the numbers share one stream, so after a failed read the
        // following texts would be compared with the wrong input.
        ASSERT_EQ(vfs_scanf(t.stream, "%lf", &value), 1) << text;
        EXPECT_DOUBLE_EQ(value, strtod(text, nullptr)) << text;
    }
    // A 1 with 400 zeros is 1e400, beyond the range of double, and 500 threes after the point are
    // far more digits than any of the types can hold.
    TextStream big(std::string("1") + std::string(400, '0') + " 0." + std::string(500, '3') + " ");
    long double huge = 0, third = 0;
    double huge_double = 0;
    EXPECT_EQ(vfs_scanf(big.stream, "%Lf", &huge), 1);
    // The division is done in long double and only the ratio is narrowed, since huge itself would
    // become infinite as a double. This relies on long double having a wider range than double.
    EXPECT_NEAR((double)(huge / 1e400L), 1.0, 1e-15);
    EXPECT_EQ(vfs_scanf(big.stream, "%Lf", &third), 1);
    EXPECT_NEAR((double)third, 1.0 / 3, 1e-15);
    // The same digits read with "%lf" must overflow to infinity.
    TextStream big2(std::string("1") + std::string(400, '0') + " ");
    EXPECT_EQ(vfs_scanf(big2.stream, "%lf", &huge_double), 1);
    EXPECT_TRUE(isinf(huge_double));
}

TEST(Scanf, FloatWidthsCountEveryCharacter)
{
    TextStream t("-1.2345 6.5e12\n");
    float a = 0, b = 0;
    int rest = 0;
    // "%4f" takes "-1.2", with the sign and the point counted, so "%d" goes on with "345". The
    // blank skipped before the last number does not use up any of its width of 5.
    EXPECT_EQ(vfs_scanf(t.stream, "%4f%d %5f", &a, &rest, &b), 3);
    EXPECT_FLOAT_EQ(a, -1.2f);
    EXPECT_EQ(rest, 345);
    EXPECT_FLOAT_EQ(b, 65.0f);   // "6.5e1"
    EXPECT_EQ(t.rest(), "2\n");
}

// Unlike "%s", a scan set does not skip white space, so " lead" keeps its blank. A "]" placed
// first in the set, or right after "^", is an ordinary member, and so is a "-" at either end. A
// set that matches nothing gives 0 and consumes nothing, and so does one without its closing
// bracket.
TEST(Scanf, WordsCharactersAndScanSets)
{
    struct Case {
        const char *input, *format;
        int result;
        const char *a, *b;   // nullptr: untouched
        const char *rest;
    } cases[] = {
        {"hello world\n", "%63s", 1, "hello", nullptr, " world\n"},
        {"hello world\n", "%63s%63s", 2, "hello", "world", "\n"},
        {"abcdefgh ", "%5s%63s", 2, "abcde", "fgh", " "},
        {"ab", "%2s", 1, "ab", nullptr, ""},
        {"abc", "%63s", -1, nullptr, nullptr, ""},
        {"   ", "%63s", -1, nullptr, nullptr, ""},
        {"xx yy\n", "%*s %63s", 1, "yy", nullptr, "\n"},
        {"line one\nnext\n", "%255[^\n]\n%63s", 2, "line one", "next", "\n"},
        {"\nnext\n", "%255[^\n]", 0, nullptr, nullptr, "\nnext\n"},
        {" lead\n", "%255[^\n]", 1, " lead", nullptr, "\n"},
        {"]a]ab-", "%9[]a]", 1, "]a]a", nullptr, "b-"},
        {"x]y", "%9[^]]", 1, "x", nullptr, "]y"},
        {"abcd", "%9[a-c]", 1, "abc", nullptr, "d"},
        {"c-a-z", "%9[-ac]", 1, "c-a-", nullptr, "z"},
        {"abz-", "%9[a-]", 1, "a", nullptr, "bz-"},
        {"123", "%9[a-z]", 0, nullptr, nullptr, "123"},
        {"abc", "%9[a-z]", -1, nullptr, nullptr, ""},
        {"abcdefg", "%3[a-z]%3[a-z]", 2, "abc", "def", "g"},
        {"", "%9[a-z]", -1, nullptr, nullptr, ""},
        {"skip me\n42\n", "%*[^\n]\n%63s", 0, nullptr, nullptr, "\n42\n"},
        {"ab", "%9[ab", 0, nullptr, nullptr, "ab"},
        // Unbounded string conversions are refused.
        {"hello\n", "%s", 0, nullptr, nullptr, "hello\n"},
        {"hello\n", "%[a-z]", 0, nullptr, nullptr, "hello\n"},
        {"one two\n", "%63s %s", 1, "one", nullptr, "two\n"},
    };
    for (auto &c : cases) {
        TextStream t(c.input);
        // The widest format in the table is 255 characters, so 300 leaves room for the terminator.
        char a[300], b[300];
        // The filler tells an untouched buffer from one that was given an empty string.
        memset(a, '#', sizeof a);
        memset(b, '#', sizeof b);
        int result = vfs_scanf(t.stream, c.format, a, b);
        EXPECT_EQ(result, c.result) << c.input << " / " << c.format;
        if (c.a) {
            EXPECT_STREQ(a, c.a) << c.input << " / " << c.format;
        } else if (result >= 0) {
            EXPECT_EQ(a[0], '#') << c.input << " / " << c.format;
        }
        if (c.b) {
            EXPECT_STREQ(b, c.b) << c.input << " / " << c.format;
        } else if (result >= 0) {
            EXPECT_EQ(b[0], '#') << c.input << " / " << c.format;
        }
        EXPECT_EQ(t.rest(), c.rest) << c.input << " / " << c.format;
    }
}

// White space is skipped before the first character even for "%c", which standard scanf would not
// do. After "abc" is taken, the "d" is left for "%*c" to drop, and the last "%c" then skips two
// blanks to reach "x".
TEST(Scanf, CharactersSkipWhiteSpaceAndAreNotTerminated)
{
    TextStream t("  q \t abcd  x");
    char one = 0;
    char three[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(vfs_scanf(t.stream, "%c", &one), 1);
    EXPECT_EQ(one, 'q');
    EXPECT_EQ(vfs_scanf(t.stream, "%3c", three), 1);
    EXPECT_EQ(std::string(three, 3), "abc");
    // The fourth byte keeps its filler, so the caller has to add a terminator if it wants a
    // string.
    EXPECT_EQ(three[3], '#');
    EXPECT_EQ(vfs_scanf(t.stream, "%*c%c", &one), 1);
    EXPECT_EQ(one, 'x');
    EXPECT_EQ(vfs_scanf(t.stream, "%c", &one), -1);

    TextStream short_run("ab");
    // Two characters cannot fill a width of 3, so the end of input gives -1 and not a short
    // success.
    EXPECT_EQ(vfs_scanf(short_run.stream, "%3c", three), -1);
}

TEST(Scanf, CountConsumedCharactersWithN)
{
    TextStream t("  12 ab\nrest");
    int value = 0, before = -1, after = -1, end = -1;
    // Seven characters for "%7s" plus the terminator.
    char word[8];
    // The leading blanks count, so "  12" makes 4, and the blank and "ab" bring it to 7. The three
    // "%n" stores are not part of the result of 2.
    EXPECT_EQ(vfs_scanf(t.stream, "%n%d%n %7s%n", &before, &value, &after, word, &end), 2);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(after, 4);
    EXPECT_EQ(end, 7);
    EXPECT_EQ(t.stream->position, 8) << "the pushed-back line feed was counted when read";
    // 'n' counts from the start of each call.
    EXPECT_EQ(vfs_scanf(t.stream, "%*[\n]%n", &end), 0);
    // The line feed was consumed by the call before, so this one starts at "rest" and its count is
    // 3, whatever earlier calls have read.
    int n = -1;
    EXPECT_EQ(vfs_scanf(t.stream, "%3c%n", word, &n), 1);
    EXPECT_EQ(n, 3);
}

// To find the end of "12" the scanner has to read the "x". That character must reach the next
// reader, whether it is vfs_getc, vfs_gets or another scan.
TEST(Scanf, ReadAheadIsDeliveredToTheNextRead)
{
    TextStream t("12x34\nline\n");
    int a = 0;
    EXPECT_EQ(vfs_scanf(t.stream, "%d", &a), 1);
    EXPECT_EQ(vfs_getc(t.stream), 'x');
    EXPECT_EQ(vfs_scanf(t.stream, "%d", &a), 1);
    EXPECT_EQ(a, 34);
    char line[32];
    // The second scan stopped at the line feed after "34", so this line consists of that line feed
    // alone.
    EXPECT_STREQ(vfs_gets(t.stream, line, sizeof line), "\n");
    EXPECT_STREQ(vfs_gets(t.stream, line, sizeof line), "line\n");
    // "12x34\n" is 6 characters and "line\n" is 5. Characters that were put back and read again
    // are counted once.
    EXPECT_EQ(t.stream->position, 11);
}

TEST(Scanf, GameFormatsOverGzipData)
{
    // The same reader runs over inflated data: a typical gate file.
    std::string text;
    // std::to_string writes six decimals, so a line looks like "3 1.500000 gate3".
    for (int i = 0; i < 400; i++)
        text += std::to_string(i) + " " + std::to_string(i * 0.5) + " gate" + std::to_string(i) + "\n";
    TempDir dir;
    std::string path = dir.file("gates");
    // Only the ".gz" file exists, while the open below uses the plain name, so the test also
    // covers finding the compressed file. It has to be closed first, so that all the data is
    // written out.
    gzFile gz = gzopen((path + ".gz").c_str(), "wb");
    gzwrite(gz, text.data(), (unsigned)text.size());
    gzclose(gz);
    Stream *s = vfs_open(path.c_str(), "rb");
    ASSERT_TRUE(s);
    int i = 0, index;
    float x;
    char label[64];
    // The "\n" at the end of the format skips the line end. On the last line it meets the end of
    // input after three values are stored, and the result is still 3; the call after that ends the
    // loop.
    while (vfs_scanf(s, "%d %f %63s\n", &index, &x, label) == 3) {
        EXPECT_EQ(index, i);
        EXPECT_FLOAT_EQ(x, i * 0.5f);
        EXPECT_EQ(std::string(label), "gate" + std::to_string(i));
        i++;
    }
    // The loop would also stop quietly at a line that failed to parse, so the count is what proves
    // that every line was read.
    EXPECT_EQ(i, 400);
    vfs_close(s);
}

// Just above the largest finite value the reader rounds as the C library does:
// down to that value, and to infinity only past the halfway point.
TEST(Scanf, FloatsNearTheLargestValueRoundLikeTheCLibrary)
{
    // The halfway point lies between 3.40282356e38, which rounds down to FLT_MAX, and
    // 3.40282357e38, which becomes infinity.
    const char *floats[] = {"3.4028235e38", "-3.4028235e38", "3.40282356e38", "3.4028234664e38",
                            "3.4028236e38", "3.40282357e38", "-3.5e38"};
    for (const char *text : floats) {
        TextStream t(std::string(text) + " ");
        float value = 0;
        ASSERT_EQ(vfs_scanf(t.stream, "%f", &value), 1) << text;
        // The comparison is exact because a tolerance in units of the last place would not
        // separate FLT_MAX from infinity.
        EXPECT_EQ(value, strtof(text, nullptr)) << text;
    }
    TextStream max(std::string("3.4028235e38 "));
    float value = 0;
    vfs_scanf(max.stream, "%f", &value);
    // Checks one result against the constant, independently of strtof.
    EXPECT_EQ(value, FLT_MAX);
    // The second number lies just below the halfway point for double and needs all of its 21
    // digits to show it, so a reader that drops the later digits could round it the wrong way.
    const char *doubles[] = {"1.7976931348623158e308", "1.79769313486231580793e308",
                             "1.7976931348623159e308", "-1.7976931348623158e308"};
    for (const char *text : doubles) {
        TextStream t(std::string(text) + " ");
        double d = 0;
        ASSERT_EQ(vfs_scanf(t.stream, "%lf", &d), 1) << text;
        EXPECT_EQ(d, strtod(text, nullptr)) << text;
    }
}
