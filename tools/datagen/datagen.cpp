// datagen.cpp — zv_datagen OUTDIR: writes the game's own data into OUTDIR.
//
// The build runs it into the program's folder, which is the default data
// folder. The tables below are the whole plan: each archive with the part of
// it that must not depend on zlib, and each generator with the output it
// feeds (an archive, or "" for loose files in OUTDIR). A new kind of data is
// one generator function and one row here.

#include <stdio.h>
#include <sys/stat.h>

#include "resources/vfs.h"
#include "tools/datagen/datagen.h"

struct DataArchive {
    const char *name;
    int64_t zlib_free_bytes;
};

struct DataGenerator {
    const char *output;  // an archive of the table above, or "" for loose files
    DataGenerateFunc generate;
};

static const DataArchive archives[] = {
    // The game checks the digest of this archive's first MiB.
    {"zzzz.saf", VFS_GAME_DATA_BYTES},
};

static const DataGenerator generators[] = {
    {"zzzz.saf", base_readme},
    {"zzzz.saf", base_licence},
    {"zzzz.saf", base_textures},
    {"zzzz.saf", base_notes},
    {"", datagen_tracks},
    {"", datagen_sky},
    {"", datagen_bikes},
    {"", datagen_formats},
    {"", datagen_hud},
    {"", datagen_series},
};

static bool write_archive(const std::string &folder, const DataArchive &archive)
{
    SafWriter writer;
    writer.zlib_free_bytes = archive.zlib_free_bytes;
    DataSink sink = {&writer, folder, false};
    for (const DataGenerator &generator : generators)
        if (std::string(generator.output) == archive.name)
            generator.generate(&sink);
    if (sink.failed)
        return false;
    Bytes bytes;
    std::string error;
    if (!saf_build(&writer, &bytes, &error)) {
        fprintf(stderr, "zv_datagen: %s: %s\n", archive.name, error.c_str());
        return false;
    }
    std::string path = folder + archive.name;
    datagen_make_parents(path);
    if (!datagen_write_file(path, bytes)) {
        fprintf(stderr, "zv_datagen: %s cannot be written\n", path.c_str());
        return false;
    }
    return true;
}

static bool write_loose_files(const std::string &folder)
{
    DataSink sink = {nullptr, folder, false};
    for (const DataGenerator &generator : generators)
        if (!generator.output[0])
            generator.generate(&sink);
    return !sink.failed;
}

int main(int argc, char **argv)
{
    if (argc != 2 || !argv[1][0]) {
        fprintf(stderr, "usage: zv_datagen OUTDIR\n");
        return 2;
    }
    std::string folder = argv[1];
    if (folder.back() != '/')
        folder += '/';
    datagen_make_parents(folder);
    bool ok = write_loose_files(folder);
    for (const DataArchive &archive : archives)
        ok = write_archive(folder, archive) && ok;
    return ok ? 0 : 1;
}
