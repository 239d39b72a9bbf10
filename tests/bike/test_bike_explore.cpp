#include <gtest/gtest.h>
#include <math.h>
#include "bike/bike_controls.h"
#include "bike/bike_drivetrain.h"
#include "tests/bike/scenario.h"

TEST(Explore, Settle)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256);
    for (int i = 0; i < 128 * 3; i++) {
        ASSERT_TRUE(s.step()) << i;
        if (i % 32 == 0) {
            float p[3];
            frame_position(b, p);
            printf("t=%.2f pos=%.2f %.2f %.2f v=%.3f lean=%.3f fd=%.3f rd=%.3f fork=%.3f arm=%.3f crash=%d\n",
                   i / 128.0, p[0], p[1], p[2], bike_speed(b), bike_body_lean(b->frame_body),
                   b->front_contact.depth, b->rear_contact.depth,
                   dJointGetSliderPosition(b->fork_joint), dJointGetHingeAngle(b->swingarm_joint),
                   b->crash_timer);
        }
    }
}

TEST(Explore, Throttle)
{
    Scenario s;
    Bike *b = s.add_bike(256, 400);
    s.run(1);
    bike_set_auto_shift(b, 1);
    for (int i = 0; i < 128 * 5; i++) {
        bike_set_throttle(b, 1);
        bike_set_clutch(b, 1);
        ASSERT_TRUE(s.step()) << i;
        if (i % 32 == 0) {
            float p[3];
            frame_position(b, p);
            printf("t=%.2f pos=%.2f %.2f %.2f v=%.3f lean=%.3f gear=%d rpm=%.0f fd=%.3f rd=%.3f crash=%d\n",
                   i / 128.0, p[0], p[1], p[2], bike_speed(b), bike_body_lean(b->frame_body),
                   b->gear, bike_get_rpm(b), b->front_contact.depth, b->rear_contact.depth,
                   b->crash_timer);
        }
    }
}
