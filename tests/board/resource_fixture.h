#pragma once
// The resource table's fixture: a simulated card in slot 3 with its type
// detected, records as the back board sends them, the log and the command
// journal. A test binary says what the table reaches above it.
#include "board/cardtype.h"
#include "board/param.h"
#include "board/pins.h"
#include "board/resource.h"
#include "board/status.h"
#include "common/log_capture.h"
#include "common/platform_select.h"
#include "common/sim_card.h"
#include "core/cmd.h"
#include "core/err.h"
#include "core/platform.h"
#include "sim/gpio_sim.h"
#include "sim/profile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace resourcetest {

namespace fs = std::filesystem;

constexpr u8 kOwnSlot = 3;

struct Board {
    u32 boardValue = 1;
    u32 camCard = 0;
    u32 portReg = 4;
    u32 hwPins = 0;
};

class ResourceFixture : public testlog::LogCapture {
protected:
    // What the table reaches above it in this binary.
    virtual void InstallOps() = 0;
    virtual void RemoveOps() = 0;

    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        fs::create_directories(Path_Resolve("/ombrix_data"));
        fs::create_directories(Path_Resolve("/ombrix_app/app"));
        Resource_Reset();
        Tuner_ResetTypeState();
        Cmd_ClearSimResults();
        InstallOps();
        // The stored choices, so that detection does not wait on retries.
        const std::pair<const char *, u32> selects[] = {{TUNER_SELECT_FILE, 0},
                                                        {TUNER_SELECT_TX_FILE, 0},
                                                        {TUNER_SELECT_DVBC01_FILE, 6},
                                                        {TUNER_SELECT_CAM_FILE, 9}};
        for (const auto &[file, value] : selects) {
            ASSERT_EQ(PARAM_WriteFile(file, &value, sizeof(value)), PARAM_OK);
        }
        Use(Board{});
    }

    void TearDown() override
    {
        RemoveOps();
        Resource_Reset();
        Tuner_ResetTypeState();
        Status_SetSubBoardPlugStatus(0);
        err_SetLanguage(ERR_LANG_CHINESE);
        testcommon::SelectPlatform("");
        SimProfile_LoadDefaults();
        testlog::LogCapture::TearDown();
    }

    // A simulated card of the given board in kOwnSlot, its type detected.
    void Use(const Board &b)
    {
        const fs::path profile = root_ / "profile.json";
        std::ofstream(profile) << "{\"card\": {\"slot\": " << unsigned(kOwnSlot) << ", \"board_value\": "
                               << b.boardValue << ", \"port_count\": " << b.portReg
                               << ", \"cam_card\": " << b.camCard << ", \"hw_version_pins\": " << b.hwPins
                               << ", \"logic_version\": 4660}}";
        ASSERT_NO_FATAL_FAILURE(testcommon::LoadSimCard(profile));
        Status_SetSlotID(kOwnSlot);
        SimGpio_Reset();
        PIN_ResetState();  // the pins are read again from the new board
        Tuner_ResetTypeState();
        Tuner_checkType();
    }

    static void WriteFile(const char *fixedPath, const std::string &text)
    {
        std::ofstream(Path_Resolve(fixedPath), std::ios::binary) << text;
    }

    static std::string Journal()
    {
        std::ifstream in(Cmd_SimJournalPath());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    static std::string Descriptor(u8 slot)
    {
        const Resource_st *r = Resource_GetHandle(slot);
        return std::string(reinterpret_cast<const char *>(r->u8BoardDescriptor),
                           strnlen(reinterpret_cast<const char *>(r->u8BoardDescriptor), RESOURCE_NAME_LEN));
    }

    // A record as the back board sends it for a slot.
    static Resource_st Record(u8 slot, u32 ip, u8 macLast, u8 boardType = RESOURCE_BOARD_TYPE_DEFAULT)
    {
        Resource_st r{};
        r.u8SlotID = slot;
        r.u8BoardType = boardType;
        r.u32IPAddr = ip;
        const u8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, macLast};
        std::memcpy(r.au8MacAddr, mac, 6);
        return r;
    }

    static void Deliver(u8 sender, const Resource_st &r)
    {
        Resource_setSlotResource(sender, reinterpret_cast<const u8 *>(&r));
    }

    static int CountAny(std::string_view text)
    {
        int n = 0;
        for (const auto &l : Lines()) {
            n += l.text.find(text) != std::string::npos ? 1 : 0;
        }
        return n;
    }
};


}  // namespace resourcetest
