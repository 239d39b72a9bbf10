// bench_vfs.cpp — the file index and '@' lookups against plain file-system work.
//
// A temporary tree of 5000 files (1000 in a home folder, 4000 in a data
// folder) and two archives of 500 members each. Pairs to compare:
//   IndexBuild        vs ReferenceWalk: a recursive readdir + lstat of the tree;
//   AtLookups         vs ReferenceFopen: 10^4 '@' opens of files whose letter case
//                        differs (every direct open fails, the index finds them)
//                        against 10^4 fopen + fclose of the real paths;
//   AtMemberLookups   the same through archive members.

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "resources/stream.h"
#include "resources/vfs.h"
#include "tools/bench/bench_support.h"

// Times the file index and '@' opens on a scratch tree, each beside plain file-system calls that
// do similar work. main first has make_tree write the files and archives, which also fills the
// shared path and name lists and points the environment at the tree. Only then is the game's index
// built and the benchmarks run, since they just read those lists. The tree is deleted at the end.
enum {
    HOME_FOLDERS = 10,
    DATA_FOLDERS = 40,
    FILES_PER_FOLDER = 100,
    MEMBERS_PER_ARCHIVE = 500,
    LOOKUPS = 10000,
};

static std::string bench_root;
static std::string bench_dirs[2];
static std::vector<std::string> real_paths;
static std::vector<std::string> file_names;    // '@' names in another letter case
static std::vector<std::string> member_names;  // '@' names of archive members

// Changes ASCII a to z only, so digits, dots and slashes stay: "data3/file7.dat" becomes
// "DATA3/FILE7.DAT".
static std::string upper(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
    return text;
}

// dir must end in a slash, as names are joined straight onto it. Each file adds one entry to
// real_paths and one to file_names, so the same position in both lists means the same file.
static void make_folder_files(const std::string &dir, const char *prefix, int folders)
{
    for (int f = 0; f < folders; f++) {
        std::string folder = std::string(prefix) + std::to_string(f) + "/";
        mkdir((dir + folder).c_str(), 0755);
        for (int i = 0; i < FILES_PER_FOLDER; i++) {
            std::string name = folder + "file" + std::to_string(i) + ".dat";
            bench_write_bytes(dir + name, std::string(64, 'x'));
            real_paths.push_back(dir + name);
            file_names.push_back("@" + upper(name));
        }
    }
}

// Writes one "size name" line per member, a line with "-" to end the list, then the contents in
// the same order. The 32 in each line must match the bytes appended for that member; 500 members
// give 16000 bytes of contents.
static void make_archive(const std::string &path, const char *prefix)
{
    std::string header, data;
    for (int i = 0; i < MEMBERS_PER_ARCHIVE; i++) {
        std::string name = std::string(prefix) + "/member" + std::to_string(i) + ".bin";
        header += "32 " + name + "\n";
        data += std::string(32, 'm');
        member_names.push_back("@" + name);
    }
    bench_write_bytes(path, header + "-\n" + data);
}

static void make_tree(void)
{
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable array.
    char pattern[] = "/tmp/zv_bench_vfs.XXXXXX";
    bench_root = mkdtemp(pattern);
    bench_dirs[0] = bench_root + "/home/Zelvo/";
    bench_dirs[1] = bench_root + "/data/";
    // mkdir makes one level at a time, so the parent comes before the Zelvo folder.
    mkdir((bench_root + "/home").c_str(), 0755);
    mkdir(bench_dirs[0].c_str(), 0755);
    mkdir(bench_dirs[1].c_str(), 0755);
    make_folder_files(bench_dirs[0], "saved", HOME_FOLDERS);
    make_folder_files(bench_dirs[1], "data", DATA_FOLDERS);
    make_archive(bench_dirs[1] + "models.saf", "models");
    make_archive(bench_dirs[1] + "sounds.saf", "sounds");
    // Names the parent of bench_dirs[0], not the Zelvo folder itself.
    setenv("XDG_DATA_HOME", (bench_root + "/home").c_str(), 1);
    setenv("ZV_HOME", bench_dirs[1].c_str(), 1);
}

// Returns 0 even when remove fails, because any other value would stop nftw and leave the rest of
// the tree behind.
static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    remove(path);
    return 0;
}

// Builds and frees an index of its own in each round, so the timing covers both and the game's
// index is not touched.
static void BM_IndexBuild(benchmark::State &state)
{
    const char *dirs[] = {bench_dirs[0].c_str(), bench_dirs[1].c_str()};
    for (auto _ : state) {
        FileIndex index;
        vfs_index_build_for(&index, dirs, 2);
        benchmark::DoNotOptimize(index.rows.count);
        vfs_index_free(&index);
    }
}
BENCHMARK(BM_IndexBuild)->Unit(benchmark::kMillisecond);

// Counts the files below dir, which must end in a slash; folders are entered but not counted, and
// one that cannot be opened adds 0.
static int walk(const std::string &dir)
{
    int files = 0;
    DIR *folder = opendir(dir.c_str());
    if (!folder)
        return 0;
    while (struct dirent *entry = readdir(folder)) {
        // Following these two entries would make the recursion endless.
        if (!strcmp(entry->d_name, ".") || !strcmp(entry->d_name, ".."))
            continue;
        std::string path = dir + entry->d_name;
        struct stat status;
        if (lstat(path.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode))
            files += walk(path + "/");
        else
            files++;
    }
    closedir(folder);
    return files;
}

static void BM_ReferenceWalk(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(bench_dirs[0]) + walk(bench_dirs[1]));
}
BENCHMARK(BM_ReferenceWalk)->Unit(benchmark::kMillisecond);

// Names are reused in turn: 10000 lookups open each of the 5000 files twice, or each of the 1000
// members ten times. The list must not be empty, because its size is the divisor. The first failed
// open ends the benchmark with an error.
static void open_names(benchmark::State &state, const std::vector<std::string> &names)
{
    for (auto _ : state) {
        for (int i = 0; i < LOOKUPS; i++) {
            Stream stream;
            if (!vfs_open_into(&stream, names[i % names.size()].c_str(), "rb")) {
                state.SkipWithError("lookup failed");
                return;
            }
            vfs_file_finish(&stream, 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * LOOKUPS);
}

static void BM_AtLookups(benchmark::State &state)
{
    open_names(state, file_names);
}
BENCHMARK(BM_AtLookups)->Unit(benchmark::kMillisecond);

static void BM_AtMemberLookups(benchmark::State &state)
{
    open_names(state, member_names);
}
BENCHMARK(BM_AtMemberLookups)->Unit(benchmark::kMillisecond);

// Takes the files in the same order as BM_AtLookups, so both open the same sequence.
static void BM_ReferenceFopen(benchmark::State &state)
{
    for (auto _ : state) {
        for (int i = 0; i < LOOKUPS; i++) {
            FILE *file = fopen(real_paths[i % real_paths.size()].c_str(), "rb");
            if (!file) {
                state.SkipWithError("fopen failed");
                return;
            }
            fclose(file);
        }
    }
    state.SetItemsProcessed(state.iterations() * LOOKUPS);
}
BENCHMARK(BM_ReferenceFopen)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    make_tree();
    vfs_index();  // the game's index is built once, before anything is timed
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // FTW_DEPTH visits a folder after its contents, so it is empty when removed; FTW_PHYS keeps
    // the walk from following symbolic links.
    nftw(bench_root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    return 0;
}
