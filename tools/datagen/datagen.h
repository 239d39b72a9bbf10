// datagen.h — the pieces of the game data generator.
//
// Generators are plain functions that hand files to a DataSink; the sink puts
// them into a ".saf" archive or into loose files of the output folder, so a
// generator does not care where its files end up. The table in datagen.cpp
// says which generator feeds which output. Everything is made by our own code
// from constants, so every run writes the same bytes.

#pragma once

#include <stdint.h>

#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

struct SafMemberData {
    std::string name;
    Bytes data;
    bool compressed;  // gzip data, padded to its slot
};

// An archive being put together, member by member, in header order.
struct SafWriter {
    std::vector<SafMemberData> members;
    int64_t zlib_free_bytes;  // leading bytes that must not hold zlib output
};

// Where a generator's files go: an archive, or the folder for loose files.
struct DataSink {
    SafWriter *archive;  // null for loose files
    std::string folder;  // ends in '/'
    bool failed;
};

// A generator fills a sink; it reports trouble with datagen_fail.
typedef void (*DataGenerateFunc)(DataSink *sink);

void datagen_fail(DataSink *sink, const char *what, const std::string &name);
void sink_add(DataSink *sink, const std::string &name, const Bytes &data);
// Text must end with a line feed and hold no carriage return.
void sink_add_text(DataSink *sink, const std::string &name, const std::string &text);
// printf into a string of at most 511 characters (longer text is cut).
std::string datagen_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Stores gzip data of plain under name (which ends in ".gz") in a slot of
// slot_size bytes, zero-padded, so the archive header does not depend on how
// well zlib compresses. Loose files get the gzip data unpadded.
void sink_add_gzip(DataSink *sink, const std::string &name, const Bytes &plain, int slot_size);

// gzip data with a fixed header (no name, no time stamp).
bool gzip_bytes(const Bytes &plain, Bytes *packed);
// An 8-bit RGB (channels 3) or RGBA (4) PNG of pixels, rows top first
// (png_writer.cpp); level is zlib's, 1 for many large pictures quickly.
Bytes datagen_png(const Bytes &pixels, int width, int height, int channels, int level = 9);
// The whole archive; false (with *error) when a compressed member would lie in
// the zlib-free part.
bool saf_build(const SafWriter *writer, Bytes *archive, std::string *error);
// Writes a temporary file beside path, syncs it and renames it over path, so
// an interrupted run leaves either the old file or the new one.
bool datagen_write_file(const std::string &path, const Bytes &bytes);
// Makes every folder on the way to path.
void datagen_make_parents(const std::string &path);

// The generators of the base archive "zzzz.saf".
void base_readme(DataSink *sink);
void base_licence(DataSink *sink);
void base_textures(DataSink *sink);
void base_notes(DataSink *sink);
// The track folders, loose beside the program (gen_track.cpp).
void datagen_tracks(DataSink *sink);
// Rabbit Hill's course and ground on a finer grid of the same world, in a
// folder of its own, for measuring large tracks; the game data holds none.
void datagen_fine_track(DataSink *sink, const char *folder, const char *title, int grid_shift);
// The sky box both tracks' lighting names (gen_sky.cpp).
void datagen_sky(DataSink *sink);
// The bikes and the rider: "bikes.saf", loose beside the program (gen_bike.cpp).
void datagen_bikes(DataSink *sink);
// "formats/": an example of every image, model and shape format (gen_images_models.cpp).
void datagen_formats(DataSink *sink);
// The fonts and HUD pictures, loose beside the program (gen_hud.cpp).
void datagen_hud(DataSink *sink);
void datagen_series(DataSink *sink);
