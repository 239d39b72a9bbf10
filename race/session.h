// session.h — starting a race session and restarting a time-trial attempt.
//
// session_start ends the running session (scores it, saves and frees the
// robot lines, closes the demos, frees the riders), chooses and if needed
// reloads the track, fills the 40 slots from a lineup and puts every bike on
// the starting grid. A start is online only when its caller says so.

#pragma once

#include "bike/bike.h"
#include "bike/race_values.h"

// The per-slot request of a lineup.
enum LineupKind {
    LINEUP_NONE = 0,        // empty, or the next demo rider while a demo plays
    LINEUP_HUMAN = 1,
    LINEUP_ROBOT = 2,
    LINEUP_ROBOT_125 = 3,
    LINEUP_ROBOT_250 = 4,
    LINEUP_NETWORK = 5,
    LINEUP_ROBOT_NUMBER = 1000,   // + the robot's number
};

enum {
    ROBOT_ROSTER_SIZE = 80,
    SESSION_MAX_LIFTS = 400,      // 100 ft of grid lifts before a bike is left where it is
};

struct RobotRosterEntry {
    const char *number;
    const char *personality;
    const char *model;
    const char *body_texture, *head_texture, *bike_texture, *wheels_texture;
};

extern const RobotRosterEntry robot_roster[ROBOT_ROSTER_SIZE];
extern int robot_order[ROBOT_ROSTER_SIZE];
extern int lines_skill;      // -1: no line file in use

// lineup null: a time trial. Nonzero when the viewed slot ends up with a bike;
// 0 when nobody can be viewed or the track failed to load.
int session_start(const int *lineup, int play_demo, int record_demo, int time_limit_ticks, int laps,
                  int skill, int online);
void session_time_trial_restart(void);
// Frees every rider (shutdown).
void session_free_riders(void);
// Saves the robot line file in use, then empties the line table (shutdown).
void session_save_lines(void);
// Frees the rider of slot s (its engine sound and bike); the slot reads as remote.
void session_free_slot(int s);
// Shuffles the robot roster from the seed (a single cycle).
void session_shuffle_robots(uint32_t seed);
// Poses a bike at (x, z) with heading on the ground, lifted until it is clear.
void session_place_bike(Bike *bike, float x, float z, float heading);
// The test of the grid lifts: 1 while the bike's wheels reach into the ground.
// The physics slice may hand in its own (null restores the built-in one).
void session_set_ground_test(int (*touches_ground)(Bike *bike));
