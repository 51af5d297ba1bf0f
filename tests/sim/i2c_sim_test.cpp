/*
 * Talks to the simulated I2C buses in two ways, by raw transfers and through the card's own
 * drivers, and checks that both see the same chips. Transfers return 0 on success and 1 or another
 * non-zero value on failure, and each leaves entries in a journal that is kept in memory per bus
 * and also written as JSON lines under the platform root. The tests use that journal to see what
 * really passed on the bus, such as an address nobody answered.
 */
#include "sim/i2c_sim.h"

#include "devices/devices_fixture.h"
#include "devices/eeprom.h"
#include "devices/i2c.h"

#include <cJSON.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace {

class SimI2cTest : public devtest::SimCard {
protected:
    std::string Profile() const override
    {
        return R"({"eeprom": "0102035349", "temperature_mdeg": 21500})";
    }
};

TEST_F(SimI2cTest, CardModelsAndAbsentAddresses)
{
    EXPECT_NE(SimI2c_Device(1, 0x21), nullptr);
    EXPECT_NE(SimI2c_Device(0, 0x21), nullptr);
    EXPECT_NE(SimI2c_Device(1, 0x4B), nullptr);
    EXPECT_NE(SimI2c_Device(1, 0x50), nullptr);
    EXPECT_EQ(SimI2c_Device(0, 0x50), nullptr);
    // Start takes the address as it goes on the wire, shifted left with the read bit lowest, while
    // the message structures take the plain 7-bit form. Stop ends the attempt, which is journalled
    // although no device answered.
    EXPECT_FALSE(SimI2c_Start(0, 0x50 << 1));
    SimI2c_Stop(0);
    std::vector<SimI2cJournal_st> j = SimI2c_Journal(0);
    ASSERT_EQ(j.size(), 1u);
    EXPECT_FALSE(j[0].acked);

    u8 reg = 11;
    u8 id = 0;
    // The first message selects the register and the second reads it, both within one transfer.
    SimI2cMsg_st msgs[2] = {{0x4B, false, &reg, 1}, {0x4B, true, &id, 1}};
    ASSERT_EQ(SimI2c_Transfer(1, msgs, 2), 0u);
    EXPECT_EQ(id, 0xCB);
    u8 temp[2] = {};
    reg = 0;
    SimI2cMsg_st t[2] = {{0x4B, false, &reg, 1}, {0x4B, true, temp, 2}};
    ASSERT_EQ(SimI2c_Transfer(1, t, 2), 0u);
    // 21500 thousandths are 21.5 degrees, and 21.5 * 16 = 344. The first byte, 0x0A, gives 320 and
    // the top five bits of 0xC0 give 24.
    EXPECT_EQ((temp[0] << 5 | temp[1] >> 3), 344);  // 21.5 degrees in sixteenths
}

TEST_F(SimI2cTest, FaultsPerAddress)
{
    auto dev = std::make_shared<SimI2cRegDevice>();
    SimI2c_Attach(2, 0x30, dev);
    u8 buffer[4] = {};
    SimI2cMsg_st read{0x30, true, buffer, 4};
    EXPECT_EQ(SimI2c_Transfer(2, &read, 1), 0u);
    SimI2c_SetFault(2, 0x30, SIM_I2C_FAULT_NACK);
    EXPECT_EQ(SimI2c_Transfer(2, &read, 1), 1u);
    // This fault takes the place of the NACK: the device answers and gives three of the four
    // bytes, so the journal entry is acked but not complete.
    SimI2c_SetFault(2, 0x30, SIM_I2C_FAULT_SHORT_READ, 3);
    EXPECT_EQ(SimI2c_Transfer(2, &read, 1), 1u);
    std::vector<SimI2cJournal_st> j = SimI2c_Journal(2);
    ASSERT_EQ(j.size(), 3u);
    EXPECT_TRUE(j[0].complete);
    EXPECT_FALSE(j[1].acked);
    EXPECT_TRUE(j[2].acked);
    EXPECT_EQ(j[2].bytes.size(), 3u);
    EXPECT_FALSE(j[2].complete);
    // Both values are the first ones out of range: the bus number equal to the bus count, and
    // 0x80, one past the largest 7-bit address.
    EXPECT_EQ(SimI2c_Attach(SIM_I2C_BUSES, 0x30, dev), 1u);
    EXPECT_EQ(SimI2c_Attach(0, 0x80, dev), 1u);
}

TEST_F(SimI2cTest, EepromModelAndDriverFileAgree)
{
    u8 ptr = 0;
    u8 head[5] = {};
    SimI2cMsg_st msgs[2] = {{0x50, false, &ptr, 1}, {0x50, true, head, 5}};
    ASSERT_EQ(SimI2c_Transfer(1, msgs, 2), 0u);
    EXPECT_EQ(head[0], 0x01);
    EXPECT_EQ(head[4], 0x49);

    u8 write[3] = {0x10, 0xAA, 0xBB};  // the second half starts at 256
    SimI2cMsg_st w{0x51, false, write, 3};
    ASSERT_EQ(SimI2c_Transfer(1, &w, 1), 0u);
    // The bytes went in over the bus and come out through the card's EEPROM function, so a match
    // shows that both use one store.
    std::array<u8, EEPROM_SIZE> image{};
    ASSERT_EQ(EEPROM_Read(image.data(), EEPROM_SIZE), 0u);
    EXPECT_EQ(image[256 + 0x10], 0xAA);
    EXPECT_EQ(image[256 + 0x11], 0xBB);
    EXPECT_EQ(image[5], 0xFF);  // unset bytes read as erased
}

TEST_F(SimI2cTest, JournalFileUnderTheRoot)
{
    I2cParams_st *bus = i2c_InitParams(1);
    ASSERT_EQ(bus->i2c_OpenBus(bus), 0);
    u8 value = 0;
    bus->i2c_set_addr(bus, 0x4B);
    bus->i2c_read(bus, 11, &value);
    bus->i2c_CloseBus(bus);
    EXPECT_EQ(SimI2c_OpenCount(1), 1u);
    std::ifstream in(root_ / "var/sim/i2c.jsonl");
    std::string line;
    int opens = 0;
    int reads = 0;
    while (std::getline(in, line)) {
        cJSON *root = cJSON_Parse(line.c_str());
        ASSERT_NE(root, nullptr) << line;
        const cJSON *event = cJSON_GetObjectItemCaseSensitive(root, "event");
        const cJSON *dir = cJSON_GetObjectItemCaseSensitive(root, "dir");
        // An entry may lack either key, and cJSON_IsString is false for a null item, so
        // valuestring is not touched then. Both items belong to root and must be used before
        // cJSON_Delete.
        opens += cJSON_IsString(event) && std::string(event->valuestring) == "open";
        reads += cJSON_IsString(dir) && std::string(dir->valuestring) == "r";
        cJSON_Delete(root);
    }
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(reads, 1);
}

TEST_F(SimI2cTest, JournalFileFollowsTheRootAndIsMadeAgainWhenRemoved)
{
    const auto lines = [](const std::filesystem::path &file) {
        std::ifstream in(file);
        int n = 0;
        // Matching on the address leaves out lines that concern no device, such as the open event.
        for (std::string line; std::getline(in, line);) n += line.find("\"addr\":\"0x4B\"") != std::string::npos;
        return n;
    };
    const auto read = [] {
        u8 reg = 11, id = 0;
        SimI2cMsg_st msgs[2] = {{0x4B, false, &reg, 1}, {0x4B, true, &id, 1}};
        return SimI2c_Transfer(1, msgs, 2);
    };
    const std::filesystem::path journal = root_ / "var/sim/i2c.jsonl";
    ASSERT_EQ(read(), 0u);
    EXPECT_EQ(lines(journal), 2) << "the write and the read, there as soon as made";
    std::filesystem::remove(journal);
    ASSERT_EQ(read(), 0u);
    EXPECT_EQ(lines(journal), 2) << "a removed journal starts again";

    const std::filesystem::path other = root_ / "other-root";
    std::filesystem::create_directories(other);
    Platform_SetRoot(other.string());
    ASSERT_EQ(read(), 0u);
    // The root goes back before the checks; the first journal still has two lines, so the transfer
    // under the other root added nothing to it.
    Platform_SetRoot(root_.string());
    EXPECT_EQ(lines(other / "var/sim/i2c.jsonl"), 2) << "another root has a journal of its own";
    EXPECT_EQ(lines(journal), 2);
}

}  // namespace
