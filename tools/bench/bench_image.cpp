// Image decoding speed: a 1024x1024 picture with its whole mip chain, read
// as PNG, as "V7" and as binary PPM.
//
// The reference is the floor every decoder stands on: reading the PPM's
// pixel bytes straight into a chain buffer with vfs_read and building the
// mips. Each decoder's time divided by the reference's is its figure.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "resources/image.h"

namespace {

const int SIDE = 1024;

// The three picture files in a temporary directory of their own. The constructor writes the same
// colours to each, and the destructor removes them.
struct BenchImages {
    std::string dir, png, v7, ppm;

    BenchImages()
    {
        // mkdtemp writes the unique name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char name[] = "/tmp/zv_bench_image_XXXXXX";
        dir = mkdtemp(name);
        png = dir + "/picture.png";
        v7 = dir + "/picture.v7";
        ppm = dir + "/picture.ppm";
        // A smooth picture with some grain, like the game's textures.
        std::vector<unsigned char> rgba((size_t)SIDE * SIDE * 4), rgb((size_t)SIDE * SIDE * 3);
        uint32_t seed = 1;
        for (int y = 0; y < SIDE; y++)
            for (int x = 0; x < SIDE; x++) {
                // The unsigned product wraps modulo 2^32, which gives the same grain on every run.
                seed = seed * 1103515245u + 12345u;
                // The top four bits, 0 to 15. The first seed, 1103527590, gives 4, so the pixel at
                // 0,0 is (4, 4, 0, 251).
                int grain = (int)(seed >> 28);
                // Red and green can pass 255 and wrap: x = 1023 with grain 15 gives 270, stored as
                // 14. Blue stays within 2046 / 8 = 255, and alpha within 240 to 255.
                unsigned char c[4] = {(unsigned char)(x / 4 + grain), (unsigned char)(y / 4 + grain),
                                      (unsigned char)((x + y) / 8), (unsigned char)(255 - grain)};
                memcpy(&rgba[((size_t)y * SIDE + x) * 4], c, 4);
                // Copies three of the four bytes, so alpha reaches only the V7 file.
                memcpy(&rgb[((size_t)y * SIDE + x) * 3], c, 3);
            }
        image_write_png_rgb(png.c_str(), rgb.data(), SIDE, SIDE);
        image_write_predicted(v7.c_str(), rgba.data(), SIDE, SIDE, 4);
        FILE *f = fopen(ppm.c_str(), "wb");
        fprintf(f, "P6\n%d %d\n255\n", SIDE, SIDE);
        fwrite(rgb.data(), 1, rgb.size(), f);
        fclose(f);
    }
    // The files go first, since rmdir removes only an empty directory.
    ~BenchImages()
    {
        unlink(png.c_str());
        unlink(v7.c_str());
        unlink(ppm.c_str());
        rmdir(dir.c_str());
    }
};

BenchImages &images()
{
    // Written on the first call, which each benchmark makes before its loop, so the writing is not
    // timed. The destructor runs at normal exit.
    static BenchImages files;
    return files;
}

void BM_ReferenceRawBytesAndMips(benchmark::State &state)
{
    const std::string &path = images().ppm;
    for (auto _ : state) {
        Stream *s = vfs_open(path.c_str(), "rb");
        char magic[16];
        int w, h, maxval;
        vfs_scanf(s, "%15s %d %d %d", magic, &w, &h, &maxval);
        // Takes the single newline after 255. Left in the stream, it would become the first pixel
        // byte and shift every channel by one.
        vfs_getc(s);
        MipImage *chain = image_alloc_chain(w, h, 3);
        // The full-size picture lies at the start of the chain buffer: 1024 * 1024 * 3 = 3,145,728
        // bytes, from which the next call builds the smaller levels.
        vfs_read(s, chain, w * h * 3);
        image_build_mips_rgb(chain, w, h);
        vfs_close(s);
        benchmark::DoNotOptimize(chain[0]);
        free(chain);
    }
}
BENCHMARK(BM_ReferenceRawBytesAndMips)->Unit(benchmark::kMillisecond);

void BM_DecodePpm(benchmark::State &state)
{
    const std::string &path = images().ppm;
    for (auto _ : state) {
        Stream *s = vfs_open(path.c_str(), "rb");
        MipImage *chain;
        int w, h;
        if (!image_read_rgb_stream(s, &chain, &w, &h))
            state.SkipWithError("PPM did not decode");
        vfs_close(s);
        benchmark::DoNotOptimize(chain[0]);
        // The chain belongs to the caller, and freeing it inside the loop counts towards the time,
        // as it does in the reference.
        free(chain);
    }
}
BENCHMARK(BM_DecodePpm)->Unit(benchmark::kMillisecond);

void BM_DecodeV7(benchmark::State &state)
{
    const std::string &path = images().v7;
    for (auto _ : state) {
        MipImage *chain;
        int w, h;
        if (!image_load_rgba(path.c_str(), &chain, &w, &h))
            state.SkipWithError("V7 did not decode");
        benchmark::DoNotOptimize(chain[0]);
        free(chain);
    }
}
BENCHMARK(BM_DecodeV7)->Unit(benchmark::kMillisecond);

void BM_DecodePng(benchmark::State &state)
{
    const std::string &path = images().png;
    for (auto _ : state) {
        MipImage *chain;
        int w, h, channels;
        if (!image_read_png(path.c_str(), &chain, &w, &h, &channels))
            state.SkipWithError("PNG did not decode");
        benchmark::DoNotOptimize(chain[0]);
        free(chain);
    }
}
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
