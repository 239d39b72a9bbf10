// robot_stub.cpp — placeholders for the robot driver and the line files
// until they land: robots sit still and no line is kept.

#include "race/robot.h"

void robot_think(Bike *) {}
void lines_load(const char *) {}
void lines_prune(void) {}
void lines_save(const char *) {}
void robot_plan_all(void) {}
void lines_record_point(Bike *) {}
void lines_record_failure(Bike *) {}
void lines_cancel_recording(Bike *) {}
void lines_credit(Bike *, int) {}
void lines_offer_recording(Bike *, int) {}
void lines_discard_recordings(Bike *) {}
