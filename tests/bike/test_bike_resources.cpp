// The resources half of bike creation: looks, variants, fall-backs, shapes,
// maps and the plate, over a data folder of this test's own.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>

#include "bike/bike.h"
#include "bike/bike_controls.h"
#include "resources/gl_seam.h"
#include "resources/util.h"
#include "tests/bike/bike_fixture.h"
#include "tests/support/test_files.h"

namespace {

// These must stay above data_folder: objects in one source file are constructed in order and
// destroyed in reverse, so both strings exist when its constructor fills them and are still alive
// when its destructor reads temp_root. data_dir ends in a slash, so file names are appended to it
// directly.
std::string temp_root, data_dir;

// Three rows of eight numbers, then the index row 0 1 2 that joins them into one triangle. Every
// model file in the folder has this same text, so the tests can tell models apart only by name.
const char TRIANGLE_VM[] =
    "VM1\n32 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n1 0 0 0 1 0 1 0\n0 1 0 0 1 0 0 1\n0 1 2\n";
const char ONE_SPHERE_SHP[] = "1\n0 0 0 0.5 0.5 10000 1000\n";

// A tiny image; the texture reader knows it by its magic word, whatever the name.
std::string tiny_image(unsigned char shade)
{
    // A binary PPM header for 2 by 2 pixels. At three bytes a pixel that needs 2 * 2 * 3 = 12
    // bytes of data, which is the count appended next.
    std::string image = "P6\n2 2\n255\n";
    image.append(12, (char)shade);
    return image;
}

// Written before the file layer first looks, so its index sees them. There is
// no "generic_rider.shp": a missing shape leaves the rider without one.
struct DataFolder {
    // Runs during static initialisation, before any test body, because data_folder is a global.
    DataFolder()
    {
        // A writable array, not a pointer to a literal, because mkdtemp puts the final name over
        // the X characters in place.
        char pattern[] = "/tmp/zv_bike_XXXXXX";
        if (!mkdtemp(pattern))
            abort();
        temp_root = pattern;
        data_dir = temp_root + "/data/";
        mkdir(data_dir.c_str(), 0700);
        mkdir((data_dir + "looks").c_str(), 0700);
        mkdir((temp_root + "/xdg").c_str(), 0700);
        // The last argument 1 replaces a value already in the environment, so the test does not
        // pick up the user's own folders.
        setenv("ZV_HOME", data_dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (temp_root + "/xdg").c_str(), 1);
        // Each bike model gets a plain and a blue file and nothing else in this folder. Green
        // therefore has a texture but no model, which the fall-back tests depend on.
        const char *models[] = {"ta250_frame", "ta250_fork_upper", "ta250_fork_lower",
                                "ta250_swingarm", "ta250_side_plates", "ta250_front_plate"};
        for (const char *m : models) {
            write_file(data_dir + m + ".vm", TRIANGLE_VM);
            write_file(data_dir + m + "-blue.vm", TRIANGLE_VM);
        }
        for (const char *m : {"front_wheel", "rear_wheel", "rider_head", "rider_body",
                              "rider_body_fp", "rider_plate"})
            write_file(data_dir + m + ".vm", TRIANGLE_VM);
        // Gold exists only here, not beside the plain frame, so loading it proves that the
        // texture's own folder is searched too.
        write_file(data_dir + "looks/ta250_frame-gold.vm", TRIANGLE_VM);
        // What is left out matters as much as what is listed: there is no grey bike, no blue rider
        // body and no ta250-blue-1_norm.png. The tb250f texture does exist, so when a ta250
        // refuses it the reason is not a missing file.
        for (const char *t : {"ta250.png", "ta250-blue-1.png", "ta250-green-1.png", "wheels.png",
                              "rider_head.png", "rider_body.png", "rider_body-red.png",
                              "ta250_norm.png", "wheels_norm.png", "refused_norm.png",
                              "ta250-blue_norm.png", "ta250-blue-1_spec.png",
                              "tb250f-red-1.png",
                              "looks/ta250-gold-1.png", "looks/ta250-pink-1.png"})
            write_file(data_dir + t, tiny_image(200));
        for (const char *s : {"generic_frame", "generic_fork_upper", "generic_fork_lower",
                              "generic_swingarm", "front_wheel", "rear_wheel"})
            write_file(data_dir + s + ".shp", ONE_SPHERE_SHP);
    }
    ~DataFolder()
    {
        std::string command = "rm -rf '" + temp_root + "'";
        if (system(command.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", temp_root.c_str());
    }
} data_folder;

// For strings allocated with malloc, which must go back through free and not delete. A unique_ptr
// does not call its deleter on null, so null results can be held as well.
struct FreeString {
    void operator()(char *text) const { free(text); }
};
using String = std::unique_ptr<char, FreeString>;

// Building a std::string from a null pointer is undefined, so null becomes a visible word that can
// be compared and printed.
std::string or_null(const char *text)
{
    return text ? text : "(null)";
}

// Searches the whole ring, since later messages may have followed the wanted one. The full text
// must match, not a part of it.
bool message_shown(const std::string &text)
{
    for (int i = 0; i < MESSAGE_LINES; i++)
        if (text == message_ring[i])
            return true;
    return false;
}

// Only reads the cache and loads nothing, so it can show afterwards whether an earlier call loaded
// a map.
bool texture_cached(const char *name)
{
    for (int i = 0; i < texture_cache_count(); i++)
        if (!strcasecmp(texture_cache_at(i)->name, name))
            return true;
    return false;
}

// The bike texture comes first here but after plate, body and head in bike_create. All are plain
// text pointers, so a swapped pair would still compile. A null look asks for the default one.
BikePtr create(const char *bike_texture, const char *body = nullptr, const char *head = nullptr,
               const char *wheels = nullptr, const char *plate = "12")
{
    return BikePtr(bike_create("ta250(2009)", 2, plate, body, head, bike_texture, wheels));
}

}  // namespace

TEST(BikeVariantName, NeedsAModelExtensionAndTwoDashes)
{
    // The variant is the text between the first two dashes of the texture's file name:
    // "ta250-red-two-2" gives "red". It goes after the model name with its extension cut off, then
    // the new extension follows. Folders do not count, neither for dashes nor for the dot in
    // "bikes.v2", and an empty variant as in "--" is still accepted.
    struct Case { const char *model, *texture, *extension, *want; } cases[] = {
        {"@ta250_frame.vm", "@ta250-red-2.png", ".vm", "@ta250_frame-red.vm"},
        {"@ta250_frame.vm", "@ta250-blue-1.png", ".vm", "@ta250_frame-blue.vm"},
        {"@ta250_frame.vm", "@bikes/ta250-red-2.png", ".foo", "@ta250_frame-red.foo"},
        {"@ta250.png", "@ta250-red-two-2.png", ".foo", "@ta250-red.foo"},
        {"@ta250_frame.vm", "@ta250-red.png", ".vm", nullptr},
        {"@ta250_frame.vm", "@my-bikes/ta250.png", ".vm", nullptr},   // dashes in the folder
        {"@ta250_frame", "@ta250-red-2.png", ".vm", nullptr},
        {"@bikes.v2/frame", "@ta250-red-2.png", ".vm", nullptr},
        {"@ta250_frame.vm", "@--.png", ".vm", "@ta250_frame-.vm"},
        {nullptr, "@ta250-red-2.png", ".vm", nullptr},
        {"@ta250_frame.vm", nullptr, ".vm", nullptr},
    };
    for (const Case &c : cases) {
        String got(bike_variant_file_name(c.model, c.texture, c.extension));
        EXPECT_EQ(or_null(got.get()), or_null(c.want)) << or_null(c.model) << " " << or_null(c.texture);
    }
}

TEST(BikeReplaceSuffix, OnlyTheFinalSuffix)
{
    // Only one suffix is taken off, so "a.png.png" becomes "a.png". Text shorter than the suffix,
    // such as "png" against ".png", gives null, while an empty suffix matches at the end of any
    // text and simply appends.
    struct Case { const char *text, *suffix, *replacement, *want; } cases[] = {
        {"@ta250.png", ".png", "_norm.png", "@ta250_norm.png"},
        {"a.png.png", ".png", "", "a.png"},
        {"@ta250.png", ".ppm", "x", nullptr},
        {"png", ".png", "x", nullptr},
        {"", "", "x", "x"},
    };
    for (const Case &c : cases) {
        String got(util_replace_suffix(c.text, c.suffix, c.replacement));
        EXPECT_EQ(or_null(got.get()), or_null(c.want)) << c.text;
    }
}

TEST(BikeLoadModel, VariantsNeverFallBackToThePlainModel)
{
    // A texture without a variant selects the plain model. Once a variant is named, a missing file
    // gives null, and the warning lists the names tried: one for a texture without a folder, two
    // for one inside a folder.
    struct Case { const char *texture; int warn; const char *loaded, *message; } cases[] = {
        {nullptr, 1, "@ta250_frame.vm", ""},
        {"@ta250.png", 1, "@ta250_frame.vm", ""},
        {"@ta250-blue-1.png", 1, "@ta250_frame-blue.vm", ""},
        {"@ta250-green-1.png", 1, nullptr, "Warning: Can't load @ta250_frame-green.vm"},
        {"@ta250-green-1.png", 0, nullptr, ""},
        {"@looks/ta250-gold-1.png", 1, "@looks/ta250_frame-gold.vm", ""},
        {"@looks/ta250-pink-1.png", 1, nullptr,
         "Warning: Can't load @ta250_frame-pink.vm or @looks/ta250_frame-pink.vm"},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so an empty newest message means that this very call said
        // nothing.
        message_clear();
        Model *model = bike_load_model("@ta250_frame.vm", c.texture, c.warn);
        EXPECT_EQ(or_null(model ? model_name(model) : nullptr), or_null(c.loaded))
            << or_null(c.texture);
        EXPECT_EQ(newest_message(), c.message) << or_null(c.texture);
    }
    message_clear();
    EXPECT_EQ(bike_load_model("@nothere.vm", nullptr, 1), nullptr);
    EXPECT_EQ(newest_message(), "Warning: Can't load @nothere.vm");
    EXPECT_EQ(bike_load_model(nullptr, nullptr, 1), nullptr);
}

TEST(BikeResources, DefaultLooksLoadEveryModelAndShape)
{
    message_clear();
    // Ten characters, longer than the plate text keeps; the check below expects the first seven.
    BikePtr bike = create(nullptr, nullptr, nullptr, nullptr, "1234567890");
    Bike *b = bike.get();
    struct Case { Model *model; const char *name; } cases[] = {
        {b->frame_model, "@ta250_frame.vm"},         {b->upper_fork_model, "@ta250_fork_upper.vm"},
        {b->lower_fork_model, "@ta250_fork_lower.vm"}, {b->swingarm_model, "@ta250_swingarm.vm"},
        {b->side_plates_model, "@ta250_side_plates.vm"},
        {b->front_plate_model, "@ta250_front_plate.vm"},
        {b->front_wheel_model, "@front_wheel.vm"},   {b->rear_wheel_model, "@rear_wheel.vm"},
        {b->rider_head_model, "@rider_head.vm"},     {b->rider_body_model, "@rider_body.vm"},
        {b->rider_body_fp_model, "@rider_body_fp.vm"}, {b->rider_plate_model, "@rider_plate.vm"},
    };
    for (const Case &c : cases) {
        // Stops the test here, because model_name is called on the pointer next.
        ASSERT_NE(c.model, nullptr) << c.name;
        EXPECT_STREQ(model_name(c.model), c.name);
    }
    for (Shape *shape : {b->frame_shape, b->fork_shape, b->lower_fork_shape, b->swingarm_shape,
                         b->front_wheel_shape, b->rear_wheel_shape}) {
        ASSERT_NE(shape, nullptr);
        EXPECT_NE(shape->template_shape, nullptr);   // a private copy
    }
    EXPECT_EQ(b->rider_shape, nullptr);   // the file is missing: the rider does not collide
    EXPECT_STREQ(b->plate_text, "1234567");
    EXPECT_EQ(or_null(bike_get_bike_texture_name(b)), "@ta250.png");
    EXPECT_EQ(or_null(bike_get_wheels_texture_name(b)), "@wheels.png");
    EXPECT_EQ(or_null(bike_get_body_texture_name(b)), "@rider_body.png");
    EXPECT_EQ(or_null(bike_get_head_texture_name(b)), "@rider_head.png");
    EXPECT_EQ(b->slot, 2);
    // Still empty after the clear at the top, so the missing rider shape is passed over without a
    // message.
    EXPECT_EQ(newest_message(), "");
    // two private shape copies are not the same block
    BikePtr other = create(nullptr);
    // Both bikes are alive at this point. Had the first been destroyed, its address could have
    // been reused and the comparison would prove nothing.
    EXPECT_NE(other->frame_shape, b->frame_shape);
}

TEST(BikeResources, ABikeTextureVariantChoosesEveryBikeModel)
{
    BikePtr bike = create("@ta250-blue-1.png");
    Bike *b = bike.get();
    for (Model *model : {b->frame_model, b->side_plates_model, b->upper_fork_model,
                         b->front_plate_model, b->lower_fork_model, b->swingarm_model}) {
        ASSERT_NE(model, nullptr);
        EXPECT_NE(strstr(model_name(model), "-blue.vm"), nullptr) << model_name(model);
    }
    // The wheels follow their own texture, which is the default here, and not the bike's variant.
    EXPECT_STREQ(model_name(b->front_wheel_model), "@front_wheel.vm");
    EXPECT_EQ(or_null(bike_get_bike_texture_name(b)), "@ta250-blue-1.png");
}

TEST(BikeResources, AMissingVariantFallsBackWithTexture)
{
    message_clear();
    BikePtr bike = create("@ta250-green-1.png");
    // The green texture is installed but no green model is. The models go back to the plain ones
    // and the texture goes back with them, so the two still belong together.
    EXPECT_STREQ(model_name(bike->frame_model), "@ta250_frame.vm");
    EXPECT_STREQ(model_name(bike->swingarm_model), "@ta250_swingarm.vm");
    EXPECT_EQ(or_null(bike_get_bike_texture_name(bike.get())), "@ta250.png");
    EXPECT_TRUE(message_shown("Warning: Can't load @ta250_frame-green.vm"));
}

TEST(BikeResources, NamesFromOutsideMustBeInstalledLooksOfTheirKind)
{
    // Body and bike are judged separately, each falling back to its own default. Refused are paths
    // out of the folder, files that are not installed, looks of another part or another bike,
    // names without the leading "@", normal maps and empty text. Letter case is ignored, and an
    // accepted name is kept as it was written.
    struct Case { const char *body, *bike, *want_body, *want_bike; } cases[] = {
        {"@rider_body-red.png", "@ta250-blue-1.png", "@rider_body-red.png", "@ta250-blue-1.png"},
        {"@../rider_body-red.png", "/etc/passwd", "@rider_body.png", "@ta250.png"},
        {"@rider_body-blue.png", "@ta250-grey-1.png", "@rider_body.png", "@ta250.png"},
        {"@ta250.png", "@rider_body-red.png", "@rider_body.png", "@ta250.png"},   // wrong kind
        {"rider_body-red.png", "@tb250f-red-1.png", "@rider_body.png", "@ta250.png"},
        {"@RIDER_BODY-RED.PNG", "@ta250_norm.png", "@RIDER_BODY-RED.PNG", "@ta250.png"},
        {"", "@ta250.png", "@rider_body.png", "@ta250.png"},
    };
    for (const Case &c : cases) {
        BikePtr bike = create(c.bike, c.body);
        EXPECT_EQ(or_null(bike_get_body_texture_name(bike.get())), c.want_body) << c.body;
        EXPECT_EQ(or_null(bike_get_bike_texture_name(bike.get())), c.want_bike) << c.bike;
    }
    // The same installed name passes for one kind and fails for the other, so the kind passed in
    // decides as well as the file.
    EXPECT_TRUE(bike_texture_name_allowed(bike_info_find("ta250(2009)"), LOOK_WHEELS,
                                          "@wheels.png"));
    EXPECT_FALSE(bike_texture_name_allowed(bike_info_find("ta250(2009)"), LOOKS, "@wheels.png"));
}

TEST(BikeResources, NormalMapsAreLookedForBesideTheTexture)
{
    // with shaders but a single texture unit nothing is looked for
    gl_fragment_shader = 1;
    texture_unit_count = 1;
    // This check has to come before the one that loads the map, since a cached entry would make
    // the next line fail. The map file is on disk, so its absence from the cache shows that no
    // lookup was made.
    EXPECT_EQ(bike_load_normal_map("@refused.png", "@refused.png"), 0u);
    EXPECT_FALSE(texture_cached("@refused_norm.png"));
    gl_fragment_shader = 0;
    texture_unit_count = 1;
    bike_load_normal_map("@refused.png", "@refused.png");
    EXPECT_TRUE(texture_cached("@refused_norm.png"));

    // a variant look: its own name first, then the default's variant name
    BikePtr bike = create("@ta250-blue-1.png");
    // The default "@ta250.png" with the variant "blue" and the ending "_norm.png" gives this name.
    EXPECT_TRUE(texture_cached("@ta250-blue_norm.png"));
    EXPECT_TRUE(texture_cached("@ta250-blue-1_spec.png"));
    // This file does not exist, and the failed attempt leaves no entry in the cache.
    EXPECT_FALSE(texture_cached("@ta250-blue-1_norm.png"));
    // the default look: beside the default texture
    EXPECT_TRUE(texture_cached("@wheels_norm.png"));
}

TEST(BikeResources, CreateAndDestroyOverAndOver)
{
    auto cycles = [] {
        for (int i = 0; i < 40; i++) {
            // Indexes divisible by 3 ask for an unknown bike and odd ones for the blue look, so 0
            // to 3 already cover all four combinations. The slot runs from 0 to 39.
            Bike *bike = bike_create(i % 3 ? "ta250(2009)" : "nothing", i % 40, "77", nullptr,
                                     nullptr, i % 2 ? "@ta250-blue-1.png" : nullptr, nullptr);
            bike_destroy(bike);
        }
    };
    cycles();   // warms the caches; after that only the plates come and go
    // Taken after the first round, when the shared textures are already loaded. A plate texture
    // left behind by any bike in the second round would make the total differ.
    size_t memory = texture_memory;
    cycles();
    EXPECT_EQ(texture_memory, memory);
}
