// bike_controls.cpp — the clamped setters and the getters of a bike.
//
// Control inputs are rewritten every step by the control mapping, the robot
// driver or the packed-state reader; tuning values keep the model defaults
// until the player's settings are applied. While the rider is crashed the
// inputs that only a seated rider can give are held at 0.

#include <math.h>
#include <string.h>

#include "bike/bike_controls.h"
#include "bike/bike_internal.h"
#include "platform/vekl.h"

// Names of the robot personalities 1 to 4; row 0 is "empty" (not a robot).
static const char *const PERSONALITY_NAMES[BIKE_PERSONALITIES] = {
    "empty", "alder", "birch", "cedar", "tester",
};

// crash_timer counts ticks and is 0 while riding. The throttle, dab, back-up, lean and shift
// setters test this before accepting input.
static bool bike_crashed(const Bike *bike)
{
    return bike->crash_timer > 0;
}

// The crash is tested only when the setter runs. A throttle stored before a crash stays until the
// next call, and the value asked for during a crash is dropped, not remembered.
void bike_set_throttle(Bike *bike, float value)
{
    bike->throttle = bike_crashed(bike) ? 0 : bike_clamp(value, 0, 1);
}

// Accepted during a crash too, as are both brakes and the steering; these setters only clamp.
void bike_set_clutch(Bike *bike, float value)
{
    bike->clutch = bike_clamp(value, 0, 1);
}

void bike_set_front_brake(Bike *bike, float value)
{
    bike->front_brake = bike_clamp(value, 0, 1);
}

void bike_set_rear_brake(Bike *bike, float value)
{
    bike->rear_brake = bike_clamp(value, 0, 1);
}

void bike_set_steer(Bike *bike, float value)
{
    bike->steer = bike_clamp(value, -1, 1);
}

// Writes sit_dab, the requested input, and leaves the separate dab field, which tells how far the
// foot is down, untouched.
void bike_set_dab(Bike *bike, float value)
{
    bike->sit_dab = bike_crashed(bike) ? 0 : bike_clamp(value, 0, 1);
}

void bike_set_back_up(Bike *bike, float value)
{
    bike->back_up = bike_crashed(bike) ? 0 : bike_clamp(value, 0, 1);
}

void bike_set_lean(Bike *bike, float value)
{
    bike->lean = bike_crashed(bike) ? 0 : bike_clamp(value, -1, 1);
}

// Acts on a change of command, so a held lever shifts once. From gear 2, command 1 gives gear 3, a
// second 1 is ignored, and a 0 must come between before another 1 gives gear 4. Going straight
// from 1 to -1 also counts as a change.
void bike_shift(Bike *bike, int command)
{
    // A refused call returns before shift_command is stored, so a command first given during a
    // crash still counts as new afterwards.
    if (bike_crashed(bike) || command == bike->shift_command || command < -1 || command > 1)
        return;
    bike->shift_command = command;
    int gear = bike->gear + command;
    if (gear < 0)
        gear = 0;
    // On a model with five gears, an upshift from index 4 reaches 5, finds no positive ratio
    // there, and the loop below brings it back to 4. The loop stops at 0 without testing that
    // gear's ratio.
    if (gear > BIKE_GEARS - 1)
        gear = BIKE_GEARS - 1;
    // a missing top gear is skipped downward
    while (gear > 0 && !(bike->info.gear_ratios[gear] > 0))
        gear--;
    bike->gear = gear;
}

void bike_set_leveling(Bike *bike, float value) { bike->leveling = bike_clamp(value, 0, 200); }
void bike_set_roll_damping(Bike *bike, float value) { bike->roll_damping = bike_clamp(value, 0, 200); }
// Takes radians, not the degrees of the menu and the preset table; the limit is half a turn.
void bike_set_roll_limit_angle(Bike *bike, float radians)
{
    bike->roll_limit_angle = bike_clamp(radians, 0, BIKE_PI);
}
void bike_set_roll_limit_factor(Bike *bike, float value)
{
    bike->roll_limit_factor = bike_clamp(value, 0, 64);
}
void bike_set_steering_damping(Bike *bike, float value)
{
    bike->steering_damping = bike_clamp(value, 0, 100);
}
void bike_set_steering_strength(Bike *bike, float value)
{
    bike->steering_strength = bike_clamp(value, 0, 200);
}
void bike_set_max_steering_force(Bike *bike, float value)
{
    bike->max_steering_force = bike_clamp(value, 0, 1000);
}
void bike_set_direct_steering(Bike *bike, float value)
{
    bike->direct_steering = bike_clamp(value, 0, 1);
}
void bike_set_slow_damping_speed(Bike *bike, float value)
{
    bike->slow_damping_speed = bike_clamp(value, 0, 100);
}
// The lower bound is 1, not 0, so a setting of 0 is stored as 1. The landing factor below has the
// same floor.
void bike_set_slow_damping_factor(Bike *bike, float value)
{
    bike->slow_damping_factor = bike_clamp(value, 1, 10);
}
void bike_set_land_damping_falloff(Bike *bike, float seconds)
{
    bike->land_damping_falloff = bike_clamp(seconds, 0, 1);
}
void bike_set_land_damping_factor(Bike *bike, float value)
{
    bike->land_damping_factor = bike_clamp(value, 1, 3);
}
void bike_set_auto_clutch_rpm(Bike *bike, float rpm)
{
    bike->auto_clutch_rpms = bike_clamp(rpm, 0, 5000);
}
void bike_set_front_brake_torque(Bike *bike, float value)
{
    bike->brake_torque = bike_clamp(value, 0, 500);
}
void bike_set_rear_brake_torque(Bike *bike, float value)
{
    bike->rear_brake_torque = bike_clamp(value, 0, 500);
}
// Takes ft/s. The limits move with SLOW_SPEED, so even a setting of 0 leaves the maximum 1 ft/s
// above it.
void bike_set_max_dab_speed(Bike *bike, float speed)
{
    bike->max_dab_speed = bike_clamp(speed, SLOW_SPEED + 1, SLOW_SPEED + 15);
}

// Clears the bits under mask, then puts value there without disturbing the other options. shift
// must be the position of the mask's lowest bit. With option_bits 0x28, mask 6, shift 1 and value
// 2, the result is 0x2C.
static void bike_set_bits(Bike *bike, int mask, int shift, int value)
{
    bike->option_bits = (uint8_t)((bike->option_bits & ~mask) | ((value << shift) & mask));
}

// mode is a pair of bits, not the menu choice: 1 sets the wheelie guard, 2 the stoppie guard, 3
// both. Menu choices must be translated first, as assist_apply does.
void bike_set_stop_wheelies(Bike *bike, int mode)
{
    bike_set_bits(bike, BIKE_OPT_WHEELIE_GUARD | BIKE_OPT_STOPPIE_GUARD, 1, mode & 3);
}
// Only the lowest bit of on counts, here and in the four setters below, so 2 would switch the
// option off.
void bike_set_front_abs(Bike *bike, int on) { bike_set_bits(bike, BIKE_OPT_FRONT_ABS, 3, on & 1); }
void bike_set_rear_abs(Bike *bike, int on) { bike_set_bits(bike, BIKE_OPT_REAR_ABS, 4, on & 1); }
void bike_set_auto_shift(Bike *bike, int on) { bike_set_bits(bike, BIKE_OPT_AUTO_SHIFT, 5, on & 1); }
void bike_set_auto_dab(Bike *bike, int on) { bike_set_bits(bike, BIKE_OPT_AUTO_DAB, 6, on & 1); }
void bike_set_arcade(Bike *bike, int on) { bike_set_bits(bike, BIKE_OPT_ARCADE, 7, on & 1); }

// A sprocket adjustment beyond any real one, or not a number, would only make
// the drivetrain's reduction absurd; the menus offer -2..2.
static float bike_teeth_adjustment(float adjust)
{
    // Infinity is turned into 0 here, not clamped to 100, so a meaningless setting leaves the
    // model's own tooth count.
    return isfinite(adjust) ? bike_clamp(adjust, -100, 100) : 0;
}

// Adjustments are added to the model's tooth counts, which stay unchanged, so repeated calls do
// not add up. With 13 and 50 teeth, one extra front tooth changes the ratio from 50 / 13 = 3.85 to
// 50 / 14 = 3.57. The floor of 3 teeth keeps the divisor above zero.
void bike_set_sprockets(Bike *bike, float front_adjust, float rear_adjust)
{
    float front = fmaxf(bike->info.front_sprocket + bike_teeth_adjustment(front_adjust), 3);
    float rear = fmaxf(bike->info.rear_sprocket + bike_teeth_adjustment(rear_adjust), 3);
    bike->final_ratio = rear / front;
}

// Interpolates between the two ends: a range of 300 to 400 at 0.25 gives 325. A range whose first
// value is the larger works as well, with the result falling as the setting rises.
static float bike_range_at(const float range[2], float setting)
{
    return range[0] + bike_clamp(setting, 0, 1) * (range[1] - range[0]);
}

// The arguments have two scales. compression and rebound multiply the model's base, with 1 leaving
// it as it is, while spring, preload and oil are positions 0..1 within the model's ranges.
void bike_set_fork(Bike *bike, float compression, float rebound, float spring, float preload,
                   float oil)
{
    const BikeInfo *info = &bike->info;
    bike->fork_compression_damping = info->fork_compression_base * bike_clamp(compression, 0, 2);
    bike->fork_rebound_damping = info->fork_rebound_base * bike_clamp(rebound, 0, 2);
    bike->fork_spring_rate = bike_range_at(info->fork_spring_range, spring);
    bike->fork_preload = bike_range_at(info->fork_preload_range, preload);
    bike->fork_oil_level = bike_range_at(info->fork_oil_range, oil);
}

// Uses the same two scales as bike_set_fork, but there is no oil level.
void bike_set_shock(Bike *bike, float compression, float rebound, float spring, float preload)
{
    const BikeInfo *info = &bike->info;
    bike->shock_compression_damping = info->shock_compression_base * bike_clamp(compression, 0, 2);
    bike->shock_rebound_damping = info->shock_rebound_base * bike_clamp(rebound, 0, 2);
    bike->shock_spring_rate = bike_range_at(info->shock_spring_range, spring);
    bike->shock_preload = bike_range_at(info->shock_preload_range, preload);
}

// vertical goes to the y spring and forward to the z spring. They are stored as plain fractions,
// without a model range.
void bike_set_rider_springs(Bike *bike, float vertical, float forward)
{
    bike->rider_yspring = bike_clamp(vertical, 0, 1);
    bike->rider_zspring = bike_clamp(forward, 0, 1);
}

void bike_set_rider_damping(Bike *bike, float vertical, float forward)
{
    bike->rider_ydamping = bike_clamp(vertical, 0, 1);
    bike->rider_zdamping = bike_clamp(forward, 0, 1);
}

// The share is kept away from 0 and 1 so that neither body's mass can reach
// zero, which the physics library does not survive; the menu offers 0.33..0.5.
void bike_set_rider_mass_split(Bike *bike, float share)
{
    const BikeInfo *info = &bike->info;
    double s = bike_clamp(share, 0.01f, 0.99f);
    // What the rider body does not take goes to the frame, so the total is constant. With a 7 slug
    // frame, a 6 slug rider and a share of 0.33, the frame gets 11.02 and the rider 1.98. Both
    // start from the model's masses, so calling again does not accumulate.
    bike_frame_mass(bike, (double)info->frame_mass + (1 - s) * info->rider_mass);
    bike_rider_mass(bike, s * info->rider_mass);
}

void bike_set_personality(Bike *bike, const char *name)
{
    // Starts at 1 so that the name "empty" cannot select row 0, which means no robot. The match is
    // exact, including case.
    for (int i = 1; i < BIKE_PERSONALITIES; i++)
        if (name && !strcmp(PERSONALITY_NAMES[i], name)) {
            bike->robot_fields.personality = i;
            return;
        }
    // A null or unknown name is logged and falls back to personality 1, so the bike still ends up
    // as a robot.
    vekl_log("auto pilot personality '%.100s' not found\n", name ? name : "");
    bike->robot_fields.personality = 1;
}

float bike_get_throttle(const Bike *bike) { return bike->throttle; }
float bike_get_clutch(const Bike *bike) { return bike->clutch; }
// Counted from 0, so first gear is 0.
int bike_get_gear(const Bike *bike) { return bike->gear; }
dBodyID bike_get_frame_body(const Bike *bike) { return bike->frame_body; }
dBodyID bike_get_rider_body(const Bike *bike) { return bike->rider_body; }
const char *bike_get_name(const Bike *bike) { return bike->info.name; }
// Points into the bike's own array, so it is valid only as long as the bike exists.
const char *bike_get_plate_text(const Bike *bike) { return bike->plate_text; }
float bike_get_rev_limit(const Bike *bike) { return bike->info.rev_limit; }
int bike_is_two_stroke(const Bike *bike) { return bike->info.two_stroke; }

// A finished rider is not reported as down, whatever trouble holds. crash_timer plays no part
// here.
int bike_is_down(const Bike *bike)
{
    return bike->trouble != 0 && bike->finished == 0;
}

// Works from a model row, so no bike is needed. t is clamped and interpolated just as in
// bike_set_fork, which keeps the displayed figure in step with the rate applied.
float bike_info_fork_spring_display(const BikeInfo *info, float t)
{
    return bike_range_at(info->fork_spring_range, t) * 0.0007440819724087572f;
}

// The range is in feet and 304.8 converts it to millimetres, so 0.1 ft shows as 30.48.
float bike_info_fork_preload_display(const BikeInfo *info, float t)
{
    return bike_range_at(info->fork_preload_range, t) * 304.8f;
}

float bike_info_fork_oil_display(const BikeInfo *info, float t)
{
    return bike_range_at(info->fork_oil_range, t) * 304.8f;
}

// The factor is twice the one used for the fork spring, so the two must not be swapped or merged.
float bike_info_shock_spring_display(const BikeInfo *info, float t)
{
    return bike_range_at(info->shock_spring_range, t) * 0.0014881639448175144f;
}

float bike_info_shock_preload_display(const BikeInfo *info, float t)
{
    return bike_range_at(info->shock_preload_range, t) * 304.8f;
}

// The model's own tooth count, without the player's adjustment.
float bike_info_front_sprocket(const BikeInfo *info) { return info->front_sprocket; }
float bike_info_rear_sprocket(const BikeInfo *info) { return info->rear_sprocket; }
