// race_step.cpp — one fixed step of the whole race.
//
// The order is fixed: remote riders placed, this step's contacts, the roost
// pass, one world step, then per slot the robot, the control step and the
// gates; clods, starting gates, the clock and the demo frames follow, and in
// a time trial the lap end. Nothing here allocates except the lap end.

#include "race/race.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "bike/bike_gates.h"
#include "bike/bike_physics.h"
#include "bike/bike_state.h"
#include "bike/physics.h"
#include "platform/vekl.h"
#include "race/demo.h"
#include "race/online_values.h"
#include "race/race_hooks.h"
#include "race/results.h"
#include "race/robot.h"
#include "race/session.h"
#include "race/state_ring.h"
#include "terrain/clods.h"
#include "terrain/ground.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"

RaceHooks race_hooks;
RacePlayerSettings race_player = {"1", nullptr, nullptr, nullptr, nullptr, nullptr, "rabbithill"};

static const float GATE_FALL_RATE = 8.0f;          // per second: down in 1/8 s
static const float GATE_STANDING_ANGLE = 0.5890486f;   // 3 pi / 16
static const float GATE_ANIMATION_SECONDS = 10.0f;
static const int COPY_BLOCK = 1024;

void (*race_world_step_probe)(int after);
void (*race_robot_probe)(int after);

void race_set_hooks(const RaceHooks *hooks)
{
    if (hooks)
        race_hooks = *hooks;
    else
        memset(&race_hooks, 0, sizeof race_hooks);
}

int race_compare_speed(const void *a, const void *b)
{
    const Bike *x = *(Bike *const *)a, *y = *(Bike *const *)b;
    const dReal *va = dBodyGetLinearVel(x->frame_body), *vb = dBodyGetLinearVel(y->frame_body);
    float sa = sqrtf((float)(va[0] * va[0] + va[1] * va[1] + va[2] * va[2]));
    float sb = sqrtf((float)(vb[0] * vb[0] + vb[1] * vb[1] + vb[2] * vb[2]));
    return sa < sb ? 1 : sa > sb ? -1 : 0;
}

static bool state_is_fresh(int slot)
{
    return (race_clock.tick - last_state_tick[slot]) * RACE_STEP_DT < 1.0f;
}

static void place_remote_riders(void)
{
    uint8_t states[MAX_RIDERS][PACKED_STATE_SIZE];
    if (race_slot == RACE_NO_SLOT) {
        // every remote rider as it was a while ago, readied together
        Bike *bikes[MAX_RIDERS] = {};
        const uint8_t *readied[MAX_RIDERS];
        for (int s = 0; s < MAX_RIDERS; s++) {
            readied[s] = states[s];
            if (bike_slots[s] && rider_kinds[s] == RIDER_REMOTE) {
                race_ring_state_at(s, race_clock.tick - REMOTE_DELAY_TICKS, states[s]);
                bikes[s] = bike_slots[s];
            }
        }
        bike_prepare_states(bikes, readied, MAX_RIDERS, PACKED_STATE_VERSION);
    }
    for (int s = 0; s < MAX_RIDERS; s++) {
        Bike *bike = bike_slots[s];
        if (!bike || rider_kinds[s] != RIDER_REMOTE)
            continue;
        if (race_slot == RACE_NO_SLOT) {
            bike_unpack_state(bike, states[s], PACKED_STATE_VERSION, 1);
        } else {
            int d = race_clock.tick - last_state_tick[s];
            if (d > 0)
                bike_extrapolate(bike, d < MAX_EXTRAPOLATION_TICKS ? d : MAX_EXTRAPOLATION_TICKS);
        }
    }
}

static void offline_contacts(void)
{
    Bike *list[MAX_RIDERS];
    int n = 0;
    for (int s = 0; s < MAX_RIDERS; s++) {
        Bike *bike = bike_slots[s];
        if (!bike || rider_kinds[s] == RIDER_REMOTE)
            continue;
        list[n++] = bike;
        objgrid_collide_bike(bike);
    }
    util_heap_sort(list, n, sizeof *list, race_compare_speed);
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            collide_bike_bike(list[i], list[j]);
}

static void online_contacts(void)
{
    Bike *remote[MAX_RIDERS];
    int n = 0;
    for (int s = 0; s < MAX_RIDERS; s++) {
        Bike *bike = bike_slots[s];
        if (bike && rider_kinds[s] == RIDER_REMOTE && (s == client_slot || state_is_fresh(s)))
            remote[n++] = bike;
    }
    if (client_slot < 0 || client_slot >= MAX_RIDERS || !bike_slots[client_slot])
        return;
    Bike *own = bike_slots[client_slot];
    objgrid_collide_bike(own);
    if (race_slot == RACE_NO_SLOT)
        return;
    util_heap_sort(remote, n, sizeof *remote, race_compare_speed);
    for (int i = 0; i < n; i++)
        if (remote[i] != own)
            collide_bike_bike(own, remote[i]);
}

static void roost_pass(void)
{
    int list[MAX_RIDERS], n = 0;
    for (int s = 0; s < MAX_RIDERS; s++)
        if (bike_slots[s])
            list[n++] = s;
    for (int i = 0; i < n; i++) {
        int s = list[(unsigned)(race_clock.tick + i) % (unsigned)n];
        bike_roost_step(bike_slots[s], rider_kinds[s] != RIDER_REMOTE);
    }
}

// A world whose every body is disabled steps nothing (a replay: each rider is
// placed from its states, and no step makes contacts for it), so the world
// step's fixed cost is spared there.
static bool world_moves(void)
{
    for (int s = 0; s < MAX_RIDERS; s++) {
        Bike *bike = bike_slots[s];
        if (!bike)
            continue;
        if (rider_kinds[s] != RIDER_REMOTE)
            return true;
        dBodyID bodies[BIKE_BODIES];
        bike_bodies(bike, bodies);
        for (dBodyID body : bodies)
            if (dBodyIsEnabled(body))
                return true;
    }
    return false;
}

int race_world_step_always;

static void ride_slots(void)
{
    bool online = race_online();
    for (int s = 0; s < MAX_RIDERS; s++) {
        Bike *bike = bike_slots[s];
        if (!bike)
            continue;
        RiderKind kind = rider_kinds[s];
        if (kind == RIDER_ROBOT) {
            if (race_robot_probe)
                race_robot_probe(0);
            robot_think(bike);
            if (race_robot_probe)
                race_robot_probe(1);
        }
        if (online && kind == RIDER_REMOTE)
            bike_disable(bike);
        bike_step(bike, kind != RIDER_REMOTE);
        if (!online || kind == RIDER_LOCAL)
            race_gate_progress(bike);
    }
}

// R0 of the ground under the gate times a turn of the fall state about x.
static void pose_start_gate(Statue *statue, float state)
{
    float r0[9];
    ground_frame(r0, statue->x, statue->z, statue->angle);
    float a = state * GATE_STANDING_ANGLE;
    float c = cosf(a), s = sinf(a);
    const float rx[9] = {1, 0, 0, 0, c, s, 0, -s, c};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            statue->rotation[3 * i + j] =
                r0[3 * i] * rx[j] + r0[3 * i + 1] * rx[3 + j] + r0[3 * i + 2] * rx[6 + j];
}

// A gate held up by a bike pressing on it all through the fall would stand
// for the rest of the race: once the animation ends every gate lies down, as
// one that fell would.
static void animate_start_gates(void)
{
    int tick = race_clock.tick;
    bool over = tick * RACE_STEP_DT > race_clock.gate_drop_tick * RACE_STEP_DT + GATE_ANIMATION_SECONDS;
    for (int g = 0; g < start_gate_count; g++) {
        Statue *statue = start_gates.statue[g] >= 0 ? track_statue(start_gates.statue[g]) : nullptr;
        if (!statue || start_gates.state[g] <= 0)
            continue;
        if (over) {
            start_gates.state[g] = 0;
        } else if (tick > race_clock.gate_drop_tick) {
            if (statue->hit_tick == tick)
                continue;
            float state = start_gates.state[g] - GATE_FALL_RATE * RACE_STEP_DT;
            start_gates.state[g] = state > 0 ? state : 0;
        }
        pose_start_gate(statue, start_gates.state[g]);
    }
}

// The ticks of one lap of a bike from the start line, 0 unless every gate has a time.
static int lap_ticks(const Bike *bike)
{
    int f = first_lap_gate_count, n = normal_lap_gate_count;
    for (int c = f - 1; c <= f + n - 1; c++)
        if (c < 0 || bike_get_gate_time(bike, c) < 0)
            return 0;
    return bike_get_gate_time(bike, f + n - 1) - bike_get_gate_time(bike, f - 1);
}

static void keep_best_lap(int lap)
{
    if (lap > 0 && (best_lap_ticks == 0 || lap < best_lap_ticks))
        best_lap_ticks = lap;
}

static bool file_exists(const char *path)
{
    Stream *in = vfs_open(path, "rb");
    if (in)
        vfs_close(in);
    return in != nullptr;
}

// A lap file is a ghost only when it is a whole version-5 lap of this track.
static bool lap_file_is_whole(const char *path)
{
    Stream *in = vfs_open(path, "rb");
    if (!in)
        return false;
    static DemoHeader header;
    bool ok = demo_read_header(in, &header, nullptr) && header.version == PACKED_STATE_VERSION &&
              header.riders >= 1 && track_name && !strcmp(header.track, track_name);
    long bytes = 0;
    char block[COPY_BLOCK];
    int n;
    while (ok && (n = vfs_read(in, block, sizeof block)) > 0)
        bytes += n;
    long frame = ok ? (long)header.riders * PACKED_STATE_SIZE : 1;
    long frames = bytes % frame == 0 ? bytes / frame : 0;
    vfs_close(in);
    return ok && frames > 1;
}

// Copies the lap file over the ghost file by an atomic replace.
static void promote_lap(const char *lap_path, const char *ghost_path)
{
    if (!lap_file_is_whole(lap_path)) {
        vekl_log("%.900s is not a whole lap; the ghost stays\n", lap_path);
        return;
    }
    Stream *in = vfs_open(lap_path, "rb");
    if (!in)
        return;
    Stream *out = vfs_open(ghost_path, "=wb");
    if (!out) {
        vfs_close(in);
        return;
    }
    char block[COPY_BLOCK];
    int n;
    bool ok = true;
    while (ok && (n = vfs_read(in, block, sizeof block)) > 0)
        ok = vfs_write(out, block, n) == n;
    vfs_close(in);
    if (!ok)
        vfs_abandon(out);
    else if (!vfs_close(out))
        vekl_log("Writing %.900s failed; the old ghost stays\n", ghost_path);
}

static void start_ghosts(int start)
{
    int count = demo_rider_count < MAX_RIDERS - 1 ? demo_rider_count : MAX_RIDERS - 1;
    for (int i = 0; i < count; i++) {
        const DemoRider *d = &demo_riders[i];
        const char *model = demo_model_alias(d->model ? d->model : "tc125");
        Bike *bike = bike_create(model, i + 1, d->plate, d->body, d->head, d->bike, d->wheels);
        if (!bike)
            continue;
        bike_slots[i + 1] = bike;
        rider_kinds[i + 1] = RIDER_REMOTE;
        if (race_hooks.engine_init)
            race_hooks.engine_init(i + 1, bike);
        bike_disable(bike);
        bike_set_gates_passed(bike, start);
    }
}

static void player_lap_end(Bike *player)
{
    int p = bike_get_gates_passed(player);
    int g = bike_slots[1] ? bike_get_gates_passed(bike_slots[1]) : -1;
    demo_close_streams();
    for (int s = 1; s < MAX_RIDERS; s++)
        session_free_slot(s);
    if (checkpoint_count <= 0 || !lap_gates || !track_name)
        return;
    char *ghost_path = demo_track_file("fastlap.zvdemo");
    char *lap_path = demo_track_file("lastlap.zvdemo");
    bool had_ghost = file_exists(ghost_path);
    int lap = lap_ticks(player);
    last_lap_ticks = lap;
    keep_best_lap(lap);
    // only a complete lap becomes the ghost: the first crossing after a
    // restart ends no lap, whatever an old lap file holds
    if (lap > 0 && (!had_ghost || (p >= 0 && p > g)))
        promote_lap(lap_path, ghost_path);
    free(ghost_path);
    free(lap_path);
    demo_play_open();
    demo_record_start();
    int start = first_lap_gate_count - 1 > 0 ? first_lap_gate_count - 1 : 0;
    start_ghosts(start);
    bike_set_gates_passed(player, start);
    race_gate_progress(player);
    results_update_standings();
}

static void time_trial_laps(int player_laps, int ghost_laps)
{
    Bike *ghost = bike_slots[1];
    if (ghost && bike_get_laps_done(ghost) != ghost_laps)
        keep_best_lap(lap_ticks(ghost));
    Bike *player = bike_slots[0];
    if (player && bike_get_laps_done(player) != player_laps)
        player_lap_end(player);
}

void race_step(void)
{
    bool online = race_online();
    if (online)
        place_remote_riders();
    int player_laps = 0, ghost_laps = 0;
    if (time_trial) {
        if (bike_slots[0])
            player_laps = bike_get_laps_done(bike_slots[0]);
        if (bike_slots[1])
            ghost_laps = bike_get_laps_done(bike_slots[1]);
    }
    if (online)
        online_contacts();
    else
        offline_contacts();
    roost_pass();
    if (race_world_step_probe)
        race_world_step_probe(0);
    if (race_world_step_always || world_moves())
        dWorldStep(physics_world, RACE_STEP_DT);
    if (race_world_step_probe)
        race_world_step_probe(1);
    dJointGroupEmpty(contact_group);
    ride_slots();
    roost_update();
    animate_start_gates();
    race_clock.tick++;
    demo_record_frame();
    if (demo_read_stream && !demo_play_ended)
        demo_play_frame();
    if (time_trial)
        time_trial_laps(player_laps, ghost_laps);
}
