// fuzz_net_states.cpp — the client's PKT_STATES handling against any bytes (see fuzz_net.h).

#include "fuzz/fuzz_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_net_run(PKT_STATES, NET_RACING, data, size);
}
