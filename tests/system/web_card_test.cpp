// The simulated card's web server seen from outside: it serves on the
// card's own address and the profile's port, and the start-up wait ends
// as soon as it does; strangers must log in.
#include "common/http_client.h"
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
