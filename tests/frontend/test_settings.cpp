// The settings catalogue and "@config": defaults against a golden file, the
// line rules, and the binding form.

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bike/assist.h"
#include "frontend/controls.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "tests/support/test_files.h"

// Checks the settings by writing them to a config file, reading that file back and applying single
// lines by hand. The settings are globals, so the fixture resets them before and after each test
// and gives each test its own temporary directory. Most checks compare either a record after one
// line or the complete written text with a stored file of defaults. The order of lines matters to
// the code under test, since a later line can override what an earlier one set.
struct SettingsFixture : ::testing::Test {
    TempDir dir;
    void SetUp() override { settings_reset_defaults(); }
    void TearDown() override { settings_reset_defaults(); }
    // Writes the current settings and returns the text. Each call replaces the same "config" file,
    // which stays on disk, so a test can change or reset the settings and then read back what was
    // last written.
    std::string written()
    {
        std::string path = dir.file("config");
        EXPECT_EQ(config_write_file(path.c_str()), 1);
        return read_text(path);
    }
};

static std::string golden()
{
    return read_text(std::string(ZV_FRONTEND_DATA) + "/config_defaults");
}

TEST_F(SettingsFixture, DefaultsMatchTheGoldenFileAndReadBackByteForByte)
{
    std::string first = written();
    // Stops here if the golden text is empty, since a match with it would prove nothing.
    ASSERT_FALSE(golden().empty());
    EXPECT_EQ(first, golden());

    // Spoil a few records, then read the file back over them.
    *setting_laps.value = 3;
    *setting_gates[0].index = GATE_HUMAN;
    control_bindings[BIND_THROTTLE].key_name = nullptr;
    strcpy(setting_name.buffer, "X");
    // The file still holds the defaults, having been written before the records were spoiled. A
    // slider, a choice, a binding and a text were changed, one of each kind of record.
    config_read_file(dir.file("config").c_str());
    EXPECT_EQ(written(), golden());
}

TEST_F(SettingsFixture, LineTable)
{
    // Out-of-range numbers go to the nearest end, so 99 laps become 50. Text, nan and infinities
    // are ignored and leave the default 5, as do lines whose key or form is not recognised. A
    // carriage return before the newline does no harm. The mass limit is cast to float because the
    // slider's lower end has float precision, and 0.33 as a double would not compare equal.
    struct Case {
        const char *line;
        MenuSlider *slider;
        double want;
    } sliders[] = {
        {"laps=99\n", &setting_laps, 50},
        {"laps=abc\n", &setting_laps, 5},
        {"laps=nan\n", &setting_laps, 5},
        {"laps=-inf\n", &setting_laps, 5},
        {"laps=7\r\n", &setting_laps, 7},
        {"fov=5\n", &setting_fov, 10},
        {"FOV=50\n", &setting_fov, 110},            // keys are case-sensitive
        {"fov 50\n", &setting_fov, 110},            // no '='
        {"rider_mass_distribution=0.1\n", &setting_rider_mass_distribution, (float)0.33},
        {"ground_texture_distance=5\n", &setting_ground_detail, 50},
    };
    for (const Case &c : sliders) {
        // Needed for each row, because the rows that expect an ignored line expect the default
        // value.
        settings_reset_defaults();
        config_apply_line(c.line);
        EXPECT_DOUBLE_EQ(*c.slider->value, c.want) << c.line;
    }

    // Wrong case and an unknown key change nothing. A number too large for an int ends at the
    // upper limit, whereas the command line refuses such a width altogether.
    settings_reset_defaults();
    config_apply_line("XRES=1\n");
    config_apply_line("no_such_key=1\n");
    config_apply_line("xres=1024\n");
    config_apply_line("yres=99999999999\n");
    EXPECT_EQ(xres, 1024);
    EXPECT_EQ(yres, 16384);
    // A window size the file names is kept to what a window can be, as on
    // the command line, so a bad value cannot stop every later start.
    struct SizeCase { const char *line; int *var, want; } sizes[] = {
        {"xres=2000000000\n", &xres, 16384}, {"yres=2000000000\n", &yres, 16384},
        {"xres=15\n", &xres, 16}, {"yres=-480\n", &yres, 16}, {"xres=16384\n", &xres, 16384},
        {"yres=16\n", &yres, 16},
    };
    // Both ends are tried from outside and exactly on the limit: 15 and -480 become 16, while 16
    // and 16384 are kept.
    for (const SizeCase &c : sizes) {
        config_apply_line(c.line);
        EXPECT_EQ(*c.var, c.want) << c.line;
    }
    // Choices are matched by the name shown. "Maybe" is no entry of its list, so that choice keeps
    // its index.
    config_apply_line("skill=Expert\n");
    config_apply_line("record=Maybe\n");
    EXPECT_EQ(*setting_skill.index, 2);
    EXPECT_EQ(*setting_record.index, 0);
    // The two digits of the key are the gate's index, so "slot05" sets gate 5, and the "slot40"
    // line after it leaves that gate alone.
    config_apply_line("slot05=Robot (4 stroke)\n");
    config_apply_line("slot40=Human\n");
    EXPECT_EQ(*setting_gates[5].index, GATE_ROBOT_4_STROKE);
}

TEST_F(SettingsFixture, OldBikeNamesMapToTheirYear)
{
    // The list has no plain "td250f", so the name is matched to the entry that carries a year.
    // "tc125" is in the list as it stands.
    config_apply_line("bike=td250f\n");
    EXPECT_STREQ(BIKE_MODEL_NAMES[*setting_bike.index], "td250f(2008)");
    EXPECT_EQ(*setting_bike_texture.index, 0);
    config_apply_line("bike=tc125\n");
    EXPECT_STREQ(BIKE_MODEL_NAMES[*setting_bike.index], "tc125");
    // An unknown name keeps the bike chosen before it, which is why this comes after a line that
    // moved the choice.
    config_apply_line("bike=unknown\n");
    EXPECT_STREQ(BIKE_MODEL_NAMES[*setting_bike.index], "tc125");
}

TEST_F(SettingsFixture, StabilityAppliesItsPresetAndLaterLinesOverride)
{
    // This value is meant to be lost: the stability line after it replaces it with the preset. In
    // a file, advanced sliders therefore have to come after stability to keep their own values.
    config_apply_line("leveling=77\n");
    config_apply_line("stability=0\n");
    // The first index of the preset table picks the assist and the second the stability step,
    // where column 0 belongs to stability 0.
    EXPECT_DOUBLE_EQ(assist_settings.roll_damping, STABILITY_PRESETS[1][0]);
    EXPECT_DOUBLE_EQ(assist_settings.leveling, STABILITY_PRESETS[0][0]);
    config_apply_line("leveling=55\n");
    EXPECT_DOUBLE_EQ(*setting_leveling.value, 55);
    EXPECT_DOUBLE_EQ(assist_settings.leveling, 55);   // the record is the bike's setting
}

TEST_F(SettingsFixture, TextsAreCutIntoZeroFilledBuffers)
{
    std::string hundred(100, 'n');
    config_apply_line(("name=" + hundred + "\n").c_str());
    EXPECT_EQ(std::string(setting_name.buffer), hundred.substr(0, PLAYER_NAME_MAX));
    config_apply_line("name=Al\n");
    EXPECT_STREQ(setting_name.buffer, "Al");
    // Looks past the short name to the last byte of the buffer, where letters of the long name
    // would remain if only a terminator had been written.
    for (int i = 2; i <= PLAYER_NAME_MAX; i++)
        EXPECT_EQ(setting_name.buffer[i], 0) << i;

    // History names follow another rule than the player's name: one of exactly the maximum length
    // is kept whole, and one a single character longer is dropped instead of cut.
    std::string longest(SERVER_NAME_MAX, 'h');
    config_apply_line(("server_name_hist03=" + longest + "\n").c_str());
    EXPECT_EQ(std::string(server_history[3]), longest);
    config_apply_line(("server_name_hist04=" + longest + "x\n").c_str());
    EXPECT_STREQ(server_history[4], "");
    EXPECT_NE(written().find("server_name_hist03=" + longest + "\n"), std::string::npos);
}

TEST_F(SettingsFixture, BindingsInEveryForm)
{
    // A plain name or "(k)" gives a key with the range 0 to 1; a pair of numbers in brackets gives
    // an axis with that range, even when no name follows. If the bracket does not hold two finite
    // numbers, the whole text is taken as a key name. The "(k)" form lets the key "(" be written
    // without being mistaken for a range.
    struct Case {
        const char *text;
        const char *key, *axis;
        float lo, hi;
    } cases[] = {
        {"(k)x", "x", nullptr, 0, 1},
        {"x", "x", nullptr, 0, 1},
        {"  right ctrl", "right ctrl", nullptr, 0, 1},
        {"(k)(", "(", nullptr, 0, 1},
        {"(0.5,-1)joy-x", nullptr, "joy-x", 0.5f, -1},
        {"(0,1)", nullptr, "", 0, 1},
        {"(1,nan)joy", "(1,nan)joy", nullptr, 0, 1},
        {"(1)joy", "(1)joy", nullptr, 0, 1},
    };
    for (const Case &c : cases) {
        ControlBinding b = {};
        EXPECT_EQ(config_binding_parse(&b, c.text), 1);
        if (c.key)
            EXPECT_STREQ(b.key_name, c.key) << c.text;
        else
            EXPECT_EQ(b.key_name, nullptr) << c.text;
        if (c.axis)
            EXPECT_STREQ(b.axis_name, c.axis) << c.text;
        else
            EXPECT_EQ(b.axis_name, nullptr) << c.text;
        EXPECT_FLOAT_EQ(b.lo, c.lo) << c.text;
        EXPECT_FLOAT_EQ(b.hi, c.hi) << c.text;
    }

    config_apply_line("throttle_key=(0,-1)joy-y\n");
    config_apply_line("clutch_key=(k)(\n");
    control_bindings[BIND_DAB].key_name = nullptr;   // unbound: not written
    std::string text = written();
    EXPECT_NE(text.find("throttle_key=(0.000000,-1.000000)joy-y\n"), std::string::npos);
    EXPECT_NE(text.find("clutch_key=(k)(\n"), std::string::npos);
    EXPECT_EQ(text.find("dab_key="), std::string::npos);
    // The defaults go back first, so what is checked next can only come from the file or from a
    // default.
    settings_reset_defaults();
    config_read_file(dir.file("config").c_str());
    EXPECT_STREQ(control_bindings[BIND_CLUTCH].key_name, "(");
    EXPECT_STREQ(control_bindings[BIND_THROTTLE].axis_name, "joy-y");
    // The unbound control has no line in the file, so after the read it has its default key.
    EXPECT_STREQ(control_bindings[BIND_DAB].key_name, "right ctrl");
}

TEST_F(SettingsFixture, AFailedWriteIsReportedAndKeepsNothingHalfWritten)
{
    // A plain file stands where the path needs a directory, so the write fails whatever rights the
    // user has.
    write_file(dir.file("plain"), "x");
    EXPECT_EQ(config_write_file(dir.file("plain/config").c_str()), 0);
    // A missing file keeps the defaults.
    config_read_file(dir.file("nothing").c_str());
    EXPECT_EQ(written(), golden());
}

// A user's locale with a decimal comma changes nothing in the file.
TEST_F(SettingsFixture, NumbersAreWrittenAndReadInTheCLocale)
{
    // Builds the locale inside the test's own directory, so none has to be installed; where the
    // tool or its sources are lacking, the test is skipped.
    std::string command = "localedef -i de_DE -f UTF-8 '" + dir.file("de_DE.UTF-8") +
                          "' > /dev/null 2>&1";
    if (system(command.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot make a de_DE locale here";
    // The variable is needed only while newlocale looks for the files, so it is removed straight
    // after.
    setenv("LOCPATH", dir.path.c_str(), 1);
    locale_t comma = newlocale(LC_ALL_MASK, "de_DE.UTF-8", (locale_t)0);
    unsetenv("LOCPATH");
    if (!comma)
        GTEST_SKIP() << "the de_DE locale does not load";
    // Switches the calling thread alone, and keeps the old locale for the way back.
    locale_t previous = uselocale(comma);
    char probe[16];
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    // Proves that the comma is in force; otherwise the checks below would pass without testing
    // anything.
    EXPECT_STREQ(probe, "1,5");
    std::string text = written();
    // A reader that followed the locale would stop at the point and get 0 from "0.625".
    config_apply_line("direct_steering=0.625\n");
    double steering = *setting_direct_steering.value;
    // The old locale must be back before the other is freed, since a locale in use may not be
    // released.
    uselocale(previous);
    freelocale(comma);
    EXPECT_EQ(text, golden());
    EXPECT_DOUBLE_EQ(steering, 0.625);
}
