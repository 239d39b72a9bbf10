// fuzz_net_new_session.cpp — the client's PKT_NEW_SESSION handling against any bytes (see fuzz_net.h).

#include "fuzz/fuzz_net.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_net_run(PKT_NEW_SESSION, NET_RACING, data, size);
}
