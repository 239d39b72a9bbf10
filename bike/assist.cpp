// assist.cpp — the player's bike settings, the stability presets and the
// conversion of menu values into bike values.
//
// One "stability" slider stands for twelve assist sliders at once: it blends
// two neighbouring columns of the preset table into the menu values. The
// player may then move any of the twelve on its own.

#include "bike/assist.h"

#include <math.h>

#include "bike/bike_controls.h"
#include "bike/bike_internal.h"

// Turns the player's menu settings into the values stored in a bike. A stability value goes
// through assist_preset_from_stability, which blends preset columns and overwrites the first
// twelve fields of the shared assist_settings. Nothing reaches a bike until assist_apply reads
// that record, converts units and passes each value to a setter, so apply has to follow a change
// of settings or preset. The initialisers here are positional and must stay in the field order of
// AssistSettings.
const AssistSettings ASSIST_DEFAULTS = {
    20, 60, 45, 10, 45, 75, 1, 40, 2, 0.25, 2, 400,
    1, 1, 0, 0, 1, 1,
    5000, 250, 250, 20, 0, 0,
    50, 50, 50, 50, 50,
    50, 50, 50, 50,
    50, 50, 50, 50,
    0.33,
};

// A separate copy, so edits to the live settings leave ASSIST_DEFAULTS intact for a later reset.
AssistSettings assist_settings = ASSIST_DEFAULTS;

// Row order must match the pointer list in assist_stability_field, because only the row number
// links a row to its setting. The columns stand for stability 0 to 100 in steps of 20.
const float STABILITY_PRESETS[STABILITY_SETTINGS][STABILITY_COLUMNS] = {
    {20, 20, 20, 20, 20, 20},              // leveling
    {40, 50, 60, 70, 75, 80},              // roll_damping
    {90, 45, 45, 40, 35, 35},              // roll_limit_angle, degrees
    {0, 5, 10, 32, 32, 32},                // roll_limit_factor
    {45, 45, 45, 45, 45, 45},              // steering_damping
    {75, 75, 75, 75, 75, 75},              // steering_strength
    {1, 1, 1, 1, 1, 0},                    // direct_steering
    {40, 40, 40, 40, 40, 40},              // slow_damping_speed, ft/s
    {1, 1, 1.5f, 2, 2, 2},                 // slow_damping_factor
    {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f},   // land_damping_falloff, s
    {1, 1.5f, 2, 2, 2, 2},                 // land_damping_factor
    {400, 400, 400, 400, 400, 400},        // max_steering_force
};

// Gives the address of one setting inside s, so the preset loop can write by row number. row is
// not checked and must be 0 to 11.
static double *assist_stability_field(AssistSettings *s, int row)
{
    double *fields[STABILITY_SETTINGS] = {
        &s->leveling,           &s->roll_damping,        &s->roll_limit_angle,
        &s->roll_limit_factor,  &s->steering_damping,    &s->steering_strength,
        &s->direct_steering,    &s->slow_damping_speed,  &s->slow_damping_factor,
        &s->land_damping_falloff, &s->land_damping_factor, &s->max_steering_force,
    };
    return fields[row];
}

int assist_preset_from_stability(float stability)
{
    // Rescales 0..100 to a column position 0..5; stability 50 becomes 2.5.
    float x = bike_clamp(stability * 5 * 0.01f, 0, 5);
    int i = (int)floorf(x);
    // At stability 100 x is 5, and column[i + 1] would run past the row. Holding i at 4 makes f
    // equal to 1, which yields the last column exactly.
    if (i > 4)
        i = 4;
    float f = x - i;
    // At stability 50, i is 2 and f is 0.5, so roll_damping becomes 60 + (70 - 60) * 0.5 = 65 and
    // roll_limit_angle 42.5. Any of the twelve values the player had moved by hand is overwritten.
    for (int row = 0; row < STABILITY_SETTINGS; row++) {
        const float *column = STABILITY_PRESETS[row];
        *assist_stability_field(&assist_settings, row) = column[i] + (column[i + 1] - column[i]) * f;
    }
    return i;
}

// "Stop Wheelies" No, Yes, Front Only: no guard, both guards, the stoppie guard.
static int assist_stop_wheelies_mode(int choice)
{
    // Bit 0 is the wheelie guard and bit 1 the stoppie guard, as bike_set_stop_wheelies expects,
    // so choice 2 maps to 2 and choice 1 to 3.
    static const int MODES[3] = {0, 3, 2};
    return choice >= 0 && choice < 3 ? MODES[choice] : 0;
}

// Yields a multiplier for the model's base damping: 0 gives 0.5, 50 gives 1 and 100 gives 1.5.
static float assist_damping(double percent)
{
    return (float)(percent * 0.01 + 0.5);
}

static float assist_fraction(double percent)
{
    return (float)(percent * 0.01);
}

void assist_apply(Bike *bike)
{
    const AssistSettings &s = assist_settings;
    bike_set_leveling(bike, (float)s.leveling);
    bike_set_roll_damping(bike, (float)s.roll_damping);
    // The menu holds degrees and the setter takes radians, so 45 is passed as about 0.785.
    bike_set_roll_limit_angle(bike, (float)(s.roll_limit_angle * M_PI / 180));
    bike_set_roll_limit_factor(bike, (float)s.roll_limit_factor);
    bike_set_steering_damping(bike, (float)s.steering_damping);
    bike_set_steering_strength(bike, (float)s.steering_strength);
    bike_set_max_steering_force(bike, (float)s.max_steering_force);
    bike_set_arcade(bike, s.arcade);
    bike_set_front_abs(bike, s.front_brake);
    bike_set_rear_abs(bike, s.rear_brake);
    bike_set_stop_wheelies(bike, assist_stop_wheelies_mode(s.stop_wheelies));
    bike_set_auto_shift(bike, s.auto_shift);
    bike_set_auto_dab(bike, s.auto_dab);
    bike_set_direct_steering(bike, (float)s.direct_steering);
    bike_set_slow_damping_speed(bike, (float)s.slow_damping_speed);
    bike_set_slow_damping_factor(bike, (float)s.slow_damping_factor);
    bike_set_land_damping_falloff(bike, (float)s.land_damping_falloff);
    bike_set_land_damping_factor(bike, (float)s.land_damping_factor);
    bike_set_auto_clutch_rpm(bike, (float)s.auto_clutch_rpms);
    bike_set_front_brake_torque(bike, (float)s.brake_torque);
    bike_set_rear_brake_torque(bike, (float)s.rear_brake_torque);
    // Converts mph to ft/s: 20 mph becomes about 29.3. The field is a double, so 22 / 15 is not
    // cut to an integer.
    bike_set_max_dab_speed(bike, (float)(s.max_dab_speed_mph * 22 / 15));
    bike_set_sprockets(bike, (float)s.front_sprocket_adjustment, (float)s.rear_sprocket_adjustment);
    bike_set_fork(bike, assist_damping(s.fork_compression), assist_damping(s.fork_rebound),
                  assist_fraction(s.fork_spring_rate), assist_fraction(s.fork_preload),
                  assist_fraction(s.fork_oil_level));
    bike_set_shock(bike, assist_damping(s.shock_compression), assist_damping(s.shock_rebound),
                   assist_fraction(s.shock_spring_rate), assist_fraction(s.shock_preload));
    bike_set_rider_springs(bike, assist_fraction(s.rider_yspring), assist_fraction(s.rider_zspring));
    bike_set_rider_damping(bike, assist_fraction(s.rider_ydamping),
                           assist_fraction(s.rider_zdamping));
    // Already a share between 0 and 1, so unlike the percent sliders it is passed unscaled.
    bike_set_rider_mass_split(bike, (float)s.rider_mass_distribution);
}
