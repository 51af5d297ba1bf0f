// The embedded server in this process on a free loopback port, with a small
// HTTP client of our own: static files, POST rules, login and log commands.
#include "web/web_server.h"
#include "web/server_fixture.h"

#include "common/files.h"
#include "common/deadline.h"
#include "common/http_client.h"
#include "common/raw_conn.h"
#include "common/journal.h"
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "board/resource.h"
#include "devices/fpga.h"
#include "devices/phy.h"
#include "peer/upgrade.h"
#include "web/web_common.h"
#include "core/platform.h"
#include "core/cmd.h"
#include "core/timer.h"
#include "web/user.h"
#include "web/web_access.h"
#include "web/web_dispatch.h"
#include "web/web_logring.h"

#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <cJSON.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// A member of a reply's JSON, or null when the reply (or any step) is missing.
const cJSON *Item(const Json &j, const char *name, const char *inner = nullptr)
{
    const cJSON *it = cJSON_GetObjectItem(j.get(), name);
    return inner != nullptr ? cJSON_GetObjectItem(it, inner) : it;
}

using testweb::WaitFor;

size_t UploadFiles(const fs::path &folder)
{
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().starts_with("lighttpd-upload-")) ++n;
    return n;
}

// A connection of our own that sends what the test says, when it says.
class RawClient : public testcommon::RawConn {
public:
    using RawConn::RawConn;
    void Send(std::string_view text) const
    {
        if (Open()) [[maybe_unused]] ssize_t n = SendNow(text);
    }
    // Whatever the server sent so far; true once it has closed its side.
    bool ClosedByServer() { return Drain(&received_); }
    const std::string &Received() const { return received_; }

private:
    std::string received_;
};

// Bounds on answers a loaded machine may stretch (RECEIVER_TEST_TIME_FACTOR).
std::chrono::milliseconds Scaled(int ms)
{
    return testcommon::Scaled(std::chrono::milliseconds(ms));
}

template <typename F>
std::chrono::milliseconds Timed(F &&f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

class WebServer : public testweb::ServerFixture {
protected:
    void TearDown() override
    {
        Stop();
        ServerFixture::TearDown();
    }
    void WriteConfig(const std::string &extra = "") { WriteServerConfig(R"(, "upload_dir": "/var/up")" + extra); }
    void Start(const std::string &extra = "") { ASSERT_NO_FATAL_FAILURE(StartServer(R"(, "upload_dir": "/var/up")" + extra)); }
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
    const cJSON *eighth = cJSON_GetObjectItem(cJSON_GetArrayItem(list, 7), "name");
    ASSERT_TRUE(cJSON_IsString(eighth)) << direct.body;
    EXPECT_STREQ(eighth->valuestring, "WEB");
    const std::string slot = std::to_string(Web_GetWebSlot(0, static_cast<u8>(FPGA_GetSlotID())));
    EXPECT_TRUE(fs::is_symlink(Path_Resolve("/ombrix_app/web/" + slot + "/proxy")));
    EXPECT_EQ(testcommon::HttpGet(port_, "/" + slot + "/proxy/index.html").body, "<html>card</html>\n");
}

// A slot folder for the numbering of each chassis type: 0 shows the hardware
// slot, 1 (no slot map received) the fixed numbering.
TEST_F(WebServer, BothChassisTypesGetASlotFolderLeadingBackToTheRoot)
{
    const u8 hw = static_cast<u8>(FPGA_GetSlotID());
    const std::map<u8, u8> fixed = {{10, 0}, {9, 1}, {8, 2}, {12, 3}, {13, 4}, {11, 5}, {14, 6}, {16, 16}};
    const u8 typeOne = fixed.count(hw) != 0 ? fixed.at(hw) : 255;
    ASSERT_NE(typeOne, hw) << "the two numberings must differ for the check to tell them apart";
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const u8 n : {hw, typeOne}) {
        SCOPED_TRACE(n);
        const std::string folder = "/ombrix_app/web/" + std::to_string(n);
        EXPECT_TRUE(fs::is_symlink(Path_Resolve(folder + "/proxy")));
        EXPECT_TRUE(fs::equivalent(Path_Resolve(folder + "/proxy"), Path_Resolve(WEB_DOC_ROOT)));
        EXPECT_EQ(testcommon::HttpGet(port_, "/" + std::to_string(n) + "/proxy/index.html").body, "<html>card</html>\n");
    }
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

TEST_F(WebServer, OnlyTheRequestPathChoosesTheCommand)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto modules = Post("/GetModules", "");
    ASSERT_EQ(Code(modules), 0);
    const size_t commands = testcommon::ReadArgvs(Cmd_SimJournalPath()).size();
    // Names of other commands anywhere else in the head change nothing: the
    // back board's Referer names the page it came from.
    for (const char *header : {"X-Note: ReadReg.w\r\n", "Referer: http://card/Reboot.w\r\n",
                               "Referer: http://card/Default.w\r\n", "X-Upload: Upgrade.w\r\n"}) {
        const auto r = Post("/GetModules", "", nullptr, header);
        EXPECT_EQ(r.status, 200) << header;
        EXPECT_EQ(r.body, modules.body) << header;
    }
    EXPECT_EQ(testcommon::ReadArgvs(Cmd_SimJournalPath()).size(), commands);  // no reboot, no default
    // A body is an upload only when the path is an upload command: this one
    // reaches its command whole, and no file is made.
    const auto r = Post("/GetLog.w", R"({"token":"x","prelasttime":0})" + std::string(1000000, ' '), nullptr,
                        "Referer: http://card/Upgrade.w\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Code(r), 0);
    EXPECT_EQ(UploadFiles(Path_Resolve("/var/up")), 0u);
    EXPECT_EQ(Post("/index.html?x=Beat.w", "", nullptr, "X-Note: Beat.w\r\n").status, 404);
}

TEST_F(WebServer, AnUploadMakesExactlyOneFileThatGoesWithItsRequest)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The upgrade's own log line comes while the file exists.
    std::string seenPath;
    bool existed = false;
    static std::string *s_path = &seenPath;
    static bool *s_existed = &existed;
    *s_path = "";
    Log_GetLogCtrlParams()->log_CustomOutput = [](const char *, const char *, const char *text) {
        if (std::string(text).find("click Upload button!(Web_Upgrade)") != std::string::npos && s_path->empty()) {
            *s_path = g_arcUpgradeFiledir;
            *s_existed = fs::exists(g_arcUpgradeFiledir) && fs::file_size(g_arcUpgradeFiledir) == 10000000;
        }
    };
    const auto r = Post("/Upgrade.w", std::string(10000000, 'u'));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Code(r), 10);  // no form part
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
    ASSERT_TRUE(cJSON_IsString(Item(j, "data", "token"))) << login.body;
    const std::string token = Item(j, "data", "token")->valuestring;
    const std::string getLog = R"({"token":")" + token + R"(","prelasttime":0})";
    EXPECT_EQ(Code(Post("/GetLog.w", getLog, stranger)), 0);
    EXPECT_EQ(Code(Post("/Upgrade.w?token=" + token, "data", stranger)), 10);  // let in, not a form part
    EXPECT_EQ(Code(Post("/Upgrade.w?token=bad", "data", stranger)), 1027);
    // Idle for the setting's second (every use renews it): the token no longer opens anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(Code(Post("/GetLog.w", getLog, stranger)), 1027);
}

TEST_F(WebServer, DeeplyNestedBodiesLeaveTheServerAnswering)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    testcommon::WriteText(Path_Resolve(USER_FILE), "admin:secret\n");
    const std::string arrays = R"({"token":"t","x":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
    std::string objects = R"({"token":"t","x":)";
    for (int i = 0; i < 10000; ++i) objects += R"({"a":)";
    objects += "1" + std::string(10000, '}') + "}";
    for (const std::string *body : std::initializer_list<const std::string *>{&arrays, &objects}) {
        EXPECT_EQ(Code(Post("/Login.w", *body, "127.0.0.2")), 774);
        for (u32 i = 0; i < web_CommandCount(); ++i) {
            const std::string name = arstWEBComm[i].pcName;
            const auto r = Post("/" + name, *body);
            EXPECT_EQ(r.status, 200) << name;
            if (!arstWEBComm[i].bUpload) {
                EXPECT_EQ(Code(r), 774) << name;
            }
        }
    }
    const auto beat = Post("/Beat.w", "");
    EXPECT_EQ(beat.status, 200);
    EXPECT_EQ(Code(beat), 0);
}

TEST_F(WebServer, SlowClientsNeverHoldATrustedBeat)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const char *stranger = "127.0.0.2";
    std::vector<std::unique_ptr<RawClient>> silent, slowHead, slowBody;
    for (int i = 0; i < 16; ++i) silent.push_back(std::make_unique<RawClient>(port_, stranger));
    const std::string head = "POST /Beat.w HTTP/1.1\r\nHost: card\r\nContent-Length: 100000\r\n\r\n";
    for (int i = 0; i < 16; ++i) slowHead.push_back(std::make_unique<RawClient>(port_, stranger));
    for (int i = 0; i < 4; ++i) {
        slowBody.push_back(std::make_unique<RawClient>(port_, stranger));
        slowBody.back()->Send(head);
    }
    for (const auto &c : silent) ASSERT_TRUE(c->Open());
    // One byte every 200 ms on each slow connection while the trusted beats go.
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        for (size_t k = 0; !done.load(); ++k) {
            for (const auto &c : slowHead) c->Send(std::string_view(head).substr(k % head.size(), 1));
            for (const auto &c : slowBody) c->Send("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    // Beats over the first seconds: while heads are awaited and bodies trickle.
    std::vector<std::chrono::milliseconds> took;
    for (int i = 0; i < 8; ++i) {
        testcommon::HttpReply beat;
        took.push_back(Timed([&] { beat = Post("/Beat.w", ""); }));
        EXPECT_EQ(beat.status, 200);
        EXPECT_EQ(Code(beat), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    for (const auto t : took) EXPECT_LT(t, Scaled(1000)) << t.count() << " ms";
    // A stranger keeps a few connections: the rest were shut at once, and
    // the trickling bodies end once behind the minimum rate.
    EXPECT_TRUE(WaitFor(
        [&] {
            for (const auto &c : slowBody)
                if (!c->ClosedByServer()) return false;
            return true;
        },
        std::chrono::seconds(30)));
    done.store(true);
    trickle.join();
    EXPECT_GE(Count("WARNING", "WEB", "too many connections"), 1);
}

TEST_F(WebServer, ATricklingBodyIsCutOffBehindTheMinimumRate)
{
    ASSERT_NO_FATAL_FAILURE(Start(R"(, "head_timeout_ms": 500, "body_min_rate": 1000)"));
    RawClient c(port_, "127.0.0.2");
    ASSERT_TRUE(c.Open());
    c.Send("POST /GetLog.w HTTP/1.1\r\nHost: card\r\nContent-Length: 100000\r\n\r\n{");
    // 10 bytes a second, far below the setting's 1000.
    EXPECT_TRUE(WaitFor(
        [&] {
            c.Send("x");
            return c.ClosedByServer();
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(c.Received().starts_with("HTTP/1.1 408")) << c.Received();
    EXPECT_EQ(Count("WARNING", "WEB", "request body from 127.0.0.2 too slow or cut short"), 1);
    // The same for a chunked body, which has no length to fall short of.
    RawClient chunked(port_, "127.0.0.3");
    chunked.Send("POST /GetLog.w HTTP/1.1\r\nHost: card\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_TRUE(WaitFor(
        [&] {
            chunked.Send("1\r\n \r\n");
            return chunked.ClosedByServer();
        },
        std::chrono::seconds(20)));
    EXPECT_TRUE(chunked.Received().starts_with("HTTP/1.1 408")) << chunked.Received();
    // A body that stops short of its length is never run either.
    RawClient cut(port_, "127.0.0.1");
    cut.Send("POST /Beat.w HTTP/1.1\r\nHost: card\r\nContent-Length: 100\r\n\r\n{}");
    EXPECT_TRUE(WaitFor([&] { return cut.ClosedByServer(); }));
    EXPECT_TRUE(cut.Received().starts_with("HTTP/1.1 408")) << cut.Received();
}

TEST_F(WebServer, AStrangerHoldsAFewConnectionsAndOthersAreStillServed)
{
    // A long head time-out, so that a connection shut by the share is told
    // apart from one that timed out.
    ASSERT_NO_FATAL_FAILURE(Start(R"(, "head_timeout_ms": 20000)"));
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<RawClient>> silent;
    // 8 a stranger address, as a browser opens 6.
    constexpr int kShare = 8;
    const int opened = kShare + 6;
    for (int i = 0; i < opened; ++i) silent.push_back(std::make_unique<RawClient>(port_, "127.0.0.2"));
    auto closed = [&] {
        int n = 0;
        for (const auto &c : silent) n += c->ClosedByServer() ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(WaitFor([&] { return closed() >= 6; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GE(closed(), 6);
    EXPECT_LE(opened - closed(), kShare);
    // One more while the share is held is shut too.
    RawClient next(port_, "127.0.0.2");
    EXPECT_TRUE(WaitFor([&] { return next.ClosedByServer(); })) << "a connection beyond the share";
    // Well within the 20 s head deadline none of the share was shut for it,
    // so the share is exactly 8 (a slower machine checks the bound alone).
    if (std::chrono::steady_clock::now() - start < std::chrono::seconds(15)) {
        EXPECT_EQ(opened - closed(), kShare);
    }
    // Another stranger and the trusted peer are served beside them.
    EXPECT_EQ(Code(Post("/Beat.w", "", "127.0.0.3")), 0);
    EXPECT_EQ(Code(Post("/Beat.w", "")), 0);
    // Gone, the stranger's connections make room for new ones of his.
    silent.clear();
    EXPECT_TRUE(WaitFor([&] { return Code(Post("/Beat.w", "", "127.0.0.2")) == 0; }));
}

TEST_F(WebServer, DownloadsNeedATrustedPeerOrAToken)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const char *name : {"3_log.tar.bz2", "3_MIB.tar.gz", "TS1_NIT.table"})
        testcommon::WriteText(Path_Resolve(std::string("/ombrix_app/web/download/") + name), "payload\n");
    const char *stranger = "127.0.0.2";
    const std::string slot = std::to_string(Web_GetWebSlot(0, static_cast<u8>(FPGA_GetSlotID())));
    for (const std::string &path : std::vector<std::string>{"/download/3_log.tar.bz2", "/download/3_MIB.tar.gz", "/download/TS1_NIT.table",
                                   "//download/3_log.tar.bz2", "/./download/3_log.tar.bz2",
                                   "/x/../download/3_log.tar.bz2", "/%64ownload/3_log.tar.bz2",
                                   "/download%2F3_log.tar.bz2", "/" + slot + "/proxy/download/3_log.tar.bz2"}) {
        const auto r = testcommon::HttpGet(port_, path, stranger);
        EXPECT_EQ(r.status, 403) << path;
        EXPECT_EQ(r.body.find("payload"), std::string::npos) << path;
        EXPECT_EQ(testcommon::HttpRaw(port_, "HEAD " + path + " HTTP/1.1\r\nHost: card\r\n\r\n", stranger).status,
                  403)
            << path;
    }
    EXPECT_EQ(testcommon::HttpGet(port_, "/download/3_log.tar.bz2?token=0123456789abcdef0123456789abcdef", stranger).status,
              403);
    // The page of our own stays open.
    EXPECT_EQ(testcommon::HttpGet(port_, "/index.html", stranger).status, 200);
    // A trusted peer, or a logged-in stranger with its token.
    EXPECT_EQ(testcommon::HttpGet(port_, "/download/3_log.tar.bz2").body, "payload\n");
    const auto login = Post("/Login.w", R"({"username":"admin","password":"secret"})", stranger);
    ASSERT_EQ(Code(login), 0);
    const Json j = Parse(login.body);
    ASSERT_TRUE(cJSON_IsString(Item(j, "data", "token"))) << login.body;
    const std::string token = Item(j, "data", "token")->valuestring;
    for (const char *name : {"3_log.tar.bz2", "3_MIB.tar.gz", "TS1_NIT.table"}) {
        const auto r = testcommon::HttpGet(port_, std::string("/download/") + name + "?token=" + token, stranger);
        EXPECT_EQ(r.status, 200) << name;
        EXPECT_EQ(r.body, "payload\n") << name;
    }
}

TEST_F(WebServer, OnlyOptionsGetHeadAndPostAreServed)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto options = testcommon::HttpRaw(port_, "OPTIONS / HTTP/1.1\r\nHost: card\r\n\r\n");
    EXPECT_EQ(options.status, 200);
    EXPECT_NE(options.head.find("\r\nAllow: OPTIONS, GET, HEAD, POST"), std::string::npos) << options.head;
    for (const char *method : {"PROPFIND", "PROPPATCH", "PUT", "DELETE", "MKCOL", "COPY", "MOVE", "LOCK", "UNLOCK",
                               "PATCH", "TRACE", "CONNECT"}) {
        const auto r = testcommon::HttpRaw(port_, std::string(method) +
                                                      " /index.html HTTP/1.1\r\nHost: card\r\nDepth: 1\r\n"
                                                      "Destination: /copy.html\r\n\r\n");
        EXPECT_EQ(r.status, 405) << method;
        EXPECT_NE(r.head.find("\r\nAllow: OPTIONS, GET, HEAD, POST"), std::string::npos) << method;
    }
    EXPECT_EQ(testcommon::ReadText(Path_Resolve("/ombrix_app/web/index.html")), "<html>card</html>\n");
    EXPECT_EQ(testcommon::HttpGet(port_, "/index.html").status, 200);
}

// A length given twice frames the body only when both agree: two that
// differ, or a list of them, could frame two requests differently.
TEST_F(WebServer, ContentLengthGivenTwiceMustAgree)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const struct {
        const char *lengths;
        const char *status;
    } rows[] = {
        {"Content-Length: 2\r\n", "HTTP/1.1 200"},
        {"Content-Length: 2\r\nContent-Length: 2\r\n", "HTTP/1.1 200"},
        {"Content-Length: 2\r\nContent-Length: 3\r\n", "HTTP/1.1 400"},
        {"Content-Length: 2, 3\r\n", "HTTP/1.1 400"},
    };
    for (const auto &r : rows) {
        RawClient c(port_, "127.0.0.1");
        ASSERT_TRUE(c.Open());
        c.Send(std::string("POST /Beat.w HTTP/1.1\r\nHost: card\r\n") + r.lengths + "\r\n{}");
        EXPECT_TRUE(WaitFor([&] { return c.ClosedByServer(); }, std::chrono::seconds(5))) << r.lengths;
        EXPECT_TRUE(c.Received().starts_with(r.status)) << r.lengths << c.Received();
    }
}

// What a crashed run left in the upload folder goes at the start: regular
// files of the upload template with six letters or digits, nothing else.
TEST_F(WebServer, TheStartRemovesOnlyTheUploadTemplatesRegularFiles)
{
    const fs::path folder = Path_Resolve("/var/up");
    fs::create_directories(folder);
    const std::vector<std::string> removed = {"lighttpd-upload-abc123", "lighttpd-upload-ZZ9x0A"};
    const std::vector<std::string> kept = {"lighttpd-upload-abc12", "lighttpd-upload-abc1234", "lighttpd-upload-ab_123",
                                           "lighttpd-upload-", "lighttpd-uploadXabc123", "other-upload-abc123"};
    for (const auto &n : removed) testcommon::WriteText(folder / n, "left");
    for (const auto &n : kept) testcommon::WriteText(folder / n, "kept");
    // A link or a folder of the template's name is not ours to remove, nor
    // is what the link leads to.
    testcommon::WriteText(folder / "target", "elsewhere");
    fs::create_symlink(folder / "target", folder / "lighttpd-upload-lnk123");
    fs::create_directories(folder / "lighttpd-upload-dir123");
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const auto &n : removed) EXPECT_FALSE(fs::exists(folder / n)) << n;
    for (const auto &n : kept) EXPECT_TRUE(fs::exists(folder / n)) << n;
    EXPECT_TRUE(fs::is_symlink(folder / "lighttpd-upload-lnk123"));
    EXPECT_EQ(testcommon::ReadText(folder / "target"), "elsewhere");
    EXPECT_TRUE(fs::is_directory(folder / "lighttpd-upload-dir123"));
    EXPECT_EQ(Count("INFO", "WEB", "2 upload files left by an earlier run removed"), 1);
}

TEST_F(WebServer, UploadsFromStrangersAreRefusedUnread)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const fs::path folder = Path_Resolve("/var/up");
    for (const char *path : {"/Upgrade.w", "/Upgrade.w?token=bad", "/ImportSiTable.w?port=0&channel=0&tableid=64"}) {
        // The head alone: a refusal must not wait for the body.
        RawClient c(port_, "127.0.0.2");
        ASSERT_TRUE(c.Open());
        c.Send(std::string("POST ") + path + " HTTP/1.1\r\nHost: card\r\nContent-Length: 60000000\r\n\r\n");
        EXPECT_TRUE(WaitFor([&] { return c.ClosedByServer(); }, std::chrono::seconds(5))) << path;
        EXPECT_TRUE(c.Received().starts_with("HTTP/1.1 200")) << c.Received();
        const size_t body = c.Received().find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos) << path;
        const Json j = Parse(c.Received().substr(body + 4));
        ASSERT_TRUE(cJSON_IsNumber(Item(j, "code"))) << c.Received();
        EXPECT_EQ(Item(j, "code")->valuedouble, 1027) << path;
        EXPECT_EQ(UploadFiles(folder), 0u) << path;
    }
}

TEST_F(WebServer, APackageInstallsWhileBeatsAreAnswered)
{
    std::ifstream in(std::string(FIXTURES_DIR) + "/upgrade_ok.bin", std::ios::binary);
    const std::string package((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(package.empty()) << "run tests/fixtures/make_upgrade_pkg.py";
    for (const char *dir : {"/ombrix_app/app", "/var/volatile", "/var/tmp", "/tmp"})
        fs::create_directories(Path_Resolve(dir));
    Resource_st *self = Resource_getSelfHandle();
    ASSERT_NE(self, nullptr);
    // Given back on every way out: the board type decides more than the upgrade.
    struct Restore_st {
        Resource_st *self;
        Resource_st saved;
        u32 phy;
        ~Restore_st()
        {
            for (int i = 0; i < 500 && upgrade_IsReporterRunning() != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            upgrade_SetWaitsEnabled(false);
            upgrade_Reset();
            Phy_GetPhyParams()->chipKind = phy;
            *self = saved;
        }
    } restore{self, *self, Phy_GetPhyParams()->chipKind};
    self->u8BoardType = 17;
    self->u32SoftVersion = 0x010614;
    self->u32LogicVersion = 0x10000;
    Phy_GetPhyParams()->chipKind = PHY_KIND_NONE;
    upgrade_Reset();
    upgrade_SetWaitsEnabled(true);  // the install's own pauses: about 11 s
    FTP_UpgradeProfileInit();
    ASSERT_NO_FATAL_FAILURE(Start());
    const std::string form = "------b7\r\nContent-Disposition: form-data; name=\"file\"; filename=\"pkg.bin\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
                             package + "\r\n------b7--\r\n";
    // A few kilobytes: sent whole at once; the reply comes after the install.
    RawClient upload(port_, "127.0.0.1");
    ASSERT_TRUE(upload.Open());
    upload.Send(testcommon::PostText("/Upgrade.w", form));
    std::vector<std::chrono::milliseconds> beats;
    const auto limit = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(60));
    while (!upload.ClosedByServer() && std::chrono::steady_clock::now() < limit) {
        beats.push_back(Timed([&] { EXPECT_EQ(Code(Post("/Beat.w", "")), 0); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const std::string &reply = upload.Received();
    ASSERT_TRUE(reply.starts_with("HTTP/1.1 200")) << reply;
    const Json j = Parse(reply.substr(reply.find("\r\n\r\n") + 4));
    ASSERT_TRUE(cJSON_IsNumber(Item(j, "code"))) << reply;
    EXPECT_EQ(Item(j, "code")->valuedouble, 0) << reply;
    EXPECT_EQ(upgrade_GetProgressState(), UPGRADE_PRO_INSTALLED);
    // Answered all the while: the install's pauses alone are more than 20 beats.
    EXPECT_GE(beats.size(), 20u);
    for (const auto t : beats) EXPECT_LT(t, Scaled(1000)) << t.count() << " ms";
}

TEST_F(WebServer, LoginFloodsAreRefusedAtOnceAndTrustedBeatsGoOn)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // A hashed account: every failed login costs a PBKDF2.
    testcommon::WriteText(Path_Resolve(USER_FILE), "");
    ASSERT_EQ(user_AddUser("admin", "secret"), 0u);
    const char *stranger = "127.0.0.2";
    const std::string wrong = R"({"username":"admin","password":"nope"})";
    const std::string right = R"({"username":"admin","password":"secret"})";
    // Beats from the trusted peer all the while.
    std::atomic<bool> done{false};
    std::vector<std::chrono::milliseconds> beats;
    std::thread beater([&] {
        while (!done.load()) {
            beats.push_back(Timed([&] { EXPECT_EQ(Code(Post("/Beat.w", "")), 0); }));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::chrono::milliseconds hashed = std::chrono::hours(1);
    for (u32 i = 0; i < WEB_LOGIN_FAILURES_MAX; ++i) {
        const auto t = Timed([&] { EXPECT_EQ(Code(Post("/Login.w", wrong, stranger)), 1031); });
        hashed = std::min(hashed, t);
    }
    // The sixth answers without a hash, even with the right password, and
    // not as a wrong password.
    testcommon::HttpReply sixth;
    const auto fast = Timed([&] { sixth = Post("/Login.w", right, stranger); });
    EXPECT_EQ(Code(sixth), 1027);
    EXPECT_LT(fast * 3, hashed) << fast.count() << " ms against " << hashed.count() << " ms";
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Code(Post("/Login.w", wrong, stranger)), 1027);
    done.store(true);
    beater.join();
    ASSERT_GE(beats.size(), 2u);
    for (const auto t : beats) EXPECT_LT(t, Scaled(100)) << t.count() << " ms";
    EXPECT_EQ(Count("WARNING", "WEB", "5 failed logins from one address"), 1);
    // Other addresses still log in.
    EXPECT_EQ(Code(Post("/Login.w", right, "127.0.0.3")), 0);
}

TEST_F(WebServer, MalformedBodiesLeaveNoSecretInAnyLog)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    log_SetLevel("DEBUG", 1);
    // Every line to the capture and to the log ring that "GetLog.w" reads.
    Log_GetLogCtrlParams()->log_CustomOutput = [](const char *level, const char *module, const char *text) {
        testlog::CaptureOutput(level, module, text);
        _web_realTimeLogWrite(level, module, text);
    };
    Web_RealTimeLogRead(nullptr);
    const std::string password = "Pa55wordNeverLogged";
    const std::string key = "0123456789ABCDEF";
    EXPECT_EQ(Code(Post("/Login.w", R"({"username":"admin","password":")" + password, "127.0.0.2")), 774);
    EXPECT_EQ(Code(Post("/Login.w", R"({"username":"admin", "password":")" + password + R"(" x})")), 774);
    EXPECT_EQ(Code(Post("/SetBissList.w", R"({"token":"t","bisslist":[{"index":0,"key":")" + key + R"(",)")), 774);
    EXPECT_EQ(Count("DEBUG", "WEB", "Error before: offset"), 3);
    for (const testlog::LogLine &l : Lines()) {
        EXPECT_EQ(l.text.find(password), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find(key), std::string::npos) << l.text;
    }
    const auto log = Post("/GetLog.w", R"({"token":"t","prelasttime":0})");
    ASSERT_EQ(Code(log), 0);
    EXPECT_NE(log.body.find("Error before: offset"), std::string::npos);
    EXPECT_EQ(log.body.find(password), std::string::npos);
    EXPECT_EQ(log.body.find(key), std::string::npos);
}

TEST_F(WebServer, LogCommandsOverHttp)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    Web_RealTimeLogRead(nullptr);
    // Levels: error off, warning on, info missing: refused whole, nothing switched or stored.
    const std::string module = R"("modulelist":[{"id":0,"name":"TUNER","value":0},{"name":"WEB"}])";
    const std::string unchanged = testcommon::ReadText(Path_Resolve("/ombrix_data/logSetting.json"));
    const auto partial = Post("/SetModulesAndlevel.w", R"({"token":"t",)" + module + R"(,"error":0,"warning":1})");
    EXPECT_EQ(Code(partial), 774);
    EXPECT_EQ(Log_GetLogCtrlParams()->log_IsLevelEnable("ERROR"), 1);
    EXPECT_EQ(Log_GetLogCtrlParams()->log_IsModuleEnable("TUNER"), 1);
    EXPECT_EQ(testcommon::ReadText(Path_Resolve("/ombrix_data/logSetting.json")), unchanged);
    EXPECT_EQ(Code(Post("/SetModulesAndlevel.w", R"({"token":"t",)" + module +
                                                     R"(,"error":0,"warning":1,"info":1,"debug":0})")),
              0);
    EXPECT_EQ(Log_GetLogCtrlParams()->log_IsLevelEnable("ERROR"), 0);
    EXPECT_EQ(Log_GetLogCtrlParams()->log_IsModuleEnable("TUNER"), 0);
    const std::string stored = testcommon::ReadText(Path_Resolve("/ombrix_data/logSetting.json"));
    const Json settings = Parse(stored);
    ASSERT_TRUE(cJSON_IsNumber(Item(settings, "LogLevel", "ERROR"))) << stored;
    EXPECT_EQ(Item(settings, "LogLevel", "ERROR")->valuedouble, 0);
    EXPECT_EQ(Code(Post("/SetModulesAndlevel.w", R"({"token":"t","error":1,"warning":1,"info":1,"debug":0})")), 0);
    EXPECT_EQ(Code(Post("/GetLog.w", R"({"token":"t"})")), 774);
    const auto log = Post("/GetLog.w", R"({"token":"t","prelasttime":0})");
    ASSERT_EQ(log.status, 200) << "GetLog.w got no reply";
    const Json lj = Parse(log.body);
    ASSERT_TRUE(cJSON_IsString(Item(lj, "description"))) << log.body;
    EXPECT_STREQ(Item(lj, "description")->valuestring, "SUCCESS");
    const cJSON *level = Item(lj, "data", "log_setting");
    ASSERT_TRUE(cJSON_IsNumber(cJSON_GetObjectItem(level, "info")) && cJSON_IsNumber(cJSON_GetObjectItem(level, "debug")))
        << log.body;
    EXPECT_EQ(cJSON_GetObjectItem(level, "info")->valuedouble, 1);
    EXPECT_EQ(cJSON_GetObjectItem(level, "debug")->valuedouble, 0);
    // Clear: its own announcing line is among the cleared ones.
    EXPECT_EQ(Code(Post("/ClearLogs.w", R"({"token":"t"})")), 0);
    const auto after = Post("/GetLog.w", R"({"token":"t","prelasttime":0})");
    ASSERT_EQ(after.status, 200) << "GetLog.w got no reply";
    const Json aj = Parse(after.body);
    const cJSON *content = Item(aj, "data", "log_content");
    ASSERT_TRUE(cJSON_IsArray(content)) << after.body;
    for (const cJSON *it = content->child; it != nullptr; it = it->next) {
        const cJSON *line = cJSON_GetObjectItem(it, "log");
        ASSERT_TRUE(cJSON_IsString(line)) << after.body;
        EXPECT_EQ(std::string(line->valuestring).find("click Log Clear"), std::string::npos);
    }
}

TEST_F(WebServer, LogExportPacksTheLogFolder)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    // The log block of an earlier test in this process may have left one.
    std::error_code ec;
    fs::remove(Path_Resolve("/ombrix_data/log/receiver.log"), ec);
    EXPECT_EQ(Code(Post("/ExportLogs.w", R"({"token":"t"})")), 6);  // no log file yet
    testcommon::WriteText(Path_Resolve("/ombrix_data/log/receiver.log"), "a log line\n");
    const auto r = Post("/ExportLogs.w", R"({"token":"t"})");
    ASSERT_EQ(Code(r), 0) << r.body;
    const Json j = Parse(r.body);
    ASSERT_TRUE(cJSON_IsString(Item(j, "data", "uri"))) << r.body;
    const std::string uri = Item(j, "data", "uri")->valuestring;
    EXPECT_TRUE(uri.starts_with("download/")) << uri;
    EXPECT_TRUE(uri.ends_with("_log.tar.bz2")) << uri;
    EXPECT_EQ(uri.find('/', 9), std::string::npos);
    const auto saved = Post("/SaveLog.w", R"({"token":"t"})");
    const Json sj = Parse(saved.body);
    ASSERT_TRUE(cJSON_IsString(Item(sj, "data", "url"))) << saved.body;
    EXPECT_EQ(std::string(Item(sj, "data", "url")->valuestring), uri);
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

// The listening address is a dotted IPv4 address, 0.0.0.0 (every
// interface) or empty; any other text refuses the configuration.
TEST_F(WebServer, ConfiguredAddressMustBeDottedIPv4)
{
    std::error_code ec;
    fs::remove_all(Path_Resolve(WEB_DOC_ROOT), ec);  // read the file, serve nothing
    const struct {
        const char *address;
        bool refused;
    } rows[] = {
        {"127.0.0.1", false}, {"0.0.0.0", false},  {"", false},
        {"card.local", true}, {"127.0.0.256", true}, {"127.0.0", true},
    };
    for (const auto &r : rows) {
        testcommon::WriteText(Path_Resolve(WEB_CONFIG_FILE), R"({"port": )" + std::to_string(port_) +
                                                                 R"(, "address": ")" + r.address + "\"}\n");
        Clear();
        lighttpd_shutdown(0);
        EXPECT_EQ(lighttpd_configuration(), -1) << r.address;
        EXPECT_EQ(Count("ERROR", "WEB", "web configuration: bad \"address\""), r.refused ? 1 : 0) << r.address;
        EXPECT_EQ(Count("ERROR", "WEB", "document root"), r.refused ? 0 : 1) << r.address;
    }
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

// The watchdog restarts a server whose listener has a queue that stays
// non-empty: it looks again after 2 s, then waits up to six times 3 s for
// the server to close. Here the server never started, so it never closes.
TEST_F(WebServer, TheWatchdogGivesUpAfterSixWaitsOfThreeSeconds)
{
    static std::vector<u64> slept;
    slept.clear();
    EXPECT_EQ(web_MonitorServer(), 0u) << "no listener with a queue";

    WriteConfig();
    fs::remove_all(Path_Resolve(WEB_DOC_ROOT));
    ASSERT_EQ(lighttpd_configuration(), -1);  // the port is read, nothing serves it
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port_);
    ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    RawClient waiting(port_, "127.0.0.1");  // never accepted: the queue holds it
    ASSERT_TRUE(waiting.Open());
    ASSERT_TRUE(WaitFor([] { return web_GetHttpRequestCount() == 1; }));

    Timer_SetSleepRecorder([](u64 usec) { slept.push_back(usec); });
    const u32 rc = web_MonitorServer();
    Timer_SetSleepRecorder(nullptr);
    lighttpd_shutdown(0);
    ::close(listener);
    EXPECT_EQ(rc, 4u);
    EXPECT_EQ(slept, (std::vector<u64>{2000000, 3000000, 3000000, 3000000, 3000000, 3000000, 3000000}));
    EXPECT_EQ(Count("ERROR", "WEB", "Restart web server"), 1);
    EXPECT_EQ(Count("ERROR", "WEB", "Close server Timeout"), 1);
}

}  // namespace
