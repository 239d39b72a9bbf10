// test_editor_tools.cpp — tile painting with its transitions, the decal grid
// under edits, gates and statues, the key and menu routing, and saving.

#include "tests/editor/editor_fixture.h"

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "editor/editor_overlay.h"
#include "terrain/groundtex_grid.h"
#include "terrain/object_grid.h"
#include "terrain/track_objects.h"
#include "terrain/track_timing.h"

// Drives the terrain editor mostly as a user would: a test places the cursor, sends key presses
// and releases, and then reads back the terrain, the object lists, the message or the overlay
// strips. A drag is a press of the tool key, a new cursor position followed by editor_apply_tool,
// and a release. Small fixtures stack on a shared base and add the tilemap, decal or save folder a
// group needs. Editor state and several object lists are globals, so some table-driven tests tear
// down and set up again between rows. The save tests work on real folders, and the last test runs
// the track loader with the editor's hooks installed.
const char *const fixture_track_names[] = {"edtrack", nullptr};

// ---- tile map: two materials and the fourteen transitions between them ----

struct TileFixture : EditorFixture {
    int tiles = 64;
    void SetUp() override
    {
        EditorFixture::SetUp();
        // With 64 tiles across a 256 ft world a cell is 4 ft wide, and zeroed storage means the
        // whole map starts as material 0.
        t->tilemap = (uint8_t *)calloc((size_t)tiles * tiles, 1);
        t->tile_count = 16;
        t->tile_codes[0] = 0;                       // material 0, plain
        t->tile_codes[1] = (1 << 16) | (1 << 8);    // material 1, plain
        // Masks 0 and 15 would be a cell wholly of one material, so only 1 to 14 get a transition.
        // The tile for a mask sits at index mask + 1: mask 12 is tile 13.
        for (int mask = 1; mask <= 14; mask++)
            t->tile_codes[mask + 1] = (0 << 16) | (1 << 8) | mask;
        editor.mode = EDITOR_TILEMAP_EDIT;
        editor.tile_material = 1;
    }
    int cell(int a, int b) { return t->tilemap[a + b * tiles]; }
    // The low byte of a tile code is the corner mask. It is 0 for plain tiles, so this alone
    // cannot tell material 0 from material 1.
    int mask_of(int a, int b) { return t->tile_codes[cell(a, b)] & 0xff; }
};

TEST_F(TileFixture, PaintSetsTheCellAndGivesEachNeighbourTheSharedCorners)
{
    // the centre of cell (30, 20) is vertex (61, 41) at (122, 82) ft
    editor_tile_paint(122, 82, 1);
    EXPECT_EQ(cell(30, 20), 1);
    // The mask bits name a neighbour's own corners: 1 is high a and high b, 2 low a and high b, 4
    // high a and low b, 8 low a and low b. The cell at (0, -1) shares both of its high b corners,
    // giving 1 + 2 = 3; the one at (1, 0) shares both low a corners, giving 2 + 8 = 10.
    struct Case { int da, db, mask; } cases[] = {
        {-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5}, {1, 0, 10}, {-1, 1, 4}, {0, 1, 12}, {1, 1, 8},
    };
    for (auto c : cases) {
        EXPECT_EQ(cell(30 + c.da, 20 + c.db), c.mask + 1) << c.da << "," << c.db;
        EXPECT_EQ(t->tile_codes[cell(30 + c.da, 20 + c.db)] >> 8 & 0xff, 1);
    }
    // Two cells away no corner is shared, so the tile must stay plain.
    EXPECT_EQ(cell(32, 20), 0);
    EXPECT_EQ(t->modified, 1);
    // the next cell along x: the shared neighbour now has both of its low-x... corners
    editor_tile_paint(126, 82, 1);
    EXPECT_EQ(cell(31, 20), 1);
    // The first paint left mask 2 here; painting the cell directly beside it in b adds corner 1,
    // so the result is the union, 3, and not a fresh mask.
    EXPECT_EQ(mask_of(31, 19), 3);    // already had corners 0 and 1 from the first cell's side
    EXPECT_EQ(mask_of(30, 19), 3);
    EXPECT_EQ(mask_of(32, 19), 2);
}

TEST_F(TileFixture, MissingTransitionOrLockedTerrainLeavesCellsAlone)
{
    // Overwriting index 13 takes away the only tile whose code holds mask 12, while every other
    // transition stays available.
    t->tile_codes[13] = t->tile_codes[0];   // no tile with mask 12: a variant of material 0 instead
    editor_tile_paint(122, 82, 1);
    EXPECT_EQ(cell(30, 21), 0);             // wanted mask 12, none exists
    EXPECT_EQ(cell(31, 21), 9);             // mask 8 exists
    std::vector<uint8_t> before(t->tilemap, t->tilemap + tiles * tiles);
    // The snapshot is taken before the lock, so a single changed cell anywhere in the map fails
    // the comparison.
    t->locked = 1;
    editor_tile_paint(40, 40, 20);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), t->tilemap));
}

TEST_F(TileFixture, PaintPicksAmongTheMaterialsVariantsAndEdgesStayInside)
{
    // Index 15 used to hold mask 14. It now has the same code as tile 1, so the painter has two
    // equal tiles to choose from.
    t->tile_codes[15] = t->tile_codes[1];   // a second look of material 1
    std::set<int> seen;
    for (int b = 2; b < 30; b++)
        for (int a = 2; a < 30; a++) {
            editor_tile_paint((float)(4 * a + 2), (float)(4 * b + 2), 1);
            // Each cell is recorded straight after its own paint. Over 28 x 28 = 784 paints both
            // variants have to turn up, and no transition may land on a painted centre.
            seen.insert(cell(a, b));
        }
    EXPECT_EQ(seen, (std::set<int>{1, 15}));
    editor_tile_paint(0, 0, 30);   // at the map's corner: neighbours outside are skipped
    // 256 / 4 is cell 64, one past the last index, so this brush is centred just outside the map.
    editor_tile_paint(256, 256, 30);
    EXPECT_EQ(cell(0, 0), 1);
    editor.tile_material = 0;
    editor_tile_next_material();
    EXPECT_EQ(editor.tile_material, 1);
    editor_tile_next_material();
    // Stepping goes by tile index and stops on plain tiles only: from 1 it passes over the
    // transitions at 2 to 14, reaches 15 and then wraps to 0.
    EXPECT_EQ(editor.tile_material, 15);   // the transitions are skipped; 15 is plain too
    editor_tile_next_material();
    EXPECT_EQ(editor.tile_material, 0);
}

// ---- decals ----

struct DecalFixture : EditorFixture {
    void SetUp() override
    {
        EditorFixture::SetUp();
        groundtex_decals_init(t);
        Decal d;
        memset(&d, 0, sizeof d);
        d.x = d.z = 128;
        // The length is size_a times size_b, so this decal is 6 ft long and 3 ft wide. With cos 1
        // and sin 0 its bounds reach 3 ft in x and 1.5 ft in z from the centre.
        d.size_a = 3;
        d.size_b = 2;
        d.cos_angle = 1;
        grow_array_append(&t->decals, &d);
        // Appending straight to the array bypasses the editor, so the grid has to be rebuilt
        // before it lists the new decal.
        groundtex_decal_grid_rebuild(t);
        editor.mode = EDITOR_DECALS;
    }
};

static int grid_cell(float c, float world)
{
    // Flooring before the clamp sends coordinates below 0 to cell 0 and those at or past the far
    // edge to the last cell, so a decal hanging over the border is still listed in the edge cells.
    float cell = floorf(c / world * TERRAIN_DECAL_GRID);
    return (int)fminf(fmaxf(cell, 0.0f), (float)(TERRAIN_DECAL_GRID - 1));
}

// Every grid cell lists exactly the decals whose bounds touch it, once, in order.
static void expect_grid_matches(Terrain *t, int step)
{
    std::vector<std::vector<int>> want(TERRAIN_DECAL_GRID * TERRAIN_DECAL_GRID);
    for (int i = 0; i < t->decals.count; i++) {
        const Decal *d = (const Decal *)grow_array_at(&t->decals, i);
        float hl = d->size_a * d->size_b * 0.5f, hw = d->size_a * 0.5f;
        // The half extents of the axis-aligned box around a turned rectangle: each half side adds
        // the absolute value of its projection on the axis. A quarter turn of a 6 x 3 ft decal
        // swaps the reach from 3 and 1.5 to 1.5 and 3.
        float hx = fabsf(hl * d->cos_angle) + fabsf(hw * d->sin_angle);
        float hz = fabsf(hl * d->sin_angle) + fabsf(hw * d->cos_angle);
        for (int r = grid_cell(d->z - hz, t->world_size); r <= grid_cell(d->z + hz, t->world_size); r++)
            for (int c = grid_cell(d->x - hx, t->world_size); c <= grid_cell(d->x + hx, t->world_size); c++)
                want[r * TERRAIN_DECAL_GRID + c].push_back(i);
    }
    for (int c = 0; c < TERRAIN_DECAL_GRID * TERRAIN_DECAL_GRID; c++) {
        const int *v = (const int *)t->decal_grid[c].data;
        std::vector<int> got(v, v + t->decal_grid[c].count);
        ASSERT_EQ(got, want[c]) << "cell " << c << " after step " << step;
    }
}

TEST_F(DecalFixture, GridAfterRandomEditsMatchesBruteForce)
{
    // A fixed seed makes a failing step number repeatable with the same C library.
    srand(7);
    for (int step = 0; step < 400; step++) {
        // The menu column covers x below 104, so starting at 106 keeps these presses on the
        // ground.
        mouse(106 + rand() % 150, rand() % 256);
        editor.decal_orientation = rand() % DECAL_ORIENTATIONS;
        switch (rand() % 6) {
        case 0: editor_key(editor_input.key_tool, 1); editor_key(editor_input.key_tool, 0); break;
        case 1: editor_key('d', 1); break;
        case 2: editor_key('x', 1); break;
        case 3:
            // Clearing everything is held to about one step in 48, since frequent clears would
            // leave the grid nearly empty and test little.
            if (rand() % 8 == 0)
                editor_key('X', 1);
            break;
        default: {
            // press on a decal or its handle and drag it somewhere
            const Decal *d = (const Decal *)grow_array_at(&t->decals, rand() % std::max(1, t->decals.count));
            if (!d)
                break;
            int handle = rand() % 2;
            // The handle lies 4 ft from the centre against the decal's direction: at angle 0 a
            // decal at (128, 128) has it at (128, 124). Half of the drags turn a decal, the others
            // move it.
            float x = handle ? d->x - 4 * sinf(d->angle) : d->x, z = handle ? d->z - 4 * cosf(d->angle) : d->z;
            editor_input.mouse_x = (int)roundf(x);
            editor_input.mouse_y = (int)roundf(z);
            editor_key(editor_input.key_tool, 1);
            for (int s = 0; s < 5; s++) {
                mouse(106 + rand() % 150, rand() % 256);
                editor_apply_tool();
            }
            editor_key(editor_input.key_tool, 0);
            break;
        }
        }
        expect_grid_matches(t, step);
        // An ASSERT inside the helper returns only from the helper, so the test must stop itself
        // or one broken grid would be reported for every later step.
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(t->decals.count, 0);
}

TEST_F(DecalFixture, DeleteKeysRemoveNearbyDecalsAndAreConsumed)
{
    editor.selected_decal = 0;
    for (int i = 0; i < 5; i++) {
        mouse(140 + 10 * i, 128);
        editor_key('d', 1);   // one step toward the cursor each time
    }
    EXPECT_EQ(t->decals.count, 6);
    // New decals go to the end of the array, so index 5 is the newest. Its position is read before
    // the delete, because the pointer refers to storage the delete changes.
    const Decal *last = (const Decal *)grow_array_at(&t->decals, 5);
    mouse((int)roundf(last->x), (int)roundf(last->z));
    EXPECT_EQ(editor_key(0x7f, 1), 1);
    EXPECT_EQ(t->decals.count, 5);
    mouse(128, 128);
    EXPECT_EQ(editor_key('X', 1), 1);
    EXPECT_EQ(t->decals.count, 0);
}

// Every decal change marks the terrain modified, unless it is locked (the
// change is made all the same).
TEST_F(DecalFixture, ChangesMarkTheTerrainModifiedUnlessLocked)
{
    struct { const char *what; std::function<void()> act; int count; } cases[] = {
        {"add", [this] { mouse(150, 128); editor_key('d', 1); }, 2},
        {"delete", [this] { mouse(128, 128); editor_key('x', 1); }, 0},
        {"move", [this] {
             mouse(128, 128);
             editor_key(editor_input.key_tool, 1);
             mouse(140, 120);
             editor_apply_tool();
             editor_key(editor_input.key_tool, 0);
         }, 1},
    };
    for (auto &c : cases)
        for (int lock = 0; lock < 2; lock++) {
            SCOPED_TRACE(std::string(c.what) + (lock ? " locked" : ""));
            // Each row needs the single starting decal back. Calling these by hand stays balanced:
            // the framework's own SetUp came before the loop and its TearDown follows the last
            // round.
            TearDown();
            SetUp();
            editor.selected_decal = 0;
            t->locked = lock;
            // Cleared after the setup, so the flag can only come from the action under test.
            t->modified = 0;
            c.act();
            EXPECT_EQ(t->decals.count, c.count);
            EXPECT_EQ(t->modified, !lock);
        }
}

TEST_F(DecalFixture, UphillOnFlatGroundPointsAlongZero)
{
    editor.decal_orientation = DECAL_UPHILL;
    editor.selected_decal = 0;
    mouse(200, 60);
    editor_decal_add_next(0);
    const Decal *d = (const Decal *)grow_array_at(&t->decals, 1);
    ASSERT_TRUE(d);
    // Level ground gives no uphill direction to normalise. The exact comparison also catches a
    // NaN, which equals nothing.
    EXPECT_EQ(d->angle, 0);
    EXPECT_EQ(d->x, 200);
}

// ---- gates, billboards, statues ----

TEST_F(ObjectFixture, GateTurnedOntoItsOwnCentreKeepsItsDirection)
{
    editor.mode = EDITOR_TIMING_GATE;
    mouse(170, 150);   // the handle
    editor_key(editor_input.key_tool, 1);
    // Kind 2 means the press took hold of the handle, so the moves that follow turn and resize the
    // gate instead of carrying it along.
    EXPECT_EQ(editor.drag_kind, 2);
    mouse(150, 180);
    editor_apply_tool();
    // The cursor is 30 ft from the centre at (150, 150), and that distance becomes the width.
    EXPECT_FLOAT_EQ(gates[0].width, 30);
    mouse(150, 150);
    editor_apply_tool();
    // With the cursor on the centre the distance is 0 and gives no direction, so the last good
    // width and direction have to survive; a division by that length would put NaN into dir and
    // into the overlay points built from it.
    EXPECT_FLOAT_EQ(gates[0].width, 30);
    EXPECT_TRUE(isfinite(gates[0].dir[0]) && isfinite(gates[0].dir[2]));
    editor_key(editor_input.key_tool, 0);
    EditorOverlay *ov = new EditorOverlay;
    editor_overlay_build(ov);
    for (int p = 0; p < ov->point_count; p++)
        ASSERT_TRUE(isfinite(ov->points[p][0]) && isfinite(ov->points[p][1]));
    EXPECT_EQ(ov->label_count, 1);
    delete ov;
}

TEST_F(ObjectFixture, BillboardsCycleThroughOverlapsAndProtectLoadMadeOnes)
{
    track_add_billboard(150, 0, 150, 2, 1, nullptr);   // like a dirt clod
    track_add_billboard(150, 0, 150, 4, 1, nullptr);
    track_add_billboard(151, 0, 150, 4, 1, nullptr);
    // Billboards below this index count as made by the load, which here protects only the one at
    // index 0 from deletion.
    first_track_billboard = 1;
    editor.mode = EDITOR_BILLBOARDS;
    editor.selected_billboard = 0;
    mouse(150, 150);
    int picks[4];
    // Each press looks for a hit starting after the current selection and wraps at the end.
    // Beginning at 0 that gives 1, 2, 0, 1, so a user can reach every billboard of a pile by
    // clicking again.
    for (int &p : picks) {
        editor_key(editor_input.key_tool, 1);
        editor_key(editor_input.key_tool, 0);
        p = editor.selected_billboard;
    }
    EXPECT_EQ(picks[0], 1);
    EXPECT_EQ(picks[1], 2);
    EXPECT_EQ(picks[2], 0);
    EXPECT_EQ(picks[3], 1);
    // away from them a press places a copy of the selection and a drag paints more
    mouse(200, 100);
    editor_key(editor_input.key_tool, 1);
    EXPECT_EQ(track_billboards.count, 4);
    mouse(202, 100);
    editor_apply_tool();   // closer than one width apart
    EXPECT_EQ(track_billboards.count, 4);
    // The selected billboard is 4 ft wide. The previous step moved 2 ft from the last copy and
    // placed nothing; this one is 5 ft away and places another.
    mouse(205, 100);
    editor_apply_tool();
    EXPECT_EQ(track_billboards.count, 5);
    editor_key(editor_input.key_tool, 0);
    editor.selected_billboard = 2;   // the search for a delete starts after it, at the clod
    mouse(150, 150);
    editor_key('x', 1);
    // The search passes the two copies at 3 and 4, which are out of reach, and wraps to 0. It
    // stops at that protected hit and does not go on to delete index 1, which is also under the
    // cursor.
    EXPECT_EQ(track_billboards.count, 5);   // the clod at index 0 is kept
    // The order list holds two entries per billboard, 5 x 2 = 10, so it has to follow every add.
    EXPECT_EQ(billboard_order.count, 10);
}

TEST_F(ObjectFixture, BillboardChangesMarkTheTerrainModifiedUnlessLocked)
{
    struct { const char *what; std::function<void()> act; int count; } cases[] = {
        {"copy", [this] { mouse(200, 100); editor_key(editor_input.key_tool, 1); editor_key(editor_input.key_tool, 0); }, 2},
        {"delete", [this] { mouse(150, 150); editor_key('x', 1); }, 0},
        {"height", [this] { editor_billboard_adjust_height(0.25f); }, 1},
    };
    for (auto &c : cases)
        for (int lock = 0; lock < 2; lock++) {
            SCOPED_TRACE(std::string(c.what) + (lock ? " locked" : ""));
            TearDown();
            SetUp();
            track_add_billboard(150, 0, 150, 4, 1, nullptr);
            editor.mode = EDITOR_BILLBOARDS;
            editor.selected_billboard = 0;
            t->locked = lock;
            t->modified = 0;
            c.act();
            EXPECT_EQ(track_billboards.count, c.count);
            EXPECT_EQ(t->modified, !lock);
        }
}

TEST_F(ObjectFixture, LockedTrackKeepsStatuesButNotBillboards)
{
    track_add_statue(150, 0, 120, 0, nullptr, nullptr, nullptr);
    editor.mode = EDITOR_STATUES;
    t->locked = 1;
    mouse(150, 120);
    editor_key(editor_input.key_tool, 1);
    // The lock still allows selecting a statue; what it blocks is the drag, the add and the delete
    // that follow.
    EXPECT_EQ(editor.selected_statue, 0);
    mouse(170, 120);
    editor_apply_tool();
    editor_key(editor_input.key_tool, 0);
    EXPECT_EQ(track_statue(0)->x, 150);
    editor_key('d', 1);
    mouse(150, 120);
    editor_key('x', 1);
    EXPECT_EQ(track_statues.count, 1);
    t->locked = 0;
    mouse(170, 130);
    editor_key('d', 1);
    EXPECT_EQ(track_statues.count, 2);
    mouse(150, 120);
    editor_key('x', 1);
    EXPECT_EQ(track_statues.count, 1);
    // The original was deleted, so the statue added at x 170 has moved down to index 0.
    EXPECT_EQ(track_statue(0)->x, 170);
}

// ---- key routing and the menu column ----

TEST_F(EditorFixture, KeyRoutingTable)
{
    // The consumed column is the return value of editor_key, where 0 leaves the key to the caller.
    // Releases of the pan and tool keys are consumed because those are held during a drag, whereas
    // an arrow key acts on its press alone.
    struct Case {
        int mode, code, pressed, consumed;
    } cases[] = {
        {EDITOR_RAISE, 'q', 1, 0},
        {EDITOR_RAISE, 'x', 1, 0},
        {EDITOR_BILLBOARDS, 'x', 1, 1},
        {EDITOR_STATUES, 'd', 1, 1},
        {EDITOR_DECALS, 0x7f, 1, 1},
        {EDITOR_DECALS, 'X', 1, 1},
        {EDITOR_RAISE, 'X', 1, 0},
        {EDITOR_RAISE, '=', 1, 1},
        {EDITOR_RAISE, '[', 1, 1},
        {EDITOR_RAISE, 'u', 1, 1},
        {EDITOR_RAISE, 'f', 1, 1},
        {EDITOR_RAISE, 8, 1, 1},
        {EDITOR_RAISE, editor_input.key_left, 1, 1},
        {EDITOR_RAISE, editor_input.key_left, 0, 0},
        {EDITOR_RAISE, editor_input.key_pan, 1, 1},
        {EDITOR_RAISE, editor_input.key_pan, 0, 1},
        {EDITOR_RAISE, editor_input.key_tool, 0, 1},
        {EDITOR_RAISE, VEKL_KEY_BASE + 0x3B, 1, 0},   // F1
    };
    for (auto c : cases) {
        editor.mode = c.mode;
        EXPECT_EQ(editor_key(c.code, c.pressed), c.consumed) << editor_mode_names[c.mode] << " 0x" << std::hex << c.code;
    }
    editor_key('q', 1);
    EXPECT_EQ(message(), "Pressed 0x71 ('q')");
    // A code that is not printable is reported in hex only, without the quoted character.
    editor_key(1, 1);
    EXPECT_EQ(message(), "Pressed 0x01");
    struct ModeKey { int code, mode; } numbers[] = {
        {'1', EDITOR_SMOOTH}, {'2', EDITOR_SNAP}, {'3', EDITOR_GRADIENT_LINEAR_PAINT},
        {'7', EDITOR_GRADIENT_PLACEMENT}, {'9', EDITOR_TIMING_GATE},
    };
    for (auto n : numbers) {
        editor_key(n.code, 1);
        EXPECT_EQ(editor.mode, n.mode);
    }
}

TEST_F(EditorFixture, ViewKeysZoomPanAndScaleTheStrength)
{
    for (int i = 0; i < 3; i++)
        editor_key('=', 1);
    // Each press multiplies the zoom by 1.5, and 1.5 cubed is 3.375.
    EXPECT_NEAR(editor.zoom, 3.375f, 1e-5);
    float x0 = editor.view_centre[0];
    editor_key(editor_input.key_right, 1);
    // An arrow key moves the view by a quarter of its visible width: 256 / 3.375 is about 75.9 ft,
    // so the step is about 19 ft.
    EXPECT_NEAR(editor.view_centre[0] - x0, 256 / 3.375f / 4, 1e-3);
    for (int i = 0; i < 30; i++)
        editor_key(']', 1);
    EXPECT_EQ(editor.strength, 256);   // at most world_size
    mouse(150, 150);
    editor_key(editor_input.key_pan, 1);
    mouse(140, 150);
    editor_apply_tool();
    // Dragging 10 pixels to the left moves the centre right by 10 / 3.375, about 3 ft, on top of
    // the arrow key's step.
    EXPECT_NEAR(editor.view_centre[0] - x0, 256 / 3.375f / 4 + 10 / 3.375f, 1e-3);
    editor_key(editor_input.key_pan, 0);
    // Shrinking this often without a lower bound would underflow a float to 0, and the world size
    // of a pixel would then be infinite.
    for (int i = 0; i < 5000; i++)
        editor_key('-', 1);
    EXPECT_GT(editor.zoom, 0);
    float x, z;
    editor_cursor_position(&x, &z);
    EXPECT_TRUE(isfinite(x) && isfinite(z) && isfinite(editor_world_per_pixel()));
}

TEST_F(EditorFixture, MenuColumnClicks)
{
    // 256 x 256 window: a column is 8 pixels, a row 8 pixels from the top
    mouse(103, 4 * 8 + 4);   // column 12.875, row 4: Snap
    editor_key(editor_input.key_tool, 1);
    EXPECT_EQ(editor.mode, EDITOR_SNAP);
    EXPECT_EQ(editor.tool_active, 0);
    editor_key(editor_input.key_tool, 0);
    mouse(104, 2 * 8 + 4);   // column 13.0: the ground
    editor_key(editor_input.key_tool, 1);
    EXPECT_EQ(editor.mode, EDITOR_SNAP);
    EXPECT_EQ(editor.tool_active, 1);
    editor_key(editor_input.key_tool, 0);
    // The rows are cumulative, each listing the full state after its click. Column 2 lowers a
    // value and column 8 raises it: zoom goes 1 to 2/3 and back, strength halves from 8 to 4, a
    // second click on focus stays at 0, and radius stays at 64 when raised but drops by 8 when
    // lowered.
    struct Click { int column, row; float zoom, strength, focus, radius; int sub_mode; } clicks[] = {
        {2, 18, 2.0f / 3, 8, 0.125f, 64, 0},
        {8, 18, 1, 8, 0.125f, 64, 0},
        {2, 19, 1, 4, 0.125f, 64, 0},
        {2, 20, 1, 4, 0, 64, 0},
        {2, 20, 1, 4, 0, 64, 0},
        {8, 21, 1, 4, 0, 64, 0},
        {2, 21, 1, 4, 0, 56, 0},
        {2, 16, 1, 4, 0, 56, 1},
        {2, 30, 1, 4, 0, 56, 1},   // below the last text: handled, nothing done
    };
    for (auto c : clicks) {
        mouse(c.column * 8 + 1, c.row * 8 + 1);
        editor_key(editor_input.key_tool, 1);
        // Checked while the key is still down, because a release would end an active tool and hide
        // a click that leaked through to the ground.
        EXPECT_EQ(editor.tool_active, 0) << c.row;
        editor_key(editor_input.key_tool, 0);
        EXPECT_NEAR(editor.zoom, c.zoom, 1e-6) << c.row;
        EXPECT_EQ(editor.strength, c.strength) << c.row;
        EXPECT_EQ(editor.focus, c.focus) << c.row;
        EXPECT_EQ(editor.radius_px, c.radius) << c.row;
        EXPECT_EQ(editor.sub_mode, c.sub_mode) << c.row;
    }
}

TEST_F(EditorFixture, MenuRowsFollowTheMode)
{
    static char rows[EDITOR_MENU_ROWS][EDITOR_MENU_TEXT];
    int n = editor_menu_rows(rows, EDITOR_MENU_ROWS);
    ASSERT_EQ(n, 24);
    EXPECT_STREQ(rows[0], "Raise");
    EXPECT_STREQ(rows[15], "Decals");
    EXPECT_STREQ(rows[16], "SubMode - Assign");
    EXPECT_STREQ(rows[17], "Save");
    EXPECT_STREQ(rows[18], "Zoom - 1.00");
    EXPECT_STREQ(rows[19], "Strength - 8.00");
    // The value is 0.125, an exact tie in binary, which printf rounds to the even digit and shows
    // as 0.12.
    EXPECT_STREQ(rows[20], "Focus - 0.12");
    EXPECT_STREQ(rows[21], "Radius - 64.00");
    EXPECT_STREQ(rows[22], "128.00 0.00 128.00");
    EXPECT_STREQ(rows[23], "OK");
    editor.mode = EDITOR_DECALS;
    n = editor_menu_rows(rows, EDITOR_MENU_ROWS);
    EXPECT_STREQ(rows[22], "Spacing: 0.750");
    EXPECT_STREQ(rows[23], "Orientation: Flow");
    editor.mode = EDITOR_GRADIENT_EDIT;
    editor.profile.point_count = 2;
    editor.profile.points[1] = {10, 5};
    editor.profile.selected_point = 0;
    n = editor_menu_rows(rows, EDITOR_MENU_ROWS);
    EXPECT_STREQ(rows[22], "Segment type: Line");
    // From the first point at the origin to (10, 5) the slope is 5 / 10.
    EXPECT_STREQ(rows[23], "Slope: 0.500");
    EXPECT_STREQ(rows[24], "Height: 0.00");
    editor.mode = EDITOR_BILLBOARDS;
    n = editor_menu_rows(rows, EDITOR_MENU_ROWS);
    EXPECT_STREQ(rows[22], "Spacing -  1.00");
    EXPECT_STREQ(rows[23], "[none]");
    EXPECT_EQ(n, 26);
}

// ---- saving ----

struct SaveFixture : ObjectFixture {
    std::string name, folder;
    void SetUp() override
    {
        ObjectFixture::SetUp();
        // The process id and test name keep runs in parallel from sharing a track folder.
        name = "saved_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = fixture_home_dir() + name;
        // This points into the name member, so name must not change while the track is in use;
        // TearDown clears the pointer first.
        track_name = name.c_str();
        terrain = t;
        t->tilemap = (uint8_t *)calloc(64 * 64, 1);
    }
    void TearDown() override
    {
        track_name = nullptr;
        std::string command = "rm -rf '" + folder + "' '" + fixture_data_dir() + name + "'";
        // A failed cleanup is recorded without returning, so the base TearDown still runs.
        if (system(command.c_str()) != 0)
            ADD_FAILURE() << command;
        ObjectFixture::TearDown();
    }
};

TEST_F(SaveFixture, SaveWritesEveryFileAndSaysSaved)
{
    mkdir(folder.c_str(), 0700);
    track_add_billboard(150, 1, 150, 4, 1, "@tree.png");
    stroke(150, 150);
    editor_key('s', 1);
    EXPECT_EQ(message(), "Saved!");
    for (const char *f : {"billboards", "timing_gates", "terrain.hf", "terrain.png", "shading.ppm",
                          "shadingx2.ppm", "tilemap", "statues"})
        EXPECT_TRUE(file_exists(folder + "/" + f)) << f;
    EXPECT_NE(read_text(folder + "/billboards").find("tree.png"), std::string::npos);
}

TEST_F(SaveFixture, UnwritableTrackFolderIsNotSaved)
{
    // a write the home folder refuses goes to the data folder: block both
    write_file(folder, "a file where the folder should be\n");
    write_file(fixture_data_dir() + name, "here too\n");
    editor_key('s', 1);
    EXPECT_NE(message(), "Saved!");
    EXPECT_EQ(message(), "Not saved: billboards timing_gates terrain statues");
    EXPECT_EQ(read_text(folder), "a file where the folder should be\n");
    editor_key('p', 1);
    EXPECT_EQ(message(), "Pov not written!");
}

// A save replaces the track's files only once every one is written whole: a
// file that cannot be written, or a folder in a file's place, leaves them all
// as they were, with no temporaries about.
TEST_F(SaveFixture, AFileThatFailsLeavesEveryFileOfTheTrackAsItWas)
{
    struct Case {
        const char *what;
        long size_limit;   // bytes; 0 none
        const char *folder_in_place;
    } cases[] = {
        {"the shading does not fit", 20000, nullptr},
        {"a folder where the statues go", 0, "statues"},
    };
    for (const Case &c : cases) {
        std::string command = "rm -rf '" + folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
        mkdir(folder.c_str(), 0700);
        for (const char *f : {"billboards", "timing_gates", "terrain.hf", "tilemap", "statues"})
            write_file(folder + "/" + f, "old\n");
        if (c.folder_in_place) {
            // mkdir fails on a name that exists, so the old file has to go first. A finished file
            // cannot be renamed over a folder, which makes this save fail at the replacing stage.
            unlink((folder + "/" + c.folder_in_place).c_str());
            mkdir((folder + "/" + c.folder_in_place).c_str(), 0700);
        }
        track_add_billboard(150, 1, 150, 4, 1, "@tree.png");
        auto save = [&] {
            // Going over the file size limit raises SIGXFSZ, which kills the process by default.
            // With the signal ignored the write returns an error, and the save has to handle it.
            signal(SIGXFSZ, SIG_IGN);
            if (c.size_limit) {
                struct rlimit limit;
                // Lowering the hard limit cannot be undone without privilege, which is one reason
                // the save runs in the death test's child process.
                limit.rlim_cur = limit.rlim_max = (rlim_t)c.size_limit;
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            editor_key('s', 1);
            _exit(message().rfind("Not saved:", 0) == 0 ? 0 : 1);   // leave the fixture's folders
        };
        // The child exits with 0 only if its message starts with "Not saved:". Its memory is lost,
        // so the checks below look at what it left on disk.
        EXPECT_EXIT(save(), ::testing::ExitedWithCode(0), "") << c.what;
        for (const char *f : {"billboards", "timing_gates", "terrain.hf", "tilemap"})
            EXPECT_EQ(read_text(folder + "/" + f), "old\n") << c.what << ": " << f;
        // This file did not exist before the save, so leaving things as they were means it must
        // not appear.
        EXPECT_FALSE(file_exists(folder + "/terrain.png")) << c.what;
        DIR *dir = opendir(folder.c_str());
        ASSERT_NE(dir, nullptr);
        while (struct dirent *e = readdir(dir))
            EXPECT_EQ(strstr(e->d_name, ".tmp"), nullptr) << c.what << ": " << e->d_name;
        closedir(dir);
    }
}

// ---- overlays ----

static float strip_radius(const EditorOverlay *ov, int s, float cx, float cz)
{
    const OverlayStrip &st = ov->strips[s];
    // Strips index into one shared point array, so the first point of a strip gives the radius of
    // a circle about (cx, cz).
    return hypotf(ov->points[st.first][0] - cx, ov->points[st.first][1] - cz);
}

TEST_F(DecalFixture, OverlaysFollowTheMode)
{
    EditorOverlay *ov = new EditorOverlay;
    mouse(150, 140);
    editor.mode = EDITOR_RAISE;
    editor.focus = 0.5f;
    editor_overlay_build(ov);
    ASSERT_EQ(ov->strip_count, 2);   // the inner and outer brush circles
    // Focus is the inner circle's share of the 64 pixel radius, and at zoom 1 a pixel is 1 ft: 0.5
    // x 64 = 32. At focus 0 the inner circle is left out.
    EXPECT_NEAR(strip_radius(ov, 0, 150, 140), 32, 1e-3);
    EXPECT_NEAR(strip_radius(ov, 1, 150, 140), 64, 1e-3);
    EXPECT_EQ(ov->strips[1].count, OVERLAY_CIRCLE_SEGMENTS);
    editor.focus = 0;
    editor_overlay_build(ov);
    EXPECT_EQ(ov->strip_count, 1);

    editor.mode = EDITOR_SNAP;
    editor.strength = 8;   // squares of 8 ft
    editor_overlay_build(ov);
    ASSERT_EQ(ov->strip_count, 1);
    // The cursor at (150, 140) rounds down to multiples of 8, giving the square from (144, 136) to
    // (152, 144); points 0 and 2 are its opposite corners.
    EXPECT_EQ(ov->points[0][0], 144);
    EXPECT_EQ(ov->points[0][1], 136);
    EXPECT_EQ(ov->points[2][0], 152);
    EXPECT_EQ(ov->points[2][1], 144);

    // decals: one marker (2 circles and 3 lines) per decal within 100 ft
    editor.mode = EDITOR_DECALS;
    // Copied by value, since the append may move the array's storage. At (250, 250) it is about
    // 149 ft from the cursor, so only the first decal gets its five strips.
    Decal far = *(const Decal *)grow_array_at(&t->decals, 0);
    far.x = 250;
    far.z = 250;
    grow_array_append(&t->decals, &far);
    groundtex_decal_grid_rebuild(t);
    editor_overlay_build(ov);
    EXPECT_EQ(ov->strip_count, 5);
    EXPECT_EQ(ov->strips[0].rgba[0], 1);   // the selected decal is white
    delete ov;
}

// ---- the track loader's hooks ----

TEST(EditorTrackHooks, EveryLoadSetsUpAFreshEditorAndTheFreeReleasesIt)
{
    write_basic_track(fixture_data_dir() + "edtrack", 1000);
    TrackHooks hooks = {nullptr, editor_track_setup, editor_track_release};
    track_set_hooks(&hooks);
    editor_enable(nullptr);
    track_name = "edtrack";
    ASSERT_EQ(track_load(), 1);
    EXPECT_EQ(editor.terrain, terrain);
    EXPECT_EQ(editor.undo_count, 1);
    EXPECT_STREQ(editor.message, "OK");
    // Zoom and mode are moved off their defaults so the second load can show that nothing carries
    // over.
    editor_key('=', 1);
    editor_key('9', 1);
    EXPECT_EQ(editor.mode, EDITOR_TIMING_GATE);
    track_free();
    EXPECT_EQ(editor.working_copy, nullptr);
    EXPECT_EQ(editor_key('1', 1), 0);   // no track: nothing to edit
    track_name = "edtrack";
    ASSERT_EQ(track_load(), 1);
    EXPECT_EQ(editor.zoom, 1);
    EXPECT_EQ(editor.mode, EDITOR_RAISE);
    EXPECT_EQ(editor.undo_count, 1);
    track_free();
    track_name = nullptr;
    // Removes the hooks so that later tests in this process load tracks without the editor.
    track_set_hooks(nullptr);
}
