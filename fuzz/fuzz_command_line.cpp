// fuzz_command_line.cpp — fuzzes the command-line parser: the input split at NUL bytes is the
// argument list (at most 64 arguments).

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "frontend/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> words(1, "zelvo");
    std::string text((const char *)data, size);
    size_t at = 0;
    while (at <= text.size() && words.size() < 65) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos)
            end = text.size();
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(&w[0]);
    argv.push_back(nullptr);
    CommandLine line = {};
    OptionsResult result;
    options_parse((int)argv.size() - 1, argv.data(), &line, &result);
    return 0;
}
