// Bike model table and the physics half of bike creation.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "bike/bike.h"
#include "bike/bike_state.h"
#include "bike/physics.h"
#include "resources/texture.h"
#include "tests/bike/bike_fixture.h"

namespace {

// Reads the mass back from ODE itself, so the tests below check what the solver will use and not
// what the creation code meant to set.
double body_mass(dBodyID body)
{
    dMass mass;
    dBodyGetMass(body, &mass);
    return mass.mass;
}

// Rayleigh quotient a.I.a of a body's inertia for the unit axis a (body frame).
double inertia_about(dBodyID body, const double a[3])
{
    dMass mass;
    dBodyGetMass(body, &mass);
    double sum = 0;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            sum += a[r] * mass.I[r * 4 + c] * a[c];
    return sum;
}

// Normalises in place. The vector must not be zero, or the division turns it into NaN and the
// comparisons that use it mean nothing.
void unit(double v[3])
{
    double length = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; i++)
        v[i] /= length;
}


}  // namespace

// Pins the row order as well as the names, because the expected list is compared index by index. A
// row is a two-stroke exactly when its name contains "125", so "125te" counts although it has no
// maker prefix.
TEST(BikeTable, ListsEighteenRowsNewestFirst)
{
    const char *names[BIKE_MODEL_COUNT] = {
        "ta250(2009)", "tb250f(2009)", "tc250(2009)", "td250f(2009)", "ta250(2008)",
        "tb250f(2008)", "tc250(2008)", "td250f(2008)", "ta125", "tb125", "tc125",
        "td125", "125te", "ta250(2007)", "tb250f(2007)", "tc250(2007)", "td250f(2007)",
        "td250f_se(2006)"};
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
        EXPECT_STREQ(bike_infos[i].name, names[i]);
        EXPECT_EQ(bike_infos[i].two_stroke, strstr(names[i], "125") ? 1 : 0) << names[i];
        // Compares addresses: the lookup has to return the table's own row, and a second row with
        // the same name would show up here because both could not be the one found.
        EXPECT_EQ(bike_info_find(names[i]), &bike_infos[i]);
    }
    // The lookup needs the full name. "ta250" is only the start of three rows that differ by year,
    // so it finds none of them, and a null name also gives null.
    EXPECT_EQ(bike_info_find("ta250"), nullptr);
    EXPECT_EQ(bike_info_find(nullptr), nullptr);
}

TEST(BikeTable, CurvesAreWholeAndEndWhereTheModelsSay)
{
    for (const BikeInfo &info : bike_infos) {
        // a short initialiser would leave zeros at the end
        EXPECT_FLOAT_EQ(info.torque_closed[BIKE_TORQUE_POINTS - 1], -23) << info.name;
        EXPECT_FLOAT_EQ(info.torque_open[BIKE_TORQUE_POINTS - 1], -11) << info.name;
        EXPECT_FLOAT_EQ(info.torque_closed[0], 2) << info.name;
        EXPECT_GE(info.primary_ratio, 3.04f) << info.name;
        EXPECT_LE(info.primary_ratio, 3.37f) << info.name;
        EXPECT_GE(info.front_sprocket, 12) << info.name;
        EXPECT_LE(info.front_sprocket, 13) << info.name;
        EXPECT_GE(info.rear_sprocket, 48) << info.name;
        EXPECT_LE(info.rear_sprocket, 52) << info.name;
        // A ratio left out of the initialiser would be zero, which this catches for each of the
        // five gears.
        for (int g = 0; g < 5; g++)
            EXPECT_GT(info.gear_ratios[g], 0) << info.name << " gear " << g;
        // The two engine kinds differ in their shift points and limits. In both, downshift_rpm
        // lies below upshift_rpm and the rev limit above that, for example 9400, 12000 and 12750.
        if (info.two_stroke) {
            EXPECT_FLOAT_EQ(info.downshift_rpm, 9400) << info.name;
            EXPECT_FLOAT_EQ(info.upshift_rpm, 12000) << info.name;
            // strcmp returns 0 only for "tc125", so that row alone is expected to rev to 13750 and
            // the other two-strokes to 12750.
            EXPECT_FLOAT_EQ(info.rev_limit, strcmp(info.name, "tc125") ? 12750 : 13750);
        } else {
            EXPECT_FLOAT_EQ(info.downshift_rpm, 8000) << info.name;
            EXPECT_FLOAT_EQ(info.upshift_rpm, 12500) << info.name;
            EXPECT_FLOAT_EQ(info.rev_limit, 13250) << info.name;
            // Index 28 at 14000 rpm means 500 rpm per point on an evenly spaced curve that starts
            // at zero. The four-strokes give no open-throttle torque there, which is already past
            // their 13250 limit.
            EXPECT_FLOAT_EQ(info.torque_open[28], 0) << info.name << " at 14000 rpm";
        }
    }
    // Single values from inside the curves catch a dropped or doubled number, which would shift
    // the later points while the length and the ends might still look right.
    const BikeInfo *ta250 = bike_info_find("ta250(2009)");
    EXPECT_FLOAT_EQ(ta250->torque_open[17], 20.39f);
    EXPECT_FLOAT_EQ(ta250->torque_closed[4], -1);
    const BikeInfo *ta125 = bike_info_find("ta125");
    EXPECT_FLOAT_EQ(ta125->torque_open[25], 2.100845f);
    EXPECT_FLOAT_EQ(ta125->torque_open[27], 0);
    EXPECT_FLOAT_EQ(ta125->torque_closed[21], -9);
    EXPECT_FLOAT_EQ(ta125->frame_mass, 3.65375f);
}

// Model files are named after the row without its year, so "ta250(2009)" leads to
// "@ta250_frame.vm". Collision shapes, wheels and rider parts carry names that do not depend on
// the row's prefix.
TEST(BikeTable, FileNamesFollowTheMakerPrefix)
{
    const BikeInfo *ta = bike_info_find("ta250(2009)");
    const char *want[] = {"@ta250_frame.vm",     "@generic_frame.shp",     "@ta250.png",
                          "@ta250_fork_upper.vm", "@generic_fork_upper.shp",
                          "@ta250_fork_lower.vm", "@generic_fork_lower.shp",
                          "@ta250_swingarm.vm",  "@generic_swingarm.shp",  "@front_wheel.vm",
                          "@front_wheel.shp",    "@rear_wheel.vm",         "@rear_wheel.shp",
                          "@wheels.png",         "@rider_head.vm",         "@rider_head.png",
                          "@rider_body.vm",      "@rider_body_fp.vm",      "@generic_rider.shp",
                          "@rider_body.png",     "@ta250_side_plates.vm",  "@ta250_front_plate.vm",
                          "@rider_plate.vm"};
    // Has to list the fields in the same order as want, since the two arrays are matched by index
    // and a failure prints only that index.
    const char *got[] = {ta->frame_model_file,      ta->frame_shape_file,
                         ta->bike_texture_file,     ta->upper_fork_model_file,
                         ta->upper_fork_shape_file, ta->lower_fork_model_file,
                         ta->lower_fork_shape_file, ta->swingarm_model_file,
                         ta->swingarm_shape_file,   ta->front_wheel_model_file,
                         ta->front_wheel_shape_file, ta->rear_wheel_model_file,
                         ta->rear_wheel_shape_file, ta->wheels_texture_file,
                         ta->head_model_file,       ta->head_texture_file,
                         ta->body_model_file,       ta->body_fp_model_file,
                         ta->rider_shape_file,      ta->body_texture_file,
                         ta->side_plates_model_file, ta->front_plate_model_file,
                         ta->rider_plate_model_file};
    for (int i = 0; i < 23; i++)
        EXPECT_STREQ(got[i], want[i]) << i;

    // Rows of different years share one set of files. The "f" belongs to the name and stays, while
    // the "_se" row borrows the td250f frame model but has a texture of its own.
    struct Case { const char *row, *frame, *texture; } cases[] = {
        {"ta250(2007)", "@ta250_frame.vm", "@ta250.png"},
        {"tb250f(2008)", "@tb250f_frame.vm", "@tb250f.png"},
        {"125te", "@125te_frame.vm", "@125te.png"},
        {"td250f_se(2006)", "@td250f_frame.vm", "@td250f_se.png"},
    };
    for (const Case &c : cases) {
        const BikeInfo *info = bike_info_find(c.row);
        EXPECT_STREQ(info->frame_model_file, c.frame) << c.row;
        EXPECT_STREQ(info->bike_texture_file, c.texture) << c.row;
        EXPECT_STREQ(info->wheels_texture_file, "@wheels.png") << c.row;
    }
}

// An unknown name containing "125" becomes ta125 and other unknown names become tb250f(2009). So
// "x125y" gives ta125, while "ta126" and the empty name give the 250.
TEST(BikeChoose, FallsBackByEngineSizeWithAMessage)
{
    struct Case { const char *asked, *used; } cases[] = {
        {"td250f(2009)", "td250f(2009)"},
        // "125" must appear whole: a near miss is not a 125
        {"ta126", "tb250f(2009)"},
        {"ta125x", "ta125"},
        {"tc450", "tb250f(2009)"},
        {"x125y", "ta125"},
        {"", "tb250f(2009)"},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so that a message from the case before cannot pass for this one
        // and a row found by its exact name can be seen to leave none.
        message_clear();
        const BikeInfo *info = bike_info_choose(c.asked);
        EXPECT_STREQ(info->name, c.used) << c.asked;
        // Non-zero when the row used is not the one asked for, which is the only time a message is
        // expected.
        if (strcmp(c.asked, c.used)) {
            std::string want = std::string("bike info for '") + c.asked + "' not found using '" +
                               c.used + "' instead";
            EXPECT_EQ(newest_message(), want);
        } else {
            EXPECT_EQ(newest_message(), "");
        }
    }
    message_clear();
    EXPECT_STREQ(bike_info_choose(nullptr)->name, "tb250f(2009)");
    // the requested name is cut to 20 characters in the message
    bike_info_choose("a_very_long_name_of_a_bike_that_is_not_there");
    // "a_very_long_name_of_" is exactly 20 characters long. The null request just before may have
    // left a message too, but only the newest one is compared.
    EXPECT_EQ(newest_message(),
              "bike info for 'a_very_long_name_of_' not found using 'tb250f(2009)' instead");
}

// The rider's mass is split, two thirds on the frame body and one third on the separate rider
// body, so that only part of it moves against the bike. The test runs over each row of the table.
TEST(BikeCreate, EveryRowGetsTheMassesThePartsImply)
{
    for (const BikeInfo &info : bike_infos) {
        BikePtr bike(bike_create_physics(&info, 3));
        Bike *b = bike.get();
        const double rider = info.rider_mass;
        EXPECT_NEAR(body_mass(b->frame_body), info.frame_mass + rider * 2 / 3, 1e-6) << info.name;
        EXPECT_NEAR(body_mass(b->rider_body), rider / 3, 1e-6) << info.name;
        EXPECT_NEAR(body_mass(b->front_wheel_body),
                    info.front_wheel.hub_mass + info.front_wheel.tyre_mass, 1e-6);
        EXPECT_NEAR(body_mass(b->rear_wheel_body),
                    info.rear_wheel.hub_mass + info.rear_wheel.tyre_mass, 1e-6);
        EXPECT_NEAR(body_mass(b->upper_fork_body), info.fork_mass, 1e-6) << info.name;
        EXPECT_NEAR(body_mass(b->lower_fork_body), info.fork_mass, 1e-6) << info.name;
        // The swingarm body weighs twice swingarm_mass. For the fork the doubling appears only in
        // the sum below, because upper and lower fork are two bodies of fork_mass each.
        EXPECT_NEAR(body_mass(b->swingarm_body), 2.0 * info.swingarm_mass, 1e-6) << info.name;
        double sum = info.frame_mass + rider + info.front_wheel.hub_mass +
                     info.front_wheel.tyre_mass + info.rear_wheel.hub_mass +
                     info.rear_wheel.tyre_mass + 2.0 * info.fork_mass + 2.0 * info.swingarm_mass;
        // The parts are added up from the model row and not from the bodies, so a mass counted
        // twice or forgotten in total_mass shows. The tolerance is wider than for the single
        // bodies because the sum gathers rounding.
        EXPECT_NEAR(b->total_mass, sum, 1e-4) << info.name;
        EXPECT_EQ(b->slot, 3);
        EXPECT_FLOAT_EQ(b->engine_inertia, info.engine_inertia);
        EXPECT_STREQ(b->info.name, info.name);

        dBodyID bodies[BIKE_BODIES];
        bike_bodies(b, bodies);
        for (dBodyID body : bodies) {
            dMass mass;
            dBodyGetMass(body, &mass);
            // dMassCheck rejects a mass or inertia that is not positive definite. ODE also needs
            // the centre of mass at the body's origin, so a part built off centre has to be
            // shifted back before its mass is set.
            EXPECT_TRUE(dMassCheck(&mass)) << info.name;
            EXPECT_EQ(mass.c[0], 0);
            EXPECT_EQ(mass.c[1], 0);
            EXPECT_EQ(mass.c[2], 0);
        }
    }
}

TEST(BikeCreate, Ta250FrameAndRiderMasses)
{
    BikePtr bike(bike_create_physics(bike_info_find("ta250(2009)"), 0));
    // Works out to 4.24 + 3.125 = 7.365 for the frame, with the remaining 1.5625 of the 4.6875 on
    // the rider. Literal numbers are used so that a changed table row is noticed here too.
    EXPECT_NEAR(body_mass(bike->frame_body), 4.24 + 4.6875 * 2 / 3, 1e-5);
    EXPECT_NEAR(body_mass(bike->rider_body), 1.5625, 1e-6);
}

TEST(BikeCreate, ForkAndSwingarmMassesLieAlongTheirParts)
{
    const BikeInfo *info = bike_info_find("ta250(2009)");
    BikePtr bike(bike_create_physics(info, 0));
    // a long thin part turns most easily about its own length
    double steer[3] = {0, (double)info->upper_fork_origin[1] - info->lower_fork_origin[1],
                       (double)info->upper_fork_origin[2] - info->lower_fork_origin[2]};
    // The direction comes from rest positions in world space but is used as a body-frame axis.
    // That works because the bodies are created without any rotation, so both frames have the same
    // directions.
    unit(steer);
    // Swapping the two components and negating one turns the vector by 90 degrees in the y-z
    // plane. It keeps its unit length, so it needs no second call to unit.
    double across[3] = {0, -steer[2], steer[1]};
    double x[3] = {1, 0, 0};
    for (dBodyID fork : {bike->upper_fork_body, bike->lower_fork_body}) {
        EXPECT_LT(inertia_about(fork, steer), inertia_about(fork, across));
        EXPECT_LT(inertia_about(fork, steer), inertia_about(fork, x));
    }
    // The swingarm's length runs from its pivot to the rear axle, so the axle position stands in
    // for the far end of the arm.
    const float *axle = info->rear_wheel.position;
    double arm[3] = {0, (double)axle[1] - info->swingarm_pivot[1],
                     (double)axle[2] - info->swingarm_pivot[2]};
    unit(arm);
    double arm_across[3] = {0, -arm[2], arm[1]};
    EXPECT_LT(inertia_about(bike->swingarm_body, arm),
              inertia_about(bike->swingarm_body, arm_across));
}

TEST(BikeCreate, WheelMassIsAHubAndARingOfSpheres)
{
    const BikeInfo *info = bike_info_find("ta125");
    BikePtr bike(bike_create_physics(info, 0));
    const WheelParams &w = info->front_wheel;
    dMass mass;
    dBodyGetMass(bike->front_wheel_body, &mass);
    // about the axle: hub sphere, then sixteen tyre spheres on the ring
    double ring = w.ring_radius, tube = w.tube_radius;
    // A solid sphere has inertia 0.4 m r^2 about its centre, and each tyre sphere adds m R^2 for
    // its distance from the axle. The sixteen equal shares add up to tyre_mass, so the number of
    // spheres drops out.
    double want = 0.4 * w.hub_mass * w.hub_radius * w.hub_radius +
                  w.tyre_mass * (0.4 * tube * tube + ring * ring);
    // Element 0 is the x diagonal, and x is the axle direction. Elements 5 and 10 below are the y
    // and z diagonals in the 3x4 layout.
    EXPECT_NEAR(mass.I[0], want, 1e-6);
    // the ring is round: the two in-plane axes match
    EXPECT_NEAR(mass.I[5], mass.I[10], 1e-9);
}

TEST(BikeCreate, BodiesStartInTheRestPoseAtRest)
{
    const BikeInfo *info = bike_info_find("tc250(2008)");
    BikePtr bike(bike_create_physics(info, 0));
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike.get(), bodies);
    // The order must match the one bike_bodies fills in, with the rider last at the seat point.
    // prev_positions is indexed the same way and has to start equal to the positions, or the first
    // use would see a jump.
    const float *want[BIKE_BODIES] = {info->frame_origin,      info->front_wheel.position,
                                      info->rear_wheel.position, info->upper_fork_origin,
                                      info->lower_fork_origin, info->swingarm_origin,
                                      info->seat_point};
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = dBodyGetPosition(bodies[i]);
        const dReal *q = dBodyGetQuaternion(bodies[i]);
        const dReal *v = dBodyGetLinearVel(bodies[i]);
        const dReal *w = dBodyGetAngularVel(bodies[i]);
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(p[k], want[i][k]) << "body " << i;
            EXPECT_EQ(v[k], 0);
            EXPECT_EQ(w[k], 0);
            EXPECT_FLOAT_EQ(bike->prev_positions[i][k], want[i][k]);
        }
        // For a unit quaternion a first component of 1 leaves nothing for the other three, so this
        // alone proves there is no rotation.
        EXPECT_EQ(q[0], 1);
    }
    // Mode 1 makes ODE integrate the orientation with a finite rotation, which stays accurate for
    // fast spinning bodies. It costs more time, so the slowly turning frame keeps the default mode
    // 0.
    EXPECT_EQ(dBodyGetFiniteRotationMode(bike->front_wheel_body), 1);
    EXPECT_EQ(dBodyGetFiniteRotationMode(bike->rear_wheel_body), 1);
    EXPECT_EQ(dBodyGetFiniteRotationMode(bike->frame_body), 0);
}

TEST(BikeCreate, JointsJoinTheRightBodiesWithTheirStops)
{
    const BikeInfo *info = bike_info_find("ta250(2009)");
    BikePtr bike(bike_create_physics(info, 0));
    Bike *b = bike.get();
    // The row order is also the index into joint_feedback. The order of the two bodies matters as
    // well, since swapping them flips the sign of the angle or position the joint reports and so
    // turns its stops round.
    struct Case { dJointID joint; int type; dBodyID a, c; } cases[] = {
        {b->front_axle_joint, dJointTypeHinge, b->lower_fork_body, b->front_wheel_body},
        {b->rear_axle_joint, dJointTypeHinge, b->swingarm_body, b->rear_wheel_body},
        {b->steering_joint, dJointTypeHinge, b->upper_fork_body, b->frame_body},
        {b->fork_joint, dJointTypeSlider, b->upper_fork_body, b->lower_fork_body},
        {b->swingarm_joint, dJointTypeHinge, b->swingarm_body, b->frame_body},
        {b->rider_joint, dJointTypeHinge2, b->rider_body, b->frame_body},
    };
    for (int i = 0; i < BIKE_JOINTS; i++) {
        EXPECT_EQ(dJointGetType(cases[i].joint), cases[i].type) << i;
        EXPECT_EQ(dJointGetBody(cases[i].joint, 0), cases[i].a) << i;
        EXPECT_EQ(dJointGetBody(cases[i].joint, 1), cases[i].c) << i;
        // ODE keeps only this pointer and writes the joint's forces through it on each step, so
        // the storage has to live in the bike for as long as the joint does.
        EXPECT_EQ(dJointGetFeedback(cases[i].joint), &b->joint_feedback[i]) << i;
    }
    EXPECT_NEAR(dJointGetHingeParam(b->steering_joint, dParamLoStop), -M_PI / 4, 1e-12);
    EXPECT_NEAR(dJointGetHingeParam(b->steering_joint, dParamHiStop), M_PI / 4, 1e-12);
    EXPECT_FLOAT_EQ(dJointGetSliderParam(b->fork_joint, dParamLoStop), -1);
    // full extension, with a hair of slack so that resting on both top
    // stops is not a degenerate start for the solver
    EXPECT_FLOAT_EQ(dJointGetSliderParam(b->fork_joint, dParamHiStop), 1e-4f);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(b->swingarm_joint, dParamLoStop), -0.55f);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(b->swingarm_joint, dParamHiStop), 1e-4f);
    // Both stops at zero lock the first axis, so the rider can turn only about the second one, the
    // x axis checked further down.
    EXPECT_EQ(dJointGetHinge2Param(b->rider_joint, dParamLoStop), 0);
    EXPECT_EQ(dJointGetHinge2Param(b->rider_joint, dParamHiStop), 0);

    dVector3 anchor, axis;
    dJointGetHingeAnchor(b->front_axle_joint, anchor);
    EXPECT_NEAR(anchor[1], 1.09, 1e-6);
    EXPECT_NEAR(anchor[2], 1.11, 1e-6);
    dJointGetHingeAnchor(b->swingarm_joint, anchor);
    EXPECT_NEAR(anchor[1], 1.58, 1e-6);
    EXPECT_NEAR(anchor[2], 4.17, 1e-6);
    dJointGetHingeAxis(b->steering_joint, axis);
    // The ratio of two components does not depend on how ODE normalises the axis: 0.57 / 1.13 is
    // about 0.504. It would be the same for the opposite direction, so the next check fixes the
    // axis as pointing up.
    EXPECT_NEAR(axis[2] / axis[1], (2.16 - 1.59) / (2.9 - 1.77), 1e-6);
    EXPECT_GT(axis[1], 0);
    dJointGetHinge2Anchor(b->rider_joint, anchor);
    EXPECT_NEAR(anchor[1], 4.5, 1e-6);
    // The pivot lies 50 units away along z. On so large a radius a small turn about x moves a body
    // near the bike along an almost straight line.
    EXPECT_NEAR(anchor[2], -50, 1e-5);
    dJointGetHinge2Axis1(b->rider_joint, axis);
    // The first axis lies at 45 degrees between y and z. It is at right angles to the second,
    // along x, as a hinge-2 joint cannot work with parallel axes.
    EXPECT_NEAR(axis[1], M_SQRT1_2, 1e-9);
    EXPECT_NEAR(axis[2], M_SQRT1_2, 1e-9);
    dJointGetHinge2Axis2(b->rider_joint, axis);
    EXPECT_NEAR(axis[0], 1, 1e-9);

    // everything starts at rest in its joints
    EXPECT_NEAR(dJointGetHingeAngle(b->steering_joint), 0, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(b->swingarm_joint), 0, 1e-9);
    EXPECT_NEAR(dJointGetSliderPosition(b->fork_joint), 0, 1e-9);
}

TEST(BikeCreate, CompressionReadsNegativeInTheJoints)
{
    // the stops only make sense if squeezing the suspension reads below zero
    BikePtr bike(bike_create_physics(bike_info_find("ta250(2009)"), 0));
    Bike *b = bike.get();
    const dReal *p = dBodyGetPosition(b->upper_fork_body);
    // Slides the upper fork about 0.2 down the steering axis towards the lower one. 1.13 and 0.57
    // are the axis components and 1.2649 is roughly their length, so the reading comes near -0.2
    // and the bound of -0.1 leaves room for rounding.
    dBodySetPosition(b->upper_fork_body, p[0], p[1] - 0.2 * 1.13 / 1.2649, p[2] - 0.2 * 0.57 / 1.2649);
    EXPECT_LT(dJointGetSliderPosition(b->fork_joint), -0.1);
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 1, 0, 0, -0.2);   // rear end up
    // Only the orientation changes and the body's position stays put. The hinge angle depends on
    // relative orientation alone, so it reads the full -0.2, inside the lower stop of -0.55.
    dBodySetRotation(b->swingarm_body, turn);
    EXPECT_NEAR(dJointGetHingeAngle(b->swingarm_joint), -0.2, 1e-9);
}

TEST(BikeCreate, DefaultsHoldBeforeAnySetterRuns)
{
    const BikeInfo *info = bike_info_find("ta250(2009)");
    BikePtr bike(bike_create_physics(info, 0));
    Bike *b = bike.get();
    // The name is carried along only to label a failure. Spring rates are expected at the mean of
    // two figures, for example (510.6964 + 698.8477) / 2 = 604.77, and final_ratio is rear over
    // front sprocket, 51 / 13, or about 3.92.
    struct Case { const char *name; float got, want; } cases[] = {
        {"final_ratio", b->final_ratio, 51.0f / 13.0f},
        {"fork_compression_damping", b->fork_compression_damping, 60},
        {"fork_rebound_damping", b->fork_rebound_damping, 30},
        {"fork_spring_rate", b->fork_spring_rate, (510.6964f + 698.8477f) / 2},
        {"fork_preload", b->fork_preload, 0.0833333f / 2},
        {"fork_oil_level", b->fork_oil_level, 0.4166667f},
        {"shock_compression_damping", b->shock_compression_damping, 800},
        {"shock_rebound_damping", b->shock_rebound_damping, 600},
        {"shock_spring_rate", b->shock_spring_rate, (2217.4976f + 4031.814f) / 2},
        {"shock_preload", b->shock_preload, 0.0275f / 2},
        {"rider_yspring", b->rider_yspring, 0.5f},
        {"rider_ydamping", b->rider_ydamping, 0.5f},
        {"rider_zspring", b->rider_zspring, 0.5f},
        {"rider_zdamping", b->rider_zdamping, 0.5f},
        {"roll_damping", b->roll_damping, 60},
        {"leveling", b->leveling, 20},
        {"roll_limit_factor", b->roll_limit_factor, 10},
        {"roll_limit_angle", b->roll_limit_angle, (float)M_PI / 4},
        {"steering_damping", b->steering_damping, 45},
        {"steering_strength", b->steering_strength, 75},
        {"max_steering_force", b->max_steering_force, 400},
        {"direct_steering", b->direct_steering, 1},
        {"slow_damping_speed", b->slow_damping_speed, 0},
        {"slow_damping_factor", b->slow_damping_factor, 1},
        {"land_damping_falloff", b->land_damping_falloff, 0.25f},
        {"land_damping_factor", b->land_damping_factor, 2},
        {"auto_clutch_rpms", b->auto_clutch_rpms, 5000},
        {"brake_torque", b->brake_torque, 250},
        {"rear_brake_torque", b->rear_brake_torque, 250},
        {"max_dab_speed", b->max_dab_speed, 30},
        {"landing_multiplier", b->landing_multiplier, 1},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(c.got, c.want) << c.name;
    // 0x0d sets bits 0, 2 and 3 and leaves bit 1 clear.
    EXPECT_EQ(b->option_bits, 0x0d);
    // Both tick fields start negative, below any tick of a counter that runs up from zero, so a
    // new bike does not look as if something had just happened to it.
    EXPECT_EQ(b->last_bike_contact_tick, -1);
    EXPECT_EQ(b->robot_fields.grip_limit_tick, -1000000);
    // The arrays start empty but must already know their element size in bytes: 4 for gate times,
    // 20 for line points.
    EXPECT_EQ(b->gate_times.element_size, 4);
    EXPECT_EQ(b->gate_times.count, 0);
    EXPECT_EQ(b->robot_fields.robot_line.element_size, 20);
    EXPECT_EQ(b->robot_fields.line_recordings[1].element_size, 20);
    EXPECT_EQ(b->front_contact.body, b->front_wheel_body);
    EXPECT_FLOAT_EQ(b->front_contact.ring_radius, 0.8333333f);
    EXPECT_FLOAT_EQ(b->rear_contact.ring_radius, 0.75f);
    EXPECT_FLOAT_EQ(b->rear_contact.tube_radius, 0.3333333f);
    EXPECT_EQ(b->rear_contact.axle[0], 1);
    EXPECT_EQ(b->crash_timer, 0);
    EXPECT_EQ(b->gear, 0);
}

TEST(BikeCreate, ABikeFallingOnItsOwnKeepsItsJointsTogether)
{
    BikePtr bike(bike_create_physics(bike_info_find("td125"), 0));
    Bike *b = bike.get();
    // 256 steps of 1/128 s make two seconds. Nothing looks for collisions here, so only gravity
    // and the joints act on the bike.
    for (int step = 0; step < 256; step++) {
        dWorldStep(physics_world, 1.0 / 128);
        dJointGroupEmpty(contact_group);
    }
    // free fall for two seconds: every body falls together
    const dReal *frame = dBodyGetPosition(b->frame_body);
    const dReal *wheel = dBodyGetPosition(b->front_wheel_body);
    // Falling from 1.98 under a gravity of 32 gives 1.98 - 64 = -62.02. ODE updates the velocity
    // before the position, which adds about 0.25 of fall over these steps, so the tolerance has to
    // be wider than that.
    EXPECT_NEAR(frame[1], 1.98 - 0.5 * 32 * 4, 0.5);
    // The wheel must keep its starting offset from the frame, -0.89 in y and -2.49 in z. Joints
    // that pull against each other would show as drift or spin here.
    EXPECT_NEAR(wheel[1] - frame[1], 1.09 - 1.98, 0.05);
    EXPECT_NEAR(wheel[2] - frame[2], 1.11 - 3.6, 0.05);
    // A solver that blows up spreads NaN or infinity through the joints, so one finite velocity on
    // the rider tells that his body was spared as well.
    EXPECT_TRUE(isfinite(dBodyGetLinearVel(b->rider_body)[1]));
}

// ODE's own allocations, counted while a test watches: bodies and joints
// are its blocks, so a leaked one stays counted.
static long ode_live_blocks;
static void *counting_alloc(dsizeint size)
{
    ode_live_blocks++;
    return malloc(size);
}
// A resized block is still one block, so the count stays as it is even when realloc moves it.
static void *counting_realloc(void *p, dsizeint, dsizeint size)
{
    return realloc(p, size);
}
static void counting_free(void *p, dsizeint)
{
    ode_live_blocks--;
    free(p);
}

// Builds and destroys each model three times with ODE's allocator replaced by the counting one.
// The count is taken from zero after the handlers are set, so blocks ODE already held are left out
// of it.
TEST(BikeCreate, ManyCreateDestroyCyclesLeaveNothingBehind)
{
    size_t textures_before = texture_memory;
    dSetAllocHandler(counting_alloc);
    dSetReallocHandler(counting_realloc);
    dSetFreeHandler(counting_free);
    ode_live_blocks = 0;
    long peak = 0;
    for (int cycle = 0; cycle < 3; cycle++)
        for (const BikeInfo &info : bike_infos) {
            Bike *bike = bike_create_physics(&info, cycle);
            // The highest count is kept because the final one should be zero, which would also be
            // the result if the handlers were not called at all.
            peak = ode_live_blocks > peak ? ode_live_blocks : peak;
            bike_destroy(bike);
        }
    // Destroying a null bike has to be accepted and must not change the count.
    bike_destroy(nullptr);
    // Read before the handlers are put back, while the counter still sees what ODE does. Passing
    // null then restores ODE's own allocator, so later tests run without the counting.
    long left = ode_live_blocks;
    dSetAllocHandler(nullptr);
    dSetReallocHandler(nullptr);
    dSetFreeHandler(nullptr);
    EXPECT_GE(peak, BIKE_BODIES + BIKE_JOINTS);   // the counter did see the bike
    EXPECT_EQ(left, 0);                           // every body and joint went again
    EXPECT_EQ(texture_memory, textures_before);
}
