// test_tiles.cpp — "texturelist", "tileinfo" and tile codes.

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "resources/stream.h"
#include "resources/texture.h"
#include "terrain/tiles.h"
#include "terrain/track_objects.h"
#include "tests/terrain/terrain_fixture.h"

static Terrain tiles;

// Reads text as a tile file of the given kind into the tiles record.
static void read_tiles(const char *kind, const std::string &text)
{
    std::string path = fixture_temp_dir() + "/" + kind;
    write_file(path, text);
    Stream *s = vfs_open(path.c_str(), "rb");
    ASSERT_TRUE(s);
    memset(&tiles, 0, sizeof tiles);
    if (strcmp(kind, "tileinfo") == 0)
        EXPECT_EQ(terrain_read_tileinfo(&tiles, s), 1);
    else
        terrain_read_texturelist(&tiles, s);
    vfs_close(s);
}

static bool shown(const char *text)
{
    std::string want = text;
    if (!want.empty() && want.back() == '\n')
        want.pop_back();
    for (auto &line : message_ring) {
        std::string got = line;
        if (!got.empty() && got.back() == '\n')
            got.pop_back();
        if (got == want)
            return true;
    }
    return false;
}

static int code(int a, int b, int mask) { return (a << 16) | (b << 8) | mask; }

TEST(Texturelist, NumbersAndNames)
{
    read_tiles("texturelist", "dirt.png\n  0.8 2 9 grass.png\n\n   \ninf 1 2 mud.png\n");
    ASSERT_EQ(tiles.tile_count, 3);
    struct Case { float friction, roll_a, roll_b; } cases[] = {{1.0f, 5, 15}, {0.8f, 2, 9}, {1.0f, 5, 15}};
    for (int t = 0; t < 3; t++) {
        const TileSurface &s = tiles.surfaces[t];
        for (int p = 0; p < TILE_CURVE_POINTS; p++) {
            EXPECT_FLOAT_EQ(s.friction_value[p], cases[t].friction) << t;
            EXPECT_FLOAT_EQ(s.roll_a[p], cases[t].roll_a) << t;
            EXPECT_FLOAT_EQ(s.roll_b[p], cases[t].roll_b) << t;
            EXPECT_FLOAT_EQ(s.friction_speed[p], p == 0 ? 1.0f : 0.0f);
            EXPECT_FLOAT_EQ(s.roll_speed[p], p == 0 ? 1.0f : 0.0f);
        }
        EXPECT_EQ(s.roost_types[0].kind, 1);
        EXPECT_FLOAT_EQ(s.roost_types[0].count, 10);
        EXPECT_EQ(s.roost_types[0].fade_a, -2);
        for (int r = 1; r < TILE_ROOST_TYPES; r++)
            EXPECT_EQ(s.roost_types[r].kind, 0);
        EXPECT_EQ(tiles.tile_codes[t], code(t, t, 0));
    }
}

TEST(Texturelist, StopsAfter256Tiles)
{
    std::string text;
    for (int i = 0; i < 257; i++)
        text += "t" + std::to_string(i) + ".png\n";
    read_tiles("texturelist", text);
    EXPECT_EQ(tiles.tile_count, 256);
}

TEST(Texturelist, LastLineWithoutLineFeedKeepsItsWholeName)
{
    // the code of the transition shows that "dirt.png" was read whole
    read_tiles("texturelist", "grass.png\ngrass-dirt-0110.png\ndirt.png");
    ASSERT_EQ(tiles.tile_count, 3);
    EXPECT_EQ(tiles.tile_codes[1], code(0, 2, 6));
    EXPECT_EQ(tiles.surfaces[1].code, code(0, 2, 6));
}

TEST(Texturelist, CarriageReturnStaysPartOfTheName)
{
    read_tiles("texturelist", "grass.png\r\ngrass-dirt-0110.png\r\ndirt.png\r\n");
    EXPECT_EQ(tiles.tile_codes[1], code(0, 2, 6));   // "dirt.png\r" still matches "dirt."
}

TEST(Texturelist, NameEndingAtItsDotIsTheMaterial)
{
    read_tiles("texturelist", "grass.\ngrass-dirt-0110.png\ndirt.\n");
    EXPECT_EQ(tiles.tile_codes[1], code(0, 2, 6));
}

TEST(TileCodes, FollowTheNamesOfThePlainMaterials)
{
    const char *names[] = {"stone.png", "sand2.png", "grass.png", "x.png", nullptr, "dirt.png"};
    struct Case { const char *name; int want; } cases[] = {
        {"grass-dirt-0110.png", code(2, 5, 6)},
        {"grass-dirt-1111.png", code(2, 5, 15)},
        {"grass-alt1.png", code(2, 2, 0)},
        {"grass-sand-0110.png", TILE_CODE_BAD_SECOND},
        {"grass-dirt-01x0.png", code(2, 5, 0)},
        {"grass-dirt-01", code(2, 5, 0)},          // short: never reads past the text
        {"grass-dirt-", code(2, 5, 0)},
        {"grass-", TILE_CODE_BAD_SECOND},
        {"grass-altx.png", TILE_CODE_BAD_SECOND},
        {"stone.png", TILE_CODE_NONE},
        {"mud-dirt-0001.png", TILE_CODE_NONE},
        {"", TILE_CODE_NONE},
    };
    for (auto c : cases)
        EXPECT_EQ(terrain_tile_code(c.name, names, 6), c.want) << c.name;
}

TEST(TileCodes, NamesWithAFolderStillFindTheirSecondMaterial)
{
    read_tiles("texturelist", "tiles/grass.png\n@tiles/grass-dirt-0110.png\nother/dirt.png\nstone.png\n");
    ASSERT_EQ(tiles.tile_count, 4);
    EXPECT_EQ(tiles.tile_codes[0], code(0, 0, 0));
    EXPECT_EQ(tiles.tile_codes[1], code(0, 2, 6));
    EXPECT_EQ(tiles.tile_codes[2], code(2, 2, 0));
    EXPECT_EQ(tiles.tile_codes[3], code(3, 3, 0));
}

TEST(TileCodes, BadSecondMaterialIsStored)
{
    read_tiles("texturelist", "grass.png\ngrass-sand-0110.png\n");
    EXPECT_EQ(tiles.tile_codes[1], TILE_CODE_BAD_SECOND);
    EXPECT_EQ(tiles.surfaces[1].code, TILE_CODE_BAD_SECOND);
}

TEST(Tileinfo, CurvesAreClampedAndSortedBySpeed)
{
    message_clear();
    read_tiles("tileinfo",
               "texture @a.png\n"
               "friction 0.9 30\nfriction 0.7 10\nfriction -1 20\n"
               "roll_resist 1 2 5\nroll_resist -3 4 0\n"
               "addtile\n"
               "\t texture @b.png\r\n"
               "addtile\n"
               "friction 0.9 0\n"
               "addtile\n"
               "texture @orphan.png\n");
    ASSERT_EQ(tiles.tile_count, 3);
    const TileSurface &a = tiles.surfaces[0];
    float speeds[] = {10, 20, 30, 0}, values[] = {0.7f, 0, 0.9f, 1.0f};
    for (int p = 0; p < 4; p++) {
        EXPECT_FLOAT_EQ(a.friction_speed[p], speeds[p]) << p;
        EXPECT_FLOAT_EQ(a.friction_value[p], values[p]) << p;
    }
    EXPECT_FLOAT_EQ(a.roll_speed[0], 1.0f / 1048576);
    EXPECT_FLOAT_EQ(a.roll_a[0], 0);
    EXPECT_FLOAT_EQ(a.roll_b[0], 4);
    EXPECT_FLOAT_EQ(a.roll_speed[1], 5);
    EXPECT_FLOAT_EQ(a.roll_a[1], 1);
    EXPECT_FLOAT_EQ(a.roll_speed[2], 0);
    EXPECT_FLOAT_EQ(a.roll_a[2], 5);

    const TileSurface &b = tiles.surfaces[1];   // no curve lines: the default curves
    EXPECT_FLOAT_EQ(b.friction_value[0], 1);
    EXPECT_FLOAT_EQ(b.friction_speed[0], 1);
    EXPECT_FLOAT_EQ(b.friction_speed[1], 0);
    EXPECT_FLOAT_EQ(b.roll_a[0], 5);
    EXPECT_FLOAT_EQ(b.roll_b[0], 15);
    EXPECT_FLOAT_EQ(b.roll_speed[0], 1);
    for (int r = 0; r < TILE_ROOST_TYPES; r++)
        EXPECT_EQ(b.roost_types[r].kind, 0);

    EXPECT_FLOAT_EQ(tiles.surfaces[2].friction_speed[0], 1.0f / 1048576);
    EXPECT_FLOAT_EQ(tiles.surfaces[2].friction_value[0], 0.9f);
    EXPECT_EQ(tiles.tile_codes[2], code(2, 2, 0));   // no texture line: its own code
}

TEST(Tileinfo, WarningsForBadLines)
{
    struct Case { const char *text, *warning; } cases[] = {
        {"friction 1\n", "tileinfo warning: bad friction parameters\n"},
        {"friction 1 nan\n", "tileinfo warning: bad friction parameters\n"},
        {"roll_resist 1 2\n", "tileinfo warning: bad roll_resist parameters\n"},
        {"roll_resist 1 2 inf\n", "tileinfo warning: bad roll_resist parameters\n"},
        {"frobnicate 3\n", "tileinfo warning: Unknown identifier 'frobnicate'\n"},
        {"roost\nroost\nroost\nroost\nroost\n", "tileinfo warning: too many roost types\n"},
        {"roost colour=3\n", "tileinfo warning: unknown roost parameter 'colour=3'\n"},
        {"roost size\n", "tileinfo warning: unknown roost parameter 'size'\n"},
        {"roost sizes=3\n", "tileinfo warning: unknown roost parameter 'sizes=3'\n"},
        {"textures a.png\n", "tileinfo warning: Unknown identifier 'textures'\n"},
        {"roo 1\n", "tileinfo warning: Unknown identifier 'roo'\n"},
        {"roost size=abc\n", "tileinfo warning: bad size\n"},
        {"roost fade_a=x\n", "tileinfo warning: bad fade_a\n"},
        {"roost slip_threshold=\n", "tileinfo warning: bad slip_threshold\n"},
        {"roost r=1e999\n", "tileinfo warning: bad r\n"},
    };
    for (auto c : cases) {
        message_clear();
        read_tiles("tileinfo", std::string(c.text) + "addtile\n");
        EXPECT_TRUE(shown(c.warning)) << c.text;
        EXPECT_EQ(tiles.tile_count, 1) << c.text;
    }
    message_clear();
    std::string points = "";
    for (int i = 0; i < 9; i++)
        points += "friction 1 " + std::to_string(i + 1) + "\nroll_resist 1 1 " + std::to_string(i + 1) + "\n";
    read_tiles("tileinfo", points + "addtile\n");
    EXPECT_TRUE(shown("tileinfo warning: too many friction points\n"));
    EXPECT_TRUE(shown("tileinfo warning: too many roll_resist points\n"));
    EXPECT_FLOAT_EQ(tiles.surfaces[0].friction_speed[7], 8);
}

TEST(Tileinfo, RoostTokens)
{
    message_clear();
    read_tiles("tileinfo",
               "roost splash=1 size=0.5 fade_a=-512 \"texture=@my dirt.png\" r=300 g=-1 b=7.9 fade_r=256\n"
               "roost count=3\tdig=2 randomize=0 splash=0 a=0\n"
               "roost size=abc g=x fade_a=y\n"
               "addtile\n");
    const TileSurface &s = tiles.surfaces[0];
    const RoostParams &p = s.roost_types[0];
    EXPECT_EQ(p.kind, 2);
    EXPECT_FLOAT_EQ(p.size, 0.5f);
    EXPECT_EQ(p.fade_a, -4);
    EXPECT_EQ(p.fade_r, 2);
    EXPECT_EQ(p.r, 44);
    EXPECT_EQ(p.g, 255);
    EXPECT_EQ(p.b, 7);
    EXPECT_FALSE(shown("tileinfo warning: unknown roost parameter 'dirt.png'\n"));
    for (const char *line : message_ring)   // the quoted stretch is one token, its quotes dropped
        EXPECT_EQ(strstr(line, "unknown roost parameter"), nullptr) << line;
    const RoostParams &q = s.roost_types[1];
    EXPECT_EQ(q.kind, 1);
    EXPECT_FLOAT_EQ(q.count, 3);
    EXPECT_FLOAT_EQ(q.dig, 2);
    EXPECT_FLOAT_EQ(q.randomize, 0);
    EXPECT_EQ(q.a, 0);
    EXPECT_FLOAT_EQ(q.drag, 0.5f);   // untouched keys keep their defaults
    // a bad number gives 0, also to a colour or a fade whose default is not
    EXPECT_FLOAT_EQ(s.roost_types[2].size, 0);
    EXPECT_EQ(s.roost_types[2].g, 0);
    EXPECT_EQ(s.roost_types[2].fade_a, 0);
    EXPECT_TRUE(shown("tileinfo warning: bad size\n"));
    EXPECT_TRUE(shown("tileinfo warning: bad g\n"));
    EXPECT_TRUE(shown("tileinfo warning: bad fade_a\n"));
    EXPECT_EQ(s.roost_types[3].kind, 0);
}

// Every number key sets its own field and no other, also among keys that
// share a length or a beginning; each separator a line can hold splits them.
TEST(Tileinfo, EveryRoostNumberKeySetsItsField)
{
    struct Key {
        const char *name;
        float RoostParams::*field;
    };
    const Key keys[] = {{"count", &RoostParams::count},           {"dig", &RoostParams::dig},
                        {"slip_threshold", &RoostParams::slip_threshold},
                        {"slow_angle", &RoostParams::slow_angle}, {"fast_angle", &RoostParams::fast_angle},
                        {"slow_speed", &RoostParams::slow_speed}, {"fast_speed", &RoostParams::fast_speed},
                        {"size", &RoostParams::size},             {"grow", &RoostParams::grow},
                        {"drag", &RoostParams::drag},             {"vscale", &RoostParams::vscale},
                        {"randomize", &RoostParams::randomize}};
    const char separators[] = " \t\f\b";   // a carriage return ends the line
    std::string line = "roost";
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; i++)
        line += std::string(1, separators[i % 4]) + keys[i].name + "=" + std::to_string(100 + i);
    message_clear();
    read_tiles("tileinfo", line + "\naddtile\n");
    const RoostParams &p = tiles.surfaces[0].roost_types[0];
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; i++)
        EXPECT_FLOAT_EQ(p.*keys[i].field, 100.0f + i) << keys[i].name;
    EXPECT_EQ(p.r, 255);   // the colour keys are not among them
    EXPECT_EQ(p.fade_a, -2);
    for (const char *text : message_ring)
        EXPECT_EQ(strstr(text, "warning"), nullptr) << text;
}

TEST(Tileinfo, StopsAt256TilesAndIgnoresADescriptionAfterTheLastAddtile)
{
    std::string text;
    for (int i = 0; i < 300; i++)
        text += "texture t" + std::to_string(i) + ".png\naddtile\n";
    read_tiles("tileinfo", text);
    EXPECT_EQ(tiles.tile_count, 256);
    read_tiles("tileinfo", "texture a.png\naddtile\ntexture b.png\nfriction 1 1\n");
    EXPECT_EQ(tiles.tile_count, 1);
}

TEST(Tileinfo, TransitionCodesUseTheTextureNames)
{
    read_tiles("tileinfo",
               "texture \tgrass.png\n \taddtile\n"   // spaces and tabs part the words
               "texture @tiles/dirt.png\naddtile\n"
               "texture @tiles/grass-dirt-1000.png\naddtile\n");
    EXPECT_EQ(tiles.tile_codes[2], code(0, 1, 8));
}

static bool cached(const std::string &name)
{
    for (int i = 0; i < texture_cache_count(); i++)
        if (name == texture_cache_at(i)->name)
            return true;
    return false;
}

// While a track loads, a tile texture that did not load is not looked for
// again (here: by a second reading after the file appeared); afterwards it is.
TEST(TileFiles, MissingTexturesAreLookedForOncePerLoad)
{
    std::string one_pixel = ppm_image(1, 1, 128, 128, 255);
    struct Case {
        const char *kind, *text, *file;
    } cases[] = {
        {"texturelist", "0.9 1 2 moss.png\n", "moss.png"},
        {"tileinfo", "texture lichen.png\naddtile\n", "lichen.png"},
        {"tileinfo", "roost texture=@peat.png\naddtile\n", "peat.png"},
    };
    for (const Case &c : cases) {
        std::string name = std::string("@") + c.file;
        track_remember_missing(1);
        read_tiles(c.kind, c.text);
        write_file(fixture_data_dir() + c.file, one_pixel);
        read_tiles(c.kind, c.text);
        EXPECT_FALSE(cached(name)) << c.text;
        track_remember_missing(0);
        read_tiles(c.kind, c.text);
        EXPECT_TRUE(cached(name)) << c.text;
    }
}
