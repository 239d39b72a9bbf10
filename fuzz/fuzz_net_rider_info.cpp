// fuzz_net_rider_info.cpp — the client's PKT_RIDER_INFO handling against any bytes (see fuzz_net.h).

#include "fuzz/fuzz_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_net_run(PKT_RIDER_INFO, NET_TRACK_ACK, data, size);
}
