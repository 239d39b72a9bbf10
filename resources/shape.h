// shape.h — collision shapes: a handful of spheres read from ".shp" files.
//
// Every file is read once into a template kept for the whole run; each user
// gets a private copy (one block, freed with shape_free) whose spheres it may
// change. Shapes never touch OpenGL.

#pragma once

#include <stdint.h>

enum {
    SHAPE_MAX_SPHERES = 4096,
};

struct ShapeSphere {
    float centre[3];   // feet, in the body's own frame
    float radius;      // feet
    float friction;    // contact mu
    float spring;      // contact stiffness
    float damping;     // contact damping
};

// One block: this header, the spheres, then the name.
struct Shape {
    const char *name;
    int32_t count;
    ShapeSphere *spheres;
    const Shape *template_shape;   // the template a copy was made from; null in a template
    float bound_radius;            // largest |centre| + radius, 0 without spheres
};

// The cached template, or null when the file is missing or malformed.
const Shape *shape_load_template(const char *name);
// A new private copy of the template, or null.
Shape *shape_load(const char *name);
void shape_free(Shape *shape);
// Frees every template; only when no copy is in use (tools, tests, fuzz targets).
void shape_cache_clear(void);
const char *shape_get_name(const Shape *shape);
float shape_get_bound_radius(const Shape *shape);
