// shape.cpp — the ".shp" reader and the template cache.
//
// A ".shp" file is a sphere count followed by seven numbers per sphere:
// centre x, y, z, radius, friction, spring, damping. Templates are cached in
// load order under their exact name and live until the program ends; a file
// that is rejected is not cached, so a later request reads it again. The
// numbers feed the physics, so anything not finite, or a negative radius,
// rejects the file.

#include "resources/shape.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "platform/vekl.h"
#include "resources/stream.h"
#include "resources/util.h"

static GrowArray shape_cache;   // const Shape *, in load order
static int shape_cache_ready;

static size_t shape_block_size(int count, const char *name)
{
    return sizeof(Shape) + sizeof(ShapeSphere) * (size_t)count + strlen(name) + 1;
}

static ShapeSphere *shape_spheres_of(Shape *shape)
{
    return (ShapeSphere *)(shape + 1);
}

static char *shape_name_of(Shape *shape)
{
    return (char *)(shape_spheres_of(shape) + shape->count);
}

static const Shape *shape_cache_find(const char *name)
{
    for (int i = 0; i < shape_cache.count; i++) {
        const Shape *shape = *(const Shape **)grow_array_at(&shape_cache, i);
        if (strcmp(shape->name, name) == 0)
            return shape;
    }
    return nullptr;
}

static int shape_sphere_ok(const ShapeSphere *s)
{
    float values[7] = {s->centre[0], s->centre[1], s->centre[2], s->radius,
                       s->friction,  s->spring,    s->damping};
    for (float v : values)
        if (!isfinite(v))
            return 0;
    return s->radius >= 0;
}

// 1 when all seven values of the sphere were read and are usable.
static int shape_read_sphere(Stream *stream, ShapeSphere *s)
{
    for (int i = 0; i < 3; i++)
        if (vfs_scanf(stream, "%f", &s->centre[i]) != 1)
            return 0;
    if (vfs_scanf(stream, "%f %f %f %f", &s->radius, &s->friction, &s->spring, &s->damping) != 4)
        return 0;
    return 1;
}

static float shape_bound(const Shape *shape)
{
    long double bound = 0;
    for (int i = 0; i < shape->count; i++) {
        const ShapeSphere *s = &shape->spheres[i];
        long double x = s->centre[0], y = s->centre[1], z = s->centre[2];
        long double reach = sqrtl(x * x + y * y + z * z) + s->radius;
        if (reach > bound)
            bound = reach;
    }
    return (float)bound;
}

// Reads the file into a new template block, or null (logged when malformed).
static Shape *shape_read(Stream *stream, const char *name)
{
    int count;
    if (vfs_scanf(stream, "%d", &count) != 1 || count < 0 || count > SHAPE_MAX_SPHERES) {
        vekl_log("Bad sphere count in %.900s\n", name);
        return nullptr;
    }
    Shape *shape = (Shape *)mem_alloc(shape_block_size(count, name));
    shape->count = count;
    shape->spheres = shape_spheres_of(shape);
    shape->template_shape = nullptr;
    char *text = shape_name_of(shape);
    strcpy(text, name);
    shape->name = text;
    for (int i = 0; i < count; i++) {
        if (!shape_read_sphere(stream, &shape->spheres[i])) {
            vekl_log("Sphere %d of %.900s is incomplete\n", i, name);
            free(shape);
            return nullptr;
        }
        if (!shape_sphere_ok(&shape->spheres[i])) {
            vekl_log("Sphere %d of %.900s has a bad value\n", i, name);
            free(shape);
            return nullptr;
        }
    }
    shape->bound_radius = shape_bound(shape);
    return shape;
}

const Shape *shape_load_template(const char *name)
{
    if (!shape_cache_ready) {
        grow_array_init(&shape_cache, sizeof(const Shape *));
        shape_cache_ready = 1;
    }
    const Shape *cached = shape_cache_find(name);
    if (cached)
        return cached;
    Stream *stream = vfs_open(name, "rb");
    if (!stream)
        return nullptr;
    Shape *shape = shape_read(stream, name);
    vfs_close(stream);
    if (shape)
        grow_array_append(&shape_cache, &shape);
    return shape;
}

Shape *shape_load(const char *name)
{
    const Shape *source = shape_load_template(name);
    if (!source)
        return nullptr;
    size_t size = shape_block_size(source->count, source->name);
    Shape *copy = (Shape *)mem_alloc(size);
    memcpy(copy, source, size);
    copy->spheres = shape_spheres_of(copy);
    copy->name = shape_name_of(copy);
    copy->template_shape = source;
    return copy;
}

void shape_free(Shape *shape)
{
    free(shape);
}

void shape_cache_clear(void)
{
    for (int i = 0; i < shape_cache.count; i++)
        free(*(Shape **)grow_array_at(&shape_cache, i));
    shape_cache.count = 0;
}

const char *shape_get_name(const Shape *shape)
{
    return shape->name;
}

float shape_get_bound_radius(const Shape *shape)
{
    return shape->bound_radius;
}
