// test_course_plan.cpp — the course plans the track generator and the line
// teacher share: a closed, unbroken lap, nearest-point lookups that invert
// the centreline, and the second track's technical features.

#include <gtest/gtest.h>
#include <math.h>

#include "tools/datagen/course.h"

using namespace course;

namespace {

struct Plan {
    const char *name;
    Course (*make)(void);
};
const Plan PLANS[] = {{"rabbithill", rabbithill_course}, {"foxhollow", foxhollow_course}};

Course built(const Plan &p)
{
    Course c = p.make();
    std::string error;
    EXPECT_TRUE(course_build(&c, WORLD, &error)) << p.name << ": " << error;
    return c;
}

}  // namespace

TEST(CoursePlan, LapIsUnbrokenAndClosesOnItself)
{
    for (const Plan &p : PLANS) {
        SCOPED_TRACE(p.name);
        Course c = built(p);
        ASSERT_GT(c.lap, 1000);
        // a step of lap is as much ground, the direction turning smoothly;
        // the last step ends where the lap began
        int steps = (int)ceil(c.lap / 0.5);
        double ds = c.lap / steps, px, pz, pdx, pdz, worst_step = 0, worst_turn = 0;
        course_at(c, 0, &px, &pz, &pdx, &pdz);
        for (int n = 1; n <= steps; n++) {
            double x, z, dx, dz;
            course_at(c, n * ds - (n == steps ? 1e-9 : 0), &x, &z, &dx, &dz);
            worst_step = fmax(worst_step, fabs(hypot(x - px, z - pz) - ds));
            worst_turn = fmax(worst_turn, acos(fmin(1, dx * pdx + dz * pdz)));
            EXPECT_NEAR(dx * dx + dz * dz, 1, 1e-9);
            px = x; pz = z; pdx = dx; pdz = dz;
        }
        EXPECT_LT(worst_step, 0.01);
        EXPECT_LT(worst_turn, ds / 40 + 1e-6);   // no arc tighter than 40 ft
        double x0, z0, dx0, dz0;
        course_at(c, 0, &x0, &z0, &dx0, &dz0);
        EXPECT_NEAR(px, x0, 1e-6);
        EXPECT_NEAR(pz, z0, 1e-6);
    }
}

// The stadium's half circles are exact: the lap is two straights and a circle.
TEST(CoursePlan, StadiumLapLength)
{
    Course c = built(PLANS[0]);
    EXPECT_NEAR(c.lap, 2 * (RH_RIGHT_X - RH_LEFT_X) + 2 * PI * RH_RADIUS, 1e-6);
    ASSERT_EQ(c.turns.size(), 2u);
    EXPECT_NEAR(c.turns[0].from, RH_RIGHT_X - RH_LEFT_X, 1e-6);
    EXPECT_NEAR(c.turns[0].to - c.turns[0].from, PI * RH_RADIUS, 1e-6);
}

TEST(CoursePlan, NearestPointInvertsTheCentreline)
{
    struct Case { double s, offset; } cases[] = {{30, 0}, {123.4, 5}, {450, -9}, {700, 11.5}, {1250, -20}, {1500, 35}};
    for (const Plan &p : PLANS) {
        SCOPED_TRACE(p.name);
        Course c = built(p);
        for (const Case &k : cases) {
            double x, z, dx, dz;
            course_at(c, k.s, &x, &z, &dx, &dz);
            x += dz * k.offset;   // the right of travel
            z -= dx * k.offset;
            CoursePoint q = course_point(c, x, z);
            ASSERT_TRUE(q.near) << k.s;
            EXPECT_NEAR(q.offset, k.offset, 0.05) << k.s;
            EXPECT_NEAR(q.s, k.s, 0.1 + fabs(k.offset) * 0.02) << k.s;
        }
        EXPECT_FALSE(course_point(c, 5, 5).near) << "a world corner is far from the course";
    }
}

// Every part of the lap keeps its distance from the parts that are not its
// neighbours, so the ground built round one never climbs onto another.
TEST(CoursePlan, PartsOfTheLapStayApart)
{
    for (const Plan &p : PLANS) {
        SCOPED_TRACE(p.name);
        Course c = built(p);
        double closest = 1e9;
        for (size_t i = 0; i < c.samples.size(); i += 3)
            for (size_t j = i + 1; j < c.samples.size(); j += 3) {
                double ds = fabs(c.samples[i].s - c.samples[j].s);
                if (fmin(ds, c.lap - ds) < 250)
                    continue;
                closest = fmin(closest, hypot(c.samples[i].x - c.samples[j].x, c.samples[i].z - c.samples[j].z));
            }
        EXPECT_GT(closest, 100);
    }
}

TEST(CoursePlan, TechnicalTrackTurnsBothWaysWithItsFeatures)
{
    Course c = built(PLANS[1]);
    int left = 0, right = 0, off_camber = 0;
    for (const Turn &t : c.turns) {
        (t.right ? right : left)++;
        off_camber += t.camber > 0;
    }
    EXPECT_GE(left, 2);
    EXPECT_GE(right, 2);
    EXPECT_GE(off_camber, 1);
    int kinds[SAND + 1] = {};
    for (const Feature &f : c.features) {
        kinds[f.kind]++;
        EXPECT_GE(f.at, 100) << "clear of the start";
        EXPECT_LT(f.at, c.lap);
    }
    for (int k : {ROLLERS, DOUBLE, STEP_UP, SAND})
        EXPECT_GE(kinds[k], 1) << k;
}
