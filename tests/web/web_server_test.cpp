// The embedded server in this process on a free loopback port, with a small
// HTTP client of our own: static files, POST rules, login and log commands.
#include "web/web_server.h"

#include "common/files.h"
#include "common/http_client.h"
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "devices/fpga.h"
#include "web/web_common.h"
#include "core/platform.h"
#include "web/user.h"
#include "web/web_dispatch.h"
#include "web/web_logring.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <cJSON.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using testcommon::HttpPost;

namespace {

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

Json Parse(const std::string &text) { return Json(cJSON_Parse(text.c_str()), cJSON_Delete); }
double Code(const testcommon::HttpReply &r)
{
    const Json j = Parse(r.body);
    const cJSON *c = cJSON_GetObjectItem(j.get(), "code");
    return cJSON_IsNumber(c) ? c->valuedouble : -1;
}

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return pred();
}

size_t UploadFiles(const fs::path &folder)
{
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("lighttpd-upload-")) ++n;
    return n;
}

class WebServer : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        testcommon::UseDefaultProfile();  // every command the log clear runs is only recorded
        port_ = testcommon::FreeLoopbackPort();
        fs::create_directories(Path_Resolve(WEB_DOC_ROOT));
        testcommon::WriteText(Path_Resolve("/ombrix_app/web/index.html"), "<html>card</html>\n");
        testcommon::WriteText(Path_Resolve(USER_FILE), "admin:secret\n");
    }
    void TearDown() override
    {
        Stop();
        Log_GetLogCtrlParams()->log_CustomOutput = log_CustomOutput;
        Log_GetLogCtrlParams()->log_CustomClear = log_CustomClear;
        LogCapture::TearDown();
    }
    void WriteConfig(const std::string &extra = "")
    {
        testcommon::WriteText(Path_Resolve(WEB_CONFIG_FILE),
                              R"({"port": )" + std::to_string(port_) +
                                  R"(, "address": "127.0.0.1", "trusted_peers": ["127.0.0.1"], "upload_dir": "/var/up")" +
                                  extra + "}\n");
    }
    void Start(const std::string &extra = "")
    {
        WriteConfig(extra);
        lighttpd_shutdown(0);
        ASSERT_EQ(web_Start(), 0u);
        // The server took the custom output for its ring; the test keeps reading it.
        Log_GetLogCtrlParams()->log_CustomOutput = testlog::CaptureOutput;
        ASSERT_EQ(Web_WaitServerWorking(30), 1u);
        started_ = true;
    }
    void Stop()
    {
        if (!started_) return;
        lighttpd_shutdown(1);
        EXPECT_FALSE(lighttpd_isServerWorking());
        EXPECT_TRUE(WaitFor([] { return lighttpd_isServerClose(); }));
        started_ = false;
    }
    testcommon::HttpReply Post(const std::string &path, const std::string &body, const char *from = nullptr,
                               const std::string &headers = "")
    {
        return HttpPost(port_, path, body, from, headers);
    }
    unsigned short port_ = 0;
    bool started_ = false;
};

TEST_F(WebServer, ServesFilesAndDispatchesPostsByUri)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto page = testcommon::HttpGet(port_, "/index.html");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<html>card</html>\n");
    EXPECT_EQ(testcommon::HttpGet(port_, "/Beat.w").status, 404);
    EXPECT_EQ(testcommon::HttpGet(port_, "/").status, 200);  // index, never a listing
    // Another slot's folder does not exist here (the card's own one does).
    const u8 own = Web_GetWebSlot(0, static_cast<u8>(FPGA_GetSlotID()));
    EXPECT_EQ(testcommon::HttpGet(port_, "/" + std::to_string(own == 3 ? 4 : 3) + "/").status, 404);
    const auto none = Post("/nothing.html", "{}");
    EXPECT_EQ(none.status, 404);
    // The slot folder's link leads back to the root's commands.
    const auto direct = Post("/GetModules", "");
    const auto proxied = Post("/3/proxy/GetModules.w", "");
    EXPECT_EQ(direct.status, 200);
    EXPECT_EQ(Code(direct), 0);
    EXPECT_EQ(proxied.body, direct.body);
    const Json modules = Parse(direct.body);
    const cJSON *list = cJSON_GetObjectItem(cJSON_GetObjectItem(modules.get(), "data"), "modulelist");
    ASSERT_EQ(cJSON_GetArraySize(list), 19);
    EXPECT_STREQ(cJSON_GetObjectItem(cJSON_GetArrayItem(list, 7), "name")->valuestring, "WEB");
    const std::string slot = std::to_string(Web_GetWebSlot(0, static_cast<u8>(FPGA_GetSlotID())));
    EXPECT_TRUE(fs::is_symlink(Path_Resolve("/ombrix_app/web/" + slot + "/proxy")));
    EXPECT_EQ(testcommon::HttpGet(port_, "/" + slot + "/proxy/index.html").body, "<html>card</html>\n");
}

TEST_F(WebServer, BodyLimits)
{
    ASSERT_NO_FATAL_FAILURE(Start(R"(, "body_max": 65536)"));
    // Above 64 MiB: refused unread.
    const std::string head = "POST /Upgrade.w HTTP/1.1\r\nHost: card\r\nContent-Length: 67108865\r\n\r\n";
    EXPECT_EQ(testcommon::HttpRaw(port_, head).status, 403);
    EXPECT_EQ(Count("ERROR", "WEB", "oversized request content_length 67108865 -> sending Status 403"), 1);
    // A command body above the setting: 413.
    EXPECT_EQ(Post("/ClearLogs.w", R"({"token":")" + std::string(70000, 'x') + "\"}").status, 413);
    std::string chunked = "POST /ClearLogs.w HTTP/1.1\r\nHost: card\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 20; ++i) chunked += "1000\r\n" + std::string(4096, ' ') + "\r\n";
    chunked += "0\r\n\r\n";
    EXPECT_EQ(testcommon::HttpRaw(port_, chunked).status, 413);
    // Exactly 64 MiB is read: an upload, streamed into one file that goes with the request.
    const fs::path folder = Path_Resolve("/var/up");
    const std::string big(67108864, 'u');
    const auto up = Post("/Upgrade.w", big);
    EXPECT_EQ(up.status, 200);
    EXPECT_EQ(Code(up), 10);  // no form part: the upgrade refuses it
    EXPECT_EQ(UploadFiles(folder), 0u);
    EXPECT_STREQ(g_arcUpgradeFiledir, "");
}

TEST_F(WebServer, AnUploadNamedInAHeaderMakesExactlyOneFile)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    log_SetLevel("DEBUG", 1);
    // The log output sees the upload command's own line while the file exists.
    std::string seenPath;
    bool existed = false;
    static std::string *s_path = &seenPath;
    static bool *s_existed = &existed;
    *s_path = "";
    Log_GetLogCtrlParams()->log_CustomOutput = [](const char *, const char *, const char *text) {
        if (std::string(text).find("ClearLogs.w return") != std::string::npos && s_path->empty()) {
            *s_path = g_arcUpgradeFiledir;
            *s_existed = fs::exists(g_arcUpgradeFiledir) && fs::file_size(g_arcUpgradeFiledir) == 10000000;
        }
    };
    const auto r = Post("/ClearLogs.w", R"({"token":"x"})" + std::string(10000000 - 13, ' '), nullptr,
                        "Referer: http://card/Upgrade.w\r\n");
    EXPECT_EQ(r.status, 200);
    // The earlier row runs, and finds its body in the file: an empty body.
    EXPECT_EQ(Code(r), 774);
    EXPECT_TRUE(seenPath.starts_with(Path_Resolve("/var/up/lighttpd-upload-"))) << seenPath;
    EXPECT_TRUE(existed);
    EXPECT_FALSE(fs::exists(seenPath));
    EXPECT_EQ(UploadFiles(Path_Resolve("/var/up")), 0u);
}

TEST_F(WebServer, StrangersLogInAndTokensExpire)
{
    ASSERT_NO_FATAL_FAILURE(Start(R"(, "login_idle_s": 1)"));
    const char *stranger = "127.0.0.99";
    const auto refused = Post("/GetLog.w", R"({"token":"x","prelasttime":0})", stranger);
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(Code(refused), 1027);
    EXPECT_EQ(Code(Post("/Login.w", R"({"username":"admin","password":"nope"})", stranger)), 1031);
    const auto login = Post("/Login.w", R"({"username":"admin","password":"secret"})", stranger);
    ASSERT_EQ(Code(login), 0);
    const Json j = Parse(login.body);
    const std::string token = cJSON_GetObjectItem(cJSON_GetObjectItem(j.get(), "data"), "token")->valuestring;
    const std::string getLog = R"({"token":")" + token + R"(","prelasttime":0})";
    EXPECT_EQ(Code(Post("/GetLog.w", getLog, stranger)), 0);
    EXPECT_EQ(Code(Post("/Upgrade.w?token=" + token, "data", stranger)), 10);  // let in, not a form part
    EXPECT_EQ(Code(Post("/Upgrade.w?token=bad", "data", stranger)), 1027);
    // Idle for the setting's second (every use renews it): the token no longer opens anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(Code(Post("/GetLog.w", getLog, stranger)), 1027);
}

TEST_F(WebServer, LogCommandsOverHttp)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Web_RealTimeLogRead(nullptr);
    // Levels: error off, warning on, info missing: both stored, 774.
    const auto partial = Post("/SetModulesAndlevel.w",
                              R"({"token":"t","modulelist":[{"id":0,"name":"TUNER","value":256},{"name":"WEB"}],"error":0,"warning":1})");
    EXPECT_EQ(Code(partial), 774);
    EXPECT_EQ(Log_GetLogCtrlParams()->log_IsLevelEnable("ERROR"), 0);
    EXPECT_EQ(Log_GetLogCtrlParams()->log_IsModuleEnable("TUNER"), 0);  // low 8 bits of 256
    const std::string stored = testcommon::ReadText(Path_Resolve("/ombrix_data/logSetting.json"));
    const Json settings = Parse(stored);
    EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetObjectItem(settings.get(), "LogLevel"), "ERROR")->valuedouble, 0);
    EXPECT_EQ(Code(Post("/SetModulesAndlevel.w", R"({"token":"t","error":1,"warning":1,"info":1,"debug":0})")), 0);
    EXPECT_EQ(Code(Post("/GetLog.w", R"({"token":"t"})")), 774);
    const auto log = Post("/GetLog.w", R"({"token":"t","prelasttime":0})");
    const Json lj = Parse(log.body);
    EXPECT_STREQ(cJSON_GetObjectItem(lj.get(), "description")->valuestring, "SUCCESS");
    const cJSON *level = cJSON_GetObjectItem(cJSON_GetObjectItem(lj.get(), "data"), "log_setting");
    EXPECT_EQ(cJSON_GetObjectItem(level, "info")->valuedouble, 1);
    EXPECT_EQ(cJSON_GetObjectItem(level, "debug")->valuedouble, 0);
    // Clear: its own announcing line is among the cleared ones.
    EXPECT_EQ(Code(Post("/ClearLogs.w", R"({"token":"t"})")), 0);
    const auto after = Post("/GetLog.w", R"({"token":"t","prelasttime":0})");
    const Json aj = Parse(after.body);
    const cJSON *content = cJSON_GetObjectItem(cJSON_GetObjectItem(aj.get(), "data"), "log_content");
    for (const cJSON *it = content != nullptr ? content->child : nullptr; it != nullptr; it = it->next)
        EXPECT_EQ(std::string(cJSON_GetObjectItem(it, "log")->valuestring).find("click Log Clear"), std::string::npos);
}

TEST_F(WebServer, LogExportPacksTheLogFolder)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(Code(Post("/ExportLogs.w", R"({"token":"t"})")), 6);  // no log file yet
    testcommon::WriteText(Path_Resolve("/ombrix_data/log/receiver.log"), "a log line\n");
    const auto r = Post("/ExportLogs.w", R"({"token":"t"})");
    ASSERT_EQ(Code(r), 0) << r.body;
    const Json j = Parse(r.body);
    const std::string uri = cJSON_GetObjectItem(cJSON_GetObjectItem(j.get(), "data"), "uri")->valuestring;
    EXPECT_TRUE(uri.starts_with("download/")) << uri;
    EXPECT_TRUE(uri.ends_with("_log.tar.bz2")) << uri;
    EXPECT_EQ(uri.find('/', 9), std::string::npos);
    const auto saved = Post("/SaveLog.w", R"({"token":"t"})");
    const Json sj = Parse(saved.body);
    EXPECT_EQ(std::string(cJSON_GetObjectItem(cJSON_GetObjectItem(sj.get(), "data"), "url")->valuestring), uri);
    // The browser fetches it as a static file; it unpacks to the log folder.
    const auto download = testcommon::HttpGet(port_, "/" + uri);
    ASSERT_EQ(download.status, 200);
    std::unique_ptr<archive, int (*)(archive *)> a(archive_read_new(), archive_read_free);
    archive_read_support_filter_gzip(a.get());
    archive_read_support_format_tar(a.get());
    ASSERT_EQ(archive_read_open_memory(a.get(), download.body.data(), download.body.size()), ARCHIVE_OK);
    archive_entry *e = nullptr;
    std::string found;
    while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
        if (std::string(archive_entry_pathname(e)) != "log/receiver.log") continue;
        found.resize(static_cast<size_t>(archive_entry_size(e)));
        archive_read_data(a.get(), found.data(), found.size());
    }
    EXPECT_EQ(found, "a log line\n");
}

TEST_F(WebServer, WithoutConfigurationTheServerNeverServes)
{
    std::error_code ec;
    fs::remove(Path_Resolve(WEB_CONFIG_FILE), ec);
    log_SetLevel("DEBUG", 1);
    lighttpd_shutdown(0);
    EXPECT_EQ(lighttpd_configuration(), -1);
    EXPECT_EQ(g_ServerWorking.load(), 0);
    EXPECT_EQ(g_ServerFinished.load(), 0);
    EXPECT_EQ(Web_WaitServerWorking(2), 0u);
    EXPECT_EQ(Count("DEBUG", "WEB", "Web Server is not working"), 2);
}

}  // namespace
