// The simulated card's web server tried from outside as a stranger would: the
// files the export commands offer, workers held by strangers beside a
// logged-in operator, and request framing the server must not guess at.
#include "common/http_client.h"
#include "common/raw_conn.h"
#include "system/card_process.h"

#include "core/tools.h"
#include "core/platform.h"
#include "si/nit.h"
#include "tsmodel/store.h"
#include "tsmodel/tsconfig.h"

#include <cJSON.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;
using Clock = std::chrono::steady_clock;

Json Parse(const std::string &text) { return Json(cJSON_Parse(text.c_str()), cJSON_Delete); }

double Code(const testcommon::HttpReply &r)
{
    const Json j = Parse(r.body);
    const cJSON *c = cJSON_GetObjectItem(j.get(), "code");
    return cJSON_IsNumber(c) ? c->valuedouble : -1;
}

std::string DataString(const testcommon::HttpReply &r, const char *key)
{
    const Json j = Parse(r.body);
    const cJSON *v = cJSON_GetObjectItem(cJSON_GetObjectItem(j.get(), "data"), key);
    return cJSON_IsString(v) ? v->valuestring : "";
}

// The card's web face from one loopback address.
struct Face {
    unsigned short port;
    std::string card;  // the card's own address
    testcommon::HttpReply Raw(const std::string &request, const char *from) const
    {
        return testcommon::HttpRaw(port, request, from, card.c_str());
    }
    testcommon::HttpReply Post(const std::string &path, const std::string &body, const char *from) const
    {
        return Raw(testcommon::PostText(path, body), from);
    }
    testcommon::HttpReply Fetch(const char *method, const std::string &path, const char *from) const
    {
        return Raw(std::string(method) + " " + path + " HTTP/1.1\r\nHost: card\r\nConnection: close\r\n\r\n", from);
    }
    std::string Login(const char *from) const
    {
        return DataString(Post("/Login.w", R"({"username":"admin","password":"secret"})", from), "token");
    }
};

// A connection of our own, from a loopback address, sending when told.
class Conn : public testcommon::RawConn {
public:
    Conn(const Face &face, const char *from) : RawConn(face.port, from, face.card.c_str()) {}
    // False once the server has cut the connection (or it never opened).
    bool Send(std::string_view text)
    {
        if (!Open() || Cut()) return false;
        const ssize_t n = SendNow(text);
        return n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK;
    }
    bool Cut() { return !Open() || Drain(); }
};

// Stranger addresses, each holding a number of connections on its own
// thread: idle ones (the head never comes) or ones sending a legal slow body,
// each reopened as soon as the server cuts it.
class Strangers {
public:
    enum class Kind { kIdle, kSlowBody };
    Strangers(const Face &face, std::vector<std::string> addresses, int each, Kind kind)
        : face_(face), addresses_(std::move(addresses)), each_(each), kind_(kind), thread_([this] { Run(); })
    {
    }
    ~Strangers()
    {
        done_.store(true);
        thread_.join();
    }
    Strangers(const Strangers &) = delete;
    Strangers &operator=(const Strangers &) = delete;
    int Reopened() const { return reopened_.load(); }
    // Connections open (not cut) for at least the last second.
    int Holding() const { return holding_.load(); }

private:
    static constexpr const char *kHead = "POST /Beat.w HTTP/1.1\r\nHost: card\r\nContent-Length: 60000\r\n\r\n";
    struct Slot_st {
        std::unique_ptr<Conn> conn;
        Clock::time_point since;
    };
    void Open(Slot_st &s, const std::string &from)
    {
        s.conn = std::make_unique<Conn>(face_, from.c_str());
        s.since = Clock::now();
        if (kind_ == Kind::kSlowBody) s.conn->Send(kHead);
    }
    void Run()
    {
        std::vector<std::pair<std::string, Slot_st>> slots;
        for (const std::string &a : addresses_)
            for (int i = 0; i < each_; ++i) {
                slots.emplace_back(a, Slot_st{});
                Open(slots.back().second, a);
            }
        // 150 bytes every 100 ms: 1,500 B/s, above the card's minimum body rate.
        const std::string piece(150, ' ');
        while (!done_.load()) {
            int holding = 0;
            for (auto &[from, s] : slots) {
                const bool alive = kind_ == Kind::kSlowBody ? s.conn->Send(piece) : !s.conn->Cut();
                if (!alive) {
                    Open(s, from);
                    ++reopened_;
                } else if (Clock::now() - s.since >= std::chrono::seconds(1)) {
                    ++holding;
                }
            }
            holding_.store(holding);
            std::this_thread::sleep_for(std::chrono::milliseconds(kind_ == Kind::kSlowBody ? 100 : 5));
        }
    }

    const Face &face_;
    std::vector<std::string> addresses_;
    int each_;
    Kind kind_;
    std::atomic<bool> done_{false};
    std::atomic<int> reopened_{0};
    std::atomic<int> holding_{0};
    std::thread thread_;
};

// Sends the request at `rate` bytes a second (a tenth of it every 100 ms,
// the pace of a slow link) and reads the reply until the server closes.
testcommon::HttpReply SlowRequest(const Face &face, const std::string &request, const char *from, size_t rate)
{
    Conn c(face, from);
    std::string got;
    const size_t piece = rate / 10;
    for (size_t sent = 0; sent < request.size(); sent += piece) {
        if (!c.Send(std::string_view(request).substr(sent, piece))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto end = Clock::now() + testcommon::Scaled(std::chrono::seconds(10));
    while (!c.Drain(&got) && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    testcommon::HttpReply r;
    if (got.compare(0, 9, "HTTP/1.1 ") != 0) return r;
    r.status = std::stoi(got.substr(9, 3));
    const size_t head = got.find("\r\n\r\n");
    r.head = got.substr(0, head);
    if (head != std::string::npos) r.body = got.substr(head + 4);
    return r;
}

// A multipart upload of `size` bytes in all, one file part of filler.
std::string UploadRequest(const std::string &target, size_t size)
{
    const std::string boundary = "----doors";
    const std::string lead = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"t.table\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    const std::string body = lead + std::string(size - lead.size() - tail.size(), 'u') + tail;
    return testcommon::PostText(target, body, "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n");
}

// The simulated DVB-S2 card in slot 3 (its own address 127.0.0.14) with an
// account "admin", more profile members in `extra` (each led by a comma);
// waits until it serves.
bool StartPlainCard(systest::CardProcess &card, Face *face, const std::string &extra = "")
{
    face->port = testcommon::FreeLoopbackPort();
    face->card = "127.0.0.14";
    testcommon::WriteText(card.Profile(),
                          R"({"card": {"slot": 3}, "web_port": )" + std::to_string(face->port) + extra + "}\n");
    testcommon::WriteText(card.root() / "ombrix_data/auth.user", "admin:secret\n");
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    return card.started() &&
           card.WaitFor([&] { return face->Post("/Beat.w", "", "127.0.0.1").status == 200; }, std::chrono::seconds(60),
                        std::chrono::milliseconds(100)) == systest::Wait::kFound;
}

TEST(WebDoorsCard, ExportedFilesNeedAValidTokenInEverySpelling)
{
    systest::CardProcess card("web_doors_export_");
    ASSERT_FALSE(card.root().empty());
    const std::string net = "127.0." + std::to_string(20 + (getpid() + 113) % 200) + ".";
    Face face{testcommon::FreeLoopbackPort(), net + "14"};
    std::ofstream(card.Profile()) << "{\"card\": {\"slot\": 3, \"board_value\": 6, \"port_count\": 2}, \"web_port\": "
                                  << face.port << ", \"snmp_port\": " << testcommon::FreeLoopbackPort()
                                  << ", \"addresses\": {\"backboard\": \"" << net << "10\", \"card_base\": \"" << net
                                  << "11\", \"fallback_backboard\": \"" << net << "10\", \"fallback_card_base\": \""
                                  << net << "11\"}}";
    testcommon::WriteText(card.root() / "ombrix_data/auth.user", "admin:secret\n");
    // The MIB files installed beside the application, as on the card.
    fs::create_directories(card.root() / "ombrix_app/app/MIBs");
    for (const auto &e : fs::directory_iterator(fs::path(SOURCE_DIR) / "data/MIBs"))
        if (e.path().extension() == ".txt")
            fs::copy_file(e.path(), card.root() / "ombrix_app/app/MIBs" / e.path().filename());
    // One output TS with a NIT, for the NIT export.
    Platform_SetRoot(card.root().string());
    TSParam_st &s = *TSP_GetTSParamHandle();
    const TSInfoInitNum_st defaults{};
    ASSERT_EQ(TSP_InitTSInfo(&s, &defaults), 0u);
    OutputTS_st &t = s.pOutputTS[0];
    t = OutputTS_st{};
    t.u8Valid = 1;
    t.u8Slot = 3;
    t.u16TSID = 0x100;
    t.u16FirstProgIndex = t.u16FirstOtherPIDIndex = t.u16FirstEMMPIDIndex = t.u16EMMSelectIndex = 0xFFFF;
    t.u16NITIndex = t.u16BATIndex = t.u16ReservedTableHead40 = t.u16OtherNITIndex = t.u16OtherSDTIndex = 0xFFFF;
    t.u16FirstDescIndex = t.u16TOTIndex = 0xFFFF;
    std::vector<u8> nit = {0x40, 0xF0, 18, 0x12, 0x34, 0xC7, 0, 0, 0xF0, 5, 0x40, 3, 'N', 'e', 't', 0xF0, 0};
    const u32 crc = Common_CRCCalculate(nit.data(), static_cast<u32>(nit.size()), 0);
    for (int i = 3; i >= 0; --i) nit.push_back(static_cast<u8>(crc >> (8 * i)));
    ASSERT_EQ(TSP_LinkNITSections(&s, 0, nit.data(), static_cast<u32>(nit.size())), 0u);
    ASSERT_EQ(TSP_StoreTSConfiguration(), 0u);

    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    ASSERT_EQ(card.WaitFor([&] { return Code(face.Post("/Beat.w", "", "127.0.0.1")) == 0; }, std::chrono::seconds(60),
                           std::chrono::milliseconds(100)),
              systest::Wait::kFound)
        << card.DeviceLog();

    // The operator on a second loopback address runs the three exports.
    const char *stranger = "127.0.0.2";
    const std::string token = face.Login(stranger);
    ASSERT_EQ(token.size(), 32u);
    const auto logs = face.Post("/ExportLogs.w", R"({"token":")" + token + "\"}", stranger);
    const auto mibs = face.Post("/ExportMibs.w", R"({"token":")" + token + "\"}", stranger);
    const auto table =
        face.Post("/ExportSiTable.w", R"({"token":")" + token + R"(","tableid":64,"port":0,"channel":0})", stranger);
    ASSERT_EQ(Code(logs), 0) << logs.body;
    ASSERT_EQ(Code(mibs), 0) << mibs.body;
    ASSERT_EQ(Code(table), 0) << table.body;
    const std::vector<std::string> uris = {DataString(logs, "uri"), DataString(mibs, "uri"), DataString(table, "uri")};
    EXPECT_TRUE(uris[0].ends_with("_log.tar.bz2")) << uris[0];
    EXPECT_TRUE(uris[1].ends_with("_MIB.tar.gz")) << uris[1];
    EXPECT_EQ(uris[2], "download/TS1_NIT.table");

    // The slot folders the card made, each with its "proxy" link to the root.
    const fs::path web = card.root() / "ombrix_app/web";
    std::vector<std::string> slots;
    for (const auto &e : fs::directory_iterator(web))
        if (fs::is_symlink(e.path() / "proxy")) slots.push_back(e.path().filename().string());
    ASSERT_FALSE(slots.empty());

    const std::string wrong(32, 'a');
    for (const std::string &uri : uris) {
        SCOPED_TRACE(uri);
        ASSERT_TRUE(uri.starts_with("download/"));
        const std::string name = uri.substr(std::string("download/").size());
        // The entry is the export's link into the card's tmp/.
        ASSERT_TRUE(fs::is_symlink(web / uri));
        const fs::path target = fs::canonical(web / uri);
        EXPECT_EQ(target.parent_path(), fs::canonical(card.root() / "tmp"));
        const std::string content = testcommon::ReadText(target);
        ASSERT_FALSE(content.empty());

        std::vector<std::string> spellings = {"/" + uri, "/download/./" + name, "//download/" + name,
                                              "/x/../download/" + name, "/%64ownload/" + name,
                                              "/download%2F" + name};
        for (const std::string &slot : slots) spellings.push_back("/" + slot + "/proxy/download/" + name);
        for (const std::string &path : spellings) {
            for (const char *method : {"GET", "HEAD"}) {
                for (const std::string &query : {std::string(), "?token=" + wrong, std::string("?token=")}) {
                    const auto r = face.Fetch(method, path + query, stranger);
                    EXPECT_EQ(r.status, 403) << method << " " << path << query;
                    EXPECT_EQ(r.body.find(content.substr(0, 16)), std::string::npos) << method << " " << path;
                }
            }
        }
        // With the token, each spelling the server resolves gives the file.
        std::vector<std::string> served = {"/" + uri, "/download/./" + name};
        for (const std::string &slot : slots) served.push_back("/" + slot + "/proxy/download/" + name);
        for (const std::string &path : served) {
            const auto got = face.Fetch("GET", path + "?token=" + token, stranger);
            EXPECT_EQ(got.status, 200) << path;
            EXPECT_TRUE(got.body == content) << path << ": " << got.body.size() << " bytes of " << content.size();
            EXPECT_EQ(face.Fetch("HEAD", path + "?token=" + token, stranger).status, 200) << path;
        }
        // The trusted peer needs no token.
        EXPECT_TRUE(face.Fetch("GET", "/" + uri, "127.0.0.1").body == content);
    }

    // A link that leads out of the document root serves nobody, a download
    // entry leading elsewhere than the exports neither.
    const fs::path secret = card.root() / "ombrix_data/auth.user";
    fs::create_symlink(secret, web / "leak.txt");
    fs::create_symlink(secret, web / "download/leak.txt");
    EXPECT_EQ(face.Fetch("GET", "/leak.txt", "127.0.0.1").status, 403);
    EXPECT_EQ(face.Fetch("GET", "/leak.txt", stranger).status, 403);
    EXPECT_EQ(face.Fetch("GET", "/download/leak.txt", "127.0.0.1").status, 403);
    EXPECT_EQ(face.Fetch("GET", "/download/leak.txt?token=" + token, stranger).status, 403);
    // The page of our own stays open to everyone.
    EXPECT_EQ(face.Fetch("GET", "/", stranger).status, 200);
}

// Two stranger addresses holding 8 connections each, idle and then with slow
// bodies: the operator logged in on a third address has every request answered
// at once all the while.
TEST(WebDoorsCard, ALoggedInOperatorIsServedBesideStrangersHoldingConnections)
{
    systest::CardProcess card("web_doors_pool_");
    ASSERT_FALSE(card.root().empty());
    Face face{};
    ASSERT_TRUE(StartPlainCard(card, &face)) << card.DeviceLog();
    const char *operatorAddress = "127.0.0.3";
    const std::string token = face.Login(operatorAddress);
    ASSERT_EQ(token.size(), 32u);
    const std::string body = R"({"token":")" + token + "\"}";

    for (const Strangers::Kind kind : {Strangers::Kind::kIdle, Strangers::Kind::kSlowBody}) {
        SCOPED_TRACE(kind == Strangers::Kind::kIdle ? "idle strangers" : "slow-body strangers");
        Strangers strangers(face, {"127.0.0.4", "127.0.0.5"}, 8, kind);
        // Until the strangers hold connections and have been cut and come
        // back (the idle ones at their head time-out), and 20 requests at least.
        const auto end = Clock::now() + testcommon::Scaled(std::chrono::seconds(30));
        int asked = 0, answered = 0;
        std::chrono::milliseconds slowest{0};
        bool held = false;
        while (Clock::now() < end && (asked < 20 || !held || strangers.Reopened() < 16)) {
            held = held || strangers.Holding() > 0;
            const auto start = Clock::now();
            const auto r = face.Post("/GetAutoScanEnable.w", body, operatorAddress);
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            ++asked;
            if (r.status == 200 && Code(r) == 0) ++answered;
            else ADD_FAILURE() << "request " << asked << ": status " << r.status << " " << r.body;
            slowest = std::max(slowest, took);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(held) << "the strangers never held a connection";
        EXPECT_GE(strangers.Reopened(), 16);
        EXPECT_GE(asked, 20);
        EXPECT_EQ(answered, asked);
        EXPECT_LT(slowest, testcommon::Scaled(std::chrono::milliseconds(1000))) << slowest.count() << " ms";
        ::testing::Test::RecordProperty(kind == Strangers::Kind::kIdle ? "slowest_ms_idle" : "slowest_ms_slow_body",
                                        static_cast<int>(slowest.count()));
    }
    EXPECT_TRUE(card.Alive());
}

// Four stranger addresses of 8 connections each, two idle and two with slow
// bodies, hold every place strangers may: a new operator still logs in at
// once on every try over 30 s (each try from an address that is not logged
// in), and the operator already logged in sends a 20,000 B command body and
// a 100,000 B upload at 5,000 B/s, both served.
void NewcomerBesideStrangers(const std::string &extra)
{
    systest::CardProcess card("web_doors_newcomer_");
    ASSERT_FALSE(card.root().empty());
    Face face{};
    ASSERT_TRUE(StartPlainCard(card, &face, extra)) << card.DeviceLog();
    const char *operatorAddress = "127.0.0.3";
    const std::string token = face.Login(operatorAddress);
    ASSERT_EQ(token.size(), 32u);

    Strangers idle(face, {"127.0.0.4", "127.0.0.5"}, 8, Strangers::Kind::kIdle);
    Strangers slow(face, {"127.0.0.6", "127.0.0.7"}, 8, Strangers::Kind::kSlowBody);
    ASSERT_EQ(card.WaitFor([&] { return idle.Holding() > 0 && slow.Holding() > 0; }, std::chrono::seconds(30),
                           std::chrono::milliseconds(50)),
              systest::Wait::kFound);

    // The slow bodies, beside the logins.
    testcommon::HttpReply command, upload;
    std::thread slowBodies([&] {
        std::string body = R"({"token":")" + token + "\"}";
        body += std::string(20000 - body.size(), ' ');
        ASSERT_EQ(body.size(), 20000u);
        command = SlowRequest(face, testcommon::PostText("/GetAutoScanEnable.w", body), operatorAddress, 5000);
        upload = SlowRequest(face,
                             UploadRequest("/ImportSiTable.w?port=0&channel=0&tableid=64&token=" + token, 100000),
                             operatorAddress, 5000);
    });

    const auto end = Clock::now() + std::chrono::seconds(30);
    int tries = 0, loggedIn = 0;
    std::chrono::milliseconds slowest{0};
    while (Clock::now() < end) {
        const std::string from = "127.0.0." + std::to_string(20 + tries % 8);
        const auto start = Clock::now();
        const auto r = face.Post("/Login.w", R"({"username":"admin","password":"secret"})", from.c_str());
        slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start));
        ++tries;
        const std::string t = DataString(r, "token");
        if (r.status == 200 && Code(r) == 0 && t.size() == 32) ++loggedIn;
        else ADD_FAILURE() << "try " << tries << " from " << from << ": status " << r.status << " " << r.body;
        // Logged out again, the address is a newcomer at its next turn.
        EXPECT_EQ(Code(face.Post("/Logout.w", R"({"token":")" + t + "\"}", from.c_str())), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    slowBodies.join();
    EXPECT_GE(tries, 20);
    EXPECT_EQ(loggedIn, tries);
    EXPECT_LT(slowest, testcommon::Scaled(std::chrono::milliseconds(1000))) << slowest.count() << " ms";
    EXPECT_GE(idle.Reopened() + slow.Reopened(), 16) << "the strangers were never refused";

    EXPECT_EQ(command.status, 200) << command.head;
    EXPECT_EQ(Code(command), 0) << command.body;
    // The upload reached its command, which judged the file (not a NIT here).
    EXPECT_EQ(upload.status, 200) << upload.head;
    EXPECT_GE(Code(upload), 0) << upload.body;
    EXPECT_TRUE(card.Alive());
}

TEST(WebDoorsCard, ANewOperatorLogsInBesideStrangersAndSlowLegalBodiesAreServed)
{
    // 127.0.0.1 trusted, as on the default profile, and not, as on the ABS-S one.
    for (const char *extra : {"", R"(, "web_trust_loopback": false)"}) {
        SCOPED_TRACE(*extra != '\0' ? "every client logs in" : "loopback trusted");
        NewcomerBesideStrangers(extra);
    }
}

// Five failed logins lock an address for its minute: single failures from
// 32 other addresses after it, more than the card keeps count of, leave the
// lock, and the right password from there is still refused at once.
TEST(WebDoorsCard, ALockedAddressStaysLockedWhateverOtherAddressesDo)
{
    systest::CardProcess card("web_doors_lock_");
    ASSERT_FALSE(card.root().empty());
    Face face{};
    ASSERT_TRUE(StartPlainCard(card, &face)) << card.DeviceLog();
    const std::string wrong = R"({"username":"admin","password":"wrong!"})";
    const std::string right = R"({"username":"admin","password":"secret"})";
    const char *locked = "127.0.0.7";
    // The fourth failure leaves the right password working; the fifth locks.
    const char *below = "127.0.0.8";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Code(face.Post("/Login.w", wrong, below)), 1031);
    EXPECT_EQ(Code(face.Post("/Login.w", right, below)), 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Code(face.Post("/Login.w", wrong, locked)), 1031) << i;
    EXPECT_EQ(Code(face.Post("/Login.w", right, locked)), 1027);
    for (int i = 0; i < 32; ++i) {
        const std::string from = "127.0.0." + std::to_string(100 + i);
        EXPECT_EQ(Code(face.Post("/Login.w", wrong, from.c_str())), 1031) << from;
    }
    EXPECT_EQ(Code(face.Post("/Login.w", right, locked)), 1027);
    EXPECT_EQ(Code(face.Post("/Login.w", right, "127.0.0.9")), 0);
}

// A client logging in again with the same name from the same address takes
// its own earlier session's place: 16 such logins leave an operator on
// another address logged in. 16 sessions of different clients still hold,
// and a 17th ends the one idle longest.
TEST(WebDoorsCard, RepeatedLoginsOfOneClientEndNoOtherSession)
{
    systest::CardProcess card("web_doors_sessions_");
    ASSERT_FALSE(card.root().empty());
    Face face{};
    ASSERT_TRUE(StartPlainCard(card, &face)) << card.DeviceLog();
    testcommon::WriteText(card.root() / "ombrix_data/auth.user", "admin:secret\noper:second\n");
    const auto live = [&](const std::string &token, const char *from) {
        return Code(face.Post("/GetAutoScanEnable.w", R"({"token":")" + token + "\"}", from)) == 0;
    };
    const auto login = [&](const char *name, const char *password, const char *from) {
        return DataString(face.Post("/Login.w", std::string(R"({"username":")") + name + R"(","password":")" +
                                                    password + "\"}",
                                    from),
                          "token");
    };
    const char *operatorAddress = "127.0.0.8";
    const char *client = "127.0.0.7";
    const std::string operatorToken = login("admin", "secret", operatorAddress);
    ASSERT_EQ(operatorToken.size(), 32u);
    std::vector<std::string> again;
    for (int i = 0; i < 16; ++i) again.push_back(login("admin", "secret", client));
    // Another name from the same address is another client.
    const std::string other = login("oper", "second", client);
    EXPECT_TRUE(live(operatorToken, operatorAddress));
    EXPECT_TRUE(live(again.back(), client));
    EXPECT_TRUE(live(other, client));
    for (int i = 0; i < 15; ++i) EXPECT_FALSE(live(again[static_cast<size_t>(i)], client)) << i;
    for (const auto &[t, from] : {std::pair{operatorToken, operatorAddress}, std::pair{again.back(), client},
                                 std::pair{other, client}})
        EXPECT_EQ(Code(face.Post("/Logout.w", R"({"token":")" + t + "\"}", from)), 0);

    // 16 clients hold 16 sessions; the 17th ends the first, idle longest.
    std::vector<std::string> from, tokens;
    for (int i = 0; i < 17; ++i) from.push_back("127.0.0." + std::to_string(40 + i));
    for (int i = 0; i < 16; ++i) tokens.push_back(login("admin", "secret", from[static_cast<size_t>(i)].c_str()));
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(live(tokens[static_cast<size_t>(i)], from[static_cast<size_t>(i)].c_str())) << i;
    tokens.push_back(login("admin", "secret", from[16].c_str()));
    EXPECT_FALSE(live(tokens[0], from[0].c_str()));
    for (int i = 1; i < 17; ++i)
        EXPECT_TRUE(live(tokens[static_cast<size_t>(i)], from[static_cast<size_t>(i)].c_str())) << i;
}

// Upload files a killed run left in the upload folder go at the next start;
// nothing else there does, nor a file of that name elsewhere.
TEST(WebDoorsCard, TheStartRemovesItsOwnUploadFilesAndNothingElse)
{
    systest::CardProcess card("web_doors_uploads_");
    ASSERT_FALSE(card.root().empty());
    const fs::path folder = card.root() / "var/tmp";
    fs::create_directories(folder);
    const std::vector<std::string> removed = {"lighttpd-upload-a1B2c3", "lighttpd-upload-ZZZZZZ",
                                              "lighttpd-upload-000000"};
    const std::vector<std::string> kept = {"lighttpd-upload-a1B2c", "lighttpd-upload-a1B2c34",
                                           "lighttpd-upload-a1B_c3", "xlighttpd-upload-a1B2c3",
                                           "lighttpd-upload-", "keep.bin"};
    for (const auto &n : removed) testcommon::WriteText(folder / n, "a package\n");
    for (const auto &n : kept) testcommon::WriteText(folder / n, "kept\n");
    // A link and a folder of the template's form, and the form elsewhere.
    const fs::path target = card.root() / "ombrix_data/target.bin";
    testcommon::WriteText(target, "target\n");
    fs::create_symlink(target, folder / "lighttpd-upload-Link00");
    fs::create_directories(folder / "lighttpd-upload-Dir000");
    testcommon::WriteText(card.root() / "ombrix_data/lighttpd-upload-a1B2c3", "elsewhere\n");

    Face face{};
    ASSERT_TRUE(StartPlainCard(card, &face)) << card.DeviceLog();
    for (const auto &n : removed) EXPECT_FALSE(fs::exists(fs::symlink_status(folder / n))) << n;
    for (const auto &n : kept) EXPECT_TRUE(fs::is_regular_file(folder / n)) << n;
    EXPECT_TRUE(fs::is_symlink(folder / "lighttpd-upload-Link00"));
    EXPECT_TRUE(fs::is_regular_file(target));
    EXPECT_TRUE(fs::is_directory(folder / "lighttpd-upload-Dir000"));
    EXPECT_TRUE(fs::exists(card.root() / "ombrix_data/lighttpd-upload-a1B2c3"));
}

TEST(WebDoorsCard, AmbiguousFramingIsRefusedAndAnUnfinishedHeadTimesOut)
{
    systest::CardProcess card("web_doors_framing_");
    ASSERT_FALSE(card.root().empty());
    Face face{};
    ASSERT_TRUE(StartPlainCard(card, &face)) << card.DeviceLog();
    const char *from = "127.0.0.1";  // trusted: only the framing decides
    const auto flag = [&] {
        const Json j = Parse(face.Post("/GetAutoScanEnable.w", R"({"token":"t"})", from).body);
        const cJSON *v = cJSON_GetObjectItem(cJSON_GetObjectItem(j.get(), "data"), "autoScanEnable");
        return cJSON_IsNumber(v) ? v->valueint : -1;
    };
    const int before = flag();
    ASSERT_GE(before, 0);
    const std::string set = R"({"token":"t","autoScanEnable":)" + std::to_string(before == 0 ? 1 : 0) + "}";
    const std::string length = std::to_string(set.size());

    const std::string self = face.card + ":" + std::to_string(face.port);
    struct Case_st {
        const char *what;
        std::string request;
    };
    const std::vector<Case_st> refused = {
        {"absolute form, another host", "GET http://card/index.html HTTP/1.1\r\nHost: card\r\n\r\n"},
        {"absolute form, this card", "GET http://" + self + "/index.html HTTP/1.1\r\nHost: " + self + "\r\n\r\n"},
        {"absolute form, a command", "POST http://" + self + "/SetAutoScanEnable.w HTTP/1.1\r\nHost: card\r\n"
                                     "Content-Length: " + length + "\r\n\r\n" + set},
        {"two lengths", "POST /SetAutoScanEnable.w HTTP/1.1\r\nHost: card\r\nContent-Length: " + length +
                            "\r\nContent-Length: 2\r\n\r\n" + set},
        {"two lengths, the other order", "POST /SetAutoScanEnable.w HTTP/1.1\r\nHost: card\r\nContent-Length: 2\r\n"
                                         "Content-Length: " + length + "\r\n\r\n" + set},
        {"a list of two lengths", "POST /SetAutoScanEnable.w HTTP/1.1\r\nHost: card\r\nContent-Length: " + length +
                                      ", 2\r\n\r\n" + set},
    };
    for (const Case_st &c : refused) {
        const auto r = face.Raw(c.request, from);
        EXPECT_EQ(r.status, 400) << c.what;
        EXPECT_NE(r.head.find("Connection: close"), std::string::npos) << c.what;
    }
    // None of them ran the command.
    EXPECT_EQ(flag(), before);
    // The same length twice is one framing.
    const auto same =
        face.Raw("POST /Beat.w HTTP/1.1\r\nHost: card\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\n{}", from);
    EXPECT_EQ(same.status, 200);
    EXPECT_EQ(Code(same), 0);

    // A head that never ends: 408 once its time is up; a malformed one stays 400.
    const auto start = Clock::now();
    const auto late = face.Raw("GET /index.html HTTP/1.1\r\nHost: card\r\n", from);
    EXPECT_EQ(late.status, 408) << late.head;
    EXPECT_TRUE(late.head.starts_with("HTTP/1.1 408")) << late.head;
    // The card's head time-out is 2 s by default.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900));
    EXPECT_EQ(face.Raw(std::string("GET /\x01 HTTP/1.1\r\nHost: card\r\n\r\n"), from).status, 400);
    EXPECT_TRUE(card.Alive());
}

}  // namespace
