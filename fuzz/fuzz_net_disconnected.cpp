// fuzz_net_disconnected.cpp — the client's PKT_DISCONNECT handling against any bytes (see fuzz_net.h).

#include "fuzz/fuzz_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_net_run(PKT_DISCONNECT, NET_RACING, data, size);
}
