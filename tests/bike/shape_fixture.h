// shape_fixture.h — a shape of spheres in its own frame with its instance,
// as the loader makes them, and a small grid of ground, for the contact tests.

#pragma once

#include <math.h>

#include <vector>

#include "resources/shape.h"
#include "terrain/terrain.h"

// The bound is the largest |centre| + radius, as the loader's.
struct TestShape {
    std::vector<ShapeSphere> local, world;
    Shape tmpl{}, inst{};
    explicit TestShape(const std::vector<ShapeSphere> &spheres) : local(spheres), world(spheres)
    {
        float bound = 0;
        for (const ShapeSphere &s : spheres)
            bound = fmaxf(bound, sqrtf(s.centre[0] * s.centre[0] + s.centre[1] * s.centre[1] +
                                       s.centre[2] * s.centre[2]) +
                                     s.radius);
        tmpl.name = inst.name = "test";
        tmpl.count = inst.count = (int)spheres.size();
        tmpl.spheres = local.data();
        inst.spheres = world.data();
        inst.template_shape = &tmpl;
        tmpl.bound_radius = inst.bound_radius = bound;
    }
};

// 33 x 33 heights 3 ft apart over 96 ft, read from *heights as they are filled in.
inline Terrain grid_33(std::vector<float> *heights)
{
    Terrain t{};
    t.dim = 33;
    t.cell_size = 3;
    t.inv_cell_size = 1 / 3.0f;
    t.world_size = 96;
    t.heights = heights->data();
    return t;
}
