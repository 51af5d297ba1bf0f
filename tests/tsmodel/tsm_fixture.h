/*
 * Gives the TS model tests a private store on the heap, set up before each test, and builders that
 * write linked chains straight into its arrays. The builders bypass the model's own add functions,
 * so a test can make an owner's count and the links behind it disagree on purpose. The card helper
 * writes the tuner selection files, loads a simulated profile and then runs type detection, in
 * that order. Log capture from the base class encloses the life of the store.
 */
#pragma once
// A store of the test's own, chain builders and the card-type set-up of the
// simulated card, shared by the TS model tests.
#include "board/cardtype.h"
#include "board/param.h"
#include "common/log_capture.h"
#include "common/sim_card.h"
#include "core/platform.h"
#include "devices/fpga_reg.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sysfs.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace tsmtest {

class StoreTest : public testlog::LogCapture {
protected:
    void SetUp() override
    {
        testlog::LogCapture::SetUp();
        store_ = std::make_unique<TSParam_st>();
        // A zeroed count struct still gives usable arrays: tests built on this find output TS,
        // program and descriptor counts above 0.
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(store_.get(), &defaults), 0u);
    }

    void TearDown() override
    {
        // The store goes first and the log capture last. The card type state lives outside the
        // store, so it is reset by hand or it would reach the next test.
        store_.reset();
        Tuner_ResetTypeState();
        testlog::LogCapture::TearDown();
    }

    // Borrowed views of the store: the pointer suits the entry points, the reference direct field
    // access. Both end with TearDown.
    TSParam_st *S() { return store_.get(); }
    TSParam_st &P() { return *store_; }

    // The card type as detection decides it from the simulated FPGA.
    void Card(u32 boardValue, u32 camSelect = 9)
    {
        std::filesystem::create_directories(Path_Resolve("/ombrix_data"));
        Tuner_ResetTypeState();
        for (auto [file, value] : {std::pair{TUNER_SELECT_FILE, 0u}, std::pair{TUNER_SELECT_TX_FILE, 0u},
                                   std::pair{TUNER_SELECT_DVBC01_FILE, 6u}, std::pair{TUNER_SELECT_CAM_FILE, camSelect}})
            ASSERT_EQ(PARAM_WriteFile(file, &value, sizeof(value)), PARAM_OK);
        const auto profile = root_ / "profile.json";
        // The temporary stream closes at the end of this statement, so the profile is complete on
        // disk before it is loaded.
        std::ofstream(profile) << "{\"card\": {\"slot\": 2, \"board_value\": " << boardValue
                               << ", \"port_count\": 2, \"cam_card\": 0, \"hw_version_pins\": 0}}";
        // A fatal assertion in a helper returns only from that helper; the wrapper makes Card stop
        // too, so detection never runs after a failed load.
        ASSERT_NO_FATAL_FAILURE(testcommon::LoadSimCard(profile));
        Tuner_checkType();
    }

    // Marks slots used without any other content.
    template <typename T>
    static void Use(TSPArray<T> &a, u32 from, u32 to)
    {
        for (u32 i = from; i < to; ++i) {
            T &r = a[i];
            r = T{};
            SetValid(r, 1);
        }
    }
    template <typename T>
    static void SetValid(T &r, u8 v)
    {
        r.u8Valid = v;
    }

    // Input chains: owner count and first index, members linked in order.
    void InProgs(u16 ts, const std::vector<u16> &progs, int count = -1)
    {
        InputTS_st &t = P().pInputTS[ts];
        t.u8Valid = 1;
        // A negative count means the real length. InProgs(0, {4, 7}) gives count 2, first index 4,
        // links 4 to 7 to the end mark; passing count 3 keeps the links and makes the count wrong.
        t.u16ProgramNum = static_cast<u16>(count < 0 ? progs.size() : count);
        t.u16FirstProgIndex = progs.empty() ? TSP_INDEX_NONE : progs.front();
        for (size_t k = 0; k < progs.size(); ++k) {
            InputProg_st &p = P().pInputProgram[progs[k]];
            p.u8Valid = 1;
            p.u16Index = progs[k];
            p.u16TSIndex = ts;
            p.u16NextIndex = k + 1 < progs.size() ? progs[k + 1] : TSP_INDEX_NONE;
        }
    }

    // Input PIDs of one role, chained; the owner's fields are set by the caller.
    void InPIDs(const std::vector<u16> &pids, u8 role, u16 ts, u16 prog, u16 parent = TSP_INDEX_NONE)
    {
        for (size_t k = 0; k < pids.size(); ++k) {
            InputPID_st &p = P().pInputPID[pids[k]];
            p.u8Valid = 1;
            p.u8PIDType = role;
            p.u16Index = pids[k];
            p.u16TSIndex = ts;
            p.u16ProgIndex = prog;
            p.u16ParentPIDIndex = parent;
            p.u16NextIndex = k + 1 < pids.size() ? pids[k + 1] : TSP_INDEX_NONE;
        }
    }

    void OutProgs(u16 ts, const std::vector<u16> &progs, int count = -1)
    {
        OutputTS_st &t = P().pOutputTS[ts];
        t.u8Valid = 1;
        t.u16ProgramNum = static_cast<u16>(count < 0 ? progs.size() : count);
        t.u16FirstProgIndex = progs.empty() ? TSP_INDEX_NONE : progs.front();
        for (size_t k = 0; k < progs.size(); ++k) {
            // Only the fields named here are written; the rest of the slot keeps what it held.
            OutputProg_st &p = P().pOutputProgram[progs[k]];
            p.u8Valid = 1;
            p.u16Index = progs[k];
            p.u16TSIndex = ts;
            // 8191 is the null packet PID of MPEG-TS, so a chained program starts out without a
            // PCR.
            p.u16PCRPID = 8191;
            p.u16SrcPCRPID = 8191;
            p.u16NextIndex = k + 1 < progs.size() ? progs[k + 1] : TSP_INDEX_NONE;
        }
    }

    void OutPIDs(const std::vector<u16> &pids, u8 role, u16 ts, u32 prog, u16 parent = 0)
    {
        for (size_t k = 0; k < pids.size(); ++k) {
            OutputPID_st &p = P().pOutputPID[pids[k]];
            p.u8Valid = 1;
            p.u8PIDType = role;
            p.u32Index = pids[k];
            p.u32TSIndex = ts;
            p.u32ProgIndex = prog;
            p.u16ParentPIDIndex = parent;
            // Output PIDs link with 32-bit indexes and need the 32-bit end mark, unlike input
            // PIDs.
            p.u32NextIndex = k + 1 < pids.size() ? pids[k + 1] : TSP_INDEX32_NONE;
        }
    }

    static std::vector<u16> Range(u16 from, u16 n)
    {
        // Range(100, 3) gives 100, 101, 102.
        std::vector<u16> v;
        for (u16 k = 0; k < n; ++k) v.push_back(static_cast<u16>(from + k));
        return v;
    }

    // Copies only the counted entries, so leftovers behind the count don't disturb a comparison.
    static std::vector<u16> Items(const IndexList_st &l) { return {l.aru16Index, l.aru16Index + l.u16IndexListNum}; }

    std::unique_ptr<TSParam_st> store_;
};

} // namespace tsmtest
