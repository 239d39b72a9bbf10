// drivetrain.cpp — the engine, the clutch, the gears and the brakes.
//
// The engine is a spinning inertia with no body of its own. The clutch is a
// stiff torsion spring between the engine's angle (kept as a rear-axle angle)
// and the rear axle; it slips when wound beyond a limit set by how far it is
// engaged, which rises automatically over 2000 rpm above the auto-clutch
// speed. Its torque turns the rear wheel and, in reaction, the frame. Brakes
// are force-limited motors holding the axle hinges still.

#include "bike/bike_drivetrain.h"

#include <math.h>

#include "bike/bike_internal.h"
#include "bike/race_values.h"

static const float RPM_PER_RAD_S = 9.549296f;
static const float TWO_PI = 6.2831855f;

// Into -pi..pi as a remainder (any size, never a loop); non-finite gives 0.
static float wrap_angle(float a)
{
    if (!isfinite(a))
        return 0;
    return remainderf(a, TWO_PI);
}

static float wrap_once(float a)
{
    if (a > BIKE_PI)
        return a - TWO_PI;
    if (a < -BIKE_PI)
        return a + TWO_PI;
    return a;
}

static float reduction(const Bike *bike)
{
    return bike->info.gear_ratios[bike->gear] * bike->info.primary_ratio * bike->final_ratio;
}

float bike_get_rpm(const Bike *bike)
{
    return bike->engine_speed * RPM_PER_RAD_S;
}

static int front_down(const Bike *bike) { return bike->front_contact.depth > 0; }
static int rear_down(const Bike *bike) { return bike->rear_contact.depth > 0; }

static float slip2(const WheelContact *wc)
{
    const float *v = wc->point_velocity;
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
}

float bike_get_engine_torque(const Bike *bike)
{
    float rpm = bike_get_rpm(bike);
    float index = bike_clamp(truncf(rpm * 0.002f + 0.5f), 0, BIKE_TORQUE_POINTS - 1);
    int i = (int)index;
    const BikeInfo *info = &bike->info;
    float J = info->torque_closed[i] + (info->torque_open[i] - info->torque_closed[i]) * bike->throttle;
    if ((bike->option_bits & BIKE_OPT_WHEELIE_GUARD) && !front_down(bike) && rear_down(bike)) {
        dVector3 w;
        const dReal *aw = dBodyGetAngularVel(bike->frame_body);
        dBodyVectorFromWorld(bike->frame_body, aw[0], aw[1], aw[2], w);
        if (w[0] > -0.03125 && J >= 0)
            J = 0;
    }
    return J;
}

static void auto_shift(Bike *bike)
{
    if (!(bike->option_bits & BIKE_OPT_AUTO_SHIFT))
        return;
    if (!(dJointGetHingeAngle(bike->swingarm_joint) < -0.01) || (race_clock.tick & 31) != 0)
        return;
    if (rear_down(bike) && slip2(&bike->rear_contact) > 4)
        return;
    float rpm = reduction(bike) * (float)dJointGetHingeAngleRate(bike->rear_axle_joint) *
                RPM_PER_RAD_S;
    int g = bike->gear;
    if (rpm < bike->info.downshift_rpm)
        g--;
    else if (rpm > bike->info.upshift_rpm)
        g++;
    g = g < 0 ? 0 : g > BIKE_GEARS - 1 ? BIKE_GEARS - 1 : g;
    while (g > 0 && bike->info.gear_ratios[g] <= 0)
        g--;
    bike->gear = g;
}

struct ClutchState {
    float wind;          // spring wind, rad
    float engagement;
    float torque;        // before engagement
    float limit;         // largest wind before slipping
    float axle;          // rear axle angle
};

static ClutchState clutch_state(const Bike *bike)
{
    ClutchState s;
    s.axle = (float)dJointGetHingeAngle(bike->rear_axle_joint);
    float rate = (float)dJointGetHingeAngleRate(bike->rear_axle_joint);
    s.wind = wrap_once(bike->clutch_angle - s.axle);
    float rpm = bike_get_rpm(bike);
    if (rpm <= bike->auto_clutch_rpms + 2000)
        s.engagement = fminf(bike_clamp((rpm - bike->auto_clutch_rpms) / 2000, 0, 1), bike->clutch);
    else
        s.engagement = bike->clutch;
    s.torque = (bike->engine_speed - reduction(bike) * rate) * 0.75f + s.wind * 7500;
    if (s.torque < 0)
        s.engagement = bike->clutch;
    s.limit = s.engagement * (BIKE_PI / 4);
    return s;
}

static void apply_clutch(Bike *bike)
{
    ClutchState s = clutch_state(bike);
    if (s.wind > s.limit)
        bike->clutch_angle = s.axle + s.limit;
    else if (s.wind < -s.limit)
        bike->clutch_angle = s.axle - s.limit;
    float T = s.torque * s.engagement;
    dBodyAddRelTorque(bike->rear_wheel_body, -T, 0, 0);
    dBodyAddRelTorque(bike->frame_body, T, 0, 0);
}

static void engine_speed_step(Bike *bike, float J)
{
    ClutchState s = clutch_state(bike);
    float base = bike->clutch_angle;
    if (s.wind > s.limit)
        base = s.axle + s.limit;
    else if (s.wind < -s.limit)
        base = s.axle - s.limit;
    float G = reduction(bike);
    bike->engine_speed += STEP_DT * ((-s.torque * s.engagement / G) + J) / bike->engine_inertia;
    if (!isfinite(bike->engine_speed))
        bike->engine_speed = 0;
    bike->clutch_angle = wrap_angle(base + STEP_DT * bike->engine_speed / G);
}

static void brakes(Bike *bike)
{
    float front = bike->brake_torque * bike->front_brake;
    if ((bike->option_bits & BIKE_OPT_FRONT_ABS) && front_down(bike) &&
        slip2(&bike->front_contact) > 4)
        front = 0;
    if ((bike->option_bits & BIKE_OPT_STOPPIE_GUARD) && front_down(bike) && !rear_down(bike))
        front = 0;
    dJointSetHingeParam(bike->front_axle_joint, dParamVel, 0);
    dJointSetHingeParam(bike->front_axle_joint, dParamFMax, front);
    float rear = bike->rear_brake_torque * bike->rear_brake;
    if ((bike->option_bits & BIKE_OPT_REAR_ABS) && rear_down(bike) &&
        slip2(&bike->rear_contact) > 4)
        rear = 0;
    dJointSetHingeParam(bike->rear_axle_joint, dParamVel, 0);
    dJointSetHingeParam(bike->rear_axle_joint, dParamFMax, rear);
}

void bike_drivetrain_step(Bike *bike)
{
    auto_shift(bike);
    apply_clutch(bike);
    float J = bike_get_engine_torque(bike);
    engine_speed_step(bike, J);
    brakes(bike);
}
