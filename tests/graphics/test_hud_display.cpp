// The HUD's colours and shapes as OpenGL receives them (feedback mode): the
// lean band's warning beyond 36 degrees and its steps, the track map's marks
// for the leader and finished riders, and the shading of every second row of
// the results table.

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>

#include "bike/bike_controls.h"
#include "bike/bike_gates.h"
#include "graphics/font.h"
#include "graphics/hud.h"
#include "graphics/render_world.h"
#include "graphics/view.h"
#include "race/race.h"
#include "terrain/track.h"
#include "tests/bike/bike_fixture.h"
#include "tests/bike/track_fixture.h"
#include "tests/graphics/gl_feedback.h"
#include "tests/graphics/hud_assets.h"
#include "tests/graphics/world_window.h"

namespace {

bool near(float a, float b)
{
    return fabsf(a - b) < 0.02f;
}

// A lean-band polygon: every vertex in the given colour, alpha 0 inside, 0.25 outside.
bool band_in(const FeedbackPolygon &p, float r)
{
    for (const FeedbackVertex &v : p.v)
        if (!near(v.r, r) || !near(v.g, 0) || !near(v.b, 0) || !(near(v.a, 0) || near(v.a, 0.25f)))
            return false;
    return true;
}

struct HudDisplay : ::testing::Test {
    BikePtr bikes[4];
    void SetUp() override
    {
        REQUIRE_WORLD_WINDOW();
        load_hud_assets();
        view_set_3d(WORLD_W, WORLD_H);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        race_clock = RaceClock{};
        standings_count = 0;
        race_finished = 0;
    }
    void TearDown() override
    {
        for (Bike *&b : bike_slots)
            b = nullptr;
        standings_count = 0;
        race_finished = 0;
        hud_inputs.lean_indicator = 0;
        hud_inputs.final_standings = nullptr;
    }
    Bike *place(int slot, float x, float z)
    {
        bikes[slot] = make_bike();
        Bike *b = bikes[slot].get();
        b->slot = slot;
        bike_slots[slot] = b;
        dBodySetPosition(b->frame_body, x, 12, z);
        return b;
    }
};

}  // namespace

TEST_F(HudDisplay, LeanBandTurnsRedBeyond36DegreesEitherWay)
{
    TestGround ground(256, 10, 0);
    Bike *b = place(0, 100, 100);
    hud_inputs.lean_indicator = 1;
    struct Case {
        float lean;   // radians; 36 degrees is 0.6283
        bool warn;
    } cases[] = {{0, false}, {0.3f, false}, {0.62f, false}, {0.64f, true}, {1.0f, true},
                 {-0.62f, false}, {-0.64f, true}};
    for (const Case &c : cases) {
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 0, 1, c.lean);
        dBodySetRotation(b->frame_body, r);
        auto polys = gl_feedback([] { hud_draw_instruments(0); });
        int red = 0, black = 0;
        for (const FeedbackPolygon &p : polys) {
            red += band_in(p, 1);
            black += band_in(p, 0);
        }
        EXPECT_EQ(red > 0, c.warn) << c.lean;
        if (c.lean != 0) {   // upright, the band has no width
            EXPECT_EQ(black > 0, !c.warn) << c.lean;
        }
    }
}

// n = trunc(|a0 - a1| x 31 / pi) gives n + 2 steps at even angles from a0 to
// a1, each at (r sin a, r cos a).
TEST_F(HudDisplay, LeanArcStepsEvenlyFromStartToEnd)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float in[4] = {0, 0, 0, 0}, out[4] = {0, 0, 0, 0.25f};
    struct Case {
        float a0, a1;
        int steps;
    } cases[] = {{-1.5707964f, -0.5707964f, 11}, {0.2f, 0.7f, 6}, {1.5707964f, 1.0f, 7}};
    for (const Case &c : cases) {
        auto polys = gl_feedback([&] { hud_lean_arc(c.a0, c.a1, 0.5f, 0.9f, in, out); });
        // Distinct outer vertices (alpha 0.25), back in drawing coordinates.
        std::vector<std::pair<float, float>> outer;
        for (const FeedbackPolygon &p : polys)
            for (const FeedbackVertex &v : p.v) {
                if (!near(v.a, 0.25f))
                    continue;
                float x = v.x / WORLD_W * 2 - 1, y = v.y / WORLD_H * 2 - 1;
                bool seen = false;
                for (auto &o : outer)
                    seen = seen || (fabsf(o.first - x) < 1e-3f && fabsf(o.second - y) < 1e-3f);
                if (!seen)
                    outer.push_back({x, y});
            }
        ASSERT_EQ((int)outer.size(), c.steps) << c.a0 << " to " << c.a1;
        for (int k = 0; k < c.steps; k++) {
            float a = c.a0 + (c.a1 - c.a0) * k / (c.steps - 1);
            bool found = false;
            for (auto &o : outer)
                found = found || (fabsf(o.first - 0.9f * sinf(a)) < 2e-3f &&
                                  fabsf(o.second - 0.9f * cosf(a)) < 2e-3f);
            EXPECT_TRUE(found) << "step " << k << " at " << a;
        }
    }
}

// Standings marks: dark grey for a finished rider, green for the leader,
// white otherwise; drawn last to first so that the leader's lies on top.
TEST_F(HudDisplay, MapMarksTheLeaderAndFinishedRiders)
{
    TestGround ground(256, 10, 0);
    TextureId saved = map_texture;
    map_texture = solid_texture(90, 140, 90);
    struct Case {
        bool leader_finished;
        float leader_colour[3];
    } cases[] = {{false, {0, 1, 0}}, {true, {0.25f, 0.25f, 0.25f}}};
    for (const Case &c : cases) {
        // Standings: slot 2 leads, slot 0 second, slot 1 (finished) third.
        place(0, 60, 128);
        place(1, 128, 128)->finished = 1;
        place(2, 200, 128)->finished = c.leader_finished;
        standings_count = 3;
        standings[0] = {2, 4, 100};
        standings[1] = {0, 3, 90};
        standings[2] = {1, 3, 80};
        auto quads = feedback_quads(gl_feedback([] { hud_draw_instruments(0); }));
        // The standings rows' marks: small squares, neither black (the
        // bikes' squares under them) nor red (the viewed rider's arrow).
        std::vector<FeedbackPolygon> marks;
        for (const FeedbackPolygon &p : quads) {
            float w = p.max_x() - p.min_x(), h = p.max_y() - p.min_y();
            if (!p.colour_is(0, 0, 0, 1) && !p.colour_is(1, 0, 0, 1) && w < 0.02f * WORLD_W &&
                fabsf(w - h) < 0.1f)
                marks.push_back(p);
        }
        ASSERT_EQ(marks.size(), 3u) << "one mark per standings row";
        const FeedbackPolygon &last = marks.back();
        EXPECT_TRUE(last.colour_is(c.leader_colour[0], c.leader_colour[1], c.leader_colour[2], 1))
            << "the leader's mark is drawn last";
        std::sort(marks.begin(), marks.end(),
                  [](const FeedbackPolygon &a, const FeedbackPolygon &b) { return a.min_x() < b.min_x(); });
        EXPECT_TRUE(marks[0].colour_is(1, 1, 1, 1)) << "slot 0 races on: white";
        EXPECT_TRUE(marks[1].colour_is(0.25f, 0.25f, 0.25f, 1)) << "slot 1 finished: dark grey";
        EXPECT_TRUE(marks[2].colour_is(c.leader_colour[0], c.leader_colour[1], c.leader_colour[2], 1));
    }
    glDeleteTextures(1, &map_texture);
    map_texture = saved;
}

// Every second drawn row (riders who have not finished are not drawn) is
// shaded; the viewed rider's row, drawn second here, has white text.
TEST_F(HudDisplay, ResultsShadeEverySecondDrawnRow)
{
    TestLaps laps{{1, 0}, {1, 0}};
    for (int i = 0; i < 4; i++) {
        Bike *b = place(i, 50 + 20 * i, 100);
        bike_set_gate_time(b, 0, 1000 + i);
        bike_set_gate_time(b, 1, 2000 + i);
        b->gates_passed = 2;
        b->finished = i != 1;
        strcpy(b->plate_text, "8");
        standings[i] = {i, 2, 2000 + i};
    }
    standings_count = 4;
    race_clock.laps = race_clock.last_lap = 3;   // finished by their flags alone
    auto polys = feedback_quads(gl_feedback([] { hud_draw_overlay(2); }));
    std::vector<FeedbackPolygon> shades, white_text, grey_text;
    float title_bottom = 1e9f;
    for (const FeedbackPolygon &p : polys) {
        if (p.colour_is(1, 1, 1, 0.25f))
            shades.push_back(p);
        else if (p.colour_is(0, 0, 0, 0.25f))
            title_bottom = p.min_y();   // the table's backdrop
    }
    for (const FeedbackPolygon &p : polys) {
        float cy = (p.min_y() + p.max_y()) / 2;
        if (cy >= title_bottom)
            continue;   // title and headings
        if (p.colour_is(1, 1, 1, 1))
            white_text.push_back(p);
        else if (p.colour_is(0.75f, 0.75f, 0.75f, 1))
            grey_text.push_back(p);
    }
    ASSERT_EQ(shades.size(), 1u) << "three drawn rows: only the second is shaded";
    auto inside = [&](const FeedbackPolygon &glyph) {
        float cy = (glyph.min_y() + glyph.max_y()) / 2;
        return cy > shades[0].min_y() && cy < shades[0].max_y();
    };
    int white_inside = 0, grey_inside = 0, grey_above = 0, grey_below = 0;
    for (const FeedbackPolygon &g : white_text)
        white_inside += inside(g);
    for (const FeedbackPolygon &g : grey_text) {
        grey_inside += inside(g);
        grey_above += g.min_y() >= shades[0].max_y();
        grey_below += g.max_y() <= shades[0].min_y();
    }
    EXPECT_GT(white_inside, 0) << "the viewed rider's row is the shaded one";
    EXPECT_GT(grey_above, 0);
    EXPECT_GT(grey_below, 0);
    EXPECT_EQ(grey_inside, 0);
}

// The shadow is the same text in black at half the alpha, 1/16 of a line to
// the right and down, drawn first.
TEST_F(HudDisplay, TextShadowLiesRightAndDown)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    auto quads = feedback_quads(gl_feedback([] { font_draw_text_shadowed(1, 0.5f, 0, 0.8f, "8"); }));
    ASSERT_EQ(quads.size(), 2u);
    const FeedbackPolygon &shadow = quads[0], &text = quads[1];
    EXPECT_TRUE(shadow.colour_is(0, 0, 0, 0.4f));
    EXPECT_TRUE(text.colour_is(1, 0.5f, 0, 0.8f));
    // One font unit is half the window here.
    EXPECT_NEAR(shadow.min_x() - text.min_x(), WORLD_W / 2 / 16.0f, 0.05f);
    EXPECT_NEAR(shadow.min_y() - text.min_y(), -WORLD_H / 2 / 16.0f, 0.05f);
}

// The listener's velocity for the engines' Doppler: the look-at camera stands
// still, the first-person camera moves with the rider.
TEST_F(HudDisplay, CamerasGiveTheListenerTheirVelocity)
{
    track_name = "rabbithill";   // the world frame draws a real track
    ASSERT_EQ(track_load(), 1);
    Bike *b = place(0, 100, 100);
    dBodySetLinearVel(b->rider_body, 3, -2, 7);
    for (float &v : camera_vel)
        v = 9;
    const float eye[3] = {90, 20, 120}, target[3] = {100, 12, 100};
    render_lookat(eye, target);
    EXPECT_EQ(camera_vel[0], 0);
    EXPECT_EQ(camera_vel[1], 0);
    EXPECT_EQ(camera_vel[2], 0);
    render_rider_view(b->rider_body, 0);
    EXPECT_EQ(camera_vel[0], 3);
    EXPECT_EQ(camera_vel[1], -2);
    EXPECT_EQ(camera_vel[2], 7);
    bikes[0].reset();
    track_free();
    track_name = nullptr;
}
