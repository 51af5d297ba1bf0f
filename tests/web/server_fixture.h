#pragma once
// The embedded server of this process on a free loopback port, with a
// document root and a user file, as the server tests bring it up.
#include "web/web_server.h"

#include "common/deadline.h"
#include "common/files.h"
#include "common/http_client.h"
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "core/log.h"
#include "core/platform.h"
#include "web/user.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace testweb {

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + testcommon::Scaled(limit);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

// Tests stop the server their own way before this TearDown runs.
class ServerFixture : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        testcommon::UseDefaultProfile();  // every command the log clear runs is only recorded
        port_ = testcommon::FreeLoopbackPort();
        std::filesystem::create_directories(Path_Resolve(WEB_DOC_ROOT));
        testcommon::WriteText(Path_Resolve("/ombrix_app/web/index.html"), "<html>card</html>\n");
        testcommon::WriteText(Path_Resolve(USER_FILE), "admin:secret\n");
    }
    void TearDown() override
    {
        Log_GetLogCtrlParams()->log_CustomOutput = log_CustomOutput;
        Log_GetLogCtrlParams()->log_CustomClear = log_CustomClear;
        LogCapture::TearDown();
    }
    // This port on 127.0.0.1, that address trusted, then `members` (each led by a comma).
    void WriteServerConfig(const std::string &members)
    {
        testcommon::WriteText(Path_Resolve(WEB_CONFIG_FILE),
                              R"({"port": )" + std::to_string(port_) +
                                  R"(, "address": "127.0.0.1", "trusted_peers": ["127.0.0.1"])" + members + "}\n");
    }
    void StartServer(const std::string &members)
    {
        WriteServerConfig(members);
        lighttpd_shutdown(0);
        ASSERT_EQ(web_Start(), 0u);
        // The server took the custom output for its ring; the test keeps reading it.
        Log_GetLogCtrlParams()->log_CustomOutput = testlog::CaptureOutput;
        ASSERT_EQ(Web_WaitServerWorking(30), 1u);
        started_ = true;
    }

    unsigned short port_ = 0;
    bool started_ = false;
};

}  // namespace testweb
