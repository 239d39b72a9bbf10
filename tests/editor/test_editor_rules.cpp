// test_editor_rules.cpp — the editor's rules pinned at their edges: undo's
// low-detail refresh, sub-modes, gradient sides and strength, the tool pace,
// Smudge's trailing foot, Snap's shading, profile editing, locked gates,
// protected statues, billboard and decal copies, and the scene's ground.

#include "tests/editor/editor_fixture.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "resources/stream.h"
#include "terrain/groundtex_grid.h"
#include "terrain/track_objects.h"
#include "tests/support/test_files.h"

// The tests put the global editor and the fixture's terrain t into a known state, run an editor
// call or key press, and compare the heights, profile, object lists or tiles left behind with
// values worked out by hand. Vertices lie 2 ft apart, so with the view centred on (128, 128) a
// cursor at (128, 128) is over vertex (64, 64). Editor state lasts from one case to the next
// inside a test, so the loops first reset what the case before has changed. Lists and heights
// written directly, past the editor, need their follow-up done by hand, such as a commit or a
// rebuild of the decal grid.
const char *const fixture_track_names[] = {"edtrack", nullptr};

namespace {

// Gives the same uneven ground on each run: a hash of the vertex, reduced to 0 to 9.99 ft in steps
// of a hundredth.
float random_height(int i, int k)
{
    // The casts come before the products so that they wrap round; in int the overflow would be
    // undefined. Vertex (1, 0) gives 73856093, which leaves 93 and so 0.93 ft.
    unsigned v = ((unsigned)i * 73856093u) ^ ((unsigned)k * 19349663u);
    return (float)(v % 1000) / 100.0f;
}

// The fixture's terrain made again with other heights; the old one is freed first.
void remake(EditorFixture *f, const std::function<float(int, int)> &height)
{
    // The editor is shut down while its terrain still exists; only then is the memory freed and
    // built again. Pointers taken into the old terrain are dead after this.
    editor_shutdown();
    delete f->mem;
    f->make(height);
}

// Replaces the whole profile. Points must come in order of distance and fit the profile's arrays,
// as the count is not checked here. The segment that starts at each point gets type 0; a test that
// needs a curve sets its type afterwards.
void set_profile(std::initializer_list<ProfilePoint> points)
{
    GradientProfile *p = &editor.profile;
    p->point_count = 0;
    for (const ProfilePoint &q : points) {
        p->segment_types[p->point_count] = 0;
        p->points[p->point_count++] = q;
    }
    // No point has index -1, so a selection seen later was made by the call under test.
    p->selected_point = -1;
}

}  // namespace

TEST_F(EditorFixture, UndoMarksTheLowDetailTexturesForUpload)
{
    uint8_t dirty = 0;
    // A single low-detail texture, whose dirty byte is the local above.
    t->lowdetail_count = 1;
    t->lowdetail_dirty = &dirty;
    editor.strength = 2;
    stroke(128, 128);
    // The stroke may have set the flag itself. Cleared here, a set bit at the end can only come
    // from the undo.
    dirty = 0;
    editor_undo();
    EXPECT_EQ(message(), "Undo!");
    EXPECT_EQ(dirty & 1, 1);
    // The byte dies with this function, so the terrain must let go of it before the fixture is
    // torn down.
    t->lowdetail_dirty = nullptr;
    t->lowdetail_count = 0;
}

TEST_F(EditorFixture, SubModesKeepSmoothingToOneSide)
{
    // A 10 ft spike on flat ground: smoothing lowers the spike and raises
    // its neighbour; Raise Only keeps the spike, Lower Only the neighbour.
    struct Case {
        int sub_mode;
        bool spike_lowered, neighbour_raised;
    } cases[] = {
        {EDITOR_ASSIGN, true, true}, {EDITOR_RAISE_ONLY, false, true}, {EDITOR_LOWER_ONLY, true, false}};
    for (const Case &c : cases) {
        // Each case starts from level ground again, or the spike and neighbour left by the case
        // before would decide the result.
        for (int v = 0; v < t->dim * t->dim; v++)
            t->heights[v] = 0;
        h(64, 64) = 10;
        // These heights did not come from a brush, so the test raises the pending flag itself
        // before it commits.
        editor.pending = 1;
        editor_commit();
        editor.mode = EDITOR_SMOOTH;
        editor.strength = 2;
        editor.focus = 1;
        editor.sub_mode = c.sub_mode;
        // Right over the spike at vertex (64, 64); the neighbour that is checked lies 2 ft further
        // along x.
        mouse(128, 128);
        editor_brush();
        EXPECT_EQ(h(64, 64) < 10, c.spike_lowered) << c.sub_mode;
        EXPECT_EQ(h(65, 64) > 0, c.neighbour_raised) << c.sub_mode;
    }
}

TEST_F(EditorFixture, RadialGradientTurnsRoundTheStartOnlyOnTheEndsSide)
{
    // Profile height = distance; the line runs from (128, 128) toward +x.
    // On the end's side the distance is from the start, behind it the
    // distance from the line.
    struct Case {
        // (144, 116) is 16 ft ahead and 12 ft aside, so its distance from the start is 20. (112,
        // 116) is 16 ft behind, where only the 12 ft from the line count, and (98, 128) lies on
        // the line's extension and gets 0. (128, 148), exactly level with the start, still belongs
        // to the end's side.
        float x, z, want;
    } cases[] = {{148, 128, 20}, {128, 148, 20}, {144, 116, 20}, {108, 138, 10}, {98, 128, 0}, {112, 116, 12}};
    editor.mode = EDITOR_GRADIENT_RADIAL_PAINT;
    // Full strength reaches the profile's height in one application, so the heights can be
    // compared with the profile directly.
    editor.strength = 1;
    editor.focus = 1;
    editor.grad_start[0] = editor.grad_start[1] = 128;
    editor.grad_end[0] = 178, editor.grad_end[1] = 128;
    // A slope of 1 ft per foot makes each height equal its distance. It runs to 200 ft, well past
    // the furthest case, so no case meets the end of the profile.
    set_profile({{0, 0}, {200, 200}});
    mouse(128, 128);
    editor_brush();
    for (const Case &c : cases)
        EXPECT_NEAR(h((int)c.x / 2, (int)c.z / 2), c.want, 1e-3) << c.x << " " << c.z;
}

TEST_F(EditorFixture, AGradientBelowFullStrengthClosesThatFractionOfTheGapEachTime)
{
    struct Case {
        // The fraction is of the gap at the start, not of what is left: 0.25 of 10 ft adds 2.5
        // each time and arrives after four, while a quarter of the rest would give 4.375 after
        // two. The height stops at the profile, and a strength of 3 acts like 1.
        float strength;
        float after[4];
    } cases[] = {{0.25f, {2.5f, 5, 7.5f, 10}}, {0.5f, {5, 10, 10, 10}}, {3, {10, 10, 10, 10}}};
    for (const Case &c : cases) {
        // Without this the second case would begin at the 10 ft the first one reached, with no gap
        // to close.
        for (int v = 0; v < t->dim * t->dim; v++)
            t->heights[v] = 0;
        editor.pending = 1;
        editor_commit();
        editor.mode = EDITOR_GRADIENT_LINEAR_PAINT;
        editor.strength = c.strength;
        editor.focus = 1;
        // A level profile asks for 10 ft at whatever distance, so it does not matter where the
        // gradient line lies.
        set_profile({{0, 10}, {300, 10}});
        mouse(128, 128);
        for (int n = 0; n < 4; n++) {
            editor_brush();
            EXPECT_FLOAT_EQ(h(64, 64), c.after[n]) << c.strength << " application " << n;
        }
    }
}

TEST_F(EditorFixture, BrushesActEveryThirtySecondStepAndSnapEverySixteenth)
{
    struct Case {
        // The first step acts at once. Raise over 64 steps acts on steps 0 and 32, and a 65th step
        // adds one more; Snap over 32 steps acts on 0 and 16, and the 33rd adds the third.
        int mode, steps, applications;
    } cases[] = {
        {EDITOR_RAISE, 64, 2}, {EDITOR_RAISE, 65, 3}, {EDITOR_SNAP, 32, 2}, {EDITOR_SNAP, 33, 3},
        {EDITOR_LOWER, 1, 1},
    };
    for (const Case &c : cases) {
        editor.mode = c.mode;
        editor.radius_px = 8;
        editor.strength = 4;
        mouse(128, 128);
        editor_key(editor_input.key_tool, 1);
        // Read after the key press, so that only what the steps do is counted; each application
        // raises the serial by one.
        int serial = t->height_serial;
        for (int s = 0; s < c.steps; s++)
            editor_apply_tool();
        EXPECT_EQ(t->height_serial - serial, c.applications) << c.mode << " " << c.steps;
        // The release ends the stroke. The next case can then count on its first step acting at
        // once, whatever number of steps went before.
        editor_key(editor_input.key_tool, 0);
    }
}

TEST_F(EditorFixture, SmudgeWaitsForAFootOfDrag)
{
    struct Case {
        // How far the trailing point lies from the cursor, toward +x. At 0.99 ft nothing may
        // happen; exactly 1 ft is enough.
        float behind;
        bool applied;
    } cases[] = {{0.99f, false}, {1.0f, true}, {3, true}};
    for (const Case &c : cases) {
        editor.mode = EDITOR_SMUDGE;
        mouse(128, 128);
        editor.smudge_point[0] = 128 + c.behind;
        editor.smudge_point[1] = 128;
        // A marker text: if it is still there after the brush, Smudge has left the message alone
        // too.
        editor_set_message("before");
        int serial = t->height_serial;
        editor_brush();
        EXPECT_EQ(t->height_serial != serial, c.applied) << c.behind;
        EXPECT_EQ(message() == "before", !c.applied) << c.behind;
        // the point trails the cursor by one foot
        EXPECT_FLOAT_EQ(editor.smudge_point[0], c.applied ? 129 : 128 + c.behind) << c.behind;
    }
}

TEST_F(EditorFixture, SnapReshadesTheSquareAndTheRingAroundIt)
{
    // After Snap the shading must be what a shading of the whole grid gives.
    remake(this, random_height);
    // The whole grid starts out correctly shaded, so a difference found at the end can only come
    // from Snap.
    terrain_reshade(t, 0, 0, t->dim - 1, t->dim - 1);
    editor.mode = EDITOR_SNAP;
    editor.strength = 8;   // level 2: a square of 4 x 4 cells
    mouse(129, 131);
    editor_snap();
    // Kept before the full shading below overwrites what Snap produced.
    std::vector<uint8_t> after = shading();
    terrain_reshade(t, 0, 0, t->dim - 1, t->dim - 1);
    EXPECT_EQ(after, shading());
}

TEST_F(EditorFixture, ProfilePointsArePickedInsertedAndTheEndsKeepTheirDistance)
{
    // The graph lies with its origin at (100, 150): point {d, h} at (100 + d, 150 - h).
    editor.mode = EDITOR_GRADIENT_EDIT;
    editor.grad_start[0] = 100, editor.grad_start[1] = 150;
    struct Case {
        // The press at 140.9 is 0.9 ft from the point at (40, 10) and picks it; the drag by (2,
        // -1) then gives (42.9, 11), as a smaller z means a greater height. At 141.1 the gap is
        // 1.1 ft, so a new point goes in at index 2. The first and last points take the height of
        // the drag, but their distances stay 0 and 80.
        const char *what;
        float x, z;      // press here, then drag to (x + dx, z + dz)
        float dx, dz;
        int count, selected;
        ProfilePoint moved;
    } cases[] = {
        {"a point within one foot is picked", 140.9f, 140, 2, -1, 3, 1, {42.9f, 11}},
        {"beyond that a point is inserted", 141.1f, 140, 0, 0, 4, 2, {41.1f, 10}},
        {"the first point keeps distance 0", 100.5f, 150, 5, -3, 3, 0, {0, 3}},
        {"the last point keeps its distance", 180, 149.2f, -5, -2, 3, 2, {80, 2.8f}},
    };
    for (const Case &c : cases) {
        set_profile({{0, 0}, {40, 10}, {80, 0}});
        // This is the segment from the point at 40 to the one at 80, where the insertion at 41.1
        // falls.
        editor.profile.segment_types[1] = 1;
        // the mouse moves in whole feet: the view takes the fractions and the drag
        editor.view_centre[0] = 128 + (c.x - (int)c.x);
        editor.view_centre[1] = 128 + (c.z - (int)c.z);
        mouse((int)c.x, (int)c.z);
        editor_profile_press();
        // Inserting also starts a drag, so a new point can be moved in the same press as a picked
        // one.
        EXPECT_EQ(editor.drag_kind, 1) << c.what;
        EXPECT_EQ(editor.profile.point_count, c.count) << c.what;
        EXPECT_EQ(editor.profile.selected_point, c.selected) << c.what;
        if (c.count == 4) {
            EXPECT_EQ(editor.profile.segment_types[c.selected], 1) << c.what;   // it splits a curve
        }
        // Shifting the view under a still mouse moves the cursor over the map by the same amount,
        // which the drag takes as a mouse movement.
        editor.view_centre[0] += c.dx;
        editor.view_centre[1] += c.dz;
        editor_profile_drag();
        const ProfilePoint &p = editor.profile.points[c.selected];
        EXPECT_NEAR(p.distance, c.moved.distance, 1e-3) << c.what;
        EXPECT_NEAR(p.height, c.moved.height, 1e-3) << c.what;
        editor.view_centre[0] = editor.view_centre[1] = 128;
    }
}

namespace {

struct ObjectRules : ObjectFixture {};

}  // namespace

TEST_F(ObjectRules, ALockedTrackKeepsItsGates)
{
    struct Case {
        int locked;
        // A press at 150 takes hold of the gate itself, which follows the cursor to (130, 140). A
        // press at 170 takes the handle: dragged to (150, 160) it is 10 ft from the gate, so the
        // width becomes 10 and the position stays. With the lock on, neither changes.
        int press_x;   // the gate's position or its handle
        float x, z, width;
    } cases[] = {{0, 150, 130, 140, 20}, {1, 150, 150, 150, 20}, {0, 170, 150, 150, 10}, {1, 170, 150, 150, 20}};
    for (const Case &c : cases) {
        gates[0].pos[0] = gates[0].pos[2] = 150;
        // Facing along +x with width 20, the gate has its handle at 150 + 20 = 170.
        gates[0].dir[0] = 1, gates[0].dir[2] = 0;
        gates[0].width = 20;
        t->locked = c.locked;
        t->modified = 0;
        editor.mode = EDITOR_TIMING_GATE;
        mouse(c.press_x, 150);
        // The press decides what is held, so it must come before the mouse moves; the release
        // below lets go before the next case resets the gate.
        editor_key(editor_input.key_tool, 1);
        mouse(c.press_x == 150 ? 130 : 150, c.press_x == 150 ? 140 : 160);
        editor_apply_tool();
        editor_key(editor_input.key_tool, 0);
        EXPECT_FLOAT_EQ(gates[0].pos[0], c.x) << c.locked << " " << c.press_x;
        EXPECT_FLOAT_EQ(gates[0].pos[2], c.z) << c.locked << " " << c.press_x;
        EXPECT_FLOAT_EQ(gates[0].width, c.width) << c.locked << " " << c.press_x;
        // A refused drag must not mark the track as modified either.
        EXPECT_EQ(t->modified, !c.locked) << c.locked << " " << c.press_x;
    }
}

TEST_F(ObjectRules, StartingGateStatuesAreNeverDeleted)
{
    track_add_statue(150, 0, 150, 0, nullptr, nullptr, nullptr);
    track_add_statue(170, 0, 150, 0, nullptr, nullptr, nullptr);
    // Statues with an index below this are protected, here only index 0.
    first_track_statue = 1;   // the first is a starting gate
    editor.mode = EDITOR_STATUES;
    mouse(150, 150);
    editor_statue_delete();
    EXPECT_EQ(track_statues.count, 2);
    mouse(170, 150);
    editor_statue_delete();
    // Stops the test on a wrong count, because the next line reads statue 0.
    ASSERT_EQ(track_statues.count, 1);
    EXPECT_EQ(track_statue(0)->x, 150);
}

TEST_F(ObjectRules, AStatueTurnsToFaceAwayFromTheCursor)
{
    struct Case {
        int x, z;
        // The handle, and with it the cursor, lies at (-sin, -cos) of the angle from the statue.
        // Toward +x that makes the angle -pi/2, toward -z it makes 0.
        float angle;
    } cases[] = {{160, 150, (float)-M_PI / 2}, {140, 150, (float)M_PI / 2}, {150, 160, (float)M_PI}, {150, 140, 0}};
    for (const Case &c : cases) {
        // A new statue at angle 0 puts the handle back toward -z; the one from the last case would
        // have its handle where it was dragged.
        track_lists_free();
        track_lists_init();
        track_add_statue(150, 0, 150, 0, nullptr, nullptr, nullptr);
        editor.mode = EDITOR_STATUES;
        mouse(150, 146);   // the heading handle, 4 ft toward -z
        editor_statue_pick();
        // Kind 2 means the heading is held. If the press had taken something else, the drag would
        // test the wrong thing.
        ASSERT_EQ(editor.drag_kind, 2);
        mouse(c.x, c.z);
        editor_statue_drag();
        EXPECT_NEAR(track_statue(0)->angle, c.angle, 1e-5) << c.x << " " << c.z;
    }
}

TEST_F(ObjectRules, BillboardCopiesKeepTheColourAndTheirSpacing)
{
    // A 2 ft tall template of aspect 1.5 at spacing 2: copies 6 ft apart.
    int i = track_add_billboard(150, 0, 150, 2, 1.5f, nullptr);
    Billboard *b = track_billboard(i);
    b->r = 10, b->g = 20, b->b = 30;
    editor.mode = EDITOR_BILLBOARDS;
    // The selected billboard is the template for the copies.
    editor.selected_billboard = 0;
    editor.billboard_spacing = 2;
    // Far from the template, so the press adds a copy here instead of picking it up.
    mouse(100, 100);
    editor_billboard_press();
    ASSERT_EQ(track_billboards.count, 2);
    const Billboard *copy = track_billboard(1);
    EXPECT_EQ(copy->r, 10);
    EXPECT_EQ(copy->g, 20);
    EXPECT_EQ(copy->b, 30);
    EXPECT_EQ(copy->height, 2);
    EXPECT_EQ(copy->aspect, 1.5f);
    struct Step {
        // The first copy stands at x = 100. At 105 the cursor is 5 ft away and nothing is added;
        // 106 completes the 6 ft. From there 111 is again too near and 112 adds the next.
        int x;
        int count;
    } steps[] = {{105, 2}, {106, 3}, {111, 3}, {112, 4}};
    for (const Step &s : steps) {
        mouse(s.x, 100);
        editor_billboard_drag();
        EXPECT_EQ(track_billboards.count, s.count) << s.x;
    }
    EXPECT_EQ(track_billboard(3)->r, 10);
}

namespace {

struct DecalRules : EditorFixture {
    void SetUp() override
    {
        EditorFixture::SetUp();
        groundtex_decals_init(t);
        Decal d;
        // Clears the fields that are not set below.
        memset(&d, 0, sizeof d);
        d.x = d.z = 128;
        d.size_a = 3;
        d.size_b = 2;
        d.angle = 0.5f;
        // The sine and cosine are stored beside the angle and must be kept in step with it.
        d.sin_angle = sinf(0.5f);
        d.cos_angle = cosf(0.5f);
        grow_array_append(&t->decals, &d);
        // The list was changed directly, so the grid over it has to be rebuilt by hand.
        groundtex_decal_grid_rebuild(t);
        editor.mode = EDITOR_DECALS;
        editor.selected_decal = 0;
        editor.decal_spacing = 0.75f;
    }
    const Decal *decal(int i) { return (const Decal *)grow_array_at(&t->decals, i); }
};

}  // namespace

TEST_F(DecalRules, FlowAndFlow2FaceAlongTheDrag)
{
    // From the decal at (128, 128), angle 0.5, size 3, spacing 0.75 (step
    // 2.25), with the cursor at (140, 131).
    const double cx = 140, cz = 131, sx = 128, sz = 128, step = 2.25;
    // The angle whose (sin, cos) points from the cursor back to the decal. For a drag of (12, 3)
    // it is about -1.816.
    double flow = atan2(-(cx - sx), -(cz - sz));
    double len = hypot(cx - sx, cz - sz);
    // Flow2 aims from the last decal's trailing edge, half a step of 1.125 ft against its heading
    // from the centre: about (127.46, 127.01).
    double px = sx - sin(0.5) * step / 2, pz = sz - cos(0.5) * step / 2;
    double flow2 = atan2(-(cx - px), -(cz - pz));
    // Half a step along the new heading, which points back from the cursor. Added to the cursor it
    // puts the new decal's edge on the cursor; taken from the edge point it makes the two decals
    // meet there.
    double hx = sin(flow2) * step / 2, hz = cos(flow2) * step / 2;
    struct Case {
        // With toward set, the decal goes one step along the drag instead of up to the cursor:
        // plain flow then lands near (130.18, 128.55).
        int orientation, toward;
        double angle, x, z;
    } cases[] = {
        {DECAL_FLOW, 0, flow, cx, cz},
        {DECAL_FLOW, 1, flow, sx + (cx - sx) / len * step, sz + (cz - sz) / len * step},
        {DECAL_FLOW2, 0, flow2, cx + hx, cz + hz},
        {DECAL_FLOW2, 1, flow2, px - hx, pz - hz},
        {DECAL_COPY, 0, 0.5, cx, cz},
    };
    for (const Case &c : cases) {
        // Drops the decal the last case added, so that each case continues from the same one.
        t->decals.count = 1;
        groundtex_decal_grid_rebuild(t);
        editor.selected_decal = 0;
        editor.decal_orientation = c.orientation;
        mouse((int)cx, (int)cz);
        editor_decal_add_next(c.toward);
        ASSERT_EQ(t->decals.count, 2);
        const Decal *d = decal(1);
        EXPECT_NEAR(d->angle, c.angle, 1e-5) << c.orientation << " " << c.toward;
        EXPECT_NEAR(d->x, c.x, 1e-4) << c.orientation << " " << c.toward;
        EXPECT_NEAR(d->z, c.z, 1e-4) << c.orientation << " " << c.toward;
        EXPECT_NEAR(d->sin_angle, sin(c.angle), 1e-5);
        EXPECT_NEAR(d->cos_angle, cos(c.angle), 1e-5);
        // The new decal becomes the selected one, from which the next would continue.
        EXPECT_EQ(editor.selected_decal, 1);
    }
}

TEST_F(ObjectRules, TheSceneGroundSpansTheTerrainsHeightRange)
{
    remake(this, [](int i, int k) { return -3.0f + (float)((i + k) % 7); });
    // The range is set by hand to match the heights, which run from -3 to 3. The export must turn
    // it into a scale of 6 and a shift of -3.
    t->height_min = -3;
    t->height_max = 3;
    TempDir dir;
    Stream *s = vfs_open(dir.file("track.pov").c_str(), "wb");
    ASSERT_NE(s, nullptr);
    editor_write_pov(s);
    // Closed before reading, so that buffered text has reached the file.
    vfs_close(s);
    std::string text = read_text(dir.file("track.pov"));
    char want[256];
    snprintf(want, sizeof want, "\tscale <%f,%f,%f>\n\ttranslate <0,%f,0>\n}\n", t->world_size, 6.0, t->world_size,
             -3.0);
    EXPECT_NE(text.find(want), std::string::npos) << text;
}

TEST(PovNameRules, OnlyTheNameAfterTheLastSlashCounts)
{
    struct Case {
        // The dot in the folder "y.z" must not be taken for the start of the extension. A folder
        // in front leaves its mark as a leading underscore.
        const char *name, *want;
    } cases[] = {{"@models/trees/tree2.vm", "_tree2"}, {"a/b/c/rock.vm", "_rock"}, {"@x/y.z/w.vm", "_w"}};
    for (auto c : cases) {
        EXPECT_EQ(pov_name_of(c.name), c.want) << c.name;
    }
}

TEST_F(ObjectRules, EveryKeyDoesItsOwnThing)
{
    groundtex_decals_init(t);
    struct Case {
        const char *what;
        int mode, code;
        // Runs after the common reset, so it finds empty lists and may override what the reset has
        // set.
        std::function<void()> before;
        std::function<bool()> done;
    } cases[] = {
        {"'4'", EDITOR_RAISE, '4', [] {}, [] { return editor.mode == EDITOR_GRADIENT_LINEAR_ADD; }},
        {"'5'", EDITOR_RAISE, '5', [] {}, [] { return editor.mode == EDITOR_GRADIENT_RADIAL_PAINT; }},
        {"'6'", EDITOR_RAISE, '6', [] {}, [] { return editor.mode == EDITOR_GRADIENT_RADIAL_ADD; }},
        {"'8'", EDITOR_RAISE, '8', [] {}, [] { return editor.mode == EDITOR_GRADIENT_EDIT; }},
        {"up", EDITOR_RAISE, editor_input.key_up, [] {},
         [] { return editor.view_centre[0] == 128 && editor.view_centre[1] == 128 - 64; }},
        {"down", EDITOR_RAISE, editor_input.key_down, [] {},
         [] { return editor.view_centre[0] == 128 && editor.view_centre[1] == 128 + 64; }},
        {"left", EDITOR_RAISE, editor_input.key_left, [] {},
         [] { return editor.view_centre[0] == 128 - 64 && editor.view_centre[1] == 128; }},
        {"'-'", EDITOR_RAISE, '-', [] {}, [] { return editor.zoom == 0.6666667f; }},
        {"'['", EDITOR_RAISE, '[', [] {}, [] { return editor.strength == 4; }},
        {"'u'", EDITOR_RAISE, 'u', [] { editor.pending = 1; editor_set_message("x"); },
         [] { return editor.pending == 0 && editor.undo_count == 2 && !strcmp(editor.message, "OK"); }},
        {"'f'", EDITOR_GRADIENT_EDIT, 'f', [] { set_profile({{0, 5}, {10, 9}, {30, 7}}); },
         [] {
             const GradientProfile &p = editor.profile;
             // Two level points remain, and the last one's distance of 30 is kept.
             return p.point_count == 2 && p.points[1].distance == 30 && p.points[0].height == 0 &&
                    p.points[1].height == 0 && p.selected_point == -2;
         }},
        {"'x' on a billboard", EDITOR_BILLBOARDS, 'x', [] { track_add_billboard(128, 0, 128, 2, 1, nullptr); },
         [] { return track_billboards.count == 0; }},
        {"Delete on a billboard", EDITOR_BILLBOARDS, 0x7f, [] { track_add_billboard(128, 0, 128, 2, 1, nullptr); },
         [] { return track_billboards.count == 0; }},
        {"'x' on a statue", EDITOR_STATUES, 'x', [] { track_add_statue(128, 0, 128, 0, nullptr, nullptr, nullptr); },
         [] { return track_statues.count == 0; }},
        {"'d' on a statue", EDITOR_STATUES, 'd',
         [] {
             track_add_statue(100, 0, 100, 0.5f, nullptr, nullptr, nullptr);
             editor.selected_statue = 0;
         },
         [] { return track_statues.count == 2 && track_statue(1)->x == 128 && track_statue(1)->angle == 0.5f; }},
        {"'d' on a decal", EDITOR_DECALS, 'd',
         [this] {
             Decal d;
             memset(&d, 0, sizeof d);
             d.x = d.z = 100, d.size_a = 4, d.cos_angle = 1;
             t->decals.count = 0;
             grow_array_append(&t->decals, &d);
             groundtex_decal_grid_rebuild(t);
             editor.selected_decal = 0;
             editor.decal_spacing = 1;
             editor.decal_orientation = DECAL_COPY;
         },
         [this] {
             const Decal *d = (const Decal *)grow_array_at(&t->decals, 1);
             // The decal goes one step toward the cursor, not onto it: 4 ft along the diagonal is
             // about 2.83 ft on each axis.
             return t->decals.count == 2 && fabsf(d->x - (100 + 4 / sqrtf(2))) < 1e-4f &&
                    fabsf(d->z - (100 + 4 / sqrtf(2))) < 1e-4f;
         }},
    };
    for (const Case &c : cases) {
        track_lists_free();
        track_lists_init();
        editor.mode = c.mode;
        editor.zoom = 1, editor.strength = 8;
        editor.view_centre[0] = editor.view_centre[1] = 128;
        // A known starting count, from which the 'u' case expects 2.
        editor.undo_count = 1;
        mouse(128, 128);
        c.before();
        // A result of 1 means the key was taken.
        EXPECT_EQ(editor_key(c.code, 1), 1) << c.what;
        EXPECT_TRUE(c.done()) << c.what;
    }
}

namespace {

// Material 0 and 1 with the fourteen transitions between them (type mask + 1).
struct TileRules : EditorFixture {
    // Cells are 4 ft wide, so 64 of them span the 256 ft terrain.
    int tiles = 64;
    void SetUp() override
    {
        EditorFixture::SetUp();
        t->tilemap = (uint8_t *)calloc((size_t)tiles * tiles, 1);
        t->tile_count = 16;
        t->tile_codes[0] = 0;
        // A code holds one material from bit 16, the other from bit 8 and the mask in the low
        // bits. The same material in both places gives a plain tile.
        t->tile_codes[1] = (1 << 16) | (1 << 8);
        // Masks 0 and 15 would be one material throughout, so only those between need a
        // transition. Mask 5 gets code 0x105 at index 6.
        for (int mask = 1; mask <= 14; mask++)
            t->tile_codes[mask + 1] = (0 << 16) | (1 << 8) | mask;
        editor.tile_material = 1;
    }
    int cell(int a, int b) { return t->tilemap[a + b * tiles]; }
};

}  // namespace

TEST_F(TileRules, CellsArePaintedFromTheOddRowsUpToButNotOnTheFarBound)
{
    // Cell (a, b) has its centre at vertex (2a + 1, 2b + 1), (4a + 2, 4b + 2) ft.
    // Painting at cell (30, 20)'s centre with radius 4 reaches the centres
    // 4 ft away on each side, but the far bounds (vertex 63 and row 43) are
    // not walked: cells (29, 20) and (30, 19) are painted, (31, 20) and
    // (30, 21) only take corners.
    struct Case {
        // The cell (29, 20) has its centre at (118, 82), exactly 4 ft away: radius 4 takes it in,
        // 3.9 does not. The diagonal cell (29, 19) is about 5.7 ft away and stays outside.
        float radius;
        int a, b;
        bool painted;
    } cases[] = {
        {4, 30, 20, true},  {4, 29, 20, true},  {4, 30, 19, true},  {4, 31, 20, false},
        {4, 30, 21, false}, {4, 29, 19, false}, {3.9f, 29, 20, false}, {3.9f, 30, 20, true},
    };
    for (const Case &c : cases) {
        memset(t->tilemap, 0, (size_t)tiles * tiles);
        editor_tile_paint(122, 82, c.radius);
        // Tile 1 is plain material 1. A cell that took only corners holds a transition, index 2 or
        // higher, and counts as not painted.
        EXPECT_EQ(cell(c.a, c.b) == 1, c.painted) << c.radius << " (" << c.a << ", " << c.b << ")";
    }
}
