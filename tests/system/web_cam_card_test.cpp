// Whole process over HTTP on a simulated DVB-S2 CI card with two CAMs: a
// BISS key set from the web reaches the FPGA's key table, the key list is
// shown to the trusted peer only, the CAM menu runs through its PIN dialogue
// and reports a silent module and an empty slot, the input look-up table is
// read back, and no key or PIN ends up in any file the card leaves behind.
#include "common/http_client.h"
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(60);
constexpr auto kEvery = std::chrono::milliseconds(100);
constexpr const char *kCardAddress = "127.0.0.14";  // slot 3

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

std::string Upper(std::string s)
{
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool HasControlWord(const fs::path &file, int address, const std::string &cw)
{
    Json root(cJSON_Parse(testcommon::ReadText(file).c_str()), cJSON_Delete);
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, cJSON_GetObjectItemCaseSensitive(root.get(), "entries")) {
        const cJSON *a = cJSON_GetObjectItemCaseSensitive(e, "address");
        const cJSON *w = cJSON_GetObjectItemCaseSensitive(e, "cw");
        if (cJSON_IsNumber(a) && a->valuedouble == address && cJSON_IsString(w) && cw == w->valuestring) return true;
    }
    return false;
}

const cJSON *Data(const Json &j) { return cJSON_GetObjectItem(j.get(), "data"); }

double Code(const Json &j)
{
    const cJSON *c = cJSON_GetObjectItem(j.get(), "code");
    return cJSON_IsNumber(c) ? c->valuedouble : -1;
}

std::string Str(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsString(v) ? v->valuestring : "<none>";
}

TEST(WebCamCard, BissKeyCamMenuAndLookUpTableOverHttp)
{
    systest::CardProcess card("web_cam_card_test_");
    ASSERT_FALSE(card.root().empty());
    const unsigned short port = testcommon::FreeLoopbackPort();
    testcommon::WriteText(card.Profile(), R"({"card": {"slot": 3, "board_value": 1, "port_count": 4},)"
                                          R"( "cams": [{"slot": 0, "pin": "98761234", "enquiry_length": 8}, {"slot": 1, "mmi": false}],)"
                                          R"( "web_port": )" +
                                              std::to_string(port) + R"(, "snmp_port": )" +
                                              std::to_string(testcommon::FreeLoopbackPort()) + "}\n");
    // The CI transport dumps of DEBUG would roll the device log over.
    testcommon::WriteText(card.root() / "ombrix_data/logSetting.json",
                          "{\"LogLevel\": {\"ERROR\": 1, \"WARNING\": 1, \"INFO\": 1, \"DEBUG\": 0}}\n");
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    const auto post = [&](const std::string &command, const std::string &body, const char *from = "127.0.0.1") {
        const auto reply = testcommon::HttpRaw(port, testcommon::PostText("/" + command, body), from, kCardAddress);
        return Json(cJSON_Parse(reply.body.c_str()), cJSON_Delete);
    };
    ASSERT_EQ(card.WaitFor([&] { return testcommon::HttpRaw(port, "GET / HTTP/1.1\r\nHost: c\r\n\r\n", "127.0.0.1",
                                                            kCardAddress).status == 200; },
                           kLimit, kEvery),
              systest::Wait::kFound);
    SCOPED_TRACE(card.DeviceLog());

    // The key lands in the FPGA's key table as its control word.
    Json reply = post("SetBissList.w",
                      R"({"token":"t","list":[{"id":1,"bissmode":1,"bisskey":"0a0b0c0d0e0f","injectedid":"00112233445566"}]})");
    ASSERT_EQ(Code(reply), 0);
    const fs::path keys = card.root() / "var/sim/fpga/biss-key.json";
    ASSERT_EQ(card.WaitFor([&] { return HasControlWord(keys, 0, "0A0B0C210D0E0F2A"); }, kLimit, kEvery),
              systest::Wait::kFound)
        << testcommon::ReadText(keys);
    reply = post("GetBissList.w", "{}");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *first = cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "list"), 0);
    EXPECT_EQ(Str(first, "bisskey"), "0A0B0C0D0E0F");
    reply = post("GetBissList.w", "{}", "127.0.0.99");
    EXPECT_EQ(Code(reply), 1027) << "a stranger sees no key";
    EXPECT_EQ(Data(reply), nullptr);

    // The CAM menu: the module's main menu, its PIN enquiry and the answer.
    ASSERT_EQ(card.WaitForLog("CI MODULE(0) CA OK", kLimit, kEvery), systest::Wait::kFound);
    const auto items = [](const Json &j) {
        std::vector<std::string> out;
        const cJSON *i = nullptr;
        cJSON_ArrayForEach(i, cJSON_GetObjectItem(Data(j), "mmi_list")) out.emplace_back(i->valuestring);
        return out;
    };
    // The first entry opens the module's menu session; on a loaded machine
    // that may outlast the 5 s wait, and the operator presses MENU again
    // (which closes the open menu, and the next press opens it).
    ASSERT_EQ(card.WaitFor(
                  [&] {
                      post("SetCamInfo.w", R"({"camIndex":0,"mmiIndex":0,"ping":""})");
                      reply = post("GetMMIList.w", "{}");
                      return Str(Data(reply), "title") == "SimCam Main Menu";
                  },
                  kLimit, kEvery),
              systest::Wait::kFound)
        << Str(Data(reply), "title");
    EXPECT_EQ(Str(reply.get(), "description"), "SUCCESS");
    EXPECT_EQ(Str(Data(reply), "title"), "SimCam Main Menu");
    EXPECT_EQ(items(reply),
              (std::vector<std::string>{"MENU", "ESC", "Smart card information", "Enter PIN", "Close menu"}));
    ASSERT_EQ(Code(post("SetCamInfo.w", R"({"camIndex":0,"mmiIndex":3,"ping":""})")), 0);
    ASSERT_EQ(Code(post("SetCamInfo.w", R"({"camIndex":0,"mmiIndex":2,"ping":"98761234"})")), 0);
    reply = post("GetMMIList.w", "{}");
    EXPECT_EQ(items(reply), (std::vector<std::string>{"MENU", "ESC", "PIN OK"}));
    EXPECT_EQ(Str(Data(reply), "pin_code"), "");

    // A module that never shows its menu, within the 5 s wait.
    ASSERT_EQ(card.WaitForLog("CI MODULE(1) CA OK", kLimit, kEvery), systest::Wait::kFound);
    ASSERT_EQ(Code(post("SetCamInfo.w", R"({"camIndex":1,"mmiIndex":0,"ping":""})")), 0);
    reply = post("GetMMIList.w", "{}");
    EXPECT_EQ(Str(Data(reply), "title"), "Timeout, please try again...");
    EXPECT_EQ(cJSON_GetObjectItem(Data(reply), "cam_index")->valuedouble, 1);
    // The module taken out.
    const fs::path control = card.root() / "var/sim/cam_control.json";
    testcommon::WriteText(control.string() + ".new", R"({"cams": [{"slot": 1, "inserted": false}]})");
    fs::rename(control.string() + ".new", control);
    ASSERT_EQ(card.WaitFor(
                  [&] {
                      const Json detail = post("GetSubBoardCIDetail.w", R"({"token":"t"})");
                      const cJSON *slot1 = cJSON_GetArrayItem(Data(detail), 1);
                      const cJSON *inserted = cJSON_GetObjectItem(slot1, "insertstatus");
                      return cJSON_IsNumber(inserted) && inserted->valuedouble == 0;
                  },
                  kLimit, kEvery),
              systest::Wait::kFound);
    ASSERT_EQ(Code(post("SetCamInfo.w", R"({"camIndex":1,"mmiIndex":0,"ping":""})")), 0);
    reply = post("GetMMIList.w", "{}");
    EXPECT_EQ(Str(Data(reply), "title"), "Module has not been inserted...");
    EXPECT_EQ(items(reply), (std::vector<std::string>{"MENU", "ESC"}));

    reply = post("GetDebugInputLut.w", R"({"token":"t"})");
    ASSERT_EQ(Code(reply), 0);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Data(reply), "bypass")), 1024);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Data(reply), "mux")), 1024);
    card.Stop();

    const std::vector<std::string> secrets = {"0A0B0C0D0E0F", "00112233445566", "98761234", "0A0B0C21"};
    unsigned checked = 0;
    for (const fs::directory_entry &f : fs::recursive_directory_iterator(card.root())) {
        if (!f.is_regular_file()) continue;
        const std::string rel = fs::relative(f.path(), card.root()).string();
        if (rel.rfind("var/sim/fpga/", 0) == 0 || rel == "ombrix_data/qx_biss.config" ||
            rel == "ombrix_data/oid.json" || rel == "profile.json")
            continue;
        const std::string text = Upper(testcommon::ReadText(f.path()));
        for (const std::string &s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << rel << " holds " << s;
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

}  // namespace
