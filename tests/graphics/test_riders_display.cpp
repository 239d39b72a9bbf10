// The riders under the test X server: the tachometer and the text overlay
// drawn with the generated HUD pictures and font, and a rider standing on the
// starter track's grid. Frames are written beside the test binary as PNGs.

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>

#include "bike/bike_controls.h"
#include "bike/bike_state.h"
#include "graphics/bikedraw.h"
#include "graphics/font.h"
#include "graphics/glext.h"
#include "graphics/hud.h"
#include "graphics/render_world.h"
#include "graphics/view.h"
#include "race/race.h"
#include "resources/gl_seam.h"
#include "resources/texture.h"
#include "resources/util.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "tests/bike/bike_fixture.h"
#include "tests/graphics/hud_assets.h"
#include "tests/graphics/world_window.h"
#include "tests/support/start_grid.h"

namespace {

// Window pixel of a point on the plane z = -1.
void plane_to_pixel(float x, float y, int *px, int *py)
{
    *px = (int)((x / view_half_extent[0] + 1) / 2 * WORLD_W);
    *py = (int)((y / view_half_extent[1] + 1) / 2 * WORLD_H);
}

bool reddish(Rgb c)
{
    return c.r > 120 && c.g < 60 && c.b < 60;
}

struct RiderDisplay : ::testing::Test {
    BikePtr bike;
    void SetUp() override
    {
        REQUIRE_WORLD_WINDOW();
        load_hud_assets();
        ASSERT_NE(font.texture, 0u) << "the generated font";
        ASSERT_NE(tach_texture, 0u);
    }
    void TearDown() override
    {
        for (Bike *&b : bike_slots)
            b = nullptr;
        render_draw_bike = nullptr;
        if (track_name)
            track_free();
        track_name = nullptr;
    }
    void blank_frame(void)
    {
        view_set_3d(WORLD_W, WORLD_H);
        glClearColor(0.3f, 0.45f, 0.3f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
    }
};

}  // namespace

TEST_F(RiderDisplay, TachometerNeedlePointsUpAt8000Rpm)
{
    bike = BikePtr(bike_create("ta250(2009)", 0, "42", nullptr, nullptr, nullptr, nullptr));
    bike_slots[0] = bike.get();
    msg_print("Riders ready: 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
    hud_inputs.draw_time = 1;
    struct Case {
        float rpm;
        bool up_red;
    } cases[] = {{8000, true}, {4000, false}, {12000, false}};
    for (const Case &c : cases) {
        blank_frame();
        bike->engine_speed = c.rpm / 9.549296f;
        hud_draw_instruments(0);
        hud_draw_overlay(0);
        if (c.rpm == 8000) {
            ASSERT_TRUE(write_frame_png("riders-hud-8000rpm.png"));
        }
        float Y = view_half_extent[1], X = view_half_extent[0], s = 0.23340251273656992f * Y;
        float cx = X - s, cy = -Y + s;
        int px, py;
        plane_to_pixel(cx, cy + 0.5f * s, &px, &py);
        EXPECT_EQ(reddish(read_rgb(px, py)), c.up_red) << c.rpm << " rpm at " << px << "," << py;
    }
    hud_inputs.draw_time = 0;
    message_clear();
}

TEST_F(RiderDisplay, ProgressScreenShowsTitleMessageAndVersion)
{
    blank_frame();
    render_progress_screen("Loading track...");
    ASSERT_TRUE(write_frame_png("riders-progress.png"));
    // The corners outside the title picture are black.
    Rgb corner = read_rgb(2, WORLD_H / 2);
    EXPECT_LT(corner.r + corner.g + corner.b, 30);
    Rgb middle = read_rgb(WORLD_W / 2, WORLD_H / 2);
    EXPECT_GT(middle.r + middle.g + middle.b, 60) << "the title picture";
}

TEST_F(RiderDisplay, RiderStandsOnTheStarterTrackGrid)
{
    track_name = "rabbithill";
    ASSERT_EQ(track_load(), 1);
    ASSERT_GT(start_gate_count, 0);
    bike = BikePtr(bike_create("ta250(2009)", 0, "42", nullptr, nullptr, nullptr, nullptr));
    Bike *b = bike.get();
    ASSERT_NE(b->rider_body_model, nullptr);
    // On the first gate's place, facing along its angle, wheels on the ground.
    const float *gate = start_gates.position[0];
    bike_reset_pose(b);
    bike_rotate(b, 0, 1, 0, start_gates.angle[0]);
    float ground = ground_height(terrain, gate[0], gate[2]);
    const WheelParams &w = b->info.rear_wheel;
    float bottom = w.position[1] - w.ring_radius - w.tube_radius;
    bike_translate(b, gate[0], ground - bottom, gate[2]);
    bike_slots[0] = b;
    rider_kinds[0] = RIDER_LOCAL;
    render_draw_bike = bikedraw_render_slot;
    const dReal *p = dBodyGetPosition(b->frame_body);
    dVector3 side;
    dBodyVectorToWorld(b->frame_body, 1, 0, 0, side);
    const float target[3] = {(float)p[0], (float)p[1] + 0.5f, (float)p[2]};
    const float eye[3] = {target[0] + 7 * (float)side[0] + 2, target[1] + 2.0f,
                          target[2] + 7 * (float)side[2] + 2};
    for (int i = 0; i < 6 * 16 + 2; i++)
        render_lookat(eye, target);
    ASSERT_TRUE(write_frame_png("riders-on-the-grid.png"));
    std::vector<unsigned char> with(WORLD_W * WORLD_H * 3), without(WORLD_W * WORLD_H * 3);
    glReadPixels(0, 0, WORLD_W, WORLD_H, GL_RGB, GL_UNSIGNED_BYTE, with.data());
    render_draw_bike = nullptr;
    render_lookat(eye, target);
    glReadPixels(0, 0, WORLD_W, WORLD_H, GL_RGB, GL_UNSIGNED_BYTE, without.data());
    // The bike and rider cover a good part of the middle of the frame.
    int changed = 0;
    for (int y = WORLD_H / 4; y < WORLD_H * 3 / 4; y++)
        for (int x = WORLD_W / 4; x < WORLD_W * 3 / 4; x++) {
            size_t i = ((size_t)y * WORLD_W + x) * 3;
            changed += abs(with[i] - without[i]) + abs(with[i + 1] - without[i + 1]) > 30;
        }
    EXPECT_GT(changed, WORLD_W * WORLD_H / 40) << "pixels drawn by the rider";
    // From ahead and to the side, for a look at the arms, head and plates.
    render_draw_bike = bikedraw_render_slot;
    dVector3 ahead;
    dBodyVectorToWorld(b->frame_body, 0, 0, -1, ahead);
    const float front[3] = {target[0] + 5 * (float)ahead[0] + 3 * (float)side[0], target[1] + 2.5f,
                            target[2] + 5 * (float)ahead[2] + 3 * (float)side[2]};
    render_lookat(front, target);
    ASSERT_TRUE(write_frame_png("riders-on-the-grid-front.png"));
}

// Forty riders on the grid seen from a rider's place looking on (all behind
// the camera), close by, from far off, over the whole grid and turning round
// from inside it (riders cut by every edge of the view): the frame is
// the same byte for byte whether bikes outside the view are left out or not,
// and from the front of the grid most are left out. Frames are written with
// and without ("cull-*-on.png", "cull-*-off.png").
namespace {

// Forty riders in rows of 8 behind the first start gate (3 ft apart across,
// 8 ft behind), in the bike slots.
std::vector<BikePtr> riders_on_the_grid(void)
{
    std::vector<BikePtr> riders;
    for (int i = 0; i < MAX_RIDERS; i++) {
        char plate[8];
        snprintf(plate, sizeof plate, "%d", i + 1);
        riders.emplace_back(bike_create("ta250(2009)", i, plate, nullptr, nullptr, nullptr, nullptr));
        Bike *b = riders.back().get();
        stand_on_grid(b, i);
        bike_slots[i] = b;
        rider_kinds[i] = RIDER_LOCAL;
    }
    return riders;
}

}  // namespace

TEST_F(RiderDisplay, LeavingOutBikesOutsideTheViewChangesNoPixel)
{
    track_name = "rabbithill";
    ASSERT_EQ(track_load(), 1);
    ASSERT_GT(start_gate_count, 0);
    std::vector<BikePtr> riders = riders_on_the_grid();
    const float *gate = start_gates.position[0];
    float angle = start_gates.angle[0];
    render_draw_bike = bikedraw_render_slot;
    // forward along the grid is -z turned by the gate angle
    const float ahead[3] = {-sinf(angle), 0, -cosf(angle)};
    const float *p0 = gate;
    float y0 = ground_height(terrain, p0[0], p0[2]);
    float course_eye[3], course_target[3];
    view_course_camera(course_eye, course_target);
    struct Case {
        std::string name;
        float eye[3], target[3];
        bool most_left_out;
    };
    std::vector<Case> cases = {
        {"ahead", {p0[0] + 2 * ahead[0], y0 + 4, p0[2] + 2 * ahead[2]},
         {p0[0] + 40 * ahead[0], y0 + 3, p0[2] + 40 * ahead[2]}, true},
        {"near", {p0[0] + 6 * ahead[0] + 4, y0 + 3, p0[2] + 6 * ahead[2] + 4},
         {p0[0], y0 + 1, p0[2]}, false},
        {"far", {p0[0] + 160 * ahead[0], y0 + 12, p0[2] + 160 * ahead[2]},
         {p0[0], y0 + 1, p0[2]}, false},
        {"grid",
         {course_eye[0], course_eye[1], course_eye[2]},
         {course_target[0], course_target[1], course_target[2]}, false},
    };
    // from inside the grid, turning: riders cut by every edge of the view
    float mid[3] = {p0[0] - 16 * ahead[0], y0 + 2.5f, p0[2] - 16 * ahead[2]};
    for (int turn = 0; turn < 6; turn++) {
        float a = angle + turn * 1.0471976f;
        cases.push_back({"turn" + std::to_string(turn), {mid[0], mid[1], mid[2]},
                         {mid[0] - 10 * sinf(a), mid[1] - 1.5f, mid[2] - 10 * cosf(a)}, false});
    }
    static int drawn;
    bikedraw_hook = [](const Bike *, int, int) { drawn++; };
    std::vector<unsigned char> on(WORLD_W * WORLD_H * 3), off(on.size()), again(on.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    auto frame = [&](const Case &c, int culling, std::vector<unsigned char> *pixels) {
        bikedraw_view_culling = culling;
        drawn = 0;
        render_lookat(c.eye, c.target);
        glReadPixels(0, 0, WORLD_W, WORLD_H, GL_RGB, GL_UNSIGNED_BYTE, pixels->data());
        return drawn;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.c_str());
        // The ground's textures are composed a little each frame: the frame
        // with the culling counts when the frames before and after it without
        // are alike.
        int drawn_off = 0, drawn_on = 0;
        bool settled = false;
        for (int i = 0; i < 200 && !settled; i++) {
            drawn_off = frame(c, 0, &off);
            drawn_on = frame(c, 1, &on);
            frame(c, 0, &again);
            settled = off == again;
        }
        ASSERT_TRUE(settled);
        for (auto shot : {std::make_pair("-off.png", &off), std::make_pair("-on.png", &on)})
            ASSERT_TRUE(image_write_png_rgb(("cull-" + c.name + shot.first).c_str(),
                                            shot.second->data(), WORLD_W, WORLD_H));
        size_t differing = 0;
        for (size_t i = 0; i < on.size(); i++)
            differing += on[i] != off[i];
        EXPECT_EQ(differing, 0u);
        EXPECT_LE(drawn_on, drawn_off);
        if (c.most_left_out) {
            EXPECT_LT(drawn_on * 4, drawn_off) << drawn_on << " of " << drawn_off;
        }
    }
    bikedraw_hook = nullptr;
    bikedraw_view_culling = 1;
    for (Bike *&b : bike_slots)
        b = nullptr;
}

// From cameras anywhere in and round the grid, looking every way: each bike
// left out, drawn alone without the leaving out, draws no pixel (the ground
// is not drawn, so every frame is the same until a bike shows).
TEST_F(RiderDisplay, EveryBikeLeftOutWouldHaveDrawnNothing)
{
    track_name = "rabbithill";
    ASSERT_EQ(track_load(), 1);
    ASSERT_GT(start_gate_count, 0);
    std::vector<BikePtr> riders = riders_on_the_grid();
    Bike *all[MAX_RIDERS];
    memcpy(all, bike_slots, sizeof all);
    float *heights = terrain->heights;
    terrain->heights = nullptr;
    render_draw_bike = bikedraw_render_slot;
    static std::vector<const Bike *> drawn;
    bikedraw_hook = [](const Bike *b, int, int) { drawn.push_back(b); };
    std::mt19937 random(27);
    std::uniform_real_distribution<float> unit(0, 1);
    const float *gate = start_gates.position[0];
    std::vector<unsigned char> empty(WORLD_W * WORLD_H * 3), alone(empty.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    int checked = 0;
    for (int view = 0; view < 24; view++) {
        float eye[3] = {gate[0] + 50 * (unit(random) - 0.5f), gate[1] + 0.5f + 5 * unit(random),
                        gate[2] + 50 * (unit(random) - 0.5f)};
        float yaw = 6.2831853f * unit(random), pitch = 0.8f * (unit(random) - 0.6f);
        float target[3] = {eye[0] - sinf(yaw) * cosf(pitch), eye[1] + sinf(pitch),
                           eye[2] - cosf(yaw) * cosf(pitch)};
        memcpy(bike_slots, all, sizeof all);
        bikedraw_view_culling = 1;
        drawn.clear();
        render_lookat(eye, target);
        // the left-out bikes nearest the camera: the likeliest to be wrong
        std::vector<std::pair<float, Bike *>> left_out;
        for (Bike *b : all)
            if (std::find(drawn.begin(), drawn.end(), b) == drawn.end()) {
                const dReal *p = dBodyGetPosition(b->frame_body);
                float d[3] = {(float)p[0] - eye[0], (float)p[1] - eye[1], (float)p[2] - eye[2]};
                left_out.push_back({d[0] * d[0] + d[1] * d[1] + d[2] * d[2], b});
            }
        std::sort(left_out.begin(), left_out.end());
        if (left_out.empty())
            continue;
        memset(bike_slots, 0, sizeof bike_slots);
        render_lookat(eye, target);
        glReadPixels(0, 0, WORLD_W, WORLD_H, GL_RGB, GL_UNSIGNED_BYTE, empty.data());
        bikedraw_view_culling = 0;
        for (size_t k = 0; k < left_out.size() && k < 4; k++) {
            Bike *b = left_out[k].second;
            bike_slots[b->slot] = b;
            render_lookat(eye, target);
            glReadPixels(0, 0, WORLD_W, WORLD_H, GL_RGB, GL_UNSIGNED_BYTE, alone.data());
            bike_slots[b->slot] = nullptr;
            EXPECT_TRUE(alone == empty) << "view " << view << " bike " << b->slot;
            checked++;
        }
    }
    EXPECT_GT(checked, 24);
    bikedraw_view_culling = 1;
    bikedraw_hook = nullptr;
    terrain->heights = heights;
    for (Bike *&b : bike_slots)
        b = nullptr;
}

// A rider seen from 10, 45 and 100 ft: each of its models is drawn with the
// variant its distance picks at the default detail (variant d from 2^d ft on),
// so the drawn vertices are the sums over the models of the near, the middle
// and the far variants. The distances keep every body of the bike inside one
// band, and the rider's vertices are the frame's less the same frame without
// him.
namespace {

// The variant of a model with the highest digit d for which 2^d ft <= distance.
const Model *variant_at(const Model *model, float distance)
{
    const Model *chosen = model;
    for (const Model *v = model->next_lod; v; v = v->next_lod)
        if (ldexpf(1, v->lod_index) <= distance)
            chosen = v;
    return chosen;
}

int model_vertices(const Model *model)
{
    int n = 0;
    for (const ModelPart *part = model; part; part = part->next_part)
        n += part->vertex_count;
    return n;
}

}  // namespace

TEST_F(RiderDisplay, FarRidersAreDrawnWithTheirFarVariants)
{
    track_name = "rabbithill";
    ASSERT_EQ(track_load(), 1);
    ASSERT_GT(start_gate_count, 0);
    bike = BikePtr(bike_create("ta250(2009)", 0, "42", nullptr, nullptr, nullptr, nullptr));
    Bike *b = bike.get();
    stand_on_grid(b, 0);
    bike_slots[0] = b;
    rider_kinds[0] = RIDER_LOCAL;
    const Model *models[] = {b->frame_model,      b->upper_fork_model, b->lower_fork_model,
                             b->swingarm_model,   b->front_wheel_model, b->rear_wheel_model,
                             b->rider_body_model, b->rider_head_model,  b->front_plate_model,
                             b->side_plates_model, b->rider_plate_model};
    for (const Model *m : models)
        ASSERT_NE(m, nullptr);
    const dReal *p = dBodyGetPosition(b->frame_body);
    dVector3 side;
    dBodyVectorToWorld(b->frame_body, 1, 0, 0, side);
    const float target[3] = {(float)p[0], (float)p[1], (float)p[2]};
    int near_vertices = 0;
    for (float distance : {10.0f, 45.0f, 100.0f}) {
        SCOPED_TRACE(distance);
        const float eye[3] = {target[0] + distance * (float)side[0], target[1] + 1,
                              target[2] + distance * (float)side[2]};
        render_draw_bike = bikedraw_render_slot;
        render_lookat(eye, target);
        int with = render_stat_vertices;
        render_draw_bike = nullptr;
        render_lookat(eye, target);
        int expected = 0;
        for (const Model *m : models)
            expected += model_vertices(variant_at(m, distance));
        EXPECT_EQ(with - render_stat_vertices, expected);
        if (distance == 10.0f)
            near_vertices = expected;
        else
            EXPECT_LT(expected * 3, near_vertices * 2) << "the far variants are loaded";
    }
}

// Without shader programs (the game's default) an opaque bike's models whose
// texture has no alpha channel are drawn with blending off: over the grid,
// with ghosts fading in behind the first rider, and close by, the frame is the
// same byte for byte as with blending on throughout; blending is off only for
// fully opaque bikes and textures loaded with three channels, and stays on
// for every model of a fading ghost.
namespace {

struct DrawnPart {
    bool blended;
    float alpha;
    int channels;   // of the bound texture's cache entry; 0: none found
};

int bound_texture_channels(void)
{
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (int i = 0; i < texture_cache_count(); i++) {
        const TextureEntry *e = texture_cache_at(i);
        if (e && bound && e->id == (TextureId)bound)
            return e->channels;
    }
    return 0;
}

}  // namespace

TEST_F(RiderDisplay, OpaqueBikesWithoutBlendingChangeNoPixel)
{
    track_name = "rabbithill";
    ASSERT_EQ(track_load(), 1);
    ASSERT_GT(start_gate_count, 0);
    std::vector<BikePtr> riders = riders_on_the_grid();
    // the row behind the first rider: ghosts 8 to 10 ft off are part faded
    for (int i = 8; i < 16; i++)
        rider_kinds[i] = RIDER_REMOTE;
    int shaders = gl_fragment_shader;
    gl_fragment_shader = 0;
    render_draw_bike = bikedraw_render_slot;
    static std::vector<DrawnPart> parts;
    bikedraw_hook = [](const Bike *, int, int pass) {
        if (pass == 0)
            parts.push_back({glIsEnabled(GL_BLEND) == GL_TRUE, bike_draw_alpha,
                             bound_texture_channels()});
    };
    const float *p0 = start_gates.position[0];
    float angle = start_gates.angle[0];
    const float ahead[3] = {-sinf(angle), 0, -cosf(angle)};
    float y0 = ground_height(terrain, p0[0], p0[2]);
    float grid_eye[3], grid_target[3];
    view_course_camera(grid_eye, grid_target);
    // shader_units: the shader path's texture units without a program, where
    // the normal and specular maps modulate the fragment's alpha too
    struct Case {
        const char *name;
        float eye[3], target[3];
        int shader_units;
    } cases[] = {
        {"grid", {grid_eye[0], grid_eye[1], grid_eye[2]},
         {grid_target[0], grid_target[1], grid_target[2]}, 0},
        {"near", {p0[0] + 6 * ahead[0] + 4, y0 + 3, p0[2] + 6 * ahead[2] + 4}, {p0[0], y0 + 1, p0[2]}, 0},
        {"grid-shader-units", {grid_eye[0], grid_eye[1], grid_eye[2]},
         {grid_target[0], grid_target[1], grid_target[2]}, 1},
    };
    std::vector<unsigned char> on(WORLD_W * WORLD_H * 3), off(on.size()), again(on.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    auto frame = [&](const Case &c, int unblended, std::vector<unsigned char> *pixels) {
        bikedraw_opaque_unblended = unblended;
        parts.clear();
        render_lookat(c.eye, c.target);
        glReadPixels(0, 0, WORLD_W, WORLD_H, GL_RGB, GL_UNSIGNED_BYTE, pixels->data());
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gl_fragment_shader = c.shader_units;
        // the ground settles a little each frame: the frame without blending
        // counts when the frames before and after it with are alike
        bool settled = false;
        std::vector<DrawnPart> drawn_on;
        for (int i = 0; i < 200 && !settled; i++) {
            frame(c, 0, &off);
            for (const DrawnPart &p : parts)
                EXPECT_TRUE(p.blended);
            frame(c, 1, &on);
            drawn_on = parts;
            frame(c, 0, &again);
            settled = off == again;
        }
        ASSERT_TRUE(settled);
        int unblended = 0, ghost_parts = 0;
        for (const DrawnPart &p : drawn_on) {
            ghost_parts += p.alpha < 1;
            if (p.alpha < 1) {
                EXPECT_TRUE(p.blended) << "a fading ghost";
            }
            if (!p.blended) {
                unblended++;
                EXPECT_EQ(p.channels, 3);
            }
        }
        if (c.shader_units) {
            EXPECT_EQ(unblended, 0);
        } else {
            EXPECT_GT(unblended, 0);
        }
        if (!strcmp(c.name, "grid")) {
            EXPECT_GT(ghost_parts, 0);
        }
        size_t differing = 0;
        for (size_t i = 0; i < on.size(); i++)
            differing += on[i] != off[i];
        EXPECT_EQ(differing, 0u);
    }
    // the drawing leaves blending on, as the environment pass adds with it,
    // also when the last group's texture (here the plates') is opaque
    gl_fragment_shader = 0;
    bikedraw_hook = nullptr;
    bike_draw_alpha = 1;
    Bike *first = bike_slots[0];
    unsigned int plate = first->plate_texture;
    first->plate_texture = first->bike_texture;
    bikedraw_opaque_unblended = 1;
    glDisable(GL_BLEND);
    bikedraw_draw_bike(first, BIKEDRAW_ALL, cases[1].eye);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    first->plate_texture = plate;
    gl_fragment_shader = shaders;
    for (int i = 0; i < MAX_RIDERS; i++) {
        bike_slots[i] = nullptr;
        rider_kinds[i] = RIDER_LOCAL;
    }
}

// A bike swept across each edge of the view and through the near plane, in
// several turns, lying down and with its rider thrown clear, in the third
// person and the first: wherever the one sphere about the frame leaves it
// out, the spheres of its parts as drawn do too; far behind the camera the
// sphere alone leaves it out, and in the middle of the view neither does.
TEST_F(RiderDisplay, TheBikesBoundLeavesOutOnlyWhatItsPartsLeaveOut)
{
    bike = BikePtr(bike_create("ta250(2009)", 0, "42", nullptr, nullptr, nullptr, nullptr));
    Bike *b = bike.get();
    ASSERT_NE(b->rider_body_model, nullptr);
    view_set_3d(WORLD_W, WORLD_H);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();   // the camera at the origin looking down -z
    struct Pose {
        const char *name;
        float axis[3], angle;
        float rider_thrown;   // ft the rider body is moved up and aside
    } poses[] = {
        {"upright", {0, 1, 0}, 0, 0},           {"sideways", {0, 1, 0}, 1.5707964f, 0},
        {"facing", {0, 1, 0}, 3.1415927f, 0},   {"askew", {0, 1, 0}, 0.7f, 0},
        {"lying", {0, 0, 1}, 1.5707964f, 0},    {"nose down", {1, 0, 0}, 1.2f, 0},
        {"thrown", {0, 1, 0}, 0.4f, 4},
    };
    auto place = [&](const Pose &p, float x, float y, float z) {
        bike_reset_pose(b);
        bike_rotate(b, p.axis[0], p.axis[1], p.axis[2], p.angle);
        const dReal *f = dBodyGetPosition(b->frame_body);
        bike_translate(b, x - (float)f[0], y - (float)f[1], z - (float)f[2]);
        if (p.rider_thrown > 0) {
            const dReal *r = dBodyGetPosition(b->rider_body);
            dBodySetPosition(b->rider_body, r[0] + p.rider_thrown, r[1] + p.rider_thrown, r[2]);
        }
    };
    for (const Pose &p : poses)
        for (int mode : {BIKEDRAW_ALL, BIKEDRAW_FIRST_SHOWN}) {
            SCOPED_TRACE(p.name);
            SCOPED_TRACE(mode);
            for (float depth : {5.0f, 25.0f}) {
                float ex = view_half_extent[0] * depth, ey = view_half_extent[1] * depth;
                // across the left and right edges, then the bottom and top
                for (float s = -ex - 12; s <= ex + 12; s += 0.25f)
                    for (int axis = 0; axis < 2; axis++) {
                        if (axis == 1 && fabsf(s) > ey + 12)
                            continue;
                        place(p, axis == 0 ? s : 0, axis == 1 ? s : 0, -depth);
                        if (bikedraw_bound_outside_view(b, mode)) {
                            EXPECT_TRUE(bikedraw_parts_outside_view(b, mode)) << s << " " << axis;
                        }
                    }
            }
            // through the near plane, beside the camera
            for (float z = -8; z <= 8; z += 0.25f) {
                place(p, 2, 0, z);
                if (bikedraw_bound_outside_view(b, mode)) {
                    EXPECT_TRUE(bikedraw_parts_outside_view(b, mode)) << z;
                }
            }
            place(p, 0, 0, 60);
            EXPECT_TRUE(bikedraw_bound_outside_view(b, mode));
            place(p, 0, 0, -15);
            EXPECT_FALSE(bikedraw_parts_outside_view(b, mode));
        }
}

// A bike left out leaves the OpenGL state the drawing of it would have left:
// the same after drawing it with and without the leaving out, whether the
// one sphere or the parts' own spheres leave it out, and for a bike in view,
// with and without the shader path's texture units.
namespace {

struct GlState {
    GLint lighting, blend, src, dst, texture, bound, env_mode, active;
    GLint unit_bound[3], unit_enabled[3];
    GLfloat ambient[4], diffuse[4];
    bool operator==(const GlState &o) const { return !memcmp(this, &o, sizeof o); }
};

GlState gl_state(void)
{
    GlState s;
    memset(&s, 0, sizeof s);
    s.lighting = glIsEnabled(GL_LIGHTING);
    s.blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC, &s.src);
    glGetIntegerv(GL_BLEND_DST, &s.dst);
    glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &s.active);
    s.texture = glIsEnabled(GL_TEXTURE_2D);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.bound);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &s.env_mode);
    glGetMaterialfv(GL_FRONT, GL_AMBIENT, s.ambient);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, s.diffuse);
    if (glext.ActiveTextureARB) {
        for (int u = 0; u < 3; u++) {
            glext.ActiveTextureARB(GL_TEXTURE0_ARB + u);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.unit_bound[u]);
            s.unit_enabled[u] = glIsEnabled(GL_TEXTURE_2D);
        }
        glext.ActiveTextureARB((GLenum)s.active);
    }
    return s;
}

// A state no drawing leaves, set before each drawing.
void stir_gl_state(unsigned int texture)
{
    if (glext.ActiveTextureARB) {
        for (int u = 2; u >= 0; u--) {
            glext.ActiveTextureARB(GL_TEXTURE0_ARB + u);
            glBindTexture(GL_TEXTURE_2D, texture);
            glEnable(GL_TEXTURE_2D);
        }
    }
    glEnable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glBlendFunc(GL_DST_COLOR, GL_ZERO);
    glDisable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    const GLfloat grey[4] = {0.5f, 0.25f, 0.125f, 0.5f};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, grey);
}

}  // namespace

TEST_F(RiderDisplay, ABikeLeftOutLeavesTheStateItsDrawingLeaves)
{
    bike = BikePtr(bike_create("ta250(2009)", 0, "42", nullptr, nullptr, nullptr, nullptr));
    Bike *b = bike.get();
    ASSERT_NE(b->rider_body_model, nullptr);
    if (!sky_env_texture)
        sky_env_texture = b->bike_texture;   // a texture the passes bind, told apart from the others
    view_set_3d(WORLD_W, WORLD_H);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();   // the camera at the origin looking down -z
    auto place = [&](float x, float z) {
        bike_reset_pose(b);
        const dReal *f = dBodyGetPosition(b->frame_body);
        bike_translate(b, x - (float)f[0], -(float)f[1], z - (float)f[2]);
    };
    // beside the view: the nearest spot out of it that only the parts' spheres rule out
    float beside = 0;
    for (float x = view_half_extent[0] * 15; x < view_half_extent[0] * 15 + 40 && !beside; x += 0.125f) {
        place(x, -15);
        if (bikedraw_parts_outside_view(b, BIKEDRAW_ALL) && !bikedraw_bound_outside_view(b, BIKEDRAW_ALL))
            beside = x;
    }
    ASSERT_GT(beside, 0) << "a spot the bound does not rule out";
    struct Case {
        const char *name;
        float x, z;
        bool bound_out, parts_out;
    } cases[] = {
        {"in view", 0, -15, false, false},
        {"beside", beside, -15, false, true},
        {"behind", 0, 60, true, true},
    };
    const float camera[3] = {0, 0, 0};
    int shaders = gl_fragment_shader;
    unsigned int stir = b->wheels_texture;
    for (const Case &c : cases)
        for (int units : {0, 1}) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(units);
            gl_fragment_shader = units;
            place(c.x, c.z);
            EXPECT_EQ(bikedraw_bound_outside_view(b, BIKEDRAW_ALL), c.bound_out);
            EXPECT_EQ(bikedraw_parts_outside_view(b, BIKEDRAW_ALL), c.parts_out);
            GlState with[2];
            for (int culling : {0, 1}) {
                bikedraw_view_culling = culling;
                stir_gl_state(stir);
                bikedraw_draw_bike(b, BIKEDRAW_ALL, camera);
                with[culling] = gl_state();
            }
            EXPECT_TRUE(with[0] == with[1]);
            EXPECT_EQ(with[1].bound, (GLint)sky_env_texture);
            EXPECT_EQ(with[1].src, GL_ONE);
        }
    bikedraw_view_culling = 1;
    gl_fragment_shader = shaders;
}
