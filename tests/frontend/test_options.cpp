// The command-line parser: arguments in; values, standard-error text and
// the exit code out.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "frontend/options.h"

// Feeds argument lists to the command-line parser and checks the values, the error text and the
// exit code that come back. A helper builds an argv, fills a CommandLine with starting values,
// runs the parser over it and returns both structures together. The starting values matter,
// because an option that is absent or ignored must leave them as they were. The tests are mostly
// tables, and together they separate strict options, whose bad values end the run with code 1,
// from loose ones, whose bad values are passed over.
struct Parsed {
    CommandLine line;
    OptionsResult result;
};

// Takes the arguments without the program name. The strings passed in are literals, so they
// outlive the argv vector, which is gone once this returns.
static Parsed parse(std::vector<const char *> args)
{
    std::vector<char *> argv;
    argv.push_back((char *)"zelvo");
    for (const char *a : args)
        argv.push_back((char *)a);
    // argv ends with a null pointer as it does for main, and the count passed on leaves that entry
    // out.
    argv.push_back(nullptr);
    Parsed p;
    // Zeroes every field first, then sets those whose starting value is not zero. Several are 1 so
    // that a test can see an option turn them off.
    p.line = CommandLine{};
    p.line.learning_enabled = 1;
    p.line.show_hud = p.line.show_paused = 1;
    p.line.xres = 640;
    p.line.yres = 480;
    p.line.color_depth = 16;
    p.line.texture_reduction = p.line.ground_texture_reduction = 1;
    p.line.ground_error_scale = 0.0025f;
    p.line.draw_ping = 1;
    options_parse((int)argv.size() - 1, argv.data(), &p.line, &p.result);
    return p;
}

TEST(Options, ErrorsAndExitCodes)
{
    // Errors end with code 1: an unknown option, a value given to a flag, a second file, or a
    // strict number that is missing, malformed, not finite or too large. "1e39" is refused because
    // a float ends near 3.4e38. "--bikes" prints its message and still goes on. "--open-home" ends
    // with 0, so the bad option after it is not reported. A lone "--" is accepted, and what
    // follows it is no longer read as an option.
    struct Case {
        std::vector<const char *> args;
        int exit_code;
        const char *errors;
    } cases[] = {
        {{}, OPTIONS_GO_ON, ""},
        {{"--trackx"}, 1, "bad option '--trackx'\n"},
        {{"--nosound=1"}, 1, "bad option '--nosound=1'\n"},
        {{"-x"}, 1, "bad option '-x'\n"},
        {{"a.zvdemo", "b.zvdemo"}, 1, "Too many files!\n"},
        {{"--"}, OPTIONS_GO_ON, ""},
        {{"--", "-file"}, OPTIONS_GO_ON, ""},
        {{"--texture-detail", "abc"}, 1, "Bad arg for --texture-detail\n"},
        {{"--texture-detail", "99999999999"}, 1, "Bad arg for --texture-detail\n"},
        {{"--roostfrequency=-99999999999"}, 1, "Bad arg for --roostfrequency\n"},
        {{"--fake-loss", "x"}, 1, "Bad arg for --fake-loss\n"},
        {{"--lock-fps", "nan"}, 1, "Bad arg for --lock-fps\n"},
        {{"--erode", "inf"}, 1, "Bad arg for --erode\n"},
        {{"--detail", "nan"}, 1, "Bad arg for --detail\n"},
        {{"--detail", "1e39"}, 1, "Bad arg for --detail\n"},
        {{"--lod-scale", "-inf"}, 1, "Bad arg for --lod-scale\n"},
        {{"--lod-bias", "NAN"}, 1, "Bad arg for --lod-bias\n"},
        {{"--max-detail-distance", "q"}, 1, "Bad arg for --max-detail-distance\n"},
        {{"--fake-lag", "infinity"}, 1, "Bad arg for --fake-lag\n"},
        {{"--chase-center", "1,2"}, 1, "Bad arg for --chase-center\n"},
        {{"--chase-center", "1,nan,2"}, 1, "Bad arg for --chase-center\n"},
        {{"--ground-texture-detail"}, 1, "Bad arg for --ground-texture-detail\n"},
        {{"--bikes", "3"}, OPTIONS_GO_ON, "--bikes doesn't do anything anymore\n"},
        {{"--bikes"}, OPTIONS_GO_ON, "--bikes doesn't do anything anymore\n"},
        {{"--open-home", "--bogus"}, 0, ""},
    };
    for (const Case &c : cases) {
        Parsed p = parse(c.args);
        // The first row has no arguments, so args[0] may not be read without this check.
        std::string what = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(p.result.exit_code, c.exit_code) << what;
        // The whole text is compared, so a second message after the first would fail too.
        EXPECT_STREQ(p.result.errors, c.errors) << what;
    }
}

TEST(Options, ValuesBothFormsClampsAndRepeats)
{
    Parsed p = parse({"--track=rabbithill"});
    EXPECT_STREQ(p.line.track_name, "rabbithill");
    p = parse({"--track", "rabbithill"});
    EXPECT_STREQ(p.line.track_name, "rabbithill");
    p = parse({"--track", "a", "--track=b"});
    EXPECT_STREQ(p.line.track_name, "b");   // the later value wins

    // Each number is well formed but out of range, and is moved to the nearest limit instead of
    // being refused: 9 becomes 4, 5000 becomes 1000, -3 becomes 0 and 250 becomes 100. "-3" is
    // also read as a value, although it begins with a dash.
    p = parse({"--texture-detail", "9", "--roostfrequency=5000", "--erode", "-3", "--fake-loss",
               "250", "--fake-lag", "5000", "--lod-scale", "0"});
    ASSERT_EQ(p.result.exit_code, OPTIONS_GO_ON);
    // One option sets both reductions; "--ground-texture-detail" changes the ground one alone.
    EXPECT_EQ(p.line.texture_reduction, 4);
    EXPECT_EQ(p.line.ground_texture_reduction, 4);
    EXPECT_EQ(p.line.roost_density, 1000);
    EXPECT_EQ(p.line.erosion, 0);
    EXPECT_EQ(p.line.fake_loss, 100);
    EXPECT_FLOAT_EQ(p.line.fake_lag, 1);
    // A scale of 0 is raised to a tiny positive number, so it never stays at zero.
    EXPECT_FLOAT_EQ(p.line.model_lod_scale, 0.000001f);

    // These pass through unclamped, negative or large. The three-part value allows a space after a
    // comma and exponent form, so "3e1" gives 30.
    p = parse({"--detail", "-7.5", "--lod-bias", "1e6", "--chase-center", "1.5, -2,3e1"});
    ASSERT_EQ(p.result.exit_code, OPTIONS_GO_ON);
    EXPECT_FLOAT_EQ(p.line.ground_error_scale, -7.5f);
    EXPECT_FLOAT_EQ(p.line.model_lod_bias, 1e6f);
    EXPECT_FLOAT_EQ(p.line.chase_center[0], 1.5f);
    EXPECT_FLOAT_EQ(p.line.chase_center[1], -2);
    EXPECT_FLOAT_EQ(p.line.chase_center[2], 30);
}

TEST(Options, LockFpsZeroIsOffAndTinyRatesAreBounded)
{
    // Only positive rates below the minimum are raised. Zero and negative numbers are kept as
    // given, so -5 stays -5 and does not become LOCK_FPS_MIN.
    struct Case {
        const char *value;
        double want;
    } cases[] = {{"0", 0}, {"-5", -5}, {"30", 30}, {"0.001", LOCK_FPS_MIN}, {"1e-30", LOCK_FPS_MIN}};
    for (const Case &c : cases) {
        Parsed p = parse({"--lock-fps", c.value});
        ASSERT_EQ(p.result.exit_code, OPTIONS_GO_ON) << c.value;
        EXPECT_DOUBLE_EQ(p.line.lock_fps, c.want) << c.value;
    }
}

TEST(Options, LooseIntegersWindowSizeAndLineup)
{
    // With these options a missing, non-numeric or overflowing value is passed over without an
    // error. Numbers that can be read are fitted: window sizes are clamped, and the lineup is
    // taken modulo 40 into 0 to 39. So 41 gives 1, 2147483647 gives 7, and -1 gives 39, where a
    // plain C++ remainder would give -1.
    struct Case {
        std::vector<const char *> args;
        int xres, yres, given, rotate;
    } cases[] = {
        {{"--width", "800", "--height=600"}, 800, 600, 1, 0},
        {{"--width", "abc"}, 640, 480, 0, 0},              // unchanged, not given
        {{"--width", "99999999999"}, 640, 480, 0, 0},      // overflow: refused
        {{"--width", "-5", "--height", "1000000"}, OPTIONS_WINDOW_MIN, OPTIONS_WINDOW_MAX, 1, 0},
        {{"--width"}, 640, 480, 0, 0},                     // given last, no value
        {{"--rotate-lineup", "41"}, 640, 480, 0, 1},
        {{"--rotate-lineup", "-1"}, 640, 480, 0, 39},
        {{"--rotate-lineup", "2147483647"}, 640, 480, 0, 2147483647 % 40},
        {{"--rotate-lineup", "x"}, 640, 480, 0, 0},
    };
    for (const Case &c : cases) {
        Parsed p = parse(c.args);
        ASSERT_EQ(p.result.exit_code, OPTIONS_GO_ON) << c.args[0];
        // The number of arguments is printed as well, because several rows begin with "--width".
        EXPECT_EQ(p.line.xres, c.xres) << c.args[0] << " " << c.args.size();
        EXPECT_EQ(p.line.yres, c.yres) << c.args[0];
        // The flag records that a usable width was given, so it stays 0 when the value is passed
        // over and the starting size remains.
        EXPECT_EQ(p.line.xres_given, c.given) << c.args[0];
        EXPECT_EQ(p.line.rotate_lineup, c.rotate) << c.args[0];
    }
}

TEST(Options, FlagsTextsAndTheDemoFile)
{
    // Everything goes in one call, which also shows that options with and without values, and a
    // file name between them, do not disturb one another.
    Parsed p = parse({"--fugly", "--nosound", "--novertexarrays", "--nolearn", "--super-debug",
                      "--practice", "--warp", "--record-video", "--editor", "--hidden-pause",
                      "--hidden-hud", "--glfinish", "demo.zvdemo", "--depth", "32x",
                      "--draw-fps", "7", "--draw-ping", "junk", "--connect",
                      "zelvo:host:19800", "--password", "pw", "--record-audio", "out.raw"});
    ASSERT_EQ(p.result.exit_code, OPTIONS_GO_ON) << p.result.errors;
    const CommandLine &l = p.line;
    // Eight flags, each expected to be 1; adding them checks them all at once, though a failure
    // will not say which one is wrong.
    EXPECT_EQ(l.fugly + l.nosound + l.no_vertex_arrays + l.practice_mode + l.warp +
                  l.record_video + l.editor_enabled + l.glfinish,
              8);
    // This and the two show flags below start at 1 in parse(), so a 0 proves that the option
    // cleared them.
    EXPECT_EQ(l.learning_enabled, 0);
    EXPECT_EQ(l.verbosity, 2);
    EXPECT_EQ(l.show_paused + l.show_hud, 0);
    EXPECT_STREQ(l.play_demo_path, "demo.zvdemo");
    // Reads the leading digits of "32x" and ignores the rest.
    EXPECT_EQ(l.color_depth, 32);
    EXPECT_EQ(l.draw_fps, 7);
    // Text without a number counts as 0 here and overwrites the starting 1, unlike "--width",
    // which keeps its old value.
    EXPECT_EQ(l.draw_ping, 0);
    // The leading scheme and its colon are removed, while the colon before the port stays. A plain
    // host name, tried below, is left alone.
    EXPECT_STREQ(l.connect_server, "host:19800");
    EXPECT_STREQ(l.server_password, "pw");
    EXPECT_STREQ(l.record_audio_path, "out.raw");

    p = parse({"--connect", "plainhost", "--", "-file"});
    EXPECT_STREQ(p.line.connect_server, "plainhost");
    // After "--" even a word with a leading dash is taken as the file to play.
    EXPECT_STREQ(p.line.play_demo_path, "-file");
    p = parse({"--track"});   // given last: none
    EXPECT_EQ(p.result.exit_code, OPTIONS_GO_ON);
    EXPECT_EQ(p.line.track_name, nullptr);
}

// Options that set one value each, on their own.
TEST(Options, SingleValueOptionsTable)
{
    // The member pointer lets one loop check a different field in each row.
    struct Case {
        std::vector<const char *> args;
        int CommandLine::*field;
        int want;
    } cases[] = {
        {{"--debug"}, &CommandLine::verbosity, 1},
        {{"--super-debug"}, &CommandLine::verbosity, 2},
        {{"--ground-texture-detail", "3"}, &CommandLine::ground_texture_reduction, 3},
        {{"--ground-texture-detail=0"}, &CommandLine::ground_texture_reduction, 0},
        {{"--ground-texture-detail", "9"}, &CommandLine::ground_texture_reduction, 4},
        {{"--ground-texture-detail", "-2"}, &CommandLine::ground_texture_reduction, 0},
        {{"--draw-time", "1"}, &CommandLine::draw_time, 1},
        {{"--draw-time", "3"}, &CommandLine::draw_time, 3},
        {{"--draw-time", "0"}, &CommandLine::draw_time, 0},
    };
    for (const Case &c : cases) {
        Parsed p = parse(c.args);
        ASSERT_EQ(p.result.exit_code, OPTIONS_GO_ON) << c.args[0] << " " << p.result.errors;
        // The member access c.field binds tighter than .*, so this reads the field that the row
        // names.
        EXPECT_EQ(p.line.*c.field, c.want) << c.args[0] << (c.args.size() > 1 ? c.args[1] : "");
    }
    // Baseline for the table: with no arguments both fields keep the values parse() gave them.
    Parsed untouched = parse({});
    EXPECT_EQ(untouched.line.verbosity, 0);
    EXPECT_EQ(untouched.line.ground_texture_reduction, 1) << "no option keeps the derived value";
    Parsed bad = parse({"--ground-texture-detail", "x"});
    EXPECT_EQ(bad.result.exit_code, 1);
    EXPECT_NE(std::string(bad.result.errors).find("Bad arg for --ground-texture-detail\n"), std::string::npos);
}
