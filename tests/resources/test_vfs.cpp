// Tests of the file layer: paths, names, archive headers, the index, opening
// real paths, and whole '@' resolution.
//
// The search folders and the index are built once per process, so every test
// that resolves '@' names runs in a child process (in_child) with its own
// folders in the environment; the parent never builds them.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "resources/digest.h"
#include "resources/stream.h"
#include "resources/vfs.h"
#include "tests/support/test_files.h"

namespace {

// ---- fixtures

bool exists(const std::string &path)
{
    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // is gone.
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// Lists hidden entries too and leaves out only "." and "..". The names are sorted because readdir
// gives no fixed order, so tests can compare the whole list. A folder that cannot be opened gives
// an empty list, the same as an empty folder.
std::vector<std::string> folder_entries(const std::string &path)
{
    std::vector<std::string> names;
    DIR *folder = opendir(path.c_str());
    if (!folder)
        return names;
    while (struct dirent *entry = readdir(folder))
        if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, ".."))
            names.push_back(entry->d_name);
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// Compresses plain into one gzip member in memory. The whole input goes through a single deflate
// call with Z_FINISH, so the output buffer must be large enough from the start; deflateBound gives
// that bound for this stream and the 32 bytes are slack.
std::string gzip(const std::string &plain)
{
    z_stream z;
    memset(&z, 0, sizeof z);
    // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
    // own zlib wrapper, which is what a reader of .gz files expects.
    deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY);
    std::string packed(deflateBound(&z, plain.size()) + 32, '\0');
    z.next_in = (Bytef *)plain.data();
    z.avail_in = (uInt)plain.size();
    z.next_out = (Bytef *)&packed[0];
    z.avail_out = (uInt)packed.size();
    deflate(&z, Z_FINISH);
    // The buffer was sized for the worst case. Without this cut the result would end in zero bytes
    // that are not part of the gzip data.
    packed.resize(z.total_out);
    deflateEnd(&z);
    return packed;
}

// One archive member: the name from its header line and the bytes it holds.
struct Member {
    std::string name, data;
};

// A well-formed archive of the given members.
std::string saf(const std::vector<Member> &members)
{
    // Both strings grow in the same order, because the header stores no offsets: a member's place
    // follows from the sizes before it. Members x = "abc" and y = "de" give "3 x\n2 y\n-\nabcde",
    // so the data starts at 10, with x at 10 and y at 13.
    std::string header, data;
    for (const Member &member : members) {
        header += std::to_string(member.data.size()) + " " + member.name + "\n";
        data += member.data;
    }
    return header + "-\n" + data;
}

// The whole content behind a name, or "<none>" when it does not open.
std::string vfs_text(const std::string &name)
{
    // vfs_open allocates the stream here and vfs_close ends it, so this helper covers the full
    // path, including '@' names. On the first '@' name it also fixes the search folders for the
    // process, which is why such calls belong in a child.
    Stream *stream = vfs_open(name.c_str(), "rb");
    if (!stream)
        return "<none>";
    std::string text;
    char block[4096];
    int count;
    while ((count = vfs_read(stream, block, sizeof block)) > 0)
        text.append(block, (size_t)count);
    vfs_close(stream);
    return text;
}

// Reads a real path through vfs_open_file (no index is built).
std::string open_file_text(const std::string &path)
{
    // The stream lives on the stack, so it is not closed with vfs_close. The unpacking state and
    // the file are ended separately below, the unpacking state first because it reads from that
    // file.
    Stream stream;
    if (!vfs_open_file(&stream, path.c_str(), "rb"))
        return "<none>";
    std::string text;
    char block[4096];
    int count;
    while ((count = vfs_read(&stream, block, sizeof block)) > 0)
        text.append(block, (size_t)count);
    vfs_gz_end(&stream);
    vfs_file_finish(&stream, 1);
    return text;
}

// Writes text through vfs_open_file with mode; returns vfs_file_finish's result,
// or -1 when the open failed.
int open_file_write(const std::string &path, const char *mode, const std::string &text, int ok = 1)
{
    // As in open_file_text, the caller owns the Stream and finishes it by hand. The length is cast
    // to int, so text must be shorter than 2 GiB.
    Stream stream;
    if (!vfs_open_file(&stream, path.c_str(), mode))
        return -1;
    vfs_write(&stream, text.data(), (int)text.size());
    // The second argument decides whether the written file is kept. A failed write turns it to 0,
    // and for an "=" mode that means the target keeps its old content.
    return vfs_file_finish(&stream, ok && !stream.write_failed);
}

// ---- child processes

int child_failures;

// An expression that counts and prints a failure but does not stop the body, unlike a gtest
// ASSERT. Code that goes on to use a checked pointer therefore needs its own null test, as the
// callers have. The count lives in the child's memory and reaches the parent only through the exit
// code.
#define CHILD_CHECK(cond)                                                                  \
    ((cond) ? (void)0                                                                      \
            : (void)(child_failures++, fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, \
                                               __LINE__, #cond)))
// Each argument is evaluated once, into a std::string. A null char pointer must not be passed,
// since a string cannot be built from it; VfsSearchDirs maps null to "" before the check for that
// reason.
#define CHILD_CHECK_EQ(a, b)                                                                \
    do {                                                                                    \
        std::string got_ = (a), want_ = (b);                                                \
        if (got_ != want_) {                                                                \
            child_failures++;                                                               \
            fprintf(stderr, "%s:%d: %s is '%s', want '%s'\n", __FILE__, __LINE__, #a,     \
                    got_.c_str(), want_.c_str());                                           \
        }                                                                                   \
    } while (0)

// Runs body in a fresh child with a file layer of its own; it passes when no
// CHILD_CHECK failed.
void in_child(const std::function<void()> &body)
{
    // The statement runs in a forked process, so environment changes, signal settings and limits
    // made by body end with it, while files it writes stay on disk for the parent. It has to end
    // in exit, because returning would count as a failure to die. exit does not unwind the stack,
    // so a TempDir held by the parent's test is not destroyed in the child.
    EXPECT_EXIT(
        {
            child_failures = 0;
            body();
            fflush(stderr);
            exit(child_failures ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// Like in_child, but in a newly started copy of this program, for tests of
// what happens first in a process (the log file). The test body runs again in
// that copy, so such a test makes its files inside body.
void in_fresh_child(const std::function<void()> &body)
{
    // EXPECT_EXIT reads this flag when it runs, so setting it just before in_child is enough.
    // "threadsafe" starts the program again and runs the test from its top, where "fast" only
    // forks. The flag is global, so it is put back for the tests that follow.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    in_child(body);
    GTEST_FLAG_SET(death_test_style, "fast");
}

// Points the search folders at home and data (either may be empty: unset).
void set_folders(const std::string &xdg, const std::string &data)
{
    // The layer reads these variables when it builds its search folders, so this has to run before
    // the first '@' name is resolved in the process. The home folder then becomes xdg + "/Zelvo/".
    // HOME is left as inherited.
    if (xdg.empty())
        unsetenv("XDG_DATA_HOME");
    else
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    if (data.empty())
        unsetenv("ZV_HOME");
    else
        setenv("ZV_HOME", data.c_str(), 1);
}

// ---- pure functions

TEST(VfsJoinPath, TurnsBackslashesAndCollapsesSlashRuns)
{
    // The two parts are joined without adding a separator: "a" and "b\" give "ab/". Slash runs are
    // collapsed after joining, so "/data/" and "/y" give "/data/y" although neither part holds a
    // run. A trailing slash is kept.
    struct Case {
        const char *a, *b, *want;
    } cases[] = {
        {"C:\\Users\\x\\AppData\\Local", "/Zelvo/", "C:/Users/x/AppData/Local/Zelvo/"},
        {"/data/", "/", "/data/"},
        {"/data", "/", "/data/"},
        {"/home//me///", "//demos//x", "/home/me/demos/x"},
        {"", "a\\\\b", "a/b"},
        {"a", "", "a"},
        {"/data/", "x/y.png", "/data/x/y.png"},   // nothing to turn or collapse
        {"/data/x", "/y", "/data/x/y"},
        {"/data/", "/y", "/data/y"},              // a run across the two
        {"a/", "b//c", "a/b/c"},
        {"a//", "b", "a/b"},
        {"a", "b\\", "ab/"},
    };
    for (const Case &c : cases) {
        char *joined = vfs_join_path(c.a, c.b);
        // ASSERT, because EXPECT_STREQ would go on with a null result and a later case would hide
        // where it broke. The joined string is allocated for the caller, who frees it.
        ASSERT_NE(joined, nullptr);
        EXPECT_STREQ(joined, c.want) << c.a << " + " << c.b;
        free(joined);
    }
    // A null part gives null instead of being taken as an empty string; the empty string itself is
    // a valid part, as the cases above show.
    EXPECT_EQ(vfs_join_path(nullptr, "x"), nullptr);
    EXPECT_EQ(vfs_join_path("x", nullptr), nullptr);
}

// ".." is refused only as a whole path component, so "@a..b/..c/..." passes and "@a/.." does not.
// A leading slash, a backslash or a colon is refused as well, because a name with one of them can
// stand for an absolute path or a drive on some systems. A bare "@" names nothing.
TEST(VfsNameIsSafe, RefusesNamesThatLeaveTheFolders)
{
    struct Case {
        const char *name;
        int safe;
    } cases[] = {
        {"@config", 1},
        {"@demos/default.zvdemo", 1},
        {"@tracks/rabbithill/terrain.hf", 1},
        {"@a..b/..c/...", 1},
        {"demos/x", 1},
        {"@", 0},
        {"@../x", 0},
        {"@a/../../x", 0},
        {"@a/..", 0},
        {"@..", 0},
        {"@/etc/passwd", 0},
        {"@a\\b", 0},
        {"@c:x", 0},
        {"@C:/x", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vfs_name_is_safe(c.name), c.safe) << c.name;
}

// The mode may begin with "~" (keep numbered backups) or "=" (replace atomically), so the test
// cannot look at the first letter alone. A "+" makes even an "r" mode writable.
TEST(VfsModeIsReadOnly, ReadsOnlyWithRAndNoPlus)
{
    struct Case {
        const char *mode;
        int read_only;
    } cases[] = {
        {"rb", 1}, {"r", 1}, {"r+b", 0}, {"wb", 0}, {"ab", 0}, {"~wb", 0}, {"=wb", 0}, {"w+", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vfs_mode_is_read_only(c.mode), c.read_only) << c.mode;
}

// ---- archive headers

// Reads a header from bytes; names are copied into the result's strings.
int read_header(const std::string &bytes, std::vector<Member> *members, std::vector<int> *offsets,
                std::string *why = nullptr)
{
    // fmemopen takes a non-const pointer, but the "rb" mode only reads, so the cast does not lead
    // to a change of the caller's bytes. The -2 below keeps a failed fmemopen apart from the
    // parser's own -1.
    FILE *file = fmemopen((void *)bytes.data(), bytes.size(), "rb");
    if (!file)
        return -2;
    GrowArray rows;
    grow_array_init(&rows, sizeof(SafMember));
    const char *reason = nullptr;
    int count = vfs_saf_read_header(file, (int64_t)bytes.size(), &rows, &reason);
    fclose(file);
    // The loop runs over rows.count and not over the returned count. If a rejected header left
    // rows behind, they would show up in members, and RejectsBrokenHeaders would see them.
    for (int i = 0; i < rows.count; i++) {
        const SafMember *member = (const SafMember *)grow_array_at(&rows, i);
        // Taking the bytes at the recorded offset and size checks both values at once: a wrong
        // offset gives wrong data even where a test does not list the offset.
        members->push_back({member->name, bytes.substr(member->offset, member->size)});
        offsets->push_back(member->offset);
    }
    if (why && reason)
        *why = reason;
    // The rows own the member names, so this must come after the copying above. The reason text is
    // not released by the caller.
    vfs_saf_free_members(&rows);
    return count;
}

// Offsets count from the start of the file, not from the end of the header. In the first case "12
// a//b/c\n" is 10 bytes and "-\n" is 2, so the data starts at 12. The cases also fix how lenient
// the parser is: leading blanks, a plus sign and a tab are accepted before the name, spaces and a
// carriage return stay in the name, and slash runs collapse to one slash.
TEST(VfsSafHeader, ReadsMembersAndTheirOffsets)
{
    struct Case {
        std::string bytes;
        std::vector<Member> want;
        std::vector<int> offsets;
    } cases[] = {
        {"12 a//b/c\n-\n0123456789ab", {{"a/b/c", "0123456789ab"}}, {12}},
        {"3 x\n2 y\n-\nabcde", {{"x", "abc"}, {"y", "de"}}, {10}},
        {"-\n", {}, {}},
        {"-\ntrailing bytes belong to no member", {}, {}},
        {"  +2\tt\n0 e\n-\nhi", {{"t", "hi"}, {"e", ""}}, {13, 15}},
        {"1 cr\r\n-\nZ", {{"cr\r", "Z"}}, {8}},
        {"1 _/x\n-\n!", {{"_/x", "!"}}, {8}},
        {"1 s p a c e\n-\n?", {{"s p a c e", "?"}}, {14}},
        {"2 ///lead\n-\nab", {{"/lead", "ab"}}, {12}},
        {"-0 z\n-\n", {{"z", ""}}, {7}},
    };
    for (const Case &c : cases) {
        std::vector<Member> got;
        std::vector<int> offsets;
        int count = read_header(c.bytes, &got, &offsets);
        ASSERT_EQ(count, (int)c.want.size()) << c.bytes;
        for (size_t i = 0; i < c.want.size(); i++) {
            EXPECT_EQ(got[i].name, c.want[i].name) << c.bytes;
            EXPECT_EQ(got[i].data, c.want[i].data) << c.bytes;
        }
        // A case may list fewer offsets than members. The second one gives only 10, for x; that y
        // starts at 13 is already shown by its data, "de".
        for (size_t i = 0; i < c.offsets.size(); i++)
            EXPECT_EQ(offsets[i], c.offsets[i]) << c.bytes;
    }
}

// A header is rejected as a whole: the result is -1, no member is handed out, not even those read
// before the bad line, and a reason is given for the log.
TEST(VfsSafHeader, RejectsBrokenHeaders)
{
    // The size 2147483647 still fits an int32, but adding the data offset of 15 does not, so the
    // bounds test has to work in a wider type or subtract. The last case passes its length of 9 by
    // hand, because a string built from the literal alone would stop at the NUL.
    const std::string cases[] = {
        "3 x\nabc",                      // no end line
        "3 x\n-",                        // end line without its line feed
        "",                              // nothing at all
        "-1 x\n-\n",                     // negative size
        "4 x\n-\nabc",                   // data past the end
        "2 x\n2 y\n-\nabc",              // the second member runs past the end
        "12\n-\n0123456789ab",           // a size and no name
        "12 \n-\n0123456789ab",          // an empty name
        "x 1\n-\nq",                     // no size
        " -\n",                          // not the end line
        "\n-\n",                         // an empty line
        "99999999999 x\n-\n",            // a size past int32
        "2147483647 x\n-\n",             // fits int32 but not the file
        std::string("1 a\0b\n-\nq", 9),  // a NUL inside a name
    };
    for (const std::string &bytes : cases) {
        std::vector<Member> got;
        std::vector<int> offsets;
        std::string why;
        EXPECT_EQ(read_header(bytes, &got, &offsets, &why), -1) << bytes;
        EXPECT_TRUE(got.empty()) << bytes;
        EXPECT_FALSE(why.empty()) << bytes;
    }
}

// The limit counts the line feed. A name of 1020 bytes with "1 " before it and "\n" after it makes
// 1023 and is accepted; one more byte makes 1024, and the whole header is rejected rather than the
// name being cut.
TEST(VfsSafHeader, LinesUpTo1023BytesWithTheirLineFeed)
{
    std::string name_fits(1023 - 3, 'n');  // "1 " + name + "\n" is 1023 bytes
    std::vector<Member> got;
    std::vector<int> offsets;
    EXPECT_EQ(read_header("1 " + name_fits + "\n-\nq", &got, &offsets), 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, name_fits);
    got.clear();
    EXPECT_EQ(read_header("1 " + name_fits + "n\n-\nq", &got, &offsets), -1);
}

// One array collects the members of many archives, so a rejected header must take back just the
// rows it added itself. Here "1 two\n" yields a readable member line before the missing end line
// is noticed, and the row "one" from the archive before it must survive that.
TEST(VfsSafHeader, RejectionKeepsRowsAlreadyThere)
{
    GrowArray rows;
    grow_array_init(&rows, sizeof(SafMember));
    std::string good = saf({{"one", "1"}}), bad = "1 two\n";
    FILE *file = fmemopen((void *)good.data(), good.size(), "rb");
    // The reason pointer may be null when the caller has no use for the text.
    EXPECT_EQ(vfs_saf_read_header(file, (int64_t)good.size(), &rows, nullptr), 1);
    fclose(file);
    file = fmemopen((void *)bad.data(), bad.size(), "rb");
    EXPECT_EQ(vfs_saf_read_header(file, (int64_t)bad.size(), &rows, nullptr), -1);
    fclose(file);
    ASSERT_EQ(rows.count, 1);
    EXPECT_STREQ(((SafMember *)grow_array_at(&rows, 0))->name, "one");
    vfs_saf_free_members(&rows);
}

// ---- the index over given folders

const FileIndexEntry *row_at(const FileIndex &index, int i)
{
    // The pointer leads into the index's own array and is valid until vfs_index_free.
    return (const FileIndexEntry *)grow_array_at(&index.rows, i);
}

// Writes each row as "name@source" in index order, so one comparison checks names, sources and
// sorting together. Sources below the number of folders are the folders themselves; archives take
// the numbers after them.
std::vector<std::string> row_texts(const FileIndex &index)
{
    std::vector<std::string> texts;
    for (int i = 0; i < index.rows.count; i++) {
        const FileIndexEntry *row = row_at(index, i);
        texts.push_back(std::string(row->name) + "@" + std::to_string(row->source));
    }
    return texts;
}

// Names sort by byte value, so "Sub/Y.txt" comes before "a.saf" because 'S' (0x53) is less than
// 'a' (0x61). Rows of the same name follow their source, which gives folders precedence over
// archives and earlier archives precedence over later ones.
TEST(VfsIndex, SortsByNameThenSourceAndNumbersArchivesInIndexOrder)
{
    TempDir tmp;
    std::string home = tmp.file("home/"), data = tmp.file("data/");
    write_file(home + "x.txt", "home x");
    write_file(data + "x.txt", "data x");
    write_file(data + "Sub/Y.txt", "why");
    write_file(data + "b.saf", saf({{"x.txt", "b x"}, {"m", "b m"}}));
    write_file(data + "a.saf", saf({{"m", "a m"}, {"q.gz", gzip("q")}}));
    write_file(data + "bad.saf", "1 lost\n");
    write_file(data + "deep/c.saf", saf({{"m", "c m"}}));
    const char *dirs[] = {home.c_str(), data.c_str()};
    FileIndex index;
    // The two folders take sources 0 and 1. bad.saf has no end line and adds no members, but it
    // still uses up number 4, so deep/c.saf gets 5.
    vfs_index_build_for(&index, dirs, 2);

    // Archives in index order: a.saf, b.saf, bad.saf, deep/c.saf take 2, 3, 4, 5.
    std::vector<std::string> want = {
        "Sub/Y.txt@1", "a.saf@1", "b.saf@1", "bad.saf@1", "deep/c.saf@1",
        "m@2",         "m@3",     "m@5",     "q.gz@2",    "x.txt@0",
        "x.txt@1",     "x.txt@3",
    };
    EXPECT_EQ(row_texts(index), want);

    // A member's row carries the path of its archive and the place of its bytes inside it. substr
    // throws when an offset lies past the end of the file, so rows of other names are checked for
    // that much too; the three "m" rows are compared in full.
    for (int i = 0; i < index.rows.count; i++) {
        const FileIndexEntry *row = row_at(index, i);
        std::string bytes = read_text(row->path).substr(row->offset, row->size);
        if (std::string(row->name) == "m") {
            const char *archive = row->source == 2 ? "a" : row->source == 3 ? "b" : "c";
            EXPECT_EQ(bytes, std::string(archive) + " m");
        }
    }

    // The name list ends with a null pointer and holds each name once: the three rows of "m" and
    // the three of "x.txt" become one entry each. Like the rows, it belongs to the index and goes
    // away with vfs_index_free.
    std::vector<std::string> names;
    for (const char *const *name = index.names; *name; name++)
        names.push_back(*name);
    EXPECT_EQ(names, (std::vector<std::string>{"Sub/Y.txt", "a.saf", "b.saf", "bad.saf",
                                                "deep/c.saf", "m", "q.gz", "x.txt"}));
    vfs_index_free(&index);
}

// A lookup ignores letter case but takes the first matching row in byte order. That is why "both"
// finds "BOTH" from b.saf although a.saf has the lower source number: capitals sort first.
TEST(VfsIndex, FindsTheFirstRowIgnoringCaseAndGzipNames)
{
    TempDir tmp;
    std::string data = tmp.file("data/");
    write_file(data + "Foo.PNG", "foo");
    write_file(data + "a.saf", saf({{"pic.png.gz", gzip("pic")}, {"both", "a"}}));
    write_file(data + "b.saf", saf({{"BOTH", "b"}, {"pic.png", "plain pic"}}));
    const char *dirs[] = {data.c_str()};
    FileIndex index;
    vfs_index_build_for(&index, dirs, 1);

    struct Case {
        const char *name;
        const char *want_name;  // null: not found
        int gzip;
    } cases[] = {
        {"foo.png", "Foo.PNG", 0},
        {"FOO.png", "Foo.PNG", 0},
        {"both", "BOTH", 0},          // "BOTH" sorts before "both"
        {"pic.png", "pic.png", 0},    // "pic.png" sorts before "pic.png.gz"
        {"PIC.PNG.GZ", "pic.png.gz", 0},
        {"a.SAF", "a.saf", 0},
        {"foo", nullptr, 0},
        {"oo.png", nullptr, 0},
    };
    for (const Case &c : cases) {
        // Starting at -1 shows that a successful lookup really stores 0 or 1. The value tells
        // whether ".gz" was added to the asked name to find the row: "PIC.PNG.GZ" names the packed
        // member itself, so it gives 0.
        int gzip_data = -1;
        int row = vfs_index_find(&index, c.name, &gzip_data);
        if (!c.want_name) {
            EXPECT_EQ(row, -1) << c.name;
            continue;
        }
        ASSERT_GE(row, 0) << c.name;
        EXPECT_STREQ(row_at(index, row)->name, c.want_name) << c.name;
        EXPECT_EQ(gzip_data, c.gzip) << c.name;
    }
    vfs_index_free(&index);

    // The index is a snapshot, so changing b.saf takes a rebuild to be seen. With "pic.png" gone,
    // "Pic.png" falls back to "pic.png.gz" and the flag becomes 1, telling the caller to unpack.
    write_file(data + "b.saf", saf({{"other", "x"}}));
    vfs_index_build_for(&index, dirs, 1);
    int gzip_data = 0;
    int row = vfs_index_find(&index, "Pic.png", &gzip_data);
    ASSERT_GE(row, 0);
    EXPECT_STREQ(row_at(index, row)->name, "pic.png.gz");
    EXPECT_EQ(gzip_data, 1);
    vfs_index_free(&index);
}

// Following either folder link would lead back to data and walk it without end. Links to files are
// indexed under the link's own name, while the link without a target and the pipe are left out;
// opening a pipe for reading could block until a writer comes.
TEST(VfsIndex, WalkDoesNotFollowLinkedFoldersButIndexesLinkedFiles)
{
    TempDir tmp;
    std::string data = tmp.file("data/");
    write_file(data + "a/file.txt", "twelve bytes");
    ASSERT_EQ(symlink("..", (data + "a/up").c_str()), 0);        // a cycle
    ASSERT_EQ(symlink(data.c_str(), (data + "a/self").c_str()), 0);
    ASSERT_EQ(symlink("a/file.txt", (data + "link.txt").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (data + "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((data + "pipe").c_str(), 0644), 0);
    const char *dirs[] = {data.c_str()};
    FileIndex index;
    vfs_index_build_for(&index, dirs, 1);
    EXPECT_EQ(row_texts(index), (std::vector<std::string>{"a/file.txt@0", "link.txt@0"}));
    ASSERT_EQ(index.rows.count, 2);
    // 12 is the length of "twelve bytes" in the target. The link's own size would be 10, the
    // length of "a/file.txt", so this shows that the size is taken through the link.
    EXPECT_EQ(row_at(index, 1)->size, 12);
    vfs_index_free(&index);
}

// ---- opening real paths

TEST(VfsOpenFile, NumberedBackupsKeepEveryOldVersion)
{
    // With "~" the old content moves to the first free "NAME.~N~" before the new one is written.
    // "one" goes to 1 when the big text is written, and the big text goes to 2 when "three" is
    // written.
    TempDir tmp;
    std::string path = tmp.file("demos/run.zvdemo");
    EXPECT_EQ(open_file_write(path, "~wb", "one"), 1);
    EXPECT_FALSE(exists(path + ".~1~")) << "nothing to keep the first time";
    std::string big(200000, 'b');  // several copy blocks
    EXPECT_EQ(open_file_write(path, "~wb", big), 1);
    EXPECT_EQ(open_file_write(path, "~wb", "three"), 1);
    EXPECT_EQ(read_text(path + ".~1~"), "one");
    EXPECT_EQ(read_text(path + ".~2~"), big);
    EXPECT_EQ(read_text(path), "three");

    unlink((path + ".~1~").c_str());  // a gap is filled first
    EXPECT_EQ(open_file_write(path, "~wb", "four"), 1);
    EXPECT_EQ(read_text(path + ".~1~"), "three");
    EXPECT_FALSE(exists(path + ".~3~"));

    // Each folder name has 200 characters, which file systems commonly allow, so only the length
    // of the whole path can cause the refusal. The open has to fail rather than cut the path and
    // write somewhere else.
    std::string long_path = tmp.path + "/" + std::string(200, 'l') + "/" + std::string(200, 'm') +
                            "/" + std::string(200, 'n') + "/" + std::string(200, 'o') + "/" +
                            std::string(200, 'p');
    ASSERT_GT(long_path.size(), 1000u);
    EXPECT_EQ(open_file_write(long_path, "~wb", "x"), -1);
}

// An "=" mode writes to a temporary file in the target's folder and renames it over the target
// when the stream is finished with success. The temporary has to be in the same folder because
// rename does not work across file systems.
TEST(VfsOpenFile, AtomicReplaceSwapsOnlyOnSuccess)
{
    TempDir tmp;
    std::string path = tmp.file("config");
    write_file(path, "old");

    Stream stream;
    ASSERT_TRUE(vfs_open_file(&stream, path.c_str(), "=wb"));
    vfs_write(&stream, "new", 3);
    // Without the flush the bytes could still sit in the stream's buffer, and the old content in
    // the target would prove nothing.
    vfs_flush(&stream);
    EXPECT_EQ(read_text(path), "old") << "the target is untouched while writing";
    EXPECT_EQ(folder_entries(tmp.path).size(), 2u) << "a temporary file lies beside it";
    // Finishing with 0 throws the new content away: the target stays as it was and the temporary
    // file is removed. The result is 0, the same as for a failed write, so a caller cannot take it
    // for a saved file.
    EXPECT_EQ(vfs_file_finish(&stream, 0), 0) << "abandoned";
    EXPECT_EQ(read_text(path), "old");
    EXPECT_EQ(folder_entries(tmp.path), std::vector<std::string>{"config"});

    EXPECT_EQ(open_file_write(path, "=wb", "new"), 1);
    EXPECT_EQ(read_text(path), "new");
    EXPECT_EQ(folder_entries(tmp.path), std::vector<std::string>{"config"});

    EXPECT_EQ(open_file_write(tmp.file("fresh/made"), "=wb", "made"), 1);
    EXPECT_EQ(read_text(tmp.file("fresh/made")), "made");
    EXPECT_EQ(open_file_write(path, "=rb", ""), -1) << "a replacement is written, not read";
}

// Runs in a child because the size limit applies to the whole process, and a lowered hard limit
// cannot be raised again by an ordinary user.
TEST(VfsOpenFile, AtomicReplaceKeepsTheOldFileWhenAWriteFails)
{
    TempDir tmp;
    std::string path = tmp.file("results.txt");
    write_file(path, "old");
    in_child([&] {
        // By default SIGXFSZ ends a process that writes past its file size limit. When it is
        // ignored, the write fails with an error instead, which is the case to be tested.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        Stream *stream = vfs_open(path.c_str(), "=wb");
        CHILD_CHECK(stream != nullptr);
        if (!stream)
            return;
        // 100000 bytes are far past the limit of 4096, so the failure is certain however the
        // stream buffers. vfs_write's result is not looked at: the stream remembers the failure
        // and vfs_close reports it as 0.
        std::string block(100000, 'x');
        vfs_write(stream, block.data(), (int)block.size());
        CHILD_CHECK(vfs_close(stream) == 0);
        CHILD_CHECK_EQ(read_text(path), "old");
        CHILD_CHECK(folder_entries(tmp.path).size() == 1);
    });
}

// The packed file is tried only when the plain name is missing, so "both.txt" gives its plain
// content. A neighbour that is not gzip makes the open fail instead of handing out raw bytes.
// Folders need a test of their own, since Linux lets a folder be opened for reading and fails only
// at the first read.
TEST(VfsOpenFile, ReadsGzipBesideAMissingFileAndRefusesFolders)
{
    TempDir tmp;
    write_file(tmp.file("t.txt.gz"), gzip("packed text\n"));
    write_file(tmp.file("both.txt"), "plain");
    write_file(tmp.file("both.txt.gz"), gzip("packed"));
    mkdir((tmp.file("folder")).c_str(), 0755);
    EXPECT_EQ(open_file_text(tmp.file("t.txt")), "packed text\n");
    EXPECT_EQ(open_file_text(tmp.file("both.txt")), "plain");
    EXPECT_EQ(open_file_text(tmp.file("folder")), "<none>");
    EXPECT_EQ(open_file_text(tmp.file("missing")), "<none>");
    write_file(tmp.file("bad.txt.gz"), "not gzip at all");
    EXPECT_EQ(open_file_text(tmp.file("bad.txt")), "<none>");
}

TEST(VfsOpenFile, WritesMakeTheirParentFolders)
{
    TempDir tmp;
    EXPECT_EQ(open_file_write(tmp.file("a/b/c/file"), "wb", "x"), 1);
    EXPECT_EQ(read_text(tmp.file("a/b/c/file")), "x");
    Stream stream;
    EXPECT_FALSE(vfs_open_file(&stream, (tmp.file("d/e")).c_str(), "rb"));
    EXPECT_FALSE(exists(tmp.file("d"))) << "reads make no folders";
}

// ---- whole resolution, each in a child

// home and data folders with files and archives that compete for names.
struct ResolutionTree {
    // Built in the parent and read by the child through the lambda's reference. Its folders stay
    // on disk as long as this object lives, so it must outlive the in_child call.
    TempDir tmp;
    std::string home, data;
    ResolutionTree()
    {
        home = tmp.file("xdg/Zelvo/");
        data = tmp.file("data/");
        write_file(home + "both.txt", "home both");
        write_file(data + "both.txt", "data both");
        write_file(data + "Foo.PNG", "foo in data");
        write_file(data + "b.saf", saf({{"x", "x from b"}, {"only_b", "b only"}}));
        write_file(data + "a.saf", saf({{"x", "x from a"}, {"a.png.gz", gzip("a png\n")},
                                        {"a//b/c", "twelve bytes"}}));
        write_file(data + "plain.saf", saf({{"plain", "member plain"}}));
        write_file(data + "plain", "file plain");
        write_file(data + "tail.saf", "1 lost\n");
        write_file(data + "tracks/hill/desc", "Hill\n");
        write_file(data + "tracks/hill/more.saf", saf({{"tracks/hill/TERRAIN.hf", "hf"}}));
    }
    // Changes the environment, so it is called inside the child. home needs no argument of its
    // own: it is the Zelvo folder that the layer derives from xdg.
    void use() const { set_folders(tmp.file("xdg"), data); }
};

// The home folder is tried first, then the data folder, and the index only when both miss. On a
// file system that minds letter case, "@foo.png" misses in both folders and is found by the index
// as "Foo.PNG". "@plain" is answered by the data folder before the member of plain.saf is looked
// at.
TEST(VfsResolution, HomeThenDataThenTheIndex)
{
    ResolutionTree tree;
    in_child([&] {
        tree.use();
        struct Case {
            const char *name, *want;
        } cases[] = {
            {"@both.txt", "home both"},
            {"@foo.png", "foo in data"},         // Foo.PNG found by the index
            {"@FOO.PNG", "foo in data"},
            {"@a.png", "a png\n"},               // a.png.gz inside an archive
            {"@x", "x from a"},                  // a.saf sorts before b.saf
            {"@X", "x from a"},
            {"@only_b", "b only"},
            {"@plain", "file plain"},            // a file beats a member
            {"@a/b/c", "twelve bytes"},
            {"@a//b/c", "twelve bytes"},
            {"@tracks/hill/desc", "Hill\n"},
            {"@tracks/hill/terrain.hf", "hf"},
            {"@lost", "<none>"},
            {"@missing", "<none>"},
        };
        for (const Case &c : cases)
            CHILD_CHECK_EQ(vfs_text(c.name), c.want);

        std::vector<std::string> names;
        for (const char *const *name = vfs_list_names(); *name; name++)
            names.push_back(*name);
        // "x" is in two archives and "both.txt" in two folders, yet each is listed once. tail.saf
        // is listed as a file although its header is rejected, and "a//b/c" appears under its
        // collapsed name.
        CHILD_CHECK(std::count(names.begin(), names.end(), "x") == 1);
        CHILD_CHECK(std::count(names.begin(), names.end(), "tail.saf") == 1);
        CHILD_CHECK(std::count(names.begin(), names.end(), "a/b/c") == 1);
        CHILD_CHECK(std::count(names.begin(), names.end(), "both.txt") == 1);
        // The game's own index finds a member whatever its letter case.
        int gzip = 1, row = vfs_index_find(vfs_file_index(), "A/B/C", &gzip);
        CHILD_CHECK(row >= 0 && gzip == 0 && &vfs_file_index()->rows == vfs_index());
        if (row >= 0)
            CHILD_CHECK_EQ(std::string(((const FileIndexEntry *)grow_array_at(vfs_index(), row))->name), "a/b/c");

        // A member's stream stops at the member's end and seeks inside it.
        Stream *stream = vfs_open("@a/b/c", "rb");
        CHILD_CHECK(stream != nullptr);
        if (stream) {
            char block[64];
            // The buffer has 64 bytes but the member only 12, so the short count marks the
            // member's end. Position 7 counts from the member's start, not from the archive's: it
            // skips "twelve " and leaves the five bytes of "bytes".
            CHILD_CHECK(vfs_read(stream, block, sizeof block) == 12);
            CHILD_CHECK(vfs_seek(stream, 7));
            CHILD_CHECK(vfs_read(stream, block, sizeof block) == 5);
            CHILD_CHECK(memcmp(block, "bytes", 5) == 0);
            vfs_close(stream);
        }
    });
}

// Inside a scope, folder listings answer misses without asking the file system for each name. That
// must not change any result, so every name is resolved before the scope begins and the scoped
// answers are compared with those.
TEST(VfsListingScope, ResolvesEveryNameAsWithoutIt)
{
    ResolutionTree tree;
    write_file(tree.data + "tracks/hill/pic.png.gz", gzip("hill pic\n"));
    write_file(tree.data + "tracks/hill/Upper.png", "upper");
    in_child([&] {
        tree.use();
        // Builds the index now, so the files made next are missing from it. Resolving "@late.txt"
        // later then depends on the folders being searched as they are, including the ".gz"
        // neighbour.
        vfs_list_names();
        // made after the index: only the folders themselves can find these
        write_file(tree.data + "late.txt.gz", gzip("late\n"));
        write_file(tree.data + "tracks/hill/late", "late hill");
        write_file(tree.home + "tracks/hill/desc", "Hill at home\n");
        write_file(tree.data + "late/dir/file", "late file");
        const char *names[] = {"@both.txt", "@foo.png",  "@FOO.PNG",       "@a.png",
                               "@x",        "@plain",    "@a/b/c",         "@tracks/hill/desc",
                               "@missing",  "@lost",     "@tracks/hill/pic.png",
                               "@tracks/hill/upper.png", "@tracks/hill/none",
                               "@tracks/none/desc",      "@both.txt/x", "@late.txt",
                               "@tracks/hill/late",      "@tracks/hill/Late",
                               "@nodir/sub/file",        "@late/dir/file",
                               "@late/none/file",        "@Late/Dir/File"};
        std::vector<std::string> plain;
        for (const char *name : names)
            plain.push_back(vfs_text(name));
        // The names are taken before the scope begins, so they serve as the reference for the two
        // rounds. vfs_data_name allocates its result, and the caller frees it.
        char *inside = vfs_data_name("desc", "@tracks/hill");
        char *outside = vfs_data_name("both.txt", "@tracks/hill");
        vfs_listing_scope_begin();
        // twice: the first misses list the folders, the second round asks them
        for (int round = 0; round < 2; round++) {
            for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
                CHILD_CHECK_EQ(vfs_text(names[i]), plain[i]);
            char *in_scope = vfs_data_name("desc", "@tracks/hill");
            char *out_scope = vfs_data_name("both.txt", "@tracks/hill");
            CHILD_CHECK_EQ(in_scope, inside);
            CHILD_CHECK_EQ(out_scope, outside);
            free(in_scope);
            free(out_scope);
        }
        vfs_listing_scope_end();
        // The comparison above would also pass if the plain and the scoped lookup were wrong in
        // the same way. These fixed texts rule that out for some of the names, picked by their
        // place in the list: 7 is "@tracks/hill/desc", for which the home folder wins, and 15 is
        // "@late.txt", read from its packed file.
        CHILD_CHECK_EQ(plain[7], "Hill at home\n");
        CHILD_CHECK_EQ(plain[10], "hill pic\n");
        CHILD_CHECK_EQ(plain[8], "<none>");
        CHILD_CHECK_EQ(plain[15], "late\n");
        CHILD_CHECK_EQ(plain[16], "late hill");
        CHILD_CHECK_EQ(plain[19], "late file");
        free(inside);
        free(outside);
    });
}

// Within a scope a listing may be out of date about files made by others, but not about files the
// layer writes itself. Code that opens a scope must therefore not expect to see files that other
// programs add before it ends.
TEST(VfsListingScope, HoldsAListingUntilTheScopeEndsOrTheLayerWrites)
{
    TempDir tmp;
    std::string data = tmp.file("data/");
    write_file(data + "old", "old");
    in_child([&] {
        set_folders(tmp.file("xdg"), data);   // writes land in xdg/Zelvo/
        vfs_listing_scope_begin();
        CHILD_CHECK_EQ(vfs_text("@new"), "<none>");   // lists the folder
        write_file(data + "new", "new");              // behind the layer's back
        CHILD_CHECK_EQ(vfs_text("@new"), "<none>");
        // Names a file system that folds case itself may match past the
        // listing (short names, bytes above 127) are always opened.
        write_file(data + "short~1", "short");
        write_file(data + "caf\xc3\xa9", "accent");
        CHILD_CHECK_EQ(vfs_text("@short~1"), "short");
        CHILD_CHECK_EQ(vfs_text("@caf\xc3\xa9"), "accent");
        CHILD_CHECK_EQ(vfs_text("@old"), "old");
        vfs_listing_scope_begin();
        vfs_listing_scope_end();                      // an inner scope drops nothing
        CHILD_CHECK_EQ(vfs_text("@new"), "<none>");
        vfs_listing_scope_end();
        CHILD_CHECK_EQ(vfs_text("@new"), "new");

        // The miss on "@written" lists the folder again, so the open for writing has to drop that
        // listing for the read after it to succeed.
        vfs_listing_scope_begin();
        CHILD_CHECK_EQ(vfs_text("@written"), "<none>");
        Stream *out = vfs_open("@written", "wb");
        CHILD_CHECK(out != nullptr);
        if (out) {
            vfs_write(out, "w", 1);
            vfs_close(out);
        }
        CHILD_CHECK_EQ(vfs_text("@written"), "w");
        CHILD_CHECK_EQ(vfs_text("@replaced"), "<none>");
        out = vfs_open("@replaced", "=wb");
        if (out) {
            vfs_write(out, "r", 1);
            // The new name does not exist until vfs_close renames the temporary file. This lookup
            // takes a fresh listing in between, so dropping listings at the open alone is not
            // enough: the close has to drop them again for "r" to be found.
            CHILD_CHECK_EQ(vfs_text("@replaced"), "<none>");   // lists the folder again
            vfs_close(out);
        }
        CHILD_CHECK_EQ(vfs_text("@replaced"), "r");
        vfs_listing_scope_end();
    });
}

// The first lookup leaves a row for "first" at offset 10 with size 5. The rewritten archive has
// "second" at offset 11, so the old rows no longer fit the file. The layer does not notice the
// change by itself; vfs_index_reset makes the next lookup build the index anew.
TEST(VfsResolution, ResetIndexSeesTheArchiveAsItIsNow)
{
    in_child([&] {
        TempDir data;
        set_folders("", data.path);
        write_file(data.file("a.saf"), std::string("5 first\n-\nfirst"));
        CHILD_CHECK_EQ(vfs_text("@first"), "first");
        write_file(data.file("a.saf"), std::string("6 second\n-\nsecond"));
        vfs_index_reset();
        CHILD_CHECK_EQ(vfs_text("@second"), "second");
        CHILD_CHECK_EQ(vfs_text("@first"), "<none>");
    });
}

TEST(VfsResolution, RefusesUnsafeNamesAndLogsEachOnce)
{
    in_fresh_child([&] {
        // The tree is made inside the body because the fresh process runs the test from its start,
        // and files made outside would be made twice.
        ResolutionTree tree;
        write_file(tree.tmp.file("secret"), "secret");
        tree.use();
        std::string log = tree.tmp.file("log.txt");
        // Has to be set before the first log line of the process, since the log file is chosen
        // then.
        setenv("VEKL_LOGFILE", log.c_str(), 1);
        std::string absolute = "@" + tree.tmp.path + "/secret";
        const char *names[] = {"@../secret", "@x/../../secret", "@..\\secret", "@c:secret",
                               absolute.c_str(), "@"};
        for (const char *name : names) {
            CHILD_CHECK_EQ(vfs_text(name), "<none>");
            CHILD_CHECK_EQ(vfs_text(name), "<none>");
            // Refused for writing as well as for reading, so such a name cannot create or replace
            // a file outside the folders.
            CHILD_CHECK(vfs_open(name, "wb") == nullptr);
        }
        CHILD_CHECK_EQ(vfs_text(tree.tmp.file("secret")), "secret");  // plain paths as given
        std::string text = read_text(log);
        // Each name was opened three times, twice for reading and once for writing, but may be
        // logged only once. Searching on from at + 1 counts every occurrence.
        size_t count = 0;
        for (size_t at = text.find("Refused file name '@../secret'"); at != std::string::npos;
             at = text.find("Refused file name '@../secret'", at + 1))
            count++;
        CHILD_CHECK(count == 1);
        CHILD_CHECK(text.find("Refused file name '@c:secret'") != std::string::npos);
    });
}

TEST(VfsResolution, CutPathFailsInsteadOfOpeningAnotherFile)
{
    TempDir tmp;
    std::string data = tmp.file("a_longer_data_folder/");
    // A name whose joined path is exactly 511 characters, and a file there.
    std::string name = std::string(150, 'f') + "/" + std::string(150, 'g') + "/";
    // Fills the path up to the limit. The two folders of the name use 302 characters, so data may
    // be at most 208 long for a last part of at least one letter. Splitting the name this way
    // keeps each part below the usual limit of 255 bytes for a file name.
    name += std::string(VFS_NAME_MAX - data.size() - name.size(), 'h');
    ASSERT_EQ((data + name).size(), (size_t)VFS_NAME_MAX);
    write_file(data + name, "at the limit");
    in_child([&] {
        set_folders(tmp.path, data);
        CHILD_CHECK_EQ(vfs_text("@" + name), "at the limit");
        CHILD_CHECK_EQ(vfs_text("@" + name + "x"), "<none>");  // a cut would open the file above
        // Writing tries the home folder first, and "Zelvo/" is 15 characters shorter than
        // "a_longer_data_folder/". The name at the limit thus makes a home path of 496 characters,
        // and one more letter would still fit there. Twenty more make 516, past 511 in both
        // folders.
        std::string too_long = "@" + name + std::string(20, 'x');  // too long for both folders
        CHILD_CHECK(vfs_open(too_long.c_str(), "wb") == nullptr);
    });
}

// Writes go to the home folder even when the data folder could take them, so the installed data
// stays unchanged. A later read finds the written file first, because the home folder is also
// searched first.
TEST(VfsWrite, AtNamesLandInTheHomeFolderAndMakeIt)
{
    ResolutionTree tree;
    in_child([&] {
        std::string home = tree.tmp.file("newxdg/Zelvo/");
        set_folders(tree.tmp.file("newxdg"), tree.data);
        CHILD_CHECK(!exists(home));
        Stream *stream = vfs_open("@demos/default.zvdemo", "wb");
        CHILD_CHECK(stream != nullptr);
        if (stream) {
            vfs_puts(stream, "demo\n");
            // vfs_close returns 1 when the data was stored. For a file being written this is the
            // place to learn of a failure, since buffered bytes may reach the disk only now.
            CHILD_CHECK(vfs_close(stream) == 1);
        }
        CHILD_CHECK_EQ(read_text(home + "demos/default.zvdemo"), "demo\n");
        CHILD_CHECK(!exists(tree.data + "demos"));
        CHILD_CHECK_EQ(vfs_text("@demos/default.zvdemo"), "demo\n");

        stream = vfs_open("@config", "=wb");
        CHILD_CHECK(stream != nullptr);
        if (stream) {
            vfs_puts(stream, "settings\n");
            CHILD_CHECK(vfs_close(stream) == 1);
        }
        CHILD_CHECK_EQ(read_text(home + "config"), "settings\n");

        // Opening and closing without a write still replaces the file. The first round moves
        // "settings" to backup 1 and leaves an empty config; the second moves that empty file to
        // backup 2, so even an empty old version is kept.
        for (int i = 0; i < 2; i++) {
            stream = vfs_open("@config", "~wb");
            CHILD_CHECK(stream != nullptr);
            if (stream)
                vfs_close(stream);
        }
        CHILD_CHECK_EQ(read_text(home + "config.~1~"), "settings\n");
        CHILD_CHECK(exists(home + "config.~2~"));
    });
}

// A plain file takes the place of the folder above the home folder, so making the home folder
// fails for every user. Removed write permission would not do, because it does not stop root.
TEST(VfsWrite, GoesToTheDataFolderWhenTheHomeFolderCannotBeWritten)
{
    ResolutionTree tree;
    write_file(tree.tmp.file("blocked"), "a file where a folder should be");
    in_child([&] {
        set_folders(tree.tmp.file("blocked"), tree.data);
        Stream *stream = vfs_open("@results.txt", "wb");
        CHILD_CHECK(stream != nullptr);
        if (stream) {
            vfs_puts(stream, "results\n");
            vfs_close(stream);
        }
        CHILD_CHECK_EQ(read_text(tree.data + "results.txt"), "results\n");
    });
}

// XDG_DATA_HOME counts only when it is an absolute path; otherwise ".local/share" below HOME is
// used, and an empty variable is treated like an unset one. With neither, there is no home folder
// and the data folder moves up to place 0. Without ZV_HOME the data folder is the one that holds
// the program.
TEST(VfsSearchDirs, ComeFromTheEnvironment)
{
    char exe[4096];
    ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(length, 0);
    // readlink does not end its result with a NUL; the size passed above leaves one byte free for
    // it.
    exe[length] = 0;
    std::string exe_folder = std::string(exe).substr(0, std::string(exe).rfind('/') + 1);
    struct Case {
        const char *xdg, *home, *zv_home;
        std::string want0, want1;
    } cases[] = {
        {"/x/y", "/h", "/d", "/x/y/Zelvo/", "/d/"},
        {"/x/y/", "/h", "/d//", "/x/y/Zelvo/", "/d/"},
        {"relative", "/h", "/d", "/h/.local/share/Zelvo/", "/d/"},
        {nullptr, "/h/", "/d", "/h/.local/share/Zelvo/", "/d/"},
        {nullptr, nullptr, "/d", "/d/", ""},
        {"", "", "/d", "/d/", ""},
        {"/x", "/h", nullptr, "/x/Zelvo/", exe_folder},
        {"/x", "/h", "", "/x/Zelvo/", exe_folder},
    };
    for (const Case &c : cases) {
        // Each case needs a process of its own, because the folders are worked out once and then
        // kept.
        in_child([&] {
            // Unlike set_folders, this tells an empty value from an unset one, so that the table
            // can test both.
            auto put = [](const char *name, const char *value) {
                if (value)
                    setenv(name, value, 1);
                else
                    unsetenv(name);
            };
            put("XDG_DATA_HOME", c.xdg);
            put("HOME", c.home);
            put("ZV_HOME", c.zv_home);
            CHILD_CHECK_EQ(vfs_search_dir(0) ? vfs_search_dir(0) : "", c.want0);
            CHILD_CHECK_EQ(vfs_search_dir(1) ? vfs_search_dir(1) : "", c.want1);
            CHILD_CHECK(vfs_search_dir(2) == nullptr && vfs_search_dir(-1) == nullptr);
            // A home folder exists exactly when there are two search folders. With a single one,
            // that one is the data folder and vfs_home_dir gives null.
            CHILD_CHECK((vfs_home_dir() != nullptr) == (c.want1 != ""));
        });
    }
}

// A small script stands in for xdg-open and records its argument count and first argument. It
// writes to a ".part" file and renames it, so the waiting loop cannot see a half-written result.
// It calls mv by its full path because the test's PATH holds nothing but the script's folder.
TEST(VfsHomeFolder, OpensItWithXdgOpenAndOneArgument)
{
    TempDir tmp;
    std::string out = tmp.file("opened");
    write_file(tmp.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" > \"$ZV_OPENER_OUT.part\"\n"
                                     "/bin/mv \"$ZV_OPENER_OUT.part\" \"$ZV_OPENER_OUT\"\n");
    chmod((tmp.file("bin/xdg-open")).c_str(), 0755);
    in_child([&] {
        // The folder name holds a space, a semicolon and a command substitution. If the path went
        // through a shell, it would be split or a file "hacked" would appear; passed directly, it
        // arrives as one argument, so the script notes "1|" and the path.
        std::string xdg = tmp.file("with space; $(touch hacked)");
        set_folders(xdg, tmp.file("data"));
        setenv("PATH", (tmp.file("bin")).c_str(), 1);
        setenv("ZV_OPENER_OUT", out.c_str(), 1);
        vfs_open_home_folder();
        CHILD_CHECK(exists(xdg + "/Zelvo"));
        // The opener runs on its own and vfs_open_home_folder does not wait for it. 200 rounds of
        // 25 ms give it up to 5 seconds.
        for (int i = 0; i < 200 && !exists(out); i++)
            usleep(25000);
        CHILD_CHECK_EQ(read_text(out), "1|" + xdg + "/Zelvo\n");
        CHILD_CHECK(!exists("hacked") && !exists(tmp.file("hacked")));
    });
}

// ---- the game data

#ifdef ZV_DATAGEN
// Runs the data generator into folder.
bool generate_data(const std::string &folder)
{
    // The command goes through a shell. Single quotes keep spaces and other special characters in
    // the paths intact, so neither path may contain a single quote itself.
    std::string command = std::string("'") + ZV_DATAGEN + "' '" + folder + "'";
    return system(command.c_str()) == 0;
}

std::string first_mib_digest(const std::string &path)
{
    // Cuts the content to the part the program checks; a shorter file is digested whole.
    std::string bytes = read_text(path).substr(0, VFS_GAME_DATA_BYTES);
    Ripemd160 digest;
    ripemd160_init(&digest);
    ripemd160_update(&digest, bytes.data(), bytes.size());
    ripemd160_final(&digest);
    // A RIPEMD-160 digest has 20 bytes, so its hex form takes 40 characters and a closing NUL.
    char hex[41];
    ripemd160_to_hex(digest.digest, hex);
    return hex;
}

// Ties the generator to the digest built into the program. Two runs must give the same bytes, or a
// freshly made archive could fail the check at random.
TEST(VfsGameData, GeneratorWritesTheArchiveTheProgramExpects)
{
    TempDir tmp;
    ASSERT_TRUE(generate_data(tmp.file("one")));
    ASSERT_TRUE(generate_data(tmp.file("two")));
    std::string archive = read_text(tmp.file("one/zzzz.saf"));
    EXPECT_EQ(archive, read_text(tmp.file("two/zzzz.saf"))) << "the generator is deterministic";
    for (const std::string &entry : folder_entries(tmp.file("one")))
        EXPECT_EQ(entry.find(".tmp"), std::string::npos) << "a temporary file is left: " << entry;
    // There must be bytes behind the checked part: the next test changes the first of them and
    // expects the check to pass.
    EXPECT_GT(archive.size(), (size_t)VFS_GAME_DATA_BYTES);
    EXPECT_EQ(first_mib_digest(tmp.file("one/zzzz.saf")), GAME_DATA_DIGEST)
        << "the generator changed the checked part of zzzz.saf: update GAME_DATA_DIGEST";

    std::vector<Member> members;
    std::vector<int> offsets;
    ASSERT_GE(read_header(archive, &members, &offsets), 4);
    for (size_t i = 0; i < members.size(); i++) {
        const std::string &name = members[i].name, &data = members[i].data;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) {
            EXPECT_EQ(data.back(), '\n') << name;
            EXPECT_EQ(data.find('\r'), std::string::npos) << name;
        }
        // Different zlib versions may pack the same input into different bytes. Packed members
        // must therefore start after the checked part, or the digest would depend on the zlib the
        // generator was built with.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) {
            EXPECT_GE(offsets[i], VFS_GAME_DATA_BYTES) << name << " holds zlib output";
        }
    }
}

// The changed bytes sit on both sides of the border: at VFS_GAME_DATA_BYTES - 1 the check must
// fail, one byte further on it must pass. Each case gets its own data folder, named after the
// byte, so that the cases do not share an archive.
TEST(VfsGameData, CheckLooksAtTheFirstMibOnly)
{
    TempDir tmp;
    ASSERT_TRUE(generate_data(tmp.file("gen")));
    std::string archive = read_text(tmp.file("gen/zzzz.saf"));
    struct Case {
        long changed_byte;  // -1: none
        int want;
    } cases[] = {
        {-1, 1}, {0, 0}, {VFS_GAME_DATA_BYTES - 1, 0}, {VFS_GAME_DATA_BYTES, 1},
        {(long)archive.size() - 1, 1},
    };
    for (const Case &c : cases) {
        std::string data = tmp.file("data" + std::to_string(c.changed_byte) + "/");
        std::string bytes = archive;
        // Flipping one bit with XOR changes the byte whatever its value, which writing a fixed
        // value would not ensure.
        if (c.changed_byte >= 0)
            bytes[c.changed_byte] ^= 0x20;
        write_file(data + "zzzz.saf", bytes);
        in_child([&] {
            set_folders(tmp.file("xdg"), data);
            CHILD_CHECK(vfs_find_game_data() == c.want);
            CHILD_CHECK(exists(tmp.file("xdg/Zelvo")));
        });
    }
    in_child([&] {
        set_folders(tmp.file("xdg"), tmp.file("nothing"));
        CHILD_CHECK(vfs_find_game_data() == 0);
    });
    in_child([&] {  // the home folder is searched too
        write_file(tmp.file("xdg2/Zelvo/zzzz.saf"), archive);
        set_folders(tmp.file("xdg2"), tmp.file("nothing"));
        CHILD_CHECK(vfs_find_game_data() == 1);
    });
    // The check also clears the home folder of temporaries a killed run left.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    std::string stale = tmp.file("xdg3/Zelvo/screenshot004.png.tmp" + std::to_string(gone) + ".0");
    write_file(stale, "torn");
    in_child([&] {
        set_folders(tmp.file("xdg3"), tmp.file("nothing"));
        // The result does not matter here. The data folder is missing, so this also shows that the
        // clearing does not depend on finding the game data.
        vfs_find_game_data();
        CHILD_CHECK(!exists(stale));
    });
}

TEST(VfsGameData, CheckPointsTheLogIntoTheHomeFolder)
{
    in_fresh_child([&] {
        TempDir tmp;
        CHILD_CHECK(generate_data(tmp.file("gen")));
        set_folders(tmp.file("xdg"), tmp.file("gen"));
        // An inherited VEKL_LOGFILE could send the log elsewhere. It has to go before the first
        // log line, and for the same reason the body runs in a fresh process.
        unsetenv("VEKL_LOGFILE");
        CHILD_CHECK(vfs_find_game_data() == 1);
        vekl_log("after the check\n");
        // The log is read while the process that writes it is still running, so a line must have
        // reached the file by the time vekl_log returns.
        CHILD_CHECK(read_text(tmp.file("xdg/Zelvo/lastlog.txt")).find("after the check") !=
                    std::string::npos);
    });
}

// Opens members of the generated archive by name through the whole path from the index to the
// stream. rfind with position 0 matches only at the start of the text, so it serves as a test for
// the beginning.
TEST(VfsGameData, BaseArchiveMembersOpenByName)
{
    TempDir tmp;
    ASSERT_TRUE(generate_data(tmp.file("gen")));
    in_child([&] {
        set_folders(tmp.file("xdg"), tmp.file("gen"));
        std::string notes = vfs_text("@base/notes.txt");
        CHILD_CHECK(notes.rfind("Notes on the Zelvo base data\n", 0) == 0);
        CHILD_CHECK(!notes.empty() && notes.back() == '\n');
        CHILD_CHECK(notes.find('\0') == std::string::npos);
        CHILD_CHECK(vfs_text("@textures/checker.ppm").rfind("P6\n512 512\n255\n", 0) == 0);
        // The header "P5\n512 512\n255\n" takes 15 bytes and each of the 512 x 512 pixels one
        // more, 262159 in all. The capitals in the name also need the index to ignore letter case.
        CHILD_CHECK(vfs_text("@Textures/Noise.pgm").size() == 15 + 512 * 512);
        CHILD_CHECK(vfs_text("@readme.txt").find("zzzz.saf") != std::string::npos);
    });
}
#endif

}  // namespace

// A writer killed while replacing leaves "NAME.tmpPID.N"; the next replace in
// that folder removes those whose writer is gone, whatever file they were
// for (a screenshot's name is never written again), and nothing else.
TEST(VfsOpenFile, AReplaceRemovesTheStaleTemporariesOfDeadWriters)
{
    // The writer is a child that has ended and been waited for, so its process number is free,
    // while the parent of this process serves as a live writer.
    TempDir tmp;
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    std::string dead = ".tmp" + std::to_string(gone);
    std::string live = ".tmp" + std::to_string(getppid());
    std::string path = tmp.file("config");
    write_file(path, "old");
    // These look like temporaries but must stay: one has no number after ".tmp", one lacks the
    // last ".N", and one belongs to process 1, which is running. "config" itself is the target and
    // is replaced below.
    const char *kept[] = {"config", "config.tmpx.1", "config.tmp12", "other.tmp1.1"};
    for (const char *name : kept)
        write_file(tmp.file(name), "k");
    write_file(tmp.file("config" + live + ".0"), "live writer");
    // A hundred of them, so that one sweep has to remove all and not just the first few it meets.
    for (int i = 0; i < 100; i++)
        write_file(tmp.file("config" + dead + "." + std::to_string(i)), "torn");
    write_file(tmp.file("screenshot007.png" + dead + ".3"), "torn");
    // substr(4) drops ".tmp" and leaves the process number, so the name has two ".tmp" parts. The
    // last one names the writer; reading the first would give 9 and misjudge the file.
    write_file(tmp.file("a.tmp9.tmp" + dead.substr(4) + ".0"), "torn");
    EXPECT_EQ(open_file_write(path, "=wb", "new"), 1);
    EXPECT_EQ(read_text(path), "new");
    std::vector<std::string> want = {"config", "config" + live + ".0", "config.tmp12",
                                     "config.tmpx.1", "other.tmp1.1"};
    // The place of the live writer's file depends on its process number, so the expected order is
    // known only at run time.
    std::sort(want.begin(), want.end());
    std::vector<std::string> have = folder_entries(tmp.path);
    std::sort(have.begin(), have.end());
    EXPECT_EQ(have, want);
}

// One sweep per folder and run is enough: temporaries of writers that died
// since wait for the next run, while a folder not yet written to is swept on
// its first replace.
TEST(VfsOpenFile, OnlyTheFirstReplaceInAFolderSweepsIt)
{
    // sub is written to first: the folder above it is not swept by that.
    TempDir tmp;
    // Both folders are new in this process, so neither has been swept yet. The sweep is remembered
    // per folder for the whole process, which is why a test that expects one needs a fresh folder.
    std::string top = tmp.path + "/", sub = tmp.file("sub/");
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    std::string torn = "shot.png.tmp" + std::to_string(gone) + ".0";
    // This first replace makes sub and uses up its sweep. The torn files are put down only
    // afterwards, so the second replace in sub leaves its one alone, while the first replace in
    // the folder above removes the other.
    ASSERT_EQ(open_file_write(sub + "config", "=wb", "1"), 1);
    write_file(sub + torn, "torn");
    write_file(top + torn, "torn");
    ASSERT_EQ(open_file_write(sub + "config", "=wb", "2"), 1);
    ASSERT_EQ(open_file_write(top + "config", "=wb", "3"), 1);
    EXPECT_TRUE(exists(sub + torn));
    EXPECT_FALSE(exists(top + torn));
    EXPECT_EQ(read_text(sub + "config"), "2");
}
