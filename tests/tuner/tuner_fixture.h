/*
 * Builds a simulated tuner card for a test and, on demand, a loopback back board, on top of the
 * log capture. SetUp clears the process-wide tuner, adapter, alarm and resource state and installs
 * the chip double. A test then calls Card, which writes the selection files and a profile, sets up
 * the simulators and runs the type detection. Want has to come after Card, because it picks the
 * adapter from the detected type. BackBoard starts a peer on its own thread and points the card's
 * client at it, and TearDown stops that thread and puts the shared settings back.
 */
#pragma once
// A simulated card of a chosen type in slot 2 with the chip double on every
// port, and on demand the back-board peer on 127.0.0.10 that records what
// the card sends.
#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "chassis/alarm.h"
#include "chassis/ipclient.h"
#include "common/platform_select.h"
#include "core/core_log_capture.h"
#include "core/platform.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "devices/fpga_reg.h"
#include "sim/gpio_sim.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "tools/backboard/peer.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"
#include "tuner/chip_double.h"
#include "tuner/monitor.h"
#include "tuner/tuner.h"

#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace tunertest {

// Microseconds a call waits, on the test clock that every sleep advances.
inline u64 OnTestClockUs(const std::function<void()> &call)
{
    // The reading is taken before the test clock is switched off again, and no start value is
    // subtracted from it.
    Timer_SetTestClock(true);
    call();
    const u64 us = Timer_TestClockUs();
    Timer_SetTestClock(false);
    return us;
}

constexpr u8 OWN_SLOT = 2;
constexpr u32 BACKBOARD_ADDR = 0x7F00000A;  // 127.0.0.10

// Board values of the simulated FPGA.
constexpr u32 BOARD_DVBC = 0;
constexpr u32 BOARD_DVBS2 = 1;
constexpr u32 BOARD_DVBS2FTA = 2;
constexpr u32 BOARD_DVBTX = 3;
constexpr u32 BOARD_ABS = 6;

// Owns the peer and the thread that serves it. The thread's lambda captures this, so the object
// must not move while it runs; the fixture holds it through a unique_ptr, which keeps its address
// fixed.
struct BackBoardPeer {
    backboard::Peer_st peer;
    std::thread thread;
    bool opened = false;

    explicit BackBoardPeer(const std::string &root)
    {
        peer.config.root = root;
        peer.config.address = BACKBOARD_ADDR;
        // Port 0 asks for any free port, so the number to dial has to be read from config.port
        // after the open.
        peer.config.port = 0;
        peer.config.relay = false;
        peer.config.echo = false;
        opened = backboard::Peer_Open(peer) == backboard::PEER_OK;
        // After a failed open no thread is started; the destructor's joinable test covers that
        // case, and BackBoard asserts on opened.
        if (opened) {
            thread = std::thread([this] { backboard::Peer_ServeLoop(peer); });
        }
    }
    ~BackBoardPeer()
    {
        // The order matters: the flag ends the serve loop, the join waits until the loop no longer
        // uses the peer, and only then is the peer closed.
        peer.stop = true;
        if (thread.joinable()) {
            thread.join();
        }
        backboard::Peer_Close(peer);
    }
    std::vector<backboard::Received_st> Frames(u16 cmd)
    {
        std::vector<backboard::Received_st> out;
        for (auto &r : backboard::Peer_Received(peer)) {
            // Frames recorded with an error are left out, so a test that counts frames of a
            // command does not see them.
            if (r.cmd == cmd && r.error == 0) {
                out.push_back(r);
            }
        }
        return out;
    }
};

class TunerCard : public coretest::LogCapture {
protected:
    void SetUp() override
    {
        coretest::LogCapture::SetUp();
        std::filesystem::create_directories(Path_Resolve("/ombrix_data"));
        Resource_Reset();
        QXALM_Reset();
        Tuner_ResetTypeState();
        ResetAdapters();
        Tuner_ResetMonitorState();
        Tuner_ResetDispatchState();
        ChipDouble::Get().Install();
    }

    void TearDown() override
    {
        ChipDouble::Get().Uninstall();
        // Destroying the peer joins its thread, so nothing is served while the state below is
        // reset.
        peer_.reset();
        // BackBoard changes the client's port and reply timeout for the whole process; without
        // this the next test would still dial a peer that is gone.
        IPComm_SetPeerPort(8000);
        IPComm_SetReplyTimeout(IPCOMM_REPLY_TIMEOUT_MS);
        Resource_Reset();
        QXALM_Reset();
        ResetAdapters();
        Tuner_ResetMonitorState();
        Tuner_ResetDispatchState();
        Tuner_ResetTypeState();
        coretest::LogCapture::TearDown();
    }

    // A freshly started card of the board value with the double on every
    // port; dtmb chooses DTMB on board value 0.
    void Card(u32 boardValue, bool dtmb = false, u32 txMode = 0, u32 portReg = 4)
    {
        // The resets of SetUp are repeated because many tests call Card several times in a loop,
        // and each call must start from a fresh card. Installing the double again also covers a
        // test that uninstalled it.
        Tuner_ResetTypeState();
        ResetAdapters();
        Tuner_ResetMonitorState();
        Tuner_ResetDispatchState();
        QXALM_Reset();
        ChipDouble::Get().Install();
        // Overwrites the choices that an earlier Card call in the same test left behind, before
        // the type is detected.
        WriteSelect(TUNER_SELECT_FILE, dtmb ? 2 : 0);
        WriteSelect(TUNER_SELECT_TX_FILE, txMode);
        WriteSelect(TUNER_SELECT_DVBC01_FILE, 6);
        WriteSelect(TUNER_SELECT_CAM_FILE, 9);
        const std::filesystem::path profile = root_ / "profile.json";
        // The slot is a u8, which a stream would print as a character, hence the cast. The
        // temporary stream closes at the end of the statement, so the file is complete when it is
        // loaded.
        std::ofstream(profile) << "{\"card\": {\"slot\": " << static_cast<int>(OWN_SLOT)
                               << ", \"board_value\": " << boardValue << ", \"port_count\": " << portReg
                               << ", \"hw_version_pins\": " << (dtmb ? 1 : 0) << "}}";
        testcommon::SelectPlatform(profile.string());
        ASSERT_EQ(SimProfile_Load(profile.string()), SIM_PROFILE_OK);
        // The profile is loaded first because the simulators take their values from it; the type
        // check comes last, once the registers are mapped.
        SimSysfs_Create(SimProfile_Get());
        SimFpga_Reset();
        SimGpio_Reset();  // the version pins the profile sets
        FPGA_REG_Map();
        Tuner_checkType();
        if (dtmb && Tuner_GetTunerType() == TUNER_TYPE_DVBC) {
            // The hardware-version pins may not be modelled: choose DTMB as a user would.
            Tuner_SetTunerSelectType(TUNER_TYPE_DTMB);
        }
        Status_SetSlotID(OWN_SLOT);
        // Drops the log lines of the set-up, so that a test's Count covers only what the test does
        // itself.
        Clear();
    }

    // The back board answers on loopback and its address is known.
    void BackBoard()
    {
        peer_ = std::make_unique<BackBoardPeer>((root_ / "bb").string());
        ASSERT_TRUE(peer_->opened);
        IPComm_SetPeerPort(peer_->peer.config.port);
        IPComm_SetReplyTimeout(2000);
        Resource_GetHandle(16)->u32IPAddr = BACKBOARD_ADDR;
    }

    // Every adapter's records as at start.
    static void ResetAdapters()
    {
        Tuner_tx_ResetState();
        Tuner_s2_ResetState();
        Tuner_c_ResetState();
        Tuner_AnnexB_ResetState();
        Tuner_atsc_ResetState();
        Tuner_abs_ResetState();
    }

    // The port's stored lock parameters, as a user set them through the
    // adapter of the card's standard.
    static void Want(u8 port, u32 frequencyKHz, u32 symbolRate)
    {
        // Each branch with a get and a set call reads the stored record first, so that fields
        // other than frequency and symbol rate keep their values.
        ASSERT_LT(port, FPGA_GetPortNumber());
        const u32 type = Tuner_GetTunerType();
        if (type == TUNER_TYPE_DVBS2 || type == TUNER_TYPE_DVBS2FTA) {
            S2TunerParam s2{};
            Tuner_s2GetParameter(port, &s2);
            s2.u32FreKHz = frequencyKHz;
            // Both units are kept in step: 11054000 kHz is stored with 11054 MHz.
            s2.u32FreMHz = frequencyKHz / 1000;
            s2.u32SymRate = symbolRate;
            Tuner_s2SetParameter(port, &s2);
        } else if (type == TUNER_TYPE_DVBC) {
            CTunerParam cp{};
            Tuner_c_GetLockParam(port, &cp);
            cp.u32FrequencyKHz = frequencyKHz;
            cp.u32SymbolRate = symbolRate;
            Tuner_c_SetLockParam(port, &cp);
        } else if (type == TUNER_TYPE_DTMB) {
            DTMBTunerParam dp{};
            Tuner_dtmb_GetLockParam(port, &dp);
            dp.u32FrequencyKHz = frequencyKHz;
            dp.u32SymbolRate = symbolRate;
            Tuner_dtmb_SetLockParam(port, &dp);
        } else if (type == TUNER_TYPE_ANNEXB) {
            AnnexBTunerParam bp{};
            Tuner_AnnexB_GetLockParam(port, &bp);
            bp.u32FrequencyKHz = frequencyKHz;
            bp.u32SymbolRate = symbolRate;
            Tuner_AnnexB_SetLockParam(port, &bp);
        } else if (type == TUNER_TYPE_DVBTX) {
            // The getters hand out pointers, so the records are edited in place with no set call.
            // The single-mode and the multi-mode record both get the values.
            if (TTunerParam *t = Tuner_tx_getParams(port); t != nullptr) {
                t->u32FrequencyKHz = frequencyKHz;
                t->u32SymbolRate = symbolRate;
            }
            if (TMultiModeTunerParam *m = Tuner_tx_getMultiModeParams(port); m != nullptr) {
                m->u32FrequencyKHz = frequencyKHz;
                m->u32SymbolRate = symbolRate;
            }
        } else if (type == TUNER_TYPE_8VSB) {
            // Only the frequency is stored here; symbolRate is ignored.
            if (ATSCTunerParam *a = Tuner_atsc_getParams(port); a != nullptr) {
                a->u32FrequencyKHz = frequencyKHz;
            }
        } else if (type == TUNER_TYPE_ABS) {
            AbsTunerParam ap{};
            Tuner_abs_GetParameter(port, &ap);
            // This record is given whole MHz, so a remainder in kHz is cut off: 602500 becomes
            // 602.
            ap.u32FreMHz = frequencyKHz / 1000;
            ap.u32SymRate = symbolRate;
            Tuner_abs_SetParameter(port, &ap);
        } else {
            // Reached for a type with no branch above, such as the CAM card's.
            FAIL() << "no lock parameters for tuner type " << type;
        }
    }

    static void Cycles(u32 n)
    {
        for (u32 i = 0; i < n; ++i) {
            Tuner_ProcessCycle();
        }
    }

    // Alarm events of an id in the real-time list (active or cleared).
    static std::vector<AlarmEvent_st> Alarms(u32 id)
    {
        std::vector<AlarmEvent_st> all(QXALM_REALTIME_MAX);
        // The copy runs before the resize, while the vector still has its full size; the returned
        // count then cuts off the unused tail.
        all.resize(QXALM_RealTimeCopy(all.data(), QXALM_REALTIME_MAX));
        std::vector<AlarmEvent_st> out;
        for (const AlarmEvent_st &e : all) {
            if (e.u32Id == id) {
                out.push_back(e);
            }
        }
        return out;
    }

    static void WriteSelect(const char *file, u32 value)
    {
        ASSERT_EQ(PARAM_WriteFile(file, &value, sizeof(value)), PARAM_OK);
    }

    static ChipDouble &Double() { return ChipDouble::Get(); }

    // Null until BackBoard is called.
    std::unique_ptr<BackBoardPeer> peer_;
};

}  // namespace tunertest
