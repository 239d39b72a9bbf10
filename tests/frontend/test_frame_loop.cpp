// The frame loop's timing rules, step scheduling and early end of a step,
// with a clock and an event source of the test's own.

#include <gtest/gtest.h>
#include <math.h>

#include <deque>
#include <vector>

#include "frontend/frame_loop.h"
#include "bike/race_values.h"
#include "resources/switches.h"
#include "terrain/track.h"

// A clock that only moves when told to, or when slept on (plus an overshoot).
struct FakeClock {
    double now = 1000.0;
    // Makes each sleep last 0.2 ms longer than asked, so code that assumes an exact wake-up shows
    // a difference.
    double overshoot = 0.0002;
    // The durations asked for, without the overshoot.
    std::vector<double> sleeps;
};

// The context is the FakeClock whose address the fixture stores in its FrameClock; both callbacks
// cast it back.
static double fake_now(void *context)
{
    return ((FakeClock *)context)->now;
}

static void fake_sleep(void *context, double seconds)
{
    FakeClock *clock = (FakeClock *)context;
    clock->sleeps.push_back(seconds);
    clock->now += seconds + clock->overshoot;
}

struct TimingFixture : ::testing::Test {
    FakeClock fake;
    FrameClock clock = {fake_now, fake_sleep, &fake};
    MainLoopState state;
    // All zero means no open socket, so the online catch-up stays out of the tests that don't ask
    // for it.
    LoopWorld world = {};

    void SetUp() override
    {
        main_loop_state_init(&state);
        // Lines the state up with the fake clock, so the first frame measures only its own drawing
        // time and not the 1000 s the clock starts at.
        state.last_wall_time = fake.now;
        // Infinity and 0 are the starting values that let the first measurement replace both the
        // minimum and the maximum.
        frame_time_min = HUGE_VAL;
        frame_time_max = 0;
        game_clock = 0;
    }
    // One frame that took `seconds` of drawing.
    double frame(double seconds)
    {
        // Time passes before the call, as if drawing had just finished; the advance then finds it
        // as the difference from last_wall_time.
        fake.now += seconds;
        double now;
        return frame_time_advance(&state, &clock, &world, &now);
    }
};

TEST_F(TimingFixture, FrameTimeIsTheWallTimeCappedAtAnEighthOfASecond)
{
    struct Case {
        double took, want;
    } cases[] = {{0.01, 0.01}, {STEP_DT, STEP_DT}, {0.125, 0.125}, {0.5, 0.125}, {3.0, 0.125}};
    for (const Case &c : cases) {
        fake.sleeps.clear();
        // Both clocks keep running from case to case, so the checks compare differences and not
        // totals.
        double before = state.target_time, clock_before = game_clock;
        EXPECT_NEAR(frame(c.took), c.want, 1e-9) << c.took;
        EXPECT_TRUE(fake.sleeps.empty()) << c.took;
        EXPECT_NEAR(state.target_time - before, c.want, 1e-9);
        EXPECT_NEAR(game_clock - clock_before, c.want, 1e-9);
        // The wall time is taken over in full even when the frame was capped. After a 3 s frame
        // the extra 2.875 s are dropped, not handed on to the next frame.
        EXPECT_NEAR(state.last_wall_time, fake.now, 1e-9);
    }
}

TEST_F(TimingFixture, AFastFrameSleepsUntilAStepHasPassed)
{
    double got = frame(0.002);
    ASSERT_EQ(fake.sleeps.size(), 1u);
    // A step is 1/128 s, or 0.0078125 s, so 0.0058125 s are left to sleep. With the overshoot the
    // frame comes to 0.0080125 s.
    EXPECT_NEAR(fake.sleeps[0], STEP_DT - 0.002, 1e-9);
    EXPECT_NEAR(got, STEP_DT + fake.overshoot, 1e-9);
    // Time is measured twice here: 0.002 before the sleep sets the minimum, and the longer value
    // after it sets the maximum.
    EXPECT_NEAR(frame_time_min, 0.002, 1e-9);   // each measurement is recorded
    EXPECT_NEAR(frame_time_max, STEP_DT + fake.overshoot, 1e-9);
}

TEST_F(TimingFixture, AtMost128FramesASecond)
{
    int frames = 0;
    double start = fake.now;
    while (fake.now - start < 1.0) {
        // Drawing takes no time, so each frame is one sleep of 0.0080125 s and the loop ends after
        // 125 frames, inside both limits.
        frame(0);
        frames++;
    }
    EXPECT_LE(frames, 128);
    EXPECT_GE(frames, 120);
}

TEST_F(TimingFixture, WarpRunsAHundredStepsAFrameWithoutSleeping)
{
    state.warp = 1;
    // 100 steps are 0.78125 s, far above the usual cap of an eighth, so warp must go round the cap
    // as well as the sleep.
    EXPECT_NEAR(frame(0.001), 100 * STEP_DT, 1e-9);
    EXPECT_TRUE(fake.sleeps.empty());
    EXPECT_NEAR(frame(0.6), 100 * STEP_DT, 1e-9);
}

TEST_F(TimingFixture, LockedFrameRateIsExactWhateverDrawingTook)
{
    state.lock_fps = 30;
    state.warp = 1;   // no effect with a locked rate
    struct Case {
        double took;
        size_t sleeps;
    } cases[] = {{0.001, 1}, {0.02, 1}, {0.05, 0}, {0.4, 0}};
    for (const Case &c : cases) {
        fake.sleeps.clear();
        // The result stays exactly 1/30 s: neither the sleep's overshoot nor a slow draw of 0.4 s
        // gets into it.
        EXPECT_NEAR(frame(c.took), 1.0 / 30, 1e-9) << c.took;
        EXPECT_EQ(fake.sleeps.size(), c.sleeps) << c.took;
        if (c.sleeps) {
            EXPECT_NEAR(fake.sleeps[0], 1.0 / 30 - c.took, 1e-9);
        }
    }
}

TEST_F(TimingFixture, OnlineCatchUpScalesTheFrameTime)
{
    world.socket_open = 1;
    world.race_tick = 1000;
    // The gate dropped long before tick 1000, which selects the gentler catch-up used while
    // racing.
    world.gate_drop_tick = 0;
    struct Case {
        int server_tick;
        // Lag is counted from the tick after race_tick, hence the 1000 + 1. Six ticks behind are
        // 6/128 = 0.046875 s, giving a factor of 1.046875; 128 ticks are a full second and reach
        // the limit of 1.125.
        double factor;
    } cases[] = {
        {1000 + 1 - 256, 0.5},      // 2 s ahead
        {1000 + 1 + 6, 1 + 0.125 * 8 * 6 * STEP_DT},   // behind while racing
        {1000 + 1 + 128, 1.125},
    };
    for (const Case &c : cases) {
        world.server_tick_estimate = c.server_tick;
        EXPECT_NEAR(frame(0.02), 0.02 * c.factor, 1e-12) << c.server_tick;
    }
}

TEST(CatchUp, FactorTable)
{
    // Ahead of the server the factor is 1 + lag / 2, never under 0.5. Behind it is 1 + 3 x lag up
    // to 4 before the drop, but 1 + lag up to 1.125 after it. So a lag of 0.5 gives 2.5 before the
    // drop.
    struct Case {
        double lag;
        int before_drop;
        double want;
    } cases[] = {
        {-2, 0, 0.5}, {-1, 1, 0.5}, {-0.5, 0, 0.75}, {0, 0, 1}, {0, 1, 1},
        {0.5, 1, 2.5}, {1, 1, 4}, {3, 1, 4}, {0.05, 0, 1.05}, {0.125, 0, 1.125}, {1, 0, 1.125},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(frame_catch_up_factor(c.lag, c.before_drop), c.want, 1e-12)
            << c.lag << " " << c.before_drop;
}

// ---- steps

struct FakeEvent {
    double time;
    int code, down;
};

// Stands in for the world, the event queue and the actions of the loop. The hooks below share it:
// reading the world counts the steps, and the handlers file what they see under that count.
struct StepRecorder {
    std::deque<FakeEvent> pending;
    int step = 0;
    std::vector<std::pair<int, int>> handled;   // step, code
    std::vector<std::vector<int>> actions;      // per step
    LoopWorld world = {};
    LoopWorld world_after_net = {};
    bool net_changes_world = false;
    bool after_net = false;
};
// The hooks take no context argument, so they find their recorder here. It must point at a live
// one before frame_run_steps is called.
static StepRecorder *recorder;

// Called after the events of each step, and again after its network step.
static void rec_read_world(LoopWorld *world)
{
    if (recorder->after_net) {
        recorder->after_net = false;
        *world = recorder->net_changes_world ? recorder->world_after_net : recorder->world;
        // Returns before the count goes up, because this second read belongs to the step already
        // running.
        return;
    }
    *world = recorder->world;
    recorder->step++;
}

static int rec_until(int *code, int *down, int sec, int usec)
{
    // Only the front is looked at, so a test must queue its events in time order.
    if (recorder->pending.empty())
        return 0;
    const FakeEvent &e = recorder->pending.front();
    double t = sec + usec * 1e-6;
    // The slack of 1e-9 absorbs rounding from splitting the time into seconds and microseconds.
    if (e.time > t + 1e-9)
        return 0;
    *code = e.code;
    *down = e.down;
    // Popped last, because e refers to the element being removed.
    recorder->pending.pop_front();
    return 1;
}

static int rec_any(int *code, int *down)
{
    // A limit of two billion seconds lies beyond the event times used here and still fits a 32-bit
    // int.
    return rec_until(code, down, 2000000000, 0);
}

static void rec_handle(MainLoopState *state, int code, int down)
{
    (void)state;
    (void)down;
    // Events come before the step's world read, so the count has not yet gone up and the first
    // step is filed as 0.
    recorder->handled.push_back({recorder->step, code});
}

static void rec_action(MainLoopState *state, int action)
{
    (void)state;
    // By now the read has counted this step, so 1 comes off to match the numbering of the events.
    // An action before the first read would wrap round to a huge index.
    size_t step = (size_t)recorder->step - 1;
    if (recorder->actions.size() <= step)
        recorder->actions.resize(step + 1);
    recorder->actions[step].push_back(action);
    // Marks the next world read as the one after the network step.
    if (action == STEP_NET)
        recorder->after_net = true;
}

static const LoopHooks recorder_hooks = {rec_read_world, rec_until, rec_any, rec_handle,
                                         rec_action, nullptr};

struct StepFixture : ::testing::Test {
    StepRecorder rec;
    MainLoopState state;
    void SetUp() override
    {
        recorder = &rec;
        main_loop_state_init(&state);
        // The default world is a rider on his own bike on a loaded track, with no menu and no
        // server.
        rec.world.track_loaded = 1;
        rec.world.viewed_has_bike = 1;
        rec.world.viewed_local = 1;
    }
    int run(double now)
    {
        // steps_run keeps adding up, so the difference gives the steps of this call alone.
        long before = state.steps_run;
        frame_run_steps(&state, now, &recorder_hooks);
        return (int)(state.steps_run - before);
    }
};

TEST_F(StepFixture, EventsGoToTheStepTheyPrecedeAndTheLastStepTakesAll)
{
    const double now = 500.0;
    state.target_time = 3.5 * STEP_DT;
    rec.pending = {
        {now - 3.0 * STEP_DT, 1, 1},   // before step 1's time (now - 2.5 T)
        {now - 2.0 * STEP_DT, 2, 1},   // step 2 (now - 1.5 T)
        {now - 1.0 * STEP_DT, 2, 0},   // step 3 (now - 0.5 T)
        {now + 0.3 * STEP_DT, 3, 1},   // stamped after now: the last step
    };
    EXPECT_EQ(run(now), 4);
    // Pairs of step and code. The press and the release of code 2 land in different steps, so a
    // short tap is not lost within one frame.
    std::vector<std::pair<int, int>> want = {{0, 1}, {1, 2}, {2, 2}, {3, 3}};
    EXPECT_EQ(rec.handled, want);
    // Steps are whole, so a target of 3.5 takes four and leaves the stepped time half a step
    // ahead.
    EXPECT_DOUBLE_EQ(state.stepped_time, 4 * STEP_DT);
}

TEST_F(StepFixture, StepsFollowTheClockAtAnyFrameRate)
{
    // The count is the target divided by a step, rounded up: 1.01 steps take 2, and 0.125 s x 128
    // takes 16.
    struct Case {
        double target;
        int steps;
    } cases[] = {{0, 0}, {0.5 * STEP_DT, 1}, {STEP_DT, 1}, {1.01 * STEP_DT, 2}, {0.125, 16}};
    for (const Case &c : cases) {
        main_loop_state_init(&state);
        state.target_time = c.target;
        long before = state.steps_run;
        frame_run_steps(&state, 100.0, &recorder_hooks);
        EXPECT_EQ(state.steps_run - before, c.steps) << c.target;
        EXPECT_GE(state.stepped_time, state.target_time);
        EXPECT_LT(state.stepped_time - state.target_time, STEP_DT);
    }
}

TEST_F(StepFixture, APausedGameStillStepsInLockstep)
{
    state.paused = 1;
    state.target_time = 3 * STEP_DT;
    frame_run_steps(&state, 10.0, &recorder_hooks);
    // The steps are counted although none of them races, so the stepped time keeps up with the
    // clock during a pause.
    EXPECT_EQ(state.steps_run, 3);
    for (const std::vector<int> &step : rec.actions)
        for (int action : step)
            EXPECT_NE(action, STEP_RACE);
}

TEST_F(StepFixture, ActionsRunInOrderAndTheRaceFollowsTheWorldAfterTheNetworkStep)
{
    state.view_mode = VIEW_RIDER;
    state.target_time = STEP_DT;
    frame_run_steps(&state, 10.0, &recorder_hooks);
    ASSERT_EQ(rec.actions.size(), 1u);
    EXPECT_EQ(rec.actions[0], (std::vector<int>{STEP_DRIVE_BIKE, STEP_NET, STEP_RACE}));

    // The network step ends the session: no track, so no race and the title.
    rec.actions.clear();
    // Reset together with the action lists, because rec_action uses the count as its index into
    // them.
    rec.step = 0;
    rec.net_changes_world = true;
    rec.world_after_net = rec.world;
    // The only difference between the two worlds, so the missing race must come from the second
    // read and not from the plan made at the top of the step.
    rec.world_after_net.track_loaded = 0;
    rec.after_net = false;
    state.target_time += STEP_DT;
    frame_run_steps(&state, 10.0, &recorder_hooks);
    ASSERT_EQ(rec.actions.size(), 1u);
    EXPECT_EQ(rec.actions[0], (std::vector<int>{STEP_DRIVE_BIKE, STEP_NET}));
    EXPECT_EQ(state.view_mode, VIEW_TITLE);
}

TEST_F(StepFixture, OnlineThePauseIsClearedEveryStep)
{
    rec.world.server_wanted = 1;
    rec.world.socket_open = 1;
    // Non-zero means the server's clock is known; with 0 an online step would leave out the race.
    rec.world.server_tick_estimate = 50;
    state.paused = 1;
    state.target_time = STEP_DT;
    frame_run_steps(&state, 10.0, &recorder_hooks);
    EXPECT_EQ(state.paused, 0);
    ASSERT_EQ(rec.actions.size(), 1u);
    EXPECT_EQ(rec.actions[0],
              (std::vector<int>{STEP_DRIVE_BIKE, STEP_CLEAR_PAUSE, STEP_NET, STEP_RACE}));
}

// ---- the early-end matrix

TEST(StepPlan, EarlyEndMatrix)
{
    // The actions are separate bits joined into one mask, so this table checks which actions run
    // but not their order.
    const int NET = STEP_NET, RACE = STEP_RACE, BIKE = STEP_DRIVE_BIKE, CAM = STEP_DRIVE_CAMERA,
              TOOL = STEP_APPLY_TOOL, UNPAUSE = STEP_CLEAR_PAUSE;
    struct Case {
        const char *what;
        int local, menu, server, socket, clock, track, view, paused;
        // Offline, a menu over the player's own bike stops the step altogether, giving 0. Online
        // the same menu stops only the driving, since the race goes on with the others.
        int want;
    } cases[] = {
        {"riding", 1, 0, 0, 0, 0, 1, VIEW_RIDER, 0, BIKE | NET | RACE},
        {"chase view", 1, 0, 0, 0, 0, 1, VIEW_CHASE, 0, BIKE | NET | RACE},
        {"watching robots", 0, 0, 0, 0, 0, 1, VIEW_CHASE, 0, CAM | NET | RACE},
        {"free camera", 0, 0, 0, 0, 0, 1, VIEW_FREE, 0, CAM | NET | RACE},
        {"menu over own bike", 1, 1, 0, 0, 0, 1, VIEW_RIDER, 0, 0},
        {"menu over robots", 0, 1, 0, 0, 0, 1, VIEW_CHASE, 0, NET | RACE},
        {"menu over own bike online", 1, 1, 1, 1, 1, 1, VIEW_RIDER, 0, UNPAUSE | NET | RACE},
        {"paused", 1, 0, 0, 0, 0, 1, VIEW_RIDER, 1, BIKE | NET},
        {"paused online", 1, 0, 1, 1, 1, 1, VIEW_RIDER, 1, BIKE | UNPAUSE | NET | RACE},
        {"online, no server clock", 1, 0, 1, 1, 0, 1, VIEW_RIDER, 0, BIKE | UNPAUSE | NET},
        {"server wanted, socket not open", 1, 0, 1, 0, 0, 1, VIEW_RIDER, 0,
         BIKE | UNPAUSE | NET | RACE},
        {"editor", 1, 0, 0, 0, 0, 1, VIEW_EDITOR, 0, TOOL},
        {"editor with a menu", 0, 1, 0, 0, 0, 1, VIEW_EDITOR, 0, TOOL},
        {"editor online", 1, 0, 1, 1, 1, 1, VIEW_EDITOR, 0, TOOL | UNPAUSE | NET | RACE},
        {"title, no track", 0, 0, 0, 0, 0, 0, VIEW_TITLE, 0, NET},
        {"title with the main menu", 0, 1, 0, 0, 0, 0, VIEW_TITLE, 0, NET},
    };
    for (const Case &c : cases) {
        LoopWorld w = {};
        w.viewed_local = c.local;
        w.menu_open = c.menu;
        w.server_wanted = c.server;
        w.socket_open = c.socket;
        // The clock column is only a flag: 100 is an arbitrary known tick, and 0 means no estimate
        // yet.
        w.server_tick_estimate = c.clock ? 100 : 0;
        w.track_loaded = c.track;
        w.viewed_has_bike = 1;
        EXPECT_EQ(step_plan(&w, c.view, c.paused), c.want) << c.what;
    }
}

TEST(ViewFixUp, Table)
{
    struct Case {
        // A missing track decides first and gives the title whatever the rest says. Then a viewed
        // rider without a bike gives the free view, and a local rider keeps only chase or editor
        // and otherwise goes to the rider view.
        int view, track, local, bike, want;
    } cases[] = {
        {VIEW_TITLE, 1, 1, 1, VIEW_RIDER},
        {VIEW_FREE, 1, 1, 1, VIEW_RIDER},
        {VIEW_CHASE, 1, 1, 1, VIEW_CHASE},
        {VIEW_EDITOR, 1, 1, 1, VIEW_EDITOR},
        {1, 1, 1, 1, VIEW_RIDER},
        {1, 1, 0, 1, 1},
        {VIEW_RIDER, 1, 0, 0, VIEW_FREE},
        {VIEW_EDITOR, 1, 0, 0, VIEW_FREE},
        {VIEW_RIDER, 0, 0, 0, VIEW_TITLE},
        {VIEW_CHASE, 0, 1, 1, VIEW_TITLE},
    };
    for (const Case &c : cases) {
        LoopWorld w = {};
        w.track_loaded = c.track;
        w.viewed_local = c.local;
        w.viewed_has_bike = c.bike;
        EXPECT_EQ(view_fix_up(c.view, &w), c.want)
            << c.view << " " << c.track << c.local << c.bike;
    }
}

TEST_F(TimingFixture, LockedRateOverManyFramesStepsByTheClock)
{
    // 1/32 s is exactly four steps, so 16 frames make 64 steps with no remainder to round.
    state.lock_fps = 32;
    StepRecorder rec;
    recorder = &rec;
    for (int i = 0; i < 16; i++) {
        double now;
        fake.now += 0.001;
        frame_time_advance(&state, &clock, &world, &now);
        frame_run_steps(&state, now, &recorder_hooks);
    }
    EXPECT_EQ(state.steps_run, 64);   // half a second at 128 steps a second
    EXPECT_NEAR(state.target_time, 0.5, 1e-9);
}

// A rider who becomes local in the middle of a frame under a menu does not
// stop the frame's remaining steps: the pass decided "local" at its top.
TEST_F(StepFixture, LocalIsDecidedOncePerPass)
{
    rec.world.viewed_local = 0;
    // The menu is what makes "local" matter: offline, a menu over a local rider would plan no
    // actions and end the steps early.
    rec.world.menu_open = 1;
    rec.net_changes_world = true;
    rec.world_after_net = rec.world;
    rec.world_after_net.viewed_local = 1;
    state.target_time = 4 * STEP_DT;
    struct Flip {
        static void read(LoopWorld *world)
        {
            rec_read_world(world);
            if (recorder->step > 1)
                recorder->world.viewed_local = 1;   // from the second step on
        }
    };
    // The shared table is const, so the test changes one entry in a copy.
    LoopHooks hooks = recorder_hooks;
    hooks.read_world = Flip::read;
    frame_run_steps(&state, 10.0, &hooks, 0);
    ASSERT_EQ(rec.actions.size(), 4u);
    for (const std::vector<int> &step : rec.actions)
        EXPECT_EQ(step.back(), STEP_RACE);
}

static std::vector<int> after_steps;
// Logs the flag passed with each call, which tells whether the race ran in that step.
static void rec_after(MainLoopState *, int ran) { after_steps.push_back(ran); }

// The audio recording gets one block for every step, also those without a race step.
TEST_F(StepFixture, EveryStepEndsWithTheAfterStepCall)
{
    after_steps.clear();
    LoopHooks hooks = recorder_hooks;
    hooks.after_step = rec_after;
    state.target_time = 3 * STEP_DT;
    frame_run_steps(&state, 10.0, &hooks, 1);
    state.paused = 1;
    // Added to the old target, since the stepped time is not reset between the two calls.
    state.target_time += 2 * STEP_DT;
    frame_run_steps(&state, 10.0, &hooks, 1);
    EXPECT_EQ(after_steps, (std::vector<int>{1, 1, 1, 0, 0}));
}

// --warp restarts when the leader's completed laps reach the last lap.
TEST(WarpRestart, LeaderLapsCountFromTheFirstLapGates)
{
    // The first lap has its own gate count: with 5 and then 4 per lap, 9 gates are 1 + 4/4 = 2
    // laps, and 8 still count as 1. A normal lap of 0 gates gives 0 and avoids a division by zero.
    struct Case {
        int gates, first, normal, want;
    } cases[] = {{0, 5, 4, 0}, {4, 5, 4, 0}, {5, 5, 4, 1}, {8, 5, 4, 1}, {9, 5, 4, 2},
                 {13, 5, 4, 3}, {9, 5, 0, 0}};
    for (const Case &c : cases) {
        standings_count = 1;
        standings[0].gates_passed = c.gates;
        first_lap_gate_count = c.first;
        normal_lap_gate_count = c.normal;
        EXPECT_EQ(frame_leader_laps(), c.want) << c.gates << " " << c.first << " " << c.normal;
    }
    // With no standings there is no leader, and the count must be 0.
    standings_count = 0;
    EXPECT_EQ(frame_leader_laps(), 0);
    first_lap_gate_count = normal_lap_gate_count = 0;
}
