// Reading recorded states with the kept orientations and joint turns and the
// quaternion turn measure against the plain reader.

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <array>
#include <random>
#include <vector>

#include "bike/bike_controls.h"
#include "bike/bike_state.h"
#include "bike/race_values.h"
#include "tests/bike/body_states.h"
#include "tests/bike/scenario.h"

namespace {

using State = std::array<uint8_t, PACKED_STATE_SIZE>;

// Four riders over a ramp, throttle and steering changing, the fastest
// thrown off the lip: the states a demo of them would hold, every step.
std::vector<std::vector<State>> ridden_states(int steps)
{
    Scenario world(GROUND_RAMP, -30);
    for (int i = 0; i < 4; i++) {
        Bike *bike = world.add_bike(200 + 8 * i, 0, 0.15f * (i - 1.5f));
        world.set_speed(bike, 15 + 10 * i);
        bike_set_clutch(bike, 1);
    }
    std::vector<std::vector<State>> states(4);
    for (int t = 0; t < steps; t++) {
        for (int i = 0; i < 4; i++) {
            Bike *bike = world.bikes[i];
            bike_set_throttle(bike, 0.5f + 0.5f * sinf(0.01f * t + i));
            bike_set_steer(bike, 0.6f * sinf(0.023f * t * (i + 1)));
            State s;
            bike_pack_state(bike, s.data());
            states[i].push_back(s);
        }
        if (!world.step())
            break;
    }
    return states;
}

struct Reading : BodyStates {
    int gear, crash_timer;
    float throttle, dab, engine_speed, feet[2][6];
};

Reading read_back(Bike *bike, const State &s, int version, int steps, int plain)
{
    bike_state_plain_read = plain;
    bike_unpack_state(bike, s.data(), version, steps);
    bike_state_plain_read = 0;
    Reading r;
    static_cast<BodyStates &>(r) = body_states_of(bike);
    r.gear = bike->gear;
    r.crash_timer = bike->crash_timer;
    r.throttle = bike->throttle;
    r.dab = bike->dab;
    r.engine_speed = bike->engine_speed;
    for (int f = 0; f < 2; f++) {
        memcpy(r.feet[f], bike->crash_feet[f].position, 3 * sizeof(float));
        memcpy(r.feet[f] + 3, bike->crash_feet[f].velocity, 3 * sizeof(float));
    }
    return r;
}

// The largest angular velocity difference (rad/s) the matrix measure's own
// float rounding explains: its arc cosine of a dot product within a few
// float steps of 1 is off by up to sqrt(2 x 4 x 2^-24) rad at a small turn,
// and by about 2^-20 / sin(turn) of the turn beyond.
double turn_tolerance(const double w[3])
{
    double per_step = sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) / 128;
    double small = sqrt(8.0 / (1 << 24));
    double rounding = per_step > small ? 1.0 / (1 << 20) / sin(fmin(per_step, 1.5)) : small;
    return 128 * rounding * 1.25 + 1e-4;
}

// Any bytes while riding (so that no crash start reads the feet); with
// unit, the two orientations are packed unit quaternions, as riders give them.
State any_state(std::mt19937 &random, bool unit)
{
    std::normal_distribution<double> normal;
    std::uniform_int_distribution<int> byte(0, 255);
    State s;
    for (uint8_t &b : s)
        b = (uint8_t)byte(random);
    s[36] &= 0xF0;
    if (unit)
        for (int at : {9, 26}) {
            double q[4], length = 0;
            for (double &c : q) {
                c = normal(random);
                length += c * c;
            }
            for (int i = 0; i < 4; i++) {
                int packed = (int)floor((q[i] / sqrt(length) + 1) * 0.5 * 0xFFFF);
                s[at + 2 * i] = (uint8_t)packed;
                s[at + 2 * i + 1] = (uint8_t)(packed >> 8);
            }
        }
    return s;
}

}  // namespace

// Poses, linear velocities, the riding byte and the feet bit for bit; the
// angular velocities within the plain measure's own rounding. Every state
// in turn (a demo), every fourth with four steps (the network's), every third
// (a lost state: a step count that is no power of two), and a version-4
// reading of the same states.
TEST(BikeStateRead, KeptTurnsAndTheQuaternionMeasureMatchThePlainReader)
{
    std::vector<std::vector<State>> recorded = ridden_states(1024);
    struct Case {
        int every, version;
    } cases[] = {{1, 5}, {4, 5}, {3, 5}, {1, 4}};
    double worst_turn = 0;
    int turning = 0, crashed = 0;
    for (const Case &c : cases)
        for (size_t rider = 0; rider < recorded.size(); rider++) {
            BikePtr plain = make_bike(), kept = make_bike();
            const std::vector<State> &states = recorded[rider];
            bool thrown = false;
            Reading last{};
            ASSERT_GT(states.size(), 512u);
            for (size_t t = 0; t < states.size(); t += c.every) {
                race_clock.tick = (int)t;   // tick 0: no velocities
                Reading a = read_back(plain.get(), states[t], c.version, c.every, 1);
                Reading b = read_back(kept.get(), states[t], c.version, c.every, 0);
                SCOPED_TRACE(testing::Message() << "version " << c.version << " every "
                                                << c.every << " rider " << rider << " state " << t);
                ASSERT_EQ(memcmp(a.p, b.p, sizeof a.p), 0);
                ASSERT_EQ(memcmp(a.q, b.q, sizeof a.q), 0);
                ASSERT_EQ(memcmp(a.v, b.v, sizeof a.v), 0);
                // the way from the last place (kept as floats) over the steps' time
                for (int i = 0; i < BIKE_BODIES && t > 0; i++)
                    for (int k = 0; k < 3; k++)
                        ASSERT_EQ(b.v[i][k], (b.p[i][k] - (float)last.p[i][k]) / (c.every / 128.0))
                            << "body " << i;
                last = b;
                // free feet start from the rider body's velocity at them, which
                // holds the turn; until the first crash they are the pose alone
                thrown = thrown || a.crash_timer > 0;
                if (!thrown) {
                    ASSERT_EQ(memcmp(a.feet, b.feet, sizeof a.feet), 0);
                }
                ASSERT_EQ(a.gear, b.gear);
                ASSERT_EQ(a.crash_timer, b.crash_timer);
                crashed += a.crash_timer > 0;
                ASSERT_EQ(a.throttle, b.throttle);
                ASSERT_EQ(a.dab, b.dab);
                ASSERT_EQ(a.engine_speed, b.engine_speed);
                for (int i = 0; i < BIKE_BODIES; i++)
                    for (int k = 0; k < 3; k++) {
                        double gap = fabs(a.w[i][k] - b.w[i][k]);
                        worst_turn = fmax(worst_turn, gap);
                        turning += fabs(a.w[i][k]) > 1;
                        ASSERT_LE(gap, turn_tolerance(a.w[i]) / c.every)
                            << "body " << i << " axis " << k << " plain " << a.w[i][k];
                    }
            }
        }
    race_clock = RaceClock{};
    EXPECT_GT(turning, 1000);   // the riders did turn
    EXPECT_GT(crashed, 0);      // and one was thrown
    RecordProperty("worst_turn_gap", testing::PrintToString(worst_turn));
}

// Poses from any bytes at all, read into bikes of every model in turn, which
// share what their geometry's joint bytes give: the kept reader places every
// body bit for bit where the plain reader does. Half the
// orientations are packed unit quaternions, as riders give them; the other
// half arbitrary bytes, whose cells the sphere may not even pass through.
TEST(BikeStateRead, AnyBytesOnEveryModelPoseAsThePlainReaderPosesThem)
{
    std::mt19937 random(27);
    std::vector<BikePtr> plain, kept;
    for (int m = 0; m < BIKE_MODEL_COUNT; m++) {
        plain.push_back(make_bike(bike_infos[m].name));
        kept.push_back(make_bike(bike_infos[m].name));
    }
    race_clock.tick = 0;   // poses only: arbitrary turns have no one right measure
    for (int n = 0; n < 6000; n++) {
        State s = any_state(random, n % 2 == 0);
        int m = n % BIKE_MODEL_COUNT, version = n % 3 == 0 ? 4 : 5;
        Reading a = read_back(plain[m].get(), s, version, 1, 1);
        Reading b = read_back(kept[m].get(), s, version, 1, 0);
        SCOPED_TRACE(testing::Message() << "model " << bike_infos[m].name << " state " << n
                                        << " version " << version);
        ASSERT_EQ(memcmp(a.p, b.p, sizeof a.p), 0);
        ASSERT_EQ(memcmp(a.q, b.q, sizeof a.q), 0);
        // and the rotation matrices the physics keeps beside them
        dBodyID x[BIKE_BODIES], y[BIKE_BODIES];
        bike_bodies(plain[m].get(), x);
        bike_bodies(kept[m].get(), y);
        for (int i = 0; i < BIKE_BODIES; i++)
            ASSERT_EQ(memcmp(dBodyGetRotation(x[i]), dBodyGetRotation(y[i]), 12 * sizeof(dReal)), 0)
                << "body " << i;
    }
}

// Readied in batches as a replay or a network datagram readies them, of
// several sizes, with gaps, a bike named twice and orientations the bike
// already holds: every
// reading poses as the plain reader poses it, and its velocities are those
// of the same reading unreadied.
TEST(BikeStateRead, ReadiedStatesReadAsTheyDoUnreadied)
{
    enum { BATCH = 11 };
    std::mt19937 random(5);
    BikePtr plain[BATCH], readied[BATCH], unreadied[BATCH];
    for (int b = 0; b < BATCH; b++) {
        const char *model = bike_infos[b % BIKE_MODEL_COUNT].name;
        plain[b] = make_bike(model);
        readied[b] = make_bike(model);
        unreadied[b] = make_bike(model);
    }
    for (int n = 0; n < 300; n++) {
        int version = n % 5 == 4 ? 4 : 5;
        race_clock.tick = n;   // the first batch without velocities
        State states[BATCH];
        Bike *bikes[BATCH];
        const uint8_t *bytes[BATCH];
        for (int b = 0; b < BATCH; b++) {
            states[b] = any_state(random, b % 3 != 0);
            // the orientations the bike was given last
            if (b % 4 == 1 && n > 0)
                memcpy(states[b].data() + 9, readied[b]->state_memo.quat_bytes[0], 8);
            if (b == 3 && n > 0)
                memcpy(states[b].data() + 26, readied[b]->state_memo.quat_bytes[1], 8);
            bikes[b] = readied[b].get();
            bytes[b] = states[b].data();
        }
        bikes[7] = bikes[6];   // bike 6 reads two states, bike 7 none
        bytes[9] = nullptr;
        int count = BATCH - n % 4;   // so that 0 to 3 orientations are left over a four
        bike_prepare_states(bikes, bytes, count, version);
        for (int b = 0; b < count; b++) {
            if (!bytes[b])
                continue;
            SCOPED_TRACE(testing::Message() << "batch " << n << " entry " << b);
            int owner = b == 7 ? 6 : b;
            Reading a = read_back(plain[owner].get(), states[b], version, 1, 1);
            Reading r = read_back(bikes[b], states[b], version, 1, 0);
            Reading u = read_back(unreadied[owner].get(), states[b], version, 1, 0);
            ASSERT_EQ(memcmp(a.p, r.p, sizeof a.p), 0);
            ASSERT_EQ(memcmp(a.q, r.q, sizeof a.q), 0);
            ASSERT_EQ(memcmp(u.v, r.v, sizeof u.v), 0);
            ASSERT_EQ(memcmp(u.w, r.w, sizeof u.w), 0);
        }
    }
    race_clock = RaceClock{};
}

// The same state read three times, as a rider standing still sends it, the
// bodies pushed about by the physics before the second; and before the
// third what a race may change besides: the bodies pushed again, another
// terrain (another size or lowest height to place the frame in), another
// geometry, or the bytes read as an old state. Each reading poses as the
// plain reader poses it, and its velocities are the way from the last place.
TEST(BikeStateRead, TheSameStateAgainPosesAsThePlainReader)
{
    enum Change { BODIES_MOVED, OTHER_TERRAIN, OTHER_GEOMETRY, OLD_VERSION };
    struct Case {
        const char *name;
        Change change;
        int version;
    } cases[] = {{"bodies moved", BODIES_MOVED, 5},
                 {"bodies moved, old state", BODIES_MOVED, 4},
                 {"other terrain", OTHER_TERRAIN, 5},
                 {"other geometry", OTHER_GEOMETRY, 5},
                 {"read as an old state", OLD_VERSION, 5}};
    // a geometry of its own: the fork higher and longer, the pivot further back
    BikeInfo other = bike_infos[0];
    other.upper_fork_origin[1] += 0.1f;
    other.fork_travel *= 1.25f;
    other.swingarm_pivot[2] -= 0.05f;
    // another size, another lowest height
    Terrain grounds[3] = {};
    const float extents[3][2] = {{2048, -50}, {1024, -50}, {2048, -20}};
    for (int g = 0; g < 3; g++) {
        grounds[g].world_size = extents[g][0];
        grounds[g].height_min = extents[g][1];
    }
    auto push_bodies = [](Bike *bike) {
        bike_translate(bike, 0.5f, -0.25f, 2);
        // a tenth of a radian about a slanted axis
        dQuaternion nudge, turned;
        dQFromAxisAndAngle(nudge, 1, 2, 0.5, 0.1);
        dQMultiply0(turned, dBodyGetQuaternion(bike->upper_fork_body), nudge);
        dBodySetQuaternion(bike->upper_fork_body, turned);
    };
    std::mt19937 random(11);
    Terrain *saved = terrain;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BikePtr plain = make_bike(bike_infos[0].name), kept = make_bike(bike_infos[0].name);
        Bike *both[2] = {plain.get(), kept.get()};
        for (int n = 0; n < 40; n++) {
            terrain = &grounds[0];
            for (Bike *bike : both)
                bike->info = bike_infos[0];
            State s = any_state(random, true);
            race_clock.tick = 100 + 4 * n;
            Reading last = read_back(kept.get(), s, c.version, 4, 0);
            Reading first = read_back(plain.get(), s, c.version, 4, 1);
            ASSERT_EQ(memcmp(first.p, last.p, sizeof first.p), 0);
            for (int reading = 1; reading < 3; reading++) {
                int version = c.version;
                if (reading == 1 || c.change == BODIES_MOVED) {
                    for (Bike *bike : both)
                        push_bodies(bike);
                } else if (c.change == OTHER_TERRAIN) {
                    terrain = &grounds[1 + n % 2];
                } else if (c.change == OTHER_GEOMETRY) {
                    for (Bike *bike : both)
                        bike->info = other;
                } else {
                    version = 4;
                }
                race_clock.tick++;
                Reading a = read_back(plain.get(), s, version, 1, 1);
                Reading b = read_back(kept.get(), s, version, 1, 0);
                SCOPED_TRACE(testing::Message() << "state " << n << " reading " << reading);
                ASSERT_EQ(memcmp(a.p, b.p, sizeof a.p), 0);
                ASSERT_EQ(memcmp(a.q, b.q, sizeof a.q), 0);
                for (int i = 0; i < BIKE_BODIES; i++)
                    for (int k = 0; k < 3; k++) {
                        ASSERT_EQ(b.v[i][k], (b.p[i][k] - (float)last.p[i][k]) * 128)
                            << "body " << i;
                        // an old state's other wheel bytes can turn a wheel half
                        // round, where the plain measure has no precision to compare
                        if (version == c.version) {
                            ASSERT_LE(fabs(a.w[i][k] - b.w[i][k]), turn_tolerance(a.w[i]))
                                << "body " << i;
                        }
                    }
                last = b;
            }
        }
    }
    terrain = saved;
    race_clock = RaceClock{};
}
