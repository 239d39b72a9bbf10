/*
 * Runs short physics scenarios with one or two bikes and prints their state at intervals for
 * reading by eye. Each test builds a fresh Scenario, disturbs or drives its bikes, then steps at
 * 128 steps to the second and hands samples to one shared printing helper. The assertions cover
 * only that each step returns true; the printed values are not checked.
 */
#include <gtest/gtest.h>
#include <math.h>
#include "bike/bike_controls.h"
#include "bike/bike_drivetrain.h"
#include "bike/bike_state.h"
#include "bike/assist.h"
#include "tests/bike/scenario.h"

static void show(const char *tag, Scenario &s, Bike *b, int i)
{
    float p[3];
    frame_position(b, p);
    dVector3 f;
    // The frame's own -z axis is its forward direction, so the heading printed below is 0 when it
    // points along world -z and grows as it swings toward +x.
    dBodyVectorToWorld(b->frame_body, 0, 0, -1, f);
    printf("%s t=%.2f pos=%.2f %.2f %.2f v=%.2f head=%.3f lean=%.3f steer=%.3f fd=%.3f rd=%.3f crash=%d trouble=%d dab=%.2f\n",
           tag, i / 128.0, p[0], p[1], p[2], bike_speed(b), atan2(f[0], -f[2]),
           bike_body_lean(b->frame_body), dJointGetHingeAngle(b->steering_joint),
           b->front_contact.depth, b->rear_contact.depth, b->crash_timer, b->trouble, b->dab);
}

TEST(Explore, LeanSettle)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    bike_set_auto_dab(b, 1);
    dBodySetAngularVel(b->frame_body, 0, 0, 0.3);
    for (int i = 0; i < 128 * 3; i++) {
        ASSERT_TRUE(s.step()) << i;
        if (i % 64 == 0) show("settle", s, b, i);
    }
}

TEST(Explore, Brake)
{
    Scenario s;
    Bike *b = s.add_bike(256, 480);
    s.run(0.5);
    s.set_speed(b, 40);
    float p0[3]; frame_position(b, p0);
    for (int i = 0; i < 128 * 4; i++) {
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
        bike_set_clutch(b, 0);
        ASSERT_TRUE(s.step()) << i;
        if (i % 32 == 0) show("brake", s, b, i);
    }
}

TEST(Explore, Steer)
{
    for (float dir : {1.0f, 0.5f}) {
        // Built inside the loop so that the second steering strength starts from a new bike, not
        // from where the first run ended.
        Scenario s;
        Bike *b = s.add_bike(256, 480);
        assist_settings = ASSIST_DEFAULTS;
        assist_apply(b);
        s.run(0.5);
        s.set_speed(b, 30);
        for (int i = 0; i < 128 * 3; i++) {
            // One second of steering, steps 0 to 127, then two seconds with the bar input back at
            // 0 to show how the bike recovers.
            bike_set_steer(b, i < 128 ? dir : 0);
            bike_set_throttle(b, 0.35f);
            bike_set_clutch(b, 1);
            ASSERT_TRUE(s.step()) << i;
            if (i % 32 == 0) show(dir > 0 ? "right" : "left", s, b, i);
            if (i % 32 == 0) printf("   gear %d rpm %.0f\n", b->gear, bike_get_rpm(b));
        }
    }
}

TEST(Explore, Drop)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    bike_translate(b, 0, 2, 0);
    for (int i = 0; i < 128 * 2; i++) {
        ASSERT_TRUE(s.step()) << i;
        if (i % 32 == 0) show("drop", s, b, i);
    }
}

TEST(Explore, Flung)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    bike_set_auto_dab(b, 1);
    s.run(0.5);
    // Only the rider's body gets this velocity, so the rider is thrown up and forward relative to
    // the bike.
    dBodySetLinearVel(b->rider_body, 0, 20, -28);
    for (int i = 0; i < 128 * 10; i++) {
        ASSERT_TRUE(s.step()) << i;
        if (i % 64 == 0) show("flung", s, b, i);
    }
}

TEST(Explore, Upside)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    bike_reset_pose(b);
    // Half a turn about z, made before the shift, so the offset moves a bike that is already
    // upside down.
    bike_rotate(b, 0, 0, 1, 3.14159f);
    bike_translate(b, 256, 6.5, 256);
    for (int i = 0; i < 128 * 2; i++) {
        ASSERT_TRUE(s.step()) << i;
        if (i % 32 == 0) show("upside", s, b, i);
    }
}

TEST(Explore, Pair)
{
    Scenario s;
    Bike *a = s.add_bike(256, 256);
    Bike *b = s.add_bike(258.2f, 256);
    for (int i = 0; i < 128 * 2; i++) {
        ASSERT_TRUE(s.step()) << i;
        if (i % 32 == 0) { show("A", s, a, i); show("B", s, b, i); printf("contacts %zu\n", s.contacts().size()); }
    }
}

TEST(Explore, Walk)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    s.run(0.5);
    for (int i = 0; i < 128 * 3; i++) {
        bike_set_back_up(b, 1);
        ASSERT_TRUE(s.step()) << i;
        if (i % 64 == 0) show("walk", s, b, i);
    }
}
