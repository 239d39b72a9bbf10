// test_editor_heights.cpp — the undo ring, the height brushes, Smooth's
// sliding sum, Snap, and the gradient profiles.

#include "tests/editor/editor_fixture.h"

#include <stdlib.h>

// Checks height editing by driving the editor with keys, mouse positions and fixed steps, then
// comparing heights, shading, messages and undo counts. Tests that need uneven ground call
// TearDown and then make, which replaces the terrain and starts the editor again, so mode and
// strength must be set after that. Changes stay pending over a working copy until something
// commits them. Smoothing is compared with a slow direct sum, Snap with the committed copy, and
// profiles with slopes and heights worked out by hand.
const char *const fixture_track_names[] = {nullptr};

static float random_height(int i, int k)
{
    // The product wraps and its top 12 bits give 0 to 4095, so heights run in steps of 1/256 ft to
    // just under 16. The same vertex gets the same height each time, so a rebuilt ground repeats
    // exactly.
    unsigned v = (unsigned)(i * 7919 + k * 104729) * 2654435761u;
    return (float)(v >> 20) / 256.0f;   // 0 .. 16 ft
}

// ---- undo ring ----

TEST_F(EditorFixture, RightAfterLoadingThereIsNothingToUndo)
{
    // The loaded ground takes up one level itself, so a count of 1 leaves no earlier state to
    // return to.
    EXPECT_EQ(editor.undo_count, 1);
    EXPECT_EQ(message(), "OK");
    editor_key(8, 1);
    EXPECT_EQ(message(), "No more undo levels!");
}

TEST_F(EditorFixture, NineStrokesAllowSevenUndosThatRestoreHeightsAndShading)
{
    editor.strength = 2;
    // h[s] and sh[s] hold the state after s strokes, so h[0] is the loaded ground and undo u must
    // bring back h[9 - u].
    std::vector<std::vector<float>> h = {heights()};
    std::vector<std::vector<uint8_t>> sh = {shading()};
    for (int s = 0; s < 9; s++) {
        stroke(110 + 15 * s, 100 + 5 * s);
        h.push_back(heights());
        sh.push_back(shading());
    }
    ASSERT_NE(h[9], h[8]);
    ASSERT_NE(sh[9], sh[8]);   // shading follows the heights, so the ring must restore it
    for (int u = 1; u <= 7; u++) {
        editor_key(8, 1);
        EXPECT_EQ(message(), "Undo!");
        EXPECT_TRUE(heights() == h[9 - u]) << "undo " << u;
        EXPECT_TRUE(shading() == sh[9 - u]) << "undo " << u;
    }
    // Seven undos went from h[9] back to h[2]. The ring holds eight states, so h[0] and h[1] are
    // gone and the eighth Backspace must leave h[2] standing.
    editor_key(8, 1);
    EXPECT_EQ(message(), "No more undo levels!");
    EXPECT_TRUE(heights() == h[2]);
}

TEST_F(EditorFixture, BackspaceWithPendingChangesDropsOnlyThem)
{
    editor.strength = 2;
    stroke(150, 100);
    std::vector<float> committed = heights();
    // two gradient strokes stay pending: both measure against the same working copy
    editor.profile.point_count = 2;
    editor.profile.points[0] = {0, 5};
    editor.profile.points[1] = {100, 5};
    editor.strength = 1;
    editor_key('3', 1);   // Gradient Linear Paint commits the mode change
    // Read after the mode key, so a level stored by the mode change isn't mistaken for one stored
    // by the strokes.
    int levels = editor.undo_count;
    stroke(170, 170);
    std::vector<float> once = heights();
    stroke(170, 170);
    EXPECT_TRUE(heights() == once);   // the second stroke feeds on nothing new
    EXPECT_EQ(editor.pending, 1);
    editor_key(8, 1);
    EXPECT_TRUE(heights() == committed);
    EXPECT_EQ(editor.undo_count, levels);   // the last committed edit is still there
    // With nothing pending, this Backspace steps back over the committed stroke at (150, 100) to
    // the flat loaded ground.
    editor_key(8, 1);
    EXPECT_TRUE(heights() == std::vector<float>(t->dim * t->dim, 0.0f));
}

TEST_F(EditorFixture, ModeKeysCommitOnlyWhenTheModeChanges)
{
    stroke(150, 100);
    int levels = editor.undo_count;
    editor_key('1', 1);   // Smooth; nothing pending, so nothing stored
    EXPECT_EQ(editor.mode, EDITOR_SMOOTH);
    EXPECT_EQ(message(), "OK");
    // The mode is already Smooth, so the key only gets the message with its code and again stores
    // no level.
    editor_key('1', 1);
    EXPECT_EQ(message(), "Pressed 0x31 ('1')");
    EXPECT_EQ(editor.undo_count, levels);
}

// ---- brushes ----

TEST_F(EditorFixture, BrushHeldStillKeepsTheGroundWhereTheFirstApplicationPutIt)
{
    const int modes[] = {EDITOR_RAISE, EDITOR_LOWER, EDITOR_SMOOTH, EDITOR_GRADIENT_LINEAR_ADD,
                         EDITOR_GRADIENT_RADIAL_PAINT};
    editor.profile.point_count = 2;
    editor.profile.points[0] = {0, 3};
    editor.profile.points[1] = {50, -3};
    for (int mode : modes) {
        // make overwrites mem without freeing it, so TearDown must come first. The test
        // framework's own TearDown later frees the last terrain made here.
        TearDown();
        make(random_height);
        editor.profile.point_count = 2;
        editor.profile.points[0] = {0, 3};
        editor.profile.points[1] = {50, -3};
        editor.mode = mode;
        // Gradient modes get strength 1 and the height brushes 4; the test relies on the gradient
        // modes being numbered from EDITOR_GRADIENT_LINEAR_PAINT up.
        editor.strength = mode >= EDITOR_GRADIENT_LINEAR_PAINT ? 1 : 4;
        mouse(120, 130);
        editor_key(editor_input.key_tool, 1);
        editor_apply_tool();
        std::vector<float> first = heights();
        EXPECT_NE(first, std::vector<float>(t->heights, t->heights)) << mode;
        // Each application starts from the working copy and not from the live heights, so 200 more
        // at the same spot must not add up.
        for (int s = 0; s < 200; s++)
            editor_apply_tool();
        EXPECT_TRUE(heights() == first) << editor_mode_names[mode];
        EXPECT_EQ(message(), "Update needed!");
        editor_key(editor_input.key_tool, 0);
    }
}

TEST_F(EditorFixture, RaiseWithNoFocusIsASmoothDome)
{
    editor.focus = 0;
    editor.strength = 8;
    stroke(128, 128);
    EXPECT_FLOAT_EQ(h(64, 64), 8);
    for (int k = 0; k < t->dim; k++)
        for (int i = 0; i < t->dim; i++) {
            // Distance in feet from the brush centre, as vertex 64 lies at 128 ft. The brush
            // reaches 64 ft, and its rim is outside: vertex (96, 64) is exactly 64 ft away and
            // must stay exactly 0.
            float d = hypotf((float)i * 2 - 128, (float)k * 2 - 128);
            if (d >= 64)
                ASSERT_EQ(h(i, k), 0) << i << "," << k;
            else
                ASSERT_LE(h(i, k), 8);
        }
    // Vertices 20 ft and 40 ft from the centre: the dome must fall outwards.
    EXPECT_GT(h(64 + 10, 64), h(64 + 20, 64));
}

TEST_F(EditorFixture, SubModesAndLockedTerrain)
{
    editor.strength = 4;
    // Raise would lift the centre to 4, which this sub mode refuses, so it stays at 0.
    editor.sub_mode = EDITOR_LOWER_ONLY;
    stroke(128, 128);   // Raise that may only lower
    EXPECT_EQ(h(64, 64), 0);
    editor.sub_mode = EDITOR_ASSIGN;
    // On locked ground the stroke must change neither the heights nor the modified flag, which is
    // cleared first so that a write would show.
    t->locked = 1;
    t->modified = 0;
    h(64, 64) = 0;
    stroke(128, 128);
    EXPECT_EQ(h(64, 64), 0);
    EXPECT_EQ(message(), "OK");   // the release commit; the step itself said "Update needed!"
    EXPECT_EQ(t->modified, 0);
}

// The smooth target by its definition: a disc of rows around the vertex, clamped.
static float brute_smooth(const std::vector<float> &copy, int dim, int n, int i, int k)
{
    double sum = 0;
    int count = 0;
    auto at = [&](int x, int z) {
        // A sample off the grid takes the nearest edge vertex and still counts, so edge vertices
        // weigh more near the border and the divisor is the same everywhere.
        x = x < 0 ? 0 : (x > dim - 1 ? dim - 1 : x);
        z = z < 0 ? 0 : (z > dim - 1 ? dim - 1 : z);
        return copy[x + z * dim];
    };
    for (int a = 1 - n; a <= n - 1; a++) {
        // Half the width of row a, rounded down. For n = 2 the rows -1, 0 and 1 have w = 1, 2 and
        // 1, so 3 + 5 + 3 = 11 samples; rows at exactly n are left out.
        int w = (int)sqrt((double)n * n - (double)a * a);
        for (int j = i - w; j <= i + w; j++) {
            sum += at(j, k + a);
            count++;
        }
    }
    return (float)(sum / count);
}

TEST_F(EditorFixture, SmoothSlidingSumMatchesBruteForce)
{
    struct Case { float strength; int x, y; } cases[] = {
        {1.5f, 128, 128},   // n = 1: the vertex and its two row neighbours
        {5, 20, 30},        // clamped at the low corner
        {12, 250, 128},     // clamped at the high edge
    };
    for (auto c : cases) {
        TearDown();
        make(random_height);
        std::vector<float> copy = heights();
        editor.mode = EDITOR_SMOOTH;
        editor.strength = c.strength;
        editor.focus = 0.25f;
        mouse(c.x, c.y);
        // Called directly, the brush makes one whole application with no press, release or commit,
        // so copy is still what it read from.
        editor_brush();
        int n = c.strength < 1 ? 1 : (int)c.strength;
        // The brush reaches R feet, and focus 0.25 of that gives the inner radius r = 16, within
        // which the weight is full.
        float R = 64, r = 16;
        for (int k = 0; k < t->dim; k++)
            for (int i = 0; i < t->dim; i++) {
                float d = hypotf((float)i * 2 - (float)c.x, (float)k * 2 - (float)c.y);
                float h0 = copy[i + k * t->dim], want = h0;
                if (d < R) {
                    // f runs from 0 at r to 1 at R, and the cubic takes the weight smoothly from 1
                    // to 0: at d = 40, f = 24 / 48 = 0.5 and the weight is 0.5. Inside r, f is
                    // negative but not used.
                    float f = (d - r) / (R - r);
                    float weight = d < r ? 1 : 2 * f * f * f - 3 * f * f + 1;
                    want = h0 + (brute_smooth(copy, t->dim, n, i, k) - h0) * weight;
                }
                ASSERT_NEAR(h(i, k), want, 2e-4) << c.strength << " at " << i << "," << k;
            }
    }
}

// ---- Snap ----

TEST_F(EditorFixture, SnapMakesTheSquareTheCommittedCoarseTriangles)
{
    TearDown();
    make(random_height);
    std::vector<float> committed = heights();
    editor.mode = EDITOR_SNAP;
    editor.strength = 8;   // 2 ft cells: level 2, squares of 4 cells
    // 8 ft is 4 cells of 2 ft, and 4 is 2 to the power 2. Squares start at multiples of 4 cells,
    // which is why the indices below are rounded down.
    ASSERT_EQ(editor_snap_level(), 2);
    // disturb the live heights: Snap reads only the committed copy
    for (int v = 0; v < t->dim * t->dim; v++)
        t->heights[v] += 1;
    stroke(141, 77);
    int i0 = 68, k0 = 36;   // floor(141 / 2) = 70 -> 68; floor(77 / 2) = 38 -> 36
    for (int k = k0; k <= k0 + 4; k++)
        for (int i = i0; i <= i0 + 4; i++)
            ASSERT_FLOAT_EQ(h(i, k), editor_copy_height_at((float)i * 2, (float)k * 2, 2));
    EXPECT_FLOAT_EQ(h(i0 - 1, k0), committed[(i0 - 1) + k0 * t->dim] + 1);   // outside: untouched
    // the corners are the committed heights and the inside is flat on their two triangles
    EXPECT_FLOAT_EQ(h(i0, k0), committed[i0 + k0 * t->dim]);
    // Steps of 0.37 and 0.41 ft don't divide the 2 ft cells, so the samples fall inside cells as
    // well as on their edges and would show a fine triangle that leaves the coarse plane.
    for (float z = (float)k0 * 2; z <= (float)(k0 + 4) * 2; z += 0.37f)
        for (float x = (float)i0 * 2; x <= (float)(i0 + 4) * 2; x += 0.41f)
            ASSERT_NEAR(ground_height(t, x, z), editor_copy_height_at(x, z, 2), 1e-3) << x << "," << z;
}

TEST_F(EditorFixture, SnapAtLevelZeroLeavesTheSquareAsCommitted)
{
    TearDown();
    make(random_height);
    std::vector<float> committed = heights();
    editor.mode = EDITOR_SNAP;
    // One cell of 2 ft is level 0, so the square's corners are plain committed vertices with
    // nothing between them to flatten.
    editor.strength = 2;
    // The stroke at (141, 81) falls in cell (70, 40), whose corner is this raised vertex. Putting
    // it back makes the whole grid equal the committed one.
    h(70, 40) += 3;
    stroke(141, 81);
    EXPECT_TRUE(heights() == committed);
}

// ---- faults: nothing divides by zero ----

TEST_F(EditorFixture, EqualEndsZeroStrengthAndFlatTurnsStayFinite)
{
    TearDown();
    make(random_height);
    for (int i = 0; i < 40; i++)
        editor_key('[', 1);
    EXPECT_LT(editor.strength, 1e-6);
    // Both ends on one point give a gradient line of no length and no direction; sampling it must
    // still leave a usable profile of two points or more.
    editor.grad_start[0] = editor.grad_end[0] = 128;
    editor.grad_start[1] = editor.grad_end[1] = 128;
    editor_profile_sample();
    EXPECT_GE(editor.profile.point_count, 2);
    for (int mode = EDITOR_RAISE; mode <= EDITOR_GRADIENT_RADIAL_ADD; mode++) {
        editor.mode = mode;
        editor.smudge_point[0] = 0;
        stroke(128, 128);
    }
    // Runs the modes from Smudge on once more at an ordinary strength, with the gradient line
    // still of no length.
    editor.strength = 1;
    for (int mode = EDITOR_SMUDGE; mode <= EDITOR_GRADIENT_RADIAL_ADD; mode++) {
        editor.mode = mode;
        stroke(128, 128);
    }
    // At focus 1 the inner radius equals the outer one, so a falloff divided by R - r would divide
    // by zero.
    editor.focus = 1;
    editor.mode = EDITOR_RAISE;
    stroke(128, 128);
    EXPECT_TRUE(all_finite());
    EXPECT_TRUE(isfinite(t->height_max) && isfinite(t->height_min));
}

// ---- profiles ----

static void set_profile(GradientProfile *p, std::vector<ProfilePoint> pts, std::vector<int> types)
{
    p->point_count = (int)pts.size();
    for (size_t i = 0; i < pts.size(); i++) {
        p->points[i] = pts[i];
        // There is one type fewer than points, and missing types become 0, a straight segment.
        // selected_point is left alone, so a test that depends on it sets it itself.
        p->segment_types[i] = (uint8_t)(i < types.size() ? types[i] : 0);
    }
}

TEST(Profile, EvaluationIsContinuousAndCurvesMeetStraightNeighboursSmoothly)
{
    static GradientProfile p;
    set_profile(&p, {{0, 0}, {10, 5}, {20, 2}, {30, 8}, {40, 8}}, {0, 1, 1, 0});
    // Beyond either end the profile holds the end point's height: 0 before the start, 8 after
    // distance 40.
    EXPECT_EQ(editor_profile_eval(&p, -5), 0);
    EXPECT_EQ(editor_profile_eval(&p, 99), 8);
    const float eps = 1e-3f;
    for (int i = 1; i < 4; i++) {
        float d = p.points[i].distance;
        EXPECT_NEAR(editor_profile_eval(&p, d - eps), p.points[i].height, 0.01) << i;
        EXPECT_NEAR(editor_profile_eval(&p, d), p.points[i].height, 1e-5) << i;
        // Each slope is taken between two samples on the same side of the point, so a kink there
        // shows as a difference between left and right.
        float left = (editor_profile_eval(&p, d - eps) - editor_profile_eval(&p, d - 2 * eps)) / eps;
        float right = (editor_profile_eval(&p, d + 2 * eps) - editor_profile_eval(&p, d + eps)) / eps;
        EXPECT_NEAR(left, right, 0.02) << "slope at point " << i;
    }
    EXPECT_FLOAT_EQ(editor_profile_slope(&p, 1), 0.5f);    // line before: its chord
    // The chords are (2 - 5) / 10 = -0.3 and (8 - 2) / 10 = 0.6, and their mean is 0.15.
    EXPECT_FLOAT_EQ(editor_profile_slope(&p, 2), 0.15f);   // curves both sides: mean chord
    EXPECT_FLOAT_EQ(editor_profile_slope(&p, 3), 0.0f);    // curve before: the next chord
    static GradientProfile empty;
    EXPECT_EQ(editor_profile_eval(&empty, 3), 0);
}

TEST(Profile, SimplifyKeepsEveryPointWithinTheTolerance)
{
    static GradientProfile p;
    std::vector<ProfilePoint> pts;
    for (int i = 0; i <= 100; i++) {
        float d = (float)i;
        // Two straight runs meet at distance 50. The 0.05 ripple is within the tolerance checked
        // below, so most points can go, but the bend from slope 0.5 to -0.2 needs one of its own.
        pts.push_back({d, d < 50 ? 0.5f * d : 25 - 0.2f * (d - 50) + 0.05f * sinf(d)});
    }
    set_profile(&p, pts, {});
    // The points are thinned in place and only the new count is returned, so the caller must store
    // it before evaluating the profile.
    p.point_count = editor_profile_simplify(&p, 0, p.point_count);
    EXPECT_LT(p.point_count, 20);
    EXPECT_GE(p.point_count, 3);
    EXPECT_EQ(p.points[0].distance, 0);
    EXPECT_EQ(p.points[p.point_count - 1].distance, 100);
    for (const ProfilePoint &q : pts)
        EXPECT_NEAR(editor_profile_eval(&p, q.distance), q.height, 0.126) << q.distance;
    for (int i = 1; i < p.point_count; i++)
        EXPECT_GT(p.points[i].distance, p.points[i - 1].distance);

    set_profile(&p, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, {});
    EXPECT_EQ(editor_profile_simplify(&p, 0, 5), 3);   // the last two are always kept
}

TEST_F(EditorFixture, SampledProfileFollowsTheCommittedGround)
{
    TearDown();
    make([](int i, int) { return (float)i * 0.5f; });   // a ramp along x
    editor.grad_start[0] = 20;
    editor.grad_end[0] = 220;
    editor.grad_start[1] = editor.grad_end[1] = 100;
    editor_profile_sample();
    EXPECT_EQ(editor.profile.point_count, 3);   // a straight ramp: first, the kept middle, last
    // The ramp rises 0.5 ft per 2 ft cell. Distance counts from the gradient start, so 0 is x = 20
    // at height 5 and 200 is x = 220 at height 55.
    EXPECT_FLOAT_EQ(editor_profile_eval(&editor.profile, 0), 5);
    EXPECT_FLOAT_EQ(editor_profile_eval(&editor.profile, 200), 55);
    // -2 marks a profile as sampled from the ground, while -1 means edited with no point selected.
    EXPECT_EQ(editor.profile.selected_point, -2);
}

TEST_F(EditorFixture, DraggingAnInnerProfilePointAcrossItsNeighbourRemovesIt)
{
    editor.mode = EDITOR_GRADIENT_EDIT;
    // The profile is laid out from the gradient start, distance to the right and height up the
    // screen. Mouse (180, 140) is therefore distance 30, height 10.
    editor.grad_start[0] = 150;
    editor.grad_start[1] = 150;
    set_profile(&editor.profile, {{0, 0}, {20, 10}, {40, 0}}, {0, 1});
    mouse(160, 145);   // between points 0 and 1: a new point at distance 10, height 5
    editor_key(editor_input.key_tool, 1);
    ASSERT_EQ(editor.profile.point_count, 4);
    EXPECT_EQ(editor.profile.selected_point, 1);
    EXPECT_EQ(editor.profile.segment_types[1], 0);
    mouse(180, 140);   // past point 2 at distance 20
    // The drag ends as soon as the point is removed, so the release that follows has no point left
    // to act on.
    editor_apply_tool();
    EXPECT_EQ(editor.profile.point_count, 3);
    EXPECT_EQ(editor.profile.selected_point, -1);
    EXPECT_EQ(editor.drag_kind, 0);
    editor_key(editor_input.key_tool, 0);
    // This key leaves two points, the second being the old end at distance 40; the inner one at 20
    // goes.
    editor_key('f', 1);
    ASSERT_EQ(editor.profile.point_count, 2);
    EXPECT_EQ(editor.profile.points[1].distance, 40);
    EXPECT_EQ(editor.profile.points[1].height, 0);
}

TEST_F(EditorFixture, EditedProfileKeepsItsLengthWhenTheEndIsTurned)
{
    editor.mode = EDITOR_GRADIENT_PLACEMENT;
    set_profile(&editor.profile, {{0, 0}, {25.6f, 1}}, {});
    editor.profile.selected_point = -1;   // edited
    mouse((int)editor.grad_end[0], (int)editor.grad_end[1]);
    editor_key(editor_input.key_tool, 1);
    EXPECT_EQ(editor.drag_kind, 2);
    // The mouse is 72 ft from the start, but an edited profile keeps its length of 25.6, so the
    // end takes only the direction and lands at (128, 153.6).
    mouse(128, 200);
    editor_apply_tool();
    EXPECT_NEAR(hypotf(editor.grad_end[0] - 128, editor.grad_end[1] - 128), 25.6f, 1e-3);
    EXPECT_NEAR(editor.grad_end[0], 128, 1e-3);
    mouse(128, 128);   // onto the start itself: no direction, the end stays
    editor_apply_tool();
    EXPECT_TRUE(isfinite(editor.grad_end[0]) && isfinite(editor.grad_end[1]));
    editor_key(editor_input.key_tool, 0);
    EXPECT_EQ(editor.profile.point_count, 2);   // edited: not sampled again
}

// The widest Smooth runs longer than a step, so it is applied in slices over
// several steps: the result is that of one whole application, the release's
// commit waits for it, and Backspace drops it.
TEST_F(EditorFixture, SlicedApplicationEqualsAWholeOne)
{
    TearDown();
    make(random_height);
    editor.mode = EDITOR_SMOOTH;
    editor.strength = 300;
    mouse(150, 140);
    editor_brush();
    std::vector<float> whole = heights();
    editor_key(8, 1);   // pending: back to the loaded heights
    ASSERT_NE(heights(), whole);

    int levels = editor.undo_count;
    editor_key(editor_input.key_tool, 1);
    editor_apply_tool();
    EXPECT_EQ(editor_brush_busy(), 1);
    // The message waits until all slices are done, since the ground is only partly smoothed at
    // this point.
    EXPECT_NE(message(), "Update needed!");
    editor_key(editor_input.key_tool, 0);   // released while it runs
    EXPECT_EQ(editor.undo_count, levels);
    // Starts at 1 for the step already made above. The limit of 1000 makes a brush that never
    // finishes fail the test instead of hanging it.
    int steps = 1;
    while (editor_brush_busy() && steps < 1000) {
        editor_apply_tool();
        steps++;
    }
    // More than four steps shows that the work really was sliced.
    EXPECT_GT(steps, 4);
    EXPECT_TRUE(heights() == whole);
    EXPECT_EQ(editor.undo_count, levels + 1);   // the release's commit, once done
    EXPECT_EQ(editor.pending, 0);
    EXPECT_EQ(message(), "OK");

    editor_key(editor_input.key_tool, 1);
    mouse(200, 100);
    editor_apply_tool();
    ASSERT_EQ(editor_brush_busy(), 1);
    // Backspace in mid-run stops the remaining slices and returns to the last commit, which is now
    // the smoothed ground and no longer the loaded one.
    editor_key(8, 1);
    EXPECT_EQ(editor_brush_busy(), 0);
    EXPECT_TRUE(heights() == whole);
    editor_key(editor_input.key_tool, 0);
}
