// fuzz_net_join.cpp — the client's PKT_JOIN handling against any bytes (see fuzz_net.h).

#include "fuzz/fuzz_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_net_run(PKT_JOIN, NET_RIDER_ACK, data, size);
}
