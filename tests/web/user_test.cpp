// Web user accounts in the user file.
#include "web/user.h"

#include "common/files.h"
#include "common/log_capture.h"
#include "core/platform.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <filesystem>
#include <string>

namespace {

// Runs the web account functions against the real file at USER_FILE, which the fixture writes and
// reads back as plain text. A test puts clear accounts there, calls the user_ functions, and then
// judges the result code, the file left behind and the captured log. Codes are bare numbers: 0 is
// success, 1026 a bad length, 1027 a name already taken, 1028 an unknown name, 1029 a full table,
// 1030 an unusable file and 1031 a wrong password.
class WebUser : public testlog::LogCapture {
protected:
    std::filesystem::path File() const { return Path_Resolve(USER_FILE); }
    void Write(const std::string &text) { testcommon::WriteText(File(), text); }
    std::string Read() const { return testcommon::ReadText(File()); }
};

TEST_F(WebUser, LoadsTheFirstTenLinesAndRefusesAnEleventhUser)
{
    std::string text = "no colon here\n";
    // The line without a colon takes no slot: user9 still gets index 9, and the accounts after it
    // are dropped.
    for (int i = 0; i < 12; ++i) text += "user" + std::to_string(i) + ":pw" + std::to_string(i) + "\n";
    Write(text);
    ASSERT_EQ(user_LoadUser(), 0u);
    EXPECT_EQ(user_FindUser("user9"), 9);
    EXPECT_EQ(user_FindUser("user10"), -1);
    EXPECT_EQ(user_AddUser("newuser", "secret"), 1029u);
    User_st shown[USER_MAX];
    u32 count = 0;
    // Room for 9 while 10 accounts are loaded: the call fails rather than return a cut list.
    EXPECT_EQ(user_ShowUser(shown, 9, &count), 4u);
    ASSERT_EQ(user_ShowUser(shown, USER_MAX, &count), 0u);
    EXPECT_EQ(count, 10u);
    EXPECT_STREQ(shown[3].acName, "user3");
    // The listing gives names only; the password field comes back empty although the file holds
    // "pw3".
    EXPECT_STREQ(shown[3].acPasswd, "");
}

TEST_F(WebUser, LengthsAreCheckedInEveryOperationThatChecksThem)
{
    Write("admin:secret\n");
    // The length is judged before the name is looked up: "a" is not in the file, yet the answer is
    // 1026 and not 1028.
    EXPECT_EQ(user_CheckUser("a", "secret"), 1026u);
    EXPECT_EQ(user_CheckUser("admin", "s"), 1026u);
    EXPECT_EQ(user_AddUser("b", "secret"), 1026u);
    EXPECT_EQ(user_ModifyUser("c", "secret"), 1026u);
    EXPECT_EQ(user_AddUser(std::string(21, 'n').c_str(), "secret"), 1026u);
    // A save would have replaced the clear password, so unchanged text shows that no refused call
    // wrote.
    EXPECT_EQ(Read(), "admin:secret\n");
}

TEST_F(WebUser, ClearPasswordsCheckAndAreHashedAtTheNextSave)
{
    Write("admin:secret\noper:op3rator\n");
    EXPECT_EQ(user_CheckUser("admin", "secret"), 0u);
    EXPECT_EQ(user_CheckUser("admin", "secreT"), 1031u);
    EXPECT_EQ(user_CheckUser("nobody", "secret"), 1028u);
    // Adding one account rewrites the whole file, so the clear passwords of admin and oper are
    // hashed along with the new one.
    ASSERT_EQ(user_AddUser("guest", "guest1"), 0u);
    EXPECT_EQ(user_AddUser("guest", "other"), 1027u);
    const std::string text = Read();
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_EQ(text.find("op3rator"), std::string::npos);
    EXPECT_EQ(text.find("guest1"), std::string::npos);
    EXPECT_NE(text.find("admin:pbkdf2-sha256$"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(user_CheckUser("admin", "secret"), 0u);
    EXPECT_EQ(user_CheckUser("oper", "op3rator"), 0u);
    EXPECT_EQ(user_CheckUser("guest", "guest1"), 0u);
    EXPECT_EQ(user_CheckUser("guest", "guest2"), 1031u);
    // The same password hashes differently for each user: the salt.
    ASSERT_EQ(user_ModifyUser("oper", "secret"), 0u);
    const std::string after = Read();
    // Cuts out the text between "name:" and the line end. For "admin:abc\n" at 0 it starts at 6
    // and takes 9 - 0 - 5 - 1 = 3 characters.
    const auto field = [&](const std::string &name) {
        const size_t at = after.find(name + ":");
        return after.substr(at + name.size() + 1, after.find('\n', at) - at - name.size() - 1);
    };
    EXPECT_NE(field("admin"), field("oper"));
    EXPECT_EQ(user_CheckUser("oper", "op3rator"), 1031u);
    EXPECT_EQ(user_CheckUser("oper", "secret"), 0u);
}

TEST_F(WebUser, ADeletedUserIsGoneAtTheNextLoad)
{
    Write("admin:secret\noper:secret2\n");
    ASSERT_EQ(user_DelUser("admin"), 0u);
    EXPECT_EQ(user_DelUser("admin"), 1028u);
    ASSERT_EQ(user_LoadUser(), 0u);
    EXPECT_EQ(user_FindUser("admin"), -1);
    // The accounts close up after a deletion: oper moves from index 1 to 0.
    EXPECT_EQ(user_FindUser("oper"), 0);
    EXPECT_EQ(user_CheckUser("admin", "secret"), 1028u);
}

TEST_F(WebUser, TheFileIsReadOncePerChangeAndItsNamesNeverLogged)
{
    Write("admin:secret\noper:op3rator\n");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(user_CheckUser("admin", "secret"), 0u);
    EXPECT_EQ(Count("INFO", "USER", "2 users loaded"), 1);
    // A new file (another inode, size and time) is read at the next check.
    std::filesystem::remove(File());
    Write("admin:changed1\n");
    EXPECT_EQ(user_CheckUser("admin", "secret"), 1031u);
    EXPECT_EQ(user_CheckUser("admin", "changed1"), 0u);
    EXPECT_EQ(user_CheckUser("oper", "op3rator"), 1028u);
    EXPECT_EQ(Count("INFO", "USER", "1 users loaded"), 1);
    // A save is read back.
    ASSERT_EQ(user_AddUser("guest", "guest1"), 0u);
    EXPECT_EQ(user_CheckUser("guest", "guest1"), 0u);
    for (const testlog::LogLine &l : Lines()) {
        for (const char *name : {"admin", "oper", "guest"})
            EXPECT_EQ(l.text.find(name), std::string::npos) << l.text;
    }
}

TEST_F(WebUser, OnlyARegularFileOfModestSizeIsRead)
{
    // A FIFO in its place answers at once instead of holding the caller.
    ASSERT_EQ(::mkfifo(File().c_str(), 0600), 0);
    // Opening a FIFO for reading can block until a writer comes, so the check runs on its own
    // thread and the wait has a limit.
    auto check = std::async(std::launch::async, [] { return user_CheckUser("admin", "secret"); });
    const bool answered = check.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!answered) {
        // Let a reader that blocked go, so that the test can end.
        const int fd = ::open(File().c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing succeeds only while a reader has the FIFO open, so fd
        // may be negative here.
        if (fd >= 0) ::close(fd);
    }
    EXPECT_TRUE(answered);
    EXPECT_EQ(check.get(), 1030u);
    std::filesystem::remove(File());
    // Above the cap: not read at all.
    std::string big = "admin:secret\n";
    while (big.size() <= USER_FILE_MAX) big += "# padding line that is no account\n";
    // The first line is a valid account, so the 1030 below comes from the size and not from the
    // content.
    Write(big);
    EXPECT_EQ(user_CheckUser("admin", "secret"), 1030u);
    EXPECT_EQ(Count("ERROR", "USER", "User file above 65536 bytes"), 1);
    Write("admin:secret\n");
    EXPECT_EQ(user_CheckUser("admin", "secret"), 0u);
}

TEST_F(WebUser, AMissingFileFailsEveryOperation)
{
    std::error_code ec;
    std::filesystem::remove(File(), ec);
    EXPECT_EQ(user_LoadUser(), 1030u);
    EXPECT_EQ(user_CheckUser("admin", "secret"), 1030u);
    EXPECT_EQ(user_AddUser("admin", "secret"), 1030u);
    EXPECT_EQ(Count("ERROR", "USER", "Load user file error"), 2);
    // An empty file is a store without accounts: nobody logs in.
    Write("");
    EXPECT_EQ(user_CheckUser("admin", "secret"), 1028u);
}

}  // namespace
