// fuzz_config.cpp — the settings reader against any bytes: the input is read
// as "@config" would be, then written back, so every record the reader
// filled must also write out. Both files live in memory or in the harness's
// own folder, made once. A window size read must lie where a window can be
// made, or every later start would fail.

#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "frontend/options.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string out = std::string(fuzz_folder()) + "/config_out";
    FuzzFile *in = fuzz_file(0);
    fuzz_file_set(in, data, size);
    settings_reset_defaults();
    config_read_file(in->path);
    // a window size read back must still make a window
    if (xres < OPTIONS_WINDOW_MIN || xres > OPTIONS_WINDOW_MAX || yres < OPTIONS_WINDOW_MIN ||
        yres > OPTIONS_WINDOW_MAX)
        abort();
    config_write_file(out.c_str());
    return 0;
}
