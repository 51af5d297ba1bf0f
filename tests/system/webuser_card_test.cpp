// Whole process, as a newcomer keeps the card's web accounts: the built
// account tool says in one line what it did (its refusals on the error
// output, nothing of the card's log), the file it writes holds no password
// in the clear, and the card logs the account in through its web face. A
// wrong login answers the password error from its first try; only after five
// failures within a minute is the address locked out, with its own answer.
#include "common/http_client.h"
#include "system/card_process.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char *kSelf = "127.0.0.14";  // slot 3

// A card in slot 3 without any web account, serving its page.
class AccountsCard {
public:
    explicit AccountsCard(const std::string &prefix) : card_(prefix)
    {
        if (card_.root().empty()) return;
        port_ = testcommon::FreeLoopbackPort();
        testcommon::WriteText(card_.Profile(), R"({"card": {"slot": 3}, "web_port": )" + std::to_string(port_) + "}\n");
        card_.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    }

    bool Serving()
    {
        return card_.started() &&
               card_.WaitFor(
                   [&] {
                       return testcommon::HttpRaw(port_, "GET / HTTP/1.1\r\nHost: c\r\n\r\n", "127.0.0.1", kSelf)
                                  .status == 200;
                   },
                   std::chrono::seconds(60), std::chrono::milliseconds(100)) == systest::Wait::kFound;
    }

    // The login's answer: its code and, when it took, the token.
    std::pair<int, std::string> Login(const std::string &name, const std::string &password, const char *from)
    {
        using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;
        const Json body(cJSON_CreateObject(), cJSON_Delete);
        cJSON_AddStringToObject(body.get(), "username", name.c_str());
        cJSON_AddStringToObject(body.get(), "password", password.c_str());
        char *text = cJSON_PrintUnformatted(body.get());
        const auto r = testcommon::HttpRaw(port_, testcommon::PostText("/Login.w", text), from, kSelf);
        cJSON_free(text);
        last_ = r.body;
        const Json reply(cJSON_Parse(r.body.c_str()), cJSON_Delete);
        const cJSON *code = cJSON_GetObjectItem(reply.get(), "code");
        const cJSON *token = cJSON_GetObjectItem(cJSON_GetObjectItem(reply.get(), "data"), "token");
        return {cJSON_IsNumber(code) ? code->valueint : -1, cJSON_IsString(token) ? token->valuestring : ""};
    }
    int Code(const std::string &name, const std::string &password, const char *from)
    {
        return Login(name, password, from).first;
    }
    const std::string &LastReply() const { return last_; }

    // A command as a logged-in client sends it.
    int Command(const std::string &path, const std::string &token, const char *from)
    {
        const auto r = testcommon::HttpRaw(port_, testcommon::PostText(path, R"({"token":")" + token + "\"}"), from,
                                           kSelf);
        using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;
        const Json reply(cJSON_Parse(r.body.c_str()), cJSON_Delete);
        const cJSON *code = cJSON_GetObjectItem(reply.get(), "code");
        return cJSON_IsNumber(code) ? code->valueint : -1;
    }

    const fs::path &root() const { return card_.root(); }

private:
    systest::CardProcess card_;
    unsigned short port_ = 0;
    std::string last_;
};

// One run of the built account tool: exit status, what it printed and what it
// wrote on its error output.
struct ToolRun {
    int status;
    std::string out, err;
};

ToolRun Webuser(const fs::path &root, const std::vector<std::string> &args, const std::string &typed = "")
{
    const fs::path input = root / "typed.txt", out = root / "webuser.out", err = root / "webuser.err";
    testcommon::WriteText(input, typed);
    const int status = systest::RunToEnd(WEBUSER_BIN, args, {"RECEIVER_ROOT=" + root.string()}, input, out, err);
    return {status, testcommon::ReadText(out), testcommon::ReadText(err)};
}

TEST(WebuserCard, TheToolSaysWhatItDidAndTheCardLogsTheAccountIn)
{
    AccountsCard card("webuser_card_test_");
    ASSERT_FALSE(card.root().empty());
    ASSERT_TRUE(card.Serving());
    const fs::path authFile = card.root() / "ombrix_data/auth.user";

    const ToolRun added = Webuser(card.root(), {"add", "newcomer"}, "first-pass-1\n");
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "added web account \"newcomer\"\n");
    EXPECT_EQ(added.err, "");
    // One "name:field" line, the field no clear password.
    const std::string stored = testcommon::ReadText(authFile);
    ASSERT_EQ(stored.rfind("newcomer:", 0), 0u) << stored;
    EXPECT_EQ(stored.find('\n'), stored.size() - 1) << stored;
    EXPECT_EQ(stored.find("first-pass-1"), std::string::npos) << stored;
    EXPECT_EQ(fs::status(authFile).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);

    const auto [code, token] = card.Login("newcomer", "first-pass-1", "127.0.0.91");
    ASSERT_EQ(code, 0) << card.LastReply();
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(card.Command("/GetInputTSStatus.w", token, "127.0.0.91"), 0) << "the token opens the commands";

    // The refusals, each on the error output alone, and the file as it was.
    struct Refusal {
        std::vector<std::string> args;
        std::string typed, said;
    };
    const Refusal refusals[] = {
        {{"add", "newcomer"}, "other-pass\n",
         "webuser: an account \"newcomer\" exists already (passwd changes its password)\n"},
        {{"add", "x"}, "other-pass\n", "webuser: name and password must each be 2 to 20 characters long\n"},
        {{"add", "second"}, "p\n", "webuser: name and password must each be 2 to 20 characters long\n"},
        {{"passwd", "nobody"}, "other-pass\n", "webuser: no account \"nobody\"\n"},
        {{"del", "nobody"}, "", "webuser: no account \"nobody\"\n"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.args[0] + " " + r.args[1]);
        const ToolRun run = Webuser(card.root(), r.args, r.typed);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, r.said);
    }
    EXPECT_EQ(testcommon::ReadText(authFile), stored);
    const ToolRun usage = Webuser(card.root(), {"rename", "newcomer"});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out, "");
    EXPECT_EQ(usage.err.rfind("usage: webuser", 0), 0u) << usage.err;

    const ToolRun listed = Webuser(card.root(), {"list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "newcomer\n");
    EXPECT_EQ(listed.err, "");

    // A new password: the old one no longer logs in, the new one does.
    const ToolRun changed = Webuser(card.root(), {"passwd", "newcomer"}, "second-pass-2\n");
    EXPECT_EQ(changed.status, 0) << changed.err;
    EXPECT_EQ(changed.out, "changed the password of \"newcomer\"\n");
    EXPECT_EQ(changed.err, "");
    EXPECT_EQ(card.Code("newcomer", "first-pass-1", "127.0.0.92"), 1031);
    EXPECT_EQ(card.Code("newcomer", "second-pass-2", "127.0.0.92"), 0) << card.LastReply();

    const ToolRun removed = Webuser(card.root(), {"del", "newcomer"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "removed web account \"newcomer\"\n");
    EXPECT_EQ(removed.err, "");
    EXPECT_EQ(card.Code("newcomer", "second-pass-2", "127.0.0.93"), 1031);
    const ToolRun none = Webuser(card.root(), {"list"});
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(none.out, "");

    // Ten accounts fill the file; an eleventh is refused.
    for (int i = 0; i < 10; ++i) {
        const ToolRun run = Webuser(card.root(), {"add", "user" + std::to_string(i)}, "a-password\n");
        ASSERT_EQ(run.status, 0) << i << ": " << run.err;
    }
    const ToolRun full = Webuser(card.root(), {"add", "user10"}, "a-password\n");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(full.err, "webuser: the card keeps at most 10 accounts\n");
}

TEST(WebuserCard, AWrongLoginIsAPasswordErrorUntilTheFifthFailureLocksTheAddressOut)
{
    AccountsCard card("webuser_lockout_test_");
    ASSERT_FALSE(card.root().empty());
    ASSERT_TRUE(card.Serving());
    const char *stranger = "127.0.0.95";

    // No account yet: the very first try is a wrong name or password.
    EXPECT_EQ(card.Code("admin", "admin", stranger), 1031);
    EXPECT_NE(card.LastReply().find("Password error"), std::string::npos) << card.LastReply();

    const ToolRun added = Webuser(card.root(), {"add", "operator"}, "right-pass\n");
    ASSERT_EQ(added.status, 0) << added.err;
    // The second to the fifth failure: an unknown name answers as a wrong password.
    EXPECT_EQ(card.Code("operator", "wrong-pass", stranger), 1031);
    EXPECT_EQ(card.Code("nobody", "right-pass", stranger), 1031);
    EXPECT_EQ(card.Code("operator", "wrong-pass", stranger), 1031);
    EXPECT_EQ(card.Code("operator", "wrong-pass", stranger), 1031);
    // Five failures within the minute: the address is refused, the right
    // password too, and not as a password error.
    EXPECT_EQ(card.Code("operator", "right-pass", stranger), 1027) << card.LastReply();
    EXPECT_NE(card.LastReply().find("Please Login"), std::string::npos) << card.LastReply();
    EXPECT_EQ(card.Code("operator", "wrong-pass", stranger), 1027);
    // Another address logs in.
    EXPECT_EQ(card.Code("operator", "right-pass", "127.0.0.96"), 0) << card.LastReply();
}

// Without the card's data folder the tool refuses, whatever it is asked, in
// one line that names the folder and RECEIVER_ROOT, and makes nothing (with
// RECEIVER_ROOT unset that folder would be this machine's own, which a test
// must not touch: the root here is a folder of the test's own).
TEST(WebuserCard, WithoutTheDataFolderTheToolRefusesAndMakesNothing)
{
    systest::CardProcess folder("webuser_nodata_");
    ASSERT_FALSE(folder.root().empty());
    const fs::path empty = folder.root() / "empty";
    fs::create_directories(empty);
    const fs::path input = folder.root() / "typed.txt", out = folder.root() / "out", err = folder.root() / "err";
    testcommon::WriteText(input, "a-password\n");
    struct Case {
        std::string root, said;
        fs::path absent;
    };
    const Case cases[] = {
        {empty.string(),
         "webuser: " + empty.string() + "/ombrix_data does not exist: RECEIVER_ROOT=" + empty.string() +
             " is no card's root folder (the card makes it at its first start)\n",
         empty / "ombrix_data"},
    };
    const std::vector<std::vector<std::string>> asks = {{"add", "newcomer"}, {"passwd", "newcomer"}, {"del", "newcomer"}, {"list"}};
    for (const Case &c : cases) {
        for (const auto &args : asks) {
            const int status = systest::RunToEnd(WEBUSER_BIN, args, {"RECEIVER_ROOT=" + c.root}, input, out, err);
            EXPECT_EQ(status, 1) << c.root << " " << args[0];
            EXPECT_EQ(testcommon::ReadText(out), "") << c.root << " " << args[0];
            EXPECT_EQ(testcommon::ReadText(err), c.said) << c.root << " " << args[0];
            EXPECT_FALSE(fs::exists(c.absent)) << c.root << " " << args[0];
        }
    }
}

}  // namespace
