// The contact passes' shortcuts against the plain passes they stand in for:
// part shapes over the highest ground under them, and statues beyond the
// bike's bounding ball. Each compares every joint made and every record left
// on many random states, including states at the edge of the shortcut.

#include <gtest/gtest.h>
#include <math.h>

#include <array>
#include <random>
#include <vector>

#include "bike/bike_contacts.h"
#include "bike/bike_feet.h"
#include "bike/bike_physics.h"
#include "bike/bike_state.h"
#include "bike/physics.h"
#include "bike/race_values.h"
#include "resources/shape.h"
#include "terrain/object_grid.h"
#include "terrain/track.h"
#include "terrain/track_objects.h"
#include "tests/bike/scenario.h"
#include "tests/bike/shape_fixture.h"

namespace {

// Every field of a contact joint as the bike made it.
struct Joint {
    float values[15];
    dBodyID b1, b2;
    bool operator==(const Joint &o) const
    {
        for (int i = 0; i < 15; i++)
            if (!(values[i] == o.values[i]))
                return false;
        return b1 == o.b1 && b2 == o.b2;
    }
};

std::vector<Joint> joints;

void record(const dContact *c, dBodyID b1, dBodyID b2)
{
    Joint j;
    float *v = j.values;
    for (int i = 0; i < 3; i++) {
        v[i] = (float)c->geom.pos[i];
        v[3 + i] = (float)c->geom.normal[i];
        v[6 + i] = (float)c->fdir1[i];
    }
    v[9] = (float)c->geom.depth;
    v[10] = (float)c->surface.mu;
    v[11] = (float)c->surface.soft_erp;
    v[12] = (float)c->surface.soft_cfm;
    v[13] = (float)c->surface.mode;
    v[14] = 0;
    j.b1 = b1;
    j.b2 = b2;
    joints.push_back(j);
}

ShapeSphere ball(float x, float y, float z, float r)
{
    ShapeSphere s{};
    s.centre[0] = x, s.centre[1] = y, s.centre[2] = z;
    s.radius = r;
    s.friction = 0.6f;
    s.spring = 12000;
    s.damping = 1200;
    return s;
}

// A random rotation, row-major.
void random_rotation(std::mt19937 &rng, float out[9])
{
    std::uniform_real_distribution<double> u(-1, 1);
    double q[4], n = 0;
    do {
        n = 0;
        for (double &x : q) {
            x = u(rng);
            n += x * x;
        }
    } while (n > 1 || n < 1e-3);
    for (double &x : q)
        x /= sqrt(n);
    double w = q[0], x = q[1], y = q[2], z = q[3];
    const double m[9] = {1 - 2 * (y * y + z * z), 2 * (x * y - w * z),     2 * (x * z + w * y),
                         2 * (x * y + w * z),     1 - 2 * (x * x + z * z), 2 * (y * z - w * x),
                         2 * (x * z - w * y),     2 * (y * z + w * x),     1 - 2 * (x * x + y * y)};
    for (int i = 0; i < 9; i++)
        out[i] = (float)m[i];
}

// 33 x 33 rough heights 3 ft apart, with a few sharp spikes.
Terrain rough_ground(std::vector<float> *heights, std::mt19937 &rng)
{
    std::uniform_real_distribution<float> h(-1.5f, 1.5f);
    heights->assign(33 * 33, 0);
    for (int k = 0; k < 33; k++)
        for (int i = 0; i < 33; i++)
            (*heights)[k * 33 + i] = (i * 7 + k * 3) % 29 == 0 ? 3.5f : h(rng);
    return grid_33(heights);
}

// The highest vertex of the cells under x0..x1, z0..z1 (clamped to the grid).
float highest_under(const Terrain &t, double x0, double x1, double z0, double z1)
{
    int i0 = (int)floor(x0 / t.cell_size), i1 = (int)ceil(x1 / t.cell_size);
    int j0 = (int)floor(z0 / t.cell_size), j1 = (int)ceil(z1 / t.cell_size);
    float top = -1e30f;
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) {
            int col = std::min(std::max(i, 0), t.dim - 1), row = std::min(std::max(j, 0), t.dim - 1);
            top = std::max(top, t.heights[col + row * t.dim]);
        }
    return top;
}

}  // namespace

// Part shapes of one to five spheres at random poses over rough ground, some
// with their lowest sphere a hair above, at or below the highest ground
// under the whole shape: the same joints and answer with the shortcut as
// with every sphere probed.
TEST(ShapeTerrainShortcut, SpheresOverTheHighestGroundGiveThePlainContacts)
{
    std::mt19937 rng(23);
    std::vector<float> heights;
    Terrain t = rough_ground(&heights, rng);
    std::vector<std::array<double, 3>> spikes;
    for (int k = 1; k < 32; k++)
        for (int i = 1; i < 32; i++)
            if (heights[k * 33 + i] == 3.5f)
                spikes.push_back({3.0 * i, 3.5, 3.0 * k});
    std::uniform_real_distribution<float> unit_value(0, 1);
    dBodyID body = dBodyCreate(physics_world);
    dJointGroupEmpty(contact_group);
    bike_contact_observer = record;
    const double offsets[] = {-2e-3, -1e-6, 0, 1e-6, 2e-3};
    int touching = 0, states = 6000;
    for (int i = 0; i < states; i++) {
        std::vector<ShapeSphere> spheres;
        int count = 1 + (int)(unit_value(rng) * 5);
        for (int k = 0; k < count; k++)
            spheres.push_back(ball(4 * unit_value(rng) - 2, 2 * unit_value(rng) - 1,
                                   4 * unit_value(rng) - 2, 0.1f + 0.7f * unit_value(rng)));
        if (i % 8 == 4)
            spheres.resize(1);
        TestShape shape(spheres);
        float position[3] = {3 + 90 * unit_value(rng), 0, 3 + 90 * unit_value(rng)}, rotation[9];
        random_rotation(rng, rotation);
        // the spheres' centres relative to the position, and the span of the shape
        double lowest = 1e30, x0 = 1e30, x1 = -1e30, z0 = 1e30, z1 = -1e30;
        for (const ShapeSphere &s : spheres) {
            double w[3];
            for (int r = 0; r < 3; r++)
                w[r] = rotation[r * 3] * s.centre[0] + rotation[r * 3 + 1] * s.centre[1] +
                       rotation[r * 3 + 2] * s.centre[2];
            lowest = std::min(lowest, w[1] - s.radius);
            x0 = std::min(x0, position[0] + w[0] - s.radius);
            x1 = std::max(x1, position[0] + w[0] + s.radius);
            z0 = std::min(z0, position[2] + w[2] - s.radius);
            z1 = std::max(z1, position[2] + w[2] + s.radius);
        }
        if (i % 4 == 2) {
            // one sphere against a spike's tip from beside it, in or just out
            // of reach: the spike lies in a column or row only its own span reaches
            int spike = (int)(unit_value(rng) * spikes.size()) % (int)spikes.size();
            const ShapeSphere &one = spheres[i / 4 % spheres.size()];
            double w[3], dir[3] = {0, 0, 0};
            for (int r = 0; r < 3; r++)
                w[r] = rotation[r * 3] * one.centre[0] + rotation[r * 3 + 1] * one.centre[1] +
                       rotation[r * 3 + 2] * one.centre[2];
            dir[i / 8 % 2 ? 0 : 2] = i / 16 % 2 ? 1 : -1;
            double reach = one.radius + 0.02 * (unit_value(rng) - 0.5);
            for (int r = 0; r < 3; r++)
                position[r] = (float)(spikes[spike][r] + dir[r] * reach - w[r]);
        } else if (i % 8 == 4) {
            // one sphere just clear of the ground of its own column or row,
            // a cell from a spike that the slope rising to it reaches
            const double *spike = spikes[(i / 8) % spikes.size()].data();
            int axis = i / 16 % 2 ? 0 : 2, side = i / 32 % 2 ? 1 : -1;
            const ShapeSphere &one = spheres[0];
            double w[3], at[3] = {spike[0], 0, spike[2]};
            for (int r = 0; r < 3; r++)
                w[r] = rotation[r * 3] * one.centre[0] + rotation[r * 3 + 1] * one.centre[1] +
                       rotation[r * 3 + 2] * one.centre[2];
            at[axis] += side * (3 + 1e-3);
            double lo[3], hi[3];
            for (int r = 0; r < 3; r += 2) {
                lo[r] = at[r] - one.radius;
                hi[r] = at[r] + one.radius;
            }
            (side > 0 ? lo : hi)[axis] = at[axis];   // the spike's side left out
            at[1] = highest_under(t, lo[0], hi[0], lo[2], hi[2]) + one.radius + 1e-3;
            for (int r = 0; r < 3; r++)
                position[r] = (float)(at[r] - w[r]);
        } else if (i % 2)
            position[1] = (float)(highest_under(t, x0, x1, z0, z1) - lowest + offsets[i / 2 % 5]);
        else
            position[1] = (float)(heights[(int)(position[0] / 3) + 33 * (int)(position[2] / 3)] +
                                  3.5 * unit_value(rng) - 0.5 - lowest);

        int answers[2];
        std::vector<Joint> made[2];
        for (int every : {1, 0}) {
            shape_test_every_sphere = every;
            joints.clear();
            answers[every] = collide_shape_terrain(&shape.inst, body, position, rotation, &t);
            dJointGroupEmpty(contact_group);
            made[every] = joints;
        }
        shape_test_every_sphere = 0;
        ASSERT_EQ(answers[0], answers[1]) << "state " << i;
        ASSERT_EQ(made[0].size(), made[1].size()) << "state " << i;
        for (size_t k = 0; k < made[0].size(); k++)
            ASSERT_TRUE(made[0][k] == made[1][k]) << "state " << i << " joint " << k;
        touching += answers[1];
    }
    bike_contact_observer = nullptr;
    dBodyDestroy(body);
    // both touching and clear shapes were seen
    EXPECT_GT(touching, states / 10);
    EXPECT_LT(touching, states * 9 / 10);
}

// A whole bike at random poses over rough ground, from high above to lying
// in it: the same joints, answer and trouble state when part shapes clear of
// the ground under their bound are passed over as when every sphere is probed.
TEST(ShapeTerrainShortcut, ABikesPartsOverRoughGroundGiveThePlainContacts)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256, 0, true);
    std::mt19937 rng(41);
    std::vector<float> heights;
    Terrain rough = rough_ground(&heights, rng);
    Terrain *saved_terrain = terrain;
    terrain = &rough;
    std::uniform_real_distribution<float> unit_value(0, 1);
    dJointGroupEmpty(contact_group);
    bike_contact_observer = record;
    int parts_down = 0, states = 3000;
    for (int i = 0; i < states; i++) {
        bike_reset_pose(b);
        float axis[3] = {unit_value(rng) - 0.5f, unit_value(rng) - 0.5f, unit_value(rng) - 0.5f};
        bike_rotate(b, axis[0], axis[1], axis[2], 6.3f * unit_value(rng));
        const dReal *f = dBodyGetPosition(b->frame_body);
        float x = 8 + 80 * unit_value(rng), z = 8 + 80 * unit_value(rng);
        float y = bike_ground_height(&rough, x, z) + 4 * unit_value(rng) - 0.5f;
        bike_translate(b, (float)(x - f[0]), (float)(y - f[1]), (float)(z - f[2]));
        b->crash_timer = 1;   // no crash: both passes see the same bike
        WheelContact wheels[2] = {b->front_contact, b->rear_contact};
        int answers[2], trouble[2];
        std::vector<Joint> made[2];
        for (int every : {1, 0}) {
            shape_test_every_sphere = every;
            b->front_contact = wheels[0];
            b->rear_contact = wheels[1];
            b->trouble = 0;
            joints.clear();
            answers[every] = collide_bike_terrain(b);
            dJointGroupEmpty(contact_group);
            made[every] = joints;
            trouble[every] = b->trouble;
        }
        shape_test_every_sphere = 0;
        ASSERT_EQ(answers[0], answers[1]) << "state " << i;
        ASSERT_EQ(trouble[0], trouble[1]) << "state " << i;
        ASSERT_EQ(made[0].size(), made[1].size()) << "state " << i;
        for (size_t k = 0; k < made[0].size(); k++)
            ASSERT_TRUE(made[0][k] == made[1][k]) << "state " << i << " joint " << k;
        parts_down += trouble[1];
    }
    bike_contact_observer = nullptr;
    b->crash_timer = 0;
    terrain = saved_terrain;
    // parts both down and clear were seen
    EXPECT_GT(parts_down, states / 20);
    EXPECT_LT(parts_down, states * 19 / 20);
}

// A bike at random poses among statues at random distances, many just
// inside or outside the bike's bounding ball (reach from the frame to every
// wheel's tyre and part shape's bound, worked out here) widened by the
// statue's bound: the same joints, hit ticks and wheel records with the
// shortcut as with every statue tested.
TEST(StatueShortcut, StatuesBeyondTheBikesBallGiveThePlainContacts)
{
    Scenario s;
    Bike *b = s.add_bike(256, 256, 0, true);
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> unit_value(0, 1);
    TestShape post({ball(0, 0, 0, 0.4f)});
    TestShape bale({ball(-1, 0, 0, 0.8f), ball(0, 0.2f, 0, 0.8f), ball(1, 0, 0, 0.8f)});
    TestShape gate({ball(-2, 1, 0, 0.3f), ball(0, 1, 0, 0.3f), ball(2, 1, 0, 0.3f),
                   ball(0, 0, 0.5f, 1.2f)});
    Shape *shapes[3] = {&post.inst, &bale.inst, &gate.inst};
    track_lists_init();
    const int STATUES = 6;
    for (int k = 0; k < STATUES; k++) {
        Statue st{};
        st.hit_tick = -1;
        grow_array_append(&track_statues, &st);
    }
    dJointGroupEmpty(contact_group);
    bike_contact_observer = record;
    int touching = 0, part_joints = 0, states = 1500;
    for (int i = 0; i < states; i++) {
        bike_reset_pose(b);
        float axis[3] = {unit_value(rng) - 0.5f, unit_value(rng) - 0.5f, unit_value(rng) - 0.5f};
        bike_rotate(b, axis[0], axis[1], axis[2], 6.3f * unit_value(rng));
        const dReal *f0 = dBodyGetPosition(b->frame_body);
        bike_translate(b, (float)(256 - f0[0]), (float)(3 - f0[1]), (float)(256 - f0[2]));
        for (WheelContact *wc : {&b->front_contact, &b->rear_contact})
            wc->depth = unit_value(rng) < 0.5f ? 0 : 0.1f;   // in the air or on the ground

        // every other state a bike of bare wheels, whose tyres then set its ball
        Shape **own[5] = {&b->frame_shape, &b->fork_shape, &b->lower_fork_shape,
                          &b->swingarm_shape, &b->rider_shape};
        Shape *kept[5];
        for (int k = 0; k < 5; k++) {
            kept[k] = *own[k];
            if (i % 2)
                *own[k] = nullptr;
        }
        // the bike's ball: the frame's position as a float, out to the
        // farthest tyre or part bound
        float f[3];
        for (int k = 0; k < 3; k++)
            f[k] = (float)dBodyGetPosition(b->frame_body)[k];
        double reach = 0;
        auto reach_out = [&](dBodyID body, double r) {
            const dReal *p = dBodyGetPosition(body);
            double d = 0;
            for (int k = 0; k < 3; k++)
                d += ((float)p[k] - f[k]) * ((float)p[k] - f[k]);
            reach = std::max(reach, sqrt(d) + r);
        };
        for (WheelContact *wc : {&b->front_contact, &b->rear_contact})
            reach_out(wc->body, wc->ring_radius + wc->tube_radius);
        const struct {
            dBodyID body;
            const Shape *shape;
        } parts[5] = {{b->frame_body, b->frame_shape},
                      {b->upper_fork_body, b->fork_shape},
                      {b->lower_fork_body, b->lower_fork_shape},
                      {b->swingarm_body, b->swingarm_shape},
                      {b->rider_body, b->rider_shape}};
        for (const auto &part : parts)
            if (part.shape)
                reach_out(part.body, part.shape->bound_radius);

        for (int k = 0; k < STATUES; k++) {
            Statue *st = track_statue(k);
            st->shape = shapes[(i + k) % 3];
            random_rotation(rng, st->rotation);
            double dir[3], n = 0;
            do {
                n = 0;
                for (double &x : dir) {
                    x = 2 * unit_value(rng) - 1;
                    n += x * x;
                }
            } while (n > 1 || n < 1e-3);
            double edge = reach + st->shape->bound_radius;
            double distance = k % 2 ? edge + 1e-3 * (2 * unit_value(rng) - 1)
                                    : (edge + 0.5) * unit_value(rng);
            st->x = (float)(f[0] + dir[0] / sqrt(n) * distance);
            st->y = (float)(f[1] + dir[1] / sqrt(n) * distance);
            st->z = (float)(f[2] + dir[2] / sqrt(n) * distance);
            st->hit_tick = -1;
        }
        if (i % 3 == 0) {
            // the post just touching a part sphere from outside, or a tyre
            // at its ring point farthest from the frame, so that the parts'
            // and wheels' own reach decides
            Statue *st = track_statue(0);
            st->shape = &post.inst;
            double at[3], out[3], gap = post.local[0].radius + 0.1 * unit_value(rng) - 0.05;
            int pick = i % 2 ? i / 6 % 2 : i / 6 % 7;
            if (pick < 2) {
                WheelContact *wc = pick ? &b->rear_contact : &b->front_contact;
                const dReal *w = dBodyGetPosition(wc->body);
                dVector3 axle;
                dBodyVectorToWorld(wc->body, wc->axle[0], wc->axle[1], wc->axle[2], axle);
                double from[3], along = 0, aa = 0, len = 0;
                for (int k = 0; k < 3; k++) {
                    from[k] = w[k] - f[k];
                    along += from[k] * axle[k];
                    aa += axle[k] * axle[k];
                }
                for (int k = 0; k < 3; k++) {
                    from[k] -= axle[k] * along / aa;
                    len += from[k] * from[k];
                }
                for (int k = 0; k < 3; k++) {
                    out[k] = from[k] / sqrt(len);
                    at[k] = w[k] + out[k] * wc->ring_radius;
                }
                gap += wc->tube_radius;
            } else {
                const struct {
                    dBodyID body;
                    Shape *shape;
                } parts[5] = {{b->frame_body, b->frame_shape},
                              {b->upper_fork_body, b->fork_shape},
                              {b->lower_fork_body, b->lower_fork_shape},
                              {b->swingarm_body, b->swingarm_shape},
                              {b->rider_body, b->rider_shape}};
                auto part = parts[pick - 2].shape ? parts[pick - 2] : parts[0];
                const Shape *tmpl = part.shape->template_shape ? part.shape->template_shape
                                                               : part.shape;
                // the sphere that sets the part's bound, met from beyond it
                int far = 0;
                auto extent = [&](int k) {
                    const float *q = tmpl->spheres[k].centre;
                    return sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]) + tmpl->spheres[k].radius;
                };
                for (int k = 1; k < tmpl->count; k++)
                    if (extent(k) > extent(far))
                        far = k;
                const ShapeSphere &sp = tmpl->spheres[i / 42 % 2 ? far : i % tmpl->count];
                dVector3 world;
                dBodyGetRelPointPos(part.body, sp.centre[0], sp.centre[1], sp.centre[2], world);
                const dReal *origin = dBodyGetPosition(part.body);
                double len = 0;
                for (int k = 0; k < 3; k++) {
                    at[k] = world[k];
                    out[k] = world[k] - origin[k] + 1e-3 * (unit_value(rng) - 0.5);
                    len += out[k] * out[k];
                }
                for (double &x : out)
                    x /= sqrt(len);
                gap += sp.radius;
            }
            st->x = (float)(at[0] + out[0] * gap);
            st->y = (float)(at[1] + out[1] * gap);
            st->z = (float)(at[2] + out[2] * gap);
        }
        objgrid_rebuild();
        race_clock.tick = i;

        WheelContact saved[2] = {b->front_contact, b->rear_contact};
        std::vector<Joint> made[2];
        WheelContact after[2][2];
        int hits[2][STATUES];
        for (int every : {1, 0}) {
            objgrid_test_every_statue = every;
            b->front_contact = saved[0];
            b->rear_contact = saved[1];
            for (int k = 0; k < STATUES; k++)
                track_statue(k)->hit_tick = -1;
            joints.clear();
            objgrid_collide_statues(b);
            dJointGroupEmpty(contact_group);
            made[every] = joints;
            after[every][0] = b->front_contact;
            after[every][1] = b->rear_contact;
            for (int k = 0; k < STATUES; k++)
                hits[every][k] = track_statue(k)->hit_tick;
        }
        objgrid_test_every_statue = 0;
        ASSERT_EQ(made[0].size(), made[1].size()) << "state " << i;
        for (size_t k = 0; k < made[0].size(); k++)
            ASSERT_TRUE(made[0][k] == made[1][k]) << "state " << i << " joint " << k;
        for (int k = 0; k < STATUES; k++)
            ASSERT_EQ(hits[0][k], hits[1][k]) << "state " << i << " statue " << k;
        for (int w = 0; w < 2; w++) {
            ASSERT_EQ(after[0][w].depth, after[1][w].depth) << "state " << i;
            for (int k = 0; k < 3; k++) {
                ASSERT_EQ(after[0][w].point[k], after[1][w].point[k]) << "state " << i;
                ASSERT_EQ(after[0][w].normal[k], after[1][w].normal[k]) << "state " << i;
            }
        }
        // the first statue against the bike as its parts' own tests make it:
        // both tyres, then each part shape at its pose
        {
            Statue *st = track_statue(0);
            const float at[3] = {st->x, st->y, st->z};
            std::vector<Joint> whole, piecewise;
            b->front_contact = saved[0];
            b->rear_contact = saved[1];
            joints.clear();
            int hit = collide_bike_shape(b, st->shape, nullptr, at, st->rotation, 0);
            dJointGroupEmpty(contact_group);
            whole = joints;
            b->front_contact = saved[0];
            b->rear_contact = saved[1];
            joints.clear();
            int hits = collide_shape_wheel(st->shape, nullptr, at, st->rotation, &b->front_contact, 0);
            hits |= collide_shape_wheel(st->shape, nullptr, at, st->rotation, &b->rear_contact, 0);
            for (int k = 0; k < 5; k++) {
                Shape *part = *own[k];
                dBodyID body = k == 0   ? b->frame_body
                               : k == 1 ? b->upper_fork_body
                               : k == 2 ? b->lower_fork_body
                               : k == 3 ? b->swingarm_body
                                        : b->rider_body;
                if (!part)
                    continue;
                float pp[3], pr[9];
                bike_body_pose(body, pp, pr);
                hits |= collide_shape_shape(part, body, pp, pr, st->shape, nullptr, at,
                                            st->rotation, 0);
            }
            dJointGroupEmpty(contact_group);
            piecewise = joints;
            ASSERT_EQ(hit, hits) << "state " << i;
            ASSERT_EQ(whole.size(), piecewise.size()) << "state " << i;
            for (size_t k = 0; k < whole.size(); k++)
                ASSERT_TRUE(whole[k] == piecewise[k]) << "state " << i << " joint " << k;
        }
        for (int k = 0; k < 5; k++)
            *own[k] = kept[k];
        touching += !made[1].empty();
        for (const Joint &j : made[1])
            part_joints += j.b2 != b->front_contact.body && j.b2 != b->rear_contact.body;
    }
    bike_contact_observer = nullptr;
    race_clock.tick = 0;
    for (int k = 0; k < STATUES; k++)
        track_statue(k)->shape = nullptr;   // not the list's to free
    track_lists_free();
    // states with and without statue contacts were seen, parts among them
    EXPECT_GT(touching, states / 10);
    EXPECT_LT(touching, states * 9 / 10);
    EXPECT_GT(part_joints, 0);
}
