// results.cpp — gate progress, standings, penalties and the results file.
//
// Crossing numbers count every gate of the race from 0 along the unrolled
// lap gate list; a lap line is the last crossing of a lap. The search looks
// a little behind and ahead of the rider's next gate, so a rider put back on
// the track or one who skipped a gate is still credited, but never beyond a
// lap line not yet crossed. The results file is replaced atomically.

#include "race/results.h"

#include <math.h>
#include <string.h>
#include <time.h>

#include "bike/bike_gates.h"
#include "platform/vekl.h"
#include "race/online_values.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/robot.h"
#include "resources/stream.h"
#include "terrain/track.h"

// Turns front wheel positions into credited crossings, and those crossings into standings, lap
// signals and a results file. Race_gate_progress takes one bike at a time. When search_crossing
// finds a crossing, it stamps the tick, checks for the finish and calls results_update_standings,
// which rebuilds the order from the bike slots. That rebuild also settles the last lap of a timed
// race and, once nobody counted is still riding, runs race_end. Race_end relies on the
// standings_count just set, because final_standings shares that count.
StandingsEntry final_standings[MAX_RIDERS];

static const int NOBODY_EXPECTED_TICKS = 7680;   // 60 s
static const int CUT_ALLOWANCE_TICKS = 128;      // 1 s
static const float STALL_SPEED = 5.0f;           // ft/s
static const float STALL_GRACE = 2.0f;           // s after the drop

static int first_count(void) { return first_lap_gate_count > 0 ? first_lap_gate_count : 0; }
static int normal_count(void) { return normal_lap_gate_count > 0 ? normal_lap_gate_count : 0; }

static bool has_checkpoints(void)
{
    return checkpoint_count > 0 && lap_gates && first_count() + normal_count() > 0;
}

// The lap gate entry of crossing c, or -1.
static int crossing_entry(int c)
{
    int f = first_count(), n = normal_count();
    if (c < 0)
        return -1;
    if (c < f)
        return lap_gates[c];
    if (n == 0)
        return -1;
    return lap_gates[f + (c - f) % n];
}

// With counts 3 and 5 the lap lines are crossings 2, 7 and 12. Without normal gates the only one
// is the last crossing of the first stretch.
static bool is_lap_line(int c)
{
    int n = normal_count();
    int k = c + 1 - first_count();
    return k >= 0 && (n == 0 ? k == 0 : k % n == 0);
}

// Takes a number of gates passed, not a crossing index. With counts 3 and 5, 3 gates give lap 1
// and 8 give lap 2, so the opening stretch up to the first lap line counts as a lap.
static int laps_for_gates(int gates)
{
    int f = first_count(), n = normal_count();
    if (gates < f)
        return 0;
    return n == 0 ? 1 : (gates - f) / n + 1;
}

static bool is_robot(const Bike *bike)
{
    return bike->robot_fields.personality != 0;
}

static float frame_speed(const Bike *bike)
{
    const dReal *v = dBodyGetLinearVel(bike->frame_body);
    float x = (float)v[0], y = (float)v[1], z = (float)v[2];
    return sqrtf(x * x + y * y + z * z);
}

// Whether the front wheel at (x, z) is past the gate of crossing c, within its width.
static bool crossed_gate(float x, float z, int c)
{
    int entry = crossing_entry(c);
    if (entry < 0)
        return false;
    // Untimed gates are stored as their checkpoint index plus TRACK_UNTIMED_GATE, so the offset
    // comes off before the range check.
    if (entry >= TRACK_UNTIMED_GATE)
        entry -= TRACK_UNTIMED_GATE;
    if (entry < 0 || entry >= checkpoint_count)
        return false;
    const Checkpoint *gate = &checkpoints[entry];
    float dx = x - gate->pos[0], dz = z - gate->pos[2];
    // The test is horizontal and has no memory: the wheel must be within one width of the gate's
    // position and on the side its direction points to. It stays true while the wheel remains
    // there, so callers must guard against crediting a gate again.
    return dx * dx + dz * dz <= gate->width * gate->width && dx * gate->dir[0] + dz * gate->dir[2] >= 0;
}

static void update_trouble(Bike *bike)
{
    if (bike->trouble == 0) {
        if (race_clock.tick * RACE_STEP_DT > race_clock.gate_drop_tick * RACE_STEP_DT + STALL_GRACE &&
            frame_speed(bike) < STALL_SPEED)
            bike->trouble = 1;
    }
    // State 1 moves on to 2 in the same call, so a robot is charged once per spell of trouble. The
    // next credited crossing sets the state back to 0.
    if (bike->trouble == 1) {
        bike->trouble = 2;
        if (is_robot(bike))
            lines_charge_trouble(bike);
    }
}

// The crossing to credit, or -1; k is its offset from the next gate. A
// crossing behind the next gate counts only after one without a time; the
// times of the crossings ahead are looked up only where a lap line needs them.
static int search_crossing(const Bike *bike, int *k_out)
{
    // Offset -1 is left out because it is the crossing credited last, whose gate the wheel is
    // normally still past. The offsets ascend, so the earliest acceptable crossing wins.
    static const int OFFSETS[] = {-3, -2, 0, 1, 2};
    const dReal *wheel = dBodyGetPosition(bike->front_wheel_body);
    float x = (float)wheel[0], z = (float)wheel[2];
    int n = bike->gates_passed;
    bool missing = false;
    for (int k : OFFSETS) {
        int c = n + k;
        if (c < 0)
            continue;
        int time = k < 0 ? bike_get_gate_time(bike, c) : 0;
        if (time < 0)
            missing = true;
        if (!crossed_gate(x, z, c)) {
            // An uncrossed lap line without a time ends the search, so no gate beyond it can be
            // credited. Skipping ahead works only within a lap.
            if (is_lap_line(c) && (k < 0 ? time : bike_get_gate_time(bike, c)) < 0)
                return -1;
            continue;
        }
        // With 10 gates passed and crossing 7 untimed, a wheel past gate 8 is credited with 8
        // again and the count drops back to 9. If 7 and 8 both had times, the hit would be
        // ignored.
        if (k < 0 && !missing)
            continue;
        *k_out = k;
        return c;
    }
    return -1;
}

static void finish_check(Bike *bike, int c)
{
    if (!is_lap_line(c) || bike->finished)
        return;
    int f = first_count(), n = normal_count();
    long long last = race_clock.last_lap;
    // The crossing that completes the last lap: with counts 3 and 5 and last lap 4 it is 2 + 5 * 3
    // = 17. The wide type keeps the product from overflowing when last_lap is large.
    long long final_line = last == 0 ? 0 : f - 1 + (long long)n * (last - 1);
    const Bike *leader = standings_count > 0 ? bike_slots[standings[0].slot] : nullptr;
    int own_laps = n == 0 ? 1 : (c + 1 - f) / n + 1;
    // The leader's slot comes from the previous rebuild, but its gate count is read live. Once the
    // leader is over the final line, a lapped bike finishes at the next lap line it crosses,
    // however many laps it has done.
    if ((leader && leader->gates_passed > final_line) || own_laps >= last) {
        bike->finished = 1;
        if (is_robot(bike))
            robot_roll_out(bike);
    }
}

void race_gate_progress(Bike *bike)
{
    if (!has_checkpoints() || bike->finished)
        return;
    if (race_clock.tick % 32 == 0 && !is_robot(bike))
        lines_record_point(bike);
    update_trouble(bike);
    int k = 0;
    int c = search_crossing(bike, &k);
    if (c < 0)
        return;
    if (bike->trouble != 0)
        lines_cancel_recording(bike);
    // The calls from here until the count becomes c + 1 see the bike with c gates passed.
    // Crossings that were jumped over get no time here, and results_cut_penalty later looks for
    // those gaps.
    bike->gates_passed = c;
    bike_set_gate_time(bike, c, race_clock.tick);
    int entry = crossing_entry(c);
    // An untimed gate still gets its tick and counts as passed, but it is kept out of the line
    // learning and the robot's credit.
    if (entry >= 0 && entry < TRACK_UNTIMED_GATE) {
        if (is_robot(bike))
            lines_credit(bike, c);
        else
            lines_learn(bike, c, k);
    }
    bike->gates_passed = c + 1;
    // The finish check comes before the rebuild, so that everyone_done sees this bike as finished
    // in the same step.
    finish_check(bike, c);
    results_update_standings();
    bike->trouble = 0;
}

int results_compare_standings(const void *a, const void *b)
{
    const StandingsEntry *x = (const StandingsEntry *)a, *y = (const StandingsEntry *)b;
    if (x->gates_passed != y->gates_passed)
        return y->gates_passed - x->gates_passed;
    if (x->last_gate_tick != y->last_gate_tick)
        return x->last_gate_tick < y->last_gate_tick ? -1 : 1;
    // The slot breaks ties, which matters because a heap sort does not keep equal entries in
    // order.
    return x->slot - y->slot;
}

static int build_standings(StandingsEntry *list)
{
    int count = 0;
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *bike = bike_slots[s];
        if (!bike)
            continue;
        int gates = bike->gates_passed;
        int last = gates > 0 ? bike_get_gate_time(bike, gates - 1) : 0;
        list[count++] = {s, gates, gates > 0 ? last : 0};
    }
    util_heap_sort(list, count, sizeof *list, results_compare_standings);
    return count;
}

static int leader_laps(void)
{
    return standings_count > 0 ? laps_for_gates(standings[0].gates_passed) : 0;
}

static void update_last_lap(void)
{
    if (race_clock.tick < race_clock.time_limit_ticks)
        return;
    if (race_clock.last_lap == RACE_NO_TICK) {
        // With the leader on 5 laps when time runs out and 2 extra laps set, the last lap becomes
        // 5 + 2 + 1 = 8: the lap in progress is completed first.
        race_clock.last_lap = leader_laps() + race_clock.laps + 1;
        return;
    }
    // The lap line that ends the lap in progress at the time limit, lap 6 in a case with last lap
    // 8 and 2 extra laps. A rider with a time there from before the limit shows that the count
    // began a lap too low, so last_lap moves up by one per call.
    long long g = race_clock.last_lap != race_clock.laps
                      ? (long long)(race_clock.last_lap - race_clock.laps - 1) * normal_count() + first_count() - 1
                      : 0;
    if (g < 0 || g > 0x7fffffff)
        return;
    for (int i = 0; i < standings_count; i++) {
        int t = bike_get_gate_time(bike_slots[standings[i].slot], (int)g);
        if (t > 0 && t < race_clock.time_limit_ticks) {
            race_clock.last_lap++;
            return;
        }
    }
}

static bool rider_counts(int slot)
{
    if (!race_online())
        return true;
    if (slot == client_slot)
        return true;
    // An online rider whose states are a second old or more no longer holds up the end of the
    // race.
    return rider_kinds[slot] == RIDER_REMOTE &&
           (race_clock.tick - last_state_tick[slot]) * RACE_STEP_DT < 1.0f;
}

static bool everyone_done(void)
{
    for (int i = 0; i < standings_count; i++) {
        int slot = standings[i].slot;
        if (!bike_check_finished(bike_slots[slot]) && rider_counts(slot))
            return false;
    }
    return true;
}

// The ticks of crossings start..end of one rider when every one has a time.
static bool stretch_time(const Bike *bike, int start, int end, int *out)
{
    int t0 = start < 0 ? 0 : bike_get_gate_time(bike, start);
    int t1 = bike_get_gate_time(bike, end);
    if (t0 < 0 || t1 < 0)
        return false;
    for (int c = start + 1; c < end; c++)
        if (bike_get_gate_time(bike, c) < 0)
            return false;
    if (t1 - t0 < 0)
        return false;
    *out = t1 - t0;
    return true;
}

int race_expected_time(int start, int end)
{
    int f = first_count(), n = normal_count();
    long long total = 0;
    int qualifying = 0;
    for (int i = 0; i < standings_count; i++) {
        const Bike *bike = bike_slots[standings[i].slot];
        if (!bike)
            continue;
        int value;
        if (start < f) {
            if (!stretch_time(bike, start, end, &value))
                continue;
        } else {
            if (n == 0)
                continue;
            long long sum = 0;
            int laps = 0;
            int gates = bike->gates_passed;
            // Folds the stretch back to the first normal lap and walks it forward lap by lap. With
            // counts 3 and 5, the stretch 9 to 11 is sampled at 4 to 6, 9 to 11, 14 to 16 and so
            // on while its end has been passed. Laps with a missing time drop out, so a cut does
            // not shorten the typical time.
            for (int b = f + (start - f) % n, e = b + (end - start); e < gates; b += n, e += n) {
                int lap;
                if (stretch_time(bike, b, e, &lap)) {
                    sum += lap;
                    laps++;
                }
            }
            if (laps == 0)
                continue;
            value = (int)(sum / laps);
            if (value < 0)
                continue;
        }
        // Each rider adds one average, so a rider with many laps weighs no more than one with a
        // single lap.
        total += value;
        qualifying++;
    }
    return qualifying ? (int)(total / qualifying) : NOBODY_EXPECTED_TICKS;
}

int results_cut_penalty(const Bike *bike)
{
    long long penalty = 0;
    int previous = 0, skipped = 0;
    for (int g = 0; g < bike->gates_passed; g++) {
        int t = bike_get_gate_time(bike, g);
        if (t < 0) {
            skipped++;
            continue;
        }
        if (skipped > 0) {
            // The stretch runs from the last timed crossing to this one: with 5 and 6 missing and
            // 7 timed, it is 4 to 7. If the field needs 400 ticks, the bar is 528, so a rider who
            // took 300 is charged 228. When nothing earlier has a time the start is -1, matching
            // the initial previous of 0.
            int allowed = race_expected_time(g - skipped - 1, g) + CUT_ALLOWANCE_TICKS;
            if (t - previous < allowed)
                penalty += allowed - (t - previous);
        }
        skipped = 0;
        previous = t;
    }
    // The cap leaves room to add the penalty to a tick without overflowing an int.
    return penalty > 0x3fffffff ? 0x3fffffff : (int)penalty;
}

int results_best_lap(const Bike *bike)
{
    int done = bike_get_laps_done(bike);
    if (done <= 1)
        return 0;
    // Lap 1 is never a candidate because it is the opening stretch. A lap time of 0 is treated as
    // no time, and equal times keep the earlier lap.
    int best = 2;
    for (int lap = 3; lap <= done; lap++) {
        float best_time = bike_get_lap_time(bike, best), time = bike_get_lap_time(bike, lap);
        if (best_time == 0 || (time != 0 && time < best_time))
            best = lap;
    }
    return best;
}

// Whole best laps come off the gates; what is left is added as time.
void results_charge_penalty(StandingsEntry *entry, const Bike *bike, int penalty)
{
    int f = first_count(), n = normal_count();
    int best = results_best_lap(bike);
    if (best >= 2 && n > 0) {
        int b = bike_get_gate_time(bike, (best - 1) * n + f - 1) - bike_get_gate_time(bike, (best - 2) * n + f - 1);
        if (b > 0)
            while (penalty > b && entry->gates_passed > f) {
                penalty -= b;
                entry->gates_passed -= n;
            }
    }
    entry->last_gate_tick += penalty;
}

static void write_time(Stream *out, int ms)
{
    vfs_printf(out, "%3d:%02d.%03d", (ms / 1000) / 60, (ms / 1000) % 60, ms % 1000);
}

static void write_gate_times(Stream *out, const Bike *bike)
{
    int gates = bike->gates_passed;
    vfs_printf(out, "\r\n%d\r\n", gates);
    for (int g = 0; g < gates; g++) {
        int t = bike_get_gate_time(bike, g);
        if (t < 0)
            vfs_printf(out, "%8d", -1);
        else
            vfs_printf(out, "%8.3f", (double)((t - race_clock.gate_drop_tick) * RACE_STEP_DT));
        // A row ends where passing gate g raises the lap count, so each row of the file holds one
        // lap.
        bool line_end = g + 1 == gates || laps_for_gates(g) != laps_for_gates(g + 1);
        vfs_puts(out, line_end ? "\r\n" : " ");
    }
}

int results_write(const char *path)
{
    Stream *out = vfs_open(path, "=wb");
    if (!out) {
        vekl_log("Can't write %.900s\n", path);
        return 0;
    }
    vfs_printf(out, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", (double)(race_clock.time_limit_ticks * RACE_STEP_DT),
               race_clock.laps, track_name ? track_name : "", (long)time(nullptr));
    vfs_printf(out, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
               "Best Time");
    for (int i = 0; i < standings_count; i++) {
        const StandingsEntry *e = &final_standings[i];
        const Bike *bike = bike_slots[e->slot];
        if (!bike || !bike->finished)
            continue;
        int best = results_best_lap(bike);
        // The tick already includes the charged penalty, so the total time printed is the
        // penalised one.
        float seconds = (float)((e->last_gate_tick - race_clock.gate_drop_tick) * RACE_STEP_DT);
        vfs_printf(out, "%4s | %12s | %4d | ", bike->plate_text, bike->info.name, laps_for_gates(e->gates_passed));
        write_time(out, (int)(seconds * 1000));
        vfs_printf(out, " | %4d | ", best);
        write_time(out, (int)(bike_get_lap_time(bike, best) * 1000));
        vfs_puts(out, "\r\n");
    }
    for (int i = 0; i < standings_count; i++) {
        const Bike *bike = bike_slots[final_standings[i].slot];
        if (bike && bike->finished)
            write_gate_times(out, bike);
    }
    if (!vfs_close(out)) {
        vekl_log("Writing %.900s failed; the old file stays\n", path);
        return 0;
    }
    return 1;
}

static void race_end(void)
{
    build_standings(final_standings);
    // Penalties are worked out from the bikes' crossing times, which charging leaves alone, so the
    // order of this loop does not matter. The sort must wait until all entries are charged.
    for (int i = 0; i < standings_count; i++)
        results_charge_penalty(&final_standings[i], bike_slots[final_standings[i].slot],
                               results_cut_penalty(bike_slots[final_standings[i].slot]));
    util_heap_sort(final_standings, standings_count, sizeof *final_standings, results_compare_standings);
    if (standings_count > 0 && bike_slots[final_standings[0].slot]->finished)
        results_write("@results.txt");
    // Set before the series hook runs, and makes later calls of results_update_standings return at
    // once, so they cannot end the race again.
    race_finished = 1;
    if (race_hooks.series_record_result)
        race_hooks.series_record_result();
}

void results_update_standings(void)
{
    if (race_finished)
        return;
    // The rebuild comes first because the halfway lap, the last lap and the end check below all
    // read the standings. With no bikes on the track, everyone_done is true and the race ends.
    standings_count = build_standings(standings);
    if (race_clock.halfway_lap == RACE_NO_TICK && race_clock.tick >= race_clock.time_limit_ticks / 2)
        race_clock.halfway_lap = leader_laps() + 1;
    update_last_lap();
    if (!everyone_done())
        return;
    race_end();
}
