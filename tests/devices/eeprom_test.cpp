/*
 * Checks how a board's identity record is packed into tagged values, unpacked again and stored in
 * the EEPROM's driver file on a simulated card. EEPROM_SetHardAuthorization and
 * EEPROM_GetHardAuthorization take a record all the way to the file and back, while other tests
 * call the packing and the raw transfers directly. Hand-written images test unpacking without
 * relying on the packer. The GPIO model's history shows when the write protection on pin 19 was
 * released, and a second fixture covers a card that has no EEPROM.
 */
#include "devices/eeprom.h"

#include "devices_fixture.h"

#include <sys/resource.h>

#include <array>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

using devtest::ReadFile;
using devtest::WriteFile;

// strncpy fills the unused part of each text with zeros, which lets the tests compare whole
// records with memcmp. A text of 20 characters fills its field and gets no terminator, so such
// fields must not be read as C strings.
EEPROMInfo_st Info(const char *board, const char *serial, const char *rev, u16 assembly, const char *bcs)
{
    EEPROMInfo_st info{};
    std::strncpy(info.BoardID, board, EEPROM_TEXT_LEN);
    std::strncpy(info.SerialNum, serial, EEPROM_TEXT_LEN);
    std::strncpy(info.Rev, rev, EEPROM_TEXT_LEN);
    info.Assembly = assembly;
    std::strncpy(info.BCS, bcs, EEPROM_TEXT_LEN);
    return info;
}

// The rest of the image is 0xFF, the tag that ends the walk. The bytes passed in must not exceed
// EEPROM_SIZE, as the copy does not check.
std::array<u8, EEPROM_SIZE> Image(std::vector<u8> bytes)
{
    std::array<u8, EEPROM_SIZE> image{};
    image.fill(0xFF);
    std::copy(bytes.begin(), bytes.end(), image.begin());
    return image;
}

class EepromTest : public devtest::PlatformCard {
protected:
    // The image holds the opening byte 0x01 and the end tag 0xFF: an EEPROM that is present but
    // stores no values.
    std::string Profile() const override { return R"({"eeprom": "01FF"})"; }
    std::filesystem::path File() const { return root_ / "sys/devices/soc0/amba/e0005000.i2c/i2c-1/1-0050/eeprom"; }
};

TEST_F(EepromTest, PackAndUnpack)
{
    EEPROMInfo_st info = Info("ABC", "", "1", 258, "");
    std::array<u8, EEPROM_SIZE> image{};
    s32 length = 0;
    EEPROM_CompressData(&info, image.data(), &length);
    // After the opening 0x01 come tags 2 to 6, each with a length and its value, then 0xFF. Empty
    // texts keep their tag with length 0, and 258 (0x0102) is stored low byte first as 02 01. That
    // gives 1 + 5 + 2 + 3 + 4 + 2 + 1 = 18 bytes.
    const std::vector<u8> expected = {0x01, 0x02, 0x03, 0x41, 0x42, 0x43, 0x03, 0x00, 0x04,
                                      0x01, 0x31, 0x05, 0x02, 0x02, 0x01, 0x06, 0x00, 0xFF};
    ASSERT_EQ(length, 18);
    EXPECT_EQ(std::vector<u8>(image.begin(), image.begin() + 18), expected);

    EEPROMInfo_st back{};
    EEPROM_UncompressData(image.data(), &back);
    EXPECT_EQ(std::memcmp(&back, &info, sizeof info), 0);

    struct Case {
        std::vector<u8> bytes;
        EEPROMInfo_st info;
    };
    // A serial number of 21 characters is one too long for its field. It is skipped by its length,
    // so the revision behind it is still found.
    std::vector<u8> longSerial = {0x01, 0x03, 21};
    longSerial.insert(longSerial.end(), 21, 'S');
    longSerial.insert(longSerial.end(), {0x04, 0x01, 'R', 0xFF});
    // Unknown tag 0x09 is passed as a single byte, and so is the 0x00 after it, which still leads
    // to the board text. An image that does not open with 0x01 yields an empty record.
    for (const Case &c : {Case{{0x01, 0x09, 0x00, 0x02, 0x01, 0x58, 0xFF}, Info("X", "", "", 0, "")},
                          Case{longSerial, Info("", "", "R", 0, "")},
                          Case{{0x02, 0x01, 0x58, 0xFF}, Info("", "", "", 0, "")},
                          Case{{0x01, 0x05, 0x03, 1, 2, 3, 0x06, 0x02, 'o', 'k', 0xFF}, Info("", "", "", 0, "ok")}}) {
        std::array<u8, EEPROM_SIZE> raw = Image(c.bytes);
        // The record starts with old contents, so a field that the image does not supply must come
        // out zero and not keep "junk".
        EEPROMInfo_st out = Info("junk", "junk", "junk", 7, "junk");
        EEPROM_UncompressData(raw.data(), &out);
        EXPECT_EQ(std::memcmp(&out, &c.info, sizeof out), 0) << c.bytes.size();
    }
    // A value reaching past the last byte ends the walk.
    std::array<u8, EEPROM_SIZE> edge = Image({0x01});
    edge[509] = 0x02;
    edge[510] = 20;
    EEPROMInfo_st out{};
    EEPROM_UncompressData(edge.data(), &out);
    EXPECT_EQ(out.BoardID[0], 0);
}

TEST_F(EepromTest, TwentyCharacterTextsCarryNoTerminator)
{
    const char *twenty = "ABCDEFGHIJKLMNOPQRST";
    EEPROMInfo_st info = Info(twenty, twenty, "r", 65535, twenty);
    std::array<u8, EEPROM_SIZE> image{};
    s32 length = 0;
    EEPROM_CompressData(&info, image.data(), &length);
    // 14 bytes are fixed: the opening byte, five tag and length pairs, two bytes of assembly
    // number and the end tag. The texts add 61, which makes 75.
    EXPECT_EQ(length, 14 + 20 + 20 + 1 + 20);
    EXPECT_EQ(image[2], 20);
    EXPECT_EQ(image[3 + 20], 0x03);  // the next tag follows the 20 characters at once

    ASSERT_EQ(EEPROM_SetHardAuthorization(&info), 0u);
    EEPROMInfo_st back{};
    ASSERT_EQ(EEPROM_GetHardAuthorization(&back), 0u);
    EXPECT_EQ(std::memcmp(back.BoardID, twenty, 20), 0);
    EXPECT_EQ(std::memcmp(back.BCS, twenty, 20), 0);
    EXPECT_EQ(back.Assembly, 65535);
    EXPECT_EQ(ReadFile(File()).size(), EEPROM_SIZE) << "bytes after the image are left as they were";
    EXPECT_EQ(IsSupportEEPROM(), 1u);
}

// Pin 19 releases the protection for a write alone; a presence check sets it.
TEST_F(EepromTest, WriteProtectionAroundTheWrite)
{
    // The presence check leaves the pin at 1, and the history is then cleared, so that the 0 and 1
    // seen below belong to the write alone.
    EXPECT_EQ(IsSupportEEPROM(), 1u);
    EXPECT_EQ(SimGpio_Level(19), 1u);
    SimGpio_ClearHistory();
    const std::array<u8, 4> data{1, 2, 3, 4};
    ASSERT_EQ(EEPROM_Write(data.data(), data.size()), 0u);
    EXPECT_EQ(SimGpio_History(19), (std::vector<u8>{0, 1}));
    EXPECT_EQ(ReadFile(File()).substr(0, 4), std::string("\x01\x02\x03\x04"));
    SimGpio_ClearHistory();
    EXPECT_EQ(EEPROM_Write(nullptr, 4), 1u);
    EXPECT_TRUE(SimGpio_History(19).empty()) << "a refused write leaves the pin";
}

TEST_F(EepromTest, WriteThatStoresNotEverythingIsAnError)
{
    const u8 none[1] = {0};
    EXPECT_EQ(EEPROM_Write(none, 0), 3u);
    EXPECT_EQ(EEPROM_Write(nullptr, 4), 1u);

    // The file may not grow past 8 bytes: the second part of the write fails.
    std::filesystem::resize_file(File(), 0);
    Clear();
    // Writing beyond the file size limit raises SIGXFSZ, which ends the process by default. With
    // the signal ignored, write fails with an error that the code under test can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered, so it can be raised again afterwards. It holds for the whole
    // process, which is why it is restored straight after the call.
    rlimit small = old;
    small.rlim_cur = 8;
    setrlimit(RLIMIT_FSIZE, &small);
    std::array<u8, 16> data{};
    u32 rc = EEPROM_Write(data.data(), data.size());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(rc, 3u);
    // The first 8 of the 16 bytes stay in the file: a failed write is reported but not rolled
    // back.
    EXPECT_EQ(std::filesystem::file_size(File()), 8u);
    EXPECT_EQ(Count("ERROR", "SYS", "write eeprom error"), 1);
}

// The default profile has no EEPROM entry, so no driver file exists.
class NoEepromTest : public devtest::PlatformCard {};

TEST_F(NoEepromTest, AbsentEeprom)
{
    std::array<u8, EEPROM_SIZE> image{};
    EXPECT_EQ(EEPROM_Read(image.data(), EEPROM_SIZE), 2u);
    EXPECT_EQ(EEPROM_Write(image.data(), 4), 1u);
    EEPROMInfo_st info{};
    EXPECT_EQ(EEPROM_GetHardAuthorization(&info), 3u);
    // The null check comes before the access to the EEPROM: the result is 1 here, and not the 3
    // given for an absent one.
    EXPECT_EQ(EEPROM_GetHardAuthorization(nullptr), 1u);
    EXPECT_EQ(IsSupportEEPROM(), 0u);
    // No file: the protection is never released.
    SimGpio_ClearHistory();
    EXPECT_EQ(EEPROM_Write(image.data(), 4), 1u);
    EXPECT_TRUE(SimGpio_History(19).empty());
}

// The assembly number takes exactly two bytes: another length is skipped by
// its length and leaves it 0. A value may end on the last byte of the
// EEPROM, not one past it.
TEST_F(EepromTest, UnpackOnBothSidesOfEachLength)
{
    struct Case {
        const char *what;
        std::vector<u8> bytes;
        EEPROMInfo_st info;
    };
    const std::vector<Case> cases = {
        {"assembly of one byte", {0x01, 0x05, 0x01, 0xAA, 0x02, 0x01, 'X', 0xFF}, Info("X", "", "", 0, "")},
        {"assembly of three bytes", {0x01, 0x05, 0x03, 1, 2, 3, 0x02, 0x01, 'Y', 0xFF}, Info("Y", "", "", 0, "")},
        {"assembly of two", {0x01, 0x05, 0x02, 0x34, 0x12, 0xFF}, Info("", "", "", 0x1234, "")},
        {"a text of 20", {0x01, 0x04, 20, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p',
                          'q', 'r', 's', 't', 0x03, 0x01, 'S', 0xFF},
         Info("", "S", "abcdefghijklmnopqrst", 0, "")},
    };
    for (const Case &c : cases) {
        std::array<u8, EEPROM_SIZE> raw = Image(c.bytes);
        EEPROMInfo_st out = Info("junk", "junk", "junk", 7, "junk");
        EEPROM_UncompressData(raw.data(), &out);
        EXPECT_EQ(std::memcmp(&out, &c.info, sizeof out), 0) << c.what;
    }
    // With the tag at 490 the value fills bytes 492 to 511, the last one. With the tag at 491 it
    // would need byte 512, so the whole text is dropped, not cut short.
    for (u32 at : {490u, 491u}) {
        std::array<u8, EEPROM_SIZE> raw{};
        // Because each unknown tag moves the walk on by one byte, it is certain to arrive at the
        // tag placed at position at.
        raw.fill(0x09);  // unknown tags, one byte each
        raw[0] = 0x01;
        raw[at] = 0x02;
        raw[at + 1] = 20;
        for (u32 i = at + 2; i < EEPROM_SIZE; ++i) raw[i] = 'Z';
        EEPROMInfo_st out{};
        EEPROM_UncompressData(raw.data(), &out);
        const std::string board(out.BoardID, strnlen(out.BoardID, EEPROM_TEXT_LEN));
        EXPECT_EQ(board, at == 490 ? std::string(20, 'Z') : "") << at;
    }
    EEPROMInfo_st untouched = Info("keep", "", "", 1, "");
    // Without an image the record is left alone, unlike an image with a wrong opening byte, which
    // clears it.
    EEPROM_UncompressData(nullptr, &untouched);
    EXPECT_STREQ(untouched.BoardID, "keep");
    s32 length = 5;
    EEPROM_CompressData(nullptr, Image({}).data(), &length);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(EEPROM_SetHardAuthorization(nullptr), 1u);
}

// Reads and writes stop at the EEPROM's 512 bytes, and a shorter read
// fills only what it asked for.
TEST_F(EepromTest, ReadsAndWritesStopAt512Bytes)
{
    std::vector<u8> data(600);
    // Neighbouring bytes differ by 7, so a transfer shifted by one byte would be noticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<u8>(i * 7 + 3);
    // The write returns 0 although the last 88 of the 600 bytes are not stored; a caller does not
    // learn of the cut from the result.
    ASSERT_EQ(EEPROM_Write(data.data(), static_cast<u32>(data.size())), 0u);
    const std::string file = ReadFile(File());
    ASSERT_EQ(file.size(), EEPROM_SIZE);
    EXPECT_EQ(std::vector<u8>(file.begin(), file.end()), std::vector<u8>(data.begin(), data.begin() + EEPROM_SIZE));
    // The 0xAA filling shows where the read stopped: bytes 512 to 599 must still hold it.
    std::vector<u8> back(600, 0xAA);
    ASSERT_EQ(EEPROM_Read(back.data(), 600), 0u);
    EXPECT_EQ(std::vector<u8>(back.begin(), back.begin() + EEPROM_SIZE),
              std::vector<u8>(data.begin(), data.begin() + EEPROM_SIZE));
    EXPECT_EQ(std::vector<u8>(back.begin() + EEPROM_SIZE, back.end()), std::vector<u8>(600 - EEPROM_SIZE, 0xAA));
    std::vector<u8> part(20, 0xAA);
    ASSERT_EQ(EEPROM_Read(part.data(), 10), 0u);
    EXPECT_EQ(std::vector<u8>(part.begin(), part.begin() + 10), std::vector<u8>(data.begin(), data.begin() + 10));
    EXPECT_EQ(std::vector<u8>(part.begin() + 10, part.end()), std::vector<u8>(10, 0xAA));
    EXPECT_EQ(EEPROM_Read(nullptr, 10), 1u);
}

}  // namespace
