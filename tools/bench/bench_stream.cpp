// Stream reading speed against zlib's own gzip reader and the C library.
//
// A 10 MB text-like file is gzip-compressed once; it is read with vfs_getc and
// with 4 KiB vfs_read calls, against gzread in 4 KiB chunks and gzgetc (the
// references). vfs_scanf "%f" over a text of 1e6 numbers runs against strtod
// over the same text in memory.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "resources/stream.h"

namespace {

// Uncompressed size of the gzip data. The four gzip benchmarks report their byte rates from it, so
// those rates count decompressed bytes, not bytes of the .gz file.
const size_t GZIP_DATA_SIZE = 10 * 1000 * 1000;
const int FLOAT_COUNT = 1000000;

// Temporary folder holding both input files. The constructor fills the paths before the writers
// use them, and the destructor unlinks the files first because rmdir only removes an empty folder.
struct BenchFiles {
    std::string dir;
    std::string gzip_name;     // without ".gz": opened through the fallback
    std::string gzip_path;
    std::string float_path;
    std::string float_text;

    BenchFiles()
    {
        // A writable array, because mkdtemp replaces the X's in place.
        char name[] = "/tmp/zv_bench_stream_XXXXXX";
        dir = mkdtemp(name);
        gzip_name = dir + "/terrain.hf";
        gzip_path = gzip_name + ".gz";
        write_gzip();
        write_floats();
    }
    ~BenchFiles()
    {
        unlink(gzip_path.c_str());
        unlink(float_path.c_str());
        rmdir(dir.c_str());
    }

    void write_gzip()
    {
        std::vector<char> data;
        data.reserve(GZIP_DATA_SIZE);
        // The fixed seed makes every run compress and read the same text.
        uint32_t x = 1;
        char word[32];
        while (data.size() < GZIP_DATA_SIZE) {
            x = x * 1103515245u + 12345u;
            // The fields range over 0..4095, 0..31 and 0..1023, so a line has at most 13
            // characters and fits word. The first x is 1103527590, which gives "1052 8.678".
            int n = snprintf(word, sizeof word, "%u %d.%03u\n", x >> 20, (int)(x >> 27), x & 1023);
            data.insert(data.end(), word, word + n);
        }
        // The last line can run past the target; cutting it keeps the length equal to the size
        // used for the byte rates.
        data.resize(GZIP_DATA_SIZE);
        gzFile gz = gzopen(gzip_path.c_str(), "wb6");
        gzwrite(gz, data.data(), (unsigned)data.size());
        gzclose(gz);
    }

    void write_floats()
    {
        float_path = dir + "/floats";
        uint32_t x = 7;
        char number[32];
        for (int i = 0; i < FLOAT_COUNT; i++) {
            x = x * 1103515245u + 12345u;
            // x >> 8 is at most 16777215, so values run from about -8024 to 8804. The first x is
            // 3429651764, which gives 13397077 after the shift and the text "5413.32".
            snprintf(number, sizeof number, "%.6g\n", ((double)(x >> 8) - 8e6) / 997.0);
            float_text += number;
        }
        FILE *f = fopen(float_path.c_str(), "wb");
        fwrite(float_text.data(), 1, float_text.size(), f);
        fclose(f);
    }
};

BenchFiles &files()
{
    // Built on the first call and kept until exit. Each benchmark calls files() before its timing
    // loop, so making the data is not timed, and the c_str() pointers stay valid.
    static BenchFiles instance;
    return instance;
}

void BM_GzipVfsGetc(benchmark::State &state)
{
    const char *name = files().gzip_name.c_str();
    for (auto _ : state) {
        // Opening and closing are inside the loop, so each iteration times a full pass over the
        // file.
        Stream *s = vfs_open(name, "rb");
        long total = 0;
        int c;
        while ((c = vfs_getc(s)) >= 0)
            total += c;
        // Keeps the compiler from dropping the sum, which nothing else uses.
        benchmark::DoNotOptimize(total);
        vfs_close(s);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)GZIP_DATA_SIZE);
}

void BM_GzipVfsRead4K(benchmark::State &state)
{
    char buffer[4096];
    const char *name = files().gzip_name.c_str();
    for (auto _ : state) {
        Stream *s = vfs_open(name, "rb");
        long total = 0;
        while (int n = vfs_read(s, buffer, sizeof buffer))
            total += n;
        benchmark::DoNotOptimize(total);
        vfs_close(s);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)GZIP_DATA_SIZE);
}

// Reference: zlib's gzip file reader.
void BM_GzipZlibGzread4K(benchmark::State &state)
{
    char buffer[4096];
    const char *path = files().gzip_path.c_str();
    for (auto _ : state) {
        gzFile gz = gzopen(path, "rb");
        long total = 0;
        int n;
        // gzread returns 0 at the end and -1 on an error; both end the loop.
        while ((n = gzread(gz, buffer, sizeof buffer)) > 0)
            total += n;
        benchmark::DoNotOptimize(total);
        gzclose(gz);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)GZIP_DATA_SIZE);
}

// Reference: zlib's byte reader.
void BM_GzipZlibGzgetc(benchmark::State &state)
{
    const char *path = files().gzip_path.c_str();
    for (auto _ : state) {
        gzFile gz = gzopen(path, "rb");
        long total = 0;
        int c;
        while ((c = gzgetc(gz)) >= 0)
            total += c;
        benchmark::DoNotOptimize(total);
        gzclose(gz);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)GZIP_DATA_SIZE);
}

void BM_ScanfFloats(benchmark::State &state)
{
    const char *path = files().float_path.c_str();
    for (auto _ : state) {
        Stream *s = vfs_open(path, "rb");
        float value, sum = 0;
        int count = 0;
        while (vfs_scanf(s, "%f", &value) == 1) {
            sum += value;
            count++;
        }
        benchmark::DoNotOptimize(sum);
        // A parser that stops early would look fast, so a wrong count fails the run. SkipWithError
        // does not return, so the stream is still closed.
        if (count != FLOAT_COUNT)
            state.SkipWithError("wrong number count");
        vfs_close(s);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * FLOAT_COUNT);
}

// Reference: strtod over the same text already in memory.
void BM_StrtodFloats(benchmark::State &state)
{
    const char *text = files().float_text.c_str();
    for (auto _ : state) {
        const char *p = text;
        char *end;
        float sum = 0;
        int count = 0;
        for (;;) {
            double value = strtod(p, &end);
            // After the last number only a newline is left; strtod converts nothing and sets end
            // back to p.
            if (end == p)
                break;
            // Summed as float, like the vfs_scanf loop, so both do the same addition.
            sum += (float)value;
            count++;
            p = end;
        }
        benchmark::DoNotOptimize(sum);
        if (count != FLOAT_COUNT)
            state.SkipWithError("wrong number count");
    }
    state.SetItemsProcessed((int64_t)state.iterations() * FLOAT_COUNT);
}

} // namespace

BENCHMARK(BM_GzipVfsGetc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipVfsRead4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipZlibGzread4K)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipZlibGzgetc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanfFloats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrtodFloats)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
