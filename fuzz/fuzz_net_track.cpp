// fuzz_net_track.cpp — the client's PKT_TRACK handling against any bytes (see fuzz_net.h).

#include "fuzz/fuzz_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_net_run(PKT_TRACK, NET_SEND_INFO, data, size);
}
