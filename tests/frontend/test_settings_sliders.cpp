// Every slider of the settings file: its default, and values beyond either
// end of its range read back as that end. Read through the written file, the
// only place the file's keys and the records meet.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <map>
#include <sstream>
#include <string>

#include "frontend/settings.h"
#include "tests/support/test_files.h"

namespace {

// Checks sliders by applying a line, writing the config file and reading the numbers back by key,
// and checks how a list of appearance pictures is built from file paths. This helper does the
// writing and returns the numbers as a map, which the slider test fetches anew after each change.
// One table gives each slider's default, range and step. The list test needs no files, as it
// passes its paths in as an array.
std::map<std::string, double> written_values(const TempDir &dir)
{
    std::string path = dir.file("config");
    // An EXPECT is needed because ASSERT can be used only in functions that return nothing.
    EXPECT_EQ(config_write_file(path.c_str()), 1);
    std::map<std::string, double> out;
    std::istringstream in(read_text(path));
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first '='. Settings that hold text come out as whatever atof makes of
        // them, often 0, which does not matter because only slider keys are looked up.
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            out[line.substr(0, eq)] = atof(line.c_str() + eq + 1);
    }
    return out;
}

}  // namespace

TEST(SettingsSliders, DefaultsAndRangesOfEverySlider)
{
    // The step serves only to pick a value inside the range, one step above the minimum.
    struct Case {
        const char *key;
        double def, min, max, step;
    } cases[] = {
        {"minutes", 0, 0, 60, 1},
        {"laps", 5, 0, 50, 1},
        {"ghost_fade_distance", 10, 0, 40, 1},
        {"stability", 100, 0, 100, 1},
        {"leveling", 20, 0, 100, 1},
        {"roll_damping", 60, 0, 100, 1},
        {"roll_limit_angle", 45, 0, 180, 1},
        {"roll_limit_factor", 10, 0, 64, 1},
        {"steering_damping", 45, 0, 100, 1},
        {"steering_strength", 75, 0, 100, 1},
        {"max_steering_force", 400, 0, 1000, 5},
        {"direct_steering", 1, 0, 1, 0.125},
        {"slow_damping_speed", 40, 0, 100, 1},
        {"slow_damping_factor", 2, 1, 10, 0.25},
        {"land_damping_falloff", 0.25, 0, 0.5, 0.0625},
        {"land_damping_factor", 2, 1, 3, 0.25},
        {"auto_clutch_rpms", 5000, 0, 5000, 100},
        {"brake_torque", 250, 0, 500, 10},
        {"rear_brake_torque", 250, 0, 500, 10},
        {"max_dab_speed", 20, 10, 20, 1},
        {"front_sprocket_adjustment", 0, -2, 2, 1},
        {"rear_sprocket_adjustment", 0, -2, 2, 1},
        {"fork_compression_adjustment", 50, 0, 100, 1},
        {"fork_rebound_adjustment", 50, 0, 100, 1},
        {"fork_spring_rate_adjustment", 50, 0, 100, 1},
        {"fork_preload_adjustment", 50, 0, 100, 1},
        {"fork_oil_level_adjustment", 50, 0, 100, 1},
        {"shock_compression_adjustment", 50, 0, 100, 1},
        {"shock_rebound_adjustment", 50, 0, 100, 1},
        {"shock_spring_rate_adjustment", 50, 0, 100, 1},
        {"shock_preload_adjustment", 50, 0, 100, 1},
        {"rider_yspring", 50, 0, 100, 1},
        {"rider_ydamping", 50, 0, 100, 1},
        {"rider_zspring", 50, 0, 100, 1},
        {"rider_zdamping", 50, 0, 100, 1},
        {"rider_mass_distribution", 0.33, 0.33, 0.5, 0.01},
        {"ground_detail", 50, 0, 100, 1},
        {"ground_texture_detail", 9, 0, 10, 1},
        {"roost_density", 250, 0, 1000, 10},
        {"model_detail", 50, 0, 100, 1},
        {"model_texture_detail", 9, 0, 10, 1},
        {"fov", 110, 10, 170, 1},
        {"first_person_height", 0, 0, 1, 0.03125},
        {"first_person_angle", 0, 0, 40, 1},
        {"volume", 10, 0, 10, 1},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // Grows with the range, since numbers pass through text and some through float: about
        // 0.005 for a maximum of 5000, and 0.000002 for a maximum of 1.
        double tol = 1e-6 * (1 + fabs(c.max));
        // Each row needs this, because changing stability also rewrites other sliders in this
        // table, such as leveling, whose defaults are checked next.
        settings_reset_defaults();
        auto values = written_values(dir);
        // Must come before the lookup: indexing a map with a missing key adds it with 0, and a
        // slider whose default is 0 would then pass without being in the file.
        ASSERT_TRUE(values.count(c.key));
        EXPECT_NEAR(values[c.key], c.def, tol) << "default";
        config_apply_line((std::string(c.key) + "=1e9\n").c_str());
        EXPECT_NEAR(written_values(dir)[c.key], c.max, tol) << "above the range";
        config_apply_line((std::string(c.key) + "=-1e9\n").c_str());
        EXPECT_NEAR(written_values(dir)[c.key], c.min, tol) << "below the range";
        // Shows that a value within the range is kept and not pulled to an end. For the mass
        // distribution this is 0.34, and for the first person height 0.03125, which the six
        // decimals of to_string hold exactly.
        double inside = c.min + c.step;
        config_apply_line((std::string(c.key) + "=" + std::to_string(inside) + "\n").c_str());
        EXPECT_NEAR(written_values(dir)[c.key], inside, tol) << "one step in";
    }
    // There is no fixture here to put the global settings back for later tests.
    settings_reset_defaults();
}

// An appearance list: "default" first, then every ".png" (not a normal or
// specular map) whose base name starts with the prefix, named without the
// prefix and the extension, in the listing's order.
TEST(SettingsLooks, AppearanceListTakesThePrefixedPictures)
{
    // Four of these are kept. The others each miss one rule: a map suffix, another extension, the
    // prefix on a directory instead of the file, another prefix, capitals in the extension, or the
    // prefix not at the start of the name.
    static const char *const listed[] = {
        "gear/rider_body-red.png",   "rider_body-red_norm.png", "x/rider_body-blue_spec.png",
        "rider_body-green.jpg",      "b/c/rider_body-alt1.png", "rider_body-dir/plain.png",
        "rider_head-visor.png",      "rider_body-.png",         "rider_body-zz.PNG",
        "my_rider_body-fake.png",    "rider_body-x.png.png",    nullptr,
    };
    // Zeroed arrays count as empty, so the first build can start from them.
    GrowArray paths = {}, names = {};
    menu_texture_list_build(&paths, &names, "rider_body-", listed);
    // Only the last ".png" is removed, so "x.png.png" gives "x.png", and a name with nothing after
    // the prefix gives an empty entry.
    const char *want_names[] = {"default", "red", "alt1", "", "x.png"};
    // Both arrays share one index. "default" has no picture and so a null path; the others keep
    // their full path behind an "@".
    const char *want_paths[] = {nullptr, "@gear/rider_body-red.png", "@b/c/rider_body-alt1.png",
                                "@rider_body-.png", "@rider_body-x.png.png"};
    // The counts are asserted first because the loop below reads five entries of each array.
    ASSERT_EQ(names.count, 5);
    ASSERT_EQ(paths.count, 5);
    for (int i = 0; i < 5; i++) {
        // The array hands back the address of an element, and the element is itself a string
        // pointer, hence the double pointer.
        EXPECT_STREQ(*(const char **)grow_array_at(&names, i), want_names[i]) << i;
        const char *path = *(const char **)grow_array_at(&paths, i);
        if (want_paths[i])
            EXPECT_STREQ(path, want_paths[i]) << i;
        else
            EXPECT_EQ(path, nullptr);
    }
    // Built again, the list starts afresh.
    static const char *const fewer[] = {"rider_body-one.png", nullptr};
    // The same arrays are passed in again. "default" and one picture make 2, where appending to
    // the old list would give 7.
    menu_texture_list_build(&paths, &names, "rider_body-", fewer);
    EXPECT_EQ(names.count, 2);
    grow_array_free(&paths);
    grow_array_free(&names);
}
