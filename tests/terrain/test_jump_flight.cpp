// test_jump_flight.cpp — the flight model the line teacher takes its jump
// speeds from: where a point carried along a ground profile comes down.

#include <gtest/gtest.h>
#include <math.h>

#include "tools/datagen/jump_flight.h"

using namespace course;

namespace {

const double DEG = 3.14159265358979323846 / 180;

// A straight ramp up from s = 0 at `angle` to a lip of `lip` ft, then a
// drop to the flat ground at 0.
struct Ramp {
    double angle, lip;
    double length() const { return lip / tan(angle); }
    double operator()(double s) const { return s < 0 || s > length() ? 0 : s * tan(angle); }
};

// Distance beyond the lip a throw at v along the ramp lands on the flat:
// y = lip + v sin(a) t - g t^2 / 2 = 0.
double throw_range(const Ramp &r, double v)
{
    double vy = v * sin(r.angle), g = FLIGHT_GRAVITY;
    double t = (vy + sqrt(vy * vy + 2 * g * r.lip)) / g;
    return v * cos(r.angle) * t;
}

}  // namespace

TEST(JumpFlight, LandsWhereTheThrowFromTheLipComesDown)
{
    struct Case {
        double angle_deg, lip, v;
    } cases[] = {
        {30, 5, 30},
        {20, 3, 40},
        {45, 6, 20},
        {25, 4, 46},
    };
    for (const Case &c : cases) {
        Ramp r{c.angle_deg * DEG, c.lip};
        double expected = r.length() + throw_range(r, c.v);
        SCOPED_TRACE(testing::Message() << c.angle_deg << " deg, " << c.lip << " ft at " << c.v << " ft/s");
        // a step of the walk either side of the exact landing
        EXPECT_NEAR(flight_landing(r, -20, 400, c.v), expected, 2 * FLIGHT_STEP);
    }
}

TEST(JumpFlight, GroundThatHoldsTheRiderIsNoFlight)
{
    const double to = 300;
    // flat ground, a crest it is slow enough to follow (v^2 / R below g), a
    // drop off a small ledge whose hop is shorter than a flight
    auto flat = [](double) { return 0.0; };
    auto crest = [](double s) { return s < 30 ? -s * s / (2 * 100) : -4.5; };
    auto ledge = [](double s) { return s < 10 ? 0.5 : 0.0; };
    EXPECT_EQ(flight_landing(flat, 0, to, 50), to);
    EXPECT_EQ(flight_landing(crest, -50, to, 40), to);   // 16 ft/s^2 of the 32 it would take
    EXPECT_EQ(flight_landing(ledge, 0, to, 10), to);     // about 1.8 ft of hop
    // the same crest taken fast enough (49 ft/s^2) is flown, onto the flat after it
    double landing = flight_landing(crest, -50, to, 70);
    EXPECT_GT(landing, 30);
    EXPECT_LT(landing, to);
}

TEST(JumpFlight, SpeedIsTheFastestThatLandsInTime)
{
    struct Case {
        double angle_deg, lip, beyond;   // landing this far past the lip
    } cases[] = {
        {30, 5, 40},
        {25, 4, 25},
        {35, 6, 60},
    };
    for (const Case &c : cases) {
        Ramp r{c.angle_deg * DEG, c.lip};
        // the exact speed by bisection of the throw's range
        double lo = 1, hi = 200;
        for (int i = 0; i < 60; i++) {
            double mid = (lo + hi) / 2;
            (throw_range(r, mid) < c.beyond ? lo : hi) = mid;
        }
        SCOPED_TRACE(testing::Message() << c.angle_deg << " deg, " << c.lip << " ft, " << c.beyond << " ft");
        double v = flight_speed(r, -20, r.length() + c.beyond, 80);
        EXPECT_LE(v, lo + 0.3);
        EXPECT_GE(v, lo - 0.8);
    }
    // a ramp that never carries that far keeps the top speed
    EXPECT_EQ(flight_speed(Ramp{10 * DEG, 1}, -20, 200, 50), 50);
}
