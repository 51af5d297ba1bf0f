// Web user accounts: both sides of the name and password lengths in every
// operation that checks them, and of the ten-user store; the hexadecimal
// and BCD helpers over every value against the C library.
#include "web/user.h"
#include "web/web_common.h"

#include "common/files.h"
#include "common/log_capture.h"
#include "core/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

TEST(WebCommonRows, HexDigitsOfEveryCharacter)
{
    for (int c = 0; c < 256; ++c) {
        const char text[2] = {static_cast<char>(c), 0};
        char *end = nullptr;
        const long v = std::strtol(text, &end, 16);
        const bool digit = c != 0 && end == text + 1 && c != '+' && c != '-' && c != ' ';
        EXPECT_EQ(ConvertHexChar(static_cast<char>(c)), digit ? v : 255) << c;
    }
    for (int v = 0; v < 256; ++v) {
        char upper[3], lower[3];
        std::snprintf(upper, sizeof upper, "%02X", v);
        std::snprintf(lower, sizeof lower, "%02x", v);
        EXPECT_EQ(_web_hexPairToByte(upper), v) << upper;
        EXPECT_EQ(_web_hexPairToByte(lower), v) << lower;
    }
}

TEST(WebCommonRows, BcdBothWays)
{
    // The decimal digits as hexadecimal nibbles: printing in decimal and
    // reading the text back as hexadecimal gives the packed BCD.
    for (u32 v : {0u, 1u, 9u, 10u, 99u, 100u, 12345678u, 99999999u, 100000000u, 4294967295u}) {
        char text[16];
        std::snprintf(text, sizeof text, "%u", v % 100000000u);
        const u32 bcd = static_cast<u32>(std::strtoul(text, nullptr, 16));
        EXPECT_EQ(_web_decToBcd(v), bcd) << v;
        EXPECT_EQ(_web_bcdToDec(bcd), v % 100000000u) << v;
    }
    for (u32 v = 0; v < 10000; ++v) {
        char text[8];
        std::snprintf(text, sizeof text, "%u", v);
        ASSERT_EQ(_web_decToBcd(v), static_cast<u32>(std::strtoul(text, nullptr, 16))) << v;
    }
    // Nibbles above 9 count as they are, in every place.
    EXPECT_EQ(_web_bcdToDec(0xF0000000u), 150000000u);
    EXPECT_EQ(_web_bcdToDec(0x0000000Fu), 15u);
}

TEST(WebCommonRows, CharacterReplaceTakesSevenBitCharactersOnly)
{
    char out[8];
    EXPECT_EQ(Web_CharacterReplace("a\x7F", out, 0x7F, '-'), 0u);
    EXPECT_STREQ(out, "a-");
    EXPECT_EQ(Web_CharacterReplace("a", out, 0x80, '-'), 1u);
    EXPECT_EQ(Web_CharacterReplace("ab", out, 'b', 0x7F), 0u);
    EXPECT_STREQ(out, "a\x7F");
    EXPECT_EQ(Web_CharacterReplace("ab", out, 'b', 0x80), 1u);
}

TEST_F(WebUserRows, LongFieldsOfTheFileStayInTheirRecords)
{
    Write(std::string(25, 'a') + ":" + std::string(30, 'p') + "\nadmin:secret\n");
    User_st shown[USER_MAX];
    u32 count = 0;
    ASSERT_EQ(user_ShowUser(shown, USER_MAX, &count), 0u);
    ASSERT_EQ(count, 2u);
    for (u32 i = 0; i < count; ++i) {
        EXPECT_LE(strnlen(shown[i].acName, sizeof shown[i].acName), 20u) << i;
        EXPECT_LE(strnlen(shown[i].acPasswd, sizeof shown[i].acPasswd), 20u) << i;
    }
    EXPECT_STREQ(shown[1].acName, "admin");
    EXPECT_EQ(user_CheckUser("admin", "secret"), 0u);
}

}  // namespace
