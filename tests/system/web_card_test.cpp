// The simulated card's web server seen from outside: it serves on the
// card's own address and the profile's port, and the start-up wait ends
// as soon as it does; strangers must log in.
#include "common/http_client.h"
#include "system/card_process.h"
#include "web/web_dispatch.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(WebCard, ServesOnItsOwnAddressAndRefusesStrangers)
{
    systest::CardProcess card("web_card_test_");
    ASSERT_FALSE(card.root().empty());
    const unsigned short port = testcommon::FreeLoopbackPort();
    // Slot 3: the card's own address is 127.0.0.14.
    testcommon::WriteText(card.Profile(), R"({"card": {"slot": 3}, "web_port": )" + std::to_string(port) + "}\n");
    systest::WriteAllLevelsOn(card.root());
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());

    const auto post = [&](const char *path, const std::string &body, const char *from) {
        return testcommon::HttpRaw(port, testcommon::PostText(path, body), from, "127.0.0.14");
    };
    ASSERT_EQ(card.WaitFor([&] { return testcommon::HttpRaw(port, "GET / HTTP/1.1\r\nHost: c\r\n\r\n", "127.0.0.1",
                                                            "127.0.0.14").status == 200; },
                           std::chrono::seconds(60), std::chrono::milliseconds(100)),
              systest::Wait::kFound);
    // The wait of the start-up ends with the first poll that finds it serving.
    ASSERT_EQ(card.WaitForLog("start-up step 32", std::chrono::seconds(60), std::chrono::milliseconds(100)),
              systest::Wait::kFound);
    const std::string log = card.DeviceLog();
    size_t polls = 0;
    for (size_t at = log.find("Web Server is not working"); at != std::string::npos;
         at = log.find("Web Server is not working", at + 1))
        ++polls;
    EXPECT_LE(polls, 1u);
    EXPECT_NE(log.find("Web thread create successfully"), std::string::npos);

    const auto trusted = post("/3/proxy/GetModules", "", "127.0.0.1");
    EXPECT_EQ(trusted.status, 200);
    EXPECT_NE(trusted.body.find("\"modulelist\""), std::string::npos);
    const auto stranger = post("/GetModules", "{\"token\":\"guess\"}", "127.0.0.99");
    EXPECT_EQ(stranger.status, 200);
    EXPECT_NE(stranger.body.find("1027"), std::string::npos);
    EXPECT_NE(stranger.body.find("Please Login"), std::string::npos);
    // No accounts on a fresh card: nobody logs in.
    EXPECT_NE(post("/Login.w", R"({"username":"admin","password":"admin"})", "127.0.0.99").body.find("1031"),
              std::string::npos);
    EXPECT_EQ(post("/nothing", "{}", "127.0.0.1").status, 404);
}

// A stranger from a second loopback address gets the heartbeat and the login
// only, and nothing under download/ until logged in; bodies 10,000 levels
// deep leave the card answering; malformed bodies leave no secret in a log.
TEST(WebCard, StrangersGetOnlyTheBeatAndTheLoginAndDeepBodiesLeaveItRunning)
{
    systest::CardProcess card("web_card_stranger_");
    ASSERT_FALSE(card.root().empty());
    const unsigned short port = testcommon::FreeLoopbackPort();
    testcommon::WriteText(card.Profile(), R"({"card": {"slot": 3}, "web_port": )" + std::to_string(port) + "}\n");
    systest::WriteAllLevelsOn(card.root());
    testcommon::WriteText(card.root() / "ombrix_data/auth.user", "admin:secret\n");
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    const auto post = [&](const std::string &path, const std::string &body, const char *from) {
        return testcommon::HttpRaw(port, testcommon::PostText(path, body), from, "127.0.0.14");
    };
    const auto get = [&](const std::string &path, const char *from) {
        return testcommon::HttpRaw(port, "GET " + path + " HTTP/1.1\r\nHost: c\r\n\r\n", from, "127.0.0.14");
    };
    const auto code = [](const testcommon::HttpReply &r) {
        std::unique_ptr<cJSON, void (*)(cJSON *)> j(cJSON_Parse(r.body.c_str()), cJSON_Delete);
        const cJSON *c = cJSON_GetObjectItem(j.get(), "code");
        return cJSON_IsNumber(c) ? c->valuedouble : -1;
    };
    ASSERT_EQ(card.WaitFor([&] { return code(post("/Beat.w", "", "127.0.0.1")) == 0; }, std::chrono::seconds(60),
                           std::chrono::milliseconds(100)),
              systest::Wait::kFound);
    const char *stranger = "127.0.0.2";
    const std::vector<std::string> downloads = {"3_log.tar.bz2", "3_MIB.tar.gz", "TS1_NIT.table"};
    for (const std::string &name : downloads)
        testcommon::WriteText(card.root() / "ombrix_app/web/download" / name, "payload\n");

    for (u32 i = 0; i < web_CommandCount(); ++i) {
        const std::string name = arstWEBComm[i].pcName;
        const auto r = post("/" + name, R"({"token":"guess"})", stranger);
        EXPECT_EQ(r.status, 200) << name;
        if (name == "Beat.w") EXPECT_EQ(code(r), 0);
        else if (name == "Login.w") EXPECT_EQ(code(r), 774) << r.body;  // no name or password
        else EXPECT_EQ(code(r), 1027) << name << " " << r.body;
    }
    for (const std::string &name : downloads) EXPECT_EQ(get("/download/" + name, stranger).status, 403) << name;
    EXPECT_EQ(get("/", stranger).status, 200);

    // 10,000 levels deep, from the stranger to the login and from the trusted
    // peer to every command.
    const std::string arrays = R"({"token":"t","x":)" + std::string(10000, '[') + std::string(10000, ']') + "}";
    std::string objects = R"({"token":"t","x":)";
    for (int i = 0; i < 10000; ++i) objects += R"({"a":)";
    objects += "1" + std::string(10000, '}') + "}";
    for (const std::string *body : std::initializer_list<const std::string *>{&arrays, &objects}) {
        EXPECT_EQ(code(post("/Login.w", *body, stranger)), 774);
        for (u32 i = 0; i < web_CommandCount(); ++i) {
            if (arstWEBComm[i].bUpload) continue;  // their bodies are files, never parsed as JSON
            const std::string name = arstWEBComm[i].pcName;
            EXPECT_EQ(code(post("/" + name, *body, "127.0.0.1")), 774) << name;
        }
    }
    EXPECT_TRUE(card.Alive());
    EXPECT_EQ(code(post("/Beat.w", "", "127.0.0.1")), 0);

    // Malformed bodies holding a password and a BISS key, with DEBUG on.
    const std::string password = "Pa55wordNeverLogged";
    const std::string key = "0123456789ABCDEF";
    EXPECT_EQ(code(post("/Login.w", R"({"username":"admin","password":")" + password, stranger)), 774);
    EXPECT_EQ(code(post("/SetBissList.w", R"({"token":"t","bisslist":[{"index":0,"key":")" + key + R"(",)",
                        "127.0.0.1")),
              774);
    ASSERT_EQ(card.WaitForLog("Error before: offset", std::chrono::seconds(20), std::chrono::milliseconds(100)),
              systest::Wait::kFound);
    const auto log = post("/GetLog.w", R"({"token":"t","prelasttime":0})", "127.0.0.1");
    EXPECT_EQ(code(log), 0);
    EXPECT_EQ(log.body.find(password), std::string::npos);
    EXPECT_EQ(log.body.find(key), std::string::npos);
    size_t files = 0;
    for (const auto &e : std::filesystem::recursive_directory_iterator(card.root())) {
        if (!e.is_regular_file() || e.path().string().find("log") == std::string::npos) continue;
        ++files;
        const std::string text = testcommon::ReadText(e.path());
        EXPECT_EQ(text.find(password), std::string::npos) << e.path();
        EXPECT_EQ(text.find(key), std::string::npos) << e.path();
    }
    EXPECT_GE(files, 1u);

    // Logged in, the stranger gets commands and downloads.
    const auto login = post("/Login.w", R"({"username":"admin","password":"secret"})", stranger);
    ASSERT_EQ(code(login), 0) << login.body;
    std::unique_ptr<cJSON, void (*)(cJSON *)> j(cJSON_Parse(login.body.c_str()), cJSON_Delete);
    const std::string token = cJSON_GetObjectItem(cJSON_GetObjectItem(j.get(), "data"), "token")->valuestring;
    EXPECT_EQ(code(post("/GetModules", R"({"token":")" + token + "\"}", stranger)), 0);
    for (const std::string &name : downloads) {
        const auto r = get("/download/" + name + "?token=" + token, stranger);
        EXPECT_EQ(r.status, 200) << name;
        EXPECT_EQ(r.body, "payload\n") << name;
    }
}

}  // namespace
