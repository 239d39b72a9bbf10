// session.cpp — session start, the starting grid and the time-trial restart.
//
// A session start tears down the previous session completely before it
// builds the next: series result, robot lines saved and emptied, demo
// streams closed, bikes and voices freed. Robots come from a fixed roster of
// 80 riders in an order shuffled from the race tick, so the same tick gives
// the same field. The grid lifts a bike in quarter-foot steps until its
// wheels clear the ground, a bounded number of times.

#include "race/session.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "bike/assist.h"
#include "bike/bike_controls.h"
#include "bike/bike_gates.h"
#include "bike/bike_state.h"
#include "bike/physics.h"
#include "platform/vekl.h"
#include "race/demo.h"
#include "race/online_values.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/results.h"
#include "race/robot.h"
#include "resources/digest.h"
#include "resources/model.h"
#include "resources/switches.h"
#include "resources/texture.h"
#include "terrain/clods.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"

// Tears down one race session and builds the next from a lineup of slot requests. session_start
// turns each request into a RiderPlan taken from the local player, the network riders, the demo or
// this roster, creates the bike and puts it on the grid. Robots are drawn from the front of
// robot_order, which is reshuffled for each session. The order of steps matters: the old result,
// tick and lines are used before the clock, bikes and track are replaced. The time-trial restart
// reuses the same placing code to put the player at a gate near the end of the first lap.
const RobotRosterEntry robot_roster[ROBOT_ROSTER_SIZE] = {
    {"20", "birch", "tb125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"21", "birch", "tb125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"22", "birch", "tb125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"23", "birch", "tb125", "@rider_body-alt1.png", nullptr, "@tb125-alt1.png", "@wheels-alt1.png"},
    {"24", "birch", "tb125", "@rider_body-alt1.png", nullptr, nullptr, nullptr},
    {"25", "birch", "td125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"26", "birch", "td125", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"27", "birch", "td125", "@rider_body-alt1.png", "@rider_head-alt2.png", "@td125-alt1.png", "@wheels-alt1.png"},
    {"28", "birch", "td125", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"29", "birch", "td125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"30", "birch", "ta125", "@rider_body-alt3.png", nullptr, nullptr, nullptr},
    {"31", "birch", "ta125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@ta125-alt1.png", "@wheels-alt1.png"},
    {"32", "birch", "ta125", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"33", "birch", "ta125", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"34", "birch", "ta125", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"35", "birch", "tc125", "@rider_body-alt1.png", nullptr, "@tc125-alt1.png", "@wheels-alt1.png"},
    {"36", "birch", "tc125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"37", "birch", "tc125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"38", "birch", "tc125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"39", "birch", "tc125", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"40", "alder", "ta250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"41", "alder", "ta250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"42", "alder", "ta250", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"43", "alder", "ta250", nullptr, nullptr, nullptr, nullptr},
    {"44", "alder", "ta250", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"45", "alder", "tb250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"46", "alder", "tb250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"47", "alder", "tb250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"48", "alder", "tb250f", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"49", "alder", "tb250f", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"50", "alder", "tc250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"51", "alder", "tc250", nullptr, nullptr, nullptr, nullptr},
    {"52", "alder", "tc250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"53", "alder", "tc250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"54", "alder", "td250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"55", "alder", "td250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"56", "alder", "td250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"57", "alder", "td250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"58", "alder", "td250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"59", "alder", "td250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"60", "birch", "ta250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"61", "birch", "ta250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"62", "birch", "ta250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"63", "birch", "ta250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"64", "birch", "ta250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"65", "birch", "tb250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"66", "birch", "tb250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"67", "birch", "tb250f", nullptr, nullptr, nullptr, nullptr},
    {"68", "birch", "tb250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"69", "birch", "tb250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"70", "birch", "tc250", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"71", "birch", "tc250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"72", "birch", "tc250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"73", "birch", "tc250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"74", "birch", "tc250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"75", "birch", "td250f", nullptr, nullptr, nullptr, nullptr},
    {"76", "birch", "td250f", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"77", "birch", "td250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"78", "birch", "td250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"79", "birch", "td250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"80", "cedar", "ta250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@ta250-alt1.png", "@wheels-alt1.png"},
    {"81", "cedar", "ta250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@ta250-alt2.png", "@wheels-alt2.png"},
    {"82", "cedar", "ta250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@ta250-alt1.png", "@wheels-alt1.png"},
    {"83", "cedar", "ta250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@ta250-alt2.png", "@wheels-alt2.png"},
    {"84", "cedar", "ta250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@ta250-alt1.png", "@wheels-alt1.png"},
    {"85", "cedar", "tb250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@tb250f-alt1.png", "@wheels-alt1.png"},
    {"86", "cedar", "tb250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@tb250f-alt2.png", "@wheels-alt2.png"},
    {"87", "cedar", "tb250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@tb250f-alt1.png", "@wheels-alt1.png"},
    {"88", "cedar", "tb250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@tb250f-alt2.png", "@wheels-alt2.png"},
    {"89", "cedar", "tb250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@tb250f-alt1.png", "@wheels-alt1.png"},
    {"90", "cedar", "td250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@td250f-alt1.png", "@wheels-alt1.png"},
    {"91", "cedar", "td250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@td250f-alt2.png", "@wheels-alt2.png"},
    {"92", "cedar", "td250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@td250f-alt1.png", "@wheels-alt1.png"},
    {"93", "cedar", "td250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@td250f-alt2.png", "@wheels-alt2.png"},
    {"94", "cedar", "td250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@td250f-alt1.png", "@wheels-alt1.png"},
    {"95", "cedar", "tc250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@tc250-alt1.png", "@wheels-alt1.png"},
    {"96", "cedar", "tc250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@tc250-alt2.png", "@wheels-alt2.png"},
    {"97", "cedar", "tc250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@tc250-alt1.png", "@wheels-alt1.png"},
    {"98", "cedar", "tc250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@tc250-alt2.png", "@wheels-alt2.png"},
    {"99", "cedar", "tc250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@tc250-alt1.png", "@wheels-alt1.png"},
};

// A permutation of the roster rows. Shuffling and picking only swap entries, so a row can't appear
// twice in one field.
int robot_order[ROBOT_ROSTER_SIZE];
// The skill whose lines were loaded last. forget_lines needs it to save them under the right name,
// so it changes only after that save.
int lines_skill = -1;

// Indexed by skill; both users check the range first, as a skill outside it has no file.
static const char *const LINE_FILES[TRACK_ROBOT_SKILLS] = {"lines_novice", "lines_amateur", "lines_expert"};
static const char *const DEFAULT_MODEL = "tc125";
static const float GRID_ROW_SPACING = 10;    // ft
// A fraction of a row: 0.0625 of 10 ft puts the first row 0.625 ft from the gate position.
static const float GRID_SETBACK = 0.0625f;   // rows
static const float LIFT_STEP = 0.25f;        // ft

static int wheels_touch_ground(Bike *bike);
// The test is a pointer so that it can be swapped; session_set_ground_test puts the default back
// when given null.
static int (*ground_test)(Bike *bike) = wheels_touch_ground;

static void progress(const char *text)
{
    if (race_hooks.progress)
        race_hooks.progress(text);
}

void session_set_ground_test(int (*touches_ground)(Bike *bike))
{
    ground_test = touches_ground ? touches_ground : wheels_touch_ground;
}

// The lowest point of either tyre is below the ground under its axle.
static int wheels_touch_ground(Bike *bike)
{
    // Both arrays list front then rear, so that each body is measured with its own wheel's radii.
    const WheelParams *wheels[2] = {&bike->info.front_wheel, &bike->info.rear_wheel};
    dBodyID bodies[2] = {bike->front_wheel_body, bike->rear_wheel_body};
    for (int i = 0; i < 2; i++) {
        const dReal *p = dBodyGetPosition(bodies[i]);
        // The ground is sampled straight under the axle only, and a tyre exactly level with it
        // counts as clear. The terrain must be loaded, which session_place_bike checks before
        // calling.
        float bottom = (float)p[1] - wheels[i]->ring_radius - wheels[i]->tube_radius;
        if (bottom < ground_height(terrain, (float)p[0], (float)p[2]))
            return 1;
    }
    return 0;
}

void session_shuffle_robots(uint32_t seed)
{
    // Starting from the plain order makes the result depend on the seed alone and undoes the swaps
    // pick_robot made in the last session.
    for (int i = 0; i < ROBOT_ROSTER_SIZE; i++)
        robot_order[i] = i;
    mt_seed(seed);
    for (int n = ROBOT_ROSTER_SIZE - 1; n >= 1; n--) {
        // r runs over 0..n-1 and never equals n, so each step moves a row: the first one swaps
        // entry 79 with one of 0..78. Stopping at n = 1 also keeps the divisor above zero.
        unsigned r = (mt_next() >> 16) % (unsigned)n;
        int swap = robot_order[n];
        robot_order[n] = robot_order[r];
        robot_order[r] = swap;
    }
}

static int clamp_index(int i, int dim)
{
    // Needs dim above zero, or the upper bound would be -1.
    return i < 0 ? 0 : i >= dim ? dim - 1 : i;
}

void session_place_bike(Bike *bike, float x, float z, float heading)
{
    float h = 0;
    // The search starts at the height stored for the cell under the bike, with positions off the
    // map held to the edge cells. Without terrain the height stays 0 and the first pose is final.
    if (terrain && terrain->heights && terrain->dim > 0) {
        int i = clamp_index((int)(x * terrain->inv_cell_size), terrain->dim);
        int k = clamp_index((int)(z * terrain->inv_cell_size), terrain->dim);
        h = terrain->heights[terrain_index(terrain, i, k)];
    }
    for (int lift = 0;; lift++) {
        // Each try rebuilds the pose from the start, so rotation and shift don't add up over the
        // tries. A start height of 10 ft that needs three lifts ends at 10.75 ft.
        bike_reset_pose(bike);
        bike_rotate(bike, 0, 1, 0, heading);
        bike_translate(bike, x, h, z);
        if (!terrain || !terrain->heights || !ground_test(bike))
            return;
        // Gives up after the last allowed lift and leaves the bike at that height, so a broken
        // ground or test can't hang the start.
        if (lift >= SESSION_MAX_LIFTS) {
            vekl_log("Bike %d still touches the ground after %d lifts\n", bike->slot, lift);
            return;
        }
        h += LIFT_STEP;
    }
}

void session_free_slot(int s)
{
    // The engine goes before its bike, and the hook is called for empty slots too.
    if (race_hooks.engine_free)
        race_hooks.engine_free(s);
    if (bike_slots[s])
        bike_destroy(bike_slots[s]);
    bike_slots[s] = nullptr;
    // Empty slots are marked remote, the same value create_rider gives a slot before it knows
    // whether a bike will come.
    rider_kinds[s] = RIDER_REMOTE;
}

void session_free_riders(void)
{
    for (int s = 0; s < MAX_RIDERS; s++)
        session_free_slot(s);
    // The standings name slots that are now empty.
    standings_count = 0;
}

// Saves the lines of the session that ends, then empties the table.
static void forget_lines(void)
{
    if (!track_name)
        return;
    // Lines of a skill without a file are dropped unsaved.
    if (lines_skill >= 0 && lines_skill < TRACK_ROBOT_SKILLS)
        lines_save(LINE_FILES[lines_skill]);
    lines_empty_table();
}

void session_save_lines(void)
{
    // This empties the table as well as saving it, so the lines are gone from memory afterwards.
    forget_lines();
}

static void reset_clock(int time_limit_ticks, int laps, int online)
{
    race_clock.tick = 0;
    race_clock.time_limit_ticks = time_limit_ticks;
    race_clock.laps = laps;
    race_clock.flagger_start_tick = (int)(5 / RACE_STEP_DT);
    // Uses 31 random bits to get a fraction from 0 to 1, so the gate drops 13 to 15 seconds after
    // the start: 0.5 gives 14 seconds.
    float u = (float)((mt_next() & 0x7fffffffu) * (1.0 / 2147483648.0));
    race_clock.gate_drop_tick = (int)((13 + 2 * u) / RACE_STEP_DT);
    // Online the server's tick replaces the random one, so the drop doesn't depend on the local
    // draw.
    if (online)
        race_clock.gate_drop_tick = server_gate_drop_tick;
}

// 1 when a track is ready under the chosen name.
static int choose_track(const char *chosen, int online)
{
    // The same track is kept to save loading it again, except online when its terrain has been
    // modified: then it is reloaded. The terrain is looked at only when a track is loaded.
    bool keep = track_name && chosen && !strcmp(track_name, chosen) && !(online && terrain->modified);
    if (!keep) {
        if (track_name)
            track_free();
        texture_generation++;
        model_generation++;
        texture_memory = 0;
        // The name has to be set before track_load, which takes no argument. On failure it goes
        // back to null, because here and in forget_lines a name means that a track is loaded.
        track_name = chosen ? util_intern(chosen) : nullptr;
        if (!track_name || !track_load()) {
            track_name = nullptr;
            return 0;
        }
    }
    // Applies to a kept track as well as a newly loaded one.
    if (online)
        terrain->locked = 1;
    return 1;
}

static int choose_viewed(int *lineup)
{
    // Edits the lineup it is given, which is why session_start passes its own copy. The first
    // filled slot is the view to fall back on.
    int k = RACE_NO_SLOT;
    for (int s = 0; s < MAX_RIDERS; s++)
        if (lineup[s]) {
            k = s;
            break;
        }
    // With a demo an empty lineup is fine, since demo riders fill the empty slots. Without one, a
    // robot goes into slot 0 so that somebody rides; viewed_slot then keeps its old value, and
    // session_start replaces it if that slot has no bike.
    if (demo_rider_count > 0)
        viewed_slot = k == RACE_NO_SLOT ? 0 : k;
    else if (k == RACE_NO_SLOT)
        lineup[0] = LINEUP_ROBOT;
    else
        viewed_slot = k;
    bool human = false;
    // Only the first human stays, and the view moves to him. A lineup of robot, human, human gives
    // view 1 and empties slot 2.
    for (int s = 0; s < MAX_RIDERS; s++) {
        if (lineup[s] != LINEUP_HUMAN)
            continue;
        if (human)
            lineup[s] = LINEUP_NONE;
        else
            viewed_slot = s;
        human = true;
    }
    return viewed_slot;
}

static void load_lines(int skill)
{
    // Remembered even when out of range, so the next forget_lines knows there is no file to save
    // to.
    lines_skill = skill;
    if (skill >= 0 && skill < TRACK_ROBOT_SKILLS)
        lines_load(LINE_FILES[skill]);
    progress("Analyzing lines...");
    // Pruning comes after loading and before planning, so the robots plan on the pruned lines.
    lines_prune();
    robot_plan_all();
}

// Who rides a slot, and on what.
struct RiderPlan {
    RiderKind kind;
    // Borrowed from the roster, the player's settings, the network riders or the demo riders; the
    // plan frees nothing. A texture the source doesn't give stays null.
    const char *number, *model, *body, *head, *bike, *wheels, *personality;
};

// Moves the first later roster row that fits to the next pick; none: the next row stays.
static void pick_robot(int picked, int request)
{
    char wanted[16];
    // The request carries the plate number as an offset: LINEUP_ROBOT_NUMBER + 45 asks for "45".
    // For the class requests the buffer stays unset and is not compared.
    if (request >= LINEUP_ROBOT_NUMBER)
        snprintf(wanted, sizeof wanted, "%d", request - LINEUP_ROBOT_NUMBER);
    // Runs from the far end, so the fitting row nearest the end is taken. The row at picked itself
    // isn't tested: a wanted number already there has no other match and stays. Rows before picked
    // are in use and not touched.
    for (int j = ROBOT_ROSTER_SIZE - 1; j > picked; j--) {
        const RobotRosterEntry *row = &robot_roster[robot_order[j]];
        // A substring test, so "td250f_se(2006)" counts as a 250.
        bool fits = request == LINEUP_ROBOT_125   ? strstr(row->model, "125") != nullptr
                    : request == LINEUP_ROBOT_250 ? strstr(row->model, "250") != nullptr
                                                  : !strcmp(row->number, wanted);
        if (fits) {
            int swap = robot_order[picked];
            robot_order[picked] = robot_order[j];
            robot_order[j] = swap;
            return;
        }
    }
}

static bool plan_rider(int request, int online, int slot, int picked, int *demo_next, RiderPlan *plan)
{
    memset(plan, 0, sizeof *plan);
    // Defaults for sources that leave these out, so the bike always has a model name to be created
    // from.
    plan->model = DEFAULT_MODEL;
    plan->number = "";
    if (request == LINEUP_HUMAN) {
        plan->kind = RIDER_LOCAL;
        // Online even the local player comes from the network table, by slot; offline his own
        // settings are used.
        if (online) {
            const NetRiderInfo *n = &net_riders[slot];
            plan->number = n->number;
            plan->model = n->model ? n->model : DEFAULT_MODEL;
            plan->body = n->body_texture, plan->head = n->head_texture;
            plan->bike = n->bike_texture, plan->wheels = n->wheels_texture;
        } else {
            plan->number = race_player.number;
            plan->model = race_player.model ? race_player.model : DEFAULT_MODEL;
            plan->body = race_player.body_texture, plan->head = race_player.head_texture;
            plan->bike = race_player.bike_texture, plan->wheels = race_player.wheels_texture;
        }
        return true;
    }
    // A number request is anything from LINEUP_ROBOT_NUMBER up, so the human and network values
    // must lie below it.
    if (request == LINEUP_ROBOT || request == LINEUP_ROBOT_125 || request == LINEUP_ROBOT_250 ||
        request >= LINEUP_ROBOT_NUMBER) {
        // No rows are left once the whole roster rides; the slot then stays empty.
        if (picked >= ROBOT_ROSTER_SIZE)
            return false;
        if (request != LINEUP_ROBOT)
            pick_robot(picked, request);
        // The row is only looked at here. create_rider advances picked once the bike exists, so a
        // failed creation leaves the row for the next robot.
        const RobotRosterEntry *row = &robot_roster[robot_order[picked]];
        plan->kind = RIDER_ROBOT;
        plan->number = row->number, plan->model = row->model;
        plan->body = row->body_texture, plan->head = row->head_texture;
        plan->bike = row->bike_texture, plan->wheels = row->wheels_texture;
        // In practice mode all robots share one personality, whatever their row says.
        plan->personality = practice_mode ? "tester" : row->personality;
        return true;
    }
    if (request == LINEUP_NETWORK) {
        const NetRiderInfo *n = &net_riders[slot];
        plan->kind = RIDER_REMOTE;
        plan->number = n->number;
        plan->model = n->model ? n->model : DEFAULT_MODEL;
        plan->body = n->body_texture, plan->head = n->head_texture;
        plan->bike = n->bike_texture, plan->wheels = n->wheels_texture;
        return true;
    }
    // Demo riders take the empty slots in order: with slot 0 human and the rest empty, the first
    // two go to slots 1 and 2.
    if (request == LINEUP_NONE && *demo_next < demo_rider_count) {
        const DemoRider *d = &demo_riders[(*demo_next)++];
        plan->kind = RIDER_REMOTE;
        plan->number = d->plate;
        plan->model = d->model ? d->model : DEFAULT_MODEL;
        plan->body = d->body, plan->head = d->head, plan->bike = d->bike, plan->wheels = d->wheels;
        return true;
    }
    return false;
}

static void grid_position(int request, int slot, int online, float *x, float *z, float *heading)
{
    // Offline all riders line up on the grid, online only the human does. The others get a spot 5
    // ft apart near the map corner, such as x = 15, z = 5 for slot 3.
    bool own = !online || request == LINEUP_HUMAN;
    if (!own) {
        *x = 5.0f * slot, *z = 5, *heading = 0;
        return;
    }
    // Online the grid place follows the race slot, or the client slot until one is assigned, since
    // the lineup slot need not match it. A value out of range falls back to the lineup slot.
    int i = online ? (race_slot != RACE_NO_SLOT ? race_slot : client_slot) : slot;
    if (i < 0 || i >= MAX_RIDERS)
        i = slot;
    if (start_gate_count > 0) {
        // Fills the gates from side to side, then starts another row. With 20 gates, index 23
        // stands at gate 3 in row 1, (1 + 0.0625) * 10 = 10.625 ft from the gate position.
        int g = i % start_gate_count, row = i / start_gate_count;
        float a = start_gates.angle[g];
        *x = start_gates.position[g][0] + sinf(a) * (row + GRID_SETBACK) * GRID_ROW_SPACING;
        *z = start_gates.position[g][2] + cosf(a) * (row + GRID_SETBACK) * GRID_ROW_SPACING;
        *heading = a;
    } else {
        // A track without start gates lines the bikes up from the middle of the map, 5 ft apart
        // along x.
        float w = terrain ? terrain->world_size : 0;
        *x = w / 2 + 5.0f * i, *z = w / 2, *heading = 0;
    }
}

static void create_rider(int slot, int request, int online, int *picked, int *demo_next)
{
    RiderPlan plan;
    float x, z, heading;
    grid_position(request, slot, online, &x, &z, &heading);
    // Set before anything can fail, so a slot that ends without a bike is not taken for a local or
    // robot rider.
    rider_kinds[slot] = RIDER_REMOTE;
    if (!plan_rider(request, online, slot, *picked, demo_next, &plan))
        return;
    Bike *bike = bike_create(demo_model_alias(plan.model), slot, plan.number, plan.body, plan.head, plan.bike,
                             plan.wheels);
    if (!bike)
        return;
    // Registered before the engine hook and the placing, so code that looks up the slot finds the
    // bike.
    bike_slots[slot] = bike;
    rider_kinds[slot] = plan.kind;
    if (race_hooks.engine_init)
        race_hooks.engine_init(slot, bike);
    session_place_bike(bike, x, z, heading);
    if (plan.kind == RIDER_REMOTE)
        bike_disable(bike);
    else
        bike_enable(bike);
    // Counted only now, so that a robot whose bike could not be created uses up no roster row.
    if (plan.kind == RIDER_ROBOT) {
        bike_set_personality(bike, plan.personality);
        (*picked)++;
    }
}

static void reset_line_picks(void)
{
    lines_forget_picks();
}

static int race_tick(void)
{
    return race_clock.tick;
}

int session_start(const int *lineup, int play_demo, int record_demo, int time_limit_ticks, int laps,
                  int skill, int online)
{
    // The terrain gets a function rather than a value, so it reads the current tick whenever it
    // asks.
    terrain_set_tick_source(race_tick);
    bike_line_target = lines_target_point;
    // Has to come first: the result is taken from the old standings and bikes, which are cleared
    // below.
    if (race_hooks.series_record_result)
        race_hooks.series_record_result();
    progress("Resetting...");
    // The old tick is the seed, so this has to run before reset_clock sets it to 0.
    session_shuffle_robots((uint32_t)race_clock.tick);
    progress("Remembering lines...");
    // The lines belong to the track and skill that are ending, so they are saved before
    // choose_track and load_lines change either.
    if (track_name)
        forget_lines();
    // The old streams are closed before demo_play_open below can open a new one.
    demo_close_streams();
    progress("Cleaning up...");
    vekl_log("Deallocating bikes\n");
    session_free_riders();
    vekl_log("Finished deallocating bikes\n");

    reset_clock(time_limit_ticks, laps, online);
    // A missing lineup asks for a time trial; otherwise the lineup must have MAX_RIDERS entries.
    time_trial = lineup ? 0 : 1;
    const char *chosen;
    // A demo brings its own track. If it can't be opened, the start goes on with the server's or
    // the menu's track.
    if (play_demo && demo_play_open())
        chosen = demo_track;
    else if (online)
        chosen = server_track_name;
    else
        chosen = race_player.menu_track;
    // By now the old bikes are freed, so a failed start leaves no riders behind.
    if (!choose_track(chosen, online))
        return 0;

    int work[MAX_RIDERS];
    if (time_trial) {
        last_lap_ticks = best_lap_ticks = 0;
        memset(work, 0, sizeof work);
        work[0] = LINEUP_HUMAN;
        // A time trial starts its clock at 300 seconds, far past the offline gate drop at 13 to
        // 15. It must follow reset_clock, which sets the tick to 0.
        race_clock.tick = (int)(300 / RACE_STEP_DT);
    } else {
        memcpy(work, lineup, sizeof work);
    }
    // Settles the lineup before any bike is made, since it can empty slots or add a robot.
    choose_viewed(work);
    load_lines(skill);

    progress("Loading bikes...");
    // Both counters run across all slots, so no roster row or demo rider is handed out twice.
    int picked = 0, demo_next = 0;
    for (int s = 0; s < MAX_RIDERS; s++)
        create_rider(s, work[s], online, &picked, &demo_next);
    // Recording starts once the bikes exist.
    if (record_demo)
        demo_record_start();
    roost_reset();
    reset_line_picks();
    char text[64];
    snprintf(text, sizeof text, "%d MB texture memory used\n", (int)(texture_memory >> 20));
    msg_print(text);
    // Purging waits until the new bikes have loaded what they need. The figure printed above is
    // therefore from before the purge.
    texture_purge();
    model_purge();

    // A race without a time limit is run by laps, with halfway rounded up: 5 laps give lap 3, 4
    // laps give lap 2. A timed race can't know its last lap yet, so both stay unset.
    if (race_clock.time_limit_ticks == 0) {
        race_clock.last_lap = race_clock.laps;
        race_clock.halfway_lap = (race_clock.laps + 1) / 2;
    } else {
        race_clock.last_lap = race_clock.halfway_lap = RACE_NO_TICK;
    }
    for (int g = 0; g < start_gate_count; g++)
        start_gates.state[g] = 1.0f;
    if (time_trial)
        session_time_trial_restart();
    demo_record_frame();
    demo_play_frame();
    race_finished = 0;
    results_update_standings();
    // The chosen slot may have no bike, for example when its creation failed. The view then goes
    // to the leader, which needs the standings updated just above.
    if (viewed_slot < 0 || viewed_slot >= MAX_RIDERS || !bike_slots[viewed_slot])
        viewed_slot = standings_count > 0 ? standings[0].slot : RACE_NO_SLOT;
    // Contacts left from before the bikes were placed must not act on their new positions.
    dJointGroupEmpty(contact_group);
    // Nobody to watch means that no bike was created, and the start fails.
    if (viewed_slot == RACE_NO_SLOT || !bike_slots[viewed_slot])
        return 0;
    Bike *viewed = bike_slots[viewed_slot];
    if (rider_kinds[viewed_slot] == RIDER_LOCAL)
        assist_apply(viewed);
    if (race_hooks.free_camera_at) {
        const dReal *p = dBodyGetPosition(viewed->frame_body);
        // The free camera starts 5 ft above the viewed bike's frame.
        float at[3] = {(float)p[0], (float)p[1] + 5, (float)p[2]};
        race_hooks.free_camera_at(at);
    }
    return 1;
}

void session_time_trial_restart(void)
{
    demo_close_streams();
    // The player rides alone in slot 0. This happens before the checks below, so the others are
    // gone even when the track has no gate to restart from.
    for (int s = 1; s < MAX_RIDERS; s++)
        session_free_slot(s);
    Bike *player = bike_slots[0];
    if (!player || checkpoint_count <= 0 || !lap_gates)
        return;
    // lap_gates holds the f gates of the first lap followed by the n gates of a normal lap;
    // negative counts are taken as zero.
    int f = first_lap_gate_count > 0 ? first_lap_gate_count : 0;
    int n = normal_lap_gate_count > 0 ? normal_lap_gate_count : 0;
    // Two gates before the end of the first lap, which gives a run-up to the next one. With f = 12
    // the player starts at gate index 10, with gates 0..9 counted as passed.
    int g = f - 2 > 0 ? f - 2 : 0;
    // With first-lap gates g is below f and is used directly. With f = 0 it falls to the first
    // normal-lap gate, and with no gates at all it becomes -1 and the restart stops.
    int index = g < f ? g : (n > 0 ? f + (g - f) % n : -1);
    if (index < 0 || index >= f + n)
        return;
    int entry = lap_gates[index];
    // Untimed gates are stored with TRACK_UNTIMED_GATE added; taking it off gives the checkpoint
    // index.
    if (entry >= TRACK_UNTIMED_GATE)
        entry -= TRACK_UNTIMED_GATE;
    if (entry < 0 || entry >= checkpoint_count)
        return;
    const Checkpoint *gate = &checkpoints[entry];
    // Both parts of the direction are negated because a heading of 0 belongs to a gate direction
    // of (0, -1) in x and z. A direction of (-1, 0) gives a quarter turn.
    session_place_bike(player, gate->pos[0], gate->pos[2], atan2f(-gate->dir[0], -gate->dir[2]));
    dJointGroupEmpty(contact_group);
    // Set to match the new place, so that the gate the bike stands at is the next one to pass.
    bike_set_gates_passed(player, g);
    // Only the last lap is cleared; the best lap survives a restart.
    last_lap_ticks = 0;
    results_update_standings();
}
