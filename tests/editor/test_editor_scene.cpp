// test_editor_scene.cpp — the "track.pov" export, byte for byte for a small
// scene and rendered by POV-Ray, and one editor frame drawn for real.
//
// Texture names only exist for textures that were made, which needs an OpenGL
// context, so these tests run under the test X server.

#include "tests/editor/editor_fixture.h"

#include <GL/gl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "resources/gl_seam.h"
#include "resources/image.h"
#include "resources/stream.h"
#include "terrain/track_objects.h"
#include "tests/platform/test_window_env.h"
#include "tests/support/triangle_model.h"

// The scene tests place objects or shape the ground in a track folder of their own, press the
// editor's 's' and 'p' keys and read back the exported text, or hand it to an installed povray.
// Their fixture begins a frame on one shared window before it makes anything and ends it last, so
// textures can be made and drawn in between. One test draws the editor itself and reads the pixels
// back. The naming rules of the export are tested without a window.
const char *const fixture_track_names[] = {nullptr};

namespace {

// A complete model file holding one triangle; the golden text expects that triangle back as
// TRIANGLE_MESH2.
const std::string TRIANGLE_VM = std::string("VM1\n") + TRIANGLE_PART;

// ground_frame of a flat spot, as it comes out: some zeros are negative
const char *IDENTITY = "\t\tmatrix <1.000000,0.000000,-0.000000,-0.000000,1.000000,-0.000000,0.000000,0.000000,1.000000,0,0,0>\n";

// One window for the whole run, left open at exit: closing unloads the
// driver before the leak check, which then cannot tell its blocks from ours.
VeklDisplay *scene_display(void)
{
    // Opened on the first call and kept for later ones. A failed opening is kept as well, and each
    // test then stops at its check for null.
    static VeklDisplay *display = vekl_gl_open("Zelvo", 320, 240, 24, 0, 16, 0, 0);
    return display;
}

struct SceneFixture : EditorFixture {
    VeklDisplay *display = nullptr;
    std::string name, folder;
    void SetUp() override
    {
        // Comes before display is set: if the test ends here, TearDown finds null and leaves
        // everything alone.
        REQUIRE_TEST_DISPLAY();
        display = scene_display();
        ASSERT_TRUE(display);
        // The frame must be open before the fixture or a test makes textures, which need the
        // OpenGL context.
        ASSERT_TRUE(vekl_gl_begin_frame(display));
        ASSERT_TRUE(gl_available());
        EditorFixture::SetUp();
        track_lists_init();
        first_track_billboard = first_track_statue = 0;
        // The process id and the test's name keep runs side by side from writing to, or deleting,
        // each other's folders.
        name = "scene_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = fixture_home_dir() + name;
        // Points into name, which must not change until TearDown has cleared track_name.
        track_name = name.c_str();
        t->tilemap = (uint8_t *)calloc(64 * 64, 1);
        const std::string data = fixture_data_dir();
        // Two models with the same file name in different folders, which lead to the same
        // identifier.
        write_file(data + "models/3d-box.vm", TRIANGLE_VM);
        write_file(data + "other/3d-box.vm", TRIANGLE_VM);
        write_file(data + "rock.vm", TRIANGLE_VM);
        write_file(data + "tex/wall.ppm", ppm_image(2, 2, 200, 60, 40));
        write_file(data + "crate.PPM", ppm_image(2, 2, 90, 90, 90));
        // A quote in the name would end a string in the scene text too early.
        write_file(data + "bad\"q.ppm", ppm_image(2, 2, 90, 90, 90));
        write_file(data + "bush.ppm", ppm_image(2, 2, 0, 160, 0));
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown after a failed SetUp too, when there may be nothing to take
        // down.
        if (!display)
            return;
        track_name = nullptr;
        // The single quotes keep the path one word for the shell.
        std::string command = "rm -rf '" + folder + "'";
        if (system(command.c_str()) != 0)
            ADD_FAILURE() << command;
        // The lists go before the terrain fixture, and both while the frame is still open.
        track_lists_free();
        EditorFixture::TearDown();
        vekl_gl_end_frame(display);
    }
    std::string pov() { return read_text(folder + "/track.pov"); }
};

TEST_F(SceneFixture, GoldenSceneOfASmallTrack)
{
    track_add_statue(100, 0, 120, 0, "@models/3d-box.vm", "@tex/wall.ppm", nullptr);
    track_add_statue(140, 0.5f, 120, 0, "@models/3d-box.vm", "@crate.PPM", nullptr);
    // The identifier is already declared, so no second declaration is expected. The unsafe texture
    // name leaves this statue in the scene without a texture line.
    track_add_statue(160, 0, 120, 0, "@other/3d-box.vm", "@bad\"q.ppm", nullptr);   // same identifier
    track_add_statue(170, 0, 120, 0, nullptr, "@tex/wall.ppm", nullptr);           // no model: left out
    track_add_statue(180, 0, 120, 0, "@rock.vm", nullptr, nullptr);
    track_add_billboard(50, 0, 60, 4, 1, "@bush.ppm");
    track_add_billboard(70, 0, 60, 4, 1, nullptr);                                  // no texture: left out
    editor_key('p', 1);
    EXPECT_EQ(message(), "Pov!");
    // Models are declared once each, in order of first use, and before the union that refers to
    // them.
    std::string want = std::string("#declare _3d_box = ") + TRIANGLE_MESH2 + "#declare rock = " + TRIANGLE_MESH2 +
                       "#declare statues = union {\n"
                       "\tobject {\n\t\t_3d_box\n"
                       "\t\ttexture { uv_mapping pigment { image_map { ppm \"tex/wall.ppm\"} } scale <1,-1,1> }\n" +
                       IDENTITY +
                       "\t\ttranslate <100.000000,0.000000,120.000000>\n\t}\n"
                       "\tobject {\n\t\t_3d_box\n"
                       "\t\ttexture { uv_mapping pigment { image_map { png \"crate.PPM\"} } scale <1,-1,1> }\n" +
                       IDENTITY +
                       "\t\ttranslate <140.000000,0.500000,120.000000>\n\t}\n"
                       "\tobject {\n\t\t_3d_box\n" +
                       IDENTITY +
                       "\t\ttranslate <160.000000,0.000000,120.000000>\n\t}\n"
                       "\tobject {\n\t\trock\n" +
                       IDENTITY +
                       "\t\ttranslate <180.000000,0.000000,120.000000>\n\t}\n"
                       "}\n"
                       "#declare billboards = union {\n"
                       "object {\n\tbush()\n\ttranslate <50.000000,0.000000,60.000000>\n}\n"
                       "}\n"
                       "#declare ground = height_field {\n\tpng \"terrain.png\"\n"
                       "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <256.000000,0.000000,256.000000>\n"
                       "\ttranslate <0,0.000000,0>\n}\n";
    EXPECT_EQ(pov(), want);
}

TEST_F(SceneFixture, TrackWithoutStatuesWritesBillboardsAndGround)
{
    editor_key('p', 1);
    // With no statues at all even the statues union is left out, while the one for billboards is
    // written empty.
    EXPECT_EQ(pov(), "#declare billboards = union {\n}\n"
                     "#declare ground = height_field {\n\tpng \"terrain.png\"\n"
                     "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <256.000000,0.000000,256.000000>\n"
                     "\ttranslate <0,0.000000,0>\n}\n");
}

TEST(PovName, IdentifiersOfFileNames)
{
    // Characters an identifier cannot hold become underscores, a leading digit gets one in front,
    // and an empty name becomes a single one. "box" and "agate" are words of the POV-Ray language,
    // so they get an underscore behind; "_box" and "boxes" are not and stay as they are.
    struct Case { const char *name, *want; } cases[] = {
        {"@models/tree2.vm", "_tree2"}, {"rock.vm", "rock"}, {"3d-box.vm", "_3d_box"},
        {"@a.b/c", "_c"}, {"noext", "noext"}, {"@.vm", "_"}, {"", "_"},
        {"@models/box.vm", "_box"}, {"box.vm", "box_"}, {"agate.png", "agate_"}, {"boxes.vm", "boxes"},
    };
    for (auto c : cases) {
        EXPECT_EQ(pov_name_of(c.name), c.want) << c.name;
    }
    EXPECT_TRUE(editor_pov_name_is_safe("tex/wall.ppm"));
    // A quote, a backslash or a line break would end or alter the quoted string the name is
    // written into.
    EXPECT_FALSE(editor_pov_name_is_safe("a\"b.png"));
    EXPECT_FALSE(editor_pov_name_is_safe("a\\b.png"));
    EXPECT_FALSE(editor_pov_name_is_safe("a\nb.png"));
}

// The export of a saved, shaped track through a real POV-Ray: it must parse
// and render. The picture is kept in the test folder for a look.
TEST_F(SceneFixture, PovRayRendersTheExport)
{
    if (system("command -v povray > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "povray is not installed (tools/setup.sh installs it)";
    // Rolling ground of up to 12 ft either way, so the exported height range is not zero.
    for (int k = 0; k < t->dim; k++)
        for (int i = 0; i < t->dim; i++)
            h(i, k) = 12 * sinf((float)i * 0.08f) * cosf((float)k * 0.05f);
    editor_commit();
    editor.strength = 20;
    stroke(160, 128);   // a hill
    for (int s = 0; s < 6; s++)
        track_add_statue(110 + 12 * (float)s, 0, 150, 0.3f * (float)s, "@models/3d-box.vm", "@tex/wall.ppm", nullptr);
    // Leaves a statue without a texture in the scene, which must parse all the same.
    track_add_statue(150, 0, 100, 0, "@rock.vm", "@bad\"q.ppm", nullptr);
    for (int b = 0; b < 8; b++)
        track_add_billboard(60 + 20 * (float)b, 0, 200, 6, 0.5f, "@bush.ppm");
    // The track is saved before the export, as the render reads terrain.png from its folder.
    editor_key('s', 1);
    ASSERT_EQ(message(), "Saved!");
    editor_key('p', 1);
    ASSERT_EQ(message(), "Pov!");
    // The export calls bush() but does not define it, so the macro must stand before the include.
    // It also only declares ground, statues and billboards; the object lines at the end put them
    // into the picture.
    write_file(folder + "/scene.pov",
               "#version 3.7;\n"
               "global_settings { assumed_gamma 1.0 }\n"
               "#macro bush() cone { <0,0,0>, 3, <0,8,0>, 0 pigment { color rgb <0.1,0.6,0.1> } } #end\n"
               "#include \"track.pov\"\n"
               "camera { location <128,160,-90> look_at <128,0,140> }\n"
               "light_source { <2000,3000,-1500> color rgb 1 }\n"
               "background { color rgb <0.5,0.7,1> }\n"
               "object { ground pigment { color rgb <0.6,0.45,0.3> } }\n"
               "object { statues }\n"
               "object { billboards }\n");
    std::string png = "editor_scene.png";
    // A picture from an earlier run must not pass for this one's.
    remove(png.c_str());
    // Run inside the track folder, so that track.pov and terrain.png are found by their bare
    // names; +L adds the data folder for the textures, and -D keeps POV-Ray from opening a window.
    std::string command = "cd '" + folder + "' && povray +Iscene.pov +Oout.png +W320 +H240 -D +L'" +
                          fixture_data_dir() + "' > povray.log 2>&1";
    int rc = system(command.c_str());
    std::string log = read_text(folder + "/povray.log");
    // Only expected, not asserted, so that the log is still searched for parse errors after a
    // failure.
    EXPECT_EQ(rc, 0) << log << pov();
    EXPECT_EQ(log.find("Parse Error"), std::string::npos) << log;
    EXPECT_EQ(log.find("Possible Parse Error"), std::string::npos) << log;
    ASSERT_TRUE(file_exists(folder + "/out.png")) << log;
    MipImage *pixels = nullptr;
    int w = 0, hgt = 0, channels = 0;
    ASSERT_TRUE(image_read_png((folder + "/out.png").c_str(), &pixels, &w, &hgt, &channels));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(hgt, 240);
    // The reader hands the pixel buffer over to the caller.
    free(pixels);
    std::string keep = "cp '" + folder + "/out.png' " + png;
    EXPECT_EQ(system(keep.c_str()), 0);
}

// One editor frame drawn for real: the brush circle lands where the cursor is
// and the menu column darkens the left edge.
TEST_F(SceneFixture, EditorFrameDrawsTheBrushAndTheMenu)
{
    // Even grey ground stays well below the 240 that counts as white further down.
    for (int v = 0; v < t->dim * t->dim * 3; v++)
        t->shading[v] = 100;
    // The same size as the window, so mouse positions and pixels agree.
    editor_input.window_width = 320;
    editor_input.window_height = 240;
    mouse(200, 120);
    editor.radius_px = 40;
    editor.focus = 0;
    editor_draw();
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    std::vector<uint8_t> rgb(320 * 240 * 3);
    // Rows are read without padding, as the index below assumes. At 960 bytes they would be a
    // multiple of four anyway, but another width might not be.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 320, 240, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    // OpenGL's rows start at the bottom, so y = 120 is row 119 of the buffer.
    auto px = [&](int x, int y) { return &rgb[((239 - y) * 320 + x) * 3]; };   // y down
    int white = 0;
    // The circle crosses this row at x = 200 + 40 = 240; four pixels either way allow for how the
    // line is rasterised.
    for (int x = 236; x <= 244; x++)
        if (px(x, 120)[0] > 240 && px(x, 120)[1] > 240)
            white++;
    EXPECT_GT(white, 0) << "no brush circle at radius 40";
    EXPECT_LT(px(200, 120)[0], 240);        // inside the circle: ground
    // Both points lie on the same row and well outside the circle, so only the menu can make the
    // difference.
    EXPECT_LT(px(10, 200)[0], px(250, 200)[0]);   // the menu column is darker
    std::vector<uint8_t> top_down(rgb.size());
    // Turned over row by row, as a PNG file starts with the top row.
    for (int y = 0; y < 240; y++)
        memcpy(&top_down[y * 320 * 3], px(0, y), 320 * 3);
    image_write_png_rgb("editor_frame.png", top_down.data(), 320, 240);   // kept for a look
}

}  // namespace

namespace {

// A track with nothing on it gives empty unions, which POV-Ray accepts.
TEST_F(SceneFixture, PovRayAcceptsEmptyUnions)
{
    if (system("command -v povray > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "povray is not installed (tools/setup.sh installs it)";
    // The list is not empty, so the union is written, but its only statue is left out.
    track_add_statue(150, 0, 100, 0, nullptr, nullptr, nullptr);   // no model: an empty statues union
    editor_key('s', 1);
    ASSERT_EQ(message(), "Saved!");
    editor_key('p', 1);
    ASSERT_EQ(message(), "Pov!");
    ASSERT_NE(pov().find("#declare statues = union {\n}\n#declare billboards = union {\n}\n"), std::string::npos);
    // No bush() macro is needed here, as there is no billboard to call it.
    write_file(folder + "/scene.pov", "#version 3.7;\n#include \"track.pov\"\n"
                                      "camera { location <128,100,-50> look_at <128,0,128> }\n"
                                      "light_source { <0,1000,0> color rgb 1 }\n"
                                      "object { ground pigment { color rgb 0.5 } }\n"
                                      "object { statues }\nobject { billboards }\n");
    // A tiny picture will do: only parsing and finishing matter. No texture is used, so the data
    // folder is not passed.
    std::string command = "cd '" + folder + "' && povray +Iscene.pov +Oout.png +W16 +H12 -D > povray.log 2>&1";
    EXPECT_EQ(system(command.c_str()), 0) << read_text(folder + "/povray.log");
    EXPECT_TRUE(file_exists(folder + "/out.png"));
}

}  // namespace
