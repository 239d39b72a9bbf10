// bench_riders.cpp — drawing riders and synthesising their engines.
//
// Uses the built game data (the starter track "rabbithill", the bikes).
// Pairs to compare:
//   RidersFrameGL/N/U the whole world frame at 640 x 480 under the X server's
//                    OpenGL (llvmpipe in CI) with N riders on the grid; N = 0
//                    is the reference, and the goal is N = 40 within twice
//                    the frame time of N = 1. Second argument: 1 with
//                    opaque bikes drawn unblended (the game), 0 blending
//                    throughout, for the before and after in one run;
//   RidersNoFillGL/N the same frame with a one-pixel scissor: all but the
//                    driver's pixel work, which is RidersFrameGL minus this;
//   RidersAheadGL/N/C the same from the front of the grid looking on, all
//                    but one rider behind the camera; C = 0 draws every bike
//                    (no leaving out of those outside the view), the goal is
//                    N = 40 within 1.1 times N = 1;
//   RidersLeftOutCpu/C drawing the 39 riders behind the camera of
//                    RidersAheadGL alone, without the frame: C = 1 (the game)
//                    rules them out by one sphere about each frame first,
//                    C = 2 by the spheres of their parts as drawn only;
//   RidersFreeCameraGL/N/S the free camera's picture over the whole grid
//                    from 20 ft ahead of it and 10 ft up, every rider in view,
//                    at the window's size: run it with ZV_BENCH_WINDOW=1024x768
//                    for the game's size; the goal is N = 40 within twice
//                    N = 1. S is the model detail scale in hundredths: 100 at
//                    the default "Model Geometric Detail", 200 draws the far
//                    variants from half the distance (as "--lod-scale 2");
//   RidersCpu/N      the game's own CPU part of drawing N riders: drawn pose,
//                    inverse kinematics, head and the skinning of the rider
//                    body and plate models;
//   EngineSynth      one stream synthesising 8820 samples (items: samples,
//                    so the rate is samples per second, ns per sample its
//                    inverse);
//   EngineWorstFrame 40 voices each synthesising and writing 8820 samples
//                    through the readback driver, the most one frame asks;
//                    the goal is under 1 ms.
// The OpenGL ones also give the driver's counts of one frame where it keeps
// them (tris_in, tris_out, fragments: see count_frame), which no load moves.
// Shader programs are off, as in the game by default; ZV_BENCH_SHADERS=1
// draws with them ("Use Shader Programs" Yes).
// The OpenGL one needs DISPLAY or ZV_TEST_DISPLAY (tools/with-xvfb) and is
// skipped without. With ZV_RIDERS_FRAMES set to a folder, the pictures these
// draw (and one rider at 5 to 100 ft, and 40 turning round from inside the
// grid) are written there as PNGs
// before the benchmarks run, to compare a change's frames byte for byte.

#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <limits.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bike/bike.h"
#include "bike/bike_state.h"
#include "bike/physics.h"
#include "graphics/bikedraw.h"
#include "graphics/engine_sound.h"
#include "graphics/glext.h"
#include "graphics/render_world.h"
#include "graphics/shader.h"
#include "graphics/view.h"
#include "platform/vekl_display.h"
#include "resources/image.h"
#include "resources/switches.h"
#include "race/race.h"
#include "terrain/ground.h"
#include "terrain/terrain.h"
#include "terrain/track.h"
#include "tools/bench/bench_display.h"
#include "tools/bench/bench_support.h"
#include "tests/support/start_grid.h"

// Runs before main, so before the file layer reads ZV_HOME.
static struct BenchData {
    BenchData()
    {
        std::string bin = bench_program_folder();
        if (bin.empty())
            exit(1);
        setenv("ZV_HOME", bin.c_str(), 1);
    }
} bench_data;

// The game draws without shader programs unless "Use Shader Programs" is
// Yes; so does the bench unless ZV_BENCH_SHADERS=1. Left alone, the driver's
// extension flags alone would turn on the shader path's texture units and
// tangents with no program to use them, a picture the game never draws.
static VeklDisplay *bench_display(void)
{
    static bool shaders_chosen;
    VeklDisplay *display = bench_gl_display("Zelvo riders bench");
    if (display && !shaders_chosen) {
        shaders_chosen = true;
        const char *shaders = getenv("ZV_BENCH_SHADERS");
        if (shaders && !strcmp(shaders, "1") && gl_fragment_shader)
            shader_create_programs();   // a failure turns the shader path off
        else
            gl_fragment_shader = gl_vertex_shader = 0;
        fprintf(stderr, "bench_riders: shader programs %s\n", gl_fragment_shader ? "on" : "off");
    }
    return display;
}

// CPU time of every thread of the process (the driver's too), in ms.
static double process_cpu_ms(void)
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-3;
}

// The driver's own counts for one more frame, where it keeps them: the
// triangles handed to it ("tris_in"), those left after clipping and culling
// that it rasterises ("tris_out") and the fragments it shades ("fragments").
// They do not change with the machine's load, unlike the times, and tell
// work that follows the triangles from work that follows the pixels.
static void count_frame(benchmark::State &state, const float eye[3], const float target[3])
{
    const char *extensions = (const char *)glGetString(GL_EXTENSIONS);
    if (!extensions || !strstr(extensions, "GL_ARB_pipeline_statistics_query"))
        return;
    auto gen = (PFNGLGENQUERIESPROC)SDL_GL_GetProcAddress("glGenQueries");
    auto begin = (PFNGLBEGINQUERYPROC)SDL_GL_GetProcAddress("glBeginQuery");
    auto end = (PFNGLENDQUERYPROC)SDL_GL_GetProcAddress("glEndQuery");
    auto result = (PFNGLGETQUERYOBJECTUIVPROC)SDL_GL_GetProcAddress("glGetQueryObjectuiv");
    auto remove = (PFNGLDELETEQUERIESPROC)SDL_GL_GetProcAddress("glDeleteQueries");
    if (!gen || !begin || !end || !result || !remove)
        return;
    const struct {
        GLenum what;
        const char *name;
    } counts[] = {{GL_CLIPPING_INPUT_PRIMITIVES_ARB, "tris_in"},
                  {GL_CLIPPING_OUTPUT_PRIMITIVES_ARB, "tris_out"},
                  {GL_FRAGMENT_SHADER_INVOCATIONS_ARB, "fragments"}};
    GLuint queries[3];
    gen(3, queries);
    for (int i = 0; i < 3; i++)
        begin(counts[i].what, queries[i]);
    render_lookat(eye, target);
    for (int i = 0; i < 3; i++)
        end(counts[i].what);
    for (int i = 0; i < 3; i++) {
        GLuint n = 0;
        result(queries[i], GL_QUERY_RESULT, &n);
        state.counters[counts[i].name] = n;
    }
    remove(3, queries);
}

// The frames of a drawing benchmark, with the CPU time all threads spent per
// frame as "all_cpu_ms": the work done, which a loaded machine's waits leave
// out of the count.
static void time_frames(benchmark::State &state, const float eye[3], const float target[3])
{
    for (int i = 0; i < 100; i++)
        render_lookat(eye, target);   // every near ground texture composed
    glFinish();
    double cpu = process_cpu_ms();
    for (auto _ : state) {
        render_lookat(eye, target);
        glFinish();
    }
    state.counters["all_cpu_ms"] = (process_cpu_ms() - cpu) / (double)state.iterations();
    count_frame(state, eye, target);
}

// The track and 40 riders on a grid behind the first start gate, made once.
static bool riders_ready(void)
{
    static int state = 0;   // 0 not tried, 1 ready, -1 failed
    if (state)
        return state > 0;
    state = -1;
    bench_display();
    physics_open();
    track_name = "rabbithill";
    if (!track_load() || start_gate_count <= 0)
        return false;
    for (int i = 0; i < MAX_RIDERS; i++) {
        char plate[8];
        snprintf(plate, sizeof plate, "%d", i + 1);
        Bike *b = bike_create("ta250(2009)", i, plate, nullptr, nullptr, nullptr, nullptr);
        stand_on_grid(b, i);
        bike_slots[i] = b;
        rider_kinds[i] = RIDER_LOCAL;
    }
    state = 1;
    return true;
}

static void show_riders(int n)
{
    static Bike *all[MAX_RIDERS];
    static bool kept;
    if (!kept) {
        memcpy(all, bike_slots, sizeof all);
        kept = true;
    }
    for (int i = 0; i < MAX_RIDERS; i++)
        bike_slots[i] = i < n ? all[i] : nullptr;
}

// A display and the riders on the grid, or the benchmark skipped with why.
static bool gl_riders_ready(benchmark::State &state)
{
    if (!bench_display()) {
        state.SkipWithError("no X display");
        return false;
    }
    if (!riders_ready()) {
        state.SkipWithError("track or riders did not load");
        return false;
    }
    return true;
}

static void BM_RidersFrameGL(benchmark::State &state)
{
    if (!gl_riders_ready(state))
        return;
    int n = (int)state.range(0);
    float target[3], eye[3];
    show_riders(0);
    view_course_camera(eye, target);   // the same camera for every N: behind the first gate
    show_riders(n);
    render_draw_bike = bikedraw_render_slot;
    bikedraw_opaque_unblended = (int)state.range(1);
    time_frames(state, eye, target);
    bikedraw_opaque_unblended = 1;
    render_draw_bike = nullptr;
    state.counters["riders"] = n;
    state.counters["model_vertices"] = render_stat_vertices;
    state.counters["model_triangles"] = render_stat_triangles;
}
BENCHMARK(BM_RidersFrameGL)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({40, 1})
    ->Args({1, 0})
    ->Args({40, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same frames with a one-pixel scissor: every draw call, vertex and
// triangle set-up as before, almost no fragment. RidersFrameGL minus this is
// the driver's rasterising and shading of the pixels.
static void BM_RidersNoFillGL(benchmark::State &state)
{
    if (!gl_riders_ready(state))
        return;
    int n = (int)state.range(0);
    float target[3], eye[3];
    show_riders(0);
    view_course_camera(eye, target);
    show_riders(n);
    render_draw_bike = bikedraw_render_slot;
    glScissor(0, 0, 1, 1);
    glEnable(GL_SCISSOR_TEST);
    time_frames(state, eye, target);
    glDisable(GL_SCISSOR_TEST);
    glScissor(0, 0, view_window_width, view_window_height);
    render_draw_bike = nullptr;
    state.counters["riders"] = n;
    state.counters["model_vertices"] = render_stat_vertices;
    state.counters["model_triangles"] = render_stat_triangles;
}
BENCHMARK(BM_RidersNoFillGL)->Arg(0)->Arg(1)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

// A camera on the first gate's line: the eye `from` ft ahead of it and `up`
// ft above its ground, looking at the point `to` ft ahead and `to_up` up
// (negative: behind the gate).
static void on_gate_line(float from, float up, float to, float to_up, float eye[3], float target[3])
{
    const float *gate = start_gates.position[0];
    float angle = start_gates.angle[0];
    const float ahead[3] = {-sinf(angle), 0, -cosf(angle)};
    float y = ground_height(terrain, gate[0], gate[2]);
    const float e[3] = {gate[0] + from * ahead[0], y + up, gate[2] + from * ahead[2]};
    const float t[3] = {gate[0] + to * ahead[0], y + to_up, gate[2] + to * ahead[2]};
    memcpy(eye, e, sizeof e);
    memcpy(target, t, sizeof t);
}

// From 12 ft ahead of the first gate, looking on down the straight.
static void ahead_of_grid(float eye[3], float target[3])
{
    on_gate_line(12, 4, 50, 3, eye, target);
}

// A rider's view from the front of the grid looking down the straight: with
// N = 40 the other 39 are all behind the camera. Second argument: 1 with
// bikes outside the view left out (the game), 0 without (every one drawn),
// for the before and after in one run.
static void BM_RidersAheadGL(benchmark::State &state)
{
    if (!gl_riders_ready(state))
        return;
    int n = (int)state.range(0);
    show_riders(n);
    float eye[3], target[3];
    ahead_of_grid(eye, target);
    render_draw_bike = bikedraw_render_slot;
    bikedraw_view_culling = (int)state.range(1);
    time_frames(state, eye, target);
    bikedraw_view_culling = 1;
    render_draw_bike = nullptr;
    state.counters["riders"] = n;
    state.counters["model_vertices"] = render_stat_vertices;
    state.counters["model_triangles"] = render_stat_triangles;
}
BENCHMARK(BM_RidersAheadGL)
    ->Args({1, 1})
    ->Args({40, 1})
    ->Args({40, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

static void BM_RidersLeftOutCpu(benchmark::State &state)
{
    if (!gl_riders_ready(state))
        return;
    float eye[3], target[3];
    show_riders(MAX_RIDERS);
    ahead_of_grid(eye, target);
    float r[9];
    view_lookat_rotation(eye, target, r);
    view_set_3d((float)view_window_width, (float)view_window_height);
    const float m[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1};
    glLoadMatrixf(m);
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    bikedraw_view_culling = (int)state.range(0);
    for (auto _ : state)
        for (int slot = 1; slot < MAX_RIDERS; slot++)
            bikedraw_draw_bike(bike_slots[slot], BIKEDRAW_ALL, eye);
    bikedraw_view_culling = 1;
    glFinish();
}
BENCHMARK(BM_RidersLeftOutCpu)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The free camera over the whole grid: 20 ft ahead of the first gate and
// 10 ft up, looking back at the grid's middle row.
static void free_camera_over_grid(float eye[3], float target[3])
{
    on_gate_line(20, 10, -16, 1, eye, target);
}

static void BM_RidersFreeCameraGL(benchmark::State &state)
{
    if (!gl_riders_ready(state))
        return;
    int n = (int)state.range(0);
    float eye[3], target[3];
    free_camera_over_grid(eye, target);
    show_riders(n);
    render_draw_bike = bikedraw_render_slot;
    float scale = model_lod_scale;
    model_lod_scale = (float)state.range(1) / 100;
    time_frames(state, eye, target);
    model_lod_scale = scale;
    render_draw_bike = nullptr;
    state.counters["riders"] = n;
    state.counters["model_vertices"] = render_stat_vertices;
    state.counters["model_triangles"] = render_stat_triangles;
    state.counters["width"] = view_window_width;
    state.counters["height"] = view_window_height;
}
BENCHMARK(BM_RidersFreeCameraGL)
    ->Args({1, 100})
    ->Args({40, 100})
    ->Args({1, 200})
    ->Args({40, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One picture drawn until the ground's textures have settled (two frames
// alike), written as folder/name.png.
static bool write_picture(const std::string &folder, const char *name, int riders,
                          const float eye[3], const float target[3])
{
    show_riders(riders);
    render_draw_bike = bikedraw_render_slot;
    int w = view_window_width, h = view_window_height;
    std::vector<unsigned char> last((size_t)w * h * 3), now(last.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int i = 0; i < 300; i++) {
        render_lookat(eye, target);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, now.data());
        if (i >= 100 && now == last)
            break;
        last.swap(now);
    }
    render_draw_bike = nullptr;
    std::string path = folder + "/" + name + ".png";
    return image_write_png_rgb(path.c_str(), now.data(), w, h) != 0;
}

static int write_pictures(const char *folder)
{
    if (!bench_display() || !riders_ready()) {
        fprintf(stderr, "bench_riders: no display or no riders for the pictures\n");
        return 1;
    }
    std::string f = folder;
    float eye[3], target[3];
    show_riders(0);
    view_course_camera(eye, target);
    bool ok = write_picture(f, "grid-1", 1, eye, target) && write_picture(f, "grid-40", 40, eye, target);
    free_camera_over_grid(eye, target);
    ok = ok && write_picture(f, "free-1", 1, eye, target) &&
         write_picture(f, "free-40", 40, eye, target);
    // the first rider from its side and front, near and far
    const dReal *p = dBodyGetPosition(bike_slots[0]->frame_body);
    dVector3 side, ahead;
    dBodyVectorToWorld(bike_slots[0]->frame_body, 1, 0, 0, side);
    dBodyVectorToWorld(bike_slots[0]->frame_body, 0, 0, -1, ahead);
    const float at[3] = {(float)p[0], (float)p[1] + 0.5f, (float)p[2]};
    struct Shot {
        const char *name;
        float across, forward, up;
    } shots[] = {{"one-near", 7, 2, 2}, {"one-front", 3, 5, 2}, {"one-45ft", 30, 33, 6},
                 {"one-100ft", 60, 80, 10},
                 // a three-quarter view at the distances the detail steps sit between
                 {"one-5ft", 4, 2.8f, 1.5f}, {"one-10ft", 8, 5.7f, 2}, {"one-16ft", 13, 9, 2.5f},
                 {"one-30ft", 24, 17.6f, 3}, {"one-rear-8ft", 4, -7, 2}};
    for (const Shot &s : shots) {
        const float from[3] = {at[0] + s.across * (float)side[0] + s.forward * (float)ahead[0],
                               at[1] + s.up,
                               at[2] + s.across * (float)side[2] + s.forward * (float)ahead[2]};
        ok = ok && write_picture(f, s.name, 1, from, at);
    }
    ahead_of_grid(eye, target);
    ok = ok && write_picture(f, "ahead-1", 1, eye, target) &&
         write_picture(f, "ahead-40", 40, eye, target);
    // from inside the grid turning round: riders cut by every edge of the view
    const float *gate = start_gates.position[0];
    float angle = start_gates.angle[0];
    const float mid[3] = {gate[0] + 16 * sinf(angle), (float)p[1] + 2.5f, gate[2] + 16 * cosf(angle)};
    for (int turn = 0; turn < 6; turn++) {
        float a = angle + turn * 1.0471976f;
        const float to[3] = {mid[0] - 10 * sinf(a), mid[1] - 1.5f, mid[2] - 10 * cosf(a)};
        std::string name = "turn" + std::to_string(turn);
        ok = ok && write_picture(f, name.c_str(), 40, mid, to);
    }
    show_riders(MAX_RIDERS);
    if (!ok)
        fprintf(stderr, "bench_riders: a picture was not written to %s\n", folder);
    return ok ? 0 : 1;
}

// The skinning a rider's two skinned models get each frame.
static void skin_rider(const Bike *b, const float joints[][3], const float bones[][9])
{
    const float *origins = (const float *)RIDER_REST_JOINTS;
    for (const Model *m : {b->rider_body_model, b->rider_plate_model})
        for (ModelPart *part = (ModelPart *)m; part; part = part->next_part)
            model_skin(part, origins, &joints[0][0], &bones[0][0], RIDER_BONES);
}

static void BM_RidersCpu(benchmark::State &state)
{
    if (!riders_ready()) {
        state.SkipWithError("track or riders did not load");
        return;
    }
    int n = (int)state.range(0);
    show_riders(MAX_RIDERS);
    for (auto _ : state) {
        for (int i = 0; i < n; i++) {
            Bike *b = bike_slots[i];
            RiderDrawPose pose;
            float joints[RIDER_BONES][3], bones[RIDER_BONES][9], head_pos[3], head_rot[9];
            bikedraw_rider_pose(b, &pose);
            bikedraw_arms(b, &pose, joints, bones);
            bikedraw_legs(b, &pose, joints, bones);
            bikedraw_spine(b, &pose, joints, bones);
            bikedraw_head_pose(b, &pose, head_pos, head_rot);
            skin_rider(b, joints, bones);
            benchmark::DoNotOptimize(head_rot);
        }
    }
    state.counters["riders"] = n;
}
BENCHMARK(BM_RidersCpu)->Arg(1)->Arg(40)->Unit(benchmark::kMicrosecond);

static void BM_EngineSynth(benchmark::State &state)
{
    static EngineSoundStream stream;
    sound_engine_init(&stream, nullptr);
    EngineSoundInput in = {6000, 0.8f, 0.5f, {0, 0, 0}, {0, 0, 0}};
    for (auto _ : state) {
        sound_engine_synthesise(&stream, &in, ENGINE_MAX_FRAME_SAMPLES);
        benchmark::DoNotOptimize(stream.ring[stream.write_pos]);
    }
    state.SetItemsProcessed(state.iterations() * ENGINE_MAX_FRAME_SAMPLES);
}
BENCHMARK(BM_EngineSynth)->Unit(benchmark::kMicrosecond);

static void BM_EngineWorstFrame(benchmark::State &state)
{
    VeklAudio *audio = vekl_audio_open_readback(nullptr, 44100, 441);
    if (!audio) {
        state.SkipWithError("no readback audio");
        return;
    }
    sound_engine_set_audio(audio);
    for (int i = 0; i < MAX_RIDERS; i++)
        sound_engine_init(&engine_streams[i], nullptr);
    EngineListener listener = {{0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    EngineSoundInput in = {6000, 0.8f, 0.5f, {10, 0, 0}, {0, 0, -30}};
    for (int i = 0; i < MAX_RIDERS; i++)
        sound_engine_update_from(&engine_streams[i], &in, &listener, 1);
    for (auto _ : state) {
        // The voices play on by 8820 samples: each needs the whole 8820.
        state.PauseTiming();
        for (int k = 0; k < 20; k++)
            vekl_audio_read_block(audio);
        state.ResumeTiming();
        for (int i = 0; i < MAX_RIDERS; i++)
            sound_engine_update_from(&engine_streams[i], &in, &listener, 1);
    }
    state.counters["samples_per_voice"] = ENGINE_MAX_FRAME_SAMPLES;
    for (EngineSoundStream &s : engine_streams) {
        vekl_sound_free(s.sound);
        s.sound = nullptr;
    }
    sound_engine_set_audio(nullptr);
    vekl_audio_close(audio);
}
BENCHMARK(BM_EngineWorstFrame)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const char *frames = getenv("ZV_RIDERS_FRAMES");
    if (frames && *frames && write_pictures(frames))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
