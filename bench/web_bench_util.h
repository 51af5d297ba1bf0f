#pragma once
// The web benches' set-up: files under the root and the card's web server on
// a free loopback port.
#include "common/http_client.h"
#include "core/platform.h"
#include "web/user.h"
#include "web/web_server.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace benchweb {

inline void WriteFile(const std::filesystem::path &path, const std::string &text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The server with one user and loopback as a trusted peer; its port, 0 when
// it did not start.
inline unsigned short StartLoopbackWebServer()
{
    const unsigned short port = testcommon::FreeLoopbackPort();
    WriteFile(Path_Resolve(USER_FILE), "admin:secret\n");
    WriteFile(Path_Resolve(WEB_CONFIG_FILE), R"({"port": )" + std::to_string(port) +
                                                 R"(, "address": "127.0.0.1", "trusted_peers": ["127.0.0.1"]})");
    WriteFile(Path_Resolve("/ombrix_app/web/index.html"), "<html>card</html>\n");
    if (web_Start() != 0 || Web_WaitServerWorking(30) != 1) return 0;
    return port;
}

}  // namespace benchweb
