// fuzz_net_clock.cpp — the client's PKT_CLOCK handling against any bytes (see fuzz_net.h).

#include "fuzz/fuzz_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_net_run(PKT_CLOCK, NET_READY, data, size);
}
