// bike_state.cpp — the packed bike state: writing it from a simulated bike,
// posing a bike from it, and carrying a remote bike forward between states.
//
// Every packed number is its clamped value mapped onto 0..max and truncated.
// Packing keeps a sliver of slack below each cell boundary (1/64 of a cell)
// so that a state read back and packed again gives the same bytes despite
// rounding; for the same reason the reader places each orientation at the unit
// quaternion inside its packed cell, and each wheel angle a hair inside its
// cell, where the angle's wrap at pi cannot flip it. Values in the physics are
// doubles, and so is the arithmetic here: 24-bit positions need it.

#include "bike/bike_state.h"

#include <math.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bike/bike_controls.h"
#include "bike/bike_crash.h"
#include "bike/bike_feet.h"
#include "bike/bike_internal.h"
#include "bike/race_values.h"
#include "terrain/terrain.h"

static const double PACK_SLACK = 1.0 / 64;       // of one cell
static const double WHEEL_INSET = 1.0 / 8;       // of one cell
static const uint32_t MAX24 = 0xFFFFFF, MAX16 = 0xFFFF, MAX8 = 255;

int bike_state_size(int version)
{
    if (version == 4)
        return PACKED_STATE_V4_SIZE;
    if (version == 5)
        return PACKED_STATE_SIZE;
    return 0;
}

// The terrain's extent: world size and lowest height. Without a usable
// terrain, a 1 ft cube at the origin keeps every value finite.
static void bike_state_extent(double *world, double *low)
{
    *world = 1;
    *low = 0;
    if (terrain && terrain->world_size > 0 && isfinite(terrain->world_size) &&
        isfinite(terrain->height_min)) {
        *world = terrain->world_size;
        *low = terrain->height_min;
    }
}

// Anything that is not a finite number gives lo.
static double clampd(double v, double lo, double hi)
{
    if (!isfinite(v) || v < lo)
        return lo;
    return v > hi ? hi : v;
}

// t in 0..1 (anything else clamped, not a number gives 0) onto 0..max.
static uint32_t pack_unit(double t, uint32_t max)
{
    double n = floor(clampd(t, 0, 1) * max + PACK_SLACK);
    return n > max ? max : (uint32_t)n;
}

static void put_le(uint8_t *out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        out[i] = (uint8_t)(value >> (8 * i));
}

static uint32_t get_le(const uint8_t *in, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; i++)
        value |= (uint32_t)in[i] << (8 * i);
    return value;
}

static void pack_quat(const dReal *q, uint8_t *out)
{
    for (int i = 0; i < 4; i++)
        put_le(out + 2 * i, pack_unit((clampd(q[i], -1, 1) + 1) * 0.5, MAX16), 2);
}

static uint8_t pack_riding_byte(const Bike *bike)
{
    if (bike->crash_timer >= 1) {
        int phase = (15 * bike->crash_timer - 15) / 127;
        return (uint8_t)(7 | (phase < 15 ? phase : 15) << 4);
    }
    int gear = bike->gear < 0 ? 0 : bike->gear > 6 ? 6 : bike->gear;
    int throttle = (int)clampd(bike->throttle * 15.0f, 0, 15);
    return (uint8_t)(gear | (bike->dab > 0 ? 8 : 0) | throttle << 4);
}

void bike_pack_state(const Bike *bike, uint8_t out[PACKED_STATE_SIZE])
{
    const BikeInfo *info = &bike->info;
    double world, low;
    bike_state_extent(&world, &low);
    const dReal *p = dBodyGetPosition(bike->frame_body);
    put_le(out + 0, pack_unit(p[0] / world, MAX24), 3);
    put_le(out + 3, pack_unit((p[1] - low) / world, MAX24), 3);
    put_le(out + 6, pack_unit(p[2] / world, MAX24), 3);
    pack_quat(dBodyGetQuaternion(bike->frame_body), out + 9);

    const double quarter = M_PI / 4;
    double steer = clampd(dJointGetHingeAngle(bike->steering_joint), -quarter, quarter);
    out[17] = (uint8_t)pack_unit((steer + quarter) * (2 / M_PI), MAX8);
    double shock = info->shock_travel, fork = info->fork_travel;
    double swing = clampd(dJointGetHingeAngle(bike->swingarm_joint), -shock, 0);
    out[18] = (uint8_t)pack_unit((swing + shock) / shock, MAX8);
    double slide = clampd(dJointGetSliderPosition(bike->fork_joint), -fork, 0);
    out[19] = (uint8_t)pack_unit((slide + fork) / fork, MAX8);

    const dReal *r = dBodyGetPosition(bike->rider_body);
    for (int i = 0; i < 3; i++) {
        double d = clampd(r[i] - p[i], -16, 16);
        put_le(out + 20 + 2 * i, pack_unit((d + 16) / 32, MAX16), 2);
    }
    pack_quat(dBodyGetQuaternion(bike->rider_body), out + 26);

    double front = clampd(dJointGetHingeAngle(bike->front_axle_joint), -M_PI, M_PI);
    double rear = clampd(dJointGetHingeAngle(bike->rear_axle_joint), -M_PI, M_PI);
    out[34] = (uint8_t)pack_unit((front + M_PI) / (2 * M_PI), MAX8);
    out[35] = (uint8_t)pack_unit((rear + M_PI) / (2 * M_PI), MAX8);
    out[36] = pack_riding_byte(bike);
    double rpm = clampd(bike->engine_speed * 60 / (2 * M_PI), 0, 32768);
    put_le(out + 37, pack_unit(rpm / 32768, MAX16), 2);
}

// ---- reading

// The unit vector nearest to c + y with y inside [lo - c, hi - c], for a box
// small against the sphere: the sphere is taken as its tangent plane, on
// which the smallest step is clamp(lambda n); lambda comes from Newton steps
// on that piecewise linear reach, exact once no clamp changes. With shortcuts,
// the steps whose outcome is already known are left out: a second round
// that starts on the sphere with zero inside the box (its zero step keeps x
// as it is), and the last division by a length of exactly 1.
template <bool shortcuts>
static void quat_into_cell(const double lo[4], const double hi[4], double x[4])
{
    for (int i = 0; i < 4; i++)
        x[i] = (lo[i] + hi[i]) * 0.5;
    for (int round = 0; round < 2; round++) {
        double length = sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3]);
        if (!(length > 0))
            return;
        double n[4], y[4], want = 1 - length, lambda = want;
        if (shortcuts && round == 1 && want == 0) {
            // each y would be a zero of x's own sign, and x + y = x
            bool zero_inside = true;
            for (int i = 0; i < 4; i++)
                zero_inside = zero_inside && lo[i] - x[i] <= 0 && hi[i] - x[i] >= 0;
            if (zero_inside)
                break;
        }
        for (int i = 0; i < 4; i++)
            n[i] = x[i] / length;
        for (int step = 0; step < 8; step++) {
            double reach = 0, slope = 0;
            for (int i = 0; i < 4; i++) {
                double t = lambda * n[i], low = lo[i] - x[i], high = hi[i] - x[i];
                y[i] = t < low ? low : t > high ? high : t;
                if (y[i] == t)
                    slope += n[i] * n[i];
                reach += n[i] * y[i];
            }
            if (reach == want || !(slope > 0))
                break;
            // a step too small to move lambda would only repeat this one
            double next = lambda + (want - reach) / slope;
            if (next == lambda)
                break;
            lambda = next;
        }
        for (int i = 0; i < 4; i++)
            x[i] += y[i];
    }
    double length = sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2] + x[3] * x[3]);
    if (shortcuts && length == 1)
        return;
    for (int i = 0; i < 4; i++)
        x[i] /= length;
}

// The cell of each component of a packed quaternion (w, x, y, z).
static void quat_cell(const uint8_t *in, double lo[4], double hi[4])
{
    for (int i = 0; i < 4; i++) {
        uint32_t n = get_le(in + 2 * i, 2);
        double first = (n - PACK_SLACK * 0.5) / MAX16, last = (n + 1 - PACK_SLACK * 2) / MAX16;
        lo[i] = clampd(first, 0, 1) * 2 - 1;
        hi[i] = clampd(last, 0, 1) * 2 - 1;
        if (n == MAX16)
            hi[i] = 1;
    }
}

// A unit quaternion that packs to these bytes (w, x, y, z).
template <bool shortcuts>
static void unpack_quat(const uint8_t *in, dQuaternion out)
{
    double lo[4], hi[4];
    quat_cell(in, lo, hi);
    double x[4];
    quat_into_cell<shortcuts>(lo, hi, x);
    for (int i = 0; i < 4; i++)
        out[i] = x[i];
}

// quat_into_cell<true> for L cells side by side, step for step the same
// arithmetic in each lane: the fit is one long chain of roots and divisions,
// and lanes that wait on their own chain overlap each other's.
template <int L>
static void quat_into_cells(const double lo[L][4], const double hi[L][4], double x[L][4])
{
    enum { FITTING, NORMALISE, DONE };
    int lane[L];
    for (int l = 0; l < L; l++) {
        lane[l] = FITTING;
        for (int i = 0; i < 4; i++)
            x[l][i] = (lo[l][i] + hi[l][i]) * 0.5;
    }
    for (int round = 0; round < 2; round++) {
        double length[L] = {}, n[L][4], y[L][4], want[L] = {}, lambda[L] = {};
        double low[L][4], high[L][4];   // the box about this round's start
        bool stepping[L];
        for (int l = 0; l < L; l++) {
            stepping[l] = false;
            if (lane[l] != FITTING)
                continue;
            const double *v = x[l];
            length[l] = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
            if (!(length[l] > 0)) {
                lane[l] = DONE;
                continue;
            }
            want[l] = 1 - length[l];
            lambda[l] = want[l];
            for (int i = 0; i < 4; i++) {
                low[l][i] = lo[l][i] - x[l][i];
                high[l][i] = hi[l][i] - x[l][i];
            }
            if (round == 1 && want[l] == 0) {
                bool zero_inside = true;
                for (int i = 0; i < 4; i++)
                    zero_inside = zero_inside && low[l][i] <= 0 && high[l][i] >= 0;
                if (zero_inside) {
                    lane[l] = NORMALISE;
                    continue;
                }
            }
            for (int i = 0; i < 4; i++)
                n[l][i] = x[l][i] / length[l];
            stepping[l] = true;
        }
        for (int step = 0; step < 8; step++) {
            bool any = false;
            for (int l = 0; l < L; l++) {
                if (!stepping[l])
                    continue;
                double reach = 0, slope = 0;
                for (int i = 0; i < 4; i++) {
                    double t = lambda[l] * n[l][i];
                    y[l][i] = t < low[l][i] ? low[l][i] : t > high[l][i] ? high[l][i] : t;
                    if (y[l][i] == t)
                        slope += n[l][i] * n[l][i];
                    reach += n[l][i] * y[l][i];
                }
                if (reach == want[l] || !(slope > 0)) {
                    stepping[l] = false;
                    continue;
                }
                double next = lambda[l] + (want[l] - reach) / slope;
                if (next == lambda[l]) {
                    stepping[l] = false;
                    continue;
                }
                lambda[l] = next;
                any = true;
            }
            if (!any)
                break;
        }
        for (int l = 0; l < L; l++)
            if (lane[l] == FITTING)
                for (int i = 0; i < 4; i++)
                    x[l][i] += y[l][i];
    }
    for (int l = 0; l < L; l++) {
        if (lane[l] == DONE)
            continue;
        const double *v = x[l];
        double length = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
        if (length == 1)
            continue;
        for (int i = 0; i < 4; i++)
            x[l][i] /= length;
    }
}

#if defined(__SSE2__)
// The same fit two lanes to a register, component by component across the
// lanes: every lane sees the operations of quat_into_cell<true> in their
// order, and a lane that has stopped keeps its values through masks.
template <int G>
static void quat_into_cells_sse(const double lo[2 * G][4], const double hi[2 * G][4],
                                double x[2 * G][4])
{
    typedef __m128d V;
    const V zero = _mm_setzero_pd(), one = _mm_set1_pd(1), half = _mm_set1_pd(0.5);
    V l[G][4], h[G][4], v[G][4];
    V fitting[G], normalise[G];   // masks: still fitting; on the sphere, to normalise
    for (int g = 0; g < G; g++) {
        for (int i = 0; i < 4; i++) {
            l[g][i] = _mm_set_pd(lo[2 * g + 1][i], lo[2 * g][i]);
            h[g][i] = _mm_set_pd(hi[2 * g + 1][i], hi[2 * g][i]);
            v[g][i] = _mm_mul_pd(_mm_add_pd(l[g][i], h[g][i]), half);
        }
        fitting[g] = _mm_cmpeq_pd(zero, zero);
        normalise[g] = zero;
    }
    auto squares = [](const V *a) {
        V s = _mm_add_pd(_mm_mul_pd(a[0], a[0]), _mm_mul_pd(a[1], a[1]));
        s = _mm_add_pd(s, _mm_mul_pd(a[2], a[2]));
        return _mm_add_pd(s, _mm_mul_pd(a[3], a[3]));
    };
    auto pick = [](V mask, V a, V b) {   // mask ? a : b
        return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
    };
    for (int round = 0; round < 2; round++) {
        V n[G][4], y[G][4], low[G][4], high[G][4], want[G], lambda[G], stepping[G];
        bool any = false;
        for (int g = 0; g < G; g++) {
            V length = _mm_sqrt_pd(squares(v[g]));
            fitting[g] = _mm_and_pd(fitting[g], _mm_cmpgt_pd(length, zero));
            want[g] = _mm_sub_pd(one, length);
            lambda[g] = want[g];
            V inside = _mm_cmpeq_pd(zero, zero);
            for (int i = 0; i < 4; i++) {
                low[g][i] = _mm_sub_pd(l[g][i], v[g][i]);
                high[g][i] = _mm_sub_pd(h[g][i], v[g][i]);
                inside = _mm_and_pd(inside, _mm_and_pd(_mm_cmple_pd(low[g][i], zero),
                                                       _mm_cmpge_pd(high[g][i], zero)));
                n[g][i] = _mm_div_pd(v[g][i], length);
                y[g][i] = zero;
            }
            if (round == 1) {
                V on = _mm_and_pd(fitting[g], _mm_and_pd(inside, _mm_cmpeq_pd(want[g], zero)));
                normalise[g] = on;
                fitting[g] = _mm_andnot_pd(on, fitting[g]);
            }
            stepping[g] = fitting[g];
            any = any || _mm_movemask_pd(stepping[g]) != 0;
        }
        // Each step's lambda depends on the last one alone: a lambda that
        // comes back after two steps alternates from there on, and the last
        // of the eight steps takes the one of its parity.
        V back1[G], back2[G];
        for (int g = 0; g < G; g++)
            back1[g] = back2[g] = _mm_set1_pd(NAN);
        for (int step = 0; step < 8 && any; step++) {
            any = false;
            for (int g = 0; g < G; g++) {
                if (!_mm_movemask_pd(stepping[g]))
                    continue;
                V cycle = _mm_and_pd(stepping[g], _mm_cmpeq_pd(lambda[g], back2[g]));
                V at = (7 - step) % 2 ? pick(cycle, back1[g], lambda[g]) : lambda[g];
                V reach = zero, slope = zero;
                for (int i = 0; i < 4; i++) {
                    V t = _mm_mul_pd(at, n[g][i]);
                    V c = pick(_mm_cmplt_pd(t, low[g][i]), low[g][i],
                               pick(_mm_cmpgt_pd(t, high[g][i]), high[g][i], t));
                    y[g][i] = pick(stepping[g], c, y[g][i]);
                    V nn = _mm_mul_pd(n[g][i], n[g][i]);
                    slope = _mm_add_pd(slope, _mm_and_pd(_mm_cmpeq_pd(c, t), nn));
                    reach = _mm_add_pd(reach, _mm_mul_pd(n[g][i], c));
                }
                V stop = _mm_or_pd(_mm_cmpeq_pd(reach, want[g]), _mm_cmpngt_pd(slope, zero));
                V next = _mm_add_pd(lambda[g], _mm_div_pd(_mm_sub_pd(want[g], reach), slope));
                stop = _mm_or_pd(stop, _mm_or_pd(cycle, _mm_cmpeq_pd(next, lambda[g])));
                stepping[g] = _mm_andnot_pd(stop, stepping[g]);
                back2[g] = back1[g];
                back1[g] = lambda[g];
                lambda[g] = pick(stepping[g], next, lambda[g]);
                any = any || _mm_movemask_pd(stepping[g]) != 0;
            }
        }
        for (int g = 0; g < G; g++)
            for (int i = 0; i < 4; i++)
                v[g][i] = pick(fitting[g], _mm_add_pd(v[g][i], y[g][i]), v[g][i]);
    }
    for (int g = 0; g < G; g++) {
        V length = _mm_sqrt_pd(squares(v[g]));
        V divide = _mm_andnot_pd(_mm_cmpeq_pd(length, one), _mm_or_pd(fitting[g], normalise[g]));
        for (int i = 0; i < 4; i++) {
            V q = pick(divide, _mm_div_pd(v[g][i], length), v[g][i]);
            _mm_storel_pd(&x[2 * g][i], q);
            _mm_storeh_pd(&x[2 * g + 1][i], q);
        }
    }
}
#endif

// Fits count (1..FIT_LANES) cells side by side.
enum { FIT_LANES = 16 };
static void fit_cells(const double lo[][4], const double hi[][4], double x[][4], int count)
{
#if defined(__SSE2__)
    // lanes past count fit a copy of the first cell
    double l[FIT_LANES][4], h[FIT_LANES][4], out[FIT_LANES][4];
    int lanes = 2;
    while (lanes < count)
        lanes *= 2;
    for (int k = 0; k < lanes; k++) {
        memcpy(l[k], lo[k < count ? k : 0], sizeof l[k]);
        memcpy(h[k], hi[k < count ? k : 0], sizeof h[k]);
    }
    if (lanes == 2)
        quat_into_cells_sse<1>(l, h, out);
    else if (lanes == 4)
        quat_into_cells_sse<2>(l, h, out);
    else if (lanes == 8)
        quat_into_cells_sse<4>(l, h, out);
    else
        quat_into_cells_sse<8>(l, h, out);
    memcpy(x, out, count * sizeof out[0]);
#else
    int k = 0;
    for (; k + 4 <= count; k += 4)
        quat_into_cells<4>(lo + k, hi + k, x + k);
    for (; k + 2 <= count; k += 2)
        quat_into_cells<2>(lo + k, hi + k, x + k);
    if (k < count)
        quat_into_cells<1>(lo + k, hi + k, x + k);
#endif
}

int bike_state_plain_read;

static void rel_point(dBodyID body, const float local[3], dVector3 out)
{
    dBodyGetRelPointPos(body, local[0], local[1], local[2], out);
}

static void set_pose(dBodyID body, const dVector3 position, const dQuaternion rotation)
{
    dBodySetPosition(body, position[0], position[1], position[2]);
    dBodySetQuaternion(body, rotation);
}

// What setting a body's quaternion leaves in it: the quaternion scaled by
// the reciprocal root of its squared length (summed in order), and the
// rotation matrix of that, rows padded to four.
static void settled_rotation(const dReal *in, dReal q[4], dReal R[12])
{
    // a length of exactly 1 scales by exactly 1: the root and division are spared
    double length = ((in[0] * in[0] + in[1] * in[1]) + in[2] * in[2]) + in[3] * in[3];
    double r = length == 1 ? 1 : 1.0 / sqrt(length);
    for (int i = 0; i < 4; i++)
        q[i] = in[i] * r;
    double qq1 = (q[1] + q[1]) * q[1], qq2 = (q[2] + q[2]) * q[2], qq3 = (q[3] + q[3]) * q[3];
    auto twice = [](double a) { return a + a; };
    R[0] = (1 - qq2) - qq3;
    R[1] = twice(q[1] * q[2] - q[0] * q[3]);
    R[2] = twice(q[1] * q[3] + q[0] * q[2]);
    R[3] = 0;
    R[4] = twice(q[1] * q[2] + q[0] * q[3]);
    R[5] = (1 - qq1) - qq3;
    R[6] = twice(q[2] * q[3] - q[0] * q[1]);
    R[7] = 0;
    R[8] = twice(q[1] * q[3] - q[0] * q[2]);
    R[9] = twice(q[2] * q[3] + q[0] * q[1]);
    R[10] = (1 - qq1) - qq2;
    R[11] = 0;
}

// A body-relative point in the world, summed as the physics library sums it.
static void rel_point_of(const dReal R[12], const dReal position[3], const float local[3],
                         dVector3 out)
{
    for (int i = 0; i < 3; i++)
        out[i] = (R[4 * i] * local[0] + R[4 * i + 1] * local[1] + R[4 * i + 2] * local[2]) +
                 position[i];
    out[3] = 0;
}

// Whether settled_rotation gives what the physics library's own setter
// leaves, and rel_point_of what it gives for a point on the body, bit for
// bit: tried once on a body, whose rotation is put back.
static bool settles_as_library(dBodyID body)
{
    static int known = -1;
    if (known >= 0)
        return known;
    static const dReal tries[][4] = {{1, 0, 0, 0}, {0.5, 0.5, 0.5, 0.5}, {0.3, -0.2, 0.9, 0.1},
                                     {-0.01, 0.7, -0.7, 0.02}, {2, 1, -3, 0.5}, {1e-3, 0, 2e-3, -1e-3}};
    dReal *body_q = const_cast<dReal *>(dBodyGetQuaternion(body));
    dReal *body_R = const_cast<dReal *>(dBodyGetRotation(body));
    dReal kept_q[4], kept_R[12];
    memcpy(kept_q, body_q, sizeof kept_q);
    memcpy(kept_R, body_R, sizeof kept_R);
    known = 1;
    for (const dReal *t : tries) {
        dReal q[4], R[12];
        settled_rotation(t, q, R);
        dBodySetQuaternion(body, t);
        if (memcmp(q, body_q, sizeof q) || memcmp(R, body_R, sizeof R))
            known = 0;
        static const float points[][3] = {{0.37f, -1.9f, 2.25f}, {-3.1f, 0.02f, -0.7f}};
        for (const float *local : points) {
            dVector3 mine, library;
            rel_point_of(R, dBodyGetPosition(body), local, mine);
            dBodyGetRelPointPos(body, local[0], local[1], local[2], library);
            if (memcmp(mine, library, 3 * sizeof(dReal)))
                known = 0;
        }
    }
    memcpy(body_q, kept_q, sizeof kept_q);
    memcpy(body_R, kept_R, sizeof kept_R);
    return known;
}

// The top cell holds only angles a sliver below pi, which must not wrap to -pi.
static double unpack_wheel_angle(uint8_t n)
{
    double at = n < MAX8 ? n + WHEEL_INSET : n - PACK_SLACK * 0.5;
    return at / MAX8 * 2 * M_PI - M_PI;
}

static double steer_angle(uint8_t n)
{
    return n / 255.0 * (M_PI / 2) - M_PI / 4;
}

static double swing_angle(const BikeInfo *info, uint8_t n)
{
    return info->shock_travel * n / 255.0 - info->shock_travel;
}

// Where the parts sit on their parents, in the parent's own frame: the
// upper fork on the frame, the swingarm about its pivot (turned by the
// angle whose cosine and sine are given), the lower fork slid along the
// fork, each wheel on its carrier.
struct PartOffsets {
    float steer_axis[3], upper[3], swung[3], lower[3], front[3], rear[3];
};

static void part_offsets(const BikeInfo *info, double c, double s, double slide, PartOffsets *o)
{
    bike_sub3(o->steer_axis, info->upper_fork_origin, info->lower_fork_origin);
    bike_sub3(o->upper, info->upper_fork_origin, info->frame_origin);
    float arm[3];
    bike_sub3(arm, info->swingarm_origin, info->swingarm_pivot);
    o->swung[0] = info->swingarm_pivot[0] + arm[0] - info->frame_origin[0];
    o->swung[1] = (float)(info->swingarm_pivot[1] + c * arm[1] - s * arm[2] - info->frame_origin[1]);
    o->swung[2] = (float)(info->swingarm_pivot[2] + s * arm[1] + c * arm[2] - info->frame_origin[2]);
    float down[3];
    bike_sub3(down, info->lower_fork_origin, info->upper_fork_origin);
    bike_normalize3(down);
    for (int i = 0; i < 3; i++)
        o->lower[i] = (float)(info->lower_fork_origin[i] + slide * down[i] - info->upper_fork_origin[i]);
    bike_sub3(o->front, info->front_wheel.position, info->lower_fork_origin);
    bike_sub3(o->rear, info->rear_wheel.position, info->swingarm_origin);
}

// Old states slide the rider along the model's slide axis, upright on the frame.
static void unpack_rider_v4(Bike *bike, uint8_t n)
{
    const BikeInfo *info = &bike->info;
    float t = n / 255.0f;
    float s = info->rider_slide_min + (info->rider_slide_max - info->rider_slide_min) * t;
    float axis[3] = {info->rider_slide_axis[0], info->rider_slide_axis[1],
                     info->rider_slide_axis[2]};
    bike_normalize3(axis);
    float local[3];
    for (int i = 0; i < 3; i++)
        local[i] = s * axis[i] + info->seat_point[i] - info->frame_origin[i];
    dVector3 p;
    rel_point(bike->frame_body, local, p);
    set_pose(bike->rider_body, p, dBodyGetQuaternion(bike->frame_body));
}

static void unpack_frame_position(const uint8_t *state, dVector3 p)
{
    double world, low;
    bike_state_extent(&world, &low);
    p[0] = world * get_le(state, 3) / MAX24;
    p[1] = low + world * get_le(state + 3, 3) / MAX24;
    p[2] = world * get_le(state + 6, 3) / MAX24;
    p[3] = 0;
}

static void unpack_rider_position(const dReal *frame, const uint8_t *state, dVector3 p)
{
    for (int i = 0; i < 3; i++)
        p[i] = frame[i] + get_le(state + 20 + 2 * i, 2) / (double)MAX16 * 32 - 16;
    p[3] = 0;
}

// ---- the plain reader: every value worked out afresh

// rotation of parent turned further by angle about a body-relative axis
static void turned(dBodyID parent, const float axis[3], double angle, dQuaternion out)
{
    dQuaternion local;
    dQFromAxisAndAngle(local, axis[0], axis[1], axis[2], angle);
    dQMultiply0(out, dBodyGetQuaternion(parent), local);
}

static void unpack_bodies_plain(Bike *bike, const uint8_t *state, int version, const uint8_t *tail)
{
    const BikeInfo *info = &bike->info;
    double swing = swing_angle(info, state[18]);
    double slide = info->fork_travel * state[19] / 255.0 - info->fork_travel;
    PartOffsets o;
    part_offsets(info, cos(swing), sin(swing), slide, &o);
    const float x_axis[3] = {1, 0, 0}, back_axis[3] = {-1, 0, 0};

    dVector3 p;
    dQuaternion q;
    unpack_frame_position(state, p);
    unpack_quat<false>(state + 9, q);
    set_pose(bike->frame_body, p, q);
    rel_point(bike->frame_body, o.upper, p);
    turned(bike->frame_body, o.steer_axis, steer_angle(state[17]), q);
    set_pose(bike->upper_fork_body, p, q);
    rel_point(bike->frame_body, o.swung, p);
    turned(bike->frame_body, x_axis, swing, q);
    set_pose(bike->swingarm_body, p, q);
    rel_point(bike->upper_fork_body, o.lower, p);
    set_pose(bike->lower_fork_body, p, dBodyGetQuaternion(bike->upper_fork_body));
    if (version == 5) {
        unpack_rider_position(dBodyGetPosition(bike->frame_body), state, p);
        unpack_quat<false>(state + 26, q);
        set_pose(bike->rider_body, p, q);
    } else {
        unpack_rider_v4(bike, state[20]);
    }
    rel_point(bike->lower_fork_body, o.front, p);
    turned(bike->lower_fork_body, back_axis, unpack_wheel_angle(tail[0]), q);
    set_pose(bike->front_wheel_body, p, q);
    rel_point(bike->swingarm_body, o.rear, p);
    turned(bike->swingarm_body, back_axis, unpack_wheel_angle(tail[1]), q);
    set_pose(bike->rear_wheel_body, p, q);
}

// ---- the kept reader: what a bike's earlier states (and every bike's
// wheels) already gave, reused

// The product a b of two quaternions (w, x, y, z), term for term as the
// physics library forms it, so that both give the same numbers.
static void quat_product(const dReal *a, const dReal *b, dQuaternion out)
{
    out[0] = a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3];
    out[1] = a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2];
    out[2] = a[0] * b[2] + a[2] * b[0] + a[3] * b[1] - a[1] * b[3];
    out[3] = a[0] * b[3] + a[3] * b[0] + a[1] * b[2] - a[2] * b[1];
}

// The orientations of these bytes (frame, and rider unless null); the last
// bytes of each kind are kept with their quaternion, and a bike at rest or
// turning slowly repeats them. Two new ones are fitted side by side.
static void unpack_quats_kept(StateReadMemo *m, const uint8_t *frame, const uint8_t *rider)
{
    const uint8_t *in[2] = {frame, rider};
    int fresh[2], count = 0;
    for (int which = 0; which < 2; which++)
        if (in[which] && (!m->quat_known[which] || memcmp(m->quat_bytes[which], in[which], 8)))
            fresh[count++] = which;
    if (count == 0)
        return;
    double lo[2][4], hi[2][4], x[2][4];
    for (int j = 0; j < count; j++)
        quat_cell(in[fresh[j]], lo[j], hi[j]);
    fit_cells(lo, hi, x, count);
    for (int j = 0; j < count; j++) {
        int which = fresh[j];
        memcpy(m->quat[which], x[j], sizeof x[j]);
        memcpy(m->quat_bytes[which], in[which], 8);
        m->quat_known[which] = true;
    }
}

void bike_prepare_states(Bike *const *bikes, const uint8_t *const *states, int count, int version)
{
    if (!bikes || !states || (version != 4 && version != 5))
        return;
    // the orientations still to fit, four side by side
    enum { LANES = FIT_LANES };
    StateReadMemo *memo[LANES];
    const uint8_t *bytes[LANES];
    int which[LANES], lanes = 0;
    double lo[LANES][4], hi[LANES][4], x[LANES][4];
    auto fit = [&](void) {
        if (lanes > 0)
            fit_cells(lo, hi, x, lanes);
        for (int l = 0; l < lanes; l++) {
            StateReadMemo *m = memo[l];
            memcpy(m->quat[which[l]], x[l], sizeof x[l]);
            memcpy(m->quat_bytes[which[l]], bytes[l], 8);
            m->quat_known[which[l]] = true;
        }
        lanes = 0;
    };
    for (int b = 0; b < count; b++) {
        Bike *bike = bikes[b];
        if (!bike || !states[b])
            continue;
        StateReadMemo *m = &bike->state_memo;
        const uint8_t *in[2] = {states[b] + 9, version == 5 ? states[b] + 26 : nullptr};
        for (int w = 0; w < 2; w++) {
            if (!in[w] || (m->quat_known[w] && !memcmp(m->quat_bytes[w], in[w], 8)))
                continue;
            memo[lanes] = m;
            bytes[lanes] = in[w];
            which[lanes] = w;
            quat_cell(in[w], lo[lanes], hi[lanes]);
            if (++lanes == LANES)
                fit();
        }
    }
    fit();
}

// A wheel's turn on its carrier for each angle byte: the same for every
// model (about -x), so one table serves every bike and stays in cache.
static const double (*wheel_turns(void))[4]
{
    static double turns[256][4];
    static bool made;
    if (!made) {
        for (int n = 0; n < 256; n++)
            dQFromAxisAndAngle(turns[n], -1, 0, 0, unpack_wheel_angle((uint8_t)n));
        made = true;
    }
    return turns;
}

// What a geometry's joint bytes give: the steering and swingarm turns and
// the swingarm and lower fork offsets by their byte, and the offsets that no
// byte moves. Bikes of the same geometry share one set, so that the entries
// a step reads stay in cache; the set is filled in as bytes come.
struct PartGeometry {
    float frame_origin[3], upper_fork_origin[3], lower_fork_origin[3];
    float swingarm_pivot[3], swingarm_origin[3], front_axle[3], rear_axle[3];
    float shock_travel, fork_travel;
};

struct PartTables {
    PartGeometry geometry;
    BikeInfo info;                  // the geometry's fields; the rest unused
    float steer_axis[3], upper[3], front[3], rear[3];
    uint8_t steer_known[256], swing_known[256], fork_known[256];
    double steer_turn[256][4], swing_turn[256][4];
    float swung[256][3], lower[256][3];
};

static PartGeometry part_geometry(const BikeInfo *info)
{
    PartGeometry g;
    memset(&g, 0, sizeof g);
    memcpy(g.frame_origin, info->frame_origin, sizeof g.frame_origin);
    memcpy(g.upper_fork_origin, info->upper_fork_origin, sizeof g.upper_fork_origin);
    memcpy(g.lower_fork_origin, info->lower_fork_origin, sizeof g.lower_fork_origin);
    memcpy(g.swingarm_pivot, info->swingarm_pivot, sizeof g.swingarm_pivot);
    memcpy(g.swingarm_origin, info->swingarm_origin, sizeof g.swingarm_origin);
    memcpy(g.front_axle, info->front_wheel.position, sizeof g.front_axle);
    memcpy(g.rear_axle, info->rear_wheel.position, sizeof g.rear_axle);
    g.shock_travel = info->shock_travel;
    g.fork_travel = info->fork_travel;
    return g;
}

// The shared set of this bike's geometry; null when every set is taken by
// other geometries (the reader then works the values out each time).
static PartTables *part_tables(Bike *bike)
{
    enum { SETS = BIKE_MODEL_COUNT };
    static PartTables sets[SETS];
    static int used;
    StateReadMemo *m = &bike->state_memo;
    PartGeometry g = part_geometry(&bike->info);
    if (m->tables && !memcmp(&m->tables->geometry, &g, sizeof g))
        return m->tables;
    m->tables = nullptr;
    for (int i = 0; i < used && !m->tables; i++)
        if (!memcmp(&sets[i].geometry, &g, sizeof g))
            m->tables = &sets[i];
    if (!m->tables && used < SETS) {
        PartTables *t = &sets[used++];
        memset(t, 0, sizeof *t);
        t->geometry = g;
        t->info = bike->info;
        PartOffsets o;
        part_offsets(&t->info, 1, 0, 0, &o);
        memcpy(t->steer_axis, o.steer_axis, sizeof o.steer_axis);
        memcpy(t->upper, o.upper, sizeof o.upper);
        memcpy(t->front, o.front, sizeof o.front);
        memcpy(t->rear, o.rear, sizeof o.rear);
        m->tables = t;
    }
    return m->tables;
}

static const double *steer_turn(PartTables *t, uint8_t n)
{
    if (!t->steer_known[n]) {
        dQFromAxisAndAngle(t->steer_turn[n], t->steer_axis[0], t->steer_axis[1], t->steer_axis[2],
                           steer_angle(n));
        t->steer_known[n] = 1;
    }
    return t->steer_turn[n];
}

// The swingarm's turn for its byte, and where that puts it on the frame.
static const double *swing_turn(PartTables *t, uint8_t n, const float **swung)
{
    if (!t->swing_known[n]) {
        double swing = swing_angle(&t->info, n);
        dQFromAxisAndAngle(t->swing_turn[n], 1, 0, 0, swing);
        PartOffsets o;
        part_offsets(&t->info, cos(swing), sin(swing), 0, &o);
        memcpy(t->swung[n], o.swung, sizeof o.swung);
        t->swing_known[n] = 1;
    }
    *swung = t->swung[n];
    return t->swing_turn[n];
}

// The lower fork's place on the upper fork for the fork byte.
static const float *fork_offset(PartTables *t, uint8_t n)
{
    if (!t->fork_known[n]) {
        const BikeInfo *info = &t->info;
        PartOffsets o;
        part_offsets(info, 1, 0, info->fork_travel * n / 255.0 - info->fork_travel, &o);
        memcpy(t->lower[n], o.lower, sizeof o.lower);
        t->fork_known[n] = 1;
    }
    return t->lower[n];
}

// The position through the setter, which marks the body's geometries
// moved; the settled rotation written where the setter would write it.
static void kept_write(dBodyID body, const KeptPose *pose)
{
    dBodySetPosition(body, pose->p[0], pose->p[1], pose->p[2]);
    memcpy(const_cast<dReal *>(dBodyGetQuaternion(body)), pose->q, sizeof pose->q);
    memcpy(const_cast<dReal *>(dBodyGetRotation(body)), pose->R, sizeof pose->R);
}

static void kept_place(dBodyID body, const dVector3 position, const dReal *rotation,
                       KeptPose *out)
{
    memcpy(out->p, position, sizeof out->p);
    double length = ((rotation[0] * rotation[0] + rotation[1] * rotation[1]) +
                     rotation[2] * rotation[2]) + rotation[3] * rotation[3];
    if (!(length > 0)) {
        set_pose(body, position, rotation);
        memcpy(out->q, dBodyGetQuaternion(body), sizeof out->q);
        memcpy(out->R, dBodyGetRotation(body), sizeof out->R);
        return;
    }
    settled_rotation(rotation, out->q, out->R);
    kept_write(body, out);
}

static void kept_pose_of(dBodyID body, KeptPose *out)
{
    memcpy(out->p, dBodyGetPosition(body), sizeof out->p);
    memcpy(out->q, dBodyGetQuaternion(body), sizeof out->q);
    memcpy(out->R, dBodyGetRotation(body), sizeof out->R);
}

// Poses the bodies from what is kept, working each part from its parent's
// pose in hand rather than reading it back, into work[]; gives the poses
// placed (work, or the memo's), or null when it cannot (no tables, or a
// physics library that settles rotations its own way): nothing is placed
// then. The poses are the bytes' alone (with the geometry and the
// terrain's extent): a state heard twice in a row, as from a rider standing
// still, has its poses kept, and the same state again puts them back.
static const KeptPose *unpack_bodies_kept(Bike *bike, const uint8_t *state, int version,
                                          const uint8_t *tail, KeptPose work[BIKE_BODIES])
{
    StateReadMemo *m = &bike->state_memo;
    PartTables *t = part_tables(bike);
    if (!t || !settles_as_library(bike->frame_body))
        return nullptr;
    static_assert(sizeof m->pose / sizeof m->pose[0] == BIKE_BODIES, "a pose for every body");
    static_assert(sizeof m->last_state == PACKED_STATE_SIZE, "room for a whole state");
    double world, low;
    bike_state_extent(&world, &low);
    int size = bike_state_size(version);
    bool again = m->last_version == version && m->last_tables == t &&
                 m->last_world == world && m->last_low == low &&
                 !memcmp(m->last_state, state, size);
    if (again && m->posed) {
        dBodyID bodies[BIKE_BODIES];
        bike_bodies(bike, bodies);
        for (int i = 0; i < BIKE_BODIES; i++)
            kept_write(bodies[i], &m->pose[i]);
        return m->pose;
    }
    if (!again) {
        memcpy(m->last_state, state, size);
        m->last_version = version;
        m->last_tables = t;
        m->last_world = world;
        m->last_low = low;
        m->posed = false;
    }
    KeptPose *pose = work;
    const float *swung;
    const double *swing = swing_turn(t, state[18], &swung);
    const double (*wheels)[4] = wheel_turns();
    unpack_quats_kept(m, state + 9, version == 5 ? state + 26 : nullptr);
    const double *frame_fit = m->quat[0];
    const double *rider_fit = version == 5 ? m->quat[1] : nullptr;
    KeptPose &frame = pose[0], &front = pose[1], &rear = pose[2], &upper = pose[3],
             &lower = pose[4], &swingarm = pose[5], &rider = pose[6];

    dVector3 p;
    dQuaternion q;
    unpack_frame_position(state, p);
    kept_place(bike->frame_body, p, frame_fit, &frame);
    rel_point_of(frame.R, frame.p, t->upper, p);
    quat_product(frame.q, steer_turn(t, state[17]), q);
    kept_place(bike->upper_fork_body, p, q, &upper);
    rel_point_of(frame.R, frame.p, swung, p);
    quat_product(frame.q, swing, q);
    kept_place(bike->swingarm_body, p, q, &swingarm);
    rel_point_of(upper.R, upper.p, fork_offset(t, state[19]), p);
    kept_place(bike->lower_fork_body, p, upper.q, &lower);
    if (rider_fit) {
        unpack_rider_position(frame.p, state, p);
        kept_place(bike->rider_body, p, rider_fit, &rider);
    } else {
        unpack_rider_v4(bike, state[20]);
        kept_pose_of(bike->rider_body, &rider);
    }
    rel_point_of(lower.R, lower.p, t->front, p);
    quat_product(lower.q, wheels[tail[0]], q);
    kept_place(bike->front_wheel_body, p, q, &front);
    rel_point_of(swingarm.R, swingarm.p, t->rear, p);
    quat_product(swingarm.q, wheels[tail[1]], q);
    kept_place(bike->rear_wheel_body, p, q, &rear);
    if (again) {
        memcpy(m->pose, work, sizeof m->pose);
        m->posed = true;
    }
    return work;
}

// Gear, throttle or crash phase, and whether the foot is down.
static int unpack_riding_byte(Bike *bike, uint8_t b)
{
    if ((b & 7) == 7) {
        if (bike->crash_timer == 0)
            bike_crash_feet_start(bike);   // a crash seen in a state
        bike->throttle = 0;
        bike->crash_timer = (b >> 4) * 127 / 15 + 1;
        return 1;
    }
    bike->crash_timer = 0;
    int gear = (b & 7) < 5 ? (b & 7) : 5;
    while (gear > 0 && !(bike->info.gear_ratios[gear] > 0))
        gear--;
    bike->gear = gear;
    bike->throttle = bike_clamp((b >> 4) / 15.0f, 0, 1);
    return (b & 8) != 0;
}

// The turn (rad/s) from q0 to q1 over that many steps, from their quotient
// q1 q0* = r (cos t/2, sin t/2 axis), the short way round as the matrix
// measure takes it: 2 atan(tan t/2) / |v| scaled to the time. The series of
// atan (to a relative 3e-10) keeps full precision where the matrix measure's
// arc cosine loses it: up to about half a radian from tan t/2 = |v| / w, with
// no root, and to about a radian from tan t/4 = |v| / (r + w); atan2 beyond.
static double series_of_atan(double xx)
{
    // by pairs of terms, for a shorter chain of dependent steps
    double xx2 = xx * xx;
    return (1 - xx * (1.0 / 3)) +
           xx2 * ((1.0 / 5 - xx * (1.0 / 7)) + xx2 * ((1.0 / 9 - xx * (1.0 / 11)) + xx2 * (1.0 / 13)));
}

// The scale of v for a turn past tan t/2 = 1/4 (w >= 0, ss = |v|^2 > 0).
static double large_turn_scale(double w, double ss)
{
    double across = sqrt(w * w + ss) + w;
    if (ss < 0.0625 * across * across) {
        double r = 1 / across;
        return 4 * r * series_of_atan(ss * r * r);
    }
    double s = sqrt(ss);
    return 2 * atan2(s, w) / s;
}

[[maybe_unused]] static void turn_between(const float q0[4], const float q1[4], int steps, float out[3])
{
    double w = (double)q1[0] * q0[0] + (double)q1[1] * q0[1] + (double)q1[2] * q0[2] +
               (double)q1[3] * q0[3];
    double v[3] = {(double)q0[0] * q1[1] - (double)q1[0] * q0[1] -
                       ((double)q1[2] * q0[3] - (double)q1[3] * q0[2]),
                   (double)q0[0] * q1[2] - (double)q1[0] * q0[2] -
                       ((double)q1[3] * q0[1] - (double)q1[1] * q0[3]),
                   (double)q0[0] * q1[3] - (double)q1[0] * q0[3] -
                       ((double)q1[1] * q0[2] - (double)q1[2] * q0[1])};
    if (w < 0) {
        w = -w;
        v[0] = -v[0], v[1] = -v[1], v[2] = -v[2];
    }
    double ss = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    double scale;
    if (!(ss > 0)) {
        scale = 0;
    } else if (ss < 0.0625 * w * w) {
        double r = 1 / w;
        scale = 2 * r * series_of_atan(ss * r * r);
    } else {
        scale = large_turn_scale(w, ss);
    }
    scale *= 1 / ((double)STEP_DT * steps);
    for (int i = 0; i < 3; i++)
        out[i] = (float)(v[i] * scale);
}

// turn_between for count bodies, two to a register where there are registers.
static void turns_between(const float q0[][4], const float q1[][4], int count, int steps,
                          float out[][3])
{
#if defined(__SSE2__)
    typedef __m128d V;
    const V zero = _mm_setzero_pd(), sign = _mm_set1_pd(-0.0);
    const double per_time = 1 / ((double)STEP_DT * steps);
    for (int j = 0; j < count; j += 2) {
        int k = j + 1 < count ? j + 1 : j;
        V a[4], b[4];
        for (int i = 0; i < 4; i++) {
            a[i] = _mm_set_pd(q0[k][i], q0[j][i]);
            b[i] = _mm_set_pd(q1[k][i], q1[j][i]);
        }
        // lambdas, not the intrinsics' addresses: those have no body of their
        // own to link against in an unoptimised build
        auto mul = [](V x, V y) { return _mm_mul_pd(x, y); };
        auto add = [](V x, V y) { return _mm_add_pd(x, y); };
        auto sub = [](V x, V y) { return _mm_sub_pd(x, y); };
        V w = add(add(add(mul(b[0], a[0]), mul(b[1], a[1])), mul(b[2], a[2])), mul(b[3], a[3]));
        V v[3] = {sub(sub(mul(a[0], b[1]), mul(b[0], a[1])), sub(mul(b[2], a[3]), mul(b[3], a[2]))),
                  sub(sub(mul(a[0], b[2]), mul(b[0], a[2])), sub(mul(b[3], a[1]), mul(b[1], a[3]))),
                  sub(sub(mul(a[0], b[3]), mul(b[0], a[3])), sub(mul(b[1], a[2]), mul(b[2], a[1])))};
        V flip = _mm_and_pd(_mm_cmplt_pd(w, zero), sign);
        w = _mm_xor_pd(w, flip);
        for (int i = 0; i < 3; i++)
            v[i] = _mm_xor_pd(v[i], flip);
        V ss = add(add(mul(v[0], v[0]), mul(v[1], v[1])), mul(v[2], v[2]));
        // tan t/2 = |v| / w, short of a root; tan t/4 past a quarter
        V r = _mm_div_pd(_mm_set1_pd(1), w), xx = mul(mul(ss, r), r), xx2 = mul(xx, xx);
        V series = add(sub(_mm_set1_pd(1), mul(xx, _mm_set1_pd(1.0 / 3))),
                       mul(xx2, add(sub(_mm_set1_pd(1.0 / 5), mul(xx, _mm_set1_pd(1.0 / 7))),
                                    mul(xx2, add(sub(_mm_set1_pd(1.0 / 9),
                                                     mul(xx, _mm_set1_pd(1.0 / 11))),
                                                 mul(xx2, _mm_set1_pd(1.0 / 13)))))));
        V scale = mul(mul(_mm_set1_pd(2), r), series);
        V turning = _mm_cmpgt_pd(ss, zero);
        V small = _mm_cmplt_pd(ss, mul(mul(_mm_set1_pd(0.0625), w), w));
        scale = _mm_and_pd(scale, _mm_and_pd(turning, small));
        double lanes[2], ws[2], sss[2];
        _mm_storeu_pd(lanes, scale);
        _mm_storeu_pd(ws, w);
        _mm_storeu_pd(sss, ss);
        int large = _mm_movemask_pd(_mm_andnot_pd(small, turning));
        for (int l = 0; l < 2; l++)
            if (large & (1 << l))
                lanes[l] = large_turn_scale(ws[l], sss[l]);
        scale = mul(_mm_loadu_pd(lanes), _mm_set1_pd(per_time));
        for (int i = 0; i < 3; i++) {
            double c[2];
            _mm_storeu_pd(c, mul(v[i], scale));
            out[j][i] = (float)c[0];
            if (k != j)
                out[k][i] = (float)c[1];
        }
    }
#else
    for (int j = 0; j < count; j++)
        turn_between(q0[j], q1[j], steps, out[j]);
#endif
}

static void body_quat(dBodyID body, float out[4])
{
    const dReal *q = dBodyGetQuaternion(body);
    for (int i = 0; i < 4; i++)
        out[i] = (float)q[i];
}

void bike_unpack_state(Bike *bike, const uint8_t *state, int version, int steps)
{
    if (!bike || !state || (version != 4 && version != 5))
        return;
    int k = steps < 1 ? 1 : steps > BIKE_MAX_STATE_STEPS ? BIKE_MAX_STATE_STEPS : steps;
    bool moving = race_clock.tick > 0;
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    float before[BIKE_BODIES][4];
    if (moving)
        for (int i = 0; i < BIKE_BODIES; i++)
            body_quat(bodies[i], before[i]);

    const uint8_t *tail = version == 5 ? state + 34 : state + 21;   // wheels, riding byte, engine
    KeptPose work[BIKE_BODIES];
    const KeptPose *pose =
        bike_state_plain_read ? nullptr : unpack_bodies_kept(bike, state, version, tail, work);
    bool kept = pose != nullptr;
    if (!kept)
        unpack_bodies_plain(bike, state, version, tail);
    int dab_down = unpack_riding_byte(bike, tail[2]);
    bike_feet_step(bike);
    if (dab_down)
        bike->dab = fminf(1, bike->dab + 8 * STEP_DT);
    bike->engine_speed = (float)(get_le(tail + 3, 2) / (double)MAX16 * 32768 * 2 * M_PI / 60);

    float after[BIKE_BODIES][4], w[BIKE_BODIES][3];
    double dt = k * (double)STEP_DT, inverse_dt = 1 / dt;
    bool exact = (k & (k - 1)) == 0;
    for (int i = 0; i < BIKE_BODIES; i++) {
        const dReal *p = kept ? pose[i].p : dBodyGetPosition(bodies[i]);
        if (moving) {
            double d[3];
            for (int c = 0; c < 3; c++)
                d[c] = p[c] - bike->prev_positions[i][c];
            // over a power of two steps the division is by a power of two:
            // exactly a multiplication by its inverse
            if (exact)
                for (int c = 0; c < 3; c++)
                    d[c] *= inverse_dt;
            else
                for (int c = 0; c < 3; c++)
                    d[c] /= dt;
            dBodySetLinearVel(bodies[i], d[0], d[1], d[2]);
            const dReal *q = kept ? pose[i].q : dBodyGetQuaternion(bodies[i]);
            for (int c = 0; c < 4; c++)
                after[i][c] = (float)q[c];
        }
        for (int c = 0; c < 3; c++)
            bike->prev_positions[i][c] = (float)p[c];
    }
    if (!moving)
        return;
    if (bike_state_plain_read) {
        for (int i = 0; i < BIKE_BODIES; i++) {
            bike_angular_velocity_from_quats(before[i], after[i], w[i]);
            if (k > 1)
                for (int c = 0; c < 3; c++)
                    w[i][c] /= k;
        }
    } else {
        // the lower fork turns with the upper one; when both went from the
        // same orientation to the same, its turn is measured once
        enum { UPPER = 3, LOWER = 4, LAST = BIKE_BODIES - 1 };
        bool twin = !memcmp(before[LOWER], before[UPPER], sizeof before[0]) &&
                    !memcmp(after[LOWER], after[UPPER], sizeof after[0]);
        if (twin) {
            memcpy(before[LOWER], before[LAST], sizeof before[0]);
            memcpy(after[LOWER], after[LAST], sizeof after[0]);
        }
        turns_between(before, after, twin ? (int)LAST : (int)BIKE_BODIES, k, w);
        if (twin) {
            memcpy(w[LAST], w[LOWER], sizeof w[0]);
            memcpy(w[LOWER], w[UPPER], sizeof w[0]);
        }
    }
    for (int i = 0; i < BIKE_BODIES; i++)
        dBodySetAngularVel(bodies[i], w[i][0], w[i][1], w[i][2]);
}

void bike_extrapolate(Bike *bike, int steps)
{
    int n = steps < 0 ? 0 : steps > BIKE_MAX_STATE_STEPS ? BIKE_MAX_STATE_STEPS : steps;
    const dReal *v = dBodyGetLinearVel(bike->frame_body);
    float d[3] = {(float)v[0] * n * STEP_DT, (float)v[1] * n * STEP_DT, (float)v[2] * n * STEP_DT};
    if (!isfinite(d[0]) || !isfinite(d[1]) || !isfinite(d[2]))
        return;
    // keep the rear wheel's lowest point out of the ground
    dVector3 down;
    dBodyVectorToWorld(bike->frame_body, 0, -bike->info.rear_wheel.ring_radius, 0, down);
    const float *rear = bike->prev_positions[2];
    float low[3] = {rear[0] + d[0] + (float)down[0], rear[1] + d[1] + (float)down[1],
                    rear[2] + d[2] + (float)down[2]};
    float ground = bike_ground_height(terrain, low[0], low[2]);
    if (ground > low[1])
        d[1] += ground - low[1];
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    for (int i = 0; i < BIKE_BODIES; i++) {
        const float *p = bike->prev_positions[i];
        dBodySetPosition(bodies[i], p[0] + d[0], p[1] + d[1], p[2] + d[2]);
    }
}

// ---- orientation

void bike_quat_to_matrix(float w, float x, float y, float z, float m[9])
{
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y - w * z);
    m[2] = 2 * (x * z + w * y);
    m[3] = 2 * (x * y + w * z);
    m[4] = 1 - 2 * (x * x + z * z);
    m[5] = 2 * (y * z - w * x);
    m[6] = 2 * (x * z - w * y);
    m[7] = 2 * (y * z + w * x);
    m[8] = 1 - 2 * (x * x + y * y);
}

void bike_axis_turn(const float a[3], const float u[3], const float d[3], float out[3])
{
    out[0] = out[1] = out[2] = 0;
    float a2 = bike_dot3(a, a);
    if (!(a2 > 0))
        return;
    float along = bike_dot3(a, u) / a2;
    float flat[3] = {u[0] - a[0] * along, u[1] - a[1] * along, u[2] - a[2] * along};
    float axis[3] = {a[0], a[1], a[2]};
    bike_normalize3(axis);
    float side[3];
    bike_cross3(side, axis, flat);
    if (bike_dot3(side, d) < 0)
        axis[0] = -axis[0], axis[1] = -axis[1], axis[2] = -axis[2];
    float moved[3] = {flat[0] + d[0], flat[1] + d[1], flat[2] + d[2]};
    float lengths = sqrtf(bike_dot3(flat, flat) * bike_dot3(moved, moved));
    if (!(lengths > 0))
        return;
    float angle = acosf(bike_clamp(bike_dot3(flat, moved) / lengths, -1, 1));
    for (int i = 0; i < 3; i++)
        out[i] = axis[i] * angle;
}

void bike_angular_velocity_from_quats(const float q0[4], const float q1[4], float out[3])
{
    float m0[9], m1[9];
    bike_quat_to_matrix(q0[0], q0[1], q0[2], q0[3], m0);
    bike_quat_to_matrix(q1[0], q1[1], q1[2], q1[3], m1);
    float column[3][3], change[3][3];
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) {
            column[c][r] = m0[r * 3 + c];
            change[c][r] = m1[r * 3 + c] - m0[r * 3 + c];
        }
    // the rotation axis is perpendicular to every column's change
    float axis[3] = {0, 0, 0}, best = 0;
    for (int c = 0; c < 3; c++) {
        float cross[3];
        bike_cross3(cross, change[c], change[(c + 1) % 3]);
        float size = bike_dot3(cross, cross);
        if (size > best) {
            best = size;
            memcpy(axis, cross, sizeof axis);
        }
    }
    out[0] = out[1] = out[2] = 0;
    if (!(best > 0))
        return;
    int widest = 0;
    for (int c = 1; c < 3; c++)
        if (bike_dot3(change[c], change[c]) > bike_dot3(change[widest], change[widest]))
            widest = c;
    bike_axis_turn(axis, column[widest], change[widest], out);
    for (int i = 0; i < 3; i++)
        out[i] /= STEP_DT;
}
