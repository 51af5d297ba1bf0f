// The simulated card's page in a headless browser: a stranger (loopback not
// trusted here) sees nothing until logged in, then the page shows the input
// status the card measures.
#include "common/files.h"
#include "common/http_client.h"
#include "common/webdriver.h"
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(90);

TEST(WebPage, StrangerLogsInAndSeesTheInputStatus)
{
    systest::CardProcess card("web_page_test_");
    ASSERT_FALSE(card.root().empty());
    const unsigned short web = testcommon::FreeLoopbackPort();
    // The ABS-S card, port 0 fed and locked by its driver; slot 3 serves on 127.0.0.14.
    testcommon::WriteText(card.Profile(),
                          R"({"card": {"slot": 3, "board_value": 6, "port_count": 2}, "web_port": )" +
                              std::to_string(web) + R"(, "web_trust_loopback": false,
 "rf_inputs": [{"port": 0, "carriers": [{"frequency_khz": 1310000, "standard": "abss", "symbol_rate": 27500, "level_dbm": -45, "snr_db": 12}]}],
 "inputs": [{"port": 0, "feed": ")" FIXTURES_DIR R"(/small.ts"}]})");
    // A plain password field, as an operator may leave it.
    const fs::path users = card.root() / "ombrix_data/auth.user";
    testcommon::WriteText(users, "operator:night-shift\n");
    ::chmod(users.c_str(), 0600);
    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    ASSERT_EQ(card.WaitFor([&] { return testcommon::HttpRaw(web, "GET / HTTP/1.1\r\nHost: c\r\n\r\n", nullptr,
                                                            "127.0.0.14").status == 200; },
                           kLimit, std::chrono::milliseconds(100)),
              systest::Wait::kFound)
        << systest::ReadText(card.Output());

    const unsigned short driverPort = testcommon::FreeLoopbackPort();
    systest::Process driver("/usr/bin/chromedriver", {"--port=" + std::to_string(driverPort)}, {},
                            card.root() / "chromedriver.out");
    testcommon::WebDriver browser(driverPort);
    ASSERT_EQ(card.WaitFor([&] { return browser.Ready(); }, std::chrono::seconds(30), std::chrono::milliseconds(100)),
              systest::Wait::kFound)
        << "chromedriver (Debian's chromium-driver, installed by scripts/setup) did not start";
    ASSERT_TRUE(browser.NewSession((card.root() / "browser").string()));
    ASSERT_TRUE(browser.Go("http://127.0.0.14:" + std::to_string(web) + "/index.html"));

    const auto login = [&](const std::string &password) {
        const std::string user = browser.Find("#user"), pass = browser.Find("#pass");
        ASSERT_FALSE(user.empty());
        ASSERT_FALSE(pass.empty());
        ASSERT_TRUE(browser.Type(user, "operator"));
        ASSERT_TRUE(browser.Type(pass, password));
        ASSERT_TRUE(browser.Click(browser.Find("#enter")));
    };
    ASSERT_NO_FATAL_FAILURE(login("guess"));
    EXPECT_EQ(browser.WaitForText("#state", [](const std::string &t) { return !t.empty(); }, std::chrono::seconds(10)),
              "login refused");
    // Refused commands fill no rows.
    EXPECT_EQ(browser.Text(browser.Find("#inputs tbody")), "");

    browser.Go("http://127.0.0.14:" + std::to_string(web) + "/index.html");
    ASSERT_NO_FATAL_FAILURE(login("night-shift"));
    EXPECT_EQ(browser.WaitForText("#state", [](const std::string &t) { return !t.empty(); }, std::chrono::seconds(10)),
              "logged in");
    const std::string rows = browser.WaitForText(
        "#inputs tbody tr:first-child", [](const std::string &t) { return t.find("locked") == 4; }, kLimit);
    // Port 0, channel 0, locked, then its level and rates.
    EXPECT_TRUE(rows.starts_with("0 0 locked")) << rows;
    EXPECT_NE(browser.Text(browser.Find("#inputs tbody")).find("1 0 unlocked"), std::string::npos)
        << "port 1 has no signal";
    // Each figure with its unit: the carrier's level in dBm, its C/N in dB
    // (12 dB, to a tenth); this card's quality figure is that C/N, so the
    // quality cell stays empty, as every figure of the unlocked port does.
    const auto cellText = [&](int row, int column) {
        return browser.Text(browser.Find("#inputs tbody tr:nth-child(" + std::to_string(row) + ") td:nth-child(" +
                                         std::to_string(column) + ")"));
    };
    EXPECT_EQ(cellText(1, 4), "-45 dBm");
    const std::string cn = cellText(1, 5);
    ASSERT_TRUE(cn.ends_with(" dB")) << cn;
    EXPECT_NEAR(std::stod(cn), 12.0, 0.5) << cn;
    EXPECT_EQ(cellText(1, 6), "");
    for (int column : {4, 5, 6}) EXPECT_EQ(cellText(2, column), "") << "unlocked port, column " << column;
    browser.EndSession();
}

}  // namespace
