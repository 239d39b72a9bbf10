// The generated bike and rider data in the data folder: every row of the
// model table finds its models, shapes and textures, headless and with an
// OpenGL context; models have their lower-detail variants and the numbers
// read the right way round.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "bike/bike.h"
#include "bike/bike_controls.h"
#include "bike/rider_skeleton.h"
#include "platform/vekl_display.h"
#include "resources/gl_seam.h"
#include "resources/image.h"
#include "tests/bike/bike_fixture.h"
#include "tests/platform/test_window_env.h"

namespace {

BikePtr create_row(const BikeInfo &info, const char *bike_texture = nullptr)
{
    return BikePtr(bike_create(info.name, 0, "42", nullptr, nullptr, bike_texture, nullptr));
}

bool ring_has_messages(void)
{
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (message_ring[i][0])
            return true;
    return false;
}

// The largest distance of any vertex of the model from its body origin.
float model_reach(const Model *model)
{
    float reach = 0;
    for (const ModelPart *part = model; part; part = part->next_part)
        for (int i = 0; i < part->vertex_count; i++) {
            const float *p = part->positions + 3 * i;
            EXPECT_TRUE(isfinite(p[0]) && isfinite(p[1]) && isfinite(p[2]));
            reach = fmaxf(reach, sqrtf(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]));
        }
    return reach;
}

}  // namespace

TEST(BikeData, EveryRowFindsAllItsFilesHeadless)
{
    for (const BikeInfo &info : bike_infos) {
        message_clear();
        BikePtr bike = create_row(info);
        Bike *b = bike.get();
        Model *models[] = {b->frame_model,       b->upper_fork_model,  b->lower_fork_model,
                           b->swingarm_model,    b->front_wheel_model, b->rear_wheel_model,
                           b->rider_head_model,  b->rider_body_model,  b->rider_body_fp_model,
                           b->side_plates_model, b->front_plate_model, b->rider_plate_model};
        for (Model *model : models)
            ASSERT_NE(model, nullptr) << info.name;
        Shape *shapes[] = {b->frame_shape,    b->fork_shape,        b->lower_fork_shape,
                           b->swingarm_shape, b->front_wheel_shape, b->rear_wheel_shape,
                           b->rider_shape};
        for (Shape *shape : shapes) {
            ASSERT_NE(shape, nullptr) << info.name;
            EXPECT_GT(shape->count, 0);
        }
        EXPECT_STREQ(bike_get_bike_texture_name(b), info.bike_texture_file);
        EXPECT_FALSE(ring_has_messages()) << info.name << ": " << newest_message();
    }
}

TEST(BikeData, ModelsSitOnTheirBodiesOrigins)
{
    BikePtr bike = create_row(bike_infos[0]);
    Bike *b = bike.get();
    const BikeInfo &info = b->info;
    // every part lies within a few feet of its body; a model left in bike
    // coordinates would reach several feet further
    struct Case { const Model *model; float reach; } cases[] = {
        {b->frame_model, 3.2f},     {b->upper_fork_model, 2.0f}, {b->lower_fork_model, 1.6f},
        {b->swingarm_model, 1.3f},  {b->side_plates_model, 1.9f}, {b->front_plate_model, 1.0f},
        {b->rider_head_model, 0.9f},
        {b->front_wheel_model, info.front_wheel.ring_radius + info.front_wheel.tube_radius + 0.01f},
        {b->rear_wheel_model, info.rear_wheel.ring_radius + info.rear_wheel.tube_radius + 0.01f},
    };
    for (const Case &c : cases)
        EXPECT_LE(model_reach(c.model), c.reach) << model_name(c.model);
    // the wheel's tyre reaches its ring plus tube
    EXPECT_NEAR(model_reach(b->front_wheel_model),
                info.front_wheel.ring_radius + info.front_wheel.tube_radius, 0.01);
    // the wheel shapes are spheres on the ring
    for (int i = 0; i < b->rear_wheel_shape->count; i++) {
        const ShapeSphere &s = b->rear_wheel_shape->spheres[i];
        EXPECT_NEAR(hypotf(s.centre[1], s.centre[2]), info.rear_wheel.ring_radius, 1e-3);
        EXPECT_NEAR(s.centre[0], 0, 1e-6);
    }
}

TEST(BikeData, RiderModelsAreSkinnedByTheNineBonesAroundTheRestJoints)
{
    BikePtr bike = create_row(bike_infos[0]);
    for (const Model *model : {bike->rider_body_model, bike->rider_body_fp_model,
                               bike->rider_plate_model}) {
        for (const ModelPart *part = model; part; part = part->next_part) {
            ASSERT_EQ(part->weights_per_vertex, RIDER_BONES) << model_name(model);
            for (int i = 0; i < part->vertex_count; i++) {
                const float *w = part->weights + i * RIDER_BONES;
                int bone = 0;
                float sum = 0;
                for (int k = 0; k < RIDER_BONES; k++) {
                    sum += w[k];
                    if (w[k] > w[bone])
                        bone = k;
                }
                EXPECT_NEAR(sum, 1, 1e-5);
                // a vertex stays near its own bone's joint: within the limb plus its girth
                const float *rest = part->positions + part->vertex_count * 3 + i * 3;
                const float *j = RIDER_REST_JOINTS[bone];
                float d = sqrtf((rest[0] - j[0]) * (rest[0] - j[0]) +
                                (rest[1] - j[1]) * (rest[1] - j[1]) +
                                (rest[2] - j[2]) * (rest[2] - j[2]));
                EXPECT_LT(d, 2.2f) << model_name(model) << " bone " << bone;
            }
        }
    }
    EXPECT_EQ(bike->info.draw_table, (const void *)RIDER_REST_JOINTS);
}

TEST(BikeData, RestSkeletonMatchesTheModelTable)
{
    const BikeInfo &info = bike_infos[0];
    const float *shoulder = info.shoulder_points[0], *hip = info.hip_points[0];
    float spine = hypotf(shoulder[1] - hip[1], shoulder[2] - hip[2]);
    EXPECT_NEAR(RIDER_SPINE_LENGTH, spine, 1e-5);
    EXPECT_FLOAT_EQ(RIDER_HIP_X, -hip[0]);
    EXPECT_FLOAT_EQ(RIDER_HIP_Y, hip[1]);
    EXPECT_FLOAT_EQ(RIDER_SHOULDER_X, -shoulder[0]);
    EXPECT_FLOAT_EQ(RIDER_UPPER_ARM, info.upper_arm_length);
    EXPECT_FLOAT_EQ(RIDER_FOREARM, info.forearm_length);
    EXPECT_FLOAT_EQ(RIDER_THIGH, info.thigh_length);
    EXPECT_FLOAT_EQ(RIDER_SHIN, info.shin_length);
}

TEST(BikeData, TexturesAreWholeImages)
{
    for (const char *name : {"@ta250.png", "@td250f_se.png", "@125te.png", "@wheels.png",
                             "@rider_body.png", "@rider_head.png", "@tc125-blue-1.png",
                             "@rider_body-red.png", "@rider_head-red.png", "@wheels-gold.png"}) {
        MipImage *pixels = nullptr;
        int width = 0, height = 0, channels = 0;
        ASSERT_TRUE(image_read_png(name, &pixels, &width, &height, &channels)) << name;
        EXPECT_EQ(width, 256);
        EXPECT_EQ(height, 256);
        EXPECT_EQ(channels, 3);
        free(pixels);
    }
}

TEST(BikeData, TheBlueTc125UsesItsVariantModels)
{
    message_clear();
    BikePtr bike = create_row(*bike_info_find("tc125"), "@tc125-blue-1.png");
    EXPECT_STREQ(model_name(bike->frame_model), "@tc125_frame-blue.vm");
    EXPECT_STREQ(model_name(bike->front_plate_model), "@tc125_front_plate-blue.vm");
    EXPECT_STREQ(bike_get_bike_texture_name(bike.get()), "@tc125-blue-1.png");
    BikePtr red = BikePtr(bike_create("tc125", 1, "7", "@rider_body-red.png",
                                      "@rider_head-red.png", nullptr, "@wheels-gold.png"));
    EXPECT_STREQ(bike_get_body_texture_name(red.get()), "@rider_body-red.png");
    EXPECT_STREQ(bike_get_head_texture_name(red.get()), "@rider_head-red.png");
    EXPECT_STREQ(bike_get_wheels_texture_name(red.get()), "@wheels-gold.png");
    EXPECT_FALSE(ring_has_messages()) << newest_message();
}

// With a context every texture of every row is a real OpenGL texture.
TEST(BikeDataDisplay, EveryRowGetsItsTexturesWithAContext)
{
    REQUIRE_TEST_DISPLAY();
    VeklDisplay *display = vekl_gl_open("Zelvo", 320, 240, 24, 0, 16, 0, 0);
    ASSERT_TRUE(display);
    VeklFrame *frame = vekl_gl_begin_frame(display);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(gl_available());
    for (const BikeInfo &info : bike_infos) {
        size_t memory = texture_memory;
        Bike *bike = bike_create(info.name, 3, "123", nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(bike->bike_texture, 0u) << info.name;
        EXPECT_NE(bike->wheels_texture, 0u) << info.name;
        EXPECT_NE(bike->body_texture, 0u) << info.name;
        EXPECT_NE(bike->head_texture, 0u) << info.name;
        EXPECT_NE(bike->plate_texture, 0u) << info.name;
        // every level of the 128 x 128 plate, exactly what its upload counted
        EXPECT_EQ(bike->plate_memory, image_chain_bytes(128, 128, 4));
        EXPECT_STREQ(texture_name(bike->bike_texture), info.bike_texture_file);
        bike_destroy(bike);
        // cached textures stay; the plate goes with its bike
        Bike *again = bike_create(info.name, 3, "123", nullptr, nullptr, nullptr, nullptr);
        size_t with_plate = texture_memory;
        bike_destroy(again);
        EXPECT_EQ(with_plate - texture_memory, image_chain_bytes(128, 128, 4));
        EXPECT_GE(texture_memory, memory);
    }
    vekl_gl_end_frame(display);
    vekl_gl_close(display);
}

namespace {

int vertices_of(const Model *model)
{
    int count = 0;
    for (const ModelPart *part = model; part; part = part->next_part)
        count += part->vertex_count;
    return count;
}

}  // namespace

// Every drawn model but the number pictures comes with three lower-detail
// variants, drawn from 16, 32 and 64 ft on, each with fewer vertices than
// the one before; the far one keeps a small share of the near one's
// vertices, and skinned variants keep the nine bones.
TEST(BikeData, ModelsComeWithLowerDetailVariants)
{
    for (const char *texture : {(const char *)nullptr, "@tc125-blue-1.png"}) {
        BikePtr bike = create_row(*bike_info_find("tc125"), texture);
        Bike *b = bike.get();
        const Model *models[] = {b->frame_model,      b->upper_fork_model,  b->lower_fork_model,
                                 b->swingarm_model,   b->front_wheel_model, b->rear_wheel_model,
                                 b->rider_head_model, b->rider_body_model};
        int near_total = 0, far_total = 0;
        for (const Model *model : models) {
            SCOPED_TRACE(model_name(model));
            const Model *variant = model;
            for (int digit : {4, 5, 6}) {
                const Model *next = variant->next_lod;
                ASSERT_NE(next, nullptr) << digit;
                EXPECT_EQ(next->lod_index, digit);
                EXPECT_LT(vertices_of(next), vertices_of(variant)) << digit;
                EXPECT_EQ(next->weights_per_vertex, model->weights_per_vertex) << digit;
                variant = next;
            }
            const Model *far = variant;
            EXPECT_EQ(far->next_lod, nullptr);
            int near_count = vertices_of(model), far_count = vertices_of(far);
            EXPECT_LE(far_count * 5, near_count);
            near_total += near_count;
            far_total += far_count;
        }
        // a bike and its rider near at hand cost under three thousand
        // vertices, far off a few hundred
        EXPECT_LE(near_total, 3000);
        EXPECT_LE(far_total, 450);
        for (const Model *plate : {b->side_plates_model, b->front_plate_model, b->rider_plate_model})
            EXPECT_EQ(plate->next_lod, nullptr) << model_name(plate);
    }
}

namespace {

// Whether a line along x through (0, y, z) meets a triangle of the model.
bool crossed_along_x(const Model *model, float y, float z)
{
    for (const ModelPart *part = model; part; part = part->next_part)
        for (int f = 0; f < part->face_count; f++) {
            const float *p[3];
            for (int k = 0; k < 3; k++)
                p[k] = part->positions + 3 * part->faces[3 * f + k];
            // the point's side of each edge, in the y-z plane
            float s[3];
            for (int k = 0; k < 3; k++) {
                const float *a = p[k], *b = p[(k + 1) % 3];
                s[k] = (b[1] - a[1]) * (z - a[2]) - (b[2] - a[2]) * (y - a[1]);
            }
            if ((s[0] >= 0 && s[1] >= 0 && s[2] >= 0) || (s[0] <= 0 && s[1] <= 0 && s[2] <= 0))
                return true;
        }
    return false;
}

}  // namespace

// Seen from the side a wheel is solid from its rim out past the tyre's
// middle at every level of detail but the far one: no gap between the
// tyre's edges and the rim shows the ground through the wheel.
TEST(BikeData, WheelsHaveNoGapBetweenTyreAndRim)
{
    BikePtr bike = create_row(bike_infos[0]);
    const Bike *b = bike.get();
    struct Wheel { const Model *model; WheelParams info; } wheels[] = {
        {b->front_wheel_model, b->info.front_wheel}, {b->rear_wheel_model, b->info.rear_wheel}};
    for (const Wheel &w : wheels)
        for (const Model *v = w.model; v && v->next_lod; v = v->next_lod) {
            SCOPED_TRACE(model_name(v));
            float inner = w.info.ring_radius - w.info.tube_radius + 0.04f;
            float outer = w.info.ring_radius + w.info.tube_radius * 0.5f;
            for (int i = 0; i < 48; i++)
                for (int j = 0; j <= 24; j++) {
                    float a = 2 * (float)M_PI * (i + 0.25f) / 48;
                    float r = inner + (outer - inner) * j / 24;
                    EXPECT_TRUE(crossed_along_x(v, r * cosf(a), r * sinf(a))) << r << " ft at " << a;
                }
        }
}

// Each number picture reads the right way round for the viewers it faces:
// along its faces the image's u grows to the viewer's right and its v
// (rows top first) grows downward.
TEST(BikeData, NumberPicturesReadTheRightWayRound)
{
    BikePtr bike = create_row(bike_infos[0]);
    Bike *b = bike.get();
    struct Viewer {
        const char *where;
        const Model *model;
        float look[3], right[3];   // the viewer's gaze and right hand, model axes
    } viewers[] = {
        {"front plate from ahead", b->front_plate_model, {0, 0, 1}, {-1, 0, 0}},
        {"front plate from the saddle", b->front_plate_model, {0, 0, -1}, {1, 0, 0}},
        {"side plate from the right", b->side_plates_model, {-1, 0, 0}, {0, 0, -1}},
        {"side plate from the left", b->side_plates_model, {1, 0, 0}, {0, 0, 1}},
        {"back number from behind", b->rider_plate_model, {0, 0, -1}, {1, 0, 0}},
    };
    auto dot = [](const float *a, const float *c) { return a[0] * c[0] + a[1] * c[1] + a[2] * c[2]; };
    for (const Viewer &v : viewers) {
        const ModelPart *part = v.model;
        int facing = 0;
        for (int f = 0; f < part->face_count; f++) {
            const int32_t *t = part->faces + 3 * f;
            const float *p[3], *uv[3];
            for (int k = 0; k < 3; k++) {
                p[k] = part->positions + 3 * t[k];
                uv[k] = part->uvs + 2 * t[k];
            }
            float e1[3], e2[3], n[3];
            for (int k = 0; k < 3; k++) {
                e1[k] = p[1][k] - p[0][k];
                e2[k] = p[2][k] - p[0][k];
            }
            n[0] = e1[1] * e2[2] - e1[2] * e2[1];
            n[1] = e1[2] * e2[0] - e1[0] * e2[2];
            n[2] = e1[0] * e2[1] - e1[1] * e2[0];
            if (dot(n, v.look) > -1e-6f)
                continue;   // not turned toward this viewer
            facing++;
            const float up[3] = {0, 1, 0};
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < 3; j++) {
                    float d[3] = {p[j][0] - p[i][0], p[j][1] - p[i][1], p[j][2] - p[i][2]};
                    float du = uv[j][0] - uv[i][0], dv = uv[j][1] - uv[i][1];
                    if (fabsf(du) > 0.5f) {
                        EXPECT_GT(du * dot(d, v.right), 0) << v.where;
                    }
                    if (fabsf(dv) > 0.25f) {
                        EXPECT_LT(dv * dot(d, up), 0) << v.where;
                    }
                }
        }
        EXPECT_GE(facing, 2) << v.where;
    }
}
