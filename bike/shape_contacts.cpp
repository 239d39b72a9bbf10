// shape_contacts.cpp — shapes against the ground, shapes, wheels, statues
// and other bikes.
//
// A shape is a few spheres on a body (or placed in the world). Each test
// first moves the instance's sphere centres into world coordinates. Sphere
// pairs make soft contact joints; between bikes that already touched a bike
// in this step they make clamped spring-damper force pairs instead, which
// only ever push. A wheel meets a shape as a torus: each sphere is tested
// against the nearest point of the tyre's centre circle.

#include <assert.h>
#include <math.h>

#include <cmath>
#include <stdlib.h>
#include <string.h>

#include "bike/bike_contacts.h"
#include "bike/bike_crash.h"
#include "bike/bike_internal.h"
#include "bike/bike_physics.h"
#include "bike/race_values.h"
#include "resources/util.h"
#include "terrain/object_grid.h"
#include "terrain/track_objects.h"

static const float FORCE_LIMIT = 1000;   // lbf, a force pair's largest push

// fmaxf and fminf, NaN handling and all, without the library call that
// they compile to here (the contact passes use them in their inner loops).
static inline float larger(float a, float b)
{
    return a > b || b != b ? a : b;
}

static inline float smaller(float a, float b)
{
    return a < b || b != b ? a : b;
}

void bike_body_pose(dBodyID body, float position[3], float rotation[9])
{
    const dReal *p = dBodyGetPosition(body);
    const dReal *r = dBodyGetRotation(body);   // 3 x 4, row stride 4
    for (int i = 0; i < 3; i++) {
        position[i] = (float)p[i];
        for (int k = 0; k < 3; k++)
            rotation[i * 3 + k] = (float)r[i * 4 + k];
    }
}

void bike_shape_to_world(Shape *S, const float position[3], const float rotation[9])
{
    const Shape *source = S->template_shape ? S->template_shape : S;
    int count = S->count < source->count ? S->count : source->count;
    for (int s = 0; s < count; s++) {
        const float *local = source->spheres[s].centre;
        float *world = S->spheres[s].centre;
        for (int i = 0; i < 3; i++)
            world[i] = rotation[i * 3] * local[0] + rotation[i * 3 + 1] * local[1] +
                       rotation[i * 3 + 2] * local[2] + position[i];
    }
}

static void body_point_velocity(dBodyID body, const float p[3], float out[3])
{
    out[0] = out[1] = out[2] = 0;
    if (!body)
        return;
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}

int collide_sphere_sphere(const ShapeSphere *A, dBodyID body_a, const ShapeSphere *B,
                          dBodyID body_b, int force_mode, SphereContact *out)
{
    // the shape loader keeps every sphere finite with a radius >= 0
    assert(std::isfinite(A->radius) && A->radius >= 0 && std::isfinite(B->radius) && B->radius >= 0);
    assert(std::isfinite(A->spring) && std::isfinite(A->damping) && std::isfinite(A->friction));
    float d[3];
    bike_sub3(d, B->centre, A->centre);
    float reach = A->radius + B->radius;
    float dd = bike_dot3(d, d);
    if (!(dd < reach * reach))
        return 0;
    if (!body_a && !body_b)
        return 1;
    float dist = sqrtf(dd);
    float n[3] = {0, 1, 0};   // coincident centres push straight up
    float along = 0;
    if (dist > 0) {
        for (int i = 0; i < 3; i++)
            n[i] = d[i] / dist;
    }
    float depth = reach - dist;
    along = A->radius - 0.5f * depth;
    float point[3];
    for (int i = 0; i < 3; i++)
        point[i] = A->centre[i] + n[i] * along;
    if (out) {
        memcpy(out->point, point, sizeof point);
        body_point_velocity(body_a, point, out->point_velocity);
        memcpy(out->normal, n, sizeof n);
        out->depth = depth;
    }
    float mu = fminf(A->friction, B->friction);
    float k = fminf(A->spring, B->spring), c = fminf(A->damping, B->damping);
    if (!force_mode) {
        bike_contact_joint(body_b, body_a, dContactApprox1, mu, k, c, point, n, depth, nullptr,
                           nullptr);
        return 1;
    }
    float va[3], vb[3];
    body_point_velocity(body_a, point, va);
    body_point_velocity(body_b, point, vb);
    // a pair only pushes, like the contact joint it stands in for
    float f = bike_clamp((bike_dot3(va, n) - bike_dot3(vb, n)) * c + depth * k, 0, FORCE_LIMIT);
    if (body_b && dBodyIsEnabled(body_b))
        dBodyAddForceAtPos(body_b, n[0] * f, n[1] * f, n[2] * f, point[0], point[1], point[2]);
    if (body_a && dBodyIsEnabled(body_a))
        dBodyAddForceAtPos(body_a, -n[0] * f, -n[1] * f, -n[2] * f, point[0], point[1], point[2]);
    return 1;
}

static float dist2(const float a[3], const float b[3])
{
    float d[3];
    bike_sub3(d, a, b);
    return bike_dot3(d, d);
}

int collide_shape_shape(Shape *A, dBodyID body_a, const float pos_a[3], const float rot_a[9],
                        Shape *B, dBodyID body_b, const float pos_b[3], const float rot_b[9],
                        int force_mode)
{
    float reach = A->bound_radius + B->bound_radius;
    if (!(dist2(pos_a, pos_b) < reach * reach))
        return 0;
    bike_shape_to_world(A, pos_a, rot_a);
    bike_shape_to_world(B, pos_b, rot_b);
    int touching = 0;
    for (int i = 0; i < A->count; i++)
        for (int j = 0; j < B->count; j++)
            touching |= collide_sphere_sphere(&A->spheres[i], body_a, &B->spheres[j], body_b,
                                              force_mode, nullptr);
    return touching;
}

int collide_shape_wheel(Shape *S, dBodyID body, const float position[3], const float rotation[9],
                        WheelContact *wc, int force_mode)
{
    const dReal *wp = dBodyGetPosition(wc->body);
    const float w[3] = {(float)wp[0], (float)wp[1], (float)wp[2]};
    float reach = wc->tube_radius + wc->ring_radius + S->bound_radius;
    if (!(dist2(w, position) < reach * reach))
        return 0;
    dVector3 aw;
    dBodyVectorToWorld(wc->body, wc->axle[0], wc->axle[1], wc->axle[2], aw);
    const float a[3] = {(float)aw[0], (float)aw[1], (float)aw[2]};
    float aa = bike_dot3(a, a);
    bike_shape_to_world(S, position, rotation);

    ShapeSphere ring{};
    ring.radius = wc->tube_radius;
    ring.friction = 1;
    ring.spring = 25000;
    ring.damping = 2500;
    float best = 0;
    SphereContact kept{}, record{};
    int touching = 0;
    for (int s = 0; s < S->count; s++) {
        float p[3], q[3];
        bike_sub3(p, S->spheres[s].centre, w);
        float along = aa > 0 ? bike_dot3(p, a) / aa : 0;
        for (int i = 0; i < 3; i++)
            q[i] = p[i] - a[i] * along;
        // a sphere on the axle takes the first trial vector that leaves it
        for (int k = 1; bike_dot3(q, q) < wc->ring_radius * 1e-6f && k < 8; k++) {
            const float trial[3] = {wc->ring_radius * (k & 1), wc->ring_radius * ((k >> 1) & 1),
                                    wc->ring_radius * ((k >> 2) & 1)};
            float t = aa > 0 ? bike_dot3(trial, a) / aa : 0;
            for (int i = 0; i < 3; i++)
                q[i] = trial[i] - a[i] * t;
        }
        float length = sqrtf(bike_dot3(q, q));
        if (!(length > 0))
            continue;
        for (int i = 0; i < 3; i++)
            ring.centre[i] = w[i] + wc->ring_radius * q[i] / length;
        if (collide_sphere_sphere(&ring, wc->body, &S->spheres[s], body, force_mode, &record)) {
            touching = 1;
            if (record.depth > best) {
                best = record.depth;
                kept = record;
            }
        }
    }
    if (best > 0 && wc->depth == 0) {
        memcpy(wc->point, kept.point, sizeof kept.point);
        memcpy(wc->point_velocity, kept.point_velocity, sizeof kept.point_velocity);
        memcpy(wc->normal, kept.normal, sizeof kept.normal);
        wc->depth = kept.depth;
        memset(&wc->feedback, 0, sizeof wc->feedback);
    }
    return touching;
}

int shape_test_every_sphere;

int collide_shape_terrain(Shape *S, dBodyID body, const float position[3],
                          const float rotation[9], Terrain *t)
{
    bike_shape_to_world(S, position, rotation);
    // the highest ground under the whole shape: a sphere above it is clear
    // of every cell its own probe would walk, which is most of them
    float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (int s = 0; s < S->count; s++) {
        const ShapeSphere *sphere = &S->spheres[s];
        lo[0] = smaller(lo[0], sphere->centre[0] - sphere->radius);
        lo[1] = smaller(lo[1], sphere->centre[2] - sphere->radius);
        hi[0] = larger(hi[0], sphere->centre[0] + sphere->radius);
        hi[1] = larger(hi[1], sphere->centre[2] + sphere->radius);
    }
    bool clear_test = t && t->heights && S->count > 0 && !shape_test_every_sphere;
    float top = clear_test ? bike_ground_top(t, lo, hi) : 0;
    int touching = 0;
    for (int s = 0; s < S->count; s++) {
        const ShapeSphere *sphere = &S->spheres[s];
        if (clear_test && !(top >= sphere->centre[1] - sphere->radius))
            continue;
        float point[3], normal[3], depth;
        if (!collide_sphere_terrain_probe(t, sphere->centre, sphere->radius, point, normal,
                                          &depth))
            continue;
        touching = 1;
        if (body)
            bike_contact_joint(body, nullptr, dContactApprox1, sphere->friction, 2500, 250, point,
                               normal, depth, nullptr, nullptr);
    }
    return touching;
}

static void body_linear_velocity(dBodyID body, float out[3])
{
    out[0] = out[1] = out[2] = 0;
    if (!body)
        return;
    const dReal *v = dBodyGetLinearVel(body);
    out[0] = (float)v[0];
    out[1] = (float)v[1];
    out[2] = (float)v[2];
}

int collide_bike_shape(Bike *b, Shape *S, dBodyID body, const float position[3],
                       const float rotation[9], int force_mode)
{
    int touching = collide_shape_wheel(S, body, position, rotation, &b->front_contact, force_mode);
    touching |= collide_shape_wheel(S, body, position, rotation, &b->rear_contact, force_mode);
    struct Part {
        Shape *shape;
        dBodyID body;
    } parts[5] = {{b->frame_shape, b->frame_body},
                  {b->fork_shape, b->upper_fork_body},
                  {b->lower_fork_shape, b->lower_fork_body},
                  {b->swingarm_shape, b->swingarm_body},
                  {b->rider_shape, b->rider_body}};
    int rider = 0;
    for (int i = 0; i < 5; i++) {
        if (!parts[i].shape)
            continue;
        // the shape pair's own bound test, before the part's rotation is read
        const dReal *at = dBodyGetPosition(parts[i].body);
        const float near_at[3] = {(float)at[0], (float)at[1], (float)at[2]};
        float reach = parts[i].shape->bound_radius + S->bound_radius;
        if (!(dist2(near_at, position) < reach * reach))
            continue;
        float pp[3], pr[9];
        bike_body_pose(parts[i].body, pp, pr);
        int hit = collide_shape_shape(parts[i].shape, parts[i].body, pp, pr, S, body, position,
                                      rotation, force_mode);
        touching |= hit;
        if (i == 4)
            rider = hit;
    }
    if (rider && b->crash_timer == 0) {
        float vr[3], vo[3], v[3];
        body_linear_velocity(b->rider_body, vr);
        body_linear_velocity(body, vo);
        bike_sub3(v, vr, vo);
        if (bike_dot3(v, v) > 400)
            bike_crash(b);
    }
    return touching;
}

int collide_bike_object(Bike *b, Shape *S, dBodyID body, const float position[3],
                        const float rotation[9])
{
    return collide_bike_shape(b, S, body, position, rotation, 0);
}

// Two scratch lists for merging the statue lists of several cells. A merged
// list never repeats a statue, so the statue count bounds it; they are sized
// when the track's statues are (re)listed, never inside a step after that.
struct StatueList {
    const int *items;
    int count;
};
static int *merge_storage[2];
static int merge_capacity;

void objgrid_reserve_merge(void)
{
    int need = track_statues.count > 0 ? track_statues.count : 1;
    if (need <= merge_capacity)
        return;
    for (int *&list : merge_storage) {
        free(list);
        list = (int *)mem_alloc(sizeof(int) * (size_t)need);
    }
    merge_capacity = need;
}

// Merges two ascending lists without repeats into out (room for every statue).
static int merge_ascending(StatueList a, const GrowArray *b, int *out)
{
    const int *y = (const int *)b->data;
    int i = 0, j = 0, n = 0;
    while ((i < a.count || j < b->count) && n < merge_capacity) {
        if (j >= b->count || (i < a.count && a.items[i] < y[j]))
            out[n++] = a.items[i++];
        else if (i >= a.count || y[j] < a.items[i])
            out[n++] = y[j++];
        else {
            out[n++] = a.items[i++];
            j++;
        }
    }
    return n;
}

int objgrid_test_every_statue;

static StatueList statues_near(float x, float z)
{
    float w = terrain->world_size;
    int c0 = objgrid_cell(x - 6, w), c1 = objgrid_cell(x + 6, w);
    int r0 = objgrid_cell(z - 6, w), r1 = objgrid_cell(z + 6, w);
    if (c0 == c1 && r0 == r1) {
        const GrowArray *cell = &object_grid.cells[r0 * OBJGRID_SIDE + c0];
        return StatueList{(const int *)cell->data, cell->count};
    }
    objgrid_reserve_merge();
    int current = 0;
    StatueList merged{merge_storage[0], 0};
    for (int row = r0; row <= r1; row++)
        for (int col = c0; col <= c1; col++) {
            int *out = merge_storage[1 - current];
            merged.count = merge_ascending(merged, &object_grid.cells[row * OBJGRID_SIDE + col], out);
            merged.items = out;
            current = 1 - current;
        }
    return merged;
}

// A ball around the frame's position (as a float, like every pose the shape
// tests read) that holds the reach of every test a statue makes against the
// bike: each wheel's centre with its tube and ring, each part shape's
// position with its bound. A statue whose bound does not meet it fails every
// one of those tests, so it is skipped before any pose is read. The slack
// covers the rounding of the tests' own float sums at these coordinates.
struct BikeBall {
    float centre[3];
    float reach;
};

static BikeBall bike_statue_ball(const Bike *bike)
{
    BikeBall ball;
    const dReal *f = dBodyGetPosition(bike->frame_body);
    double top = 0;
    for (int i = 0; i < 3; i++) {
        ball.centre[i] = (float)f[i];
        top = fabs(f[i]) > top ? fabs(f[i]) : top;
    }
    struct Part {
        dBodyID body;
        float reach;
    } parts[7] = {{bike->front_contact.body,
                   bike->front_contact.ring_radius + bike->front_contact.tube_radius},
                  {bike->rear_contact.body,
                   bike->rear_contact.ring_radius + bike->rear_contact.tube_radius},
                  {bike->frame_body, bike->frame_shape ? bike->frame_shape->bound_radius : -1},
                  {bike->upper_fork_body, bike->fork_shape ? bike->fork_shape->bound_radius : -1},
                  {bike->lower_fork_body,
                   bike->lower_fork_shape ? bike->lower_fork_shape->bound_radius : -1},
                  {bike->swingarm_body,
                   bike->swingarm_shape ? bike->swingarm_shape->bound_radius : -1},
                  {bike->rider_body, bike->rider_shape ? bike->rider_shape->bound_radius : -1}};
    double reach = 0;
    for (const Part &part : parts) {
        if (!part.body || part.reach < 0)
            continue;
        const dReal *p = dBodyGetPosition(part.body);
        double d = 0;
        for (int i = 0; i < 3; i++) {
            double x = (double)(float)p[i] - ball.centre[i];
            d += x * x;
            top = fabs(p[i]) > top ? fabs(p[i]) : top;
        }
        double out = sqrt(d) + part.reach;
        reach = out > reach ? out : reach;
    }
    ball.reach = (float)(reach + 1.0 / 1024 + top * (1.0 / (1 << 20)));
    return ball;
}

void objgrid_collide_bike(Bike *bike)
{
    collide_bike_terrain(bike);
    objgrid_collide_statues(bike);
}

void objgrid_collide_statues(Bike *bike)
{
    if (!terrain || !(terrain->world_size > 0))
        return;
    const dReal *p = dBodyGetPosition(bike->frame_body);
    StatueList list = statues_near((float)p[0], (float)p[2]);
    if (list.count == 0)
        return;
    BikeBall ball = bike_statue_ball(bike);
    for (int i = 0; i < list.count; i++) {
        int index = list.items[i];
        Statue *s = track_statue(index);
        if (!s || !s->shape)
            continue;
        const float position[3] = {s->x, s->y, s->z};
        double apart = 0;
        for (int k = 0; k < 3; k++) {
            double x = (double)position[k] - ball.centre[k];
            apart += x * x;
        }
        double reach = (double)ball.reach + s->shape->bound_radius;
        if (!(apart < reach * reach) && !objgrid_test_every_statue)
            continue;
        if (collide_bike_object(bike, s->shape, nullptr, position, s->rotation))
            s->hit_tick = race_clock.tick;
    }
}

// A sphere around the frame body that holds every shape and wheel of the
// bike as it stands now.
static float bike_measure_reach(const Bike *bike, const dReal *centre)
{
    struct Part {
        const Shape *shape;
        dBodyID body;
    } parts[7] = {{bike->front_wheel_shape, bike->front_wheel_body},
                  {bike->rear_wheel_shape, bike->rear_wheel_body},
                  {bike->frame_shape, bike->frame_body},
                  {bike->fork_shape, bike->upper_fork_body},
                  {bike->lower_fork_shape, bike->lower_fork_body},
                  {bike->swingarm_shape, bike->swingarm_body},
                  {bike->rider_shape, bike->rider_body}};
    float reach = 0;
    for (int i = 0; i < 7; i++) {
        float r = parts[i].shape ? parts[i].shape->bound_radius : 0;
        if (i < 2) {
            const WheelContact *wc = i == 0 ? &bike->front_contact : &bike->rear_contact;
            r = fmaxf(r, wc->ring_radius + wc->tube_radius);
        }
        if (!parts[i].shape && i >= 2)
            continue;
        const dReal *p = dBodyGetPosition(parts[i].body);
        double dx = p[0] - centre[0], dy = p[1] - centre[1], dz = p[2] - centre[2];
        reach = fmaxf(reach, (float)sqrt(dx * dx + dy * dy + dz * dz) + r);
    }
    return reach;
}

// The reach, measured once per tick (and again whenever the frame moved).
static float bike_reach(Bike *bike, const dReal *centre)
{
    if (bike->reach_tick != race_clock.tick || bike->reach_at[0] != (float)centre[0] ||
        bike->reach_at[1] != (float)centre[1] || bike->reach_at[2] != (float)centre[2]) {
        bike->reach = bike_measure_reach(bike, centre);
        bike->reach_tick = race_clock.tick;
        for (int i = 0; i < 3; i++)
            bike->reach_at[i] = (float)centre[i];
    }
    return bike->reach;
}

int collide_bike_bike(Bike *a, Bike *b)
{
    // bikes whose bounding spheres do not meet cannot touch: the common case
    const dReal *pa = dBodyGetPosition(a->frame_body), *pb = dBodyGetPosition(b->frame_body);
    double dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
    double apart = dx * dx + dy * dy + dz * dz;
    float reach = bike_reach(a, pa) + bike_reach(b, pb);
    if (apart >= (double)reach * reach)
        return 0;
    int tick = race_clock.tick;
    int force_mode = a->last_bike_contact_tick == tick || b->last_bike_contact_tick == tick;
    struct Part {
        Shape *shape;
        dBodyID body;
    } parts[7] = {{a->front_wheel_shape, a->front_wheel_body},
                  {a->rear_wheel_shape, a->rear_wheel_body},
                  {a->frame_shape, a->frame_body},
                  {a->fork_shape, a->upper_fork_body},
                  {a->lower_fork_shape, a->lower_fork_body},
                  {a->swingarm_shape, a->swingarm_body},
                  {a->rider_shape, a->rider_body}};
    int touching = 0;
    for (const Part &part : parts) {
        if (!part.shape)
            continue;
        float position[3], rotation[9];
        bike_body_pose(part.body, position, rotation);
        touching |= collide_bike_shape(b, part.shape, part.body, position, rotation, force_mode);
    }
    if (touching) {
        a->last_bike_contact_tick = b->last_bike_contact_tick = tick;
        memset(a->robot_fields.followed_line_ids, 0, sizeof a->robot_fields.followed_line_ids);
        memset(b->robot_fields.followed_line_ids, 0, sizeof b->robot_fields.followed_line_ids);
    }
    return touching;
}

int bike_hook_noop(Bike *)
{
    return 0;
}
