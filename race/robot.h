// robot.h — the robot driver and the racing-line bookkeeping the race calls.
//
// The race step, the gate progress and the session start drive robots and
// their racing lines only through the driver and the line table.

#pragma once

#include "race/robot_driver.h"
#include "race/robot_lines.h"
