// zelvo_race.cpp — a whole race without a window: the race's test and
// benchmark harness.
//
//   zelvo-race [--track NAME] [--riders N] [--laps L] [--minutes M] [--seed S]
//              [--max-ticks T] [--play FILE] [--rail] [--nolearn]
//              [--starts A-B [--jobs J]] [--trace] [--trace-slot N] [--digest]
//
// It finds the game data and the home folder as the game does, starts a
// session and runs race steps until the race ends or T ticks pass, recording
// "@demos/default.zvdemo" (or replaying FILE), then prints the standings and
// the timing figures. Exit 0 when the race ended, 1 on bad arguments or a
// track that does not load, 2 when the tick limit came first. The seed is the
// race tick at the session start, which seeds the roster and the gate drop.
// A played demo runs to the end of its file. --digest prints a checksum of
// every bike's final state (packed state, body poses and velocities), to
// compare two builds.
//
// --starts A-B runs one race for each start tick A..B (each in a process of
// its own, J at a time, nothing recorded) and prints one line per race: did
// it end, who finished, the robots' share of racing time spent recovering,
// the lapped riders and the spread of the finishing times. Exit 0 when every
// race ended. --trace prints, every 2 s of a single race, how many robots
// recover, lie crashed, barely move, touch a bike, back off or are pulled,
// then one line per recovery spell (how long, what came before it, what the
// time went on) and their sum, with the time spent at full throttle going
// nowhere and lying over on a side uncrashed. --trace-slot N adds four lines
// a second on the robot in slot N: where it is, its point, counter and
// controls. With --starts it adds the recovery time by cause to each race's
// line.

#include <errno.h>
#include <math.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bike/bike_crash.h"
#include "bike/bike_gates.h"
#include "bike/physics.h"
#include "bike/bike_state.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/results.h"
#include "race/robot.h"
#include "race/session.h"
#include "resources/switches.h"
#include "resources/vfs.h"
#include "terrain/ground.h"
#include "terrain/track.h"
#include "tools/race/script_driver.h"

// Allocation counter: the runner's own malloc family over glibc's, except
// under a sanitizer, which owns malloc itself.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RACE_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define RACE_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef RACE_COUNT_ALLOCATIONS
#define RACE_COUNT_ALLOCATIONS 1
#endif

static long allocations;

#if RACE_COUNT_ALLOCATIONS
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *block, size_t size);
void *malloc(size_t size)
{
    allocations++;
    return __libc_malloc(size);
}
void *calloc(size_t count, size_t size)
{
    allocations++;
    return __libc_calloc(count, size);
}
void *realloc(void *block, size_t size)
{
    allocations++;
    return __libc_realloc(block, size);
}
}
#endif

struct Options {
    const char *track = "rabbithill";
    int riders = 8;
    int laps = -1;
    int minutes = 0;
    long long seed = 0;
    long long max_ticks = 128LL * 60 * 30;
    const char *play = nullptr;
    bool rail = false;
    long long first_start = -1, last_start = -1;
    int jobs = 1;
    bool trace = false;
    int trace_slot = -1;
    bool digest = false;
};

static double now_seconds(void)
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

static double world_step_total, world_step_began;

static void time_world_step(int after)
{
    if (!after)
        world_step_began = now_seconds();
    else
        world_step_total += now_seconds() - world_step_began;
}

static int usage(const char *why)
{
    fprintf(stderr, "zelvo-race: %s\n", why);
    fprintf(stderr, "usage: zelvo-race [--track NAME] [--riders N] [--laps L] [--minutes M] [--seed S]\n"
                    "                  [--max-ticks T] [--play FILE] [--rail] [--nolearn]\n"
                    "                  [--starts A-B [--jobs J]] [--trace] [--trace-slot N] [--digest]\n");
    return 1;
}

static bool parse_number(const char *text, long long lo, long long hi, long long *out)
{
    if (!text || !*text)
        return false;
    char *end;
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (*end || errno == ERANGE || v < lo || v > hi)
        return false;
    *out = v;
    return true;
}

static bool parse_range(const char *text, long long *a, long long *b)
{
    const char *dash = text ? strchr(text, '-') : nullptr;
    if (!dash)
        return false;
    std::string first(text, dash);
    return parse_number(first.c_str(), 0, INT_MAX / 2, a) && parse_number(dash + 1, *a, INT_MAX / 2, b);
}

static int parse_options(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (!strcmp(a, "--rail")) {
            o->rail = true;
            continue;
        }
        if (!strcmp(a, "--trace")) {
            o->trace = true;
            continue;
        }
        if (!strcmp(a, "--digest")) {
            o->digest = true;
            continue;
        }
        if (!strcmp(a, "--nolearn")) {
            learning_enabled = 0;
            continue;
        }
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        long long v = 0;
        if (!value)
            return usage("an option without its value");
        i++;
        if (!strcmp(a, "--track"))
            o->track = value;
        else if (!strcmp(a, "--play"))
            o->play = value;
        else if (!strcmp(a, "--riders") && parse_number(value, 1, MAX_RIDERS, &v))
            o->riders = (int)v;
        else if (!strcmp(a, "--laps") && parse_number(value, 1, 1000, &v))
            o->laps = (int)v;
        else if (!strcmp(a, "--minutes") && parse_number(value, 1, 600, &v))
            o->minutes = (int)v;
        else if (!strcmp(a, "--seed") && parse_number(value, 0, INT_MAX, &v))
            o->seed = v;
        else if (!strcmp(a, "--max-ticks") && parse_number(value, 1, INT_MAX / 2, &v))
            o->max_ticks = v;
        else if (!strcmp(a, "--trace-slot") && parse_number(value, 0, MAX_RIDERS - 1, &v)) {
            o->trace_slot = (int)v;
            o->trace = true;
        } else if (!strcmp(a, "--jobs") && parse_number(value, 1, 64, &v))
            o->jobs = (int)v;
        else if (!strcmp(a, "--starts") && parse_range(value, &o->first_start, &o->last_start))
            ;
        else
            return usage("a bad option or value");
    }
    return 0;
}

static void print_standings(const StandingsEntry *list, int count)
{
    for (int i = 0; i < count; i++) {
        const StandingsEntry *e = &list[i];
        const Bike *bike = bike_slots[e->slot];
        if (!bike)
            continue;
        float seconds = (e->last_gate_tick - race_clock.gate_drop_tick) * RACE_STEP_DT;
        printf("%2d. slot %2d  #%-3s %-16s gates %4d  laps %3d  time %9.3f%s\n", i + 1, e->slot,
               bike->plate_text, bike->info.name, e->gates_passed, bike_get_laps_done(bike),
               e->gates_passed > 0 ? seconds : 0.0f, bike->finished ? "  finished" : "");
    }
}

// What one race came to, for the many-races line.
struct RaceFigures {
    bool ended = false;
    int riders = 0, finished = 0, lapped = 0, laps = 0;
    long racing_ticks = 0, recovery_ticks = 0;   // robot ticks after the drop, before finishing
    float winner = 0, slowest = 0;               // finishing times from the drop, s
};

static void count_robot_ticks(RaceFigures *f)
{
    if (race_clock.tick <= race_clock.gate_drop_tick)
        return;
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *bike = bike_slots[s];
        if (!bike || rider_kinds[s] != RIDER_ROBOT || bike->finished)
            continue;
        f->racing_ticks++;
        f->recovery_ticks += bike->robot_fields.robot_counter > 0;
    }
}

static void sum_up(RaceFigures *f)
{
    f->laps = race_clock.laps;
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *bike = bike_slots[s];
        if (!bike)
            continue;
        f->riders++;
        if (!bike->finished)
            continue;
        f->finished++;
        if (race_clock.time_limit_ticks == 0 && bike_get_laps_done(bike) < race_clock.laps)
            f->lapped++;
        int n = bike_get_gates_passed(bike);
        float t = n > 0 ? (bike_get_gate_time(bike, n - 1) - race_clock.gate_drop_tick) * RACE_STEP_DT : 0;
        if (f->winner == 0 || t < f->winner)
            f->winner = t;
        if (t > f->slowest)
            f->slowest = t;
    }
}

// Every 2 s of a race: how many robots race, recover, lie crashed, barely
// move, touch a bike, back off or are pulled.
static void trace_robots(void)
{
    if (race_clock.tick % 256 || race_clock.tick <= race_clock.gate_drop_tick)
        return;
    int racing = 0, recovering = 0, crashed = 0, slow = 0, touching = 0, backing = 0, pulled = 0;
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *b = bike_slots[s];
        if (!b || rider_kinds[s] != RIDER_ROBOT || b->finished)
            continue;
        racing++;
        recovering += b->robot_fields.robot_counter > 0;
        crashed += b->crash_timer > 0;
        const dReal *v = dBodyGetLinearVel(b->frame_body);
        slow += v[0] * v[0] + v[2] * v[2] < 9;
        touching += b->last_bike_contact_tick >= race_clock.tick - 2;
        backing += b->robot_fields.back_off_until_tick > race_clock.tick;
        pulled += b->robot_fields.pull_tick != 0;
    }
    printf("t %6.1f  racing %2d  recovering %2d  crashed %2d  slow %2d  touching %2d  backing %2d  pulled %2d\n",
           (race_clock.tick - race_clock.gate_drop_tick) * RACE_STEP_DT, racing, recovering, crashed, slow, touching,
           backing, pulled);
}

// One robot's spell of recovery, from the step its counter leaves 0 to the
// step it is back to 0 (or the rider finishes, or the race ends).
struct RecoverySpell {
    int began = -1;               // tick; -1 while driving
    bool crash_before = false;    // down, or remounted, within the 3 s before it began
    bool touch_before = false;    // touched a bike within the 3 s before it began
    int crashed = 0, jump_hold = 0, pulled = 0, backing = 0, slow = 0, touching = 0;   // ticks
    int turned = 0, turned_slow = 0;   // ticks with its point not within 45 degrees ahead (and slow)
    int pushing = 0, fallen = 0;  // ticks at full throttle going nowhere; lying on its side, not crashed
    int resets = 0;               // times the counter went back up
    int crashes = 0;              // new crashes during the spell
    int last_counter = 0;
};

struct RecoveryTally {
    int spells = 0, ticks = 0, crashed = 0, jump_hold = 0, pulled = 0, backing = 0, slow = 0, touching = 0;
    int turned = 0, turned_slow = 0, pushing = 0, fallen = 0;
    int resets = 0, crashes = 0, open = 0;
    int by_entry[4] = {0, 0, 0, 0}, ticks_by_entry[4] = {0, 0, 0, 0};   // none, crash, touch, both
    std::vector<int> lengths;
};

static RecoverySpell spells[MAX_RIDERS];
static int last_crash_tick[MAX_RIDERS];
static bool was_crashed[MAX_RIDERS];
static RecoveryTally tally;

// Whether the robot's line has a jump within 8 points of where it is, as the
// recovery looks for one.
static bool jump_near(const Bike *b)
{
    const LinePoint *pts = (const LinePoint *)b->robot_fields.robot_line.data;
    int n = b->robot_fields.robot_line.count;
    if (n <= 0)
        return false;
    int i = (int)robot_line_progress(b);
    int end = std::min(i + 20, n);
    for (int j = std::max(i, 0); j + 1 < end; j++)
        if (pts[j].speed < 0 && pts[j + 1].speed < 0)
            return j <= i + 8;
    return false;
}

static void close_spell(int s, bool open)
{
    RecoverySpell &sp = spells[s];
    int len = race_clock.tick - sp.began;
    int entry = (sp.crash_before ? 1 : 0) + (sp.touch_before ? 2 : 0);
    tally.spells++;
    tally.ticks += len;
    tally.by_entry[entry]++;
    tally.ticks_by_entry[entry] += len;
    tally.crashed += sp.crashed;
    tally.jump_hold += sp.jump_hold;
    tally.pulled += sp.pulled;
    tally.backing += sp.backing;
    tally.slow += sp.slow;
    tally.touching += sp.touching;
    tally.turned += sp.turned;
    tally.turned_slow += sp.turned_slow;
    tally.pushing += sp.pushing;
    tally.fallen += sp.fallen;
    tally.resets += sp.resets;
    tally.crashes += sp.crashes;
    tally.open += open;
    tally.lengths.push_back(len);
    const dReal *p = dBodyGetPosition(bike_slots[s]->frame_body);
    printf("spell slot %2d  at %6.1f s  %5.1f s  %s%s  crashed %4.1f  jump hold %4.1f  pulled %4.1f  "
           "slow %4.1f  touching %4.1f  resets %2d  crashes %d  ends (%.0f, %.0f)%s\n",
           s, (sp.began - race_clock.gate_drop_tick) * RACE_STEP_DT, len * RACE_STEP_DT,
           sp.crash_before ? "C" : "-", sp.touch_before ? "T" : "-", sp.crashed * RACE_STEP_DT,
           sp.jump_hold * RACE_STEP_DT, sp.pulled * RACE_STEP_DT, sp.slow * RACE_STEP_DT,
           sp.touching * RACE_STEP_DT, sp.resets, sp.crashes, p[0], p[2], open ? "  (open)" : "");
    sp = RecoverySpell{};
}

// Every step of a traced race: follows each robot's recovery spells.
static void trace_spells(void)
{
    if (race_clock.tick <= race_clock.gate_drop_tick)
        return;
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *b = bike_slots[s];
        if (!b || rider_kinds[s] != RIDER_ROBOT)
            continue;
        RecoverySpell &sp = spells[s];
        int counter = b->robot_fields.robot_counter;
        bool now_crashed = b->crash_timer > 0;
        if (now_crashed && !was_crashed[s]) {
            last_crash_tick[s] = race_clock.tick;
            if (sp.began >= 0)
                sp.crashes++;
        }
        was_crashed[s] = now_crashed;
        if (sp.began < 0) {
            if (counter > 0 && !b->finished) {
                sp.began = race_clock.tick;
                sp.crash_before = last_crash_tick[s] > 0 && race_clock.tick - last_crash_tick[s] < 384 + CRASH_TICKS;
                sp.touch_before = b->last_bike_contact_tick >= 0 && race_clock.tick - b->last_bike_contact_tick < 384;
                sp.last_counter = counter;
            }
            continue;
        }
        if (counter == 0 || b->finished) {
            close_spell(s, false);
            continue;
        }
        sp.resets += counter > sp.last_counter;
        sp.last_counter = counter;
        sp.crashed += b->crash_timer > 0;
        sp.jump_hold += jump_near(b);
        sp.pulled += b->robot_fields.pull_tick != 0;
        sp.backing += b->robot_fields.back_off_until_tick > race_clock.tick;
        const dReal *v = dBodyGetLinearVel(b->frame_body);
        sp.slow += v[0] * v[0] + v[2] * v[2] < 9;
        sp.touching += b->last_bike_contact_tick >= race_clock.tick - 2;
        sp.pushing += b->throttle >= 0.9f && v[0] * v[0] + v[2] * v[2] < 1 && b->crash_timer <= 0;
        sp.fallen += fabsf(bike_body_lean(b->frame_body)) > 0.8f && b->crash_timer <= 0;
        if (b->robot_fields.robot_line.count > 0) {
            const LinePoint *pts = (const LinePoint *)b->robot_fields.robot_line.data;
            const LinePoint &t = pts[std::min(b->robot_fields.robot_point, b->robot_fields.robot_line.count - 1)];
            dVector3 q;
            dBodyGetPosRelPoint(b->frame_body, t.x, t.y, t.z, q);
            bool turned = fabs(q[0]) > -q[2];
            sp.turned += turned;
            sp.turned_slow += turned && v[0] * v[0] + v[2] * v[2] < 25;
        }
    }
}

// Four times a second: one robot's position, speed, point, counter and controls.
static void trace_one(int s)
{
    const Bike *b = bike_slots[s];
    if (!b || race_clock.tick % 32)
        return;
    const RobotFields &r = b->robot_fields;
    const LinePoint *pts = (const LinePoint *)r.robot_line.data;
    int n = r.robot_line.count;
    const dReal *p = dBodyGetPosition(b->frame_body);
    const dReal *v = dBodyGetLinearVel(b->frame_body);
    LinePoint t = n > 0 ? pts[std::min(r.robot_point, n - 1)] : LinePoint{};
    dVector3 q;
    dBodyGetPosRelPoint(b->frame_body, t.x, t.y, t.z, q);
    printf("one %6.2f  pos (%6.1f %5.1f %6.1f) v %5.1f  ctr %d  pt %3d/%3d prog %6.2f  tgt (%6.1f %6.1f) sp %5.1f q (%5.1f %5.1f)  "
           "crash %3d pull %d hook %4.1f lift %d jump %d thr %.2f br %.2f st %5.2f gates %d lean %.2f  g %d cl %.2f rpm %5.0f depth %.2f %.2f up %d\n",
           (race_clock.tick - race_clock.gate_drop_tick) * RACE_STEP_DT, p[0], p[1], p[2], sqrt(v[0] * v[0] + v[2] * v[2]),
           r.robot_counter, r.robot_point, n, robot_line_progress(b), t.x, t.z, t.speed, q[0], q[2], b->crash_timer,
           r.pull_tick != 0, r.hooked_since_tick ? (race_clock.tick - r.hooked_since_tick) * RACE_STEP_DT : 0.0,
           r.unhook_until_tick > race_clock.tick, jump_near(b), b->throttle, b->rear_brake, b->steer, bike_get_gates_passed(b), bike_body_lean(b->frame_body),
           b->gear, b->clutch, b->engine_speed * 9.549296f, b->front_contact.depth, b->rear_contact.depth, (int)b->back_up);
}

static void print_spell_summary(void)
{
    for (int s = 0; s < MAX_RIDERS; s++)
        if (spells[s].began >= 0)
            close_spell(s, true);
    std::vector<int> &l = tally.lengths;
    std::sort(l.begin(), l.end());
    auto sec = [](int ticks) { return ticks * RACE_STEP_DT; };
    printf("spells %d  (%d open at the end)  total %.1f s  median %.1f s  p90 %.1f s  longest %.1f s\n", tally.spells,
           tally.open, sec(tally.ticks), l.empty() ? 0 : sec(l[l.size() / 2]), l.empty() ? 0 : sec(l[l.size() * 9 / 10]),
           l.empty() ? 0 : sec(l.back()));
    const char *names[4] = {"nothing", "a crash", "a touch", "crash+touch"};
    for (int e = 0; e < 4; e++)
        printf("  after %-11s %4d spells  %7.1f s\n", names[e], tally.by_entry[e], sec(tally.ticks_by_entry[e]));
    printf("  of the time: crashed %.1f s  jump hold %.1f s  pulled %.1f s  backing %.1f s  slow %.1f s  "
           "touching %.1f s  point off ahead %.1f s (%.1f s of it below 5 ft/s)  full throttle standing %.1f s  "
           "fallen over %.1f s;  resets %d  crashes during %d\n",
           sec(tally.crashed), sec(tally.jump_hold), sec(tally.pulled), sec(tally.backing), sec(tally.slow),
           sec(tally.touching), sec(tally.turned), sec(tally.turned_slow), sec(tally.pushing), sec(tally.fallen),
           tally.resets, tally.crashes);
}

// Where recovery time comes from. Each robot's spell of recovery is put
// down to what happened in the 3 s before it began: a crash right after
// touching a bike, a crash alone, a bike touched without a crash, or
// nothing of these (the robot lost its line by itself); and to when it
// began: the first 10 s after the drop, the rest of the first lap, later.
enum { CAUSE_CONTACT_CRASH, CAUSE_CRASH, CAUSE_CONTACT, CAUSE_OFF_LINE, CAUSES };
static const char *const cause_names[CAUSES] = {"contact+crash", "crash", "contact", "off-line"};
static const int CAUSE_WINDOW = 3 * 128;   // ticks

struct RecoveryWatch {
    int crash_tick = -1000000, crash_contact = 0, was_crashed = 0;
    int since = -1, cause = 0, phase = 0;
};

struct RecoveryCauses {
    RecoveryWatch watch[MAX_RIDERS];
    long ticks[CAUSES] = {0}, phase_ticks[3] = {0};
    int spells[CAUSES] = {0};
};

static RecoveryCauses causes;

// Where the nearest other bike stands in a crashed bike's frame (x right,
// z ahead, ft), and both speeds: how the two met.
static void print_nearest_bike(const Bike *b, float t)
{
    const dReal *p = dBodyGetPosition(b->frame_body);
    const Bike *nearest = nullptr;
    double best = 1e30;
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *o = bike_slots[s];
        if (!o || o == b)
            continue;
        const dReal *q = dBodyGetPosition(o->frame_body);
        double d2 = (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]);
        if (d2 < best) {
            best = d2;
            nearest = o;
        }
    }
    if (!nearest)
        return;
    const dReal *q = dBodyGetPosition(nearest->frame_body);
    dVector3 local;
    dBodyGetPosRelPoint(b->frame_body, q[0], q[1], q[2], local);
    const dReal *v = dBodyGetLinearVel(b->frame_body), *vo = dBodyGetLinearVel(nearest->frame_body);
    printf("t %6.1f  slot %2d  crashes touching slot %2d: right %5.1f ahead %5.1f ft, speeds %4.1f / %4.1f ft/s%s\n", t,
           b->slot, nearest->slot, (double)local[0], -(double)local[2], sqrt(v[0] * v[0] + v[2] * v[2]),
           sqrt(vo[0] * vo[0] + vo[2] * vo[2]), nearest->crash_timer > 0 ? ", it crashed too" : "");
}

static void watch_recovery(bool print)
{
    int now = race_clock.tick;
    if (now <= race_clock.gate_drop_tick)
        return;
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *b = bike_slots[s];
        RecoveryWatch *w = &causes.watch[s];
        if (!b || rider_kinds[s] != RIDER_ROBOT || b->finished)
            continue;
        float t = (now - race_clock.gate_drop_tick) * RACE_STEP_DT;
        int touched = b->last_bike_contact_tick >= now - CAUSE_WINDOW;
        if (b->crash_timer > 0 && !w->was_crashed) {
            w->crash_tick = now;
            w->crash_contact = b->last_bike_contact_tick >= now - 128;
            if (print && w->crash_contact)
                print_nearest_bike(b, t);
        }
        w->was_crashed = b->crash_timer > 0;
        int recovering = b->robot_fields.robot_counter > 0;
        if (recovering && w->since < 0) {
            w->since = now;
            if (b->crash_timer > 0 || w->crash_tick >= now - CAUSE_WINDOW)
                w->cause = w->crash_contact ? CAUSE_CONTACT_CRASH : CAUSE_CRASH;
            else
                w->cause = touched ? CAUSE_CONTACT : CAUSE_OFF_LINE;
            w->phase = t < 10 ? 0 : bike_get_laps_done(b) == 0 ? 1 : 2;
            causes.spells[w->cause]++;
            if (print)
                printf("t %6.1f  slot %2d  recovers: %s  gates %d\n", t, s, cause_names[w->cause],
                       bike_get_gates_passed(b));
        }
        if (recovering) {
            causes.ticks[w->cause]++;
            causes.phase_ticks[w->phase]++;
        } else if (w->since >= 0) {
            if (print)
                printf("t %6.1f  slot %2d  back on its line after %.1f s\n", t, s, (now - w->since) * RACE_STEP_DT);
            w->since = -1;
        }
    }
}

// One line: robot-seconds of recovery by cause (spells in brackets) and by
// when the spell began.
static int format_causes(char *out, size_t size)
{
    int n = snprintf(out, size, "    recovery s:");
    for (int c = 0; c < CAUSES && n >= 0 && (size_t)n < size; c++)
        n += snprintf(out + n, size - n, "  %s %.0f (%d)", cause_names[c], causes.ticks[c] * RACE_STEP_DT,
                      causes.spells[c]);
    if (n >= 0 && (size_t)n < size)
        n += snprintf(out + n, size - n, "  |  first 10 s %.0f  first lap %.0f  later %.0f\n",
                      causes.phase_ticks[0] * RACE_STEP_DT, causes.phase_ticks[1] * RACE_STEP_DT,
                      causes.phase_ticks[2] * RACE_STEP_DT);
    return n < 0 ? 0 : (size_t)n < size ? n : (int)size - 1;
}

static void digest_bytes(uint64_t *hash, const void *data, size_t size)
{
    const unsigned char *p = (const unsigned char *)data;
    for (size_t i = 0; i < size; i++)
        *hash = (*hash ^ p[i]) * 1099511628211ULL;
}

// FNV-1a over every bike's packed state, body poses and velocities, and the
// state the reader keeps between states (dab, crash and feet).
static uint64_t final_state_digest(void)
{
    uint64_t hash = 14695981039346656037ULL;
    for (int s = 0; s < MAX_RIDERS; s++) {
        Bike *bike = bike_slots[s];
        if (!bike)
            continue;
        uint8_t packed[PACKED_STATE_SIZE];
        bike_pack_state(bike, packed);
        digest_bytes(&hash, packed, sizeof packed);
        dBodyID bodies[BIKE_BODIES];
        bike_bodies(bike, bodies);
        for (dBodyID body : bodies) {
            digest_bytes(&hash, dBodyGetPosition(body), 3 * sizeof(dReal));
            digest_bytes(&hash, dBodyGetQuaternion(body), 4 * sizeof(dReal));
            digest_bytes(&hash, dBodyGetLinearVel(body), 3 * sizeof(dReal));
            digest_bytes(&hash, dBodyGetAngularVel(body), 3 * sizeof(dReal));
        }
        digest_bytes(&hash, &bike->dab, sizeof bike->dab);
        digest_bytes(&hash, &bike->crash_timer, sizeof bike->crash_timer);
        digest_bytes(&hash, &bike->engine_speed, sizeof bike->engine_speed);
        digest_bytes(&hash, bike->crash_feet, sizeof bike->crash_feet);
        digest_bytes(&hash, bike->prev_positions, sizeof bike->prev_positions);
    }
    return hash;
}

static int start_session(const Options &o, long long seed, bool record)
{
    race_player.menu_track = o.track;
    race_clock.tick = (int)seed;
    int lineup[MAX_RIDERS] = {0};
    if (!o.play)
        for (int s = 0; s < o.riders; s++)
            lineup[s] = LINEUP_ROBOT;
    demo_play_file = o.play;
    int laps = o.laps > 0 ? o.laps : (o.minutes > 0 ? 0 : 3);
    int ok = session_start(lineup, o.play != nullptr, record && o.play == nullptr, o.minutes * 60 * 128, laps, 1, 0);
    if (!ok && !track_name) {
        fprintf(stderr, "zelvo-race: track '%s' failed to load\n", o.play ? "of the demo" : o.track);
        return 0;
    }
    if (o.play && demo_rider_count == 0) {
        fprintf(stderr, "zelvo-race: can't play '%s'\n", o.play);
        return 0;
    }
    if (!o.play)
        script_begin(o.rail ? SCRIPT_RAIL : SCRIPT_STEER);
    return 1;
}

// A race runs to its end; a played demo to the end of its file.
static bool race_goes_on(const Options &o)
{
    return o.play ? !demo_play_ended : !race_finished;
}

static bool race_came_to_end(const Options &o)
{
    return race_finished || (o.play && demo_play_ended);
}

// One race of the many, in this (child) process; its line goes to out.
static int batch_race(const Options &o, long long seed, int out)
{
    if (!start_session(o, seed, false))
        return 1;
    RaceFigures f;
    for (long long steps = 0; race_goes_on(o) && steps < o.max_ticks; steps++) {
        if (!o.play)
            script_drive();
        race_step();
        count_robot_ticks(&f);
        if (o.trace)
            watch_recovery(false);
    }
    f.ended = race_came_to_end(o);
    sum_up(&f);
    float share = f.racing_ticks > 0 ? 100.0f * f.recovery_ticks / f.racing_ticks : 0;
    float spread = f.winner > 0 ? 100.0f * (f.slowest - f.winner) / f.winner : 0;
    char line[512];
    int n = snprintf(line, sizeof line,
                     "start %6lld  %s  tick %7d  finished %2d/%-2d  lapped %2d  recovery %5.1f %%  "
                     "winner %7.1f s  slowest %7.1f s  spread %5.1f %%\n",
                     seed, f.ended ? "ended " : "LIMIT ", race_clock.tick, f.finished, f.riders, f.lapped,
                     share, f.winner, f.slowest, spread);
    if (o.trace && n > 0 && (size_t)n < sizeof line)
        n += format_causes(line + n, sizeof line - n);
    if (write(out, line, (size_t)n) != n)
        return 1;
    session_free_riders();
    return f.ended ? 0 : 2;
}

static int run_batch(const Options &o)
{
    struct Child {
        pid_t pid;
        int fd;
    };
    std::vector<Child> running;
    long long next = o.first_start;
    int ended = 0, races = 0, worst = 0;
    while (next <= o.last_start || !running.empty()) {
        while ((int)running.size() < o.jobs && next <= o.last_start) {
            int fds[2];
            if (pipe(fds) != 0)
                return 1;
            fflush(stdout);
            pid_t pid = fork();
            if (pid < 0)
                return 1;
            if (pid == 0) {
                close(fds[0]);
                _exit(batch_race(o, next, fds[1]));
            }
            close(fds[1]);
            running.push_back({pid, fds[0]});
            next++;
        }
        Child c = running.front();
        running.erase(running.begin());
        std::string text;
        char buf[512];
        ssize_t n;
        while ((n = read(c.fd, buf, sizeof buf)) > 0)
            text.append(buf, (size_t)n);
        close(c.fd);
        int status = 0;
        waitpid(c.pid, &status, 0);
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        fputs(text.empty() ? "a race failed to run\n" : text.c_str(), stdout);
        fflush(stdout);
        races++;
        ended += code == 0;
        worst = code > worst ? code : worst;
    }
    printf("%d of %d races ended\n", ended, races);
    return worst;
}

int main(int argc, char **argv)
{
    Options o;
    if (parse_options(argc, argv, &o))
        return 1;
    if (!vfs_find_game_data()) {
        fprintf(stderr, "zelvo-race: Can't find game data\n");
        return 1;
    }
    physics_open();
    if (o.first_start >= 0)
        return run_batch(o);

    double started = now_seconds();
    if (!start_session(o, o.seed, true))
        return 1;
    double session_seconds = now_seconds() - started;

    race_world_step_probe = time_world_step;
    std::vector<float> step_times;
    step_times.reserve((size_t)std::min<long long>(o.max_ticks, 1 << 22));
    long steps = 0, step_allocations = 0, first_step_allocations = 0;
    double step_total = 0;
    double race_started = now_seconds();
    int first_tick = race_clock.tick;
    while (race_goes_on(o) && steps < o.max_ticks) {
        if (!o.play)
            script_drive();
        long before = allocations;
        double t0 = now_seconds();
        race_step();
        double t1 = now_seconds();
        if (o.trace) {
            trace_robots();
            trace_spells();
            if (o.trace_slot >= 0)
                trace_one(o.trace_slot);
            watch_recovery(true);
        }
        if (steps == 0)
            first_step_allocations = allocations - before;   // the physics library's step arena
        else
            step_allocations += allocations - before;
        step_total += t1 - t0;
        if (step_times.size() < step_times.capacity())
            step_times.push_back((float)(t1 - t0));
        steps++;
    }
    double wall = now_seconds() - race_started;

    if (race_finished)
        print_standings(final_standings, standings_count);
    else
        print_standings(standings, standings_count);
    std::sort(step_times.begin(), step_times.end());
    double median = step_times.empty() ? 0 : step_times[step_times.size() / 2];
    double worst = step_times.empty() ? 0 : step_times.back();
    double simulated = (race_clock.tick - first_tick) * (double)RACE_STEP_DT;
    printf("steps %ld  %.0f steps/s  %.2fx real time\n", steps, wall > 0 ? steps / wall : 0.0,
           wall > 0 ? simulated / wall : 0.0);
    printf("session start %.3f s  step median %.1f us  worst %.1f us  "
           "race step / world step %.2f  allocations: first step %s, later steps %s\n",
           session_seconds, median * 1e6, worst * 1e6, world_step_total > 0 ? step_total / world_step_total : 0.0,
           RACE_COUNT_ALLOCATIONS ? std::to_string(first_step_allocations).c_str() : "not counted",
           RACE_COUNT_ALLOCATIONS ? std::to_string(step_allocations).c_str() : "not counted");
    if (o.trace) {
        print_spell_summary();
        char line[512];
        format_causes(line, sizeof line);
        fputs(line, stdout);
    }
    if (o.digest)
        printf("final state digest %016llx\n", (unsigned long long)final_state_digest());
    bool ended = race_came_to_end(o);
    session_free_riders();
    demo_close_streams();
    return ended ? 0 : 2;
}
