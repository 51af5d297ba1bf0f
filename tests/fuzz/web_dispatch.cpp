// Fuzz target: the web command dispatch fed one whole POST (up to 64 KiB,
// web_dispatch.args: a 10,000-deep body is about 20 KiB). The first byte
// picks the sender (a trusted peer or a stranger), the bytes up to the first
// empty line are the request head, the rest the body.
#include "core/timer.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"
#include "web/web_access.h"
#include "web/web_dispatch.h"

#include <cstdint>
#include <string>
#include <string_view>

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = [] {
        FuzzQuietInit("web-dispatch-fuzz");
        // Commands that load the mux tables write some 14,000 registers, and
        // some wait (a tuner reset, a settling pause): plain-memory registers
        // and the test clock keep each input short.
        FuzzMemoryRegisters();
        Timer_SetTestClock(true);
        const u32 trusted[] = {0x7F000001};
        web_AccessConfigure(trusted, 1, 900);
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    const u32 peer = (data[0] & 1) != 0 ? 0x7F000001 : 0x7F000063;
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t split = rest.find("\r\n\r\n");
    const std::string head(rest.substr(0, split));
    const std::string body(split == std::string_view::npos ? std::string_view{} : rest.substr(split + 4));
    const size_t q = head.find('?');
    const size_t sp = q == std::string::npos ? std::string::npos : head.find(' ', q);
    const std::string query = q == std::string::npos ? "" : head.substr(q + 1, sp == std::string::npos ? sp : sp - q - 1);
    WebRequest_st request{head, query, body, peer};
    std::string response;
    web_ProcessData(&response, &request);
    return 0;
}

// The command handlers run on a web server worker.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_WEB_WORKER, OneInput, data, size);
}
