// A bike on the generated starter track: released on the start straight at
// full throttle it rides to the first berm and stays finite.

#include <gtest/gtest.h>
#include <math.h>

#include "bike/bike_controls.h"
#include "bike/bike_physics.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "tests/bike/scenario.h"

TEST(StarterTrackRide, FullThrottleDownTheStartStraightReachesTheFirstBerm)
{
    track_name = "rabbithill";
    ASSERT_EQ(track_is_installed("rabbithill"), 1) << "the build writes it into ZV_HOME";
    ASSERT_EQ(track_load(), 1);
    {
        Scenario s{Scenario::OnLoadedTrack{}};
        // just past the finish line beyond the starting gates, along the lap
        const Checkpoint &start = checkpoints[0];
        float x = start.pos[0] + start.dir[0] * 10, z = start.pos[2] + start.dir[2] * 10;
        Bike *b = s.add_bike(x, z, atan2f(-start.dir[0], -start.dir[2]));
        bike_set_auto_shift(b, 1);
        // the first turn begins where the straight ends, 400 ft from its start
        // and 340 ft past the finish line
        const float berm_x = start.pos[0] + 340;
        ASSERT_LT(x, berm_x);
        float p[3] = {x, 0, z};
        int steps = 0;
        for (; steps < 10 * 128 && p[0] < berm_x; steps++) {
            bike_set_throttle(b, 1);
            bike_set_clutch(b, 1);
            ASSERT_TRUE(s.step()) << steps;
            frame_position(b, p);
        }
        EXPECT_GE(p[0], berm_x) << "stopped short after " << steps << " steps";
        EXPECT_LT(fabsf(p[2] - z), 12) << "left the track surface";
        EXPECT_TRUE(s.finite());
    }
    track_free();
    track_name = nullptr;
}
