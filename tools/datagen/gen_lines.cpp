// gen_lines.cpp — teaches every generated track's robot lines, as a rider would.
//
//   zv_linegen DATA_FOLDER
//
// Robots never invent a line: they ride what riders have ridden. So for each
// skill a few teachers ride whole laps of the course headless with the game's
// own physics, each on its own lane at speeds the course allows for that
// skill, and the game's line learning cuts their rides at the timed gates.
// The table is written as the track folder's line file; the run fails when a
// teacher does not finish or the lines do not plan a closed lap.
//
// A teacher is steered by the robot driver along a line laid on the course's
// centreline, but counts as a rider (no personality) for the line learning.
// Everything is seeded, so every run writes the same lines on one machine.
// Each track and skill is taught in a process of its own, side by side:
// they share nothing but the scratch home folder, where each writes only its
// own track's file.

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bike/bike_gates.h"
#include "bike/physics.h"
#include "platform/vekl.h"
#include "race/race.h"
#include "race/race_hooks.h"
#include "race/robot.h"
#include "race/session.h"
#include "resources/switches.h"
#include "resources/vfs.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "tools/datagen/course.h"
#include "tools/datagen/jump_flight.h"
#include "tools/datagen/line_profile.h"

using namespace course;

struct TaughtTrack {
    const char *folder;
    Course (*course)(void);
};
static const TaughtTrack TRACKS[] = {
    {"rabbithill", rabbithill_course},
    {"foxhollow", foxhollow_course},
};
static Course lap;   // the course being taught
static const char *const LINE_FILES[TRACK_ROBOT_SKILLS] = {"lines_novice", "lines_amateur",
                                                           "lines_expert"};
// How fast each skill's teachers take the course, and the robots that test it.
static const double SKILL_PACE[TRACK_ROBOT_SKILLS] = {0.72, 0.86, 1.0};
// Lanes from the centreline, ft (positive away from the infield), and the
// grid slot each starts from. The first few are always ridden; the others
// only until the lines close a lap (a teacher who falls teaches less).
static const double LANES[] = {4, 0, -4, 2, -2, 6, -6};
static const int LANE_SLOTS[] = {2, 4, 6, 3, 5, 1, 7};
enum { LANES_ALWAYS = 5, LANE_COUNT = sizeof LANES / sizeof LANES[0] };
enum { TEACH_LAPS = 3, STEP_LIMIT = 128 * 600 };

static const double TOP_SPEED = 52;       // ft/s on the straights
static const double CORNER_GRIP = 17;     // ft/s^2 of sideways acceleration
static const double WHOOPS_SPEED = 28;    // ft/s: faster, the bike bounces off the crests and gains on its line
static const double ROLLER_SPEED = 27;    // ft/s
static const double SAND_SPEED = 30;      // ft/s
static const double OFF_CAMBER_GRIP = 0.7; // of the corner grip
static const double ACCELERATION = 11;    // ft/s^2
static const double BRAKING = 14;         // ft/s^2
static const double POINT_SECONDS = 0.25; // a line point is a quarter second of riding

struct TeachPoint {
    double s, v;
};

// Bumps and sand are ridden at a set speed, from a little before them.
static double feature_limit(const Feature &f, double s)
{
    double speed = f.kind == WHOOPS ? WHOOPS_SPEED : f.kind == ROLLERS ? ROLLER_SPEED : f.kind == SAND ? SAND_SPEED : 0;
    double length = f.kind == SAND ? f.length : f.spacing * f.count;
    if (speed == 0 || s <= f.at - 30 || s >= f.at + length)
        return 1e9;
    return speed;
}

// ---- jumps: taken no faster than lands them on their landing
// A robot no longer brakes over the last 3 s before a jump and rides it up
// to 2 ft/s faster than its line: the line holds its jump speed from 3 s out
// and keeps that much in hand twice over, since the teacher, a robot too,
// takes it that much faster than this profile and the line records what it
// rode. Nor does a rider brake in the air, so the landing must leave room to
// brake for what comes after it.
static const double JUMP_STEADY = 3;     // s
static const double JUMP_MARGIN = 4;     // ft/s: the teacher's 2 and the robot's 2
static const double JUMP_FACE = 16;      // ft: a jump's take-off face, ridden at that speed too
static const double FLIGHT_REACH = 300;  // ft: the longest flight looked for

// Where on a jump a flight should come down: the middle of the tabletop's
// far ramp, or of the double's landing (their shapes are the track
// generator's); -1 for features that are not jumped over.
static double jump_landing(const Feature &f)
{
    switch (f.kind) {
    case TABLETOP: return f.at + 57;
    case DOUBLE: return f.at + 54;
    default: return -1;
    }
}

// Features ridden off a take-off face.
static bool takes_off(const Feature &f)
{
    return f.kind == TABLETOP || f.kind == DOUBLE || f.kind == STEP_UP;
}

// The ground height at lap position s on the lane.
static double lane_height(double s, double lane)
{
    double x, z, dx, dz;
    course_at(lap, s, &x, &z, &dx, &dz);
    return (double)ground_height(terrain, (float)(x + dz * lane), (float)(z - dx * lane));
}

// The speed (ft/s) at which a teacher takes the jump f on its lane; 1e9 for
// features with no set landing.
static double jump_speed(const Feature &f, double lane)
{
    double landing = jump_landing(f);
    if (landing < 0)
        return 1e9;
    auto height = [lane](double s) { return lane_height(s, lane); };
    return flight_speed(height, f.at, landing, TOP_SPEED) - JUMP_MARGIN;
}

static double speed_limit(double s, double pace, double lane)
{
    double v = TOP_SPEED, in_lap = wrap(lap, s);
    const Turn *turn = course_turn_at(lap, in_lap);
    if (turn) {
        double radius = course_radius_at(lap, in_lap);
        radius = (radius > 0 ? radius : turn->radius) + (turn->right ? -lane : lane);
        double grip = CORNER_GRIP * (turn->camber > 0 ? OFF_CAMBER_GRIP : 1);
        v = fmin(v, sqrt(grip * radius));
    }
    v *= pace;
    for (const Feature &f : lap.features)
        v = fmin(v, feature_limit(f, in_lap) * pace);
    return v;
}

// The speed profile along s from s0 over length ft: limits, what braking
// allows (never in the air or on a jump's run-up), then what acceleration
// from a standing start allows.
static std::vector<TeachPoint> speed_profile(double s0, double length, double pace, double lane)
{
    const double ds = 1;
    int n = (int)(length / ds) + 1;
    std::vector<TeachPoint> p((size_t)n);
    std::vector<double> jumps;
    for (const Feature &f : lap.features)
        jumps.push_back(takes_off(f) ? jump_speed(f, lane) : 0);
    std::vector<double> v((size_t)n), height((size_t)n), take_off((size_t)n, 0);
    for (int i = 0; i < n; i++) {
        p[i].s = s0 + i * ds;
        v[i] = speed_limit(p[i].s, pace, lane);
        height[i] = lane_height(p[i].s, lane);
        double in_lap = wrap(lap, p[i].s);
        for (size_t k = 0; k < lap.features.size(); k++)
            if (jumps[k] > 0 && wrap(lap, in_lap - lap.features[k].at) < ds)
                take_off[i] = jumps[k];
    }
    auto landing = [&](int i, double u) {
        auto h = [lane](double s) { return lane_height(s, lane); };
        double from = p[i].s, down = flight_landing(h, from, from + FLIGHT_REACH, u);
        return i + (int)ceil(fmax(down < from + FLIGHT_REACH ? down - from : 0, JUMP_FACE));
    };
    BrakingRules rules;
    rules.braking = BRAKING;
    rules.steady = JUMP_STEADY;
    rules.margin = JUMP_MARGIN;
    brake_profile(v, height, take_off, landing, rules);
    v[0] = fmin(v[0], 5);
    for (int i = 1; i < n; i++)
        v[i] = fmin(v[i], sqrt(v[i - 1] * v[i - 1] + 2 * ACCELERATION * ds));
    for (int i = 0; i < n; i++) {
        p[i].v = v[i];
        if (verbosity && take_off[i] > 0)
            fprintf(stderr, "zv_linegen: lane %g: the jump at %g ft is taken at %g ft/s\n", lane,
                    wrap(lap, p[i].s), v[i]);
    }
    return p;
}

// Lays the teacher's line from its grid place onto its lane and round the
// laps: one point every quarter second at the profile's speed.
static void teacher_line(Bike *bike, double pace, double lane, int laps)
{
    const dReal *pos = dBodyGetPosition(bike->frame_body);
    double lift = pos[1] - ground_height(terrain, (float)pos[0], (float)pos[2]);
    CoursePoint start = course_point(lap, pos[0], pos[2]);
    std::vector<TeachPoint> profile = speed_profile(start.s, laps * lap.lap + 300, pace, lane);
    GrowArray *line = &bike->robot_fields.robot_line;
    line->count = 0;
    double at = 0;   // ft along the profile
    while (at < profile.size() - 1) {
        const TeachPoint &p = profile[(size_t)at];
        double blend = fmin(at / 80, 1);
        double offset = start.offset + (lane - start.offset) * (blend * blend * (3 - 2 * blend));
        double x, z, dx, dz;
        course_at(lap, p.s, &x, &z, &dx, &dz);
        x += dz * offset;
        z -= dx * offset;
        LinePoint point;
        point.x = (float)x;
        point.z = (float)z;
        point.y = ground_height(terrain, (float)x, (float)z) + (float)lift;
        point.speed = (float)p.v;
        point.lean = 0;
        grow_array_append(line, &point);
        at += fmax(p.v * POINT_SECONDS, 2);
    }
    bike->robot_fields.robot_point = 1;
    bike->robot_fields.robot_segment = 1000000;   // never asks the table for more
    bike->robot_fields.robot_advance_tick = (int)(30 / RACE_STEP_DT);
}

// The robot driver steers the teacher; the race then sees a rider.
static void drive_teacher(Bike *bike)
{
    bike->robot_fields.personality = 1;
    robot_think(bike);
    bike->robot_fields.personality = 0;
}

static int start_session(const int *lineup, int laps, int skill, uint32_t seed)
{
    race_clock.tick = (int)seed;
    return session_start(lineup, 0, 0, 0, laps, skill, 0);
}

// One teacher's ride; its laps done.
static int teach(int skill, int lane_index)
{
    int lineup[MAX_RIDERS] = {0};
    int slot = LANE_SLOTS[lane_index];
    lineup[slot] = LINEUP_ROBOT;
    if (!start_session(lineup, TEACH_LAPS, skill, 1000 + 10 * skill + lane_index))
        return -1;
    Bike *bike = bike_slots[slot];
    if (!bike)
        return -1;
    bike->robot_fields.personality = 0;
    teacher_line(bike, SKILL_PACE[skill], LANES[lane_index], TEACH_LAPS + 1);
    for (int step = 0; step < STEP_LIMIT && !bike->finished; step++) {
        drive_teacher(bike);
        race_step();
    }
    return bike_get_laps_done(bike);
}

// 1 when the loaded lines chain into a closed normal lap and a first lap into it.
static int plans_closed_lap(int skill)
{
    int first = first_lap_timed_gates, normal = normal_lap_timed_gates;
    static int cost[TRACK_LINE_SLOTS][TRACK_LINE_SLOTS];
    robot_plan_segments(nullptr, cost, first, normal, skill);
    int closing = -1;
    for (int r = 0; r < TRACK_LINE_SLOTS; r++)
        if (cost[r][r] < LINE_IMPOSSIBLE && (closing < 0 || cost[r][r] < cost[closing][closing]))
            closing = r;
    if (closing < 0)
        return 0;
    robot_plan_segments(nullptr, cost, 0, first, skill);
    for (int r = 0; r < TRACK_LINE_SLOTS; r++)
        if (cost[r][closing] < LINE_IMPOSSIBLE)
            return 1;
    return 0;
}

static bool copy_file(const std::string &from, const std::string &to)
{
    FILE *in = fopen(from.c_str(), "rb");
    if (!in)
        return false;
    std::string temp = to + ".tmp";
    FILE *out = fopen(temp.c_str(), "wb");
    bool ok = out != nullptr;
    char buffer[65536];
    size_t n;
    while (ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0)
        ok = fwrite(buffer, 1, n, out) == n;
    fclose(in);
    if (out)
        ok = fclose(out) == 0 && ok;
    ok = ok && rename(temp.c_str(), to.c_str()) == 0;
    if (!ok)
        remove(temp.c_str());
    return ok;
}

// Teaches one skill's lines on one track and copies them into its folder;
// 1 when they do not close a lap or cannot be written.
static int teach_skill(const TaughtTrack &track, int skill, const std::string &data)
{
    std::string error;
    lap = track.course();
    if (!course_build(&lap, WORLD, &error)) {
        fprintf(stderr, "zv_linegen: %s: %s\n", track.folder, error.c_str());
        return 1;
    }
    race_player.menu_track = track.folder;
    int closed = 0;
    for (int lane = 0; lane < LANE_COUNT && !(lane >= LANES_ALWAYS && closed); lane++) {
        int laps = teach(skill, lane);
        if (laps < TEACH_LAPS && verbosity)
            fprintf(stderr, "zv_linegen: %s %s teacher in lane %g rode %d of %d laps\n", track.folder,
                    LINE_FILES[skill], LANES[lane], laps, TEACH_LAPS);
        closed = plans_closed_lap(skill);
    }
    // Ends the teaching session: its table goes to the line file and back.
    int none[MAX_RIDERS] = {0};
    start_session(none, 1, skill, 3000 + skill);
    int failed = 0;
    if (!plans_closed_lap(skill)) {
        fprintf(stderr, "zv_linegen: the %s of %s do not plan a closed lap\n", LINE_FILES[skill], track.folder);
        failed = 1;
    }
    lines_save(LINE_FILES[skill]);
    std::string from = std::string(vfs_home_dir()) + "/" + track.folder + "/" + LINE_FILES[skill];
    std::string to = data + "/" + track.folder + "/" + LINE_FILES[skill];
    if (!copy_file(from, to)) {
        fprintf(stderr, "zv_linegen: can't write %s\n", to.c_str());
        failed = 1;
    }
    session_free_riders();
    return failed;
}

// Every track and skill taught side by side; 1 when any of them failed.
static int teach_all(const std::string &data)
{
    std::vector<pid_t> children;
    int failed = 0;
    for (const TaughtTrack &track : TRACKS) {
        std::string home_track = std::string(vfs_home_dir()) + "/" + track.folder;
        mkdir(home_track.c_str(), 0755);
        // The teaching starts from no lines, never from the last run's.
        for (const char *file : LINE_FILES)
            remove((data + "/" + track.folder + "/" + file).c_str());
        for (int skill = 0; skill < TRACK_ROBOT_SKILLS; skill++) {
            fflush(nullptr);
            pid_t child = fork();
            if (child == 0)
                _exit(teach_skill(track, skill, data));
            if (child < 0) {
                fprintf(stderr, "zv_linegen: can't start a teacher: %s\n", strerror(errno));
                failed = 1;
            } else {
                children.push_back(child);
            }
        }
    }
    for (pid_t child : children) {
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failed = 1;
    }
    return failed;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: zv_linegen DATA_FOLDER\n");
        return 1;
    }
    std::string data = argv[1];
    char home_template[] = "/tmp/zv_linegen_XXXXXX";
    char *home = mkdtemp(home_template);
    if (!home) {
        fprintf(stderr, "zv_linegen: no scratch folder: %s\n", strerror(errno));
        return 1;
    }
    // The learning writes through the home folder; keep it away from the user's.
    setenv("XDG_DATA_HOME", home, 1);
    setenv("ZV_HOME", data.c_str(), 1);
    setenv("VEKL_OPTIONS", "[msgbox:no]", 1);
    std::string log = std::string(home) + "/linegen.log";
    setenv("VEKL_LOGFILE", log.c_str(), 1);
    if (!vfs_find_game_data()) {
        fprintf(stderr, "zv_linegen: no game data in %s\n", data.c_str());
        return 1;
    }
    mkdir(vfs_home_dir(), 0755);
    physics_open();
    learning_enabled = 1;
    verbosity = getenv("ZV_LINEGEN_VERBOSE") ? 1 : 0;
    int failed = teach_all(data);
    std::error_code ignored;
    if (verbosity)
        fprintf(stderr, "zv_linegen: the log is in %s\n", log.c_str());
    else
        std::filesystem::remove_all(home, ignored);
    return failed;
}
