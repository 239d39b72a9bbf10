// test_line_profile.cpp — the line teacher's braking profile: every limit
// met by braking on the ground only, weaker downhill, never in the air or
// on a jump's steady run-up.

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "tools/datagen/line_profile.h"

using namespace course;

namespace {

const int N = 400;   // ft of profile

struct Profile {
    std::vector<double> v = std::vector<double>(N, 50), height = std::vector<double>(N, 0),
                        take_off = std::vector<double>(N, 0);
};

// A flight from foot i at u ft/s that lasts `air` seconds.
struct TimedFlight {
    double air;
    int operator()(int i, double u) const { return i + (int)ceil(u * air); }
};

}  // namespace

TEST(LineProfile, BrakesForALimitAtTheBrakingRateWeakerDownhill)
{
    // v(d)^2 = limit^2 + 2 (14 - 32 * fall per ft) d, d ft before the limit
    struct Case {
        double fall;   // ft per ft
        double limit;
    } cases[] = {{0, 20}, {0, 30}, {0.1, 20}, {0.25, 25}, {0.35, 25}, {0.5, 25}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "fall " << c.fall << ", limit " << c.limit);
        Profile p;
        for (int i = 0; i < N; i++)
            p.height[i] = -c.fall * i;
        p.v[300] = c.limit;
        brake_profile(p.v, p.height, p.take_off, TimedFlight{0});
        double b = fmax(14 - 32 * c.fall, 14.0 / 4);
        for (int d : {1, 20, 60}) {
            double want = fmin(50, sqrt(c.limit * c.limit + 2 * b * d));
            EXPECT_NEAR(p.v[300 - d], want, 1e-6) << d << " ft before";
        }
        EXPECT_EQ(p.v[301], 50);   // nothing after the limit changes
    }
}

TEST(LineProfile, AJumpIsTakenNoFasterThanItsLandingLeavesRoomToBrake)
{
    // Take-off at 200, a limit of 20 ft/s at 300; a flight of `air` s at
    // the take-off speed + 2 ft/s of margin. The fastest take-off u (in
    // steps of 0.5) with u^2 <= 20^2 + 2 * 14 * (100 - (u + 2) air).
    struct Case {
        double air, cap;
    } cases[] = {{0, 100}, {0.5, 100}, {1.0, 100}, {1.5, 100}, {1.0, 25}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.air << " s in the air, cap " << c.cap);
        Profile p;
        p.v[300] = 20;
        p.take_off[200] = c.cap;
        brake_profile(p.v, p.height, p.take_off, TimedFlight{c.air});
        double want = fmin(c.cap, 50);
        while (want > 10) {
            int down = 200 + (int)ceil((want + 2) * c.air);
            if (want * want <= 400 + 28 * (300 - down))
                break;
            want -= 0.5;
        }
        EXPECT_NEAR(p.v[200], want, 1e-6);
        // held through the air: from the take-off to the landing no slower
        int down = 200 + (int)ceil((want + 2) * c.air);
        for (int j = 200; j <= down; j++)
            ASSERT_EQ(p.v[j], p.v[200]) << j;
    }
}

TEST(LineProfile, TheRunUpIsRiddenWithoutBrakingForThreeSeconds)
{
    // A jump capped at 30 ft/s at 300: from 90 ft before it (3 s at 30) no
    // foot is faster than a later one, so a lower limit on the run-up is
    // met before the run-up begins; further back the braking is as usual.
    Profile p;
    p.take_off[300] = 30;
    p.v[250] = 22;
    brake_profile(p.v, p.height, p.take_off, TimedFlight{0.5});
    EXPECT_NEAR(p.v[300], 30, 1e-6);
    for (int j = 211; j < 300; j++)
        ASSERT_LE(p.v[j], p.v[j + 1]) << j;
    EXPECT_NEAR(p.v[210], 22, 1e-6);   // the run-up's first foot
    EXPECT_NEAR(p.v[200], sqrt(22.0 * 22 + 2 * 14 * 10), 1e-6);
    EXPECT_NEAR(p.v[260], 30, 1e-6);   // after the low limit it may speed up again
}

TEST(LineProfile, ALandingBelowTheLipIsMetAtTheSpeedTheFallAdds)
{
    // As above, but the ground drops `drop` ft just past the lip at 200: the
    // bike comes down at sqrt(u^2 + 2 * 32 * drop), and that must leave room
    // to brake to 20 ft/s at 300.
    struct Case {
        double air, drop;
    } cases[] = {{0.5, 0}, {0.5, 3}, {1.0, 3}, {1.0, 6}, {1.5, 6}, {1.0, -3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.air << " s in the air, " << c.drop << " ft down");
        Profile p;
        for (int i = 201; i < N; i++)
            p.height[i] = -c.drop;
        p.v[300] = 20;
        p.take_off[200] = 100;
        brake_profile(p.v, p.height, p.take_off, TimedFlight{c.air});
        double fall = c.drop > 0 ? c.drop : 0, want = 50;
        while (want > 10) {
            int down = 200 + (int)ceil((want + 2) * c.air);
            if (want * want + 64 * fall <= 400 + 28 * (300 - down))
                break;
            want -= 0.5;
        }
        EXPECT_NEAR(p.v[200], want, 1e-6);
    }
}
