// Web user accounts: both sides of the name and password lengths in every
// operation that checks them, and of the ten-user store.
#include "web/user.h"

#include "common/files.h"
#include "common/log_capture.h"
#include "core/platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class WebUserRows : public testlog::LogCapture {
protected:
    std::filesystem::path File() const { return Path_Resolve(USER_FILE); }
    void Write(const std::string &text) { testcommon::WriteText(File(), text); }
};

TEST_F(WebUserRows, NamesAndPasswordsOfTwoToTwentyCharacters)
{
    struct Case {
        size_t name, password;
        bool fits;
    };
    const Case cases[] = {{2, 2, true},  {20, 20, true}, {1, 6, false}, {21, 6, false},
                          {6, 1, false}, {6, 21, false}, {0, 6, false}, {6, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.name) + "/" + std::to_string(c.password));
        Write("admin:secret\n");
        const std::string name(c.name, 'n'), password(c.password, 'p');
        if (!c.fits) {
            EXPECT_EQ(user_AddUser(name.c_str(), password.c_str()), 1026u);
            EXPECT_EQ(user_CheckUser(name.c_str(), password.c_str()), 1026u);
            EXPECT_EQ(user_ModifyUser(name.c_str(), password.c_str()), 1026u);
            EXPECT_EQ(user_FindUser(name.c_str()), -1);
            continue;
        }
        ASSERT_EQ(user_AddUser(name.c_str(), password.c_str()), 0u);
        EXPECT_EQ(user_CheckUser(name.c_str(), password.c_str()), 0u);
        EXPECT_EQ(user_CheckUser(name.c_str(), (password.substr(1) + "q").c_str()), 1031u);
        EXPECT_EQ(user_ModifyUser(name.c_str(), std::string(c.password, 'x').c_str()), 0u);
        EXPECT_EQ(user_CheckUser(name.c_str(), std::string(c.password, 'x').c_str()), 0u);
        EXPECT_EQ(user_FindUser(name.c_str()), 1);
    }
    // A known user with a password of the wrong length.
    Write("admin:secret\n");
    EXPECT_EQ(user_ModifyUser("admin", "s"), 1026u);
    EXPECT_EQ(user_ModifyUser("admin", std::string(21, 's').c_str()), 1026u);
    EXPECT_EQ(user_CheckUser("admin", "secret"), 0u);
}

TEST_F(WebUserRows, TheTenthUserIsTakenTheEleventhIsNot)
{
    std::string text;
    for (int i = 0; i < 9; ++i) text += "user" + std::to_string(i) + ":pw" + std::to_string(i) + "xx\n";
    Write(text);
    EXPECT_EQ(user_AddUser("tenth", "secret"), 0u);
    EXPECT_EQ(user_FindUser("tenth"), 9);
    EXPECT_EQ(user_AddUser("eleventh", "secret"), 1029u);
    EXPECT_EQ(user_CheckUser("tenth", "secret"), 0u);
    EXPECT_EQ(user_CheckUser("eleventh", "secret"), 1028u);
    // A name already there is refused before the count is looked at.
    EXPECT_EQ(user_DelUser("user0"), 0u);
    EXPECT_EQ(user_AddUser("tenth", "secret"), 1027u);
    EXPECT_EQ(user_AddUser("another", "secret"), 0u);
    EXPECT_EQ(user_DelUser("nobody"), 1028u);
}

}  // namespace
