// AVL6381 firmware images: the shipped synthetic images pass the whole
// check; a wrong size or CRC, a record past the end, a record longer than
// 65,532 bytes and a missing end are refused.
#include "drivers/avl6381/avl6381_fw.h"

#include "core/tools.h"
#include "drivers/drivers_fixture.h"
#include "drivers/fw_images.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Builds an image as the checker reads it: four header bytes, then per record a big-endian length,
// a big-endian address and the data, then an end record of two zero words. One 16-byte record
// gives 4 + 8 + 16 + 8 = 36 bytes. With end set to false the image stops after the last data byte.
std::vector<u8> Image(std::initializer_list<std::pair<u32, u32>> records, bool end = true)
{
    std::vector<u8> out = {0, 1, 2, 3};
    auto be = [&out](u32 v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<u8>(v >> s));
    };
    for (const auto &[length, address] : records) {
        be(length);
        be(address);
        out.insert(out.end(), length, 0x5A);
    }
    if (end) {
        be(0);
        be(0);
    }
    return out;
}

class Avl6381FirmwareTest : public drvtest::BusCard {
protected:
    void SetUp() override
    {
        drvtest::BusCard::SetUp();
        folder = testcommon::InstallFirmwareImages(root_);
        // Loaded images are kept by the driver between tests, so they are dropped here and again
        // in TearDown; otherwise a load would return the earlier result and ignore this test's
        // folder.
        AVL6381_ForgetFirmware();
    }
    void TearDown() override
    {
        AVL6381_ForgetFirmware();
        drvtest::BusCard::TearDown();
    }
    // Writes the image and a manifest entry that matches it.
    void Ship(const std::string &name, const std::vector<u8> &image, long sizeDelta = 0, u32 crcXor = 0)
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything loads it.
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
        char crc[16];
        // The default crcXor of 0 leaves the true CRC, while 1 flips its lowest bit.
        std::snprintf(crc, sizeof crc, "0x%08X",
                      Common_CRCCalculate(image.data(), static_cast<u32>(image.size()), 0) ^ crcXor);
        // The manifest is rewritten with a single entry, so after each call only the image shipped
        // last is listed.
        std::ofstream(folder / "test_manifest.json")
            << "{\"images\": [{\"name\": \"" << name << "\", \"size\": "
            << static_cast<long>(image.size()) + sizeDelta << ", \"crc32\": \"" << crc << "\"}]}";
    }
    fs::path folder;
};

TEST_F(Avl6381FirmwareTest, TheShippedImagesPassTheWholeCheck)
{
    EXPECT_EQ(AVL6381_LoadFirmware(), 0u);
    for (AVL6381Image i : {AVL6381Image::Dtmb, AVL6381Image::Dvbc, AVL6381Image::Freeze}) {
        SCOPED_TRACE(AVL6381_ImageName(i));
        const auto image = AVL6381_FirmwareImage(i);
        ASSERT_FALSE(image.empty());
        u32 records = 0;
        EXPECT_EQ(AVL6381_CheckImage(image, &records), 0u);
        // A lower bound on the record count keeps a nearly empty image from passing as a shipped
        // one.
        EXPECT_GE(records, 10u);
    }
}

TEST_F(Avl6381FirmwareTest, RecordChecks)
{
    struct Case {
        const char *what;
        std::vector<u8> image;
        u32 rc;
        u32 records;
    };
    std::vector<u8> pastEnd = Image({{16, 0x280000}});
    // 36 - 12 leaves 24 bytes: the header, the record's length and address, and only 12 of its 16
    // data bytes.
    pastEnd.resize(pastEnd.size() - 8 - 4);  // the end record and part of the data gone
    std::vector<u8> tooLong = Image({{65533, 0x280000}});
    const std::vector<u8> longest = Image({{65532, 0x280000}});
    std::vector<u8> trailing = Image({{240, 0x280000}, {8, 0x2FFF00}});
    trailing.insert(trailing.end(), 5, 0xEE);
    // A refused image reports 0 records even when some were sound: the image with no end holds one
    // complete record. Bytes after the end record are ignored.
    for (const Case &c : {Case{"sound", Image({{1, 1}, {240, 2}}), 0, 2}, Case{"trailing bytes", trailing, 0, 2},
                          Case{"longest record", longest, 0, 1}, Case{"record past the end", pastEnd, 1, 0},
                          Case{"record above 65532", tooLong, 1, 0}, Case{"no end", Image({{4, 1}}, false), 1, 0},
                          Case{"header only", {0, 1, 2, 3}, 1, 0}, Case{"short header", {0, 1}, 1, 0}}) {
        // Starting at 99 shows that the count is also written when the check fails.
        u32 records = 99;
        EXPECT_EQ(AVL6381_CheckImage(c.image, &records), c.rc) << c.what;
        EXPECT_EQ(records, c.records) << c.what;
    }
}

TEST_F(Avl6381FirmwareTest, TheManifestDecidesSizeAndCrcBeforeTheRecords)
{
    const std::vector<u8> sound = Image({{32, 0x280000}});
    struct Case {
        const char *what;
        std::vector<u8> image;
        long sizeDelta;
        u32 crcXor;
        u32 rc;
    };
    // The last case has a matching size and CRC, so only the record check can refuse it.
    for (const Case &c : {Case{"sound", sound, 0, 0, FW_IMAGE_OK}, Case{"size", sound, 1, 0, FW_IMAGE_BAD_SIZE},
                          Case{"crc", sound, 0, 1, FW_IMAGE_BAD_CRC},
                          Case{"records", Image({{4, 1}}, false), 0, 0, FW_IMAGE_BAD_FORMAT}}) {
        Ship("AVL6381_FwData_DVBC", c.image, c.sizeDelta, c.crcXor);
        // The old content must go when a load is refused, so the vector starts non-empty.
        std::vector<u8> out = {1};
        EXPECT_EQ(FwImage_Load("test_manifest.json", "AVL6381_FwData_DVBC",
                               [](std::span<const u8> i) { return AVL6381_CheckImage(i); }, &out),
                  c.rc)
            << c.what;
        EXPECT_EQ(out.empty(), c.rc != FW_IMAGE_OK) << c.what;
    }
    std::vector<u8> out;
    // The manifest now lists only the DVBC image; a missing entry gives the same code as a missing
    // manifest file.
    EXPECT_EQ(FwImage_Load("test_manifest.json", "AVL6381_FwData_DTMB", nullptr, &out), FW_IMAGE_NO_MANIFEST);
    EXPECT_EQ(FwImage_Load("missing.json", "AVL6381_FwData_DTMB", nullptr, &out), FW_IMAGE_NO_MANIFEST);
    EXPECT_EQ(Count("ERROR", "TUNER", "firmware image AVL6381_FwData_DVBC refused: CRC differs from the manifest"), 1);
}

TEST_F(Avl6381FirmwareTest, ARefusedImageIsNotHandedOut)
{
    // One appended byte is enough to make the file disagree with its manifest entry.
    std::ofstream(folder / "AVL6381_FwData_DTMB", std::ios::binary | std::ios::app) << "x";
    EXPECT_EQ(AVL6381_LoadFirmware(), 1u);
    EXPECT_TRUE(AVL6381_FirmwareImage(AVL6381Image::Dtmb).empty());
    // One refused image makes the load report failure but does not withhold the sound ones.
    EXPECT_FALSE(AVL6381_FirmwareImage(AVL6381Image::Dvbc).empty());
    // With the log emptied, a second check of the bad file would show up as a new refusal; the
    // stored result is returned instead.
    Clear();
    EXPECT_EQ(AVL6381_LoadFirmware(), 1u) << "loaded once";
    EXPECT_EQ(Count("ERROR", "TUNER", "refused"), 0);
}

}  // namespace
