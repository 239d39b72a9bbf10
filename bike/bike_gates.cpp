// bike_gates.cpp — gate crossings and lap times.
//
// The race's gate progress records each crossing's tick here; standings,
// results, the HUD, the robot lines and the network read laps, lap times,
// segments and the finish back. A crossing reported from outside (the
// network) may name any position, so the list grows only as far as the
// race can reach.

#include "bike/bike_gates.h"

#include "bike/bike_internal.h"
#include "bike/race_values.h"
#include "platform/vekl.h"
#include "terrain/track.h"

// Stores crossing ticks by unrolled position and derives laps, lap times, segments and the finish
// by arithmetic on the first-lap and normal-lap gate counts. A bike holds two separate things:
// gates_passed, its progress count, and gate_times, the ticks. Storing a tick does not advance the
// count, so callers have to set both. Laps done come from the count alone, while lap times and the
// finish also need the ticks at the lap lines.
static const int NO_CROSSING = -1;

static int lap_first_count(void) { return first_lap_gate_count > 0 ? first_lap_gate_count : 0; }
static int lap_normal_count(void) { return normal_lap_gate_count > 0 ? normal_lap_gate_count : 0; }

static bool track_has_timing(void)
{
    return checkpoint_count > 0 && lap_gates;
}

// The lap gate entry at an unrolled position, or -1 without one.
static int lap_entry(int position)
{
    int first = lap_first_count(), normal = lap_normal_count();
    if (!lap_gates || position < 0)
        return -1;
    if (position < first)
        return lap_gates[position];
    // Without normal laps the list ends after the first lap; this also keeps the modulo below from
    // dividing by zero.
    if (normal == 0)
        return -1;
    return lap_gates[first + (position - first) % normal];
}

static bool entry_is_timed(int entry)
{
    return entry >= 0 && entry < TRACK_UNTIMED_GATE;
}

int bike_get_gates_passed(const Bike *bike)
{
    return bike->gates_passed;
}

void bike_set_gates_passed(Bike *bike, int n)
{
    if (n < 0)
        n = 0;
    bike->gates_passed = n;
    // Going back drops the ticks from position n on, so they cannot be read as crossings later;
    // going forward adds no entries.
    if (bike->gate_times.count > n)
        bike->gate_times.count = n;
    bike->trouble = 0;
}

int bike_get_gate_time(const Bike *bike, int position)
{
    const int *tick = (const int *)grow_array_at(&bike->gate_times, position);
    return tick ? *tick : NO_CROSSING;
}

int bike_gate_position_limit(void)
{
    long long laps = race_clock.laps;
    if (race_clock.last_lap < RACE_NO_TICK && race_clock.last_lap > laps)
        laps = race_clock.last_lap;
    // a timed race cannot hold more laps than seconds
    if (race_clock.time_limit_ticks > 0)
        laps += race_clock.time_limit_ticks / 128;
    if (laps < 0)
        laps = 0;
    // 5 first-lap gates, 4 normal ones and 20 laps give 5 + 4 * 24 = 101; with 3 laps the sum of
    // 33 is raised to 64.
    long long limit = lap_first_count() + (long long)lap_normal_count() * (laps + GATE_SPARE_LAPS);
    if (limit < GATE_FREE_POSITIONS)
        limit = GATE_FREE_POSITIONS;
    return limit > GATE_POSITION_CAP ? GATE_POSITION_CAP : (int)limit;
}

void bike_set_gate_time(Bike *bike, int position, int tick)
{
    if (position < 0)
        return;
    if (position >= bike_gate_position_limit()) {
        vekl_log("Ignored a gate crossing at position %d\n", position);
        return;
    }
    // Skipped positions get -1 and so read as not crossed. If growing fails midway, the tick is
    // dropped and the entries already added stay.
    const int none = NO_CROSSING;
    while (bike->gate_times.count <= position)
        if (!grow_array_append(&bike->gate_times, &none))
            return;
    *(int *)grow_array_at(&bike->gate_times, position) = tick;
}

int bike_get_laps_done(const Bike *bike)
{
    if (!track_has_timing())
        return 0;
    int first = lap_first_count(), normal = lap_normal_count();
    if (bike->gates_passed < first)
        return 0;
    if (normal == 0)
        return 1;
    // With 5 first-lap and 4 normal gates, 5 to 8 passed make one lap and 9 make two.
    return (bike->gates_passed - first) / normal + 1;
}

// The unrolled position of lap k's lap line (k >= 1).
static long long lap_line(int lap)
{
    return lap_first_count() - 1 + (long long)(lap - 1) * lap_normal_count();
}

static int gate_time_at(const Bike *bike, long long position)
{
    if (position < 0 || position >= bike->gate_times.count)
        return NO_CROSSING;
    return bike_get_gate_time(bike, (int)position);
}

float bike_get_lap_time(const Bike *bike, int lap)
{
    if (!track_has_timing())
        return 0;
    int done = bike_get_laps_done(bike);
    if (lap < 0)
        lap = done;
    if (lap <= 0 || lap > done)
        return 0;
    // Lap 1 runs from the gate drop, a later lap from the previous lap line. With 5 and 4 gates,
    // lap 2 lies between positions 4 and 8; 1280 ticks between them are 10 seconds.
    int start = lap == 1 ? race_clock.gate_drop_tick : gate_time_at(bike, lap_line(lap - 1));
    int end = gate_time_at(bike, lap_line(lap));
    if (start == NO_CROSSING || end == NO_CROSSING)
        return 0;
    return (float)(end - start) * STEP_DT;
}

static const Bike *race_leader(void)
{
    if (standings_count <= 0)
        return nullptr;
    int slot = standings[0].slot;
    return slot >= 0 && slot < MAX_RIDERS ? bike_slots[slot] : nullptr;
}

int bike_check_finished(Bike *bike)
{
    if (bike->finished)
        return 1;
    int first = lap_first_count(), normal = lap_normal_count();
    long long last_lap = race_clock.last_lap;
    // With 5 and 4 gates and a last lap of 3 this is position 12, so the leader must have passed
    // 13 gates.
    long long final_position = last_lap == 0 ? 0 : first + (last_lap - 1) * normal - 1;
    const Bike *leader = race_leader();
    if (!leader || leader->gates_passed <= final_position)
        return 0;
    int leader_tick = gate_time_at(leader, final_position);
    if (leader_tick == NO_CROSSING)
        return 0;
    long long own = 0;
    // The last lap line this bike has crossed: with 5 and 4 gates, 11 passed give 5 + 1 * 4 - 1 =
    // 8.
    if (bike->gates_passed >= first && normal > 0)
        own = first + (long long)((bike->gates_passed - first) / normal) * normal - 1;
    int own_tick = gate_time_at(bike, own);
    // An equal tick counts, so the leader finishes by its own crossing. A lapped rider finishes at
    // its next lap line without riding the remaining laps.
    if (own_tick == NO_CROSSING || own_tick < leader_tick)
        return 0;
    bike->finished = 1;
    return 1;
}

static int timed_entries_between(int from, int to)
{
    int count = 0;
    for (int p = from; p < to; p++)
        count += entry_is_timed(lap_entry(p));
    return count;
}

int race_segment_index(int position)
{
    int first = lap_first_count(), normal = lap_normal_count();
    if (position < first || normal == 0)
        return timed_entries_between(0, position < first ? position : first);
    int into_lap = (position - first) % normal;
    // Whole laps use the stored totals and only the current lap is walked. With 5 and 4 gates,
    // position 11 adds one normal lap's total to the first lap's, then counts positions 9 and 10.
    long long index = first_lap_timed_gates +
                      (long long)((position - first) / normal) * normal_lap_timed_gates +
                      timed_entries_between(position - into_lap, position);
    return index > 0x7fffffff ? 0x7fffffff : (int)index;
}
