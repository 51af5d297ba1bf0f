#include "devices/phy.h"

#include "devices/fpga.h"
#include "devices_fixture.h"

#include <sys/mman.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using devtest::WriteFile;

int g_resets = 0;
void CountReset() { g_resets++; }

class PhyTest : public devtest::PlatformCard {
protected:
    void SetUp() override
    {
        devtest::PlatformCard::SetUp();
        phy_ = Phy_GetPhyParams();
        saved_ = phy_->Phy_Reset;
        phy_->Phy_Reset = CountReset;
        g_resets = 0;
        ASSERT_EQ(phy_->Phy_Map(phy_), 0u);
    }
    void TearDown() override
    {
        phy_->Phy_Reset = saved_;
        phy_->chipKind = PHY_KIND_NONE;
        devtest::PlatformCard::TearDown();
    }
    void Config(const std::string &json) { WriteFile(root_ / "ombrix_app/app/phyconfig.json", json); }
    static int Writes()
    {
        int n = 0;
        for (const SimPhyCycle_st &c : SimPhy_Journal()) {
            n += c.write ? 1 : 0;
        }
        return n;
    }
    PhyParams_st *phy_ = nullptr;
    PhyResetFn saved_ = nullptr;
};

TEST_F(PhyTest, DetectsEachKnownChipAndNone)
{
    struct Case {
        u32 id;
        u32 kind;
        const char *name;
    };
    for (const Case &c : {Case{0x01410DD1, 1, "88E1510"}, Case{0x01410CC2, 2, "88E1111"},
                          Case{0x0000011A, 3, "YT8521"}, Case{0x01410DD0, 0, ""}, Case{0x0000011B, 0, ""},
                          Case{0xFFFFFFFF, 0, ""}, Case{0, 0, ""}}) {
        SimPhy_SetId(c.id);
        Config(std::string(R"({"PhyConfig": {")") + c.name + R"(": []}})");
        Clear();
        EXPECT_EQ(phy_->Phy_init(phy_), c.kind != 0 ? 1u : 0u) << std::hex << c.id;
        EXPECT_EQ(phy_->chipKind, c.kind) << std::hex << c.id;
        char line[48];
        std::snprintf(line, sizeof line, "phy chip id = 0x%x", c.id == 0 ? 0xFFFFFFFF : c.id);
        EXPECT_EQ(Count("INFO", "INIT", line), 1) << line;
    }
    EXPECT_EQ(g_resets, 7);
}

TEST_F(PhyTest, PageEntryAndMaskedWrite)
{
    SimPhy_SetId(PHY_ID_YT8521);
    SimPhy_SetReg(0x0A01, 16, 0x1234);
    Config(R"({"PhyConfig": {"YT8521": [
        {"phyAddr": 0, "addr": 30, "mask": "0000", "value": "0A01"},
        {"phyAddr": 0, "addr": 16, "mask": "FF00", "value": "0012"}]}})");
    SimPhy_ClearJournal();
    ASSERT_EQ(phy_->Phy_init(phy_), 1u);
    EXPECT_EQ(SimPhy_Reg(0x0A01, 16), 0x1212);
    EXPECT_EQ(phy_->entryCount, 2);
    std::vector<SimPhyCycle_st> writes;
    for (const SimPhyCycle_st &c : SimPhy_Journal()) {
        if (c.write) {
            writes.push_back(c);
        }
    }
    ASSERT_EQ(writes.size(), 2u);  // the page, then the register; the page entry alone writes nothing
    EXPECT_EQ(writes[0].reg, 30u);
    EXPECT_EQ(writes[0].value, 0x0A01);
    EXPECT_EQ(writes[1].reg, 16u);
    EXPECT_EQ(writes[1].page, 0x0A01u);
    EXPECT_EQ(Count("INFO", "INIT", "Readback reg_addr = 16 PhyValue = 0x1212"), 1);
}

TEST_F(PhyTest, BadEntriesAreSkippedAndTheGoodOnesApplied)
{
    // Each entry alone is refused and touches no register.
    for (const std::string entry : {R"({"addr": 16, "mask": "FG00", "value": "0012"})",
                                    R"({"addr": 32, "mask": "FF00", "value": "0012"})",
                                    R"({"phyAddr": 40, "addr": 1, "mask": "FF00", "value": "0012"})",
                                    R"({"addr": 16, "mask": "FFF", "value": "0012"})",
                                    R"({"addr": 1.5, "mask": "FF00", "value": "0012"})", R"(7)"}) {
        SimPhy_SetId(PHY_ID_88E1510);
        Config(R"({"PhyConfig": {"88E1510": [)" + entry + "]}}");
        phy_->chipKind = PHY_KIND_88E1510;
        EXPECT_EQ(Phy_ReadPhyConfig(phy_), 0u) << entry;
        EXPECT_EQ(phy_->entryCount, 0) << entry;
        SimPhy_ClearJournal();
        phy_->Phy_init(phy_);
        EXPECT_EQ(Writes(), 0) << entry;
    }
    // Two entries with a bad mask, each read twice (the read and the init).
    EXPECT_EQ(Count("ERROR", "PARAM", "PhyConfig 88E1510 entry 0: bad mask, entry skipped"), 4);

    // Between good entries a bad one drops out alone.
    SimPhy_SetId(PHY_ID_88E1510);
    SimPhy_SetReg(0, 16, 0x0000);
    SimPhy_SetReg(0, 17, 0x0000);
    Config(R"({"PhyConfig": {"88E1510": [
        {"phyAddr": 0, "addr": 16, "mask": "0000", "value": "0012"},
        {"phyAddr": 0, "addr": 18, "mask": "0000", "value": "zz12"},
        {"phyAddr": 0, "addr": 17, "mask": "0000", "value": "0034"}]}})");
    ASSERT_EQ(phy_->Phy_init(phy_), 1u);
    EXPECT_EQ(phy_->entryCount, 2);
    EXPECT_EQ(SimPhy_Reg(0, 16), 0x0012);
    EXPECT_EQ(SimPhy_Reg(0, 17), 0x0034);
    EXPECT_EQ(Count("ERROR", "PARAM", "PhyConfig 88E1510 entry 1: bad value, entry skipped"), 1);

    // The first 100 entries are taken, the rest ignored.
    std::string many;
    for (int i = 0; i < 100; ++i) {
        many += R"({"phyAddr": 0, "addr": 16, "mask": "0000", "value": "0001"},)";
    }
    many += R"({"phyAddr": 0, "addr": 17, "mask": "0000", "value": "0777"})";
    SimPhy_SetReg(0, 17, 0x0000);
    Config(R"({"PhyConfig": {"88E1510": [)" + many + "]}}");
    SimPhy_ClearJournal();
    ASSERT_EQ(phy_->Phy_init(phy_), 1u);
    EXPECT_EQ(phy_->entryCount, 100);
    EXPECT_EQ(Writes(), 200);  // page and register per entry
    EXPECT_EQ(SimPhy_Reg(0, 17), 0x0000);

    Config("{not json");
    EXPECT_EQ(Phy_ReadPhyConfig(phy_), 1u);
    EXPECT_EQ(Count("ERROR", "SYS", "root parse failed"), 1);
}

TEST_F(PhyTest, MdioCycleLimits)
{
    u32 out = 0;
    SimPhy_SetId(PHY_ID_88E1111);
    SimPhy_ClearJournal();
    EXPECT_EQ(XEmacPs_PhyWrite(phy_, 0, 32, 1), 1u);  // would spill into the address bits
    EXPECT_EQ(XEmacPs_PhyRead(phy_, 32, 0, &out), 1u);
    SimPhy_SetBusy(0, true);
    EXPECT_EQ(XEmacPs_PhyWrite(phy_, 0, 4, 1), PHY_MDIO_BUSY);
    EXPECT_TRUE(SimPhy_Journal().empty());
    SimPhy_SetBusy(3);
    EXPECT_EQ(XEmacPs_PhyRead(phy_, 0, 2, &out), 0u);
    EXPECT_EQ(out & 0xFFFF, PHY_ID_88E1111 >> 16);
    SimPhy_SetBusy(SIM_PHY_STUCK);
    EXPECT_EQ(XEmacPs_PhyWrite(phy_, 0, 4, 1), PHY_MDIO_TIMEOUT);
    EXPECT_EQ(XEmacPs_PhyWrite(nullptr, 0, 4, 1), 1u);
}

TEST_F(PhyTest, MissingResetOperationIsLogged)
{
    phy_->Phy_Reset = nullptr;
    SimPhy_SetId(0xFFFFFFFF);
    EXPECT_EQ(phy_->Phy_init(phy_), 0u);
    EXPECT_EQ(Count("ERROR", "INIT", "Phy_Reset is not init!"), 1);
}

// Every way the settings file cannot be had is the system's plain failure
// code 1, each with its own line; a readable file is 0.
TEST_F(PhyTest, SettingsFileFailuresAreCodeOneAndAReadableFileIsZero)
{
    phy_->chipKind = PHY_KIND_88E1510;
    const char *savedFile = phy_->configFile;
    Clear();
    EXPECT_EQ(Phy_ReadPhyConfig(nullptr), 1u);
    EXPECT_EQ(Count("ERROR", "INIT", "Params Error: pstPhyParams"), 1);
    phy_->configFile = nullptr;
    EXPECT_EQ(Phy_ReadPhyConfig(phy_), 1u);
    EXPECT_EQ(Count("ERROR", "INIT", "phyConfigFile is not init!"), 1);
    phy_->configFile = savedFile;
    std::filesystem::remove(root_ / "ombrix_app/app/phyconfig.json");
    EXPECT_EQ(Phy_ReadPhyConfig(phy_), 1u);
    EXPECT_EQ(Count("ERROR", "SYS", "phyconfig.json is not exist"), 1);
    Config(R"({"PhyConfig": {"88E1510": []}})");
    EXPECT_EQ(Phy_ReadPhyConfig(phy_), 0u);
}

// The Marvell chips page through register 22 (the YT8521 through 30): a page
// entry there sets the page of the entries behind it.
TEST_F(PhyTest, MarvellChipsPageThroughRegister22)
{
    for (u32 id : {PHY_ID_88E1510, PHY_ID_88E1111}) {
        SCOPED_TRACE(id);
        SimPhy_SetId(id);
        SimPhy_SetReg(3, 16, 0x3456);
        const char *name = id == PHY_ID_88E1510 ? "88E1510" : "88E1111";
        Config(std::string(R"({"PhyConfig": {")") + name + R"(": [
            {"phyAddr": 0, "addr": 22, "mask": "0000", "value": "0003"},
            {"phyAddr": 0, "addr": 16, "mask": "00FF", "value": "1200"}]}})");
        SimPhy_ClearJournal();
        ASSERT_EQ(phy_->Phy_init(phy_), 1u);
        EXPECT_EQ(SimPhy_Reg(3, 16), 0x1256) << "(0x3456 & 0x00FF) | 0x1200 on page 3";
        std::vector<SimPhyCycle_st> writes;
        for (const SimPhyCycle_st &c : SimPhy_Journal()) {
            if (c.write) writes.push_back(c);
        }
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[0].reg, 22u);
        EXPECT_EQ(writes[0].value, 3);
        EXPECT_EQ(writes[1].reg, 16u);
        EXPECT_EQ(writes[1].page, 3u);
    }
    EXPECT_EQ(Phy_PageRegister(PHY_KIND_YT8521), 30u);
    EXPECT_EQ(Phy_PageRegister(PHY_KIND_88E1510), 22u);
    EXPECT_EQ(Phy_PageRegister(PHY_KIND_88E1111), 22u);
}

// Both sides of each field's form: register and PHY numbers 0 to 31 whole,
// mask and value four digits 0-9, A-F or a-f and nothing next to them.
TEST_F(PhyTest, EntryFieldsOnBothSidesOfTheirForm)
{
    struct Case {
        const char *entry;
        int kept;
        u32 phyAddr, addr, mask, value;
    } cases[] = {
        {R"({"phyAddr": 0, "addr": 0, "mask": "0000", "value": "0000"})", 1, 0, 0, 0, 0},
        {R"({"phyAddr": 31, "addr": 31, "mask": "FFFF", "value": "ffff"})", 1, 31, 31, 0xFFFF, 0xFFFF},
        {R"({"phyAddr": 1, "addr": 17, "mask": "09af", "value": "90FA"})", 1, 1, 17, 0x09AF, 0x90FA},
        {R"({"addr": 17})", 1, 0, 17, 0, 0},
        {R"({"phyAddr": -1, "addr": 17})", 0, 0, 0, 0, 0},
        {R"({"phyAddr": 32, "addr": 17})", 0, 0, 0, 0, 0},
        {R"({"phyAddr": "1", "addr": 17})", 0, 0, 0, 0, 0},
        {R"({"addr": -1})", 0, 0, 0, 0, 0},
        {R"({"addr": 31.5})", 0, 0, 0, 0, 0},
        {R"({"addr": 1, "mask": "0/00"})", 0, 0, 0, 0, 0},
        {R"({"addr": 1, "mask": "0:00"})", 0, 0, 0, 0, 0},
        {R"({"addr": 1, "mask": "0@00"})", 0, 0, 0, 0, 0},
        {R"({"addr": 1, "mask": "0G00"})", 0, 0, 0, 0, 0},
        {R"({"addr": 1, "mask": "0`00"})", 0, 0, 0, 0, 0},
        {R"({"addr": 1, "value": "0g00"})", 0, 0, 0, 0, 0},
        {R"({"addr": 1, "value": "00000"})", 0, 0, 0, 0, 0},
        {R"({"addr": 1, "value": 18})", 0, 0, 0, 0, 0},
    };
    phy_->chipKind = PHY_KIND_88E1510;
    for (const Case &c : cases) {
        Config(std::string(R"({"PhyConfig": {"88E1510": [)") + c.entry + "]}}");
        ASSERT_EQ(Phy_ReadPhyConfig(phy_), 0u) << c.entry;
        ASSERT_EQ(phy_->entryCount, c.kept) << c.entry;
        if (c.kept == 0) continue;
        EXPECT_EQ(phy_->entries[0].phyAddr, c.phyAddr) << c.entry;
        EXPECT_EQ(phy_->entries[0].addr, c.addr) << c.entry;
        EXPECT_EQ(phy_->entries[0].mask, c.mask) << c.entry;
        EXPECT_EQ(phy_->entries[0].value, c.value) << c.entry;
    }
    phy_->chipKind = PHY_KIND_NONE;
    Config(R"({"PhyConfig": {"88E1510": [{"addr": 1}]}})");
    EXPECT_EQ(Phy_ReadPhyConfig(phy_), 1u) << "no chip: no list to take";
    EXPECT_EQ(phy_->entryCount, 0);
}

// The record as the card starts it: the controller's mapping fields, the
// settings file and the three operations; a record without its registers
// mapped runs no cycle.
TEST_F(PhyTest, RecordFieldsAndAnUnmappedController)
{
    const PhyParams_st *phy = Phy_GetPhyParams();
    EXPECT_EQ(phy->length, 0xFFFu);
    EXPECT_EQ(phy->physAddress, 0xE000B000u);
    EXPECT_EQ(phy->addressHint, nullptr);
    EXPECT_EQ(phy->protection, static_cast<u32>(PROT_READ | PROT_WRITE));
    EXPECT_EQ(phy->flags, static_cast<u32>(MAP_SHARED));
    EXPECT_STREQ(phy->configFile, "/ombrix_app/app/phyconfig.json");
    EXPECT_EQ(saved_, &FPGA_PhyReset);
    EXPECT_EQ(phy->Phy_Map, &Phy_Map);
    EXPECT_EQ(phy->Phy_init, &Phy_init);
    PhyParams_st unmapped = *phy;
    unmapped.base = nullptr;
    u32 out = 7;
    SimPhy_ClearJournal();
    EXPECT_EQ(XEmacPs_PhyWrite(&unmapped, 0, 4, 1), 1u);
    EXPECT_EQ(XEmacPs_PhyRead(&unmapped, 0, 2, &out), 1u);
    EXPECT_EQ(out, 7u);
    EXPECT_TRUE(SimPhy_Journal().empty());
    EXPECT_EQ(Phy_Map(nullptr), 1u);
}

}  // namespace
