// scenario.cpp — the scenario world.

#include "tests/bike/scenario.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "bike/bike_contacts.h"
#include "bike/bike_feet.h"
#include "bike/bike_physics.h"
#include "bike/bike_state.h"
#include "bike/physics.h"
#include "bike/race_values.h"
#include "resources/shape.h"
#include "terrain/clods.h"
#include "terrain/tiles.h"

namespace {

// Builds a world for bikes and advances it 1/128 s at a time. A Scenario installs a terrain or
// uses the loaded one, add_bike places bikes on it, and step makes contacts, throws roost, steps
// the physics, runs each bike's control step and checks that the results are finite. The recorder
// fills recorded, which lives outside the class, and the terrain, clock, observer and contact
// group are global too, so scenarios should not overlap.
std::vector<RecordedContact> recorded;

void record_contact(const dContact *c, dBodyID b1, dBodyID b2)
{
    RecordedContact r;
    r.mode = c->surface.mode;
    r.mu = (float)c->surface.mu;
    for (int i = 0; i < 3; i++)
        r.fdir1[i] = (float)c->fdir1[i];
    r.depth = (float)c->geom.depth;
    r.b1 = b1;
    r.b2 = b2;
    recorded.push_back(r);
}

// The starter track's dirt: grip falling with slip, rolling resistance
// rising with speed, a roost and a splash.
void dirt_surface(TileSurface *s)
{
    // The defaults go in first so that the values set below replace them; the roost types are
    // treated likewise.
    tile_surface_defaults(s);
    const float fv[3] = {1.15f, 1.0f, 0.85f}, fs[3] = {8, 40, 90};
    for (int i = 0; i < 3; i++) {
        s->friction_value[i] = fv[i];
        s->friction_speed[i] = fs[i];
    }
    s->roll_a[0] = 6, s->roll_b[0] = 18, s->roll_speed[0] = 4;
    s->roll_a[1] = 8, s->roll_b[1] = 24, s->roll_speed[1] = 60;
    for (RoostParams &p : s->roost_types)
        tile_roost_defaults(&p);
    RoostParams *r = &s->roost_types[0];
    r->kind = 1, r->count = 12, r->dig = 1, r->size = 0.3f, r->grow = 3, r->drag = 0.6f;
    RoostParams *w = &s->roost_types[1];
    w->kind = 2, w->count = 4, w->dig = 0.5f, w->size = 0.5f, w->grow = 6, w->drag = 1;
}

// A slope is 0 at x = 256, so param 0.1 gives 10 ft at x = 356. A ramp with param 256 is 1.5 ft
// high at z = 250, 3 ft at z = 244 and 0 beyond. Heights are sampled every 4 ft, so param should
// be a multiple of 4 for a sample to fall on the lip.
float ground_at(GroundKind kind, float param, float x, float z)
{
    switch (kind) {
    case GROUND_SLOPE:
        return (x - 256) * param;
    case GROUND_RAMP: {
        // for a bike riding towards -z: rises from z = param over 12 ft to
        // a 3 ft lip, then drops away
        float d = param - z;
        return d >= 0 && d <= 12 ? 3 * d / 12 : 0;
    }
    default:
        return 0;
    }
}

std::string sphere_line(const float c[3], float radius, float mu, float k, float damping)
{
    char text[160];
    snprintf(text, sizeof text, "%.4f %.4f %.4f %.4f %g %g %g\n", c[0], c[1], c[2], radius, mu, k,
             damping);
    return text;
}

// A shape file of spheres given at bike points, relative to origin.
std::string part_file(const std::vector<std::vector<float>> &spheres, const float origin[3])
{
    std::string text = std::to_string(spheres.size()) + "\n";
    for (const auto &s : spheres) {
        // Each entry is x, y, z, radius; subtracting the origin turns bike coordinates into those
        // of the part's own body.
        const float c[3] = {s[0] - origin[0], s[1] - origin[1], s[2] - origin[2]};
        text += sphere_line(c, s[3], 0.4f, 10000, 1000);
    }
    return text;
}

// Eight spheres 45 degrees apart around the x axis, which is the axle. Their centres lie on the
// ring, so each reaches out to ring + tube, the tyre's outer radius.
std::string wheel_file(float ring, float tube)
{
    std::string text = "8\n";
    for (int i = 0; i < 8; i++) {
        float a = 2 * 3.14159265f * i / 8;
        const float c[3] = {0, cosf(a) * ring, sinf(a) * ring};
        text += sphere_line(c, tube, 1, 25000, 2500);
    }
    return text;
}

Shape *load_shape(const TempDir &dir, const char *name, const std::string &text)
{
    std::string path = dir.file(name);
    write_bytes(path, text.data(), text.size());
    return shape_load(path.c_str());
}

void load_shapes(Bike *b, const TempDir &dir)
{
    const BikeInfo *info = &b->info;
    const float *o = info->frame_origin;
    b->frame_shape = load_shape(dir, "frame.shp",
                                part_file({{0, 1.55f, 3.55f, 0.55f}, {0, 2.7f, 3.2f, 0.4f},
                                           {0, 2.85f, 4.4f, 0.35f}, {0, 2.8f, 5.4f, 0.3f},
                                           {0, 2.8f, 2.3f, 0.3f}},
                                          o));
    const float *u = info->upper_fork_origin;
    b->fork_shape = load_shape(dir, "fork.shp", part_file({{u[0], u[1], u[2], 0.3f}}, u));
    const float *sw = info->swingarm_origin;
    // Halfway between the swingarm pivot and the rear axle; one sphere goes 0.42 to each side of
    // it.
    float mid[3];
    for (int i = 0; i < 3; i++)
        mid[i] = (info->swingarm_pivot[i] + info->rear_wheel.position[i]) / 2;
    b->swingarm_shape = load_shape(
        dir, "swingarm.shp",
        part_file({{mid[0] - 0.42f, mid[1], mid[2], 0.15f}, {mid[0] + 0.42f, mid[1], mid[2], 0.15f}},
                  sw));
    std::string rider = "3\n";
    // The rider's spheres, like the wheels', are already in the part's own frame, so no origin is
    // subtracted.
    const float torso[3] = {0, 0.1f, 0.1f}, chest[3] = {0, 0.55f, -0.3f};
    const float head[3] = {0, 0.808383f, -0.94336945f};
    rider += sphere_line(torso, 0.55f, 0.6f, 5000, 500);
    rider += sphere_line(chest, 0.5f, 0.6f, 5000, 500);
    rider += sphere_line(head, 0.5f, 0.6f, 5000, 500);
    b->rider_shape = load_shape(dir, "rider.shp", rider);
    b->front_wheel_shape = load_shape(dir, "front_wheel.shp",
                                      wheel_file(info->front_wheel.ring_radius, info->front_wheel.tube_radius));
    b->rear_wheel_shape = load_shape(dir, "rear_wheel.shp",
                                     wheel_file(info->rear_wheel.ring_radius, info->rear_wheel.tube_radius));
}

bool finite3(const dReal *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

}  // namespace

ScenarioGround::ScenarioGround(GroundKind kind, float param) : previous_(terrain)
{
    memset(&ground_, 0, sizeof ground_);
    ground_.grid_shift = 6;
    ground_.dim = 129;
    ground_.cell_size = 4;
    ground_.inv_cell_size = 0.25f;
    ground_.tile_size = 8;
    ground_.world_size = 512;
    // 129 samples 4 ft apart span 128 cells, or 512 ft, with x running fastest. The 64 x 64 tiles
    // of 8 ft cover the same square, and all hold 0, so surfaces[0] applies everywhere.
    heights_.resize(129 * 129);
    float lo = 1e9f, hi = -1e9f;
    for (int k = 0; k < 129; k++)
        for (int i = 0; i < 129; i++) {
            float h = ground_at(kind, param, i * 4.0f, k * 4.0f);
            heights_[i + k * 129] = h;
            lo = std::min(lo, h);
            hi = std::max(hi, h);
        }
    ground_.height_min = lo;
    ground_.height_max = hi;
    ground_.heights = heights_.data();
    tilemap_.assign(64 * 64, 0);
    ground_.tilemap = tilemap_.data();
    ground_.tile_count = 1;
    dirt_surface(&ground_.surfaces[0]);
    // Installed last, once the record is complete. It points into this object's own vectors, so
    // they must not be resized while it is in use.
    terrain = &ground_;
}

ScenarioGround::~ScenarioGround()
{
    // Puts back what was installed at construction, so nested grounds have to end in reverse
    // order.
    terrain = previous_;
}

// Leaves ground_ null and terrain untouched, so a track must be loaded before add_bike asks for
// the ground height.
Scenario::Scenario(OnLoadedTrack)
{
    race_clock = RaceClock{};
    recorded.clear();
    bike_contact_observer = record_contact;
    roost_reset();
}

Scenario::Scenario(GroundKind kind, float param) : ground_(new ScenarioGround(kind, param))
{
    race_clock = RaceClock{};
    recorded.clear();
    bike_contact_observer = record_contact;
    roost_reset();
}

Scenario::~Scenario()
{
    // The order matters: recording stops, the bikes leave bike_slots so that no slot points at a
    // destroyed bike, and then they are destroyed. The ground is a member and goes after this
    // body, so terrain stays valid throughout.
    bike_contact_observer = nullptr;
    for (Bike *b : bikes)
        for (int i = 0; i < MAX_RIDERS; i++)
            if (bike_slots[i] == b)
                bike_slots[i] = nullptr;
    owned_.clear();
    dJointGroupEmpty(contact_group);
    roost_reset();
}

Bike *Scenario::add_bike(float x, float z, float heading, bool shapes, const char *model)
{
    // The Scenario keeps ownership; the returned pointer is good until it is destroyed.
    owned_.push_back(make_bike(model));
    Bike *b = owned_.back().get();
    if (shapes)
        load_shapes(b, files_);
    b->slot = (int)bikes.size();
    bike_reset_pose(b);
    if (heading != 0)
        bike_rotate(b, 0, 1, 0, heading);
    // the lower wheel's tyre just touches the ground
    const WheelParams *w[2] = {&b->info.front_wheel, &b->info.rear_wheel};
    // The wheel needing the larger lift decides: a tyre of radius 1.1 with its centre at 1.0 needs
    // 0.1. Turning about y leaves these heights as they were.
    float lift = 0;
    for (const WheelParams *wp : w)
        lift = std::max(lift, wp->ring_radius + wp->tube_radius - wp->position[1]);
    float h = bike_ground_height(terrain, x, z);
    bike_translate(b, x, h + lift, z);
    bikes.push_back(b);
    return b;
}

void Scenario::set_speed(Bike *b, float speed)
{
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(b, bodies);
    dVector3 f;
    dBodyVectorToWorld(b->frame_body, 0, 0, -1, f);
    for (dBodyID body : bodies)
        dBodySetLinearVel(body, f[0] * speed, f[1] * speed, f[2] * speed);
    const WheelContact *wc[2] = {&b->front_contact, &b->rear_contact};
    for (const WheelContact *c : wc) {
        dVector3 x;
        dBodyVectorToWorld(c->body, 1, 0, 0, x);
        // Rolling without slip: 30 ft/s on a 1 ft tyre gives -30 rad/s. It is negative because
        // forward is -z, so the bottom of the tyre moves back as fast as the wheel moves on and
        // stands still on the ground.
        float spin = -speed / (c->ring_radius + c->tube_radius);
        dBodySetAngularVel(c->body, x[0] * spin, x[1] * spin, x[2] * spin);
    }
}

bool Scenario::step()
{
    recorded.clear();
    for (Bike *b : bikes)
        objgrid_collide_bike(b);
    std::vector<Bike *> order = bikes;
    // Fastest first, which settles which bike of a pair is passed first; the stable sort keeps
    // equal speeds in the order added, so runs repeat.
    std::stable_sort(order.begin(), order.end(),
                     [](Bike *a, Bike *b) { return bike_speed(a) > bike_speed(b); });
    for (size_t i = 0; i < order.size(); i++)
        for (size_t j = i + 1; j < order.size(); j++)
            collide_bike_bike(order[i], order[j]);
    // The bike that goes first changes with the tick: with three bikes, tick 4 gives the order 1,
    // 2, 0.
    for (size_t i = 0; i < bikes.size(); i++)
        bike_roost_step(bikes[(i + race_clock.tick) % bikes.size()], 1);
    dWorldStep(physics_world, 1.0 / 128);
    // Contact joints serve one world step; left in the group, they would act again in the next.
    dJointGroupEmpty(contact_group);
    if (after_world_step)
        after_world_step();
    for (Bike *b : bikes)
        bike_step(b, 1);
    race_clock.tick++;
    roost_reset();
    // Once false, finite_ stays false, so later steps report failure too.
    for (Bike *b : bikes)
        finite_ = finite_ && bike_is_finite(b);
    return finite_;
}

bool Scenario::run(float seconds)
{
    // Rounds to the nearest step: 0.1 s is 12.8 steps and runs 13. With no steps to run the result
    // is true.
    int steps = (int)(seconds * 128 + 0.5f);
    for (int i = 0; i < steps; i++)
        if (!step())
            return false;
    return true;
}

const std::vector<RecordedContact> &Scenario::contacts() const
{
    // The reference is to the shared list, which the next step empties; copy it to compare steps.
    return recorded;
}

float bike_speed(const Bike *bike)
{
    const dReal *v = dBodyGetLinearVel(bike->frame_body);
    return (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void frame_position(const Bike *bike, float out[3])
{
    const dReal *p = dBodyGetPosition(bike->frame_body);
    out[0] = (float)p[0];
    out[1] = (float)p[1];
    out[2] = (float)p[2];
}

// Beyond the bodies, a NaN engine speed or a clutch angle that is not finite also gives false.
bool bike_is_finite(const Bike *bike)
{
    dBodyID bodies[BIKE_BODIES];
    bike_bodies(bike, bodies);
    for (dBodyID body : bodies)
        if (!finite3(dBodyGetPosition(body), 3) || !finite3(dBodyGetQuaternion(body), 4) ||
            !finite3(dBodyGetLinearVel(body), 3) || !finite3(dBodyGetAngularVel(body), 3))
            return false;
    return bike->engine_speed == bike->engine_speed && std::isfinite(bike->clutch_angle);
}
