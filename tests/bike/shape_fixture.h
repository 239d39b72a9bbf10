// shape_fixture.h — a shape of spheres in its own frame with its instance,
// as the loader makes them, for the contact tests.

#pragma once

#include <math.h>

#include <vector>

#include "resources/shape.h"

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
