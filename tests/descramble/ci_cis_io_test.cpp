// The I/O range of a configuration entry takes 0, 1, 2 or 4 bytes for each
// of its address and length fields, and a CIS that ends one byte into a
// tuple is refused.
#include "descramble/ci_phys.h"
#include "tests/descramble/ci_fixture.h"

#include <cstring>
#include <vector>

namespace {

using citest::CiTest;

TEST_F(CiTest, IoRangeFieldSizesOfEveryCode)
{
    const std::vector<u8> subtuples = {0xC0, 0x08, 'D', 'V', 'B', '_', 'H', 'O', 'S', 'T', 0xC1, 0x0D,
                                       'D',  'V',  'B', '_', 'C', 'I', '_', 'M', 'O', 'D', 'U', 'L', 'E'};
    // Address size in bits 4-5 and length size in bits 6-7: 0, 1, 2, 4 bytes.
    const int bytesOf[4] = {0, 1, 2, 4};
    for (int addr = 0; addr < 4; ++addr) {
        for (int len = 0; len < 4; ++len) {
            SCOPED_TRACE(testing::Message() << "address code " << addr << ", length code " << len);
            std::vector<u8> fields = {0x05, 0x08, 0xA0, static_cast<u8>(len << 6 | addr << 4)};
            for (int k = 0; k < bytesOf[addr] + bytesOf[len]; ++k) fields.push_back(static_cast<u8>(0x31 + k));
            std::vector<u8> t = {0x1B, static_cast<u8>(fields.size() + subtuples.size())};
            t.insert(t.end(), fields.begin(), fields.end());
            t.insert(t.end(), subtuples.begin(), subtuples.end());
            t.resize(CI_CIS_SIZE, 0xFF);
            CISInfo_st rec{};
            ASSERT_EQ(PCMCIA_ParseAttribMem(t.data(), CI_CIS_SIZE, &rec), 0);
            ASSERT_EQ(rec.u8EntryCount, 1);
            EXPECT_EQ(rec.astEntries[0].u8ConfigIndex, 5);
            EXPECT_EQ(rec.astEntries[0].u8DvbFlags, 3);
        }
    }
}

TEST_F(CiTest, ACisEndingOneByteIntoATupleIsRefused)
{
    // A null tuple of two bytes, then a tuple code as the last byte.
    std::vector<u8> exact = {0x01, 0x02, 0x00, 0x00, 0x1A};
    CISInfo_st rec{};
    EXPECT_EQ(PCMCIA_ParseAttribMem(exact.data(), static_cast<u32>(exact.size()), &rec), -1);
}

} // namespace
