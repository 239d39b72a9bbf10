// A "bike" line of the settings file rebuilds the "Bike Graphics" list from
// the textures in the data for the bike it leaves chosen, back at "default".

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "frontend/settings.h"
#include "resources/vfs.h"
#include "tests/terrain/terrain_fixture.h"

const char *const fixture_track_names[] = {nullptr};

static std::vector<std::string> bike_graphics_shown(void)
{
    std::vector<std::string> out;
    for (int i = 0; i < setting_bike_texture.count; i++)
        out.push_back(setting_bike_texture.names[i]);
    return out;
}

TEST(SettingsBikeLine, RebuildsTheBikeGraphicsForTheChosenBike)
{
    std::string data = fixture_data_dir();
    mkdir((data + "bikes").c_str(), 0700);
    for (const char *file : {"td250f-blue.png", "td250f-red.png", "tc125-green.png", "ta250-plain.png",
                             "td250f-blue_norm.png"})
        write_file(data + "bikes/" + file, "x");
    vfs_index_reset();
    struct Case {
        const char *from;                // the bike chosen before
        int index_before;                // and its "Bike Graphics" entry
        int stale_count;                 // a list shortened by hand (-1: as built)
        const char *line;
        const char *bike;                // chosen after the line
        std::vector<std::string> shown;  // the list after it
    } cases[] = {
        {"bike=tc125\n", 1, -1, "bike=td250f\n", "td250f(2008)", {"default", "blue", "red"}},
        {"bike=td250f(2008)\n", 2, -1, "bike=tc125\n", "tc125", {"default", "green"}},
        {"bike=td250f(2008)\n", 1, -1, "bike=ta250(2009)\n", "ta250(2009)", {"default", "plain"}},
        // no name matches: the bike stays, its list is built anew all the same
        {"bike=td250f(2008)\n", 2, -1, "bike=no such bike\n", "td250f(2008)", {"default", "blue", "red"}},
        {"bike=td250f(2008)\n", 0, 1, "bike=no such bike\n", "td250f(2008)", {"default", "blue", "red"}},
    };
    for (const Case &c : cases) {
        settings_reset_defaults();
        settings_build_texture_lists();
        config_apply_line(c.from);
        *setting_bike_texture.index = c.index_before;
        if (c.stale_count >= 0)
            setting_bike_texture.count = c.stale_count;
        config_apply_line(c.line);
        EXPECT_STREQ(BIKE_MODEL_NAMES[*setting_bike.index], c.bike) << c.line;
        EXPECT_EQ(bike_graphics_shown(), c.shown) << c.from << c.line;
        EXPECT_EQ(*setting_bike_texture.index, 0) << c.from << c.line;
    }
    settings_reset_defaults();
}
