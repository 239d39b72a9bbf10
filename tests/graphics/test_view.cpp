// Projection extents, the layout frame and the two cameras' rotations.

#include <gtest/gtest.h>
#include <math.h>

#include "graphics/view.h"

TEST(ViewExtents, FieldOfViewCoversA43Area)
{
    float t = tanf(55 * (float)M_PI / 180);
    struct Case { float w, h, x, y; } cases[] = {
        {1920, 1080, 0.75f * t * 16 / 9, 0.75f * t},   // wide: keeps the 4:3 height
        {1280, 1024, t, 0.8f * t},                      // 5:4: keeps the width
        {640, 480, t, 0.75f * t},                       // exactly 4:3: narrow rule, same values
        {800, 600, t, 0.75f * t},
    };
    for (auto c : cases) {
        float e[2];
        view_extents(c.w, c.h, 110, e);
        EXPECT_NEAR(e[0], c.x, 1e-5) << c.w << "x" << c.h;
        EXPECT_NEAR(e[1], c.y, 1e-5) << c.w << "x" << c.h;
    }
}

TEST(ViewLayout, CentresA43AreaAndMapsThePointer)
{
    // 1600 x 900, layout height 32: 28.125 pixels per unit, equal margins
    float e[2];
    view_extents(1600, 900, 110, e);
    ViewLayout l;
    view_layout(e, 1600, 900, 32, 0, 0, &l);
    EXPECT_FLOAT_EQ(l.pixels_per_unit[0], 28.125f);
    EXPECT_FLOAT_EQ(l.pixels_per_unit[1], -28.125f);
    float width_units = 32 * 4.0f / 3;
    float margin_px = (1600 - width_units * 28.125f) / 2;
    // the pointer at the layout's left edge lies at x 0
    EXPECT_NEAR(margin_px / l.pixels_per_unit[0] - l.origin[0], 0, 1e-3);
    EXPECT_NEAR(l.origin[0] * 28.125f, margin_px, 1e-2);
    EXPECT_FLOAT_EQ(l.scale, 2 * e[1] / 32);
    // a narrow window: the layout spans the whole width, margins above and below
    view_extents(1280, 1024, 110, e);
    view_layout(e, 1280, 1024, 32, 0, 0, &l);
    EXPECT_FLOAT_EQ(l.pixels_per_unit[0], 0.75f * 1280 / 32);
    EXPECT_FLOAT_EQ(l.origin[0], 0);
    float height_px = 32 * l.pixels_per_unit[0];
    // the top margin in layout units, negative because y points up
    EXPECT_NEAR(-l.origin[1] * l.pixels_per_unit[0], (1024 - height_px) / 2, 1e-2);
}

static void expect_orthonormal(const float r[9], const char *what)
{
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            float dot = 0;
            for (int row = 0; row < 3; row++)
                dot += r[row * 3 + a] * r[row * 3 + b];
            EXPECT_NEAR(dot, a == b ? 1 : 0, 1e-5) << what << " columns " << a << "," << b;
        }
    // right x up = backward: a proper rotation
    float cx = r[3] * r[7] - r[6] * r[4], cy = r[6] * r[1] - r[0] * r[7],
          cz = r[0] * r[4] - r[3] * r[1];
    EXPECT_NEAR(cx, r[2], 1e-5) << what;
    EXPECT_NEAR(cy, r[5], 1e-5) << what;
    EXPECT_NEAR(cz, r[8], 1e-5) << what;
}

TEST(ViewLookat, LevelHorizonAndNoNaNStraightAbove)
{
    struct Case { float eye[3], target[3]; const char *what; } cases[] = {
        {{0, 0, 10}, {0, 0, 0}, "looking north"},
        {{3, 5, -2}, {10, 1, 7}, "oblique"},
        {{5, 100, 5}, {5, 0, 5}, "straight above"},
        {{5, -100, 5}, {5, 0, 5}, "straight below"},
        {{5, 100, 5}, {5 + 1e-30f, 0, 5}, "almost above"},
        {{1, 2, 3}, {1, 2, 3}, "on its target"},
    };
    for (auto &c : cases) {
        float r[9];
        view_lookat_rotation(c.eye, c.target, r);
        for (float v : r)
            ASSERT_TRUE(isfinite(v)) << c.what;
        expect_orthonormal(r, c.what);
        EXPECT_NEAR(r[3], 0, 1e-6) << c.what << ": the right axis stays horizontal";
        float d[3] = {c.eye[0] - c.target[0], c.eye[1] - c.target[1], c.eye[2] - c.target[2]};
        float len = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (len > 0) {
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(r[i * 3 + 2], d[i] / len, 1e-5) << c.what;
        }
    }
    float r[9];
    float eye[3] = {0, 0, 10}, target[3] = {0, 0, 0};
    view_lookat_rotation(eye, target, r);
    EXPECT_FLOAT_EQ(r[0], 1);   // right is east
    EXPECT_FLOAT_EQ(r[4], 1);   // up is up
    float above[3] = {0, 50, 0};
    view_lookat_rotation(above, target, r);
    EXPECT_FLOAT_EQ(r[0], 1);
    EXPECT_FLOAT_EQ(r[7], -1);   // seen from above, north (-z) is up on the screen
}

TEST(ViewRider, EyeHeightAndPitch)
{
    float e[3];
    view_rider_eye_offset(0.5f, e);
    EXPECT_FLOAT_EQ(e[1], 0.7791915f);
    EXPECT_FLOAT_EQ(e[2], -0.79668475f);
    view_rider_eye_offset(0, e);
    EXPECT_FLOAT_EQ(e[1], 0.5f);
    EXPECT_FLOAT_EQ(e[2], -0.4f);
    // a positive angle tilts the view downward: the view direction (-z column) gets -y
    float r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    view_pitch_rotation(r, 20 * (float)M_PI / 180);
    EXPECT_LT(-r[5], 0);
    EXPECT_NEAR(-r[5], -sinf(20 * (float)M_PI / 180), 1e-6);
    expect_orthonormal(r, "pitched");
}
