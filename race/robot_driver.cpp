// robot_driver.cpp — robot riders: the same controls a player has, driven
// along racing lines.
//
// A robot assembles its line segment by segment from the stored lines,
// choosing each next piece by the planner's preference, its skill, how well
// the piece continues its present curve and how recently it was used. Along
// the line it leans for the curvature ahead, holds the recorded speed, slows
// behind other bikes, prepares for jumps and flies level. It revs and
// launches at the gate drop and recovers when it loses its line. Without any
// line it waits braked.

#include "race/robot_driver.h"

#include <math.h>
#include <string.h>

#include "bike/bike_gates.h"
#include "bike/bike_physics.h"
#include "bike/bike_steering.h"
#include "bike/race_values.h"
#include "platform/vekl.h"
#include "race/robot_lines.h"
#include "resources/digest.h"
#include "resources/switches.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"

const RobotPersonality robot_personalities[ROBOT_PERSONALITIES] = {
    {"empty", 0, 0, 0.0f, 0.0f, 0.0f},   {"alder", 0, 0, 1.0f, 0.2f, 0.4f},
    {"birch", 2, 1, 10.0f, 0.2f, 0.4f},  {"cedar", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

static const float DT = 1.0f / 128.0f;
static const float PI = 3.14159265f;
static const float MAX_TURN_RADIUS = 1e6f;   // ft: "straight on" for a bike standing upright

static float clampf(float x, float a, float b) { return x < a ? a : x > b ? b : x; }
static float random_unit(void) { return (float)((mt_next() & 0x7fffffffu) * (1.0 / 2147483648.0)); }
static int crashed(const Bike *bike) { return bike->crash_timer > 0; }

static const LinePoint *line_points(const Bike *bike)
{
    return (const LinePoint *)bike->robot_fields.robot_line.data;
}
static int line_count(const Bike *bike) { return bike->robot_fields.robot_line.count; }

static LinePoint line_point(const Bike *bike, int i)
{
    int n = line_count(bike);
    i = i < 0 ? 0 : i > n - 1 ? n - 1 : i;
    return line_points(bike)[i];
}

// Position on the line at a fractional index.
static void line_at(const Bike *bike, float at, float out[3])
{
    int i = (int)floorf(at);
    float f = at - i;
    LinePoint a = line_point(bike, i), b = line_point(bike, i + 1);
    out[0] = a.x + (b.x - a.x) * f;
    out[1] = a.y + (b.y - a.y) * f;
    out[2] = a.z + (b.z - a.z) * f;
}

static void frame_position(const Bike *bike, float out[3])
{
    const dReal *p = dBodyGetPosition(bike->frame_body);
    out[0] = (float)p[0];
    out[1] = (float)p[1];
    out[2] = (float)p[2];
}

static void frame_velocity(const Bike *bike, float out[3])
{
    const dReal *v = dBodyGetLinearVel(bike->frame_body);
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}

static float length3(const float v[3]) { return sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

static void frame_forward(const Bike *bike, float out[3])
{
    const dReal *r = dBodyGetRotation(bike->frame_body);
    out[0] = (float)-r[2];
    out[1] = (float)-r[6];
    out[2] = (float)-r[10];
}

// The frame's angular velocity in its own coordinates.
static void frame_spin(const Bike *bike, float out[3])
{
    const dReal *w = dBodyGetAngularVel(bike->frame_body);
    dVector3 local;
    dBodyVectorFromWorld(bike->frame_body, w[0], w[1], w[2], local);
    out[0] = (float)local[0];
    out[1] = (float)local[1];
    out[2] = (float)local[2];
}

static int has_second_gear(const Bike *bike) { return bike->info.gear_ratios[1] > 0; }
static float bike_rpm(const Bike *bike) { return bike->engine_speed * 9.549296f; }

static void set_auto_shift(Bike *bike, int on)
{
    if (on)
        bike->option_bits |= BIKE_OPT_AUTO_SHIFT;
    else
        bike->option_bits &= ~BIKE_OPT_AUTO_SHIFT;
}

// Standing on both brakes, feet down, in whatever gear it is in.
static void wait_on_brakes(Bike *bike)
{
    bike->throttle = bike->clutch = 0;
    bike->front_brake = bike->rear_brake = 1;
    bike->steer = 0;
    bike->sit_dab = 1;
}

// Braked on the spot, in the gear a start wants.
static void hold(Bike *bike, float throttle)
{
    bike->sit_dab = crashed(bike) ? 0 : 1;
    set_auto_shift(bike, 0);
    bike->clutch = 0;
    bike->front_brake = bike->rear_brake = 1;
    bike->steer = 0;
    bike->gear = has_second_gear(bike) ? 1 : 0;
    bike->throttle = crashed(bike) ? 0 : throttle;
}

float robot_line_progress(const Bike *bike)
{
    const LinePoint *line = line_points(bike);
    int next = bike->robot_fields.robot_point;
    if (next > line_count(bike))
        next = line_count(bike);
    if (next <= 0)
        return 0;
    float p[3], f[3];
    frame_position(bike, p);
    frame_forward(bike, f);
    float ahead = 0;
    for (int j = next - 1; j >= 0; j--) {
        float d = (line[j].x - p[0]) * f[0] + (line[j].y - p[1]) * f[1] + (line[j].z - p[2]) * f[2];
        if (d < 0) {
            if (j == next - 1)
                return (float)next;
            return j + 1 + clampf(-d / (ahead - d), 0, 1);
        }
        ahead = d;
    }
    return 0;
}

// ---- the velocity basis: rows side, up, back

static void velocity_basis(const Bike *bike, float basis[3][3])
{
    float v[3];
    frame_velocity(bike, v);
    float h = sqrtf(v[0] * v[0] + v[2] * v[2]);
    float ux = 0, uz = -1;   // at rest: forward along -z
    if (h > 1e-6f) {
        ux = v[0] / h;
        uz = v[2] / h;
    }
    float rows[3][3] = {{-uz, 0, ux}, {0, 1, 0}, {-ux, 0, -uz}};
    memcpy(basis, rows, sizeof rows);
}

void robot_footprint_quad(float out[4][3], const float centre[3], const float basis[3][3], float e1,
                          float e2, float e3, float e4)
{
    for (int k = 0; k < 4; k++) {
        float s = k <= 1 ? e1 : e3, b = (k == 0 || k == 3) ? e2 : e4;
        for (int a = 0; a < 3; a++)
            out[k][a] = centre[a] + basis[0][a] * s + basis[2][a] * b;
    }
}

float robot_line_curvature(const Bike *bike, const float target[3], float r, const float basis[3][3])
{
    float p[3];
    frame_position(bike, p);
    float d[3] = {target[0] - p[0], target[1] - p[1], target[2] - p[2]};
    float x = d[0] * basis[0][0] + d[1] * basis[0][1] + d[2] * basis[0][2];
    float z = -(d[0] * basis[2][0] + d[1] * basis[2][1] + d[2] * basis[2][2]);
    if (z <= 0)
        return x >= 0 ? 10.0f : -10.0f;
    float dist = sqrtf((x - r) * (x - r) + z * z);
    float k = dist > 0 ? 1 - fabsf(r) / dist : 0;
    float xm = x - 2 * (r - x) * k;
    float zm = z + 2 * z * k;
    if (fabsf(xm) < 1e-6f)
        xm = xm < 0 ? -1e-6f : 1e-6f;
    return (xm * xm + zm * zm) / (2 * xm);
}

float robot_avoid_bikes(Bike *bike, float r, const float basis[3][3], float v, float target,
                        const Bike *other)
{
    float ts = (race_clock.tick - race_clock.gate_drop_tick) * DT;
    if (ts > 100) ts = 100;
    float w = clampf((ts - 3) * 0.5f, 0, 1) * clampf((ts - 120) * -0.01f, 0, 1);
    float p[3], o[3], vo[3];
    frame_position(bike, p);
    frame_position(other, o);
    frame_velocity(other, vo);
    float pd[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
    float dist = length3(pd);
    float c[3] = {p[0] + basis[0][0] * r, p[1] + basis[0][1] * r, p[2] + basis[0][2] * r};
    float q[3] = {o[0] - c[0], o[1] - c[1], o[2] - c[2]};
    float qq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
    float along = qq > 0 ? (vo[0] * q[0] + vo[1] * q[1] + vo[2] * q[2]) / qq : 0;
    float vt[3] = {vo[0] - q[0] * along, vo[1] - q[1] * along, vo[2] - q[2] * along};
    float same_way = vt[0] * basis[2][0] + vt[1] * basis[2][1] + vt[2] * basis[2][2];
    float closing = same_way < 0 ? length3(vt) : 0;
    float reach = 8 * w + 12;
    if (dist >= reach) {
        if (closing < target) {
            float g = (closing - v) * -0.2f;
            float gap = (-2.5f * g * g + v * g) - (g * closing + dist);
            if (gap > -reach) {
                target += (closing - target) * clampf((gap + reach) / 3, 0, 1);
                memset(bike->robot_fields.followed_line_ids, 0,
                       sizeof bike->robot_fields.followed_line_ids);
            }
        }
        return target;
    }
    float x = (1 - 0.25f * w) * closing;
    return x <= target ? x : target;
}

// ---- speed, launch and flight

void robot_launch_and_air(Bike *bike, float v, float target)
{
    if (!(bike->rear_contact.depth > 0)) {
        bike->front_brake = bike->rear_brake = 0;
        bike->clutch = 1;
        float w[3];
        frame_spin(bike, w);
        float yf = (float)dBodyGetPosition(bike->front_wheel_body)[1];
        float yr = (float)dBodyGetPosition(bike->rear_wheel_body)[1];
        if ((yr <= yf || w[0] >= 0) && w[0] >= -PI / 4) {
            bike->throttle = 0;
            if (yr + 1 < yf && w[0] >= -PI / 8) {
                bike->clutch = 0;
                bike->rear_brake = 1;
            } else {
                bike->clutch = 0.125f;
            }
        } else {
            bike->throttle = crashed(bike) ? 0 : 1;
            bike->clutch = 0.125f;
        }
        return;
    }
    if (v < target - 1) {
        bike->throttle = 1;
        bike->front_brake = bike->rear_brake = 0;
    } else {
        float x = v - (target - 1);
        if (x >= 1) {
            bike->throttle = 0;
            bike->front_brake = bike->rear_brake = clampf(x - 1, 0, 1);
        } else {
            bike->throttle = crashed(bike) ? 0 : 1 - x;
            bike->front_brake = bike->rear_brake = 0;
        }
    }
    if (bike->gear > 0)
        bike->clutch = 1;
    else
        bike->clutch = clampf((bike_rpm(bike) - (bike->info.downshift_rpm - 1000)) / 1000, 0, 1);
}

float robot_clutch_launch(Bike *bike, float t)
{
    float x = 4 * t;
    if (x < 0.75f) {
        if (x < 0)
            x = 0;
        set_auto_shift(bike, 0);
        bike->gear = has_second_gear(bike) ? 1 : 0;
    } else {
        set_auto_shift(bike, 1);
        if (x > 1)
            x = 1;
    }
    bike->throttle = crashed(bike) ? 0 : 1;
    bike->sit_dab = crashed(bike) ? 0 : clampf(1 - x, 0, 1);
    bike->clutch = clampf(x, 0, 1);
    bike->front_brake = bike->rear_brake = 0;
    bike->steer = 0;
    return bike->clutch;
}

// ---- line choice

static int segment_has_points(int seg)
{
    for (int i = 0; i < TRACK_LINE_SLOTS; i++)
        if (lines_slot(seg, i)->point_count > 0)
            return 1;
    return 0;
}

// How far this bike leads the second rider, in ticks (0 unless it leads).
static int robot_lead(const Bike *bike)
{
    if (standings_count < 2 || standings[0].slot != bike->slot)
        return 0;
    const Bike *second = standings[1].slot < MAX_RIDERS ? bike_slots[standings[1].slot] : nullptr;
    if (!second)
        return 0;
    int i = bike_get_gates_passed(second) - 1;
    int t1 = bike_get_gate_time(bike, i), t2 = bike_get_gate_time(second, i);
    return t1 >= 1 && t2 >= 1 && t2 > t1 ? t2 - t1 : 0;
}

static void choice_weights(const Bike *bike, int seg, int skill, float weight[TRACK_LINE_SLOTS])
{
    int cost[TRACK_LINE_SLOTS][TRACK_LINE_SLOTS];
    robot_plan_segments(nullptr, cost, bike->robot_fields.robot_segment, ROBOT_PLAN_SEGMENTS, skill);
    int rowmin[TRACK_LINE_SLOTS], best = LINE_IMPOSSIBLE;
    for (int r = 0; r < TRACK_LINE_SLOTS; r++) {
        rowmin[r] = LINE_IMPOSSIBLE;
        for (int c = 0; c < TRACK_LINE_SLOTS; c++)
            if (cost[r][c] < rowmin[r])
                rowmin[r] = cost[r][c];
        if (rowmin[r] < best)
            best = rowmin[r];
    }
    for (int r = 0; r < TRACK_LINE_SLOTS; r++)
        weight[r] = rowmin[r] > 0 ? (float)best / (float)rowmin[r] : 1.0f;
    if (skill <= 2) {
        float ramp = clampf((race_clock.tick * DT - 40) * 0.05f, 0, 1);
        int planned = line_plan[(size_t)skill * lines_segment_count() + seg];
        for (int r = 0; r < TRACK_LINE_SLOTS; r++)
            if (planned != 0 && lines_slot(seg, r)->line_id == planned)
                weight[r] += (1 - weight[r]) * ramp;
    }
    if (seg == 0)
        for (int r = 0; r < TRACK_LINE_SLOTS; r++)
            weight[r] = weight[r] * 0.2f + 0.8f;
}

static float horizontal(const float c[3], const LinePoint *p)
{
    float dx = p->x - c[0], dz = p->z - c[2];
    return sqrtf(dx * dx + dz * dz);
}

// How well each piece continues the line the robot is on.
static void choice_matches(const Bike *bike, int seg, float match[TRACK_LINE_SLOTS])
{
    int n = line_count(bike);
    if (n < 3) {
        float p[3];
        frame_position(bike, p);
        for (int r = 0; r < TRACK_LINE_SLOTS; r++) {
            const LineSlot *s = lines_slot(seg, r);
            match[r] = 0;
            if (s->point_count <= 0)
                continue;
            float d[3] = {s->points[0].x - p[0], s->points[0].y - p[1], s->points[0].z - p[2]};
            float m = clampf((length3(d) - 100) * (-1.0f / 96), 0, 1);
            match[r] = 10 * m * m * m;
        }
        return;
    }
    const LinePoint *line = line_points(bike);
    const LinePoint *last = &line[n - 1];
    float c[3];
    robot_circle_centre(c, &line[n - 3], &line[n - 2], last);
    float dl = horizontal(c, last);
    for (int r = 0; r < TRACK_LINE_SLOTS; r++) {
        const LineSlot *s = lines_slot(seg, r);
        match[r] = 0;
        if (s->point_count < 2)
            continue;
        float d0 = horizontal(c, &s->points[0]), d1 = horizontal(c, &s->points[1]);
        float a = clampf((fabsf(last->speed) - fabsf(s->points[0].speed) - 15) * -0.2f, 0, 1);
        float b = clampf((fabsf(dl - d0) - 5) * (-2.0f / 7), 0, 1);
        float k = clampf((fabsf(d1 - d0) - 3) * -0.5f, 0, 1);
        float bc = b * k;
        match[r] = a * bc * bc * bc;
    }
}

static int choose_slot(const Bike *bike, int seg)
{
    const RobotPersonality *who = &robot_personalities[bike->robot_fields.personality];
    int skill = robot_lead(bike) * DT <= who->lead_margin ? who->skill : who->lead_skill;
    float weight[TRACK_LINE_SLOTS], match[TRACK_LINE_SLOTS];
    choice_weights(bike, seg, skill, weight);
    choice_matches(bike, seg, match);
    int chosen = 0;
    float best = 0, best_match = 0, best_picked = 0;
    for (int r = 0; r < TRACK_LINE_SLOTS; r++) {
        const LineSlot *s = lines_slot(seg, r);
        float rest = clampf((race_clock.tick - s->last_picked_tick) * DT / 3, 0, 1);
        float score = weight[r] * rest + match[r];
        if (score > best) {
            best = score;
            chosen = r;
            best_match = match[r];
            best_picked = s->last_picked_tick * DT;
        }
    }
    if (verbosity)
        vekl_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", chosen, best,
                 best_match, best_picked);
    return chosen;
}

static void mark_picked(int seg, const LineSlot *chosen)
{
    const LinePoint *end = &chosen->points[chosen->point_count > 0 ? chosen->point_count - 1 : 0];
    for (int r = 0; r < TRACK_LINE_SLOTS; r++) {
        LineSlot *s = lines_slot(seg, r);
        if (s == chosen) {
            s->last_picked_tick = race_clock.tick;
            continue;
        }
        if (s->point_count <= 0 || chosen->point_count <= 0)
            continue;
        const LinePoint *e = &s->points[s->point_count - 1];
        float dx = e->x - end->x, dy = e->y - end->y, dz = e->z - end->z;
        if (dx * dx + dy * dy + dz * dz < 9)
            s->last_picked_tick = race_clock.tick;
    }
}

static void trim_line(Bike *bike)
{
    RobotFields *robot = &bike->robot_fields;
    int k = robot->robot_point - 30;
    if (k <= 0)
        return;
    GrowArray *line = &robot->robot_line;
    if (k >= line->count) {
        line->count = 0;
    } else {
        memmove(line->data, (char *)line->data + (size_t)k * sizeof(LinePoint),
                (size_t)(line->count - k) * sizeof(LinePoint));
        line->count -= k;
    }
    robot->robot_point = 30;
}

// A cubic from the old line's end into the new piece, so the bike does not
// have to turn on the spot at the join.
static void smooth_join(Bike *bike, int h)
{
    GrowArray *line = &bike->robot_fields.robot_line;
    LinePoint *pts = (LinePoint *)line->data;
    int a0 = h - 5 > bike->robot_fields.robot_point ? h - 5 : bike->robot_fields.robot_point;
    if (a0 >= h || h >= line->count)
        return;
    LinePoint A = pts[a0], B = pts[h];
    if (A.speed < 0 || B.speed < 0)
        return;
    float span = (float)(h - a0);
    float ta[3], tb[3];
    if (a0 == 0) {
        float f[3];
        frame_forward(bike, f);
        for (int i = 0; i < 3; i++)
            ta[i] = f[i] * (h * 7.5f);
    } else {
        const LinePoint &P = pts[a0 - 1];
        ta[0] = (A.x - P.x) * span;
        ta[1] = (A.y - P.y) * span;
        ta[2] = (A.z - P.z) * span;
    }
    const LinePoint &N = pts[h + 1 < line->count ? h + 1 : h];
    tb[0] = (N.x - B.x) * span;
    tb[1] = (N.y - B.y) * span;
    tb[2] = (N.z - B.z) * span;
    float a[3] = {A.x, A.y, A.z}, b[3] = {B.x, B.y, B.z};
    float c2[3], c3[3];
    for (int i = 0; i < 3; i++) {
        c2[i] = 3 * (b[i] - a[i]) - 2 * ta[i] - tb[i];
        c3[i] = 2 * (a[i] - b[i]) + ta[i] + tb[i];
    }
    for (int j = a0 + 1; j < h; j++) {
        float w = (j - a0) / span;
        float pos[3];
        for (int i = 0; i < 3; i++)
            pos[i] = a[i] + ta[i] * w + c2[i] * w * w + c3[i] * w * w * w;
        pts[j].x = pos[0];
        pts[j].y = pos[1];
        pts[j].z = pos[2];
        float speed = A.speed + (B.speed - A.speed) * w;
        if (speed < pts[j].speed)
            pts[j].speed = speed;
        pts[j].lean = A.lean + (B.lean - A.lean) * w;
    }
}

static void append_piece(Bike *bike, const LineSlot *chosen, int was_first)
{
    RobotFields *robot = &bike->robot_fields;
    GrowArray *line = &robot->robot_line;
    if (line->count == 0)
        for (int i = 0; i < 5; i++)
            grow_array_append(line, &chosen->points[0]);
    int h = line->count;
    for (int i = 0; i < chosen->point_count; i++)
        if (!grow_array_append(line, &chosen->points[i]))
            break;
    smooth_join(bike, h);
    if (was_first) {
        const LinePoint *pts = line_points(bike);
        int k = 1;
        for (; k < line->count; k++) {
            float dx = pts[k].x - pts[0].x, dy = pts[k].y - pts[0].y, dz = pts[k].z - pts[0].z;
            if (dx * dx + dy * dy + dz * dz > 100)
                break;
        }
        robot->robot_point = k;
        robot->robot_advance_tick = (int)(30 / DT);
    }
}

static void choose_next_piece(Bike *bike)
{
    RobotFields *robot = &bike->robot_fields;
    if (lines_segment_count() == 0 || bike->finished)
        return;
    int seg = lines_fold(robot->robot_segment);
    if (seg < 0 || seg >= lines_segment_count() || !segment_has_points(seg))
        return;
    int chosen_index = choose_slot(bike, seg);
    const LineSlot *chosen = lines_slot(seg, chosen_index);
    mark_picked(seg, chosen);
    if (chosen->point_count <= 0)
        return;
    int was_first = robot->robot_segment == 0;
    robot->followed_line_ids[robot->robot_segment & 3] = chosen->line_id;
    robot->robot_segment++;
    trim_line(bike);
    append_piece(bike, chosen, was_first);
}

// ---- following the line

static const float ON_LINE_REACH = 4.0f;       // ft from the line
static const float ON_LINE_SPEED = 10.0f;      // ft/s: riding, not crawling
static const float ON_LINE_LEAN = 0.5f;        // rad: the most a recovering bike leans

// A recovering bike is back on its line when it rides upright within 4 ft of
// the stretch it is on, with its next point straight ahead (within 14
// degrees): then it drives the line again at once, instead of crawling at
// recovery speed through points it already follows.
static int back_on_line(const Bike *bike)
{
    int n = line_count(bike);
    int next = bike->robot_fields.robot_point;
    if (crashed(bike) || n < 2 || next <= 0 || next >= n)
        return 0;
    float v[3];
    frame_velocity(bike, v);
    if (length3(v) < ON_LINE_SPEED || fabsf(bike_body_lean(bike->frame_body)) > ON_LINE_LEAN)
        return 0;
    int i = (int)robot_line_progress(bike);
    LinePoint a = line_point(bike, i - 1), b = line_point(bike, i);
    float p[3];
    frame_position(bike, p);
    float ab[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, ap[3] = {p[0] - a.x, p[1] - a.y, p[2] - a.z};
    float ab2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    float t = ab2 > 0 ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / ab2 : 0;
    float off[3] = {ap[0] - ab[0] * t, ap[1] - ab[1] * t, ap[2] - ab[2] * t};
    if (off[0] * off[0] + off[1] * off[1] + off[2] * off[2] > ON_LINE_REACH * ON_LINE_REACH)
        return 0;
    LinePoint q = line_point(bike, next);
    dVector3 local;
    dBodyGetPosRelPoint(bike->frame_body, q.x, q.y, q.z, local);
    return -local[2] >= 4 * fabs(local[0]);
}

static void advance_point(Bike *bike)
{
    RobotFields *robot = &bike->robot_fields;
    if (robot->robot_point < 0 || robot->robot_point >= line_count(bike))
        return;
    float radius = robot->robot_counter == 3 ? 30.0f : 60.0f;
    float pos[3], f[3];
    frame_position(bike, pos);
    frame_forward(bike, f);
    const LinePoint *pts = line_points(bike);
    const LinePoint &p = pts[robot->robot_point];
    float dx = p.x - pos[0], dz = p.z - pos[2];
    float d2 = dx * dx + dz * dz;
    if (d2 >= radius * radius)
        return;
    if (d2 > 16 && robot->robot_point > 0) {
        const LinePoint &q = pts[robot->robot_point - 1];
        float sx = p.x - q.x, sz = p.z - q.z;
        if (sx * sx + sz * sz > 1 && sx * f[0] + sz * f[2] < 0)
            return;   // that stretch runs against the bike's heading
    }
    robot->robot_point++;
    robot->robot_advance_tick = race_clock.tick;
    if (robot->robot_point >= line_count(bike)) {
        robot->robot_line.count = 0;
        robot->robot_point = 0;
    }
    if (robot->robot_counter > 0)
        robot->robot_counter = back_on_line(bike) ? 0 : robot->robot_counter - 1;
}

// The first j from i on (below i + 20) where the line and the next point are
// airborne, else -1.
static int air_ahead(const Bike *bike, int i)
{
    int n = line_count(bike);
    int end = i + 20 < n ? i + 20 : n;
    for (int j = i < 0 ? 0 : i; j < end; j++)
        if (line_point(bike, j).speed < 0 && line_point(bike, j + 1).speed < 0 && j + 1 < n)
            return j;
    return -1;
}

// The first friction value of the ground tile under (x, z).
static float tile_grip(float x, float z)
{
    if (!terrain || !terrain->tilemap || terrain->cell_size <= 0)
        return 1;
    int side = 1 << terrain->grid_shift;
    int tx = (int)(x / (2 * terrain->cell_size)), tz = (int)(z / (2 * terrain->cell_size));
    tx = tx < 0 ? 0 : tx >= side ? side - 1 : tx;
    tz = tz < 0 ? 0 : tz >= side ? side - 1 : tz;
    int tile = terrain->tilemap[tz * side + tx];
    if (tile >= terrain->tile_count)
        return 1;
    return terrain->surfaces[tile].friction_value[0];
}

// Narrows the lean aim S to what the ground under a point can hold.
static float limit_lean_by_grip(const Bike *bike, float x, float z, float lean, float s)
{
    if (!terrain)
        return s;
    float n[3];
    ground_normal(terrain, x, z, n);
    dVector3 local;
    dBodyVectorFromWorld(bike->frame_body, n[0], n[1], n[2], local);
    float slope = atan2f((float)local[0], (float)local[1]);
    float m = atanf(tile_grip(x, z));
    if (m > 1.1780972f)
        m = 1.1780972f;
    return clampf(s, lean - slope - m, lean - slope + m);
}

// The nearest bike whose path this bike's footprint runs into, or null.
static const Bike *traffic_ahead(const Bike *bike, const float basis[3][3], float v)
{
    float p[3], quad[4][3];
    frame_position(bike, p);
    float centre[3] = {p[0], 0, p[2]};
    robot_footprint_quad(quad, centre, basis, -2, -(4 + v), 2, 4);
    const Bike *nearest = nullptr;
    float nearest_d2 = 0;
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *o = bike_slots[s];
        if (!o || o == bike)
            continue;
        float op[3], ov[3], ob[3][3], oq[4][3];
        frame_position(o, op);
        frame_velocity(o, ov);
        velocity_basis(o, ob);
        float oc[3] = {op[0], 0, op[2]};
        robot_footprint_quad(oq, oc, ob, -2, -(4 + length3(ov)), 2, 4);
        int touches = 0;
        for (int k = 0; k < 4 && !touches; k++) {
            LinePoint a1{quad[k][0], 0, quad[k][2], 0, 0}, a2{quad[(k + 1) & 3][0], 0, quad[(k + 1) & 3][2], 0, 0};
            LinePoint b1{oq[k][0], 0, oq[k][2], 0, 0}, b2{oq[(k + 1) & 3][0], 0, oq[(k + 1) & 3][2], 0, 0};
            touches = lines_segments_cross(&a1, &a2, &b1, &b2) && lines_segments_cross(&b1, &b2, &a1, &a2);
        }
        if (!touches)
            continue;
        float d[3] = {op[0] - p[0], op[1] - p[1], op[2] - p[2]};
        float it_ahead = -(d[0] * basis[2][0] + d[1] * basis[2][1] + d[2] * basis[2][2]);
        float me_ahead = d[0] * ob[2][0] + d[1] * ob[2][1] + d[2] * ob[2][2];
        if (it_ahead <= me_ahead)
            continue;
        float d2 = d[0] * d[0] + d[2] * d[2];
        if (!nearest || d2 < nearest_d2) {
            nearest = o;
            nearest_d2 = d2;
        }
    }
    return nearest;
}

// ---- keeping a gap in traffic

// A robot keeps a gap to a bike ahead on its way, as a rider does: closing
// in at a speed that falls with the room left (1.5 ft/s per foot near the
// end, and no faster than a firm 10 ft/s² of braking takes back in that room
// while the other brakes as firmly), down to the other's own speed a
// wheelbase and 0.3 s behind it. The footprint test of
// the traffic rule above misses a bike straight ahead on the same heading
// (parallel edges never cross), which is where robots ran into each other.
static const float GAP_LANE = 2.5f;       // ft either side of this bike's way: a bike's width
static const float GAP_MIN = 7.0f;        // ft frame to frame: a wheelbase and a little more
static const float GAP_TIME = 0.3f;       // s of this bike's speed on top of that
static const float GAP_CLOSING = 1.5f;    // ft/s of closing speed per ft of room left
static const float GAP_REACH = 100.0f;    // ft ahead that are looked at
static const float GAP_BRAKING = 10.0f;   // ft/s^2: the firmest slowing asked for far out

static const float GAP_LOOK = 0.75f;      // s of sideways drift looked ahead

// A bike beside this one's way that drifts into it within GAP_LOOK counts as
// on its way already: two bikes side by side whose lines meet at a turn-in
// closed in sideways, unseen, until they touched.
static int enters_lane(float sideways, float drift)
{
    float later = sideways + drift * GAP_LOOK;
    if (sideways * later <= 0)
        return 1;
    return fminf(fabsf(sideways), fabsf(later)) <= GAP_LANE;
}

float robot_keep_gap(const Bike *bike, const float basis[3][3], float v, float target,
                     const Bike **held_by)
{
    if (held_by)
        *held_by = nullptr;
    float p[3];
    frame_position(bike, p);
    float wanted = GAP_MIN + GAP_TIME * v;
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *o = bike_slots[s];
        if (!o || o == bike)
            continue;
        float op[3], ov[3];
        frame_position(o, op);
        float dx = op[0] - p[0], dz = op[2] - p[2];
        float ahead = -(dx * basis[2][0] + dz * basis[2][2]);
        float sideways = dx * basis[0][0] + dz * basis[0][2];
        if (ahead <= 0 || ahead > GAP_REACH)
            continue;
        frame_velocity(o, ov);
        if (!enters_lane(sideways, ov[0] * basis[0][0] + ov[2] * basis[0][2]))
            continue;
        float its_speed = -(ov[0] * basis[2][0] + ov[2] * basis[2][2]);
        float room = ahead - wanted;
        float closing = room * GAP_CLOSING;
        if (room > 0) {
            float s0 = its_speed > 0 ? its_speed : 0;
            float braked = sqrtf(s0 * s0 + 2 * GAP_BRAKING * room) - s0;
            if (closing > braked)
                closing = braked;
        }
        float allowed = its_speed + closing;
        if (allowed < target) {
            target = allowed > 0 ? allowed : 0;
            if (held_by)
                *held_by = o;
        }
    }
    return target;
}

static const float QUEUE_MOVING = 3.0f;     // ft/s along this bike's way: the queue moves
static const float QUEUE_GRACE = 1.0f;      // s counted as spent since the last point, while queued
// ft/s: a walk, where the bars turn the bike on the spot and a stopping
// rider puts a foot down
static const float WALKING_PACE = 5.0f;

// A robot held back by a bike ahead that moves on along its way waits in
// the queue as a rider does, moving with it; waiting there is not losing its
// line, so the three seconds without a point only start to count, less a
// second, once it is let go. A robot that stands still behind a moving bike
// is stuck on something else and is not deferred.
static void hold_in_queue(Bike *bike, const float basis[3][3], float v, const Bike *ahead)
{
    if (!ahead || v < QUEUE_MOVING)
        return;
    float ov[3];
    frame_velocity(ahead, ov);
    if (-(ov[0] * basis[2][0] + ov[2] * basis[2][2]) < QUEUE_MOVING)
        return;
    int since = race_clock.tick - (int)(QUEUE_GRACE / DT);
    if (bike->robot_fields.robot_advance_tick < since)
        bike->robot_fields.robot_advance_tick = since;
}

// Near a jump a robot aims parallel to the take-off from where it is, to
// meet the face square. One more than a lane off its line is off the track
// and would ride on beside it, far from the line: it aims back at its line
// instead.
static const float JUMP_LANE = 6.0f;   // ft

float robot_off_line(const Bike *bike, float prog, const float pos[3])
{
    if (line_count(bike) == 0)
        return 0;
    float at[3];
    line_at(bike, prog > 1 ? prog - 1 : 0, at);   // prog p lies between points p - 1 and p
    float dx = at[0] - pos[0], dz = at[2] - pos[2];
    return sqrtf(dx * dx + dz * dz);
}

// A bike knocked over at a crawl is stood up before it rides on: throttle
// open on full lock it spun on its side, picked up speed still leaning,
// and fell over again, for ten seconds and more.
static const float DRIVE_UPRIGHT_SPEED = 7.5f;     // ft/s: below it the drive aims upright
static const float DRIVE_UPRIGHT_LEAN = 1.0f / 3;  // rad

void robot_drive(Bike *bike)
{
    RobotFields *robot = &bike->robot_fields;
    if ((race_clock.tick - robot->robot_advance_tick) * DT > 3) {
        robot->robot_counter = 3;
        return;
    }
    float gain = 4;
    float prog = robot_line_progress(bike);
    int i = (int)prog;
    float pos[3], vel[3];
    frame_position(bike, pos);
    frame_velocity(bike, vel);
    float v = length3(vel);
    // Come to a stop while it drives (held in traffic, behind a fallen bike),
    // it puts its feet down, as a rider does: with them up the standing bike
    // topples over.
    bike->sit_dab = v < WALKING_PACE && !crashed(bike) ? 1 : 0;
    float si = fabsf(line_point(bike, i).speed), sn = fabsf(line_point(bike, i + 1).speed);
    float target = si + (sn - si) * (prog - i);

    int air = air_ahead(bike, i);
    float time_to_air = 1000000;
    if (air >= 0) {
        LinePoint pi = line_point(bike, i);
        float d[3] = {pi.x - pos[0], pi.y - pos[1], pi.z - pos[2]};
        time_to_air = (air - i) * 0.25f + (v > 0 ? length3(d) / v : 1000000);
    }

    float w[3];
    frame_spin(bike, w);
    float lean = bike_body_lean(bike->frame_body);
    int lying_over = !crashed(bike) && v < DRIVE_UPRIGHT_SPEED && fabsf(lean) > DRIVE_UPRIGHT_LEAN;
    if (lying_over)
        bike->sit_dab = 1;
    float basis[3][3];
    velocity_basis(bike, basis);
    float load = (float)(bike->front_contact.feedback.f1[1] + bike->rear_contact.feedback.f1[1]) /
                 (32 * bike->total_mass);
    float grip = load - 1 > 1 ? load - 1 : 1;
    float rmax = PI / grip;
    // An upright bike turns on an endless radius, never a division by zero.
    float t = tanf(lean);
    if (fabsf(t) < 1e-6f)
        t = t < 0 ? -1e-6f : 1e-6f;
    float r0 = clampf(-v * v / (32 * grip * t), -MAX_TURN_RADIUS, MAX_TURN_RADIUS);

    const Bike *other = traffic_ahead(bike, basis, v);
    float line_target = target;
    if (other)
        target = robot_avoid_bikes(bike, r0, basis, v, target, other);
    const Bike *queue = nullptr;
    target = robot_keep_gap(bike, basis, v, target, &queue);
    hold_in_queue(bike, basis, v, queue);
    // What the bikes ahead allow. A robot rides the last seconds before a
    // jump steady, not slowing for its line, but it still keeps its gap:
    // holding its speed into a slower bike on the take-off it ran into it.
    float traffic_limit = target < line_target ? target : 1e9f;
    // Held to a walk by the bike ahead, it holds its bars straight: at a
    // walk they swing the bike round on the spot, and a queue swung round
    // fell into its neighbours.
    int standing_in_queue = queue && v < WALKING_PACE && target < WALKING_PACE;

    float aim[3];
    if (bike_get_gates_passed(bike) == 0) {
        line_at(bike, prog + 4, aim);
    } else {
        int n = 0, count = line_count(bike);
        for (int j = i + 1; j <= i + 7 && j < count; j++) {
            LinePoint q = line_point(bike, j);
            float dx = q.x - pos[0], dz = q.z - pos[2];
            float ahead = -(dx * basis[2][0] + dz * basis[2][2]);
            float sideways = fabsf(dx * basis[0][0] + dz * basis[0][2]);
            if (ahead > 0 && sideways <= 0.125f * ahead)
                n++;
        }
        float f = clampf((n - 20) * (-1.0f / 17), 0, 1);
        gain = 4 * f;
        rmax *= f;
        if (time_to_air >= 2 || robot_off_line(bike, prog, pos) > JUMP_LANE) {
            line_at(bike, prog + (n > 4 && fabsf(lean) < PI / 8 ? 3 : 2), aim);
        } else {
            float b = clampf((time_to_air - 2) * -2, 0, 1);
            LinePoint p3 = line_point(bike, i + 3), pa = line_point(bike, air), pa3 = line_point(bike, air + 3);
            float take_off[3] = {pa3.x + pos[0] - pa.x, pa3.y + pos[1] - pa.y, pa3.z + pos[2] - pa.z};
            aim[0] = p3.x + (take_off[0] - p3.x) * b;
            aim[1] = p3.y + (take_off[1] - p3.y) * b;
            aim[2] = p3.z + (take_off[2] - p3.z) * b;
        }
    }

    float rn = robot_line_curvature(bike, aim, r0, basis);
    float s = atan2f(-v * v / rn, 32 * grip);
    float wanted = s;
    for (int k = 4; k >= 0; k--) {
        LinePoint q = line_point(bike, i + k);
        s = limit_lean_by_grip(bike, q.x, q.z, lean, s);
    }
    const dReal *fw = dBodyGetPosition(bike->front_wheel_body);
    const dReal *fv = dBodyGetLinearVel(bike->front_wheel_body);
    s = limit_lean_by_grip(bike, (float)(fw[0] + 0.25 * fv[0]), (float)(fw[2] + 0.25 * fv[2]), lean, s);
    if (s != wanted) {
        float limit = sqrtf(tanf(fabsf(s)) * grip * fabsf(rn) * 32);
        if (limit < target)
            target = limit;
        robot->grip_limit_tick = race_clock.tick;
    }

    float sliding = 0, k = 1;
    if (bike->front_contact.depth >= 0) {
        const float *pv = bike->front_contact.point_velocity;
        sliding = sqrtf(pv[0] * pv[0] + pv[1] * pv[1] + pv[2] * pv[2]);
        k = clampf((sliding - 16) * (-1.0f / 16), 0, 1);
    }
    if (v < DRIVE_UPRIGHT_SPEED) {
        s = 0;
        k = 1;
    } else if (v < 10) {
        float b = clampf((v - 7.5f) * 0.4f, 0, 1);
        s *= b;
        k = 1 - (1 - k) * b;
    }
    if (time_to_air < 3) {
        float b = clampf((time_to_air - 3) * -0.5f, 0, 1);
        k += (1 - k) * b;
        float floor_speed = v > si + 2 ? v : si + 2;
        target += (floor_speed - target) * b;
        if (target > traffic_limit)
            target = traffic_limit;
        float bound = PI / 2 - 1.3744469f * b;
        s = clampf(s, -bound, bound);
        float c = clampf((time_to_air - 3) * (-1.0f / 3), 0, 1);
        rmax += (PI / 8 - rmax) * c;
    }

    float e = (s - lean) * gain;
    float limit = (lean >= 0 && e < 0) || (lean < 0 && e >= 0) ? 2 * rmax : rmax;
    e = clampf(e, -limit, limit);
    float d = clampf(e - w[2], -0.125f, 0.125f);
    float command = 4 * (w[2] - (e - d));
    float base = bike_steer_servo(bike, bike_rolling_steer_angle(bike));
    if (bike->front_contact.depth > 0) {
        float blend = clampf((sliding - 4) * -0.25f, 0, 1);
        bike->steer = clampf(base + (command - base) * blend, -1, 1);
    } else {
        bike->steer = clampf(base, -1, 1);
    }

    if (standing_in_queue)
        bike->steer = 0;

    if (lying_over)
        target = 0;
    robot_launch_and_air(bike, v, target);

    float x = k * bike->throttle;
    if (race_clock.tick * DT >= robot->grip_limit_tick * DT + 0.125f)
        robot->smoothed_throttle = clampf(x, robot->smoothed_throttle - 0.03125f, 1);
    else
        robot->smoothed_throttle = clampf(x, 0, robot->smoothed_throttle + 0.03125f);
    bike->throttle = crashed(bike) ? 0 : clampf(robot->smoothed_throttle, 0, 1);
}

// ---- recovery and the start

static const float WALK_ROUND_SPEED = 5.0f;       // ft/s: below it a turned bike is walked round
static const float WALK_ROUND_LEAN = 1.0f / 3;     // rad: a bike leaning further is righted first
static const float WALK_ROUND_CLEAR = 8.0f;        // ft to the nearest other bike
static const float WALK_ROUND_UNTOUCHED = 1.0f;    // s since it last touched a bike

// Whether another bike's frame lies within reach of this one's.
static int bike_near(const Bike *bike, float reach)
{
    const dReal *p = dBodyGetPosition(bike->frame_body);
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *o = bike_slots[s];
        if (!o || o == bike)
            continue;
        const dReal *q = dBodyGetPosition(o->frame_body);
        float dx = (float)(q[0] - p[0]), dy = (float)(q[1] - p[1]), dz = (float)(q[2] - p[2]);
        if (dx * dx + dy * dy + dz * dz < reach * reach)
            return 1;
    }
    return 0;
}

// A recovering bike that stands or crawls with its point off to the side or
// behind cannot lean itself round: the rider walks it round on the spot,
// turning toward the point, until the point lies ahead. Never next to
// another bike: swung round in a heap, it would wedge itself into its
// neighbour. 1 while it walks.
static int walk_round(Bike *bike, float v, float lean, float qx, float qz)
{
    if (crashed(bike) || v >= WALK_ROUND_SPEED || fabsf(lean) > WALK_ROUND_LEAN || -qz >= 4 * fabsf(qx))
        return 0;
    if (bike->last_bike_contact_tick >= 0 &&
        (race_clock.tick - bike->last_bike_contact_tick) * DT < WALK_ROUND_UNTOUCHED)
        return 0;
    if (bike_near(bike, WALK_ROUND_CLEAR))
        return 0;
    bike->back_up = 1;
    bike->throttle = bike->clutch = 0;
    bike->front_brake = bike->rear_brake = 0;
    bike->sit_dab = 1;
    bike->steer = qx > 0 ? 1.0f : -1.0f;
    return 1;
}

static const float PULL_CLEAR = 8.0f;   // ft between frames: pulled bikes apart

// The front wheel's horizontal distance to a line point.
static float wheel_to(const Bike *bike, const LinePoint &p)
{
    const dReal *fw = dBodyGetPosition(bike->front_wheel_body);
    float dx = p.x - (float)fw[0], dz = p.z - (float)fw[2];
    return sqrtf(dx * dx + dz * dz);
}

// Two robots pulled toward their lines side by side are dragged into each
// other at every step: the one farther from its point waits on its brakes
// until the nearer one has gone clear (on a tie the lower slot goes).
static int pull_gives_way(const Bike *bike, const LinePoint &p)
{
    float mine = wheel_to(bike, p);
    const dReal *at = dBodyGetPosition(bike->frame_body);
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *o = bike_slots[s];
        if (!o || o == bike || o->robot_fields.personality <= 0 || o->robot_fields.pull_tick == 0 ||
            o->robot_fields.robot_counter == 0 || crashed(o) || line_count(o) <= 0)
            continue;
        const dReal *q = dBodyGetPosition(o->frame_body);
        float dx = (float)(q[0] - at[0]), dy = (float)(q[1] - at[1]), dz = (float)(q[2] - at[2]);
        if (dx * dx + dy * dy + dz * dz >= PULL_CLEAR * PULL_CLEAR)
            continue;
        float its = wheel_to(o, line_point(o, o->robot_fields.robot_point));
        if (its < mine || (its == mine && o->slot < bike->slot))
            return 1;
    }
    return 0;
}

static void robot_recover(Bike *bike)
{
    RobotFields *robot = &bike->robot_fields;
    int count = line_count(bike);
    if ((race_clock.tick - robot->robot_advance_tick) * DT > 40) {
        robot->robot_counter = 3;
        robot->robot_point = race_clock.tick % count;
        robot->robot_advance_tick = race_clock.tick;
        robot->pull_tick = 0;
    }
    LinePoint p = line_point(bike, robot->robot_point);
    int i = (int)robot_line_progress(bike);
    int air = air_ahead(bike, i);
    // Once the pull has begun it goes on until the recovery ends: a point
    // reached on the way does not send the bike back to 19 s of steering.
    if (robot->pull_tick == 0 && (race_clock.tick - robot->robot_advance_tick) * DT > 19)
        robot->pull_tick = race_clock.tick;
    if (robot->pull_tick == 0) {
        float vel[3], w[3];
        frame_velocity(bike, vel);
        float v = length3(vel);
        frame_spin(bike, w);
        float lean = bike_body_lean(bike->frame_body);
        dVector3 q;
        dBodyGetPosRelPoint(bike->frame_body, p.x, p.y, p.z, q);
        bike->sit_dab = 0;
        float target = 15, bound = 0.5f;
        if (v < 10) {
            bike->sit_dab = 1;
            bound = 1.0f / 6;
            if (fabsf(lean) > 1.0f / 6)
                target = 0;
        } else if (v < 20) {
            bound = ((v - 10) * 0.1f * 2.0f / 3 + 1.0f / 3) * 0.5f;
        }
        float qx = (float)q[0], qz = (float)q[2];
        if (walk_round(bike, v, lean, qx, qz)) {
            robot->robot_counter = 3;
            return;
        }
        float aim;
        if (fabsf(qx) <= -qz)
            aim = clampf(0.5f * qx / qz, -bound, bound);
        else
            aim = qx < 0 ? bound : -bound;
        if (-qz < 4 * fabsf(qx) || (air >= i && air <= i + 8 && !back_on_line(bike)))
            robot->robot_counter = 3;
        float e = clampf(4 * (aim - lean), -4, 4);
        bike->steer = clampf(2 * (w[2] - e), -1, 1);
        robot_launch_and_air(bike, v, target);
        return;
    }
    if (pull_gives_way(bike, p)) {
        wait_on_brakes(bike);
        bike->sit_dab = crashed(bike) ? 0 : 1;
        return;
    }
    // Stuck for long: drag the front wheel toward the line and lift half the weight.
    const dReal *fw = dBodyGetPosition(bike->front_wheel_body);
    float d[3] = {p.x - (float)fw[0], p.y - (float)fw[1], p.z - (float)fw[2]};
    float len = length3(d);
    float target_velocity[3] = {0, 0, 0};
    if (len > 0)
        for (int a = 0; a < 3; a++)
            target_velocity[a] = d[a] / len * 5;
    bike_push_toward_velocity(bike->front_wheel_body, 2000, target_velocity);
    dBodyAddForce(bike->frame_body, 0, 16 * bike->total_mass, 0);
    float angle = (float)dJointGetHingeAngle(bike->steering_joint);
    float rate = (float)dJointGetHingeAngleRate(bike->steering_joint);
    bike->steer = clampf((-angle - rate) * 0.25f, -1, 1);
    bike->sit_dab = crashed(bike) ? 0 : 1;
    bike->throttle = bike->clutch = bike->front_brake = bike->rear_brake = 0;
}

static const float LAUNCH_CLEAR_SPEED = 5.0f;   // ft/s: below it the bike is still at the gate
static const float LAUNCH_ROOM = 20.0f;         // ft of clear way ahead before a back row launches

// The way ahead of a standing bike, from its own heading (rows side, up, back).
static int standing_basis(const Bike *bike, float basis[3][3])
{
    float f[3];
    frame_forward(bike, f);
    float h = sqrtf(f[0] * f[0] + f[2] * f[2]);
    if (h < 1e-6f)
        return 0;
    float fx = f[0] / h, fz = f[2] / h;
    float rows[3][3] = {{-fz, 0, fx}, {0, 1, 0}, {-fx, 0, -fz}};
    memcpy(basis, rows, sizeof rows);
    return 1;
}

// A robot on a back row of the grid does not launch into the bike in front
// of it: it waits, revving on the brakes, until that one has moved off and
// opened a gap of a few lengths, so that the rows leave one after another
// instead of all running into the first one to slow down.
static int launch_blocked(const Bike *bike)
{
    float basis[3][3], v[3], p[3];
    if (!standing_basis(bike, basis))
        return 0;
    frame_velocity(bike, v);
    float speed = length3(v);
    if (speed >= LAUNCH_CLEAR_SPEED)
        return 0;   // rolling: the launch goes on
    frame_position(bike, p);
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *o = bike_slots[s];
        if (!o || o == bike)
            continue;
        float op[3];
        frame_position(o, op);
        float dx = op[0] - p[0], dz = op[2] - p[2];
        float ahead = -(dx * basis[2][0] + dz * basis[2][2]);
        float sideways = dx * basis[0][0] + dz * basis[0][2];
        if (ahead > 0 && ahead < LAUNCH_ROOM && fabsf(sideways) <= GAP_LANE)
            return 1;
    }
    return robot_keep_gap(bike, basis, speed, 1000, nullptr) < LAUNCH_CLEAR_SPEED;
}

// A launching robot that closes in on a slower bike ahead ends its
// full-throttle launch and rides on, keeping its gap: launching blind it ran
// into the rows ahead as they slowed past the gate.
static int launch_held_back(const Bike *bike)
{
    float v[3], basis[3][3];
    frame_velocity(bike, v);
    float speed = length3(v);
    if (speed < LAUNCH_CLEAR_SPEED)
        return 0;
    velocity_basis(bike, basis);
    return robot_keep_gap(bike, basis, speed, 1000, nullptr) < speed;
}

// The start: blip the throttle while waiting, rev at the flagger, launch
// after a reaction time once the gates drop. 1 while the start holds the bike.
static int robot_start(Bike *bike)
{
    RobotFields *robot = &bike->robot_fields;
    const RobotPersonality *who = &robot_personalities[robot->personality];
    float t = race_clock.tick * DT, g = race_clock.gate_drop_tick * DT;
    float s = race_clock.flagger_start_tick * DT;
    float &r = robot->launch_time;
    // The start ends 5 s after the drop, or when the launch of a robot that
    // waited its turn has run its course.
    if (t >= g + 5 && !(r >= g && t < r + 2))
        return 0;
    if (r == 0)
        r = 2 * random_unit();
    if (t < s) {
        if (r < 0) {
            hold(bike, 1);
            if (t > -r)
                r = fminf(s, t + 2 + 0.5f * random_unit());
        } else {
            hold(bike, 0);
            if (t > r)
                r = -(t + 0.25f + 0.5f * random_unit());
        }
        return 1;
    }
    if (r <= s)
        r = s + 0.125f + 0.375f * random_unit();
    if (r < g) {
        if (t < r) {
            hold(bike, 0);
            return 1;
        }
        r = g + who->reaction_min + (who->reaction_max - who->reaction_min) * random_unit();
    }
    if (t < r) {
        hold(bike, 1);
        return 1;
    }
    if (t < r + 2) {
        if (launch_held_back(bike))
            return 0;   // the driver rides on, keeping the gap
        if (launch_blocked(bike)) {
            r = t;   // the launch starts over once the way is clear
            // Waiting its turn at the gate is not losing its line.
            robot->robot_advance_tick = race_clock.tick;
            hold(bike, 1);
            return 1;
        }
        robot_clutch_launch(bike, t - r);
        return 1;
    }
    return 0;
}

// ---- bikes locked together

static const float BACK_OFF_SECONDS = 1.5f;
static const float PRESSED_SPEED = 1.0f;       // ft/s: barely moving
static const float PRESSED_SECONDS = 1.0f;     // without reaching a point
static const float PRESSED_REACH = 8.0f;       // ft between the frames
static const float BACK_OFF_STEER = 0.5f;      // turns the walked bike about 34 degrees
static const float PRESSED_BESIDE = 1.5f;      // ft behind: still level, locked side by side
static const float WEDGED_GAP = 1.0f;          // s from one back-off's end to the next one

// The nearest other bike within reach of the frame; with ahead_only, only
// one ahead of it or level with it.
static const Bike *nearest_bike(const Bike *bike, float reach, bool ahead_only)
{
    const Bike *nearest = nullptr;
    float nearest_d2 = reach * reach;
    const dReal *p = dBodyGetPosition(bike->frame_body);
    for (int s = 0; s < MAX_RIDERS; s++) {
        const Bike *o = bike_slots[s];
        if (!o || o == bike)
            continue;
        const dReal *q = dBodyGetPosition(o->frame_body);
        float d[3] = {(float)(q[0] - p[0]), (float)(q[1] - p[1]), (float)(q[2] - p[2])};
        float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        if (d2 >= nearest_d2)
            continue;
        if (ahead_only) {
            dVector3 local;
            dBodyVectorFromWorld(bike->frame_body, d[0], d[1], d[2], local);
            if (local[2] >= PRESSED_BESIDE)   // behind this bike
                continue;
        }
        nearest = o;
        nearest_d2 = d2;
    }
    return nearest;
}

// The nearest other bike ahead of or beside a bike that touched a bike in
// this step, within reach; null when there is none. Two bikes locked side by
// side both back off, each turning away from the other.
static const Bike *bike_pressed_against(const Bike *bike)
{
    if (bike->last_bike_contact_tick != race_clock.tick)
        return nullptr;
    return nearest_bike(bike, PRESSED_REACH, true);
}

// A robot whose front is pressed against another bike, going nowhere, walks
// its bike back and turns it away from the other, so that two robots locked
// nose to nose part instead of pushing at full throttle for ever. 1 while it
// backs off.
static int robot_back_off(Bike *bike)
{
    RobotFields *robot = &bike->robot_fields;
    if (crashed(bike)) {
        robot->back_off_until_tick = 0;
        return 0;
    }
    if (race_clock.tick >= robot->back_off_until_tick) {
        float v[3];
        frame_velocity(bike, v);
        if (length3(v) >= PRESSED_SPEED ||
            (race_clock.tick - robot->robot_advance_tick) * DT <= PRESSED_SECONDS)
            return 0;
        const Bike *other = bike_pressed_against(bike);
        if (!other)
            return 0;
        const dReal *q = dBodyGetPosition(other->frame_body);
        dVector3 local;
        dBodyGetPosRelPoint(bike->frame_body, q[0], q[1], q[2], local);
        robot->back_off_wedged = robot->back_off_until_tick > 0 &&
                                 (race_clock.tick - robot->back_off_until_tick) * DT < WEDGED_GAP;
        robot->back_off_until_tick = race_clock.tick + (int)(BACK_OFF_SECONDS / DT);
        robot->back_off_steer = local[0] > 0 ? -BACK_OFF_STEER : BACK_OFF_STEER;
    }
    bike->back_up = 1;
    bike->throttle = bike->clutch = 0;
    bike->front_brake = bike->rear_brake = 0;
    bike->sit_dab = 1;
    bike->steer = robot->back_off_steer;
    // Pressed again as soon as it stopped walking, the frame is wedged into
    // the other one: the rider takes the bike's weight as he walks it back,
    // so that it slides out instead of staying pinned.
    if (robot->back_off_wedged)
        dBodyAddForce(bike->frame_body, 0, 32 * bike->total_mass, 0);
    return 1;
}

// ---- a pair hooked together

static const float HOOKED_SPEED = 6.0f;       // ft/s: standing, walked or crawling in a pull
static const float HOOKED_LAPSE = 0.5f;       // s without a touch that ends a meeting
static const float HOOKED_SECONDS = 3.0f;     // s of a meeting before the pair is hooked
static const float UNHOOK_SECONDS = 1.5f;
static const float UNHOOK_SPEED = 4.0f;       // ft/s, walked straight away from the other
static const float UNHOOK_FORCE = 2000.0f;
static const float UNHOOK_RISE = 1.5f;        // ft the frame is lifted, enough to clear a wheel's hook
static const float UNHOOK_RISE_SPEED = 2.0f;  // ft/s
static const float UNHOOK_LIFT_GAIN = 8.0f;   // ft/s^2 of lift per ft/s short of that

// How long a recovering robot has stood or crawled touching bikes: the
// meeting lasts while touches come at least every half second.
static void watch_hooked(Bike *bike)
{
    RobotFields *robot = &bike->robot_fields;
    float v[3];
    frame_velocity(bike, v);
    int touching = bike->last_bike_contact_tick >= 0 &&
                   (race_clock.tick - bike->last_bike_contact_tick) * DT <= HOOKED_LAPSE;
    if (crashed(bike) || robot->robot_counter == 0 || !touching ||
        v[0] * v[0] + v[2] * v[2] >= HOOKED_SPEED * HOOKED_SPEED) {
        robot->hooked_since_tick = 0;
        return;
    }
    if (robot->hooked_since_tick == 0)
        robot->hooked_since_tick = race_clock.tick;
}

// Two bikes hooked together (tail to tail, side by side, one across the
// other) pull, back off and ride against each other for ever, whatever
// each does on its own, and drag each other along. After 3 s of such a
// meeting one rider lifts his bike clear and walks it straight away from
// the other for a second and a half while the other waits on its brakes:
// of two hooked robots the lower slot goes first, the other only when its
// partner has not gone within twice the time. 1 while it lifts away or waits.
static int robot_unhook(Bike *bike)
{
    RobotFields *robot = &bike->robot_fields;
    if (crashed(bike)) {
        robot->unhook_until_tick = 0;
        return 0;
    }
    if (race_clock.tick >= robot->unhook_until_tick) {
        robot->unhook_until_tick = 0;
        int since = robot->hooked_since_tick;
        if (since == 0 || (race_clock.tick - since) * DT < HOOKED_SECONDS)
            return 0;
        const Bike *other = nearest_bike(bike, PRESSED_REACH, false);
        if (!other)
            return 0;
        const RobotFields *its = &other->robot_fields;
        if (its->personality > 0 && race_clock.tick < its->unhook_until_tick) {
            wait_on_brakes(bike);
            return 1;
        }
        if (its->personality > 0 && other->slot < bike->slot && its->hooked_since_tick != 0 &&
            (race_clock.tick - since) * DT < 2 * HOOKED_SECONDS)
            return 0;   // the partner goes first
        const dReal *p = dBodyGetPosition(bike->frame_body), *q = dBodyGetPosition(other->frame_body);
        float dx = (float)(p[0] - q[0]), dz = (float)(p[2] - q[2]), d = sqrtf(dx * dx + dz * dz);
        if (d < 1e-3f) {   // one right above the other: away along its own heading
            float f[3];
            frame_forward(bike, f);
            dx = f[0], dz = f[2], d = sqrtf(dx * dx + dz * dz);
        }
        robot->unhook_dir[0] = d > 0 ? dx / d : 1;
        robot->unhook_dir[1] = d > 0 ? dz / d : 0;
        robot->unhook_until_tick = race_clock.tick + (int)(UNHOOK_SECONDS / DT);
        robot->unhook_top = (float)p[1] + UNHOOK_RISE;
        robot->hooked_since_tick = race_clock.tick;
        robot->back_off_until_tick = 0;
    }
    bike->throttle = bike->clutch = 0;
    bike->front_brake = bike->rear_brake = 0;
    bike->steer = 0;
    bike->sit_dab = 1;
    const float walk[3] = {robot->unhook_dir[0] * UNHOOK_SPEED, 0, robot->unhook_dir[1] * UNHOOK_SPEED};
    bike_push_toward_velocity(bike->frame_body, UNHOOK_FORCE, walk);
    // Its weight carried, the frame rises at up to 2 ft/s until it is 1.5 ft
    // higher than it stood, where it is held.
    float vy = (float)dBodyGetLinearVel(bike->frame_body)[1];
    float y = (float)dBodyGetPosition(bike->frame_body)[1];
    float up = y < robot->unhook_top ? clampf(UNHOOK_LIFT_GAIN * (UNHOOK_RISE_SPEED - vy), -32, 32)
                                     : clampf(-UNHOOK_LIFT_GAIN * vy, -32, 0);
    dBodyAddForce(bike->frame_body, 0, (32 + up) * bike->total_mass, 0);
    return 1;
}

void robot_think(Bike *bike)
{
    RobotFields *robot = &bike->robot_fields;
    if (robot->personality <= 0 || robot->personality >= ROBOT_PERSONALITIES)
        return;
    bike->option_bits |= BIKE_OPT_WHEELIE_GUARD | BIKE_OPT_STOPPIE_GUARD | BIKE_OPT_FRONT_ABS |
                         BIKE_OPT_REAR_ABS | BIKE_OPT_AUTO_SHIFT;
    bike->back_up = 0;   // only a robot backing off walks its bike
    advance_point(bike);
    if (robot->robot_point >= line_count(bike) - 10)
        choose_next_piece(bike);
    if (robot->robot_point >= line_count(bike)) {
        wait_on_brakes(bike);
        return;
    }
    if (robot_start(bike))
        return;
    watch_hooked(bike);
    if (robot_unhook(bike))
        return;
    if (robot_back_off(bike))
        return;
    if (robot->robot_counter == 0) {
        robot->pull_tick = 0;
        robot_drive(bike);
    } else {
        robot_recover(bike);
    }
}

void robot_roll_out(Bike *bike)
{
    int i = (int)robot_line_progress(bike);
    int count = line_count(bike);
    LinePoint *pts = (LinePoint *)bike->robot_fields.robot_line.data;
    for (int j = i < 0 ? 0 : i; j < count; j++)
        pts[j].speed *= 0.25f + 0.75f * (float)(count - j) / (float)(count - i);
}
