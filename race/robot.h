// robot.h — the robot driver and the racing-line bookkeeping the race calls.
//
// The race step, the gate progress and the session start drive robots and
// their racing lines only through these calls. Line files are in the track
// folder; nothing is saved without a loaded track.

#pragma once

#include "bike/bike.h"

// Sets the robot's controls for this step.
void robot_think(Bike *bike);

// Line files of the track folder ("lines_novice", ...).
void lines_load(const char *file_name);
// Drops crossing first-lap lines down to the kept number.
void lines_prune(void);
void lines_save(const char *file_name);
// The plans of every skill from the loaded lines.
void robot_plan_all(void);

// Gate progress: a line point every 32 ticks (riders without a personality).
void lines_record_point(Bike *bike);
// The rider got into trouble: a robot charges it to the lines it followed.
void lines_record_failure(Bike *bike);
// The rider's recording of the current segment stops counting.
void lines_cancel_recording(Bike *bike);
// A robot credits or blames the lines it followed up to this crossing.
void lines_credit(Bike *bike, int crossing);
// A rider's finished segment goes to the line table.
void lines_offer_recording(Bike *bike, int crossing);
// Both recordings are thrown away (gates skipped or ridden backwards).
void lines_discard_recordings(Bike *bike);
