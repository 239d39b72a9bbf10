// fuzz_options.cpp — the "[name:value]" options parser against any text.
//
// The input is the options text. Every option the game asks for is read as a
// flag and as a number; so is a name made of the input's first line, which
// may be long, empty or full of brackets and colons.

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/vekl.h"

static const char *const NAMES[] = {"dsnd", "fullscreen", "msgbox", "threaded", "waveout",
                                    "sound-channels", "sound-mixahead", "sound-rate", ""};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    std::string text((const char *)data, size);
    text = text.c_str();   // the variable ends at its first NUL
    vekl_options_use(text.c_str());
    std::string own = text.substr(0, text.find('\n'));
    for (const char *name : NAMES) {
        int flag = vekl_option_bool(name, 7);
        if (flag != 0 && flag != 1 && flag != 7)
            abort();
        vekl_option_int(name, -3);
    }
    vekl_option_bool(own.c_str(), 0);
    vekl_option_int(own.c_str(), 0);
    vekl_options_use(nullptr);
    return 0;
}
