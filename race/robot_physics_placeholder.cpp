// Until the steering code lands.
#include "race/robot_driver.h"
// Weak symbols yield to ordinary definitions at link time; without those, calls return zero or do
// nothing.
__attribute__((weak)) float bike_steer_servo(Bike *, float) { return 0; }
__attribute__((weak)) float bike_rolling_steer_angle(Bike *) { return 0; }
__attribute__((weak)) void bike_push_toward_velocity(dBodyID, float, const float *) {}
