// fuzz_config.cpp — the settings reader against any bytes: the input is read
// as "@config" would be, then written back, so every record the reader
// filled must also write out. Both files live in memory or in the harness's
// own folder, made once. A window size read must lie where a window can be
// made, or every later start would fail.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "frontend/options.h"
#include "frontend/settings.h"
#include "frontend/startup.h"
#include "fuzz/fuzz_input.h"

// The file layer's folders are the harness's own, made before its first call:
// a data folder holding a few texture names for the setting lists to choose
// from, and an empty home folder. The user's home and the program's folder
// would make every run depend on (and pay for indexing) whatever they hold.
static void make_folders(void)
{
    std::string root = fuzz_folder();
    std::string data = root + "/data", home = root + "/home";
    setenv("ZV_HOME", data.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    mkdir(data.c_str(), 0755);
    mkdir(home.c_str(), 0755);
    mkdir((home + "/Zelvo").c_str(), 0755);
    const char *const textures[] = {"rider_body-red.png", "rider_head-blue.png", "wheels-black.png",
                                    "ta250-green.png",    "td250f-white.png",    "ta250-green_norm.png"};
    for (const char *name : textures) {
        FILE *f = fopen((data + "/" + name).c_str(), "wb");
        if (!f)
            abort();
        fclose(f);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string out = (make_folders(), std::string(fuzz_folder()) + "/config_out");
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
