#include "core/tools.h"

#include "common/platform_select.h"
#include "core/cmd.h"
#include "core/platform.h"
#include "common/log_capture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The register rule bit by bit, exactly as the algorithm states it.
u32 BitwiseCrc(const u8 *data, size_t length, u32 initial)
{
    u32 reg = initial == 0 ? 0xFFFFFFFFu : initial;
    for (size_t i = 0; i < length; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const u32 b = (data[i] >> bit) & 1u;
            reg = (b != (reg >> 31)) ? (reg << 1) ^ 0x04C11DB7u : (reg << 1);
        }
    }
    return reg;
}

class ToolsTest : public testlog::LogCapture {};

TEST_F(ToolsTest, WholeFileReadsTakeOnlyBoundedRegularFiles)
{
    const std::filesystem::path dir = root_ / "reads";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "small.json") << "{\"a\": 1}";
    std::ofstream(dir / "big.json") << std::string(COMMON_TEXT_FILE_MAX + 1, ' ');
    ASSERT_EQ(mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "device.json");
    struct Case {
        const char *name;
        u32 result;
        const char *text;
    };
    const Case cases[] = {
        {"small.json", COMMON_READ_OK, "{\"a\": 1}"},
        {"big.json", COMMON_READ_TOO_LARGE, ""},
        {"fifo.json", COMMON_READ_MISSING, ""},  // returns at once: nobody writes the FIFO
        {"device.json", COMMON_READ_MISSING, ""},
        {"none.json", COMMON_READ_MISSING, ""},
    };
    for (const Case &c : cases) {
        std::string text = "left over";
        EXPECT_EQ(Common_ReadRegularFile((dir / c.name).string(), COMMON_TEXT_FILE_MAX, &text), c.result) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
    std::string text;
    EXPECT_EQ(Common_ReadRegularFile((dir / "small.json").string(), 4, &text), COMMON_READ_TOO_LARGE);
}

// The temporary file lies beside the file it replaces, in the same folder.
TEST_F(ToolsTest, TempNameIsBesideTheFile)
{
    const struct {
        const char *path, *pattern;
    } rows[] = {
        {"auth.user", "./.auth.user.tmp.XXXXXX"},
        {"/auth.user", "/.auth.user.tmp.XXXXXX"},
        {"a/auth.user", "a/.auth.user.tmp.XXXXXX"},
        {"ab/auth.user", "ab/.auth.user.tmp.XXXXXX"},
        {"/a/b/auth.user", "/a/b/.auth.user.tmp.XXXXXX"},
    };
    for (const auto &r : rows) EXPECT_EQ(Common_AtomicTempPattern(r.path), r.pattern) << r.path;
}

// Descriptor 0 is a file like any other: a process started with its standard
// input closed still replaces its files.
TEST_F(ToolsTest, ReplaceFileOnDescriptorZero)
{
    const std::string path = "/tmp/tools_test_zero_" + std::to_string(::getpid());
    const int saved = ::dup(0);
    ASSERT_GE(saved, 0);
    ::close(0);
    const u32 rc = Common_ReplaceFile(path, "kept", 4, 0644, false, nullptr);
    ::dup2(saved, 0);
    ::close(saved);
    EXPECT_EQ(rc, 0u);
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "kept");
    std::filesystem::remove(path);
}

TEST_F(ToolsTest, CrcCheckValueAndEmpty)
{
    const char *check = "123456789";
    EXPECT_EQ(Common_CRCCalculate(reinterpret_cast<const u8 *>(check), 9, 0), 0x0376E6E7u);
    const u8 none = 0;
    EXPECT_EQ(Common_CRCCalculate(&none, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Common_CRCCalculate(&none, 0, 0x04C11DB7), 0x04C11DB7u);
}

TEST_F(ToolsTest, CrcOfSectionWithItsOwnCrcIsZero)
{
    // A PAT section: table 0, TS id 1, version 0, program 1 on PMT PID 0x100.
    std::vector<u8> section = {0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00,
                               0x00, 0x01, 0xE1, 0x00};
    const u32 crc = Common_CRCCalculate(section.data(), static_cast<u32>(section.size()), 0);
    for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<u8>(crc >> shift));
    EXPECT_EQ(Common_CRCCalculate(section.data(), static_cast<u32>(section.size()), 0), 0u);
}

TEST_F(ToolsTest, CrcMatchesBitRuleForEveryLengthAndAlignment)
{
    std::mt19937 rng(7);
    std::vector<u8> buf(300);
    for (u8 &b : buf) b = static_cast<u8>(rng());
    for (u32 initial : {0u, 0x04C11DB7u, 0x12345678u}) {
        for (size_t offset = 0; offset < 8; ++offset) {
            for (size_t len = 0; len + offset <= 100; ++len) {
                ASSERT_EQ(Common_CRCCalculate(buf.data() + offset, static_cast<u32>(len), initial),
                          BitwiseCrc(buf.data() + offset, len, initial))
                    << "initial " << initial << " offset " << offset << " length " << len;
            }
        }
    }
    EXPECT_EQ(Common_CRCCalculate(buf.data(), 300, 0), BitwiseCrc(buf.data(), 300, 0));
}

TEST_F(ToolsTest, CrcNullDataLogsAndGivesZero)
{
    EXPECT_EQ(Common_CRCCalculate(nullptr, 4, 0), 0u);
    EXPECT_EQ(Count("INFO", "INIT", "Param is NULL"), 1);
}

TEST_F(ToolsTest, ConvertHexChar)
{
    const struct {
        char c;
        u8 v;
    } cases[] = {{'0', 0}, {'9', 9}, {'A', 10}, {'F', 15}, {'a', 10}, {'f', 15},
                 {'G', 255}, {'g', 255}, {' ', 255}, {'\0', 255}, {'/', 255}, {':', 255}};
    for (const auto &c : cases) EXPECT_EQ(ConvertHexChar(c.c), c.v) << int(c.c);
}

TEST_F(ToolsTest, HexStrTobyte)
{
    struct Case {
        const char *text;
        u32 outSize;
        int result;
        std::vector<u8> bytes;
    };
    const Case cases[] = {
        {"0a1B", 8, 2, {0x0A, 0x1B}},
        {"abc", 8, 2, {0xAB, 0x0C}},
        {"1234", 1, 1, {0x12}},
        {"123", 1, 1, {0x12}},  // the odd digit lies beyond the output
        {"FFee00", 3, 3, {0xFF, 0xEE, 0x00}},
        {"", 4, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::array<u8, 10> out;
        out.fill(0x55);
        EXPECT_EQ(HexStrTobyte(c.text, out.data(), c.outSize), c.result);
        for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ(out[i], c.bytes[i]) << i;
        for (size_t i = c.bytes.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0x55) << i;
    }
    u8 out[2];
    EXPECT_EQ(HexStrTobyte(nullptr, out, 2), -1);
    EXPECT_EQ(HexStrTobyte("12", nullptr, 2), -1);
}

TEST_F(ToolsTest, ByteToHexStr)
{
    const u8 bytes[] = {0x00, 0xAF};
    char out[10];
    std::memset(out, 0, sizeof out);
    u32 capacity = 10;
    EXPECT_EQ(byteToHexStr(bytes, 2, out, &capacity), 4);
    EXPECT_EQ(capacity, 4u);
    EXPECT_STREQ(out, "00AF");

    std::memset(out, 'x', sizeof out);
    capacity = 3;
    EXPECT_EQ(byteToHexStr(bytes, 2, out, &capacity), -1);
    EXPECT_EQ(out[0], 'x');  // nothing written when it does not fit
    EXPECT_EQ(capacity, 3u);

    capacity = 4;
    EXPECT_EQ(byteToHexStr(bytes, 2, out, &capacity), 4);  // exactly fits, no zero
    EXPECT_EQ(std::string(out, 5), "00AFx");
    EXPECT_EQ(byteToHexStr(bytes, 2, nullptr, &capacity), -1);
    EXPECT_EQ(byteToHexStr(bytes, 2, out, nullptr), -1);
}

TEST_F(ToolsTest, AddrU32toString)
{
    struct Case {
        u32 addr;
        size_t size;
        const char *text;
    };
    const Case cases[] = {
        {0xC0A80101, COMMON_ADDR_TEXT_LEN, "192.168.1.1"},
        {0xFFFFFFFF, COMMON_ADDR_TEXT_LEN, "255.255.255.255"},
        {0x7F00000B, COMMON_ADDR_TEXT_LEN, "127.0.0.11"},
        {0x00000000, COMMON_ADDR_TEXT_LEN, "0.0.0.0"},
        {0xC0A80101, 8, "192.168"},  // cut to the room, still terminated
    };
    for (const Case &c : cases) {
        char out[COMMON_ADDR_TEXT_LEN + 4];
        std::memset(out, 'x', sizeof out);
        Common_AddrU32toString(out, c.size, c.addr);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(out[c.size], 'x');  // nothing beyond the given size
    }
    Common_AddrU32toString(nullptr, COMMON_ADDR_TEXT_LEN, 1);
    EXPECT_EQ(Count("ERROR", "SYS", ""), 1);
}

TEST_F(ToolsTest, ConvertUTF16ToASC)
{
    struct Case {
        std::vector<u8> in;
        std::array<u8, 3> out;
    };
    const Case cases[] = {
        {{0x00, 0x41, 0x00, 0x42}, {0x41, 0x42, 0xEE}},
        {{0x01, 0x41, 0x00, 0x42}, {0xEE, 0x42, 0xEE}},
        {{0x00, 0x41, 0x00}, {0x41, 0xEE, 0xEE}},  // half a unit is ignored
    };
    for (const Case &c : cases) {
        std::array<u8, 3> out;
        out.fill(0xEE);
        Common_ConvertUTF16ToASC(c.in.data(), static_cast<u16>(c.in.size()), out.data());
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(ToolsTest, ChangeBit8To32)
{
    std::array<u8, 200> in;
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<u8>(i);
    struct Case {
        u8 length;
        size_t words;
    };
    const Case cases[] = {{196, 49}, {197, 0}, {6, 1}, {3, 0}, {8, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.length));
        std::array<u32, 52> out;
        out.fill(0xDEADBEEF);
        Common_ChangeBit8To32(out.data(), in.data(), c.length);
        for (size_t w = 0; w < c.words; ++w) {
            const u32 expect = (u32{in[4 * w]} << 24) | (u32{in[4 * w + 1]} << 16) |
                               (u32{in[4 * w + 2]} << 8) | in[4 * w + 3];
            ASSERT_EQ(out[w], expect) << w;
        }
        for (size_t w = c.words; w < out.size(); ++w) ASSERT_EQ(out[w], 0xDEADBEEFu) << w;
    }
}

class SystemAnalysisTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        const auto profile = root_ / "profile.json";
        std::ofstream(profile) << "{}";
        testcommon::SelectPlatform(profile.string());
    }
    void TearDown() override
    {
        Cmd_ClearSimResults();
        testcommon::SelectPlatform("");
        LogCapture::TearDown();
    }
};

TEST_F(SystemAnalysisTest, LogsMemoryCpuAndOwnColumns)
{
    const std::string self(std::string(program_invocation_short_name).substr(0, 15));
    const std::string top =
        "Mem: 123456K used, 654321K free, 0K shrd, 1024K buff, 20480K cached\n"
        "CPU:   2% usr   1% sys   0% nic  96% idle   0% io   0% irq   0% sirq\n"
        "Load average: 0.10 0.05 0.01 1/60 123\n"
        "  PID  PPID USER     STAT   VSZ %VSZ CPU %CPU COMMAND\n"
        "  100     1 root     S     1200   0%   1   0% /sbin/syslogd\n"
        "  321     1 root     S    45678   9%   0   3% /ombrix_app/" + self + " -x\n";
    Cmd_SetSimResult("top", 0, top);
    EXPECT_EQ(Common_GetSystemAnalysis(), 0);
    EXPECT_EQ(Count("WARNING", "SYS", "SYSMem: 123456K used"), 1);
    EXPECT_EQ(Count("WARNING", "SYS", "SYSCPU:   2% usr"), 1);
    EXPECT_EQ(Count("WARNING", "SYS", "%CPU:3%,%VSZ:9%"), 1);

    std::ifstream journal(Cmd_SimJournalPath());
    std::stringstream text;
    text << journal.rdbuf();
    EXPECT_NE(text.str().find("\"argv\":[\"top\",\"-b\",\"-n\",\"1\"]"), std::string::npos)
        << text.str();
}

// top cuts a command name at 15 characters: a 16-character program name is
// found by its first 15 (all 16 are never listed), and a process before it
// whose name agrees with only the first 14 is not taken for it.
TEST_F(SystemAnalysisTest, LongProgramNameFoundByTopsFifteenCharacters)
{
    char *const saved = program_invocation_short_name;
    char longName[] = "receiver_card_x1";
    program_invocation_short_name = longName;
    const std::string top =
        "  PID  PPID USER     STAT   VSZ %VSZ CPU %CPU COMMAND\n"
        "  200     1 root     S     2200   5%   1   7% /usr/bin/receiver_card_y\n"
        "  321     1 root     S    45678   9%   0   3% /ombrix_app/receiver_card_x\n";
    Cmd_SetSimResult("top", 0, top);
    const int rc = Common_GetSystemAnalysis();
    program_invocation_short_name = saved;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Count("WARNING", "SYS", "%CPU:3%,%VSZ:9%"), 1);
    EXPECT_EQ(Count("WARNING", "SYS", "%CPU:7%"), 0);
    EXPECT_EQ(Count("WARNING", "SYS", "%CPU:,%VSZ:"), 0);
}

TEST_F(SystemAnalysisTest, MissingWordsAndMarkerLogEmptyColumns)
{
    Cmd_SetSimResult("top", 0, "nothing useful here\n");
    EXPECT_EQ(Common_GetSystemAnalysis(), 0);
    EXPECT_EQ(Count("WARNING", "SYS", "SYSMem"), 0);
    EXPECT_EQ(Count("WARNING", "SYS", "%CPU:,%VSZ:"), 1);
}

TEST_F(SystemAnalysisTest, CommandNotStarted)
{
    Cmd_SetSimResult("top", CMD_NOT_STARTED);
    EXPECT_EQ(Common_GetSystemAnalysis(), -1);
    EXPECT_EQ(Count("ERROR", "SYS", "Can not popen top cmd"), 1);
}

}  // namespace
