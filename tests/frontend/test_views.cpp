// The views and cameras, rider switching, demo jumps, capture numbering and
// frames, and the chat line, without a window.

#include <gtest/gtest.h>
#include <errno.h>
#include <math.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bike/bike_contacts.h"
#include "bike/bike_controls.h"
#include "bike/physics.h"
#include "bike/bike_gates.h"
#include "bike/bike_state.h"
#include "frontend/captures.h"
#include "frontend/chat.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "frontend/views.h"
#include "graphics/font.h"
#include "graphics/hud.h"
#include "race/demo.h"
#include "race/online_values.h"
#include "race/race.h"
#include "resources/switches.h"
#include "resources/util.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_files.h"

namespace {

const float PI = 3.14159265358979f;
// One step of the simulation in seconds, 128 steps a second; the expected rates below are given
// per second and scaled by it.
const float T = 1.0f / 128;

// message_next is where the next message will go, so the newest is one before it. Adding
// MESSAGE_LINES keeps the index from going negative: with message_next 0 it gives the last line of
// the ring.
std::string last_message()
{
    return message_ring[(message_next + MESSAGE_LINES - 1) % MESSAGE_LINES];
}

// A square grid of 17 x 17 points 8 ft apart with heights from a function.
struct TestGround {
    // Its heights pointer refers to the vector below, so a TestGround must not be copied: the copy
    // would read the first one's points.
    Terrain t{};
    std::vector<float> heights;
    template <class F> explicit TestGround(F height)
    {
        t.dim = 17;
        t.cell_size = 8;
        t.inv_cell_size = 1.0f / 8;
        t.world_size = 128;
        heights.resize(17 * 17);
        // i runs along z and j along x, so the point at x = 16, z = 8 is entry 2 + 17 = 19.
        for (int i = 0; i < 17; i++)
            for (int j = 0; j < 17; j++)
                heights[j + 17 * i] = height(j * 8.0f, i * 8.0f);
        t.heights = heights.data();
    }
};

MainLoopState fresh_state()
{
    MainLoopState s;
    main_loop_state_init(&s);
    return s;
}

}  // namespace

// ---- the chase camera

TEST(ChaseCamera, LooksFromBehindTheHeadingBlendingIntoTheTravelFrom10To30FtPerS)
{
    const float heading[3] = {0, 0, -1};   // facing -z, travelling along +x
    const float fallback[2] = {0, 1};
    // want is the x and z of the direction from the bike to the eye, opposite to the heading or
    // travel. At 20 ft/s the travel's share is (20 - 10) / (30 - 10) = 0.5, and (-0.5, 0.5) scaled
    // to length 1 is (-0.7071, 0.7071).
    struct Case { float speed; float want[2]; } cases[] = {
        {0, {0, 1}},
        {10, {0, 1}},
        {20, {-0.70710678f, 0.70710678f}},   // halfway between heading and travel
        {30, {-1, 0}},
        {45, {-1, 0}},
    };
    for (const Case &c : cases) {
        float v[3] = {c.speed, 0, 0}, out[2];
        chase_eye_direction(heading, v, 0, fallback, out);
        EXPECT_NEAR(out[0], c.want[0], 1e-5f) << c.speed;
        EXPECT_NEAR(out[1], c.want[1], 1e-5f) << c.speed;
        chase_eye_direction(heading, v, 1, fallback, out);   // rigid: heading alone
        EXPECT_NEAR(out[0], 0, 1e-6f);
        EXPECT_NEAR(out[1], 1, 1e-6f);
    }
}

TEST(ChaseCamera, ABikeStandingVerticalKeepsAFiniteDirection)
{
    // A heading straight up has no horizontal part to scale to length 1, so without the fallback
    // the result would be a division by zero.
    const float up[3] = {0, 1, 0}, fallback[2] = {0.6f, -0.8f};
    float rest[3] = {0, 0, 0}, out[2];
    chase_eye_direction(up, rest, 0, fallback, out);
    EXPECT_FLOAT_EQ(out[0], 0.6f);
    EXPECT_FLOAT_EQ(out[1], -0.8f);
    chase_eye_direction(up, rest, 1, fallback, out);
    EXPECT_FLOAT_EQ(out[0], 0.6f);
    // At 20 ft/s the travel has half the weight and the heading adds nothing; the result is still
    // scaled to length 1, so it is (0, -1) and not half that.
    float moving[3] = {0, 0, 20};   // the travel still says where behind is
    chase_eye_direction(up, moving, 0, fallback, out);
    EXPECT_NEAR(out[0], 0, 1e-6f);
    EXPECT_NEAR(out[1], -1, 1e-6f);
}

TEST(ChaseCamera, EyeKeepsFiveFeetOverTheGroundAndFollowsTheYawOfAnotherRider)
{
    TestGround ramp([](float x, float) { return 2 * x; });
    Terrain *before = terrain;
    // chase_camera takes no ground and so is given one through this global, which has to go back
    // before ramp is destroyed at the end of the test.
    terrain = &ramp.t;
    MainLoopState s = fresh_state();
    s.chase_yaw = PI / 2;
    s.chase_height = -50;   // a camera steered into the ground
    float centre[3] = {64, 130, 64}, forward[3] = {0, 0, -1}, vel[3] = {}, eye[3];
    chase_camera(&s, centre, forward, vel, 0, eye);
    // A quarter turn of yaw swings the eye from behind, at +z, to +x: 64 + 10 = 74. The ramp is
    // 148 ft high there, so the eye must be at 153 or more.
    EXPECT_NEAR(eye[0], 74, 1e-4f);
    EXPECT_NEAR(eye[2], 64, 1e-4f);
    EXPECT_GE(eye[1], ground_height(&ramp.t, eye[0], eye[2]) + 5 - 1e-3f);
    chase_camera(&s, centre, forward, vel, 1, eye);   // the player's own: 10 ft behind, 5 up
    EXPECT_NEAR(eye[2], 74, 1e-4f);
    // The ground limit is 2 x 64 + 5 = 133, so the 130 + 5 = 135 of the normal height wins.
    EXPECT_NEAR(eye[1], fmaxf(135, 2 * 64 + 5), 1e-3f);
    terrain = before;
}

TEST(ChaseCamera, ControlsTurnWrapAndKeepADistance)
{
    MainLoopState s = fresh_state();
    ControlVector v{};
    v.v[CV_STEER] = 1;
    v.v[CV_THROTTLE] = 1;
    // Both values start just inside their limits, so one step crosses them. The yaw lands on -pi
    // itself, with no remainder carried over, and the distance stops at 0.25.
    s.chase_yaw = PI - 0.001f;
    s.chase_distance = 0.26f;
    chase_camera_controls(&s, &v);
    EXPECT_FLOAT_EQ(s.chase_yaw, -PI);
    EXPECT_FLOAT_EQ(s.chase_distance, 0.25f);
    chase_camera_controls(&s, &v);
    EXPECT_FLOAT_EQ(s.chase_distance, 0.25f);
}

// ---- the free camera

TEST(FreeCamera, StepTableOfSpeedTurnAndPitch)
{
    TestGround flat([](float, float) { return 0.0f; });
    // The control at index is held at value for the given number of steps from rest. Throttle adds
    // 80 ft/s^2 and drag takes 60, so one step leaves 20 x T. Half throttle adds 40, less than the
    // drag, so the camera stays put.
    struct Case {
        const char *what;
        int index;
        float value;
        int steps;
        float want_speed, want_yaw_rate, want_pitch;
    } cases[] = {
        {"one step of throttle: +80, -60", CV_THROTTLE, 1, 1, 20 * T, 0, 0},
        {"throttle held: 100 less one step of drag", CV_THROTTLE, 1, 2000, 100 - 60 * T, 0, 0},
        {"brake held: the same backwards", CV_FRONT_BRAKE, 1, 2000, -100 + 60 * T, 0, 0},
        {"half throttle does nothing", CV_THROTTLE, 0.5f, 10, 0, 0, 0},
        {"steer: pi rad/s^2", CV_STEER, 1, 1, 0, PI * T, 0},
        {"steer held: 3 pi/8 rad/s", CV_STEER, 1, 256, 0, 3 * PI / 8, 0},
        {"pitch held up: 0.45 pi at most", CV_SHIFT, 1, 2000, 0, 0, 1.4137167f},
        {"pitch held down", CV_SHIFT, -1, 2000, 0, 0, -1.4137167f},
    };
    for (const Case &c : cases) {
        MainLoopState s = fresh_state();
        free_camera_pos[0] = 64;
        free_camera_pos[1] = 1000;
        free_camera_pos[2] = 64;
        ControlVector v{};
        v.v[c.index] = c.value;
        for (int i = 0; i < c.steps; i++)
            free_camera_step(&s, &v, nullptr, nullptr, &flat.t);
        EXPECT_NEAR(s.free_speed, c.want_speed, 1e-4f) << c.what;
        EXPECT_NEAR(s.free_yaw_rate, c.want_yaw_rate, 1e-5f) << c.what;
        EXPECT_NEAR(s.free_pitch, c.want_pitch, 1e-5f) << c.what;
        EXPECT_LE(fabsf(s.free_speed), 100) << c.what;
    }
}

TEST(FreeCamera, ReleasedItSlowsAt60FtPerS2)
{
    MainLoopState s = fresh_state();
    s.free_speed = 90;
    ControlVector none{};
    for (int i = 0; i < 128; i++)
        free_camera_step(&s, &none, nullptr, nullptr, nullptr);
    EXPECT_NEAR(s.free_speed, 30, 1e-3f);
    // Another second would take 60 off the remaining 30; the drag must stop at exactly 0 and not
    // start the camera backwards.
    for (int i = 0; i < 128; i++)
        free_camera_step(&s, &none, nullptr, nullptr, nullptr);
    EXPECT_EQ(s.free_speed, 0);
}

// Diving into the ground at full speed: never below 2 ft over the smoothed
// ground, on the flat, on a ramp and at the grid's high edge.
TEST(FreeCamera, KeepsTwoFeetOverTheGround)
{
    // h is a plain function pointer, which works because none of the lambdas captures. The last
    // two cases start near and past the high edge, 128 ft, where part of the averaging circle lies
    // off the grid.
    struct Case { const char *what; float (*h)(float, float); float x, z; } cases[] = {
        {"flat", [](float, float) { return 50.0f; }, 64, 64},
        {"ramp", [](float x, float) { return 0.5f * x; }, 64, 64},
        {"ramp rising to the grid's edge", [](float x, float) { return 2 * x; }, 127, 64},
        {"beyond the grid's edge", [](float x, float) { return 2 * x; }, 140, 64},
    };
    for (const Case &c : cases) {
        TestGround ground(c.h);
        MainLoopState s = fresh_state();
        s.free_pitch = -1.4137167f;
        s.free_speed = 100;
        free_camera_pos[0] = c.x;
        free_camera_pos[1] = 400;
        free_camera_pos[2] = c.z;
        ControlVector dive{};
        dive.v[CV_THROTTLE] = 1;
        dive.v[CV_SHIFT] = -1;
        float lowest = 1e9f;
        // 8 seconds of flight. At 100 ft/s and 81 degrees down, the 350 ft to the flat ground take
        // about 3.5 s, and the remaining steps are spent at the ground.
        for (int i = 0; i < 1024; i++) {
            free_camera_step(&s, &dive, nullptr, nullptr, &ground.t);
            float over = free_camera_pos[1] - ground_height(&ground.t, free_camera_pos[0],
                                                            free_camera_pos[2]);
            lowest = fminf(lowest, over);
            float smooth = main_camera_ground_height(&ground.t, free_camera_pos[0],
                                                     free_camera_pos[2], 10);
            ASSERT_GE(free_camera_pos[1], smooth + 2 - 1e-3f) << c.what << " step " << i;
        }
        EXPECT_GE(lowest, 2 - 1e-3f) << c.what;
        EXPECT_LT(lowest, 2.5f) << c.what;   // it did reach the ground
    }
}

TEST(FreeCamera, SitDabTurnsItTowardTheBike)
{
    MainLoopState s = fresh_state();
    free_camera_pos[0] = 0;
    free_camera_pos[1] = 10;
    free_camera_pos[2] = 0;
    const float bike[3] = {100, 10, 0}, still[3] = {0, 0, 0};   // due +x: yaw pi/2
    ControlVector dab{};
    dab.v[CV_DAB] = 1;
    for (int i = 0; i < 8 * 128; i++)
        free_camera_step(&s, &dab, bike, still, nullptr);
    EXPECT_NEAR(s.free_yaw, PI / 2, 0.02f);
    EXPECT_NEAR(s.free_pitch, 0, 0.02f);
}

// The tracking commands, worked out here from the bike's place and motion:
// yaw command = follow rate (dropped against the error) + the error within
// +-pi/2; pitch command = error x pi/4 + follow rate (dropped the same way).
// Each case starts a rate within one step's reach of its command, so one step
// lands the rates on the commands.
TEST(FreeCamera, TrackingCommandsFromTheBikesPlaceAndMotion)
{
    // One turn is enough: a0, a1 and the yaws used here lie within pi of zero, so a difference is
    // at most 2 pi.
    auto wrap = [](double a) { return a > M_PI ? a - 2 * M_PI : a < -M_PI ? a + 2 * M_PI : a; };
    auto clamp = [](double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; };
    struct Case {
        const char *what;
        float yaw, pitch;
        float p[3], v[3];
        int paused;
    } cases[] = {
        {"crossing ahead, away from the error", 0, 0, {10, 0, 40}, {20, 0, 0}, 0},
        {"crossing ahead, against the error", 0, 0, {10, 0, 40}, {-20, 0, 0}, 0},
        {"far to the side: the error is capped", 0, 0, {40, 0, -10}, {0, 0, 0}, 0},
        {"across the back: the error wraps", 3.0f, 0, {-7.0560004f, 0, -49.499625f}, {0, 0, 5}, 0},
        {"climbing above", 0, 0.1f, {0, 20, 40}, {0, 10, 0}, 0},
        {"falling above", 0, 0.1f, {0, 20, 40}, {0, -10, 0}, 0},
        {"paused: no follow rates", 0, 0, {10, 15, 40}, {20, 8, 0}, 1},
    };
    for (const Case &c : cases) {
        double px = c.p[0], py = c.p[1] - 10, pz = c.p[2];   // the camera stands at (0, 10, 0)
        // Where the bike will be one step later; the change in angle over that step, divided by T,
        // is the follow rate.
        double qx = px + c.v[0] * (double)T, qy = py + c.v[1] * (double)T, qz = pz + c.v[2] * (double)T;
        double a0 = atan2(px, pz), a1 = atan2(qx, qz);
        double b0 = atan2(py, hypot(px, pz)), b1 = atan2(qy, hypot(qx, qz));
        double r = c.paused ? 0 : clamp(wrap(a1 - a0) / T, -2 * M_PI, 2 * M_PI);
        // In the wrap case a0 is -3.0 and the yaw 3.0: the difference, -6.0, becomes 0.283, a
        // short turn instead of nearly a full one.
        double e = wrap(a0 - c.yaw);
        // A follow rate against the error is dropped, as it would turn the camera away from the
        // bike. With the bike at x = 10, z = 40 and moving at -20 along x, the error is 0.245 and
        // the rate -0.47, so the command is 0.245; moving at +20 it is about 0.715.
        if (r * e < 0)
            r = 0;
        // The bike at x = 40, z = -10 is 1.816 rad off, so the error counts as pi/2, 1.571.
        double yaw_command = r + clamp(e, -M_PI / 2, M_PI / 2);
        double q = c.paused ? 0 : clamp((b1 - b0) / T, -2 * M_PI, 2 * M_PI);
        double f = b0 - c.pitch;
        if (q * f < 0)
            q = 0;
        // Here the error is scaled and not capped: climbing gives 0.145 x 0.785 + 0.235 = 0.349,
        // while falling drops the rate and leaves 0.114.
        double pitch_command = f * M_PI / 4 + q;

        MainLoopState s = fresh_state();
        s.paused = c.paused;
        s.free_yaw = c.yaw;
        s.free_pitch = c.pitch;
        // The starting rates are off by 0.3 pi T, about 0.0074: within one step's reach but well
        // beyond the 0.002 tolerance, so a step that did nothing would fail. Yaw begins above its
        // command and pitch below, which tries both directions.
        s.free_yaw_rate = (float)(yaw_command + 0.3 * PI * T);
        s.free_pitch_rate = (float)(pitch_command - 0.3 * PI * T);
        free_camera_pos[0] = 0;
        free_camera_pos[1] = 10;
        free_camera_pos[2] = 0;
        ControlVector dab{};
        dab.v[CV_DAB] = 1;
        free_camera_step(&s, &dab, c.p, c.v, nullptr);
        EXPECT_NEAR(s.free_yaw_rate, yaw_command, 2e-3) << c.what;
        EXPECT_NEAR(s.free_pitch_rate, pitch_command, 2e-3) << c.what;
    }
}

TEST(CameraGroundHeight, MeanOfTheCircleClampedAtTheEdges)
{
    TestGround flat([](float, float) { return 7.0f; });
    EXPECT_FLOAT_EQ(main_camera_ground_height(&flat.t, 64, 64, 10), 7);
    EXPECT_FLOAT_EQ(main_camera_ground_height(&flat.t, -500, 900, 10), 7);
    TestGround ramp([](float x, float) { return x; });
    // A ramp is its own mean around a point well inside.
    EXPECT_NEAR(main_camera_ground_height(&ramp.t, 64, 64, 10), 64, 1e-3f);
    // Near the high edge the clamped mean would dip under the ground itself.
    EXPECT_GE(main_camera_ground_height(&ramp.t, 126, 64, 10), ground_height(&ramp.t, 126, 64));
    // Not a number must give a height too, here 0, and a huge coordinate the high edge's 128;
    // turned into a grid index unchecked, either could read outside the array.
    EXPECT_FLOAT_EQ(main_camera_ground_height(&ramp.t, NAN, 64, 10), 0);
    EXPECT_FLOAT_EQ(main_camera_ground_height(&ramp.t, 1e30f, 64, 10), 128);
}

// ---- the view cycle and rider switching

TEST(Views, CycleTable)
{
    struct Case { int from, editor, to; } cases[] = {
        {VIEW_RIDER, 0, VIEW_CHASE}, {VIEW_RIDER, 1, VIEW_EDITOR}, {VIEW_EDITOR, 1, VIEW_CHASE},
        {VIEW_CHASE, 0, VIEW_FREE},  {VIEW_FREE, 0, VIEW_RIDER},   {VIEW_TITLE, 1, VIEW_TITLE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(view_cycle(c.from, c.editor), c.to) << c.from << " " << c.editor;
}

TEST(Views, RiderSwitchingWalksTheStandingsAndStopsAtTheEnds)
{
    standings_count = 3;
    standings[0].slot = 4;
    standings[1].slot = 1;
    standings[2].slot = 7;
    // Places are 0, 1, 2 for slots 4, 1, 7. The unknown slot 9 counts as place 3: both +1 and -1
    // then end at place 2, slot 7.
    struct Case { int viewed, delta, want; } cases[] = {
        {1, +1, 7}, {1, -1, 4}, {7, +1, 7}, {4, -1, 4},
        {9, +1, 7}, {9, -1, 7},   // not in the standings: from past the last
    };
    for (const Case &c : cases)
        EXPECT_EQ(rider_switch_slot(c.viewed, c.delta), c.want) << c.viewed << " " << c.delta;
    // With no standings the viewed slot comes back as it was, though the old entries are still in
    // the array.
    standings_count = 0;
    EXPECT_EQ(rider_switch_slot(1, +1), 1);
}

// The player's own rider keeps the view offline unless spying.
TEST(Views, TheKeysSwitchFromThePlayersRiderOnlyWhenSpying)
{
    GateCourse course({0}, {1, 0});
    course.add_bike(0);   // local
    course.add_bike(2);
    rider_kinds[2] = RIDER_ROBOT;
    standings_count = 2;
    standings[0].slot = 0;
    standings[1].slot = 2;
    viewed_slot = 0;
    spy_mode = 0;
    views_rider_next(nullptr);
    EXPECT_EQ(viewed_slot, 0);
    spy_mode = 1;
    views_rider_next(nullptr);
    EXPECT_EQ(viewed_slot, 2);
    spy_mode = 0;
    views_rider_previous(nullptr);   // a robot is viewed: the keys work
    EXPECT_EQ(viewed_slot, 0);
    standings_count = 0;
}

TEST(Views, LeavingTheEditorLiftsABuriedBikeClearOfTheGround)
{
    GateCourse course({0}, {1, 0});   // flat ground at height 0
    Bike *bike = course.add_bike(0);
    dBodyID frame = bike_get_frame_body(bike);
    bike_translate(bike, 200 - (float)dBodyGetPosition(frame)[0], -(float)dBodyGetPosition(frame)[1],
                   0);   // the frame at ground level: the wheels deep in the ground
    ASSERT_TRUE(collide_bike_terrain(bike));
    // The check leaves contact joints in contact_group; they are removed after each one so they do
    // not add up.
    dJointGroupEmpty(contact_group);
    views_lift_bike(bike);
    float lifted = (float)dBodyGetPosition(frame)[1];
    EXPECT_GT(lifted, 0.5f);
    bike_translate(bike, 0, 0.125f, 0);   // where the last step found it clear
    EXPECT_FALSE(collide_bike_terrain(bike));
    dJointGroupEmpty(contact_group);
    // The tries are 1/4 ft apart, so 3/8 ft below the clear place is 1/8 ft under the last one
    // that touched.
    bike_translate(bike, 0, -0.375f, 0);   // one step lower it touched
    EXPECT_TRUE(collide_bike_terrain(bike));
    dJointGroupEmpty(contact_group);
}

// The lift tries 1/8 ft up, then 1/4 ft more at a time, and puts the bike
// back 1/8 ft from the first clear place: it ends a whole number of quarter
// feet above where it started.
TEST(Views, LeavingTheEditorLowersTheClearBikeByAnEighth)
{
    GateCourse course({0}, {1, 0});
    Bike *bike = course.add_bike(0);
    dBodyID frame = bike_get_frame_body(bike);
    for (float start : {0.0f, -0.3f, -1.1f}) {
        bike_translate(bike, 200 - (float)dBodyGetPosition(frame)[0],
                       start - (float)dBodyGetPosition(frame)[1], 0);
        double before = dBodyGetPosition(frame)[1];
        views_lift_bike(bike);
        double rise = dBodyGetPosition(frame)[1] - before;
        double quarters = rise / 0.25;
        EXPECT_NEAR(quarters, round(quarters), 1e-3) << "from " << start << ": rose " << rise;
        // A rise of 0 would mean the first try, 1/8 ft up, was already clear; from these starts at
        // least one more is needed: 1/8 + 1/4 - 1/8 = 0.25 ft.
        EXPECT_GT(rise, 0.2) << "from " << start;
    }
}

namespace {
std::vector<std::string> status_texts;
void capture_status(float, float, float, float, const char *text)
{
    if (status_texts.empty() || status_texts.back() != text)   // the shadow, then the text
        status_texts.push_back(text);
}
}  // namespace

// "Paused" while paused unless hidden; the warm-up line for a local rider
// online who has no race slot yet.
TEST(Views, StatusLinesTable)
{
    GateCourse course({0}, {1, 0});
    Bike *bike = course.add_bike(0);
    (void)bike;
    struct Case {
        int paused, show_paused, local, online, slot;
        std::vector<std::string> want;
    } cases[] = {
        {1, 1, 1, 0, 0, {"Paused"}},
        {1, 0, 1, 0, 0, {}},
        {0, 1, 1, 0, 0, {}},
        {0, 1, 1, 1, RACE_NO_SLOT, {"Warmup mode - collisions disabled"}},
        {1, 1, 1, 1, RACE_NO_SLOT, {"Paused", "Warmup mode - collisions disabled"}},
        {0, 1, 1, 1, 3, {}},
        {0, 1, 0, 1, RACE_NO_SLOT, {}},
    };
    font_text_hook = capture_status;
    int saved_socket = net_socket, saved_slot = race_slot, saved_viewed = viewed_slot;
    for (const Case &c : cases) {
        MainLoopState s = fresh_state();
        s.paused = c.paused;
        s.show_paused = c.show_paused;
        viewed_slot = 0;
        rider_kinds[0] = c.local ? RIDER_LOCAL : RIDER_REMOTE;
        net_socket = c.online ? 5 : -1;
        race_slot = c.slot;
        status_texts.clear();
        views_paused_texts_draw(&s);
        EXPECT_EQ(status_texts, c.want) << c.paused << c.show_paused << c.local << c.online << c.slot;
    }
    font_text_hook = nullptr;
    net_socket = saved_socket;
    race_slot = saved_slot;
    viewed_slot = saved_viewed;
}

// ---- demo jumps

namespace {

// A version-5 demo of two riders; in frame k the first rider's frame stands
// at x = k and the second's at x = 500 + k.
struct TwoRiderDemo {
    GateCourse course{{0}, {1, 0}};
    TempDir dir;
    std::string path = dir.file("two.zvdemo");
    std::string header = "ZV05 2 0 3 1792\nrabbithill\ntc125|||||\n1\ntc125|||||\n2\n";
    Bike *bikes[2];

    // Writes the demo by moving the live bikes and packing their states, first rider then second,
    // so frame k begins at the header's size + k x 2 x PACKED_STATE_SIZE. The playback globals are
    // then set by hand to match the file, without reading the header.
    explicit TwoRiderDemo(int frames)
    {
        bikes[0] = course.add_bike(0, "1");
        // Slot 3, not 1, so that a mix-up of a rider's place in the file with its slot would show.
        bikes[1] = course.add_bike(3, "2");
        std::string data = header;
        for (int k = 0; k < frames; k++) {
            for (int r = 0; r < 2; r++) {
                place(bikes[r], r ? 500.0f + k : (float)k);
                uint8_t state[PACKED_STATE_SIZE];
                bike_pack_state(bikes[r], state);
                data.append((const char *)state, PACKED_STATE_SIZE);
            }
        }
        write_file(path, data);
        demo_read_stream = vfs_open(path.c_str(), "rb");
        demo_header_size = (int)header.size();
        demo_rider_count = 2;
        demo_version = 5;
        rider_kinds[0] = rider_kinds[3] = RIDER_REMOTE;
    }
    ~TwoRiderDemo()
    {
        demo_close_streams();
        race_clock.tick = 0;
    }
    static void place(Bike *bike, float x)
    {
        const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
        bike_translate(bike, x - (float)p[0], 0, 0);
    }
    static float x_of(Bike *bike) { return (float)dBodyGetPosition(bike_get_frame_body(bike))[0]; }
};

}  // namespace

TEST(Replay, RewindFromTick100GoesToTheStartAndSkipMovesOneSecond)
{
    TwoRiderDemo demo(400);
    ASSERT_NE(demo_read_stream, nullptr);
    bike_set_gates_passed(demo.bikes[0], 3);
    // 100 - 128 is before the start, so the jump goes to frame 0. It reads two frames, 0 and 1,
    // and so ends at tick 2, not 0.
    race_clock.tick = 100;
    ASSERT_TRUE(replay_jump_allowed());
    replay_rewind(nullptr);
    EXPECT_EQ(race_clock.tick, 2);
    // frames 0 and 1 were read: the next frame read is 2, the bikes stand at frame 1
    EXPECT_EQ(demo_read_stream->position, demo_header_size + 2 * 2 * PACKED_STATE_SIZE);
    EXPECT_NEAR(TwoRiderDemo::x_of(demo.bikes[0]), 1, 0.01f);
    EXPECT_NEAR(TwoRiderDemo::x_of(demo.bikes[1]), 501, 0.05f);
    // gate progress is not undone: the riders pass those gates again first
    EXPECT_EQ(bike_get_gates_passed(demo.bikes[0]), 3);

    replay_skip(nullptr);
    // 2 + 128 = 130: frames 128 and 129 were read, so the bikes stand at frame 129.
    EXPECT_EQ(race_clock.tick, 130);
    EXPECT_EQ(demo_read_stream->position, demo_header_size + 130 * 2 * PACKED_STATE_SIZE);
    EXPECT_NEAR(TwoRiderDemo::x_of(demo.bikes[0]), 129, 0.05f);
    race_clock.tick = 300;
    replay_skip(nullptr);   // past the end: the seek fails and nothing changes
    EXPECT_EQ(race_clock.tick, 300);
    EXPECT_NEAR(TwoRiderDemo::x_of(demo.bikes[0]), 129, 0.05f);
}

TEST(Replay, RefusedWithARobotOrThePlayerOrWhileRecording)
{
    TwoRiderDemo demo(200);
    race_clock.tick = 150;
    // Slot 3 is the demo's second rider. One rider that is not RIDER_REMOTE is enough to refuse
    // the jump, and the tick stays at 150.
    rider_kinds[3] = RIDER_ROBOT;
    replay_rewind(nullptr);
    EXPECT_EQ(race_clock.tick, 150);
    rider_kinds[3] = RIDER_LOCAL;
    replay_skip(nullptr);
    EXPECT_EQ(race_clock.tick, 150);
    rider_kinds[3] = RIDER_REMOTE;
    demo_write_stream = demo_read_stream;   // a stand-in: any recording stream
    EXPECT_FALSE(replay_jump_allowed());
    // Has to be null again before the demo is destroyed, or the same stream would be in both
    // pointers when they are closed.
    demo_write_stream = nullptr;
    EXPECT_TRUE(replay_jump_allowed());
    Stream *played = demo_read_stream;
    demo_read_stream = nullptr;
    EXPECT_FALSE(replay_jump_allowed());
    demo_read_stream = played;
    demo_header_size = 2000000000;   // a header the seek cannot reach
    race_clock.tick = 150;
    // 150 - 128 = 22 is a frame the file has, so it is the header size that makes this fail; the
    // tick must not move when the seek does not work.
    EXPECT_FALSE(replay_jump(-128));
    EXPECT_EQ(race_clock.tick, 150);
}

// ---- captures

TEST(Screenshots, NumberedAfterTheLargestKnownFile)
{
    const char *names[] = {"screenshot001.png", "screenshot007.png", "screenshots/x",
                           "screenshot.png",    "demos/screenshot9.png", "Screenshot003.png",
                           nullptr};
    screenshot_counter = 0;
    // 7 is the largest that counts. screenshot9.png is in a folder, Screenshot003.png has a
    // capital and screenshot.png has no number; had the 9 counted, the result would be 10.
    EXPECT_EQ(screenshot_next_number(names), 8);
    // The list is the same and still ends at 007, yet the number moves on: the counter remembers
    // what was given out.
    EXPECT_EQ(screenshot_next_number(names), 9);
    EXPECT_EQ(screenshot_counter, 10);
    const char *none[] = {nullptr};
    screenshot_counter = 0;
    EXPECT_EQ(screenshot_next_number(none), 1);
    const char *huge[] = {"screenshot99999999999999999999.png", nullptr};
    screenshot_counter = 0;
    // Twenty nines do not fit an int. The number is held at 99999999, so adding 1 cannot overflow.
    EXPECT_EQ(screenshot_next_number(huge), 100000000);
    char name[32];
    snprintf(name, sizeof(name), "screenshot%03d.png", 8);
    EXPECT_STREQ(name, "screenshot008.png");
    screenshot_counter = 0;
}

TEST(VideoFrames, BinaryPpmTopRowFirst)
{
    TempDir dir;
    std::string path = dir.file("v.ppm");
    FILE *out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const unsigned char pixels[2 * 2 * 3] = {1, 2, 3, 4, 5, 6,      // bottom row
                                             7, 8, 9, 10, 11, 12};  // top row
    ASSERT_TRUE(video_frame_put(out, pixels, 2, 2));
    fclose(out);
    std::string want = "P6\n2 2\n255\n";
    // A row is 2 x 3 = 6 bytes, so the top row starts at byte 6. The file has to hold 12 pixel
    // bytes with no padding between rows.
    want += std::string((const char *)pixels + 6, 6) + std::string((const char *)pixels, 6);
    EXPECT_EQ(read_text(path), want);
}

TEST(VideoFrames, AClosedPipeFailsTheWriteInsteadOfEndingTheProgram)
{
    // By default, writing to a pipe without a reader ends the process, and the test with it;
    // ignored, the write fails with EPIPE.
    signal(SIGPIPE, SIG_IGN);   // as the program's start-up does
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    FILE *out = fdopen(fds[1], "wb");
    ASSERT_NE(out, nullptr);
    static unsigned char pixels[64 * 64 * 3];
    EXPECT_FALSE(video_frame_put(out, pixels, 64, 64));
    EXPECT_EQ(errno, EPIPE);
    fclose(out);
}

// ---- the chat line

namespace {

// Presents itself as the installed track list by pointing the globals at its own arrays, so it
// must outlive their use; the destructor clears them.
struct InstalledTrack {
    char *folders[2] = {(char *)"rabbithill", (char *)"other"};
    char *long_names[2] = {(char *)"Rabbit Hill", (char *)"Other"};
    InstalledTrack()
    {
        track_folders = folders;
        track_long_names = long_names;
        track_count = 2;
        track_name = "rabbithill";
        first_lap_gate_count = 3;
        normal_lap_gate_count = 12;
        // Gives 0a, 1b, 2c and so on; entry 15 is 265, which wraps to 09. Both 0a and 09 need
        // their leading zero in the hash line.
        for (int i = 0; i < 20; i++)
            track_digest[i] = (unsigned char)(i * 17 + 10);
    }
    ~InstalledTrack()
    {
        track_folders = nullptr;
        track_long_names = nullptr;
        track_count = 0;
        track_name = nullptr;
    }
};

}  // namespace

TEST(Chat, SaveTrackInfoWritesTheFiveLines)
{
    InstalledTrack track;
    std::string file = race_test_home() + "rabbithill.trackinfo";
    write_file(file, "old contents that are longer than the new ones, to be replaced whole\n");
    EXPECT_EQ(chat_submit("/savetrackinfo"), 1);
    EXPECT_EQ(read_text(file), "dir=rabbithill\nlongname=Rabbit Hill\nfirstlap=3\nnormallap=12\n"
                               "hash=0a1b2c3d4e5f708192a3b4c5d6e7f8091a2b3c4d\n");
    EXPECT_EQ(last_message(), "Track info saved to rabbithill.trackinfo");
}

TEST(Chat, SaveTrackInfoOnlyForAnInstalledTrack)
{
    InstalledTrack track;
    // The first would lead out of the folder if pasted into a file name. For both the command
    // still counts as handled, with 1, but no message is posted.
    const char *names[] = {"../../escape", "notinstalled"};
    for (const char *name : names) {
        track_name = name;
        message_clear();
        EXPECT_EQ(chat_submit("/savetrackinfo"), 1) << name;
        EXPECT_EQ(last_message(), "") << name;
    }
    EXPECT_TRUE(read_text(race_test_home() + "notinstalled.trackinfo").empty());
    track_name = nullptr;   // the title screen: nothing
    EXPECT_EQ(chat_submit("/savetrackinfo"), 1);
    EXPECT_EQ(last_message(), "");
}

TEST(Chat, SlashCommandTable)
{
    // The lines run in order and share state: the second togglespy turns spying off again, and
    // /bboptx shows the 5 set by the line before. Names match exactly, with letter case and
    // trailing spaces counting, except that bbopt accepts more text after it; its number is held
    // within 0 to 64.
    struct Case {
        const char *line;
        int handled;
        const char *message;   // null: none posted
    } cases[] = {
        {"/SaveTrackInfo", 0, nullptr},
        {"/togglespy ", 0, nullptr},
        {"/togglespy", 1, "Spy mode ON"},
        {"\\togglespy", 1, "Spy mode OFF"},
        {"/bbopt", 1, "Billboard optimization window is now 8"},
        {"/bbopt 16", 1, "Billboard optimization window is now 16"},
        {"/bbopt    5 and more", 1, "Billboard optimization window is now 5"},
        {"/bboptx", 1, "Billboard optimization window is now 5"},
        {"/bbopt 2147483647", 1, "Billboard optimization window is now 64"},
        {"/bbopt -3", 1, "Billboard optimization window is now 0"},
        {"/renderstats", 1, nullptr},
        {"/renderstats ", 0, nullptr},
        {"/", 0, nullptr},
    };
    spy_mode = 0;
    billboard_optimize_lookahead = 8;
    for (const Case &c : cases) {
        message_clear();
        hud_render_stat_max[3] = 99;
        EXPECT_EQ(chat_submit(c.line), c.handled) << c.line;
        EXPECT_EQ(last_message(), c.message ? c.message : "") << c.line;
    }
    EXPECT_EQ(spy_mode, 0);
    EXPECT_EQ(draw_render_stats, 1);
    EXPECT_EQ(hud_render_stat_max[3], 99);   // the last line was refused
    chat_submit("/renderstats");
    EXPECT_EQ(hud_render_stat_max[3], 0);
    billboard_optimize_lookahead = 8;
    draw_render_stats = 0;
}

namespace {

std::string sent;
int sends;
void fake_send(const char *text)
{
    sent = text;
    sends++;
}

}  // namespace

TEST(Chat, OneLineEveryTwoSecondsOfGameClock)
{
    double clock_before = game_clock;
    last_chat_time = 0;
    chat_send = nullptr;
    game_clock = 10;
    EXPECT_EQ(chat_submit("hello"), 1);   // offline: dropped, but it counts
    EXPECT_EQ(last_message(), "Not connected to server");
    chat_send = fake_send;
    sends = 0;
    game_clock = 12;   // not more than 2 s later
    EXPECT_EQ(chat_submit("again"), 0);
    EXPECT_EQ(last_message(), "No one likes a spammer");
    EXPECT_EQ(sends, 0);
    // 2.001 s after the line at 10, so it passes. The refusal at 12 did not restart the wait; had
    // it, this line would be refused too.
    game_clock = 12.001;
    EXPECT_EQ(chat_submit(std::string(119, 'a').c_str()), 1);
    EXPECT_EQ(sent, std::string(119, 'a'));
    game_clock = 20;
    EXPECT_EQ(chat_submit(std::string(600, 'b').c_str()), 1);
    EXPECT_EQ(sent.size(), 466u);
    EXPECT_EQ(last_chat_time, 20);
    // The offline line and the refused one were not sent.
    EXPECT_EQ(sends, 2);
    chat_send = nullptr;
    last_chat_time = 0;
    game_clock = clock_before;
}
