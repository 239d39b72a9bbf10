// test_files.h — scratch folders and whole-file reads and writes for the tests.
//
// Every test makes its files in a folder of its own (mkdtemp under $TMPDIR,
// else /tmp), so no test sees another's files; the folder goes, with all that
// is in it, when the test is done. A file that cannot be read reads as empty,
// so the test's expectation on the bytes shows what went wrong.

#pragma once

#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// A fresh folder for one test, removed with its files afterwards.
struct TempDir {
    std::string path;
    TempDir()
    {
        const char *base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zv_test_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (mkdtemp(name.data()))
            path = name.data();
        else
            ADD_FAILURE() << "mkdtemp " << pattern << ": " << strerror(errno);
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// Makes every folder above path that is missing.
inline void make_parents(const std::string &path)
{
    for (size_t i = 1; i < path.size(); i++)
        if (path[i] == '/')
            mkdir(path.substr(0, i).c_str(), 0755);
}

// Writes size bytes to path, making its folders first; a failure fails the test.
inline void write_bytes(const std::string &path, const void *bytes, size_t size)
{
    make_parents(path);
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) {
        ADD_FAILURE() << "cannot write " << path;
        return;
    }
    if (size)
        fwrite(bytes, 1, size, f);
    fclose(f);
}

inline void write_file(const std::string &path, const Bytes &data)
{
    write_bytes(path, data.data(), data.size());
}

inline void write_file(const std::string &path, const std::string &text)
{
    write_bytes(path, text.data(), text.size());
}

inline std::string read_text(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return text;
    char block[4096];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0)
        text.append(block, n);
    fclose(f);
    return text;
}

inline Bytes read_file(const std::string &path)
{
    std::string text = read_text(path);
    return Bytes(text.begin(), text.end());
}
