// bike_table.cpp — the 18 built-in bike models, newest first.
//
// Every row shares one geometry, suspension, rider and limb set; the rows
// differ in their masses, gearing, torque curves, shift and rev-limit speeds,
// engine kind and files. A maker's rows share its files (frame, forks,
// swingarm, plates, bike texture); wheels, rider and shapes are common.
// The rows are built from a short description each so that the shared values are
// written down only once.

#include "bike/bike.h"
#include "bike/rider_skeleton.h"

#include <stdio.h>
#include <string.h>

#include "resources/util.h"

// The seven files that belong to one maker.
struct MakerFiles {
    const char *frame_model;
    const char *bike_texture;
    const char *upper_fork_model;
    const char *lower_fork_model;
    const char *swingarm_model;
    const char *side_plates_model;
    const char *front_plate_model;
};

// Each argument must be a string literal, because the pieces are joined by the compiler's pasting
// of adjacent literals: "@" "ta250" "_frame.vm" becomes "@ta250_frame.vm". The values are
// positional, so their order must match the fields of MakerFiles; two swapped entries would still
// compile, since the fields share one type.
#define MAKER_FILES(prefix, texture)                                                     \
    {"@" prefix "_frame.vm", "@" texture ".png", "@" prefix "_fork_upper.vm",            \
     "@" prefix "_fork_lower.vm", "@" prefix "_swingarm.vm", "@" prefix "_side_plates.vm", \
     "@" prefix "_front_plate.vm"}

static const MakerFiles TA250_FILES = MAKER_FILES("ta250", "ta250");
static const MakerFiles TB250F_FILES = MAKER_FILES("tb250f", "tb250f");
static const MakerFiles TC250_FILES = MAKER_FILES("tc250", "tc250");
static const MakerFiles TD250F_FILES = MAKER_FILES("td250f", "td250f");
// The texture is a separate macro argument for cases like this: the models are those of td250f and
// the bike texture alone differs.
static const MakerFiles TD250F_SE_FILES = MAKER_FILES("td250f", "td250f_se");
static const MakerFiles TA125_FILES = MAKER_FILES("ta125", "ta125");
static const MakerFiles TB125_FILES = MAKER_FILES("tb125", "tb125");
static const MakerFiles TC125_FILES = MAKER_FILES("tc125", "tc125");
static const MakerFiles TD125_FILES = MAKER_FILES("td125", "td125");
static const MakerFiles TE125_FILES = MAKER_FILES("125te", "125te");

// Engine torque in lbf ft at 0, 500, ..., 24500 rpm.
static const float FOUR_STROKE_CLOSED[BIKE_TORQUE_POINTS] = {
    2, 1, 0, 0, -1, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7,
    -7, -8, -8, -9, -9, -10, -10, -11, -11, -12, -12, -13, -13, -14, -14, -15,
    -15, -16, -16, -17, -17, -18, -18, -19, -19, -20, -20, -21, -21, -22, -22, -23, -23,
};
// The index is rpm / 500. Torque peaks at 20.39 for index 17 (8500 rpm), is still 13.97 at 13500
// and reaches 0 at 14000, so the four-stroke rows' rev limit of 13250 comes before the drop.
static const float FOUR_STROKE_OPEN[BIKE_TORQUE_POINTS] = {
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    13.8f, 15.3f, 16.3f, 17.76f, 19.1f, 19.9f, 20.27f, 20.39f, 20.23f, 19.99f,
    19.21f, 18.69f, 18.23f, 17.21f, 16.61f, 15.92f, 15.21f, 13.97f, 0,
    -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};
// Brakes less than the four-stroke curve from 3000 to 10000 rpm, for example -4 against -7 at
// 8000, and equals it from 10500 rpm on.
static const float TWO_STROKE_CLOSED[BIKE_TORQUE_POINTS] = {
    2, 1, 0, 0, -1, -1.2f, -1.4f, -1.6f, -1.8f, -2, -2.25f, -2.5f, -2.75f, -3, -3.33f,
    -3.67f, -4, -5, -6, -7, -8, -9,
    -10, -10, -11, -11, -12, -12, -13, -13, -14, -14, -15, -15, -16, -16, -17, -17, -18, -18,
    -19, -19, -20, -20, -21, -21, -22, -22, -23, -23,
};
// Torque peaks near 16 at 10000 rpm, then falls from 12.7 at 12000 to 2.1 at 12500 and to 0 at
// 13000. The two-stroke rows shift up at 12000, just ahead of that fall.
static const float TWO_STROKE_OPEN[BIKE_TORQUE_POINTS] = {
    5, 5, 5, 5, 5, 5, 5, 5, 7, 7,
    9.453804f, 10.217747f, 10.329156f, 10.66583f, 11.404588f, 12.465015f, 13.261586f,
    14.149811f, 14.764274f, 15.811625f, 15.966424f, 15.9064f, 15.756339f, 15.116952f,
    12.736374f, 2.100845f, 0, 0,
    -1, -1, -2, -2, -3, -3, -4, -4, -5, -5, -6, -6, -7, -7, -8, -8, -9, -9, -10, -10, -11, -11,
};

// What one row adds to the shared values.
struct RowPlan {
    const char *name;
    // Must not be null: bike_table_row dereferences it without a test.
    const MakerFiles *files;
    int two_stroke;
    float frame_mass, fork_mass, swingarm_mass;
    // In a usual chain drive these multiply with the gear ratio. For ta250(2009) in first gear
    // that gives 3.1667 * 2.1429 * 51 / 13, about 26.6 engine turns for one turn of the rear
    // wheel.
    float primary_ratio, front_sprocket, rear_sprocket;
    // A five-speed row ends in -1, which is copied into the finished table as it stands. Code that
    // walks the gears has to stop there and not use it as a ratio; tb125 and tc125 fill all six
    // places.
    float gear_ratios[BIKE_GEARS];
    float power;   // the open-throttle curve of its engine kind, scaled
    // In each row downshift < upshift < rev limit. The speed just after an upshift should also
    // stay above downshift_rpm, or an automatic box would hunt between two gears. The tightest
    // case is td125 from first to second: 12000 * 1.8823529 / 2.3846154 is about 9472, against a
    // downshift at 9400. Check this when changing ratios or shift speeds.
    float downshift_rpm, upshift_rpm, rev_limit;
};

// The values are positional in the field order of RowPlan. Row order matters too: the fallback in
// bike_info_choose takes the first row whose name matches, so moving rows can change which bike
// stands in for an unknown name.
static const RowPlan ROW_PLANS[BIKE_MODEL_COUNT] = {
    {"ta250(2009)", &TA250_FILES, 0, 4.24f, 0.703125f, 0.504375f, 3.1666667f, 13, 51,
     {2.142857f, 1.75f, 1.45f, 1.2272727f, 1.0416666f, -1}, 1.0f, 8000, 12500, 13250},
    {"tb250f(2009)", &TB250F_FILES, 0, 4.18f, 0.69f, 0.5f, 3.3529412f, 13, 49,
     {2.0714285f, 1.6875f, 1.3888888f, 1.1739131f, 1.0f, -1}, 1.01f, 8000, 12500, 13250},
    {"tc250(2009)", &TC250_FILES, 0, 4.3f, 0.71f, 0.51f, 3.0434783f, 13, 50,
     {2.2142856f, 1.7647059f, 1.4210526f, 1.1904762f, 1.0454545f, -1}, 0.99f, 8000, 12500,
     13250},
    {"td250f(2009)", &TD250F_FILES, 0, 4.21f, 0.7f, 0.5f, 3.2173913f, 13, 48,
     {2.0f, 1.6666666f, 1.4117647f, 1.2f, 1.0434783f, -1}, 1.02f, 8000, 12500, 13250},
    {"ta250(2008)", &TA250_FILES, 0, 4.27f, 0.703125f, 0.504375f, 3.1666667f, 13, 51,
     {2.142857f, 1.75f, 1.45f, 1.2272727f, 1.0416666f, -1}, 0.99f, 8000, 12500, 13250},
    {"tb250f(2008)", &TB250F_FILES, 0, 4.2f, 0.69f, 0.5f, 3.3529412f, 13, 50,
     {2.0714285f, 1.6875f, 1.3888888f, 1.1739131f, 1.0f, -1}, 1.0f, 8000, 12500, 13250},
    {"tc250(2008)", &TC250_FILES, 0, 4.33f, 0.71f, 0.51f, 3.0434783f, 13, 51,
     {2.2142856f, 1.7647059f, 1.4210526f, 1.1904762f, 1.0454545f, -1}, 0.98f, 8000, 12500,
     13250},
    {"td250f(2008)", &TD250F_FILES, 0, 4.23f, 0.7f, 0.5f, 3.2173913f, 13, 49,
     {2.0f, 1.6666666f, 1.4117647f, 1.2f, 1.0434783f, -1}, 1.01f, 8000, 12500, 13250},
    {"ta125", &TA125_FILES, 1, 3.65375f, 0.7396875f, 0.541875f, 3.15f, 13, 52,
     {2.357143f, 1.8666667f, 1.5789474f, 1.2941177f, 1.1333333f, -1}, 1.0f, 9400, 12000,
     12750},
    {"tb125", &TB125_FILES, 1, 3.6f, 0.73f, 0.53f, 3.0434783f, 13, 50,
     {2.4166667f, 1.9285715f, 1.6111112f, 1.3684211f, 1.1818181f, 1.0416666f}, 0.98f, 9400,
     12000, 12750},
    {"tc125", &TC125_FILES, 1, 3.7f, 0.74f, 0.54f, 3.3684211f, 12, 50,
     {2.3333333f, 1.8571428f, 1.5333333f, 1.3125f, 1.1428572f, 1.0f}, 1.03f, 9400, 12000,
     13750},
    {"td125", &TD125_FILES, 1, 3.62f, 0.735f, 0.535f, 3.2f, 13, 49,
     {2.3846154f, 1.8823529f, 1.55f, 1.3043479f, 1.125f, -1}, 1.0f, 9400, 12000, 12750},
    {"125te", &TE125_FILES, 1, 3.75f, 0.74f, 0.54f, 3.15f, 12, 48,
     {2.357143f, 1.8666667f, 1.5789474f, 1.2941177f, 1.1333333f, -1}, 0.96f, 9400, 12000,
     12750},
    {"ta250(2007)", &TA250_FILES, 0, 4.3f, 0.71f, 0.51f, 3.1666667f, 13, 50,
     {2.142857f, 1.75f, 1.45f, 1.2272727f, 1.0416666f, -1}, 0.98f, 8000, 12500, 13250},
    {"tb250f(2007)", &TB250F_FILES, 0, 4.24f, 0.7f, 0.5f, 3.3529412f, 12, 48,
     {2.0714285f, 1.6875f, 1.3888888f, 1.1739131f, 1.0f, -1}, 0.99f, 8000, 12500, 13250},
    {"tc250(2007)", &TC250_FILES, 0, 4.35f, 0.72f, 0.52f, 3.0434783f, 13, 52,
     {2.2142856f, 1.7647059f, 1.4210526f, 1.1904762f, 1.0454545f, -1}, 0.97f, 8000, 12500,
     13250},
    {"td250f(2007)", &TD250F_FILES, 0, 4.26f, 0.7f, 0.5f, 3.2173913f, 13, 50,
     {2.0f, 1.6666666f, 1.4117647f, 1.2f, 1.0434783f, -1}, 1.0f, 8000, 12500, 13250},
    {"td250f_se(2006)", &TD250F_SE_FILES, 0, 4.26f, 0.7f, 0.5f, 3.2173913f, 13, 50,
     {2.0f, 1.6666666f, 1.4117647f, 1.2f, 1.0434783f, -1}, 1.0f, 8000, 12500, 13250},
};

static void set3(float out[3], float x, float y, float z)
{
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// The geometry, suspension, rider and files that every row shares.
static void bike_table_shared(BikeInfo *info)
{
    // Clears the whole struct, so a field that neither this function nor bike_table_row sets reads
    // as zero or null.
    memset(info, 0, sizeof *info);
    // The wheel origins show the axes: z grows towards the rear, from 1.11 here to 6.0 at the rear
    // wheel, a wheelbase of 4.89, and y is height.
    info->front_wheel = {{0, 1.09f, 1.11f}, 0.8333333f, 0.3333333f, 0.40625f, 0.5f, 0.15625f};
    info->rear_wheel = {{0, 1.04f, 6.0f}, 0.75f, 0.3333333f, 0.46875f, 0.5f, 0.3125f};
    set3(info->frame_origin, 0, 1.98f, 3.6f);
    set3(info->frame_size, 0.8333333f, 1.6666667f, 1.6666667f);
    set3(info->upper_fork_origin, 0, 2.9f, 2.16f);
    set3(info->swingarm_origin, 0, 1.34f, 4.99f);
    set3(info->swingarm_pivot, 0, 1.58f, 4.17f);
    set3(info->lower_fork_origin, 0, 1.77f, 1.59f);
    info->fork_spacing = 0.8333333f;
    info->fork_length = 3.0f;
    info->fork_spring_range[0] = 510.6964f;
    info->fork_spring_range[1] = 698.8477f;
    info->fork_preload_range[0] = 0;
    info->fork_preload_range[1] = 0.0833333f;
    // This range runs downwards, from 0.4166667 to 0.25, while the spring and preload ranges run
    // upwards. Index 0 is therefore one end of a setting and not always the smaller value.
    info->fork_oil_range[0] = 0.4166667f;
    info->fork_oil_range[1] = 0.25f;
    info->fork_compression_base = 60;
    info->fork_rebound_base = 30;
    info->fork_travel = 1.0f;
    info->shock_spring_range[0] = 2217.4976f;
    info->shock_spring_range[1] = 4031.814f;
    info->shock_preload_range[0] = 0;
    info->shock_preload_range[1] = 0.0275f;
    info->shock_compression_base = 800;
    info->shock_rebound_base = 600;
    info->shock_travel = 0.55f;
    // Start and end are equal, so a ratio interpolated between them stays constant over the
    // travel.
    info->shock_ratio_start = 0.61538464f;
    info->shock_ratio_end = 0.61538464f;
    info->engine_inertia = 0.0048828125f;
    // Points up and rearwards in equal parts and is not a unit vector: its length is about 0.118.
    // Code that needs a distance along it must allow for that.
    set3(info->rider_slide_axis, 0, 0.0833333f, 0.0833333f);
    set3(info->seat_point, 0, 4.5f, 4.12f);
    info->rider_slide_min = -0.6666667f;
    info->rider_slide_max = 0.5f;
    info->rider_mass = 4.6875f;

    info->frame_shape_file = "@generic_frame.shp";
    info->upper_fork_shape_file = "@generic_fork_upper.shp";
    info->lower_fork_shape_file = "@generic_fork_lower.shp";
    info->swingarm_shape_file = "@generic_swingarm.shp";
    info->front_wheel_model_file = "@front_wheel.vm";
    info->front_wheel_shape_file = "@front_wheel.shp";
    info->rear_wheel_model_file = "@rear_wheel.vm";
    info->rear_wheel_shape_file = "@rear_wheel.shp";
    info->wheels_texture_file = "@wheels.png";
    info->head_model_file = "@rider_head.vm";
    info->head_texture_file = "@rider_head.png";
    info->body_model_file = "@rider_body.vm";
    info->body_fp_model_file = "@rider_body_fp.vm";
    info->rider_shape_file = "@generic_rider.shp";
    info->body_texture_file = "@rider_body.png";
    info->rider_plate_model_file = "@rider_plate.vm";

    set3(info->head_point, 0, 0.808383f, -0.94336945f);
    for (int side = 0; side < 2; side++) {
        // Side 0 lies at negative x and side 1 at positive x, so each pair mirrors across the
        // plane x = 0; the hips, for instance, get x = -0.269 and 0.269.
        float sign = side ? 1.0f : -1.0f;
        set3(info->shoulder_points[side], sign * 0.556f, 0.5803751f, -0.65451413f);
        set3(info->hip_points[side], sign * 0.269f, -0.57088673f, 0.67060673f);
        set3(info->grip_points[side], sign * 1.097f, 1.145f, 0.753f);
        set3(info->peg_points[side], sign * 0.6f, -0.557f, 0.584f);
    }
    info->upper_arm_length = 0.9f;
    info->forearm_length = 1.15f;
    info->thigh_length = 1.328f;
    info->shin_length = 1.701f;
    info->draw_table = RIDER_REST_JOINTS;
}

static BikeInfo bike_table_row(const RowPlan &plan)
{
    BikeInfo info;
    // Has to come first, since it clears the struct and would wipe any value of the row set before
    // it.
    bike_table_shared(&info);
    info.name = plan.name;
    info.frame_mass = plan.frame_mass;
    info.fork_mass = plan.fork_mass;
    info.swingarm_mass = plan.swingarm_mass;
    info.primary_ratio = plan.primary_ratio;
    info.front_sprocket = plan.front_sprocket;
    info.rear_sprocket = plan.rear_sprocket;
    // The byte count comes from the destination, so both arrays must keep the same element type
    // and the length BIKE_GEARS.
    memcpy(info.gear_ratios, plan.gear_ratios, sizeof info.gear_ratios);
    const float *closed = plan.two_stroke ? TWO_STROKE_CLOSED : FOUR_STROKE_CLOSED;
    const float *open = plan.two_stroke ? TWO_STROKE_OPEN : FOUR_STROKE_OPEN;
    // For tc125, with a power of 1.03, the open value at 10000 rpm becomes 15.966424 * 1.03, about
    // 16.45, while the -1 at 14000 rpm stays -1. The closed curve is copied unscaled.
    for (int i = 0; i < BIKE_TORQUE_POINTS; i++) {
        info.torque_closed[i] = closed[i];
        // only the pulling part scales, so engine braking stays the kind's own
        info.torque_open[i] = open[i] > 0 ? open[i] * plan.power : open[i];
    }
    info.downshift_rpm = plan.downshift_rpm;
    info.upshift_rpm = plan.upshift_rpm;
    info.rev_limit = plan.rev_limit;
    info.two_stroke = plan.two_stroke;

    // The row takes over just the pointers; they refer to string literals, which live as long as
    // the program, so nothing has to be freed.
    const MakerFiles &files = *plan.files;
    info.frame_model_file = files.frame_model;
    info.bike_texture_file = files.bike_texture;
    info.upper_fork_model_file = files.upper_fork_model;
    info.lower_fork_model_file = files.lower_fork_model;
    info.swingarm_model_file = files.swingarm_model;
    info.side_plates_model_file = files.side_plates_model;
    info.front_plate_model_file = files.front_plate_model;
    return info;
}

#define ROW(i) bike_table_row(ROW_PLANS[i])
// The elements are built by function calls, so initialisers of globals in other source files must
// not count on this table being ready. The ROW entries must number exactly BIKE_MODEL_COUNT: an
// element without one would be zeroed, and its null name would reach strcmp in bike_info_find.
const BikeInfo bike_infos[BIKE_MODEL_COUNT] = {
    ROW(0),  ROW(1),  ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),  ROW(8),
    ROW(9),  ROW(10), ROW(11), ROW(12), ROW(13), ROW(14), ROW(15), ROW(16), ROW(17),
};
#undef ROW

// The match is exact and case-sensitive, including the year in brackets: "ta250" alone finds
// nothing. The result points into bike_infos and must not be freed; it is null for a null or
// unknown name.
const BikeInfo *bike_info_find(const char *name)
{
    if (!name)
        return nullptr;
    for (const BikeInfo &info : bike_infos)
        if (!strcmp(info.name, name))
            return &info;
    return nullptr;
}

// Returns the first match in table order, or null. The part must not be null, as it goes straight
// to strstr.
static const BikeInfo *bike_info_containing(const char *part)
{
    for (const BikeInfo &info : bike_infos)
        if (strstr(info.name, part))
            return &info;
    return nullptr;
}

// Unlike bike_info_find this never returns null, so callers can use the result unchecked; a
// substitution is reported through msg_print.
const BikeInfo *bike_info_choose(const char *name)
{
    const BikeInfo *info = bike_info_find(name);
    if (info)
        return info;
    // Neither strstr nor the %s in the message may be given a null pointer.
    const char *wanted = name ? name : "";
    // An unknown name containing "125" gets ta125, the first such row. Any other gets
    // tb250f(2009), because "ta250(2009)" ahead of it has no f after the 250.
    info = bike_info_containing(strstr(wanted, "125") ? "125" : "250f");
    if (!info)
        info = &bike_infos[0];
    // The fixed words take 43 characters and each name is cut to 20, so the message needs at most
    // 84 bytes with its terminator. Recount before lengthening the text or the cuts.
    char text[96];
    snprintf(text, sizeof text, "bike info for '%.20s' not found using '%.20s' instead", wanted,
             info->name);
    msg_print(text);
    return info;
}
