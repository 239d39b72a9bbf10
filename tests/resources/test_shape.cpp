// Collision shapes: the ".shp" reader, the template cache and private copies.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "resources/shape.h"
#include "tests/support/test_files.h"

namespace {

// Checks how sphere lists in text form become Shape objects, and how repeated loads of one name
// share a template. The tests write small files into a TempDir, load them by path and compare
// counts, sphere values, bound radius and pointers. Cached templates outlive a single load, so a
// test that needs a new parse uses a new path or one whose earlier load was rejected. Shapes
// returned by shape_load are released with shape_free.
TEST(ShapeFile, Table)
{
    TempDir dir;
    struct Case {
        const char *what;
        const char *text;
        int count;          // -1: rejected
        float bound;
    } cases[] = {
        {"only a zero count", "0\n", 0, 0},
        {"centre (3,4,0) radius 1", "1\n3 4 0\n1 0.5 100 2\n", 1, 6},
        {"largest reach wins", "2\n0 0 0 0.5 1 1 1\n0 -2 0 0.25 1 1 1\n", 2, 2.25f},
        {"extra text ignored", "1 0 0 0 1 1 1 1\nthe end\n", 1, 1},
        {"any white space", "1\t0\n0\r\n0 2\t1 1 1\n", 1, 2},
        {"ends after the centre", "1\n3 4 0\n", -1, 0},
        {"ends inside the four values", "1\n3 4 0 1 2\n", -1, 0},
        {"no count", "\n", -1, 0},
        {"count is a word", "two\n", -1, 0},
        {"negative count", "-1\n", -1, 0},
        {"count beyond the bound", "1000000\n0 0 0 1 1 1 1\n", -1, 0},
        {"negative radius", "1\n0 0 0 -1 1 1 1\n", -1, 0},
        {"infinite centre", "1\n1e60 0 0 1 1 1 1\n", -1, 0},
        {"infinite spring", "1\n0 0 0 1 1 1e99 1\n", -1, 0},
        {"fewer spheres than counted", "2\n0 0 0 1 1 1 1\n", -1, 0},
    };
    int n = 0;
    for (auto &c : cases) {
        // a fresh name each time: the cache is keyed by name
        std::string path = dir.file("s" + std::to_string(n++) + ".shp");
        write_file(path, c.text);
        Shape *shape = shape_load(path.c_str());
        // Rejected rows must leave the loop here, since the checks below dereference the shape.
        if (c.count < 0) {
            EXPECT_EQ(shape, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(shape, nullptr) << c.what;
        EXPECT_EQ(shape->count, c.count) << c.what;
        // The bound is the largest centre distance plus radius: (3,4,0) with radius 1 gives 5 + 1
        // = 6, and (0,-2,0) with 0.25 gives 2.25, beating the 0.5 of the sphere at the origin.
        EXPECT_FLOAT_EQ(shape_get_bound_radius(shape), c.bound) << c.what;
        EXPECT_EQ(std::string(shape_get_name(shape)), path);
        shape_free(shape);
    }
}

TEST(ShapeFile, SphereValuesInOrder)
{
    TempDir dir;
    // Seven different values make any swapped pair of fields show up.
    write_file(dir.file("a.shp"), "1\n1 2 3\n4 5 6 7\n");
    Shape *s = shape_load(dir.file("a.shp").c_str());
    ASSERT_NE(s, nullptr);
    const ShapeSphere &p = s->spheres[0];
    EXPECT_EQ(p.centre[0], 1);
    EXPECT_EQ(p.centre[1], 2);
    EXPECT_EQ(p.centre[2], 3);
    EXPECT_EQ(p.radius, 4);
    EXPECT_EQ(p.friction, 5);
    EXPECT_EQ(p.spring, 6);
    EXPECT_EQ(p.damping, 7);
    shape_free(s);
}

TEST(ShapeCache, FileIsReadOnceAndCopiesAreSeparate)
{
    TempDir dir;
    std::string path = dir.file("once.shp");
    write_file(path, "1\n0 1 0 0.5 1 2 3\n");
    Shape *a = shape_load(path.c_str());
    ASSERT_NE(a, nullptr);
    // The second request must come from the template, not the changed file.
    write_file(path, "0\n");
    Shape *b = shape_load(path.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->count, 1);
    EXPECT_EQ(a->template_shape, b->template_shape);
    // This pointer is the shared template itself, so it is compared but not freed, unlike the two
    // copies.
    EXPECT_EQ(a->template_shape, shape_load_template(path.c_str()));
    EXPECT_NE(a->spheres, b->spheres);
    // Writing through one copy shows that neither the other copy nor the template shares its
    // sphere array.
    a->spheres[0].radius = 9;
    EXPECT_EQ(b->spheres[0].radius, 0.5f);
    EXPECT_EQ(a->template_shape->spheres[0].radius, 0.5f);
    // The copy's name and spheres lie in its own block.
    EXPECT_GT((const void *)a->name, (const void *)a);
    EXPECT_EQ((const void *)a->spheres, (const void *)(a + 1));
    shape_free(a);
    shape_free(b);
}

TEST(ShapeCache, NamesAreCaseSensitive)
{
    TempDir dir;
    write_file(dir.file("Case.shp"), "0\n");
    ASSERT_NE(shape_load_template(dir.file("Case.shp").c_str()), nullptr);
    // No case.shp is written, so null means that neither the cache nor the file system matched it
    // to Case.shp.
    EXPECT_EQ(shape_load_template(dir.file("case.shp").c_str()), nullptr);
}

TEST(ShapeCache, RejectedFileIsReadAgainLater)
{
    TempDir dir;
    std::string path = dir.file("later.shp");
    write_file(path, "1\n3 4 0\n");
    // A failed load must leave nothing cached under the name, or the corrected file below would
    // never be read.
    EXPECT_EQ(shape_load(path.c_str()), nullptr);
    write_file(path, "1\n3 4 0\n1 1 1 1\n");
    Shape *s = shape_load(path.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->bound_radius, 6);
    shape_free(s);
    EXPECT_EQ(shape_load(dir.file("missing.shp").c_str()), nullptr);
}

}  // namespace
