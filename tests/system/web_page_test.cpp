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
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr auto kLimit = std::chrono::seconds(90);

// The ABS-S card in slot 3 (127.0.0.14), port 0 fed and locked by its
// driver, its page open in a headless browser.
class PageCard {
public:
    explicit PageCard(bool trustLoopback) : card_("web_page_test_")
    {
        if (card_.root().empty()) return;
        web_ = testcommon::FreeLoopbackPort();
        testcommon::WriteText(card_.Profile(),
                              R"({"card": {"slot": 3, "board_value": 6, "port_count": 2}, "web_port": )" +
                                  std::to_string(web_) + R"(, "web_trust_loopback": )" +
                                  (trustLoopback ? "true" : "false") + R"(,
 "rf_inputs": [{"port": 0, "carriers": [{"frequency_khz": 1310000, "standard": "abss", "symbol_rate": 27500, "level_dbm": -45, "snr_db": 12}]}],
 "inputs": [{"port": 0, "feed": ")" FIXTURES_DIR R"(/small.ts"}]})");
        // A plain password field, as an operator may leave it.
        const fs::path users = card_.root() / "ombrix_data/auth.user";
        testcommon::WriteText(users, "operator:night-shift\n");
        ::chmod(users.c_str(), 0600);
        card_.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    }

    // The card serves its page and the browser has it open; a failure says why.
    void Open()
    {
        ASSERT_TRUE(card_.started());
        ASSERT_EQ(card_.WaitFor([&] { return testcommon::HttpRaw(web_, "GET / HTTP/1.1\r\nHost: c\r\n\r\n", nullptr,
                                                                 "127.0.0.14").status == 200; },
                                kLimit, std::chrono::milliseconds(100)),
                  systest::Wait::kFound)
            << systest::ReadText(card_.Output());
        const unsigned short driverPort = testcommon::FreeLoopbackPort();
        driver_.emplace("/usr/bin/chromedriver", std::vector<std::string>{"--port=" + std::to_string(driverPort)},
                        std::vector<std::string>{}, card_.root() / "chromedriver.out");
        browser_.emplace(driverPort);
        ASSERT_EQ(card_.WaitFor([&] { return browser_->Ready(); }, std::chrono::seconds(30),
                                std::chrono::milliseconds(100)),
                  systest::Wait::kFound)
            << "chromedriver (Debian's chromium-driver, installed by scripts/setup) did not start";
        ASSERT_TRUE(browser_->NewSession((card_.root() / "browser").string()));
        ASSERT_TRUE(Reload());
    }
    bool Reload() { return browser_->Go("http://127.0.0.14:" + std::to_string(web_) + "/index.html"); }
    testcommon::WebDriver &browser() { return *browser_; }
    ~PageCard()
    {
        if (browser_) browser_->EndSession();
    }

private:
    systest::CardProcess card_;
    unsigned short web_ = 0;
    std::optional<systest::Process> driver_;
    std::optional<testcommon::WebDriver> browser_;
};

const auto kSaid = [](const std::string &t) { return !t.empty(); };

// A stranger (loopback not trusted here) is told that a login is needed and
// sees nothing until logged in, then the page shows the input status the
// card measures.
TEST(WebPage, StrangerLogsInAndSeesTheInputStatus)
{
    PageCard card(false);
    ASSERT_NO_FATAL_FAILURE(card.Open());
    testcommon::WebDriver &browser = card.browser();
    EXPECT_EQ(browser.WaitForText("#access", kSaid, std::chrono::seconds(10)),
              "This address needs a login: log in to see the inputs and the log.");

    const auto login = [&](const std::string &password) {
        const std::string user = browser.Find("#user"), pass = browser.Find("#pass");
        ASSERT_FALSE(user.empty());
        ASSERT_FALSE(pass.empty());
        ASSERT_TRUE(browser.Type(user, "operator"));
        ASSERT_TRUE(browser.Type(pass, password));
        ASSERT_TRUE(browser.Click(browser.Find("#enter")));
    };
    ASSERT_NO_FATAL_FAILURE(login("guess"));
    EXPECT_EQ(browser.WaitForText("#state", kSaid, std::chrono::seconds(10)), "login refused");
    // Refused commands fill no rows.
    EXPECT_EQ(browser.Text(browser.Find("#inputs tbody")), "");

    card.Reload();
    ASSERT_NO_FATAL_FAILURE(login("night-shift"));
    EXPECT_EQ(browser.WaitForText("#state", kSaid, std::chrono::seconds(10)), "logged in");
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
    // Logged in, the page no longer asks for it.
    // The poll that filled the rows with the token cleared it.
    EXPECT_EQ(browser.Text(browser.Find("#access")), "");
}

// Where 127.0.0.1 is trusted (the default profile's setting), the page says
// that no login is needed and shows the inputs without one.
TEST(WebPage, ATrustedAddressIsToldItNeedsNoLogin)
{
    PageCard card(true);
    ASSERT_NO_FATAL_FAILURE(card.Open());
    testcommon::WebDriver &browser = card.browser();
    EXPECT_EQ(browser.WaitForText("#access", kSaid, std::chrono::seconds(10)),
              "This address is trusted: it needs no login.");
    const std::string rows = browser.WaitForText(
        "#inputs tbody tr:first-child", [](const std::string &t) { return t.find("locked") == 4; }, kLimit);
    EXPECT_TRUE(rows.starts_with("0 0 locked")) << rows;
}

}  // namespace
