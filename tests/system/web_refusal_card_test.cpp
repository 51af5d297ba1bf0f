// Whole process, from outside over HTTP: a request the card refuses changes
// nothing, in the live state, in its files and after a restart; what a
// stranger uploads stays out of the log; the start-up sweeps the temporaries
// a power cut left of every atomic write.
#include "common/http_client.h"
#include "system/card_process.h"
#include "system/saved_route.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <iconv.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

constexpr auto kLimit = std::chrono::seconds(90);
constexpr auto kEvery = std::chrono::milliseconds(100);

double Code(const Json &j)
{
    const cJSON *c = cJSON_GetObjectItemCaseSensitive(j.get(), "code");
    return cJSON_IsNumber(c) ? c->valuedouble : -1;
}

const cJSON *Data(const Json &j) { return cJSON_GetObjectItemCaseSensitive(j.get(), "data"); }

double Num(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsNumber(v) ? v->valuedouble : -1e300;
}

std::string Str(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsString(v) ? v->valuestring : "<none>";
}

// A simulated card of the profile given, on its own web port, answering.
class Card {
public:
    Card(const char *prefix, const std::string &card, unsigned slot) : process_(prefix), slot_(slot)
    {
        profile_ = R"({"card": )" + card + R"(, "web_port": )" + std::to_string(web_) + R"(, "snmp_port": )" +
                   std::to_string(testcommon::FreeLoopbackPort()) + "}\n";
    }
    systest::CardProcess &process() { return process_; }
    fs::path Data(const std::string &rel) const { return process_.root() / rel; }

    // Starts (or starts again) the card and waits until its web server answers.
    ::testing::AssertionResult Start()
    {
        if (process_.root().empty()) return ::testing::AssertionFailure() << "no root folder";
        testcommon::WriteText(process_.Profile(), profile_);
        process_.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
        if (!process_.started()) return ::testing::AssertionFailure() << "not started";
        if (process_.WaitFor([&] { return Code(Post("Beat.w", "")) == 0; }, kLimit, kEvery) != systest::Wait::kFound)
            return ::testing::AssertionFailure() << "not serving\n" << testcommon::ReadText(process_.Output());
        return ::testing::AssertionSuccess();
    }
    testcommon::HttpReply Raw(const std::string &path, const std::string &body, const std::string &headers = "") const
    {
        return testcommon::HttpRaw(web_, testcommon::PostText(path, body, headers), "127.0.0.1", address().c_str());
    }
    Json Post(const std::string &command, const std::string &body) const
    {
        return Json(cJSON_Parse(Raw("/" + command, body).body.c_str()), cJSON_Delete);
    }
    std::string address() const { return "127.0.0." + std::to_string(11 + slot_); }

private:
    systest::CardProcess process_;
    unsigned slot_;
    unsigned short web_ = testcommon::FreeLoopbackPort();
    std::string profile_;
};

// The "BissParams" part of the JSON copy, printed; empty when there is none.
std::string BissCopy(const fs::path &oid)
{
    Json root(cJSON_Parse(testcommon::ReadText(oid).c_str()), cJSON_Delete);
    const cJSON *biss = cJSON_GetObjectItemCaseSensitive(root.get(), "BissParams");
    if (biss == nullptr) return "";
    char *text = cJSON_PrintUnformatted(biss);
    std::string out = text != nullptr ? text : "";
    cJSON_free(text);
    return out;
}

// id and key text of every entry "GetBissList.w" shows.
std::vector<std::pair<int, std::string>> Keys(const Card &card)
{
    std::vector<std::pair<int, std::string>> out;
    const Json reply = card.Post("GetBissList.w", "{}");
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, cJSON_GetObjectItemCaseSensitive(Data(reply), "list"))
        out.emplace_back(static_cast<int>(Num(e, "id")), Str(e, "bisskey"));
    return out;
}

// The control word the FPGA's key table holds at an address, "" when none.
std::string ControlWord(const fs::path &file, int address)
{
    Json root(cJSON_Parse(testcommon::ReadText(file).c_str()), cJSON_Delete);
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, cJSON_GetObjectItemCaseSensitive(root.get(), "entries"))
        if (Num(e, "address") == address) return Str(e, "cw");
    return "";
}

// A directory with a file in it where a file was: no write replaces it.
void Block(const fs::path &file)
{
    fs::remove(file);
    fs::create_directories(file);
    testcommon::WriteText(file / "keep", "x\n");
}

constexpr const char *kDvbS2 = R"({"slot": 3, "board_value": 1, "port_count": 4})";

TEST(WebRefusalCard, BissKeysRefusedWhenNotStoredStayAsTheFilesHoldThemAlsoAfterARestart)
{
    Card card("web_refusal_biss_", kDvbS2, 3);
    ASSERT_TRUE(card.Start());
    const fs::path keyFile = card.Data("ombrix_data/qx_biss.config");
    const fs::path oid = card.Data("ombrix_data/oid.json");
    const fs::path fpga = card.Data("var/sim/fpga/biss-key.json");
    // Key 5, 11 11 11 11 11 11: control word 11 11 11 33 11 11 11 33.
    ASSERT_EQ(Code(card.Post("SetBissList.w", R"({"token":"t","list":[{"id":5,"bissmode":1,"bisskey":"111111111111"}]})")),
              0);
    const std::vector<std::pair<int, std::string>> old = {{5, "111111111111"}};
    ASSERT_EQ(Keys(card), old);
    const std::string file = testcommon::ReadText(keyFile);
    ASSERT_EQ(file.size(), 1408u);
    const std::string copy = BissCopy(oid);
    ASSERT_NE(copy.find("111111111111"), std::string::npos) << copy;
    ASSERT_EQ(card.process().WaitFor([&] { return ControlWord(fpga, 4) == "1111113311111133"; }, kLimit, kEvery),
              systest::Wait::kFound);

    // A body that parses but has no "list" (a typo) is refused; nothing is erased.
    for (const char *body : {R"({"token":"t","lst":[]})", R"({"token":"t"})", R"({"token":"t","list":{}})"}) {
        EXPECT_EQ(Code(card.Post("SetBissList.w", body)), 774) << body;
        EXPECT_EQ(Keys(card), old) << body;
        EXPECT_EQ(testcommon::ReadText(keyFile), file) << body;
        EXPECT_EQ(BissCopy(oid), copy) << body;
    }

    // The key file cannot be written: the new key is refused and not live.
    Block(keyFile);
    const Json refused =
        card.Post("SetBissList.w", R"({"token":"t","list":[{"id":5,"bissmode":1,"bisskey":"222222222222"}]})");
    EXPECT_NE(Code(refused), 0);
    EXPECT_NE(Code(refused), -1) << "an error reply";
    EXPECT_EQ(Keys(card), old);
    EXPECT_EQ(BissCopy(oid), copy);
    EXPECT_TRUE(fs::is_directory(keyFile));
    EXPECT_EQ(ControlWord(fpga, 4), "1111113311111133");

    // After a restart (the key file still a folder, the keys rebuilt from the
    // JSON copy) the old key is what the card holds.
    card.process().Stop();
    ASSERT_TRUE(card.Start());
    EXPECT_EQ(Keys(card), old);
    EXPECT_EQ(BissCopy(oid), copy);
    EXPECT_TRUE(fs::is_directory(keyFile));

    // Once the file can be written, the key goes in and is answered as success.
    fs::remove_all(keyFile);
    EXPECT_EQ(Code(card.Post("SetBissList.w", R"({"token":"t","list":[{"id":5,"bissmode":1,"bisskey":"222222222222"}]})")),
              0);
    EXPECT_EQ(Keys(card), (std::vector<std::pair<int, std::string>>{{5, "222222222222"}}));
    EXPECT_NE(BissCopy(oid).find("222222222222"), std::string::npos);
    // The page clears every key with an empty list.
    EXPECT_EQ(Code(card.Post("SetBissList.w", R"({"token":"t","list":[]})")), 0);
    EXPECT_TRUE(Keys(card).empty());
    EXPECT_EQ(testcommon::ReadText(keyFile), std::string(1408, '\0'));
}

// Level switches and module switches as "GetLog.w" and "GetModules" show them.
std::string Switches(const Card &card)
{
    std::string out;
    const Json log = card.Post("GetLog.w", R"({"token":"t","prelasttime":0})");
    const cJSON *s = cJSON_GetObjectItemCaseSensitive(Data(log), "log_setting");
    for (const char *k : {"error", "warning", "info", "debug"}) out += std::string(k) + "=" + std::to_string(static_cast<int>(Num(s, k))) + " ";
    const Json modules = card.Post("GetModules", "");
    const cJSON *m = nullptr;
    cJSON_ArrayForEach(m, cJSON_GetObjectItemCaseSensitive(Data(modules), "modulelist"))
        out += Str(m, "name") + "=" + std::to_string(static_cast<int>(Num(m, "value"))) + " ";
    return out;
}

TEST(WebRefusalCard, LogSwitchesRefusedOrNotStoredChangeNothing)
{
    Card card("web_refusal_log_", kDvbS2, 3);
    ASSERT_FALSE(card.process().root().empty());
    systest::WriteAllLevelsOn(card.process().root());
    ASSERT_TRUE(card.Start());
    const fs::path settings = card.Data("ombrix_data/logSetting.json");
    const std::string before = Switches(card);
    ASSERT_NE(before.find("error=1 warning=1 info=1 debug=1 "), std::string::npos) << before;
    ASSERT_NE(before.find(" WEB=1 "), std::string::npos) << before;
    const std::string file = testcommon::ReadText(settings);

    const std::string off = R"("modulelist":[{"id":0,"name":"WEB","value":0}])";
    for (const std::string &body : std::vector<std::string>{R"({"token":"t","error":0,"warning":0,"info":0})",
                                   R"({"token":"t",)" + off + "}",
                                   R"({"token":"t",)" + off + R"(,"error":0,"warning":0,"info":0,"debug":"0"})"}) {
        EXPECT_EQ(Code(card.Post("SetModulesAndlevel.w", body)), 774) << body;
        EXPECT_EQ(Switches(card), before) << body;
        EXPECT_EQ(testcommon::ReadText(settings), file) << body;
    }

    // The settings file cannot be written: refused, the switches stay.
    Block(settings);
    const std::string all = R"({"token":"t",)" + off + R"(,"error":0,"warning":0,"info":0,"debug":0})";
    const Json refused = card.Post("SetModulesAndlevel.w", all);
    EXPECT_NE(Code(refused), 0);
    EXPECT_NE(Code(refused), -1) << "an error reply";
    EXPECT_EQ(Switches(card), before);

    // Writable again: applied and stored.
    fs::remove_all(settings);
    EXPECT_EQ(Code(card.Post("SetModulesAndlevel.w",
                             R"({"token":"t",)" + off + R"(,"error":1,"warning":0,"info":1,"debug":0})")),
              0);
    const std::string after = Switches(card);
    EXPECT_NE(after.find("error=1 warning=0 info=1 debug=0 "), std::string::npos) << after;
    EXPECT_NE(after.find(" WEB=0 "), std::string::npos) << after;
    Json stored(cJSON_Parse(testcommon::ReadText(settings).c_str()), cJSON_Delete);
    EXPECT_EQ(Num(cJSON_GetObjectItemCaseSensitive(stored.get(), "LogLevel"), "WARNING"), 0);
    EXPECT_EQ(Num(cJSON_GetObjectItemCaseSensitive(stored.get(), "LogModule"), "WEB"), 0);
}

// The ABS-S card: TS-over-IP outputs of its own.
constexpr const char *kAbs = R"({"slot": 4, "board_value": 6, "port_count": 2})";

TEST(WebRefusalCard, RequestsWithBadValuesAnswerAnErrorAndChangeNothing)
{
    Card card("web_refusal_values_", kAbs, 4);
    ASSERT_FALSE(card.process().root().empty());
    systest::WriteAllLevelsOn(card.process().root());
    ASSERT_TRUE(card.Start());

    // The SI import: without its query, another table, a value that is no number.
    for (const std::string &query : std::vector<std::string>{"", "?", "?tableid=64", "?port=0&channel=0&tableid=65",
                                    "?port=-1&channel=0&tableid=64", "?port=0&channel=-2&tableid=64",
                                    "?port=&channel=0&tableid=64", "?port=0&channel=0"}) {
        const auto reply = card.Raw("/ImportSiTable.w" + query, "");
        EXPECT_EQ(reply.status, 200) << query;
        EXPECT_EQ(Code(Json(cJSON_Parse(reply.body.c_str()), cJSON_Delete)), 774) << query << ": " << reply.body;
    }
    EXPECT_EQ(card.process().DeviceLog().find("click Upload button!(Web_ImportOneSiTable)"), std::string::npos)
        << "nothing was imported";

    // Registers 0 to 65535 only; a negative address is not register 0.
    const auto read = [&](const std::string &address) {
        return card.Post("ReadReg.w", R"({"token":"t","address":)" + address + "}");
    };
    const double reg0 = Num(Data(read("0")), "value");
    const struct {
        const char *address;
        double code;
    } edges[] = {{"-1", 774}, {"-0.5", 774}, {"-70000", 774}, {"0", 0}, {"65535", 0}, {"65536", 774}, {"70000", 774}};
    for (const auto &e : edges) {
        EXPECT_EQ(Code(read(e.address)), e.code) << "ReadReg " << e.address;
        if (e.code == 0) continue;
        EXPECT_EQ(Code(card.Post("WriteReg.w", std::string(R"({"token":"t","address":)") + e.address +
                                                    R"(,"value":4660})")),
                  e.code)
            << "WriteReg " << e.address;
    }
    EXPECT_EQ(Num(Data(read("0")), "value"), reg0) << "register 0 unchanged";

    // An output address that is no address.
    const auto ipOf = [&] {
        const Json r = card.Post("GetIPOutputSettings.w", R"({"token":"t"})");
        const cJSON *port = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(Data(r), "portlist"), 0);
        return Str(cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(port, "channellist"), 0), "ip");
    };
    const std::string ip = ipOf();
    ASSERT_NE(ip, "<none>");
    for (const char *bad : {"999.1.1.1", "227.10.30.02", "1.2.3", "a.b.c.d", ""}) {
        const Json r = card.Post("SetIPOutputSetting.w",
                                 std::string(R"({"token":"t","portlist":[{"port":0,"channellist":[{"channel":0,"ip":")") +
                                     bad + R"(","dport":1234}]}]})");
        EXPECT_EQ(Code(r), 4) << bad;
        EXPECT_EQ(ipOf(), ip) << bad;
    }
    EXPECT_EQ(Code(card.Post("SetIPOutputSetting.w",
                             R"({"token":"t","portlist":[{"port":0,"channellist":[{"channel":0,"ip":"227.10.40.9"}]}]})")),
              0);
    EXPECT_EQ(ipOf(), "227.10.40.9");
}

TEST(WebRefusalCard, UploadedBytesStayOutOfTheLog)
{
    Card card("web_refusal_upload_", kDvbS2, 3);
    ASSERT_FALSE(card.process().root().empty());
    systest::WriteAllLevelsOn(card.process().root());
    ASSERT_TRUE(card.Start());
    // No part header: the upgrade stops at the search for it.
    const std::string first = "StrangersFirstLine-7f3a9c";
    const std::string body = first + "\r\nno header follows\r\nStrangersSecondLine\r\n";
    card.Raw("/Upgrade.w", body, "Content-Type: multipart/form-data; boundary=XyZ\r\n");
    ASSERT_EQ(card.process().WaitForLog("Upgrade first line", kLimit, kEvery), systest::Wait::kFound);
    EXPECT_NE(card.process().DeviceLog().find("Upgrade first line: " + std::to_string(first.size() + 2) + " bytes"),
              std::string::npos)
        << card.process().DeviceLog();
    // A second upload whose file name line is there but the header never ends.
    const std::string named = first + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"x.bin\"\r\nabc";
    card.Raw("/Upgrade.w", named, "Content-Type: multipart/form-data; boundary=XyZ\r\n");
    ASSERT_EQ(card.process().WaitFor(
                  [&] {
                      const std::string log = card.process().DeviceLog();
                      return log.find("Upgrade first line") != log.rfind("Upgrade first line");
                  },
                  kLimit, kEvery),
              systest::Wait::kFound);
    EXPECT_NE(card.process().DeviceLog().find("no end of the part header"), std::string::npos);
    for (const fs::directory_entry &f : fs::recursive_directory_iterator(card.process().root())) {
        if (!f.is_regular_file() || f.path().string().find("log") == std::string::npos) continue;
        const std::string text = testcommon::ReadText(f.path());
        EXPECT_EQ(text.find("StrangersFirstLine"), std::string::npos) << f.path();
        EXPECT_EQ(text.find("StrangersSecondLine"), std::string::npos) << f.path();
    }
    const Json log = card.Post("GetLog.w", R"({"token":"t","prelasttime":0})");
    char *text = cJSON_PrintUnformatted(log.get());
    const std::string ring = text != nullptr ? text : "";
    cJSON_free(text);
    EXPECT_NE(ring.find("Upgrade first line"), std::string::npos);
    EXPECT_EQ(ring.find("StrangersFirstLine"), std::string::npos);
}

TEST(WebRefusalCard, StartUpRemovesTheTemporariesOfEveryAtomicWriteAndNothingElse)
{
    Card card("web_refusal_temps_", kDvbS2, 3);
    const fs::path root = card.process().root();
    ASSERT_FALSE(root.empty());
    systest::WriteAllLevelsOn(root);
    testcommon::WriteText(root / "ombrix_data/auth.user", "");
    // What a power cut leaves of the user file, the log settings, the key
    // file, the model and an SI export: the one temporary name, and the
    // names earlier writers used.
    const std::vector<fs::path> orphans = {
        root / "ombrix_data/.auth.user.tmp.Ab12Cd",      root / "ombrix_data/auth.user.Zx81Qa",
        root / "ombrix_data/.logSetting.json.tmp.Q1w2E3", root / "ombrix_data/logSetting.json.Kk9Lp0",
        root / "ombrix_data/.oid.json.tmp.M4n5B6",       root / "ombrix_data/.qx_biss.config.tmp.000000",
        root / "ombrix_data/.ts.config.tmp.backup",      root / "tmp/.TS1_NIT.table.tmp.Aa11Bb",
        root / "tmp/.TS1_NIT.table.Aa11Bb",              root / "tmp/TS12_NIT.table.Cc22Dd"};
    // Not temporaries of ours: an operator's dotfiles beside the card's
    // files, whatever their six letters.
    const std::vector<fs::path> kept = {root / "ombrix_data/auth.user",           root / "ombrix_data/logSetting.json",
                                        root / "ombrix_data/auth.user.old",       root / "ombrix_data/notes.txt",
                                        root / "ombrix_data/.ts.config.backup",   root / "ombrix_data/.profile.before",
                                        root / "ombrix_data/.oid.json.before",    root / "ombrix_data/.notes.Ab12Cd",
                                        root / "ombrix_data/.ts.config.tmp.Ab12C",
                                        root / "tmp/TS1_NIT.table",               root / "tmp/.other.Aa11Bb",
                                        root / "tmp/TSx_NIT.table.Aa11Bb"};
    for (const fs::path &p : orphans) testcommon::WriteText(p, "half written\n");
    for (const fs::path &p : kept)
        if (!fs::exists(p)) testcommon::WriteText(p, "keep\n");
    ASSERT_TRUE(card.Start());
    for (const fs::path &p : orphans) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path &p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

// The parameter files and the FPGA records as the simulated card writes them.
std::map<std::string, std::string> Stored(const Card &card)
{
    std::map<std::string, std::string> out;
    for (const char *dir : {"ombrix_data", "var/sim/fpga"}) {
        std::error_code ec;
        for (const fs::directory_entry &e : fs::directory_iterator(card.Data(dir), ec))
            if (e.is_regular_file()) out[e.path().filename().string()] = testcommon::ReadText(e.path());
    }
    return out;
}

std::string Print(const Json &j)
{
    char *text = cJSON_PrintUnformatted(j.get());
    std::string out = text != nullptr ? text : "<no JSON>";
    cJSON_free(text);
    return out;
}

// Whether the bytes decode as UTF-8 through the C library's converter.
bool StrictUtf8(const std::string &text)
{
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = text;
    std::vector<char> out(4 * text.size() + 4);
    char *src = in.data();
    char *dst = out.data();
    size_t left = in.size(), room = out.size();
    const bool ok = iconv(cd, &src, &left, &dst, &room) != static_cast<size_t>(-1) && left == 0;
    iconv_close(cd);
    return ok;
}

std::string IpBody(const std::string &channel) { return R"({"token":"t","portlist":[{"port":0,"channellist":[)" + channel + "]}]}"; }

const cJSON *IpChannel(const Json &settings, int channel)
{
    const cJSON *port = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(Data(settings), "portlist"), 0);
    return cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(port, "channellist"), channel);
}

TEST(WebRefusalCard, NumbersBeyondTheirFieldsAreRefusedAndNeverReachTheOutputs)
{
    Card card("web_refusal_wrap_", kAbs, 4);
    ASSERT_FALSE(card.process().root().empty());
    systest::WriteAllLevelsOn(card.process().root());
    ASSERT_TRUE(card.Start());
    // The web answers before the start-up has restored the muxes and set the
    // FPGA up: the files are compared from its end.
    ASSERT_EQ(card.process().WaitForLog("start-up step 34", kLimit, kEvery), systest::Wait::kFound);
    const auto settings = [&] { return card.Post("GetIPOutputSettings.w", R"({"token":"t"})"); };
    const std::string shown = Print(settings());
    const auto files = Stored(card);
    for (const char *channel : {R"({"channel":0,"dport":70000})", R"({"channel":0,"dport":-1})",
                                R"({"channel":0,"ip":-1})", R"({"channel":0,"ip":4294967297})",
                                R"({"channel":0,"rate":-1})", R"({"channel":0,"enable":256})",
                                R"({"channel":0,"enable":1,"dport":65536})"}) {
        EXPECT_EQ(Code(card.Post("SetIPOutputSetting.w", IpBody(channel))), 4) << channel;
        EXPECT_EQ(Print(settings()), shown) << channel;
        EXPECT_TRUE(Stored(card) == files) << channel << ": a file or an FPGA record was written";
    }
    // The last values the fields hold are taken.
    ASSERT_EQ(Code(card.Post("SetIPOutputSetting.w",
                             IpBody(R"({"channel":0,"dport":65535,"rate":655.35,"ip":4294967295})"))),
              0);
    const Json after = settings();
    EXPECT_EQ(Num(IpChannel(after, 0), "dport"), 65535);
    EXPECT_EQ(Num(IpChannel(after, 0), "rate"), 655.35);
    EXPECT_EQ(Str(IpChannel(after, 0), "ip"), "255.255.255.255");

    // A register value beyond 32 bits is no value, nor is a negative one.
    const auto reg = [&] { return Num(Data(card.Post("ReadReg.w", R"({"token":"t","address":300})")), "value"); };
    ASSERT_EQ(Code(card.Post("WriteReg.w", R"({"token":"t","address":300,"value":4294967295})")), 0);
    ASSERT_EQ(reg(), 4294967295.0);
    ASSERT_EQ(Code(card.Post("WriteReg.w", R"({"token":"t","address":300,"value":4660})")), 0);
    for (const char *value : {"-1", "4294967296", "1.5"}) {
        EXPECT_EQ(Code(card.Post("WriteReg.w", std::string(R"({"token":"t","address":300,"value":)") + value + "}")),
                  774)
            << value;
        EXPECT_EQ(reg(), 4660) << value;
    }
}

TEST(WebRefusalCard, LevelsAndKeyModesBeyondTheirValuesAreRefused)
{
    Card card("web_refusal_modes_", kDvbS2, 3);
    ASSERT_FALSE(card.process().root().empty());
    systest::WriteAllLevelsOn(card.process().root());
    ASSERT_TRUE(card.Start());
    ASSERT_EQ(Code(card.Post("SetBissList.w", R"({"token":"t","list":[{"id":5,"bissmode":1,"bisskey":"111111111111"}]})")),
              0);
    const std::vector<std::pair<int, std::string>> keys = {{5, "111111111111"}};
    ASSERT_EQ(Keys(card), keys);
    const std::string levels = Switches(card);
    const auto files = Stored(card);
    for (const char *mode : {"3", "9", "257", "-1", "\"1\""}) {
        const std::string body =
            std::string(R"({"token":"t","list":[{"id":5,"bissmode":)") + mode + R"(,"bisskey":"222222222222"}]})";
        EXPECT_EQ(Code(card.Post("SetBissList.w", body)), 774) << mode;
        EXPECT_EQ(Keys(card), keys) << mode;
    }
    for (const char *level : {"2", "-1", "0.5", "256"}) {
        const std::string body =
            std::string(R"({"token":"t","error":)") + level + R"(,"warning":0,"info":0,"debug":0})";
        EXPECT_EQ(Code(card.Post("SetModulesAndlevel.w", body)), 774) << level;
        EXPECT_EQ(Switches(card), levels) << level;
    }
    EXPECT_TRUE(Stored(card) == files) << "a key file, the log settings or an FPGA record was written";
    // Mode 2 is the last mode there is; an empty list still clears the keys.
    ASSERT_EQ(Code(card.Post("SetBissList.w", R"({"token":"t","list":[{"id":5,"bissmode":2,"bisskey":"0123456789ABCDEF"}]})")),
              0);
    EXPECT_EQ(Keys(card), (std::vector<std::pair<int, std::string>>{{5, "0123456789ABCDEF"}}));
    ASSERT_EQ(Code(card.Post("SetBissList.w", R"({"token":"t","list":[]})")), 0);
    EXPECT_TRUE(Keys(card).empty());
}

// The ABS-S card with an output TS on its output channel 0 (60 channels).
constexpr u16 kTsid = 0x200;

double TempTsid(const Card &card, int channel)
{
    return Num(Data(card.Post("GetTempTSInfo.w", R"({"token":"t","port":0,"channel":)" + std::to_string(channel) + "}")),
               "tsid");
}

TEST(WebRefusalCard, ChannelsBeyondTheOutputsNeverWrapOntoChannelZero)
{
    Card card("web_refusal_channel_", kAbs, 4);
    ASSERT_FALSE(card.process().root().empty());
    ASSERT_NO_FATAL_FAILURE(systest::WriteSavedOutputTs(card.process().root(), 4, kTsid));
    ASSERT_TRUE(card.Start());
    ASSERT_EQ(Code(card.Post("GetSubboardIPOutputTSInfo.w", R"({"token":"t"})")), 0);
    ASSERT_EQ(TempTsid(card, 0), kTsid);
    for (const char *target : {R"("channel":65536)", R"("port":-1,"channel":60)", R"("channel":60)",
                               R"("port":1,"channel":0)", R"("channel":-65536)"}) {
        EXPECT_EQ(Code(card.Post("SetTsParam.w", std::string(R"({"token":"t",)") + target + R"(,"tsid":7})")), 774)
            << target;
        EXPECT_EQ(TempTsid(card, 0), kTsid) << target;
    }
    const std::string nit = Print(card.Post("GetNIT.w", R"({"token":"t","port":0,"channel":0})"));
    const auto files = Stored(card);
    for (const char *query : {"?port=0&channel=65536&tableid=64", "?port=0&channel=60&tableid=64",
                              "?port=0&channel=0&tableid=64abc", "?port=0&channel=0x0&tableid=64"}) {
        const auto reply = card.Raw(std::string("/ImportSiTable.w") + query, "");
        EXPECT_EQ(Code(Json(cJSON_Parse(reply.body.c_str()), cJSON_Delete)), 774) << query << ": " << reply.body;
    }
    EXPECT_EQ(Print(card.Post("GetNIT.w", R"({"token":"t","port":0,"channel":0})")), nit);
    EXPECT_TRUE(Stored(card) == files);
    EXPECT_EQ(card.process().DeviceLog().find("click Upload button!(Web_ImportOneSiTable)"), std::string::npos);
    // The last channel of the outputs is a channel: its TS is looked for (none there).
    EXPECT_EQ(Code(card.Post("GetTempTSInfo.w", R"({"token":"t","port":0,"channel":59})")), 774);
    EXPECT_NE(card.process().DeviceLog().find("ValidFlag"), std::string::npos) << "the handler judged channel 59";
    ASSERT_EQ(Code(card.Post("SetTsParam.w", R"({"token":"t","channel":0,"tsid":7})")), 0);
    EXPECT_EQ(TempTsid(card, 0), 7);
}

TEST(WebRefusalCard, ACardWithoutOutputsRefusesEveryOutputChannel)
{
    Card card("web_refusal_nooutputs_", kDvbS2, 3);
    ASSERT_TRUE(card.Start());
    const auto files = Stored(card);
    for (const char *command : {"SetTsParam.w", "AddNITStream.w", "GetNIT.w", "ExportSiTable.w"}) {
        const Json reply = card.Post(command, R"({"token":"t","port":0,"channel":0,"tableid":64,"tsid":1,"originalID":1})");
        EXPECT_EQ(Code(reply), 774) << command << ": " << Print(reply);
    }
    // No TS-over-IP outputs: nothing to set, nothing written.
    EXPECT_EQ(Code(card.Post("SetIPOutputSetting.w", R"({"token":"t","portlist":[]})")), 4);
    EXPECT_EQ(Code(card.Post("SetIPOutputSetting.w", IpBody(R"({"channel":0,"dport":5000})"))), 4);
    EXPECT_TRUE(Stored(card) == files) << "a settings file or an FPGA record was written";
}

TEST(WebRefusalCard, ARefusedIpSettingChangesNothingLiveOrStored)
{
    Card card("web_refusal_globals_", kAbs, 4);
    ASSERT_TRUE(card.Start());
    const auto settings = [&] { return Print(card.Post("GetIPOutputSettings.w", R"({"token":"t"})")); };
    // Something of the request's own to store first, so the files are the card's.
    ASSERT_EQ(Code(card.Post("SetIPOutputSetting.w", IpBody(R"({"channel":0,"dport":5000})"))), 0);
    const std::string shown = settings();
    const auto files = Stored(card);
    EXPECT_EQ(Code(card.Post("SetIPOutputSetting.w",
                             R"({"token":"t","ipaddress":167772161,"netmask":4294967040,"gateway":167772417,"interval":40})")),
              4);
    EXPECT_EQ(settings(), shown) << "refused whole: no global taken";
    // Channels out of the outputs are refused too, and nothing is written.
    for (const char *channel : {R"({"channel":128,"dport":6000})", R"({"channel":-1,"dport":6000})",
                                R"({"channel":60,"dport":6000})"}) {
        EXPECT_EQ(Code(card.Post("SetIPOutputSetting.w", IpBody(channel))), 4) << channel;
        EXPECT_EQ(settings(), shown) << channel;
    }
    EXPECT_TRUE(Stored(card) == files);
    // The next good request stores what was there, not the refused globals.
    ASSERT_EQ(Code(card.Post("SetIPOutputSetting.w", R"({"token":"t","portlist":[]})")), 0);
    EXPECT_EQ(settings(), shown);
    const std::string oid = testcommon::ReadText(card.Data("ombrix_data/oid.json"));
    EXPECT_EQ(oid.find("167772161"), std::string::npos) << oid;
    EXPECT_EQ(oid.find("167772417"), std::string::npos) << oid;
}

// The last value each output field may hold is acknowledged and still there
// after a restart; the first beyond it is refused and changes nothing, so
// nothing the web acknowledged is refused by the next start's file check.
TEST(WebRefusalCard, IpOutputFieldsKeptAcrossARestartAreTheOnesTheWebAcknowledges)
{
    const std::string ci01 = std::string(R"({"slot": 5, "board_value": 1, "port_count": 4})") +
                             R"(, "files": {"/ombrix_app/app/upgrade.json": {"text": "{\"BoardName\": \"JN-DVBS2CI-01\"}\n"}})";
    const std::pair<std::string, unsigned> cards[] = {{kAbs, 4}, {ci01, 5}};
    for (const auto &[profile, slot] : cards) {
        SCOPED_TRACE(profile);
        Card card("web_refusal_iprange_", profile, slot);
        systest::WriteAllLevelsOn(card.process().root());
        ASSERT_TRUE(card.Start());
        const std::string dport = std::to_string(testcommon::FreeLoopbackPort());
        const std::string other = std::to_string(testcommon::FreeLoopbackPort() + 1);
        // Channel 0's packet count goes out for every channel: 1 is its least.
        ASSERT_EQ(Code(card.Post("SetIPOutputSetting.w",
                                 IpBody(R"({"channel":0,"enable":1,"ip":2130706433,"dport":)" + dport + R"(,"TSPN":1})"))),
                  0);
        ASSERT_EQ(Code(card.Post("SetIPOutputSetting.w",
                                 IpBody(R"({"channel":1,"enable":0,"ip":2130706433,"dport":)" + other + R"(,"TSPN":7})"))),
                  0);
        ASSERT_EQ(Code(card.Post("SetIPOutputSetting.w", R"({"token":"t","networkenable":1,"portlist":[]})")), 0);
        const auto settings = [&] { return Print(card.Post("GetIPOutputSettings.w", R"({"token":"t"})")); };
        const std::string kept = settings();
        const auto files = Stored(card);
        for (const std::string channel : {R"({"channel":0,"enable":2})", R"({"channel":0,"TSPN":0})",
                                          R"({"channel":1,"TSPN":8})", R"({"channel":1,"enable":255})"}) {
            EXPECT_EQ(Code(card.Post("SetIPOutputSetting.w", IpBody(channel))), 4) << channel;
        }
        EXPECT_EQ(Code(card.Post("SetIPOutputSetting.w", R"({"token":"t","networkenable":2,"portlist":[]})")), 4);
        EXPECT_EQ(settings(), kept);
        EXPECT_TRUE(Stored(card) == files) << "a refused value was written";
        card.process().Stop();
        ASSERT_TRUE(card.Start());
        const Json after = card.Post("GetIPOutputSettings.w", R"({"token":"t"})");
        EXPECT_EQ(Print(after), kept);
        EXPECT_EQ(Num(IpChannel(after, 0), "enable"), 1);
        EXPECT_EQ(Num(IpChannel(after, 0), "TSPN"), 1);
        EXPECT_EQ(Num(IpChannel(after, 1), "TSPN"), 7);
        EXPECT_EQ(Num(Data(after), "networkenable"), 1);
        EXPECT_EQ(card.process().DeviceLog().find("Config file [/product_data/tuner_s2_tsip.config] refused"),
                  std::string::npos);
    }
}

TEST(WebRefusalCard, ExportOfATableTheChannelLacksIsRefused)
{
    Card card("web_refusal_export_", kAbs, 4);
    ASSERT_FALSE(card.process().root().empty());
    ASSERT_NO_FATAL_FAILURE(systest::WriteSavedOutputTs(card.process().root(), 4, kTsid));
    ASSERT_TRUE(card.Start());
    const auto exportOf = [&](int table) {
        return card.Post("ExportSiTable.w",
                         R"({"token":"t","port":0,"channel":0,"tableid":)" + std::to_string(table) + "}");
    };
    EXPECT_EQ(Code(exportOf(66)), 774) << "only the NIT has a file";
    EXPECT_EQ(Code(exportOf(64)), 2310) << "no NIT on this output yet";
    EXPECT_FALSE(fs::exists(card.Data("ombrix_app/web/download/TS1_NIT.table")));
}

TEST(WebRefusalCard, TextsThatAreNoUtf8AreRefusedAndEveryReplyIsJson)
{
    Card card("web_refusal_utf8_", kAbs, 4);
    ASSERT_FALSE(card.process().root().empty());
    ASSERT_NO_FATAL_FAILURE(systest::WriteSavedOutputTs(card.process().root(), 4, kTsid));
    ASSERT_TRUE(card.Start());
    const std::string get = R"({"token":"t","port":0,"channel":0})";
    ASSERT_EQ(Code(card.Post("AddNITNetwork.w", R"({"token":"t","port":0,"channel":0,"tag":"40","data":"Sim Out"})")), 0);
    const std::string before = card.Raw("/GetNIT.w", get).body;
    EXPECT_EQ(Code(card.Post("AddNITNetwork.w",
                             "{\"token\":\"t\",\"port\":0,\"channel\":0,\"tag\":\"40\",\"data\":\"\xFF\xFE\xC0\xAF\"}")),
              774);
    EXPECT_EQ(Code(card.Post("SetTsParam.w", "{\"token\":\"t\",\"channel\":0,\"programlist\":[{\"servicename\":\"\xC0\xAF\"}]}")),
              774);
    const std::string after = card.Raw("/GetNIT.w", get).body;
    EXPECT_EQ(after, before) << "nothing stored";
    EXPECT_TRUE(StrictUtf8(after)) << after;
    const Json nit(cJSON_Parse(after.c_str()), cJSON_Delete);
    const cJSON *first = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(Data(nit), "networkList"), 0);
    EXPECT_EQ(Str(first, "data"), "Sim Out");
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(Data(nit), "networkList")), 1);
}

// The ABS-S card never loads a key file at start: it takes no BISS key, so
// that nothing it answered is lost over a restart.
TEST(WebRefusalCard, TheAbsCardRefusesBissKeysAndHoldsNoneOverARestart)
{
    Card card("web_refusal_absbiss_", kAbs, 4);
    ASSERT_TRUE(card.Start());
    const fs::path oid = card.Data("ombrix_data/oid.json");
    const std::string body = R"({"token":"t","list":[{"id":5,"bissmode":1,"bisskey":"111111111111"}]})";
    EXPECT_EQ(Code(card.Post("SetBissList.w", body)), 1);
    EXPECT_TRUE(Keys(card).empty());
    EXPECT_EQ(BissCopy(oid).find("111111111111"), std::string::npos) << BissCopy(oid);
    card.process().Stop();
    ASSERT_TRUE(card.Start());
    EXPECT_EQ(Code(card.Post("SetBissList.w", body)), 1);
    EXPECT_TRUE(Keys(card).empty());
    EXPECT_EQ(BissCopy(oid).find("111111111111"), std::string::npos) << BissCopy(oid);
}

// A folder sync that fails once the new key file is renamed into place: the
// file is written, so the answer, the live keys, the FPGA and the next start
// all hold the new key.
TEST(WebRefusalCard, AKeySaveWhoseFolderSyncFailsIsWrittenAndLiveAlike)
{
    Card card("web_refusal_dirsync_", kDvbS2, 3);
    systest::WriteAllLevelsOn(card.process().root());
    ASSERT_TRUE(card.Start());
    const fs::path keyFile = card.Data("ombrix_data/qx_biss.config");
    const fs::path fpga = card.Data("var/sim/fpga/biss-key.json");
    ASSERT_EQ(Code(card.Post("SetBissList.w", R"({"token":"t","list":[{"id":5,"bissmode":1,"bisskey":"111111111111"}]})")),
              0);
    testcommon::WriteText(card.Data("var/sim/folder_sync.fail"), "");
    EXPECT_EQ(Code(card.Post("SetBissList.w", R"({"token":"t","list":[{"id":5,"bissmode":1,"bisskey":"222222222222"}]})")),
              0);
    const std::vector<std::pair<int, std::string>> fresh = {{5, "222222222222"}};
    EXPECT_EQ(Keys(card), fresh);
    // Entry 4 at byte 88: mode 1, then the session word; 22+22+22 is 66.
    const std::string file = testcommon::ReadText(keyFile);
    ASSERT_EQ(file.size(), 1408u);
    EXPECT_EQ(file.substr(88, 7), std::string("\x01\x22\x22\x22\x22\x22\x22", 7));
    EXPECT_EQ(card.process().WaitFor([&] { return ControlWord(fpga, 4) == "2222226622222266"; }, kLimit, kEvery),
              systest::Wait::kFound);
    EXPECT_NE(BissCopy(card.Data("ombrix_data/oid.json")).find("222222222222"), std::string::npos);
    // The log shows the data folder as "/product_data".
    EXPECT_EQ(card.process().WaitForLog("fsync folder of pcFileName[/product_data/qx_biss.config] fail", kLimit, kEvery),
              systest::Wait::kFound);
    fs::remove(card.Data("var/sim/folder_sync.fail"));
    card.process().Stop();
    ASSERT_TRUE(card.Start());
    EXPECT_EQ(Keys(card), fresh);
}

// Shipped card types that keep a tuner file of their own standard.
constexpr const char *kCable = R"({"slot": 5, "board_value": 0, "port_count": 4, "tuners": ["R850", "R850", "R850", "R850"]})";
constexpr const char *kDtmb = R"({"slot": 5, "board_value": 0, "port_count": 4, "hw_version_pins": 1}, "files": {"/ombrix_data/tuner_type.config": {"hex": "02 00 00 00"}})";
constexpr const char *kJ83b = R"({"slot": 5, "board_value": 5, "port_count": 4, "hw_version_pins": 1})";
constexpr const char *kIsdbt = R"({"slot": 5, "board_value": 5, "port_count": 4, "hw_version_pins": 1}, "files": {"/ombrix_data/tuner_type_dvbc01.config": {"hex": "07 00 00 00"}})";
constexpr const char *kDvbTx = R"({"slot": 5, "board_value": 3, "port_count": 4, "hw_version_pins": 1})";
constexpr const char *kAtsc = R"({"slot": 5, "board_value": 4, "port_count": 4, "hw_version_pins": 2})";
constexpr const char *kMultiCable = R"({"slot": 5, "board_value": 3, "port_count": 4, "tx_chip_id": 1023}, "files": {"/ombrix_data/tuner_type_tx.config": {"hex": "04 00 00 00"}})";
constexpr const char *kCam = R"({"slot": 5, "board_value": 0, "cam_card": 1, "port_count": 4})";

// A setting of port 0's first channel as "GetSubboardParam.w" shows it.
double FirstChannel(const Card &card, const char *key)
{
    const Json shown = card.Post("GetSubboardParam.w", R"({"token":"t"})");
    const cJSON *port = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(Data(shown), "portlist"), 0);
    return Num(cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(port, "channellist"), 0), key);
}

// Bytes the size of the file: all zero, or from a fixed seed.
std::string Damage(bool zeroed, size_t size)
{
    if (zeroed) return std::string(size, '\0');
    std::mt19937 gen(76);
    std::string out(size, '\0');
    for (char &c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

// Each parameter file zeroed and random at its own size: refused with its
// name, rebuilt from the JSON copy, and what was acknowledged is back.
namespace {

// A parameter file the card rebuilds from the JSON copy, and the edit it
// acknowledged before the damage.
struct CopyCase {
    std::string card;
    unsigned slot;
    const char *file;
    size_t size;
    const char *command;  // the acknowledged edit
    const char *body;
    std::vector<std::pair<size_t, size_t>> restored;  // bytes the copy brings back: (offset, length)
    double frequency = 0;  // port 0's first channel on the web after, when checked
};

const std::vector<CopyCase> &CopyCases()
{
    // The CI-01 variant keeps a TS-over-IP file: on the others its absence
    // has every start rebuild all files from the copy before the keys load.
    static const std::string ci01 =
        std::string(kDvbS2) +
        R"(, "files": {"/ombrix_app/app/upgrade.json": {"text": "{\"BoardName\": \"JN-DVBS2CI-01\"}\n"}})";
    static const char *keys = R"({"token":"t","list":[{"id":5,"bissmode":1,"bisskey":"111111111111"}]})";
    static const char *tuner = R"({"token":"t","portlist":[{"port":0,"channellist":[{"channel":0,"symbolrate":30000}]}]})";
    static const char *output =
        R"({"token":"t","portlist":[{"port":0,"channellist":[{"channel":0,"enable":1,"ip":2130706433,"dport":5000,"rate":4}]}]})";
    static const char *retune = R"({"token":"t","portlist":[{"port":0,"channellist":[{"channel":0,"frequency":506000}]}]})";
    static const std::vector<CopyCase> cases = {
        {ci01, 3, "qx_biss.config", 1408, "SetBissList.w", keys, {{0, 1408}}},
        // Port 0's frequency (MHz, kHz) and symbol rate.
        {kDvbS2, 3, "tuner_s2.config", 448, "SetSubboardParam.w", tuner, {{0, 12}}},
        // Port 0's frequency, symbol rate and oscillator.
        {kAbs, 4, "tuner_abs.config", 320, "SetSubboardParam.w", tuner, {{0, 12}}},
        // Channel 0's enable, address, port and packets per datagram.
        {kAbs, 4, "tuner_s2_tsip.config", 3548, "SetIPOutputSetting.w", output, {{0, 1}, {384, 4}, {896, 2}, {1280, 2}}},
        // Port 0's frequency, the first word of each standard's record.
        {kCable, 5, "tuner_c.config", 128, "SetSubboardParam.w", retune, {{0, 4}}, 506000},
        {kDtmb, 5, "tuner_dtmb.config", 128, "SetSubboardParam.w", retune, {{0, 4}}, 506000},
        {kJ83b, 5, "tuner_annexb.config", 128, "SetSubboardParam.w", retune, {{0, 4}}, 506000},
        {kIsdbt, 5, "tuner_isdbt.config", 128, "SetSubboardParam.w", retune, {{0, 4}}, 506000},
        {kDvbTx, 5, "tuner_tx.config", 2272, "SetSubboardParam.w", retune, {{0, 4}}, 506000},
        {kAtsc, 5, "tuner_atsc.config", 624, "SetSubboardParam.w", retune, {{0, 4}}, 506000},
        // After the work mode, as DVB-C (mode 4) on the multi-standard card.
        {kMultiCable, 5, "tuner_tx_multimode.config", 2304, "SetSubboardParam.w", retune, {{4, 4}}, 506000},
    };
    return cases;
}

// (case, zeroed): one card each, so that the files run side by side.
class DamagedCopyFile : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

}  // namespace

TEST_P(DamagedCopyFile, IsRefusedAndRebuiltFromTheCopy)
{
    const CopyCase &c = CopyCases().at(std::get<0>(GetParam()));
    const bool zeroed = std::get<1>(GetParam());
    SCOPED_TRACE(std::string(c.file) + (zeroed ? " zeroed" : " random"));
    Card card("web_refusal_damaged_", c.card, c.slot);
    systest::WriteAllLevelsOn(card.process().root());
    ASSERT_TRUE(card.Start());
    ASSERT_EQ(Code(card.Post(c.command, c.body)), 0);
    const fs::path file = card.Data(std::string("ombrix_data/") + c.file);
    // A first start has no JSON copy to write every file from: the next one
    // has.
    card.process().Stop();
    ASSERT_TRUE(card.Start());
    ASSERT_EQ(card.process().WaitFor([&] { return testcommon::ReadText(file).size() == c.size; }, kLimit, kEvery),
              systest::Wait::kFound);
    const std::string before = testcommon::ReadText(file);
    const std::vector<std::pair<int, std::string>> held = Keys(card);
    card.process().Stop();
    testcommon::WriteText(file, Damage(zeroed, c.size));
    ASSERT_TRUE(card.Start());
    // The log shows the data folder as "/product_data".
    const std::string line = std::string("Config file [/product_data/") + c.file + "] refused: ";
    EXPECT_EQ(card.process().WaitForLog(line, kLimit, kEvery), systest::Wait::kFound);
    const std::string after = testcommon::ReadText(file);
    ASSERT_EQ(after.size(), c.size);
    for (const auto &[at, n] : c.restored) EXPECT_EQ(after.substr(at, n), before.substr(at, n)) << at;
    EXPECT_EQ(Keys(card), held);
    if (c.frequency != 0) {
        EXPECT_EQ(FirstChannel(card, "frequency"), c.frequency);
    }
}

INSTANTIATE_TEST_SUITE_P(WebRefusalCard, DamagedCopyFile,
                         ::testing::Combine(::testing::Range<size_t>(0, CopyCases().size()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>> &info) {
                             std::string name = CopyCases().at(std::get<0>(info.param)).file;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + (std::get<1>(info.param) ? "_zeroed" : "_random");
                         });

// Files the card rebuilds from its built-in settings, not from the JSON copy,
// zeroed (where that is no valid image) and random at their own size.
namespace {

struct DefaultsCase {
    std::string card;
    unsigned slot;
    const char *file;
    std::string before;  // what the file held, when the card writes none at start
    std::function<bool(const std::string &)> rebuilt;  // the file as the defaults write it
};

const std::vector<DefaultsCase> &DefaultsCases()
{
    static const std::vector<DefaultsCase> cases = {
        // Two CAM settings of 0 to 8; the default of both is 3.
        {kCam, 5, "ci.config", std::string("\x05\0\0\0\x02\0\0\0", 8),
         [](const std::string &file) { return file == std::string("\x03\0\0\0\x03\0\0\0", 8); }},
        // All 20 settings, among them scan time 1000 ms and table scan time 5000 ms.
        {kCam, 5, "CI_param.json", "",
         [](const std::string &file) {
             Json root(cJSON_Parse(file.c_str()), cJSON_Delete);
             return cJSON_IsObject(root.get()) && cJSON_GetArraySize(root.get()) == 20 &&
                    Num(root.get(), "SearchTime") == 1000 && Num(root.get(), "SiTableSearchTime") == 5000;
         }},
    };
    return cases;
}

// (case, zeroed). A zeroed ci.config is two valid settings of 0, so only its
// random image is damage.
class DamagedDefaultsFile : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

}  // namespace

TEST_P(DamagedDefaultsFile, IsRefusedAndRebuiltFromTheDefaults)
{
    const DefaultsCase &c = DefaultsCases().at(std::get<0>(GetParam()));
    const bool zeroed = std::get<1>(GetParam());
    Card card("web_refusal_defaults_", c.card, c.slot);
    systest::WriteAllLevelsOn(card.process().root());
    const fs::path file = card.Data(std::string("ombrix_data/") + c.file);
    if (!c.before.empty()) testcommon::WriteText(file, c.before);
    ASSERT_TRUE(card.Start());
    ASSERT_EQ(card.process().WaitFor([&] { return fs::exists(file); }, kLimit, kEvery), systest::Wait::kFound);
    card.process().Stop();
    const size_t size = testcommon::ReadText(file).size();
    ASSERT_GT(size, 0u);
    testcommon::WriteText(file, Damage(zeroed, size));
    ASSERT_TRUE(card.Start());
    // The log shows the data folder as "/product_data".
    const std::string line = std::string("Config file [/product_data/") + c.file + "] refused: ";
    EXPECT_EQ(card.process().WaitForLog(line, kLimit, kEvery), systest::Wait::kFound);
    EXPECT_EQ(card.process().WaitFor([&] { return c.rebuilt(testcommon::ReadText(file)); }, kLimit, kEvery),
              systest::Wait::kFound)
        << testcommon::ReadText(file);
}

INSTANTIATE_TEST_SUITE_P(WebRefusalCard, DamagedDefaultsFile,
                         ::testing::Values(std::make_tuple(size_t{0}, false), std::make_tuple(size_t{1}, true),
                                           std::make_tuple(size_t{1}, false)),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, bool>> &info) {
                             std::string name = DefaultsCases().at(std::get<0>(info.param)).file;
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name + (std::get<1>(info.param) ? "_zeroed" : "_random");
                         });

// Each standard choice file holding a value its card cannot take: refused by
// name, written back with the card type's default, and that type on the web.
TEST(WebRefusalCard, DamagedTunerTypeFilesAreRefusedAndWrittenBackWithTheDefault)
{
    struct Case {
        const char *card;
        const char *file;
        uint32_t chosen;  // what the file held before its damage
        int shown;   // "tunertype" with that choice
        int fallback;  // "tunertype" after the refusal
        uint32_t written;  // what the file holds then
    };
    // A zeroed file names DVB-C and work mode 0, which those two files may
    // hold: only the random image is damage there.
    const Case cases[] = {
        {R"({"slot": 5, "board_value": 0, "port_count": 4, "hw_version_pins": 1})", "tuner_type.config", 2, 2, 0, 0},
        {R"({"slot": 5, "board_value": 5, "port_count": 4, "hw_version_pins": 1})", "tuner_type_dvbc01.config", 7, 7,
         6, 6},
        // Work mode 2 shows as J.83B; the default mode 0 as DVB-T/T2.
        {R"({"slot": 5, "board_value": 3, "port_count": 4, "tx_chip_id": 1023})", "tuner_type_tx.config", 2, 6, 4, 0},
        {R"({"slot": 5, "board_value": 0, "cam_card": 1, "port_count": 4})", "tuner_type_cam.config", 8, 8, 9, 9},
    };
    const auto image = [](uint32_t v) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return out;
    };
    for (const Case &c : cases) {
        for (bool zeroed : {true, false}) {
            if (zeroed && c.written == 0) continue;
            SCOPED_TRACE(std::string(c.file) + (zeroed ? " zeroed" : " random"));
            Card card("web_refusal_select_", c.card, 5);
            ASSERT_FALSE(card.process().root().empty());
            systest::WriteAllLevelsOn(card.process().root());
            const fs::path file = card.Data(std::string("ombrix_data/") + c.file);
            testcommon::WriteText(file, image(c.chosen));
            ASSERT_TRUE(card.Start());
            EXPECT_EQ(Num(Data(card.Post("GetSubboardDetail.w", R"({"token":"t"})")), "tunertype"), c.shown);
            card.process().Stop();
            testcommon::WriteText(file, Damage(zeroed, 4));
            ASSERT_TRUE(card.Start());
            // The log shows the data folder as "/product_data".
            const std::string line = std::string("Config file [/product_data/") + c.file + "] refused: ";
            EXPECT_EQ(card.process().WaitForLog(line, kLimit, kEvery), systest::Wait::kFound);
            EXPECT_EQ(Num(Data(card.Post("GetSubboardDetail.w", R"({"token":"t"})")), "tunertype"), c.fallback);
            EXPECT_EQ(testcommon::ReadText(file), image(c.written));
        }
    }
}

// A damaged user file or log settings file: the log names the file, nobody
// logs in with the first and the second leaves the default settings.
TEST(WebRefusalCard, ADamagedUserFileAndLogSettingsFileAreRefusedByName)
{
    Card card("web_refusal_userfile_", kDvbS2, 3);
    ASSERT_FALSE(card.process().root().empty());
    testcommon::WriteText(card.Data("ombrix_data/auth.user"), std::string(64, '\0'));
    testcommon::WriteText(card.Data("ombrix_data/logSetting.json"), Damage(false, 428));
    ASSERT_TRUE(card.Start());
    EXPECT_EQ(Code(card.Post("Login.w", R"({"username":"admin","password":"secret12"})")), 1031);
    // The log shows the data folder as "/product_data".
    EXPECT_EQ(card.process().WaitForLog("User file /product_data/auth.user refused: ", kLimit, kEvery),
              systest::Wait::kFound);
    // The settings are read before the log has its files: the line is in
    // what the card prints.
    EXPECT_NE(testcommon::ReadText(card.process().Output()).find("logSetting.json refused: not a JSON object"),
              std::string::npos);
}

}  // namespace

namespace {

std::string TunerBody(const std::string &channels)
{
    return R"({"token":"t","portlist":[{"port":0,"channellist":[)" + channels + "]}]}";
}

// Writes the journal holds to one bus address.
size_t WritesTo(const Card &card, int bus, const std::string &addr)
{
    size_t n = 0;
    for (const std::string &line : testcommon::ReadLines(card.Data("var/sim/i2c.jsonl"))) {
        const Json e(cJSON_Parse(line.c_str()), cJSON_Delete);
        if (Num(e.get(), "bus") == bus && Str(e.get(), "addr") == addr && Str(e.get(), "dir") == "w") ++n;
    }
    return n;
}

struct TunerRefusal {
    std::string channels;
    double code;
};

// Each refused tuning leaves the standard's file and the JSON copy as they were.
// A restart loads the file as it is: no refusal, nothing rebuilt.
void ExpectLoadedAgain(Card &card, const fs::path &file)
{
    const std::string kept = testcommon::ReadText(file);
    card.process().Stop();
    ASSERT_TRUE(card.Start());
    const std::string line = "Config file [/product_data/" + file.filename().string() + "] refused";
    EXPECT_EQ(card.process().DeviceLog().find(line), std::string::npos);
    EXPECT_EQ(testcommon::ReadText(file), kept);
}

void ExpectRefusedAndUnchanged(const Card &card, const fs::path &file, const std::vector<TunerRefusal> &asks,
                               const std::function<size_t()> &i2cWrites)
{
    const fs::path oid = card.Data("ombrix_data/oid.json");
    const std::string stored = testcommon::ReadText(file);
    const std::string copy = testcommon::ReadText(oid);
    const size_t writes = i2cWrites ? i2cWrites() : 0;
    for (const TunerRefusal &ask : asks) {
        SCOPED_TRACE(ask.channels);
        EXPECT_EQ(Code(card.Post("SetSubboardParam.w", TunerBody(ask.channels))), ask.code);
        EXPECT_EQ(testcommon::ReadText(file), stored) << "the tuner file was rewritten";
        EXPECT_EQ(testcommon::ReadText(oid), copy) << "the JSON copy was rewritten";
        if (i2cWrites) {
            EXPECT_EQ(i2cWrites(), writes) << "the front end was set";
        }
    }
}

}  // namespace

TEST(WebRefusalCard, SatelliteTuningBeyondItsFieldsIsRefusedBeforeTheFrontEndIsSet)
{
    Card card("web_refusal_tuning_s2_", kDvbS2, 3);
    ASSERT_TRUE(card.Start());
    const fs::path file = card.Data("ombrix_data/tuner_s2.config");
    // Port 0's LNB controller on this card sits on bus 1 at 0x08; the setter
    // switches it at once.
    const auto lnb = [&] { return WritesTo(card, 1, "0x08"); };
    ASSERT_EQ(Code(card.Post("SetSubboardParam.w", TunerBody(R"({"channel":0,"lnbpowersupport":1,"lnb22khz":0})"))),
              0);
    ASSERT_TRUE(fs::exists(file));
    ExpectRefusedAndUnchanged(card, file,
                              {{R"({"channel":0,"lnbpowersupport":4294967296})", 774},
                               {R"({"channel":0,"lnbpowersupport":-1})", 774},
                               {R"({"channel":0,"lnb22khz":1,"carriersearchrange":256})", 774},
                               {R"({"channel":0,"lnb22khz":1,"satellitefrequency":4294967296})", 774},
                               // The first values the start's file check refuses.
                               {R"({"channel":0,"lnbpowersupport":3})", 774},
                               {R"({"channel":0,"lnb22khz":2})", 774},
                               {R"({"channel":0,"symbolrate":999})", 774},
                               {R"({"channel":0,"symbolrate":45001})", 774},
                               {R"({"channel":0,"satellitefrequency":949999})", 774},
                               {R"({"channel":0,"satellitefrequency":14501000})", 774},
                               {R"({"channel":0,"lnbfrequency":2147483648})", 774},
                               {R"({"channel":0,"lnbpowersupport":2},{"channel":4})", 4}},
                              lnb);
    // The last values the fields hold are taken, and the controller is set.
    const size_t before = lnb();
    const std::string stored = testcommon::ReadText(file);
    ASSERT_EQ(Code(card.Post("SetSubboardParam.w",
                             TunerBody(R"({"channel":0,"lnbpowersupport":2,"carriersearchrange":255})"))),
              0);
    EXPECT_GT(lnb(), before);
    EXPECT_NE(testcommon::ReadText(file), stored);
    const Json shown = card.Post("GetSubboardParam.w", R"({"token":"t"})");
    const cJSON *port = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(Data(shown), "portlist"), 0);
    const cJSON *channel = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(port, "channellist"), 0);
    EXPECT_EQ(Num(channel, "carriersearchrange"), 255);
    EXPECT_EQ(Num(channel, "lnbpowersupport"), 2);
    // The last values the file check takes are acknowledged and loaded again.
    for (const char *kept : {R"({"channel":1,"symbolrate":45000,"satellitefrequency":14500000,"lnb22khz":1})",
                             R"({"channel":0,"symbolrate":1000,"satellitefrequency":950000})"})
        ASSERT_EQ(Code(card.Post("SetSubboardParam.w", TunerBody(kept))), 0) << kept;
    ASSERT_NO_FATAL_FAILURE(ExpectLoadedAgain(card, file));
    const Json again = card.Post("GetSubboardParam.w", R"({"token":"t"})");
    const cJSON *list = cJSON_GetObjectItemCaseSensitive(
        cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(Data(again), "portlist"), 0), "channellist");
    EXPECT_EQ(Num(cJSON_GetArrayItem(list, 1), "symbolrate"), 45000);
    EXPECT_EQ(Num(cJSON_GetArrayItem(list, 0), "symbolrate"), 1000);
    EXPECT_EQ(Num(cJSON_GetArrayItem(list, 0), "satellitefrequency"), 950000);
}

TEST(WebRefusalCard, CableTuningBeyondItsFieldsIsRefusedBeforeTheFileIsWritten)
{
    Card card("web_refusal_tuning_c_", R"({"slot": 5, "board_value": 0, "port_count": 4,
                                           "tuners": ["R850", "R850", "R850", "R850"]})",
              5);
    ASSERT_TRUE(card.Start());
    const fs::path file = card.Data("ombrix_data/tuner_c.config");
    ASSERT_EQ(Code(card.Post("SetSubboardParam.w", TunerBody(R"({"channel":0,"frequency":474000})"))), 0);
    ASSERT_TRUE(fs::exists(file));
    // The cable tuner is set later by the monitor, not by the request: what the
    // request itself writes is the file and the copy.
    ExpectRefusedAndUnchanged(card, file,
                              {{R"({"channel":0,"frequency":4294967296})", 774},
                               {R"({"channel":0,"frequency":-1})", 774},
                               {R"({"channel":0,"symbolrate":6875.5})", 774},
                               {R"({"channel":0,"qammode":4294967296})", 774},
                               // Beyond the 40 to 1002 MHz the start's file check takes.
                               {R"({"channel":0,"frequency":39999})", 774},
                               {R"({"channel":0,"frequency":1002001})", 774},
                               {R"({"channel":0,"frequency":4294967295})", 774},
                               {R"({"channel":1,"frequency":706000},{"channel":4})", 4}},
                              nullptr);
    const std::string stored = testcommon::ReadText(file);
    ASSERT_EQ(Code(card.Post("SetSubboardParam.w",
                             TunerBody(R"({"channel":1,"frequency":1002000},{"channel":2,"frequency":40000})"))),
              0);
    EXPECT_NE(testcommon::ReadText(file), stored);
    ASSERT_NO_FATAL_FAILURE(ExpectLoadedAgain(card, file));
    const Json shown = card.Post("GetSubboardParam.w", R"({"token":"t"})");
    const cJSON *port = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(Data(shown), "portlist"), 0);
    const cJSON *list = cJSON_GetObjectItemCaseSensitive(port, "channellist");
    EXPECT_EQ(Num(cJSON_GetArrayItem(list, 1), "frequency"), 1002000);
    EXPECT_EQ(Num(cJSON_GetArrayItem(list, 2), "frequency"), 40000);
}
