// The embedded server in this process, tried where a stranger would push:
// which files a path may reach through the links of the document root, and
// the workers a stranger may hold beside an address that logged in.
#include "web/web_server.h"
#include "web/server_fixture.h"

#include "common/deadline.h"
#include "common/files.h"
#include "common/http_client.h"
#include "common/raw_conn.h"
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "core/platform.h"
#include "web/user.h"
#include "web/web_access.h"

#include <gtest/gtest.h>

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
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Token(const testcommon::HttpReply &r)
{
    std::unique_ptr<cJSON, void (*)(cJSON *)> j(cJSON_Parse(r.body.c_str()), cJSON_Delete);
    const cJSON *t = cJSON_GetObjectItem(cJSON_GetObjectItem(j.get(), "data"), "token");
    return cJSON_IsString(t) ? t->valuestring : "";
}

double Code(const testcommon::HttpReply &r)
{
    std::unique_ptr<cJSON, void (*)(cJSON *)> j(cJSON_Parse(r.body.c_str()), cJSON_Delete);
    const cJSON *c = cJSON_GetObjectItem(j.get(), "code");
    return cJSON_IsNumber(c) ? c->valuedouble : -1;
}

using testweb::WaitFor;

// An idle connection from a loopback address.
class Idle : public testcommon::RawConn {
public:
    using RawConn::RawConn;
    bool Cut() const { return !Open() || Drain(); }
};

int CutCount(const std::vector<std::unique_ptr<Idle>> &conns)
{
    int n = 0;
    for (const auto &c : conns) n += c->Cut() ? 1 : 0;
    return n;
}

class WebServerDoors : public testweb::ServerFixture {
protected:
    void TearDown() override
    {
        if (started_) {
            lighttpd_shutdown(1);
            EXPECT_TRUE(WaitFor([] { return lighttpd_isServerClose(); }));
        }
        ServerFixture::TearDown();
    }
    void Start(const std::string &extra = "") { ASSERT_NO_FATAL_FAILURE(StartServer(extra)); }
};

// Every kind of link the document root can hold, judged for a client with
// and without what a download needs.
TEST_F(WebServerDoors, APathReachesOnlyTheRootAndTheExportsByAnySpelling)
{
    const fs::path root = Path_Resolve(WEB_DOC_ROOT);
    const fs::path exports = Path_Resolve(WEB_EXPORT_DIR);
    testcommon::WriteText(exports / "3_log.tar.bz2", "archive\n");
    testcommon::WriteText(Path_Resolve("/ombrix_data/auth.user"), "admin:secret\n");
    testcommon::WriteText(root / "pages/inner.html", "<p/>\n");
    fs::create_directories(root / "download");
    fs::create_directories(root / "3");
    fs::create_directory_symlink("..", root / "3/proxy");
    fs::create_symlink(exports / "3_log.tar.bz2", root / "download/3_log.tar.bz2");  // as an export makes it
    fs::create_symlink(Path_Resolve("/ombrix_data/auth.user"), root / "download/users");
    fs::create_symlink(Path_Resolve("/ombrix_data/auth.user"), root / "users.txt");
    fs::create_symlink(exports / "3_log.tar.bz2", root / "log.tar.bz2");
    fs::create_symlink(root / "pages/inner.html", root / "inner.html");
    fs::create_directory_symlink(Path_Resolve("/ombrix_data"), root / "data");

    struct Case_st {
        const char *path;
        bool isProtected;
        bool withoutLogin;
        bool withLogin;
    };
    const Case_st cases[] = {
        {"/index.html", false, true, true},
        {"/3/proxy/index.html", false, true, true},
        {"/inner.html", false, true, true},  // a link within the root
        {"/download/3_log.tar.bz2", true, false, true},
        {"/download/./3_log.tar.bz2", true, false, true},
        {"//download/3_log.tar.bz2", true, false, true},
        {"/x/../download/3_log.tar.bz2", true, false, true},
        {"/%64ownload/3_log.tar.bz2", true, false, true},
        {"/download%2F3_log.tar.bz2", true, false, true},
        {"/3/proxy/download/3_log.tar.bz2", true, false, true},
        {"/download/", true, false, true},
        {"/download/missing", true, false, true},  // the server answers 404 then
        {"/download/users", true, false, false},   // leads elsewhere than the exports
        {"/users.txt", false, false, false},       // out of the root
        {"/log.tar.bz2", false, false, false},     // the exports only through download/
        {"/data/auth.user", false, false, false},  // through a folder link out of the root
        {"/../ombrix_data/auth.user", true, false, false},
        {"/%2e%2e/ombrix_data/auth.user", true, false, false},
    };
    for (const Case_st &c : cases) {
        EXPECT_EQ(web_IsProtectedFile(c.path), c.isProtected) << c.path;
        EXPECT_EQ(web_FileAllowed(c.path, false), c.withoutLogin) << c.path;
        EXPECT_EQ(web_FileAllowed(c.path, true), c.withLogin) << c.path;
    }
}

// Strangers on three addresses want 24 connections: together they hold 16
// (32 workers, 8 kept for trusted peers, 8 for addresses that logged in);
// the address that logged in opens its 8 beside them, and once it logs out
// it is a stranger again, with a fair part of the strangers' places.
TEST_F(WebServerDoors, StrangersHoldTheirShareAndALoggedInAddressItsOwn)
{
    // A long head time-out: a connection cut by the shares is told apart
    // from one that timed out.
    ASSERT_NO_FATAL_FAILURE(Start(R"(, "head_timeout_ms": 30000)"));
    const char *operatorAddress = "127.0.0.3";
    const std::string token =
        Token(testcommon::HttpPost(port_, "/Login.w", R"({"username":"admin","password":"secret"})", operatorAddress));
    ASSERT_EQ(token.size(), 32u);
    EXPECT_TRUE(web_AddressLoggedIn(0x7F000003));
    EXPECT_FALSE(web_AddressLoggedIn(0x7F000004));

    std::vector<std::unique_ptr<Idle>> strangers;
    for (const char *from : {"127.0.0.4", "127.0.0.5", "127.0.0.6"})
        for (int i = 0; i < 8; ++i) strangers.push_back(std::make_unique<Idle>(port_, from));
    // A trusted request is judged after every one of them.
    EXPECT_EQ(Code(testcommon::HttpPost(port_, "/Beat.w", "")), 0);
    EXPECT_TRUE(WaitFor([&] { return CutCount(strangers) >= 8; }));
    EXPECT_EQ(Code(testcommon::HttpPost(port_, "/Beat.w", "")), 0);
    EXPECT_EQ(CutCount(strangers), 8);

    // The operator's address: 7 idle connections and a command beside them.
    std::vector<std::unique_ptr<Idle>> own;
    for (int i = 0; i < 7; ++i) own.push_back(std::make_unique<Idle>(port_, operatorAddress));
    const auto answered = testcommon::HttpPost(port_, "/GetModules", R"({"token":")" + token + "\"}", operatorAddress);
    EXPECT_EQ(answered.status, 200);
    EXPECT_EQ(Code(answered), 0);
    EXPECT_EQ(CutCount(own), 0);
    // Its own share is 8, as any address's.
    own.push_back(std::make_unique<Idle>(port_, operatorAddress));
    own.push_back(std::make_unique<Idle>(port_, operatorAddress));
    EXPECT_EQ(Code(testcommon::HttpPost(port_, "/Beat.w", "")), 0);
    EXPECT_TRUE(WaitFor([&] { return CutCount(own) >= 1; }));
    EXPECT_EQ(CutCount(own), 1);

    // Logged out, the address is a stranger among three that hold the 16
    // places: (.4, .5, .6) hold 16 with .6 at 5, the others 6 and 5, as each
    // newcomer took its place from the address holding the most while that
    // one held two more. The fourth address takes places the same way: with
    // 3 it takes a 4th from an address holding 5; with 4 none holds 6.
    own.clear();
    // (Its connections may linger at the server a moment: the logout waits for a place.)
    EXPECT_TRUE(WaitFor([&] {
        return Code(testcommon::HttpPost(port_, "/Logout.w", R"({"token":")" + token + "\"}", operatorAddress)) == 0;
    }));
    EXPECT_FALSE(web_AddressLoggedIn(0x7F000003));
    for (int i = 0; i < 5; ++i) own.push_back(std::make_unique<Idle>(port_, operatorAddress));
    EXPECT_EQ(Code(testcommon::HttpPost(port_, "/Beat.w", "")), 0);
    EXPECT_TRUE(WaitFor([&] { return CutCount(own) >= 1; }));
    EXPECT_EQ(Code(testcommon::HttpPost(port_, "/Beat.w", "")), 0);
    // Which of its five goes depends on the order the server meets them in,
    // not the order they were opened in: the count is the rule.
    EXPECT_EQ(CutCount(own), 1);
    EXPECT_EQ(CutCount(strangers), 12);
    // Gone, the strangers make room again.
    strangers.clear();
    own.clear();
    EXPECT_TRUE(WaitFor([&] { return Code(testcommon::HttpPost(port_, "/Beat.w", "", operatorAddress)) == 0; }));
}

// A body is judged over what has arrived once a head time-out has passed:
// one at half again the minimum rate is read whole, however its pieces fall
// in the server's reads; one at half the minimum is cut with 408.
TEST_F(WebServerDoors, ABodyAboveTheMinimumRateIsServedAndOneBelowItCut)
{
    ASSERT_NO_FATAL_FAILURE(Start(R"(, "head_timeout_ms": 500, "body_min_rate": 1024)"));
    const std::string body = "{}" + std::string(7678, ' ');
    const std::string request = "POST /Beat.w HTTP/1.1\r\nHost: card\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n";
    struct Case_st {
        size_t perTenth;  // bytes every 100 ms
        int status;
    };
    for (const Case_st c : {Case_st{154, 200}, Case_st{51, 408}}) {
        SCOPED_TRACE(c.perTenth * 10);
        testcommon::RawConn conn(port_, "127.0.0.1");
        ASSERT_TRUE(conn.Open());
        ASSERT_EQ(conn.SendNow(request), static_cast<ssize_t>(request.size()));
        std::string got;
        bool closed = false;
        for (size_t sent = 0; sent < body.size() && !closed; sent += c.perTenth) {
            conn.SendNow(std::string_view(body).substr(sent, c.perTenth));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            closed = conn.Drain(&got);
        }
        EXPECT_TRUE(WaitFor([&] { return conn.Drain(&got); }));
        EXPECT_TRUE(got.starts_with("HTTP/1.1 " + std::to_string(c.status))) << got;
    }
}

// A client cut for a slow body that goes on sending holds its worker while
// the server reads what it sends before closing: it keeps its place till
// then, so that 8 such connections are all an address holds.
TEST_F(WebServerDoors, ACutClientStillSendingKeepsItsPlaceUntilTheClose)
{
    ASSERT_NO_FATAL_FAILURE(Start(R"(, "head_timeout_ms": 500)"));
    const char *from = "127.0.0.9";
    std::vector<std::unique_ptr<Idle>> conns;
    std::vector<std::string> replies(8);
    for (int i = 0; i < 8; ++i) {
        conns.push_back(std::make_unique<Idle>(port_, from));
        conns.back()->SendNow("POST /Beat.w HTTP/1.1\r\nHost: card\r\nContent-Length: 100000\r\n\r\n{");
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done.load()) {
            for (const auto &c : conns) c->SendNow("x");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    EXPECT_TRUE(WaitFor([&] {
        bool all = true;
        for (size_t i = 0; i < conns.size(); ++i) {
            conns[i]->Drain(&replies[i]);
            all = all && replies[i].starts_with("HTTP/1.1 408");
        }
        return all;
    }));
    Idle ninth(port_, from);
    EXPECT_EQ(Code(testcommon::HttpPost(port_, "/Beat.w", "")), 0);
    EXPECT_TRUE(WaitFor([&] { return ninth.Cut(); }));
    done.store(true);
    trickle.join();
    // Once they stop, the server closes them and the address is served again.
    conns.clear();
    EXPECT_TRUE(WaitFor([&] { return testcommon::HttpPost(port_, "/Beat.w", "{}", from).status == 200; }));
}

}  // namespace
