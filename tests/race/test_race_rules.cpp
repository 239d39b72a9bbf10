// The race layer's rules pinned at their edges: the race step's pair order,
// remote freshness and ghost laps; the lap signals, finishing, stalling and
// penalties of the standings; the series' abandoned race; demo frames and
// the recorded riders; the byte rules of the state interpolation.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "bike/bike_contacts.h"
#include "bike/bike_gates.h"
#include "bike/bike_physics.h"
#include "bike/physics.h"
#include "bike/bike_state.h"
#include "race/demo.h"
#include "race/online_values.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/results.h"
#include "race/series.h"
#include "race/state_ring.h"
#include "resources/digest.h"
#include "resources/switches.h"
#include "resources/stream.h"
#include "tests/race/race_fixture.h"
#include "tests/support/test_files.h"

namespace {

// F = 3 (checkpoints 0, 1, 2), N = 3 (3, 4, 2): crossings 2, 5, 8 are lap lines.
GateCourse two_lap_course(void)
{
    return GateCourse({0, 1, 2}, {3, 4, 2});
}

void set_speed(Bike *bike, float vx, float vz)
{
    dBodySetLinearVel(bike->frame_body, vx, 0, vz);
}

// A course bike with its collision shapes, so that it can touch another.
Bike *solid_bike(GateCourse &course, int slot)
{
    Bike *bike = course.add_bike(slot);
    bike_load_resources(bike, "7", nullptr, nullptr, nullptr, nullptr);
    return bike;
}

}  // namespace

TEST(RaceStepRules, BikesSortFastestFirst)
{
    GateCourse course({0}, {1, 0});
    struct Case {
        float a, b;
        int want;
    } cases[] = {{10, 20, 1}, {20, 10, -1}, {15, 15, 0}, {-30, 20, -1}};
    for (const Case &c : cases) {
        Bike *a = course.add_bike(0), *b = course.add_bike(1);
        set_speed(a, c.a, 0);
        set_speed(b, 0, c.b);
        Bike *pair[2] = {a, b};
        EXPECT_EQ(race_compare_speed(&pair[0], &pair[1]), c.want) << c.a << " " << c.b;
        race_reset_state();
    }
    Bike *list[4];
    float speeds[4] = {5, 40, 0, 12};
    for (int i = 0; i < 4; i++) {
        list[i] = course.add_bike(i);
        set_speed(list[i], speeds[i], 0);
    }
    util_heap_sort(list, 4, sizeof list[0], race_compare_speed);
    float want[4] = {40, 12, 5, 0};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ((float)dBodyGetLinearVel(list[i]->frame_body)[0], want[i]) << i;
}

namespace {

// The bikes of a pair contact as seen by the contact observer: for each
// contact between the two bikes, which of them owns its first body.
Bike *observed[2];
std::vector<int> contact_owners;

int owner(dBodyID body)
{
    for (int i = 0; i < 2; i++) {
        const Bike *b = observed[i];
        dBodyID bodies[] = {b->frame_body,      b->front_wheel_body, b->rear_wheel_body, b->upper_fork_body,
                            b->lower_fork_body, b->swingarm_body,    b->rider_body};
        for (dBodyID x : bodies)
            if (x == body)
                return i;
    }
    return -1;
}

void watch_contact(const dContact *, dBodyID b1, dBodyID b2)
{
    int o1 = owner(b1), o2 = owner(b2);
    if (o1 >= 0 && o2 >= 0 && o1 != o2)
        contact_owners.push_back(o1);
}

}  // namespace

TEST(RaceStepRules, ThePairIsCollidedWithTheFasterBikeFirst)
{
    // Two riders in one place, the one in the lower slot slower: the step's
    // contacts between them are those of collide_bike_bike(faster, slower).
    GateCourse course({0}, {1, 0});
    Bike *slow = solid_bike(course, 0), *fast = solid_bike(course, 1);
    set_speed(slow, 0, -5);
    set_speed(fast, 0, -20);
    observed[0] = slow, observed[1] = fast;
    race_clock.tick = 300;
    bike_contact_observer = watch_contact;
    contact_owners.clear();
    collide_bike_bike(fast, slow);
    std::vector<int> want = contact_owners;
    dJointGroupEmpty(contact_group);
    slow->last_bike_contact_tick = fast->last_bike_contact_tick = -1;
    contact_owners.clear();
    collide_bike_bike(slow, fast);
    std::vector<int> reversed = contact_owners;
    dJointGroupEmpty(contact_group);
    slow->last_bike_contact_tick = fast->last_bike_contact_tick = -1;
    ASSERT_FALSE(want.empty());
    ASSERT_NE(want, reversed);   // the order shows in the contacts
    contact_owners.clear();
    race_step();
    bike_contact_observer = nullptr;
    EXPECT_EQ(contact_owners, want);
}

namespace {

float depth_before_world_step[3];

void note_depths(int after)
{
    if (!after)
        for (int s = 0; s < 3; s++)
            depth_before_world_step[s] = bike_slots[s]->front_contact.depth;
}

}  // namespace

TEST(RaceStepRules, TheRoostPassStartsOneRiderLaterEachStep)
{
    // At a roost density of 50 a rider throws dirt in a step only when its
    // draw of the generator, mod 100, is below 50; a ghost that is served
    // probes the ground under its wheels (none here: its depth becomes 0).
    // Rider i of the pass is slot (tick + i) mod 3, drawing the i-th number.
    int saved_density = roost_density;
    roost_density = 50;
    uint32_t seed = 1;
    bool served[3];
    for (;; seed++) {
        mt_seed(seed);
        for (bool &s : served)
            s = mt_next() % 100 < 50;
        if (served[0] != served[1] || served[1] != served[2])
            break;   // a seed whose three riders differ
    }
    for (int tick = 300; tick < 303; tick++) {
        GateCourse course({0}, {1, 0});
        for (int s = 0; s < 3; s++) {
            Bike *b = course.add_bike(s);
            rider_kinds[s] = RIDER_REMOTE;
            bike_translate(b, 500.0f + 20 * s, 20, 500);
            bike_disable(b);
            b->front_contact.depth = -7;
        }
        race_clock.tick = tick;
        race_world_step_probe = note_depths;
        mt_seed(seed);
        race_step();
        race_world_step_probe = nullptr;
        for (int i = 0; i < 3; i++) {
            int slot = (tick + i) % 3;
            EXPECT_EQ(depth_before_world_step[slot], served[i] ? 0.0f : -7.0f) << "tick " << tick << " rider " << i;
        }
    }
    roost_density = saved_density;
}

TEST(RaceStepRules, OnlineARemoteRiderSilentForASecondGetsNoContacts)
{
    // The own bike and a remote one stand in the same place; the remote
    // rider's newest state is `age` ticks old.
    struct Case {
        int age;
        bool touched;
    } cases[] = {{127, true}, {128, false}};
    for (const Case &c : cases) {
        GateCourse course({0}, {1, 0});
        Bike *own = solid_bike(course, 0), *remote = solid_bike(course, 1);
        rider_kinds[1] = RIDER_REMOTE;
        net_socket = 3;
        client_slot = race_slot = 0;
        race_clock.tick = 1000;
        last_state_tick[0] = 1000;
        last_state_tick[1] = 1000 - c.age;
        own->last_bike_contact_tick = remote->last_bike_contact_tick = -1;
        race_step();
        EXPECT_EQ(own->last_bike_contact_tick == 1000, c.touched) << c.age;
    }
}

TEST(RaceStepRules, OnlineWithoutARaceSlotEachRemoteRiderShowsItsOwnStateOfAWhileAgo)
{
    // Three remote riders, each with a state from 127 ticks ago and a newer
    // one in its ring: each stands where its own old state puts it.
    GateCourse course({0}, {1, 0});
    race_ring_reset();
    Bike *bikes[3];
    double was[3][3];
    for (int s = 0; s < 3; s++) {
        bikes[s] = course.add_bike(s);
        rider_kinds[s] = RIDER_REMOTE;
        bike_disable(bikes[s]);
        uint8_t state[PACKED_STATE_SIZE];
        bike_translate(bikes[s], 300.0f + 40 * s, 5, 60 + 10 * s);
        memcpy(was[s], dBodyGetPosition(bikes[s]->frame_body), sizeof was[s]);
        bike_pack_state(bikes[s], state);
        race_ring_push(s, 1000 - REMOTE_DELAY_TICKS, state);
        bike_translate(bikes[s], 7, 0, 7);
        bike_pack_state(bikes[s], state);
        race_ring_push(s, 1000, state);
        bike_translate(bikes[s], 100, 0, 100);
    }
    net_socket = 3;
    client_slot = 3;   // no bike: nothing of its own to collide
    race_slot = RACE_NO_SLOT;
    race_clock.tick = 1000;
    race_step();
    for (int s = 0; s < 3; s++) {
        const dReal *p = dBodyGetPosition(bikes[s]->frame_body);
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(p[c], was[s][c], 0.01) << "slot " << s << " axis " << c;
    }
    race_ring_reset();
}

TEST(RaceStepRules, OfflineEveryPairOfRidersTouches)
{
    // Three bikes in one place: every pair is tested, so all three touch.
    GateCourse course({0}, {1, 0});
    Bike *bikes[3];
    for (int i = 0; i < 3; i++) {
        bikes[i] = solid_bike(course, i * 2);
        bikes[i]->last_bike_contact_tick = -1;
        set_speed(bikes[i], 0, -(float)(i + 1));
    }
    rider_kinds[2] = RIDER_ROBOT;
    race_clock.tick = 500;
    race_step();
    for (Bike *b : bikes)
        EXPECT_EQ(b->last_bike_contact_tick, 500);
}

TEST(RaceStepRules, AGhostsCompleteLapFeedsTheBestLap)
{
    // The ghost crosses the lap line (crossing 5) at tick 100; its lap began
    // at crossing 2, tick 30: 70 ticks.
    struct Case {
        const char *what;
        int best_before;
        std::vector<int> times;
        int best_after;
    } cases[] = {
        {"no best lap yet", 0, {10, 20, 30, 40, 50}, 70},
        {"a slower best", 90, {10, 20, 30, 40, 50}, 70},
        {"a faster best stays", 60, {10, 20, 30, 40, 50}, 60},
        {"a gate of the lap untimed", 0, {10, 20, 30, -1, 50}, 0},
    };
    for (const Case &c : cases) {
        GateCourse course = two_lap_course();
        Bike *ghost = course.add_bike(1);
        rider_kinds[1] = RIDER_REMOTE;
        bike_disable(ghost);
        course.set_crossings(ghost, c.times);
        course.put_at_crossing(ghost, 5);
        time_trial = 1;
        best_lap_ticks = c.best_before;
        race_clock.tick = 100;
        race_step();
        EXPECT_EQ(bike_get_gates_passed(ghost), 6) << c.what;
        EXPECT_EQ(best_lap_ticks, c.best_after) << c.what;
        time_trial = 0;
        best_lap_ticks = 0;
    }
}

TEST(StandingsRules, TheHalfwayLapOfATimedRace)
{
    // A 1000-tick race: from tick 500 on the half-way signal is the leader's
    // lap; the leader has 4 gates of F = 3, N = 3, one lap done.
    struct Case {
        int tick;
        int halfway;
    } cases[] = {{499, RACE_NO_TICK}, {500, 2}};
    for (const Case &c : cases) {
        GateCourse course = two_lap_course();
        race_clock.time_limit_ticks = 1000;
        race_clock.halfway_lap = race_clock.last_lap = RACE_NO_TICK;
        Bike *b = course.add_bike(0);
        course.set_crossings(b, {10, 20, 30, 40});
        race_clock.tick = c.tick;
        results_update_standings();
        EXPECT_EQ(race_clock.halfway_lap, c.halfway) << c.tick;
    }
}

TEST(StandingsRules, ALappedRiderFinishesOnlyOnceTheLeaderEndedTheLastLap)
{
    // Two laps: the line ending the last lap is crossing 5. The leader has
    // crossed 4 (gates 5) or 5 (gates 6); the lapped rider reaches its
    // first lap line.
    struct Case {
        std::vector<int> leader;
        bool finished;
    } cases[] = {{{10, 20, 30, 40, 50}, false}, {{10, 20, 30, 40, 50, 60}, true}};
    for (const Case &c : cases) {
        GateCourse course = two_lap_course();
        race_clock.laps = race_clock.last_lap = 2;
        Bike *leader = course.add_bike(0), *slow = course.add_bike(1);
        course.set_crossings(leader, c.leader);
        course.set_crossings(slow, {11, 21});
        leader->finished = c.finished;
        // a robot that finishes rolls out along its line
        slow->robot_fields.personality = 1;
        for (int i = 0; i < 4; i++) {
            LinePoint p = {0, 1, -10.0f * i, 20, 0};
            grow_array_append(&slow->robot_fields.robot_line, &p);
        }
        standings[0] = {0, (int)c.leader.size(), c.leader.back()};
        standings[1] = {1, 2, 21};
        standings_count = 2;
        race_clock.tick = 70;
        course.put_at_crossing(slow, 2);
        race_gate_progress(slow);
        ASSERT_EQ(bike_get_gates_passed(slow), 3);
        EXPECT_EQ(!!slow->finished, c.finished) << c.leader.size();
        const LinePoint *line = (const LinePoint *)slow->robot_fields.robot_line.data;
        EXPECT_FLOAT_EQ(line[3].speed, c.finished ? 20 * (0.25f + 0.75f / 4) : 20) << c.leader.size();
    }
}

TEST(StandingsRules, ARiderBelowFiveFeetASecondAfterTheGraceHasStalled)
{
    // Stalled: more than 2 s after the drop, slower than 5 ft/s. The rider
    // stands away from every gate, so the trouble is not cleared again.
    struct Case {
        int after_drop;
        float speed;
        int trouble;
    } cases[] = {{257, 4.9f, 2}, {257, 5.0f, 0}, {256, 0, 0}, {2000, 4.99f, 2}, {2000, 5.01f, 0}};
    for (const Case &c : cases) {
        GateCourse course = two_lap_course();
        Bike *b = course.add_bike(0);
        course.put_at_checkpoint(b, 4, -50, 0);
        set_speed(b, c.speed, 0);
        race_clock.gate_drop_tick = 1000;
        race_clock.tick = 1000 + c.after_drop;
        race_gate_progress(b);
        EXPECT_EQ(b->trouble, c.trouble) << c.after_drop << " " << c.speed;
    }
}

TEST(PenaltyRules, APenaltyOfExactlyOneBestLapIsTime)
{
    // Laps of 1280 ticks; a penalty up to one best lap is added as time,
    // only beyond it does a lap come off.
    struct Case {
        int penalty;
        int gates, tick;
    } cases[] = {
        {1280, 9, 6120 + 1280}, {1281, 7, 6120 + 1}, {2560, 7, 6120 + 1280}, {1279, 9, 6120 + 1279},
    };
    for (const Case &c : cases) {
        GateCourse course({0}, {1, 0});   // lap lines: crossings 0, 2, 4, 6, 8
        race_clock.laps = race_clock.last_lap = 5;
        Bike *bike = course.add_bike(0);
        course.set_crossings(bike, {1000, 1640, 2280, 2920, 3560, 4200, 4840, 5480, 6120});
        StandingsEntry entry = {0, 9, 6120};
        results_charge_penalty(&entry, bike, c.penalty);
        EXPECT_EQ(entry.gates_passed, c.gates) << c.penalty;
        EXPECT_EQ(entry.last_gate_tick, c.tick) << c.penalty;
    }
}

TEST(StandingsRules, OnlineARaceWaitsOnlyForRidersHeardFromWithinASecond)
{
    struct Case {
        int age;
        bool ended;
    } cases[] = {{127, false}, {128, true}};
    for (const Case &c : cases) {
        GateCourse course({0}, {1, 0});
        race_clock.laps = race_clock.last_lap = 1;
        Bike *own = course.add_bike(0), *remote = course.add_bike(1);
        (void)remote;
        rider_kinds[1] = RIDER_REMOTE;
        net_socket = 3;
        client_slot = race_slot = 0;
        course.set_crossings(own, {100});
        own->finished = 1;
        race_clock.tick = 1000;
        last_state_tick[1] = 1000 - c.age;
        results_update_standings();
        EXPECT_EQ(!!race_finished, c.ended) << c.age;
    }
}

TEST(SeriesRules, AnAbandonedRaceClassifiesTheLocalRiderOnlyWithoutACut)
{
    // Rider 2 of the series is the player. Nobody else rode the cut stretch,
    // so it is expected to take 60 s; with the 1 s allowance a stretch of
    // 7808 ticks owes nothing and one tick less owes one.
    struct Case {
        std::vector<int> times;
        int result;
    } cases[] = {
        {{100, -1, 100 + 7808}, 0},
        {{100, -1, 100 + 7807}, 2},
        {{100, 200, 300}, 0},
        {{}, 0},
    };
    static const char *const folders[] = {"starter"};
    series_set_tracks(folders, 1);
    for (const Case &c : cases) {
        GateCourse course({0}, {1, 2});
        std::string events;
        for (int e = 0; e < 2; e++) {
            events += "E starter 0 3 ";
            for (int i = 0; i < 80; i++)
                events += i < 3 ? "10 " : "0 ";
        }
        TempDir dir;
        std::string path = dir.file("cup.series");
        write_file(path, "Cup 2 Novice 11 22 2 " + events + "\n");
        Series *table = (Series *)calloc(1, sizeof(Series));
        Stream *in = vfs_open(path.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        ASSERT_EQ(series_read(in, "cup.series", table), 1);
        vfs_close(in);
        series_table = table;
        series_count = 1;
        Bike *player = course.add_bike(0, "7");
        course.set_crossings(player, c.times);
        player->finished = 1;
        standings[0] = {0, (int)c.times.size(), c.times.empty() ? 0 : c.times.back()};
        standings_count = 1;
        race_finished = 0;
        series_playing = series_playing_event = 0;
        series_record_result();
        EXPECT_EQ(table->events_done, 1);
        EXPECT_EQ(table->events[0].result[2], c.result) << c.times.size() << " " << (c.times.empty() ? 0 : c.times.back());
        series_free_all();
    }
}

namespace {

// Frames of raw state bytes, then a tail of ten bytes, played from a file.
struct DemoFrames {
    TempDir dir;
    std::string path;
    DemoFrames(int bytes)
    {
        path = dir.file("frames");
        write_file(path, std::string((size_t)bytes, '\x80') + std::string(10, 't'));
        demo_read_stream = vfs_open(path.c_str(), "rb");
    }
    ~DemoFrames() { demo_close_streams(); }
    int left(void)
    {
        char buffer[4096];
        int n = vfs_read(demo_read_stream, buffer, sizeof buffer);
        return n;
    }
};

std::vector<std::pair<int, float>> gains;

void record_gain(int slot, float gain)
{
    gains.push_back({slot, gain});
}

}  // namespace

TEST(DemoRules, SurplusRidersAreSkippedByTheVersionsStateSize)
{
    // Three recorded riders, one remote slot: a frame is 3 states long.
    struct Case {
        int version, state;
    } cases[] = {{4, 26}, {5, 39}};
    for (const Case &c : cases) {
        GateCourse course({0}, {1, 0});
        course.add_bike(0);
        rider_kinds[0] = RIDER_REMOTE;
        DemoFrames frames(2 * 3 * c.state);
        demo_version = c.version;
        demo_rider_count = 3;
        demo_play_frame();
        EXPECT_EQ(frames.left(), 3 * c.state + 10) << c.version;
    }
}

TEST(DemoRules, RidersTheDemoNoLongerSuppliesFallSilent)
{
    GateCourse course({0}, {1, 0});
    course.add_bike(0);
    course.add_bike(1);
    course.add_bike(2);
    rider_kinds[0] = rider_kinds[2] = RIDER_REMOTE;   // slot 1 is the local rider
    RaceHooks hooks = {};
    hooks.engine_gain = record_gain;
    race_set_hooks(&hooks);
    DemoFrames frames(2 * PACKED_STATE_SIZE + PACKED_STATE_SIZE);   // one frame and a half
    demo_version = PACKED_STATE_VERSION;
    demo_rider_count = 2;
    typedef std::vector<std::pair<int, float>> Gains;
    const Gains want[3] = {{{0, 1.0f}, {2, 1.0f}}, {{0, 1.0f}, {2, 0.0f}}, {{0, 0.0f}, {2, 0.0f}}};
    for (int f = 0; f < 3; f++) {
        gains.clear();
        demo_play_frame();
        EXPECT_EQ(gains, want[f]) << f;
    }
    race_set_hooks(nullptr);
}

TEST(DemoRules, WhichRidersAreRecorded)
{
    // Slot 0 local, 1 remote, 2 robot: offline the local and the robot,
    // online in warm-up the remote and the robot, online racing all three.
    struct Case {
        bool online;
        int race_slot;
        const char *plates;
    } cases[] = {{false, RACE_NO_SLOT, "10 12 "}, {true, RACE_NO_SLOT, "11 12 "}, {true, 0, "10 11 12 "}};
    for (const Case &c : cases) {
        GateCourse course({0}, {1, 0});
        track_name = "rabbithill";
        course.add_bike(0, "10");
        course.add_bike(1, "11");
        course.add_bike(2, "12");
        rider_kinds[1] = RIDER_REMOTE;
        rider_kinds[2] = RIDER_ROBOT;
        net_socket = c.online ? 3 : -1;
        client_slot = 0;
        race_slot = c.race_slot;
        demo_record_start();
        ASSERT_NE(demo_write_stream, nullptr);
        demo_close_streams();
        std::string text = read_text(race_test_home() + "demos/default.zvdemo");
        std::vector<std::string> lines;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        std::string plates;
        for (size_t i = 3; i < lines.size(); i += 2)
            plates += lines[i] + " ";
        EXPECT_EQ(plates, c.plates) << c.online << " " << c.race_slot;
        int riders = 0;
        sscanf(lines[0].c_str(), "ZV05 %d", &riders);
        EXPECT_EQ(riders, (int)(strlen(c.plates) / 3));
        track_name = nullptr;
    }
}

TEST(DemoRules, AHeaderWithoutAGateDropDropsAtFourteenSeconds)
{
    TempDir dir;
    std::string path = dir.file("old.zvdemo");
    write_file(path, "ZV04 1 0 3\nrabbithill\ntc125||||\n5\n");
    Stream *in = vfs_open(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    static DemoHeader header;
    ASSERT_TRUE(demo_read_header(in, &header, nullptr));
    vfs_close(in);
    EXPECT_EQ(header.gate_drop_tick, 1792);
}

namespace {

typedef std::array<uint8_t, PACKED_STATE_SIZE> State;

State plain_state(void)
{
    State s;
    s.fill(0x80);
    return s;
}

unsigned le(const uint8_t *p, int bytes)
{
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

void put(uint8_t *p, int bytes, unsigned v)
{
    for (int i = 0; i < bytes; i++, v >>= 8)
        p[i] = (uint8_t)v;
}

// The wheel rule in turns: at most 1/8 backwards, 7/8 forwards.
int wheel_reference(int a, int b, double f)
{
    double A = a / 255.0, B = b / 255.0;
    if (B < A - 0.125)
        A -= 1;
    else if (B > A + 1 - 0.125)
        B -= 1;
    double v = A + (B - A) * f;
    if (v < 0)
        v += 1;
    return (int)floor(v * 255);
}

}  // namespace

TEST(StateLerpRules, SteeringSwingarmForkAndEngineBytes)
{
    // Values chosen so that the exact mean lies half-way between two steps.
    struct Case {
        int offset, bytes;
        unsigned a, b, want;
    } cases[] = {
        {17, 1, 10, 21, 15}, {18, 1, 200, 101, 150}, {19, 1, 0, 255, 127},
        {37, 2, 1000, 2001, 1500}, {37, 2, 65535, 0, 32767}, {20, 2, 301, 100, 200},
        {17, 1, 255, 255, 255}, {18, 1, 0, 0, 0},   // equal states give their own byte
    };
    for (const Case &c : cases) {
        State a = plain_state(), b = plain_state();
        put(&a[c.offset], c.bytes, c.a);
        put(&b[c.offset], c.bytes, c.b);
        uint8_t out[PACKED_STATE_SIZE];
        race_state_lerp(out, a.data(), b.data(), 0.5f);
        EXPECT_EQ(le(out + c.offset, c.bytes), c.want) << "offset " << c.offset << " " << c.a << " " << c.b;
    }
}

TEST(StateLerpRules, WheelsTurnAtMostAnEighthBackwards)
{
    struct Case {
        int a, b;
    } cases[] = {{100, 70}, {100, 69}, {100, 60}, {10, 240}, {10, 230}, {200, 100}, {0, 223}, {0, 222}};
    for (const Case &c : cases) {
        for (float f : {0.25f, 0.5f}) {
            State a = plain_state(), b = plain_state();
            a[34] = (uint8_t)c.a, b[34] = (uint8_t)c.b;
            a[35] = (uint8_t)c.b, b[35] = (uint8_t)c.a;
            uint8_t out[PACKED_STATE_SIZE];
            race_state_lerp(out, a.data(), b.data(), f);
            EXPECT_NEAR(out[34], wheel_reference(c.a, c.b, f), 0) << c.a << "->" << c.b << " at " << f;
            EXPECT_NEAR(out[35], wheel_reference(c.b, c.a, f), 0) << c.b << "->" << c.a << " at " << f;
        }
    }
}
