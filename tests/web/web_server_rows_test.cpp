// The embedded server's body limit on both sides for a chunked body, which
// carries no length of its own.
#include "web/web_server.h"
#include "web/server_fixture.h"

#include "common/deadline.h"
#include "common/files.h"
#include "common/http_client.h"
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "core/platform.h"
#include "web/user.h"
#include "web/web_logring.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Starts a server with a 65536-byte body limit for each test and shuts it down afterwards; the
// tests post padded JSON objects, so size alone should decide the status.
class WebServerRows : public testweb::ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartServer(R"(, "upload_dir": "/var/up", "body_max": 65536)"));
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal failure in SetUp, when there may be no server to stop.
        if (started_) {
            lighttpd_shutdown(1);
            const auto end = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(10));
            // Shutdown is only requested above, so poll for the close before the base fixture is
            // torn down; past the deadline, teardown goes on without failing the test.
            while (!lighttpd_isServerClose() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ServerFixture::TearDown();
    }
    // The body is chunks * size + 1 bytes, the last being the closing brace: 15 * 4096 + 1 =
    // 61441. size must be at least 1, or size - 1 wraps.
    static std::string Chunked(size_t chunks, size_t size)
    {
        std::string req = "POST /GetLog.w HTTP/1.1\r\nHost: card\r\nTransfer-Encoding: chunked\r\n\r\n";
        char head[16];
        // Chunk sizes are hexadecimal: 4096 goes out as 1000.
        std::snprintf(head, sizeof head, "%zx\r\n", size);
        req += std::string(head) + "{" + std::string(size - 1, ' ') + "\r\n";
        for (size_t i = 1; i < chunks; ++i) req += std::string(head) + std::string(size, ' ') + "\r\n";
        req += "1\r\n}\r\n0\r\n\r\n";
        return req;
    }
};

TEST_F(WebServerRows, ChunkedBodiesWithinTheLimitAreServed)
{
    EXPECT_EQ(testcommon::HttpRaw(port_, Chunked(1, 16)).status, 200);
    EXPECT_EQ(testcommon::HttpRaw(port_, Chunked(15, 4096)).status, 200) << "61441 bytes";
    EXPECT_EQ(testcommon::HttpRaw(port_, Chunked(17, 4096)).status, 413) << "69633 bytes";
}

}  // namespace
