// Drawing 40 skinned models of 5000 vertices with 9 bones, one frame per
// iteration, under Mesa (CPU time of the drawing thread, glFinish per frame).
//
// Needs an X display (DISPLAY or ZV_TEST_DISPLAY, e.g. under tools/with-xvfb);
// without one every case reports an error.
// Reference: the CPU skinning of the same 40 models alone, no OpenGL. The
// lit pass with vertex arrays and with immediate mode are measured against
// it, and 40 rigid models drawn from their display lists beside them.

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/vekl_display.h"
#include "resources/model.h"
#include "resources/switches.h"

namespace {

const int MODELS = 40, BONES = 9, GRID = 50;   // 50 x 100 = 5000 vertices

// A cylinder-ish sheet of GRID x 2 GRID vertices, each weighted to two
// neighbouring bones along its length.
std::string skinned_model_text(int weights)
{
    // The first number is the count of weights on each vertex line; 0 gives the rigid model, whose
    // vertices end after the texture coordinates.
    std::string text = "VM2 " + std::to_string(weights) + " bench\n";
    int rows = GRID * 2, cols = GRID;
    // These counts must match the lines written below: 100 * 50 = 5000 vertices and 99 * 49 * 2 =
    // 9702 triangles.
    text += "16 1 1 1 1 " + std::to_string(rows * cols) + " " +
            std::to_string((rows - 1) * (cols - 1) * 2) + "\n";
    char line[256];
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            float a = c * 6.2831853f / cols, y = r * 0.05f;
            // Row 30 gives 0.3 * 8 = 2.4, so bone 2 weighs 0.6 and bone 3 weighs 0.4. The last row
            // gives 7.92, which keeps b0 + 1 within the nine bones.
            float bone = (float)r / rows * (BONES - 1);
            int b0 = (int)bone;
            float t = bone - b0;
            snprintf(line, sizeof line, "%f %f %f %f 0 %f %f %f", cosf(a), y, sinf(a), cosf(a),
                     sinf(a), (float)c / cols, (float)r / rows);
            text += line;
            for (int b = 0; b < weights; b++) {
                float w = b == b0 ? 1 - t : b == b0 + 1 ? t : 0;
                snprintf(line, sizeof line, " %f", w);
                text += line;
            }
            text += "\n";
        }
    for (int r = 0; r + 1 < rows; r++)
        for (int c = 0; c + 1 < cols; c++) {
            int i = r * cols + c;
            // The two triangles of a cell share the diagonal from i + 1 to i + cols: the first
            // cell gives 0 1 50 and 1 51 50. Columns do not wrap, so the sheet stays open along
            // one seam.
            snprintf(line, sizeof line, "%d %d %d\n%d %d %d\n", i, i + 1, i + cols, i + 1,
                     i + cols + 1, i + cols);
            text += line;
        }
    return text;
}

struct Scene {
    VeklDisplay *display = nullptr;
    std::vector<Model *> skinned, rigid;
    // Filled only when the display opened; the benchmarks test display before they use them.
    float origins[BONES * 3], positions[BONES * 3], rotations[BONES * 9];

    Scene()
    {
        const char *test_display = getenv("ZV_TEST_DISPLAY");
        // A DISPLAY that is already set wins, even an empty one, which then ends the constructor
        // below.
        if (test_display && *test_display && !getenv("DISPLAY"))
            setenv("DISPLAY", test_display, 1);
        const char *x = getenv("DISPLAY");
        if (!x || !*x)
            return;
        // SDL reads this when its video starts, so it has to be set before the window is opened.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        display = vekl_gl_open("Zelvo model bench", 256, 256, 32, 8, 24, 0, 0);
        if (!display)
            return;
        char dir[] = "/tmp/zv_bench_model_XXXXXX";
        std::string folder = mkdtemp(dir);
        std::string skinned_path = folder + "/skinned.vm", rigid_path = folder + "/rigid.vm";
        write(skinned_path, skinned_model_text(BONES));
        write(rigid_path, skinned_model_text(0));
        for (int i = 0; i < MODELS; i++) {
            skinned.push_back(model_read(skinned_path.c_str()));
            rigid.push_back(model_read(rigid_path.c_str()));
        }
        // The files are needed only while the models are read, and rmdir removes only an empty
        // folder, so both go first.
        unlink(skinned_path.c_str());
        unlink(rigid_path.c_str());
        rmdir(folder.c_str());
        for (int b = 0; b < BONES; b++) {
            origins[b * 3] = 0;
            // Rows are 0.05 apart and advance 0.08 of a bone each, so bones lie 0.05 / 0.08 =
            // 0.625 apart: row 50 and bone 4 are both at height 2.5.
            origins[b * 3 + 1] = b * 0.625f;
            origins[b * 3 + 2] = 0;
        }
        pose(0);
    }
    ~Scene()
    {
        // The models are freed while the display they were loaded under is still open.
        for (Model *m : skinned)
            model_free(m);
        for (Model *m : rigid)
            model_free(m);
        vekl_gl_close(display);
    }
    static void write(const std::string &path, const std::string &text)
    {
        FILE *f = fopen(path.c_str(), "wb");
        fputs(text.c_str(), f);
        fclose(f);
    }
    // Each bone bent a little about z, the bend changing with time.
    void pose(float time)
    {
        // Everything is computed afresh from time and origins, so no error builds up over the
        // frames. The bend stays within 0.1 radian, and neighbouring bones are one radian apart in
        // phase.
        for (int b = 0; b < BONES; b++) {
            float a = 0.1f * sinf(time + b);
            float c = cosf(a), s = sinf(a);
            float r[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
            for (int k = 0; k < 9; k++)
                rotations[b * 9 + k] = r[k];
            positions[b * 3] = 0.01f * b;
            positions[b * 3 + 1] = origins[b * 3 + 1];
            positions[b * 3 + 2] = 0;
        }
    }
};

Scene &scene()
{
    // Built on the first call, from inside a benchmark, and shared by them all. A failed display
    // is not tried again.
    static Scene s;
    return s;
}

const float CAMERA[3] = {0, 0, 30}, PLACE[3] = {0, 0, 0};
const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

void setup_frame()
{
    glMatrixMode(GL_PROJECTION);
    // glOrtho multiplies the current matrix, so without this reset the projection would compound
    // from frame to frame.
    glLoadIdentity();
    glOrtho(-2, 2, -1, 6, -10, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_DEPTH_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void BM_ReferenceSkinOnly(benchmark::State &state)
{
    Scene &s = scene();
    // Skinning needs no OpenGL, but without a display the scene loads no models and skinned[0]
    // below would not exist.
    if (!s.display) {
        state.SkipWithError("no X display");
        return;
    }
    float time = 0;
    for (auto _ : state) {
        s.pose(time += 0.01f);
        for (Model *m : s.skinned)
            model_skin(m, s.origins, s.positions, s.rotations, BONES);
        benchmark::DoNotOptimize(s.skinned[0]->positions[0]);
    }
}
BENCHMARK(BM_ReferenceSkinOnly)->Unit(benchmark::kMillisecond);

void draw_skinned(benchmark::State &state, int immediate)
{
    Scene &s = scene();
    if (!s.display) {
        state.SkipWithError("no X display");
        return;
    }
    // A global switch, set only after the early return and put back to 0 after the loop, so that
    // it does not carry over into the next benchmark.
    no_vertex_arrays = immediate;
    float time = 0;
    for (auto _ : state) {
        setup_frame();
        // Posing is timed here as in the reference, so it cancels out when the two are compared.
        s.pose(time += 0.01f);
        for (Model *m : s.skinned)
            model_draw_lit_bones(m, CAMERA, PLACE, IDENTITY, s.origins, s.positions, s.rotations,
                                 BONES);
        // Waits until the frame's commands are complete; otherwise their work could fall outside
        // the iteration that issued them.
        glFinish();
    }
    no_vertex_arrays = 0;
}

void BM_DrawSkinnedArrays(benchmark::State &state)
{
    draw_skinned(state, 0);
}
BENCHMARK(BM_DrawSkinnedArrays)->Unit(benchmark::kMillisecond);

void BM_DrawSkinnedImmediate(benchmark::State &state)
{
    draw_skinned(state, 1);
}
BENCHMARK(BM_DrawSkinnedImmediate)->Unit(benchmark::kMillisecond);

void BM_DrawRigidLists(benchmark::State &state)
{
    Scene &s = scene();
    if (!s.display) {
        state.SkipWithError("no X display");
        return;
    }
    for (auto _ : state) {
        setup_frame();
        // No pose or bones here, only the same frame set-up and placement as the skinned cases.
        for (Model *m : s.rigid)
            model_draw_lit(m, CAMERA, PLACE, IDENTITY);
        glFinish();
    }
}
BENCHMARK(BM_DrawRigidLists)->Unit(benchmark::kMillisecond);

}  // namespace

// Stands outside the unnamed namespace because it defines main, which must be global.
BENCHMARK_MAIN();
