// Control inputs, tuning setters, option bits, shifting and the rider assists.

#include <gtest/gtest.h>
#include <math.h>

#include <memory>

#include "bike/assist.h"
#include "bike/bike_controls.h"
#include "tests/bike/bike_fixture.h"

namespace {


// Reads the mass back from the physics body itself, so the mass split tests check what ODE
// simulates with and not just a number stored in the Bike record.
double body_mass(dBodyID body)
{
    dMass mass;
    dBodyGetMass(body, &mass);
    return mass.mass;
}

// NaN compares false with every number, so a clamp built from plain comparisons can let it
// through. The tables below therefore name a definite result for it.
const float NOT_A_NUMBER = NAN;

}  // namespace

// Each row runs twice on one bike, first riding and then crashed. The riding call leaves its value
// in the field, so a crashed result of 0 proves that the setter wrote 0 and did not merely ignore
// the call: throttle 0.25 must drop to 0. Throttle, sit_dab, back_up and lean are zeroed by a
// crash, while clutch, brakes and steer still take their clamped input.
TEST(BikeSetters, ControlInputsClampAndHoldWhileCrashed)
{
    struct Case {
        const char *name;
        // A function pointer paired with a pointer to member lets one loop drive setters that
        // share a signature but write different fields.
        void (*set)(Bike *, float);
        float Bike::*field;
        float value, riding, crashed;
    } cases[] = {
        {"throttle", bike_set_throttle, &Bike::throttle, 1.5f, 1, 0},
        {"throttle", bike_set_throttle, &Bike::throttle, 0.25f, 0.25f, 0},
        {"throttle", bike_set_throttle, &Bike::throttle, NOT_A_NUMBER, 0, 0},
        {"clutch", bike_set_clutch, &Bike::clutch, -2, 0, 0},
        {"clutch", bike_set_clutch, &Bike::clutch, 0.75f, 0.75f, 0.75f},
        {"front_brake", bike_set_front_brake, &Bike::front_brake, 3, 1, 1},
        {"rear_brake", bike_set_rear_brake, &Bike::rear_brake, 0.5f, 0.5f, 0.5f},
        {"steer", bike_set_steer, &Bike::steer, -3, -1, -1},
        {"steer", bike_set_steer, &Bike::steer, 0.5f, 0.5f, 0.5f},
        {"steer", bike_set_steer, &Bike::steer, INFINITY, 1, 1},
        {"sit_dab", bike_set_dab, &Bike::sit_dab, 0.5f, 0.5f, 0},
        {"back_up", bike_set_back_up, &Bike::back_up, 2, 1, 0},
        {"lean", bike_set_lean, &Bike::lean, -0.5f, -0.5f, 0},
        {"lean", bike_set_lean, &Bike::lean, -7, -1, 0},
    };
    BikePtr bike = make_bike();
    for (const Case &c : cases) {
        // The bike is shared by the rows, so the timer of 100 left by the previous row has to be
        // cleared before the riding half.
        bike->crash_timer = 0;
        c.set(bike.get(), c.value);
        EXPECT_FLOAT_EQ(bike.get()->*c.field, c.riding) << c.name << " " << c.value;
        bike->crash_timer = 100;
        c.set(bike.get(), c.value);
        EXPECT_FLOAT_EQ(bike.get()->*c.field, c.crashed) << c.name << " crashed " << c.value;
    }
}

// Four probes per setter: the middle of the range, below it, above it, and NaN. For
// slow_damping_factor, with range 1 to 10, that means 5.5 stays, 0 gives 1, 1010 gives 10 and NaN
// gives 1.
TEST(BikeSetters, TuningValuesClampToTheirRanges)
{
    struct Case {
        const char *name;
        void (*set)(Bike *, float);
        float Bike::*field;
        // The inclusive limits. The lower one is not 0 for every setting: both damping factors
        // start at 1 and max_dab_speed starts at 16.
        float lo, hi;
    } cases[] = {
        {"leveling", bike_set_leveling, &Bike::leveling, 0, 200},
        {"roll_damping", bike_set_roll_damping, &Bike::roll_damping, 0, 200},
        {"roll_limit_angle", bike_set_roll_limit_angle, &Bike::roll_limit_angle, 0, (float)M_PI},
        {"roll_limit_factor", bike_set_roll_limit_factor, &Bike::roll_limit_factor, 0, 64},
        {"steering_damping", bike_set_steering_damping, &Bike::steering_damping, 0, 100},
        {"steering_strength", bike_set_steering_strength, &Bike::steering_strength, 0, 200},
        {"max_steering_force", bike_set_max_steering_force, &Bike::max_steering_force, 0, 1000},
        {"direct_steering", bike_set_direct_steering, &Bike::direct_steering, 0, 1},
        {"slow_damping_speed", bike_set_slow_damping_speed, &Bike::slow_damping_speed, 0, 100},
        {"slow_damping_factor", bike_set_slow_damping_factor, &Bike::slow_damping_factor, 1, 10},
        {"land_damping_falloff", bike_set_land_damping_falloff, &Bike::land_damping_falloff, 0, 1},
        {"land_damping_factor", bike_set_land_damping_factor, &Bike::land_damping_factor, 1, 3},
        {"auto_clutch_rpms", bike_set_auto_clutch_rpm, &Bike::auto_clutch_rpms, 0, 5000},
        {"brake_torque", bike_set_front_brake_torque, &Bike::brake_torque, 0, 500},
        {"rear_brake_torque", bike_set_rear_brake_torque, &Bike::rear_brake_torque, 0, 500},
        {"max_dab_speed", bike_set_max_dab_speed, &Bike::max_dab_speed, 16, 30},
    };
    BikePtr bike = make_bike();
    for (const Case &c : cases) {
        float middle = (c.lo + c.hi) / 2;
        c.set(bike.get(), middle);
        EXPECT_FLOAT_EQ(bike.get()->*c.field, middle) << c.name;
        c.set(bike.get(), c.lo - 1);
        EXPECT_FLOAT_EQ(bike.get()->*c.field, c.lo) << c.name;
        c.set(bike.get(), c.hi + 1000);
        EXPECT_FLOAT_EQ(bike.get()->*c.field, c.hi) << c.name;
        // Comes after the high probe on purpose: the field holds hi at this point, so finding lo
        // shows that NaN was turned into the lower limit rather than skipped.
        c.set(bike.get(), NOT_A_NUMBER);
        EXPECT_FLOAT_EQ(bike.get()->*c.field, c.lo) << c.name << " NaN";
    }
    // A plausible positive speed is still raised to the floor of 16, well away from the limit that
    // the loop probes with 15.
    bike_set_max_dab_speed(bike.get(), 10);
    EXPECT_FLOAT_EQ(bike->max_dab_speed, 16);
}

// Gears count from 0, so index 4 is fifth gear. A command shifts when it differs from the one
// before, and a 0 releases it. From gear 2, the commands -1, -1, 0, -1 go to 1, stay there while
// held, release, and end at 0. Going straight from 1 to -1 needs no release.
TEST(BikeShift, HeldCommandsShiftOnceAndMissingGearsAreSkipped)
{
    struct Case {
        const char *model;
        int start_gear;
        int commands[8];
        // How many of the eight commands are sent. The unused tail of the array is zero filled,
        // and sending it would count as releases.
        int count;
        int want;
    } cases[] = {
        {"ta250(2009)", 0, {1}, 1, 1},
        {"ta250(2009)", 0, {1, 1, 1}, 3, 1},          // held: once
        {"ta250(2009)", 0, {1, 0, 1, 0, 1}, 5, 3},
        {"ta250(2009)", 4, {1}, 1, 4},                // no sixth gear
        {"tb125", 4, {1}, 1, 5},                      // six gears
        {"tb125", 5, {1, 0, 1}, 3, 5},
        {"ta250(2009)", 0, {-1}, 1, 0},
        {"ta250(2009)", 2, {-1, -1, 0, -1}, 4, 0},
        {"ta250(2009)", 2, {2, -5, 7}, 3, 2},         // not a command
        {"ta250(2009)", 2, {1, -1}, 2, 2},            // a change of direction shifts
    };
    for (const Case &c : cases) {
        // A new bike for each row, because the last command is remembered in the bike: a 1 left
        // over from one row would make the next row's first 1 look held.
        BikePtr bike = make_bike(c.model);
        bike->gear = c.start_gear;
        for (int i = 0; i < c.count; i++)
            bike_shift(bike.get(), c.commands[i]);
        EXPECT_EQ(bike->gear, c.want) << c.model << " from " << c.start_gear;
    }
}

TEST(BikeShift, CrashedRiderCannotShiftNorArmTheCommand)
{
    BikePtr bike = make_bike();
    bike->crash_timer = 300;
    bike_shift(bike.get(), 1);
    EXPECT_EQ(bike->gear, 0);
    // The refused command must not be remembered. If shift_command became 1 here, the same command
    // after the remount would count as held and the shift below would not happen.
    EXPECT_EQ(bike->shift_command, 0);
    bike->crash_timer = 0;
    bike_shift(bike.get(), 1);
    EXPECT_EQ(bike->gear, 1);
}

// Starting from 0xff shows which bits a setter clears, and starting from 0x00 which it sets. The
// stop-wheelies choice keeps its low two bits, moved up by one: 3 gives 0x06, and 4 has neither
// bit and so clears both, 0xff to 0xf9. The switches look at the lowest bit alone, so auto shift 3
// means on and arcade 2 means off.
TEST(BikeOptions, EachSetterTouchesOnlyItsBits)
{
    struct Case { void (*set)(Bike *, int); int value; int start, want; } cases[] = {
        {bike_set_stop_wheelies, 2, 0x0d, 0x0d},      // "Front Only": only bit 2
        {bike_set_stop_wheelies, 2, 0x00, 0x04},
        {bike_set_stop_wheelies, 3, 0x00, 0x06},
        {bike_set_stop_wheelies, 1, 0xff, 0xfb},
        {bike_set_stop_wheelies, 4, 0xff, 0xf9},      // only the low two bits count
        {bike_set_front_abs, 0, 0xff, 0xf7},
        {bike_set_rear_abs, 1, 0x00, 0x10},
        {bike_set_auto_shift, 3, 0x00, 0x20},
        {bike_set_auto_dab, 1, 0x01, 0x41},
        {bike_set_arcade, 1, 0x00, 0x80},
        {bike_set_arcade, 2, 0xff, 0x7f},
    };
    BikePtr bike = make_bike();
    for (const Case &c : cases) {
        // Written directly, bypassing the setters, so that each row starts from an exact pattern
        // whatever the row before left.
        bike->option_bits = (uint8_t)c.start;
        c.set(bike.get(), c.value);
        EXPECT_EQ(bike->option_bits, c.want) << std::hex << c.start << " " << c.value;
    }
}

// The ratio is rear teeth over front teeth, with the adjustments added to the model's 13 and 51. A
// front change of -12 would leave 1 tooth, is held at 3 and gives 51 / 3 = 17. NaN and infinity
// count as no adjustment, so infinity is not clamped to some largest sprocket.
TEST(BikeGearing, SprocketsChangeTheFinalRatioWithAThreeToothFloor)
{
    BikePtr bike = make_bike();   // 13 / 51
    struct Case { float front, rear, want; } cases[] = {
        {0, 0, 51.0f / 13}, {-12, 0, 17}, {1, -2, 49.0f / 14}, {0, -60, 3.0f / 13},
        {NOT_A_NUMBER, 0, 51.0f / 13}, {INFINITY, 0, 51.0f / 13},
    };
    for (const Case &c : cases) {
        // Repeated on the same bike, which also shows that adjustments do not add up: after -12
        // the next row still starts from 13 teeth and gets 49 / 14.
        bike_set_sprockets(bike.get(), c.front, c.rear);
        EXPECT_FLOAT_EQ(bike->final_ratio, c.want) << c.front << " " << c.rear;
    }
}

// Damping settings multiply the model's base value and are held between 0 and 2. Spring, preload
// and oil settings are shares from 0 to 1 that pick a point between the two ends of the model's
// range.
TEST(BikeSuspension, ForkAndShockSettingsScaleTheModelRanges)
{
    BikePtr bike = make_bike();
    const BikeInfo &info = bike->info;
    // The arguments are compression, rebound, spring, preload and oil. Here 2.5 is cut to 2, -1 is
    // raised to 0, and a spring share of 0.5 lands midway, at about 604.77.
    bike_set_fork(bike.get(), 2.5f, -1, 0.5f, 1, 0);
    EXPECT_FLOAT_EQ(bike->fork_compression_damping, 2 * info.fork_compression_base);
    EXPECT_FLOAT_EQ(bike->fork_rebound_damping, 0);
    EXPECT_FLOAT_EQ(bike->fork_spring_rate, (510.6964f + 698.8477f) / 2);
    EXPECT_FLOAT_EQ(bike->fork_preload, 0.0833333f);
    EXPECT_FLOAT_EQ(bike->fork_oil_level, 0.4166667f);
    bike_set_fork(bike.get(), 1, 1, 0, 0, 1);
    EXPECT_FLOAT_EQ(bike->fork_oil_level, 0.25f);   // the air column shrinks with more oil
    // NaN must end up as a usable number in each field. For the oil level just the sign is
    // checked, since a positive air column is what matters there.
    bike_set_fork(bike.get(), NOT_A_NUMBER, 1, NOT_A_NUMBER, 0, NOT_A_NUMBER);
    EXPECT_FLOAT_EQ(bike->fork_compression_damping, 0);
    EXPECT_GT(bike->fork_oil_level, 0);            // the air spring never divides by zero

    // A shock preload share of 0.5 gives 0.01375, half of the 0.0275 at the top of the range, so
    // that range starts at 0.
    bike_set_shock(bike.get(), 0.5f, 2, 1, 0.5f);
    EXPECT_FLOAT_EQ(bike->shock_compression_damping, 400);
    EXPECT_FLOAT_EQ(bike->shock_rebound_damping, 1200);
    EXPECT_FLOAT_EQ(bike->shock_spring_rate, 4031.814f);
    EXPECT_FLOAT_EQ(bike->shock_preload, 0.01375f);

    // The rider's springs and damping are plain shares held to 0 to 1: 4 becomes 1 and -1 becomes
    // 0.
    bike_set_rider_springs(bike.get(), 0.25f, 4);
    bike_set_rider_damping(bike.get(), -1, 0.75f);
    EXPECT_FLOAT_EQ(bike->rider_yspring, 0.25f);
    EXPECT_FLOAT_EQ(bike->rider_zspring, 1);
    EXPECT_FLOAT_EQ(bike->rider_ydamping, 0);
    EXPECT_FLOAT_EQ(bike->rider_zdamping, 0.75f);
}

// The share given stays on the rider's body and the remainder is added to the frame's body, so the
// two masses still sum to frame_mass plus rider_mass.
TEST(BikeMassSplit, MovesRiderMassWithoutChangingTheTotal)
{
    BikePtr bike = make_bike();
    const BikeInfo &info = bike->info;
    float total = bike->total_mass;
    bike_set_rider_mass_split(bike.get(), 0.5f);
    EXPECT_NEAR(body_mass(bike->rider_body), 0.5 * info.rider_mass, 1e-6);
    EXPECT_NEAR(body_mass(bike->frame_body), info.frame_mass + 0.5 * info.rider_mass, 1e-6);
    EXPECT_EQ(bike->total_mass, total);
    // shares that would leave a body without mass stay inside the physics' limits
    for (float share : {0.0f, -3.0f, 1.0f, 40.0f, NOT_A_NUMBER, -INFINITY}) {
        bike_set_rider_mass_split(bike.get(), share);
        EXPECT_GT(body_mass(bike->rider_body), 0) << share;
        // Strictly greater, so even a share of 1 or more has to leave some rider mass on the
        // frame. ODE needs a positive mass for a body, which is why the rider's side is checked
        // against 0 too.
        EXPECT_GT(body_mass(bike->frame_body), info.frame_mass) << share;
    }
}

// Rows are numbered from 1. The match is case sensitive, so "Birch" falls back to row 1 while
// "birch" gives 2, and a null name is accepted like an unknown one.
TEST(BikePersonality, NamesPickRowsAndUnknownNamesTakeTheFirst)
{
    BikePtr bike = make_bike();
    struct Case { const char *name; int want; } cases[] = {
        {"alder", 1}, {"birch", 2}, {"cedar", 3}, {"tester", 4}, {"empty", 1}, {"Birch", 1},
        {"", 1}, {nullptr, 1},
    };
    for (const Case &c : cases) {
        // 0 is not an expected result in the table, so a fallback to 1 can be told apart from a
        // setter that did nothing.
        bike->robot_fields.personality = 0;
        bike_set_personality(bike.get(), c.name);
        // Streaming a null char pointer is undefined, hence the substitute text for that row.
        EXPECT_EQ(bike->robot_fields.personality, c.want) << (c.name ? c.name : "null");
    }
}

TEST(BikeGetters, ReadBackTheRecord)
{
    BikePtr bike = make_bike("tc125");
    EXPECT_STREQ(bike_get_name(bike.get()), "tc125");
    EXPECT_FLOAT_EQ(bike_get_rev_limit(bike.get()), 13750);
    EXPECT_EQ(bike_is_two_stroke(bike.get()), 1);
    EXPECT_EQ(bike_get_frame_body(bike.get()), bike->frame_body);
    EXPECT_EQ(bike_get_rider_body(bike.get()), bike->rider_body);
    // Any nonzero trouble reads as exactly 1, and a finished bike is not down even when it is in
    // trouble.
    struct Case { int trouble, finished, want; } cases[] = {
        {0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {1, 1, 0},
    };
    for (const Case &c : cases) {
        bike->trouble = c.trouble;
        bike->finished = c.finished;
        EXPECT_EQ(bike_is_down(bike.get()), c.want) << c.trouble << c.finished;
    }
}

// These functions take the model record alone, so no bike is built. Lengths go from feet to
// millimetres by 304.8, which makes the full fork preload 25.4 mm. The spring factor of the fork
// is half that of the shock.
TEST(BikeInfoDisplay, MenuUnitsFromTheModelRanges)
{
    const BikeInfo *info = bike_info_find("ta250(2009)");
    EXPECT_NEAR(bike_info_fork_spring_display(info, 0), 510.6964 * 0.0007440819724087572, 1e-5);
    // Shares outside 0 to 1 are clamped before conversion: 7 reads as the stiff end here, and -1
    // for the oil below reads as 0, the longest air column of 127 mm.
    EXPECT_NEAR(bike_info_fork_spring_display(info, 7), 698.8477 * 0.0007440819724087572, 1e-5);
    EXPECT_NEAR(bike_info_fork_preload_display(info, 1), 0.0833333 * 304.8, 1e-4);
    EXPECT_NEAR(bike_info_fork_oil_display(info, -1), 0.4166667 * 304.8, 1e-4);
    EXPECT_NEAR(bike_info_shock_spring_display(info, 0.5f),
                (2217.4976 + 4031.814) / 2 * 0.0014881639448175144, 1e-4);
    EXPECT_NEAR(bike_info_shock_preload_display(info, 1), 0.0275 * 304.8, 1e-4);
    EXPECT_FLOAT_EQ(bike_info_front_sprocket(info), 13);
    EXPECT_FLOAT_EQ(bike_info_rear_sprocket(info), 51);
}

// Stability is held to 0 to 100, with NaN treated as 0. The returned column is 4 for both 90 and
// 100, yet direct_steering is 0.5 at 90 and 0 at 100, so the column alone does not tell which
// values were set.
TEST(AssistPreset, BlendsNeighbouringColumns)
{
    struct Case {
        float stability;
        int column;
        double roll_damping, roll_limit_angle, roll_limit_factor, slow_damping_factor,
            direct_steering, land_damping_falloff;
    } cases[] = {
        {50, 2, 65, 42.5, 21, 1.75, 1, 0.25},
        {100, 4, 80, 35, 32, 2, 0, 0.25},
        {120, 4, 80, 35, 32, 2, 0, 0.25},
        {-10, 0, 40, 90, 0, 1, 1, 0},
        {0, 0, 40, 90, 0, 1, 1, 0},
        {20, 1, 50, 45, 5, 1, 1, 0.125},
        {90, 4, 77.5, 35, 32, 2, 0.5, 0.25},
        {NOT_A_NUMBER, 0, 40, 90, 0, 1, 1, 0},
    };
    for (const Case &c : cases) {
        // The preset writes into a global, so the defaults are put back for each row; otherwise a
        // setting the preset failed to write could pass on the previous row's value.
        assist_settings = ASSIST_DEFAULTS;
        EXPECT_EQ(assist_preset_from_stability(c.stability), c.column) << c.stability;
        const AssistSettings &s = assist_settings;
        EXPECT_NEAR(s.roll_damping, c.roll_damping, 1e-5) << c.stability;
        EXPECT_NEAR(s.roll_limit_angle, c.roll_limit_angle, 1e-5) << c.stability;
        EXPECT_NEAR(s.roll_limit_factor, c.roll_limit_factor, 1e-5) << c.stability;
        EXPECT_NEAR(s.slow_damping_factor, c.slow_damping_factor, 1e-5) << c.stability;
        EXPECT_NEAR(s.direct_steering, c.direct_steering, 1e-5) << c.stability;
        EXPECT_NEAR(s.land_damping_falloff, c.land_damping_falloff, 1e-5) << c.stability;
        // These five come out the same at every stability in the table.
        EXPECT_EQ(s.leveling, 20);
        EXPECT_EQ(s.steering_damping, 45);
        EXPECT_EQ(s.steering_strength, 75);
        EXPECT_EQ(s.slow_damping_speed, 40);
        EXPECT_EQ(s.max_steering_force, 400);
        // the preset leaves the other settings alone
        EXPECT_EQ(s.brake_torque, ASSIST_DEFAULTS.brake_torque);
    }
    // Other tests in the same process read this global as well.
    assist_settings = ASSIST_DEFAULTS;
}

// Menu values use other units than the bike. Degrees become radians, mph becomes ft/s (15 to 22),
// and percentages become shares (20 to 0.2). Suspension damping is the base times 0.5 plus the
// percentage over 100: 0 gives half, 100 gives 1.5 and 150 gives 2. The sprocket changes give (51
// + 2) / (13 - 1) = 53 / 12.
TEST(AssistApply, CarriesEveryMenuValueIntoTheBike)
{
    AssistSettings s = ASSIST_DEFAULTS;
    s.leveling = 30;
    s.roll_damping = 70;
    s.roll_limit_angle = 90;
    s.roll_limit_factor = 12;
    s.steering_damping = 40;
    s.steering_strength = 80;
    s.max_steering_force = 500;
    s.arcade = 0;
    s.front_brake = 0;
    s.rear_brake = 1;
    s.stop_wheelies = 2;
    s.auto_shift = 0;
    s.auto_dab = 1;
    s.direct_steering = 0.5;
    s.slow_damping_speed = 30;
    s.slow_damping_factor = 3;
    s.land_damping_falloff = 0.5;
    s.land_damping_factor = 2.5;
    s.auto_clutch_rpms = 3000;
    s.brake_torque = 300;
    s.rear_brake_torque = 200;
    s.max_dab_speed_mph = 15;
    s.front_sprocket_adjustment = -1;
    s.rear_sprocket_adjustment = 2;
    s.fork_compression = 0;
    s.fork_rebound = 150;
    s.fork_spring_rate = 100;
    s.fork_preload = 0;
    s.fork_oil_level = 100;
    s.shock_compression = 100;
    s.shock_rebound = 0;
    s.shock_spring_rate = 0;
    s.shock_preload = 100;
    s.rider_yspring = 20;
    s.rider_zspring = 40;
    s.rider_ydamping = 60;
    s.rider_zdamping = 80;
    // Already a share, unlike the rider's springs and damping above, which are percentages.
    s.rider_mass_distribution = 0.5;
    assist_settings = s;

    BikePtr bike = make_bike();
    Bike *b = bike.get();
    const BikeInfo &info = b->info;
    float total = b->total_mass;
    assist_apply(b);
    // The values have been carried into the bike by now, so the global can be restored before the
    // checks.
    assist_settings = ASSIST_DEFAULTS;

    // The table copies each field as it is built, so it has to come after assist_apply.
    struct Case { const char *name; float got, want; } cases[] = {
        {"leveling", b->leveling, 30},
        {"roll_damping", b->roll_damping, 70},
        {"roll_limit_angle", b->roll_limit_angle, (float)(M_PI / 2)},
        {"roll_limit_factor", b->roll_limit_factor, 12},
        {"steering_damping", b->steering_damping, 40},
        {"steering_strength", b->steering_strength, 80},
        {"max_steering_force", b->max_steering_force, 500},
        {"direct_steering", b->direct_steering, 0.5f},
        {"slow_damping_speed", b->slow_damping_speed, 30},
        {"slow_damping_factor", b->slow_damping_factor, 3},
        {"land_damping_falloff", b->land_damping_falloff, 0.5f},
        {"land_damping_factor", b->land_damping_factor, 2.5f},
        {"auto_clutch_rpms", b->auto_clutch_rpms, 3000},
        {"brake_torque", b->brake_torque, 300},
        {"rear_brake_torque", b->rear_brake_torque, 200},
        {"max_dab_speed", b->max_dab_speed, 22},
        {"final_ratio", b->final_ratio, 53.0f / 12},
        {"fork_compression_damping", b->fork_compression_damping, info.fork_compression_base / 2},
        {"fork_rebound_damping", b->fork_rebound_damping, info.fork_rebound_base * 2},
        {"fork_spring_rate", b->fork_spring_rate, info.fork_spring_range[1]},
        {"fork_preload", b->fork_preload, info.fork_preload_range[0]},
        {"fork_oil_level", b->fork_oil_level, info.fork_oil_range[1]},
        {"shock_compression_damping", b->shock_compression_damping,
         info.shock_compression_base * 1.5f},
        {"shock_rebound_damping", b->shock_rebound_damping, info.shock_rebound_base / 2},
        {"shock_spring_rate", b->shock_spring_rate, info.shock_spring_range[0]},
        {"shock_preload", b->shock_preload, info.shock_preload_range[1]},
        {"rider_yspring", b->rider_yspring, 0.2f},
        {"rider_zspring", b->rider_zspring, 0.4f},
        {"rider_ydamping", b->rider_ydamping, 0.6f},
        {"rider_zdamping", b->rider_zdamping, 0.8f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(c.got, c.want, 1e-4) << c.name;
    // air steer stays, front only guard, rear antilock, auto dab
    EXPECT_EQ(b->option_bits, BIKE_OPT_AIR_STEER | BIKE_OPT_STOPPIE_GUARD | BIKE_OPT_REAR_ABS |
                                  BIKE_OPT_AUTO_DAB);
    EXPECT_NEAR(body_mass(b->rider_body), 0.5 * info.rider_mass, 1e-6);
    EXPECT_EQ(b->total_mass, total);
}

// The default dab speed of 20 mph converts to just under the setter's limit of 30 ft/s, so it
// arrives unclamped.
TEST(AssistApply, MenuDefaultsGiveTheExpectedBike)
{
    assist_settings = ASSIST_DEFAULTS;
    BikePtr bike = make_bike();
    assist_apply(bike.get());
    EXPECT_NEAR(bike->max_dab_speed, 20.0f * 22 / 15, 1e-4);   // 29.33 ft/s
    // Compared as a whole, so a stray extra bit fails as surely as a missing one.
    EXPECT_EQ(bike->option_bits, BIKE_OPT_AIR_STEER | BIKE_OPT_FRONT_ABS | BIKE_OPT_AUTO_SHIFT |
                                     BIKE_OPT_AUTO_DAB | BIKE_OPT_ARCADE);
    EXPECT_FLOAT_EQ(bike->fork_compression_damping, bike->info.fork_compression_base);
    EXPECT_FLOAT_EQ(bike->shock_rebound_damping, bike->info.shock_rebound_base);
    EXPECT_NEAR(bike->roll_limit_angle, M_PI / 4, 1e-6);
    EXPECT_NEAR(body_mass(bike->rider_body), 0.33 * bike->info.rider_mass, 1e-6);

    // a stop-wheelies choice outside the list gives no guard
    assist_settings.stop_wheelies = 9;
    assist_apply(bike.get());
    // The low two bits of 9 are 1, so handing it straight to bike_set_stop_wheelies would set bit
    // 0x02. The choice therefore has to be checked against the list before it reaches the setter.
    EXPECT_EQ(bike->option_bits & (BIKE_OPT_WHEELIE_GUARD | BIKE_OPT_STOPPIE_GUARD), 0);
    assist_settings = ASSIST_DEFAULTS;
}
