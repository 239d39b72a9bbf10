// bike_feet.cpp — the rider's feet.
//
// While riding the feet stand on the pegs, or, with the foot down, on the
// ground half a hip width out, leaning toward the side the bike leans to.
// While crashed they are points of their own: gravity pulls them down, the
// ground stops them, and the legs keep them within reach of the hips and
// below them. Over the last second of a remount they blend back to the pegs.

#include "bike/bike_feet.h"

#include "bike/bike_controls.h"
#include "bike/bike_internal.h"

static void bike_vector_to_float(const dVector3 v, float out[3])
{
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}

static void bike_world_point(dBodyID body, const float local[3], float out[3])
{
    dVector3 p;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], p);
    bike_vector_to_float(p, out);
}

// The point is in world space, and the result includes the body's spin as well as its linear
// velocity.
static void bike_point_velocity(dBodyID body, const float point[3], float out[3])
{
    dVector3 v;
    dBodyGetPointVel(body, point[0], point[1], point[2], v);
    bike_vector_to_float(v, out);
}

// Moves a riding foot toward its planted point beside the bike by weight.
static float bike_plant_foot(const float hip[3], const float delta[3], float spread,
                             const float off[3], float side_share, float k, float foot[3])
{
    float p[3];
    for (int i = 0; i < 3; i++)
        p[i] = hip[i] + delta[i] * spread + off[i];
    // Only x and z of the planted point count. The height comes from the ground, with the foot
    // held 0.125 ft above it.
    float h = bike_ground_height(terrain, p[0], p[2]);
    // With side_share 1 and dab 0.25, k is 0.75 and the weight 0.25, so the foot goes a quarter of
    // the way from peg to ground.
    float weight = 1 - side_share * k;
    const float target[3] = {p[0], h + 0.125f, p[2]};
    for (int i = 0; i < 3; i++)
        foot[i] += (target[i] - foot[i]) * weight;
    return weight;
}

// Computes where both feet are now without changing the bike. bike_crash_feet_start calls this
// before bike_crash sets the timer; with the timer already at 512 it would get the old crash_feet
// positions back instead of the riding feet. Either plant pointer may be null.
void bikedraw_foot_points(const Bike *bike, float foot_a[3], float *plant_a, float foot_b[3],
                          float *plant_b)
{
    const BikeInfo *info = &bike->info;
    float a[3] = {info->peg_points[0][0], info->peg_points[0][1], info->peg_points[0][2]};
    float b[3] = {info->peg_points[1][0], info->peg_points[1][1], info->peg_points[1][2]};
    if (bike->crash_timer > 0) {
        // During a crash the peg targets are moved out, up and back, and return as the last 128
        // ticks run out. At 128 the shift is 0.5 out, 1.75 up and 1 back; at 64 it is 0, 1.75 and
        // 0.67, so the foot comes in first and then drops onto the peg.
        float t = (bike->crash_timer < 128 ? bike->crash_timer : 128) / 128.0f;
        float out = bike_clamp((t - 0.5f) * 2, 0, 1) * 0.5f;
        float up = bike_clamp(2 * t, 0, 1) * 1.75f;
        float back = bike_clamp(t * 1.3333334f, 0, 1);
        a[0] -= out;
        b[0] += out;
        a[1] += up;
        b[1] += up;
        a[2] += back;
        b[2] += back;
    }
    float pa[3], pb[3];
    bike_world_point(bike->frame_body, a, pa);
    bike_world_point(bike->frame_body, b, pb);
    float wa = 0, wb = 0;

    if (bike->dab != 0 && bike->crash_timer <= 127) {
        float ha[3], hb[3], delta[3];
        bike_world_point(bike->rider_body, info->hip_points[0], ha);
        bike_world_point(bike->rider_body, info->hip_points[1], hb);
        bike_sub3(delta, hb, ha);
        dVector3 f;
        dBodyVectorToWorld(bike->frame_body, 0, 0, -1, f);
        const float fwd[3] = {(float)f[0], (float)f[1], (float)f[2]};
        const dReal *v = dBodyGetLinearVel(bike->frame_body);
        const float velocity[3] = {(float)v[0], (float)v[1], (float)v[2]};
        float k = 1 - bike->dab;
        float lean = bike_body_lean(bike->frame_body);
        // Rolling backwards clamps to 0, the same as standing still.
        float q = bike_clamp(bike_dot3(fwd, velocity) / SLOW_SPEED, 0, 1);
        // The factor is 4/pi, so g reaches 1 at a lean of 45 degrees.
        float g = bike_clamp(fabsf(lean) * 1.2732395f, 0, 1);
        // At full lean the foot lands 0.625 ft behind the hip at rest, level with it at 3 ft/s and
        // 2.5 ft ahead from 15 ft/s up. Upright, g is 0 and there is no offset.
        float reach = (q * 1.25f - 0.25f) * g * 2.5f;
        const float off[3] = {fwd[0] * reach, fwd[1] * reach, fwd[2] * reach};
        // Positive lean is to the left. Within 0.1 rad of upright both feet go down; beyond that
        // only the one on the low side does. The spread shrinks from half a hip width outward to 0
        // at 45 degrees, which puts the foot beside its own hip.
        if (lean > -0.1f)
            wa = bike_plant_foot(ha, delta, 0.5f * g - 0.5f, off,
                                 bike_clamp((lean + 0.5f) * 2.5f, 0, 1), k, pa);
        if (lean < 0.1f)
            wb = bike_plant_foot(hb, delta, 0.5f - 0.5f * g, off,
                                 bike_clamp((lean - 0.5f) * -2.5f, 0, 1), k, pb);
    }

    if (bike->crash_timer > 0) {
        // The free foot has full weight down to tick 128, half at 96 and 1/128 from 64 on, so the
        // moving peg target takes over for the last half second.
        float c = bike_clamp(2.0f * bike->crash_timer - 128, 1, 128) / 128;
        for (int i = 0; i < 3; i++) {
            pa[i] += (bike->crash_feet[0].position[i] - pa[i]) * c;
            pb[i] += (bike->crash_feet[1].position[i] - pb[i]) * c;
        }
        wa = wb = 1;
    }
    for (int i = 0; i < 3; i++) {
        foot_a[i] = pa[i];
        foot_b[i] = pb[i];
    }
    if (plant_a)
        *plant_a = wa;
    if (plant_b)
        *plant_b = wb;
}

// Acts as a rope: nothing happens inside length. Beyond it the foot is put back on the sphere
// around anchor and its radial velocity becomes the anchor's, while sideways motion stays. The
// body itself feels no pull.
void bike_foot_tether(dBodyID body, const float anchor[3], float length, float position[3],
                      float velocity[3])
{
    float d[3];
    bike_sub3(d, position, anchor);
    float d2 = bike_dot3(d, d);
    if (d2 < length * length)
        return;
    float distance = sqrtf(d2);
    // Reached with zero distance only when length is 0 too; the test also stops a NaN before the
    // division.
    if (!(distance > 0))
        return;
    for (int i = 0; i < 3; i++) {
        d[i] /= distance;
        position[i] = anchor[i] + d[i] * length;
    }
    float b[3];
    bike_point_velocity(body, anchor, b);
    float radial = bike_dot3(d, velocity), body_radial = bike_dot3(d, b);
    for (int i = 0; i < 3; i++)
        velocity[i] += d[i] * (body_radial - radial);
}

// Keeps the foot on the side of the plane that n points to. n must be of unit length, since s
// serves as the distance to push back: s = -0.5 moves the foot 0.5 ft along n.
void bike_foot_plane(dBodyID body, const float point[3], const float n[3], float position[3],
                     float velocity[3])
{
    float d[3];
    bike_sub3(d, position, point);
    float s = bike_dot3(d, n);
    if (s >= 0)
        return;
    for (int i = 0; i < 3; i++)
        position[i] -= n[i] * s;
    float b[3];
    bike_point_velocity(body, point, b);
    float normal = bike_dot3(n, velocity), body_normal = bike_dot3(n, b);
    for (int i = 0; i < 3; i++)
        velocity[i] += n[i] * (body_normal - normal);
}

// Gravity, the ground and the legs move one free foot.
static void bike_free_foot(Bike *bike, CrashFoot *foot, const float hip[3], float leg,
                           const float plane_point[3], const float down[3])
{
    foot->velocity[1] -= 32 * STEP_DT;
    float floor = bike_ground_height(terrain, foot->position[0], foot->position[2]) + 0.25f;
    if (foot->position[1] < floor) {
        foot->position[1] = floor;
        foot->velocity[0] = foot->velocity[1] = foot->velocity[2] = 0;
    }
    // The damping is per step, not per second, so its strength depends on STEP_DT.
    for (int i = 0; i < 3; i++)
        foot->velocity[i] *= 0.9375f;
    // The leg limits come after the ground and so win over it; a foot they pull below the floor is
    // lifted again in the next step.
    bike_foot_tether(bike->rider_body, hip, leg, foot->position, foot->velocity);
    bike_foot_plane(bike->rider_body, plane_point, down, foot->position, foot->velocity);
}

void bike_feet_step(Bike *bike)
{
    // Runs while riding too: a dab of 1 that is not set again fades to 0 in a quarter of a second.
    bike->dab = fmaxf(bike->dab - 4 * STEP_DT, 0);
    if (bike->crash_timer <= 0)
        return;
    const BikeInfo *info = &bike->info;
    // Both feet move first, so that the ground and leg limits below correct the new positions.
    for (CrashFoot &foot : bike->crash_feet)
        for (int i = 0; i < 3; i++)
            foot.position[i] += foot.velocity[i] * STEP_DT;
    float ha[3], hb[3];
    bike_world_point(bike->rider_body, info->hip_points[0], ha);
    bike_world_point(bike->rider_body, info->hip_points[1], hb);
    float leg = info->thigh_length + info->shin_length;
    dVector3 n;
    dBodyVectorToWorld(bike->rider_body, 0, -1, 0, n);
    const float down[3] = {(float)n[0], (float)n[1], (float)n[2]};
    // One plane serves both feet, 1 ft from the first hip along the rider's own down, which turns
    // with him as he tumbles.
    const float plane_point[3] = {ha[0] + down[0], ha[1] + down[1], ha[2] + down[2]};
    bike_free_foot(bike, &bike->crash_feet[0], ha, leg, plane_point, down);
    bike_free_foot(bike, &bike->crash_feet[1], hb, leg, plane_point, down);
}
