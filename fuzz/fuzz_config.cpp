// Fuzzes the settings reader: the input is read as "@config" would be, then
// written back, so every record the reader filled must also write out.

#include <stdint.h>

#include "frontend/settings.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    settings_reset_defaults();
    config_read_file(fuzz_input_file("config", "", data, size));
    char out[96];
    snprintf(out, sizeof(out), "/tmp/zv_fuzz_config_out_%d", (int)getpid());
    config_write_file(out);
    return 0;
}
