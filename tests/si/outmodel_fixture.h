/*
 * Fills one output model in the shared TS store, runs the table constructors on it and returns the
 * sections that the stored packets carry. Prog and Pid take the next free record slot and fill it;
 * the ES, ECM, EMM and other-PID helpers then hang that record on the chain of its program, ES or
 * output TS. A test fills the model first, calls Build to queue the tables, then OnAir to send
 * them once and collect the sections. SetUp empties the model and the packet store and restarts
 * the slot counters with them.
 */
#pragma once
// A hand-built output model in the live TS store (one output TS with
// programs, ES, ECM, EMM and other PIDs chained as the walkers expect), and
// one tick of the SI packet store read back as sections by PID.
#include "si/outpsi.h"
#include "si/sistore.h"
#include "sim/sim_fpga_test_api.h"
#include "tsmodel/tsm_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace sitest {

using Bytes = std::vector<u8>;

class OutModelTest : public tsmtest::StoreTest {
protected:
    void SetUp() override
    {
        tsmtest::StoreTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Card(0));  // DVB-C: DVB SI
        // The live store outlives a test: start each one from an empty model.
        const TSInfoInitNum_st defaults{};
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTSParamHandle(), &defaults), 0u);
        SSD_InitBroadcastSI();
        SSD_ForgetContinuity();
        SimSi_Clear();
        nextPid_ = 0;
        nextProg_ = 0;
        UseTS(0, 3);
    }
    // Makes output TS index the one the helpers below fill, on a channel.
    void UseTS(u16 index, u16 channel)
    {
        // Only this TS record is reset. Program and PID records stay and so do the slot counters,
        // so a test that calls this again and wants slot 0 back must zero nextProg_ or nextPid_
        // itself.
        tsIndex_ = index;
        ts_ = &L().pOutputTS[index];
        *ts_ = OutputTS_st{};
        ts_->u8Valid = 1;
        ts_->u8Slot = 2;
        ts_->u16Channel = channel;
        ts_->u16TSID = static_cast<u16>(0x0457 + index);
        ts_->u16OrgNetworkID = 0x2001;
        ts_->u8SDTGenerate = 1;
        // Zero is a valid record index, so an empty chain has to be marked with TSP_INDEX_NONE;
        // left at zero, the head would name record 0.
        ts_->u16FirstProgIndex = ts_->u16FirstEMMPIDIndex = ts_->u16FirstOtherPIDIndex = TSP_INDEX_NONE;
        ts_->u16EMMSelectIndex = TSP_INDEX_NONE;
    }
    void TearDown() override
    {
        SSD_InitBroadcastSI();
        tsmtest::StoreTest::TearDown();
    }
    TSParam_st &L()
    {
        TSParam_st *p = TSP_GetTSParamHandle();
        if (p->u32OutputTSNumber.load() == 0) {
            const TSInfoInitNum_st defaults{};
            EXPECT_EQ(TSP_InitTSInfo(p, &defaults), 0u);
        }
        return *p;
    }

    // Appends a record to a chain given by its head and count fields.
    template <class Rec, class Idx>
    static void Link(TSPArray<Rec> &array, u16 &head, u16 &count, u16 index, Idx Rec::*next)
    {
        // An empty chain gets the new index as its head; otherwise the walk goes to the tail and
        // appends there, so chain order is call order. The new record's own next field must
        // already hold the end mark, or the next append runs on into whatever it names.
        if (head == TSP_INDEX_NONE) {
            head = index;
        } else {
            // Links may be 16 or 32 bits wide. The cast to u16 lets one end test serve both, which
            // needs TSP_INDEX32_NONE to have TSP_INDEX_NONE in its low 16 bits.
            u16 i = head;
            while (static_cast<u16>(array[i].*next) != TSP_INDEX_NONE) i = static_cast<u16>(array[i].*next);
            array[i].*next = static_cast<Idx>(index);
        }
        ++count;
    }

    u16 Prog(u16 sid, u16 pmtPid)
    {
        const u16 i = nextProg_++;
        OutputProg_st &p = L().pOutputProgram[i];
        p = OutputProg_st{};
        p.u8Valid = 1;
        p.u16Index = i;
        p.u16TSIndex = tsIndex_;
        p.u16NextIndex = TSP_INDEX_NONE;
        p.u16ServiceID = sid;
        p.u16PMTPID = pmtPid;
        p.u16PCRPID = 0x1FFF;
        p.u16FirstESIndex = p.u16FirstPSECMIndex = TSP_INDEX_NONE;
        p.u8CAMIndex = 255;
        p.u8ServiceType = 1;
        p.u8ServiceNameLen = 3;
        std::memcpy(p.arServiceName, "One", 3);
        Link(L().pOutputProgram, ts_->u16FirstProgIndex, ts_->u16ProgramNum, i, &OutputProg_st::u16NextIndex);
        return i;
    }

    // Returns a filled but unchained record, which the helpers below link. The result is a slot
    // index, not the PID value, and consecutive calls give consecutive slots.
    u16 Pid(u8 type, u16 pid, u16 caSys = 0, u16 srcPid = 0)
    {
        const u16 i = nextPid_++;
        OutputPID_st &r = L().pOutputPID[i];
        r = OutputPID_st{};
        r.u8Valid = 1;
        r.u8PIDType = type;
        r.u32Index = i;
        r.u32NextIndex = TSP_INDEX32_NONE;
        r.u16PID = pid;
        r.u16SrcPID = srcPid;
        r.u16CASID = caSys;
        r.u16FirstESECMIndex = TSP_INDEX_NONE;
        return i;
    }
    u16 Es(u16 prog, u8 streamType, u16 pid, const Bytes &info = {})
    {
        const u16 i = Pid(PID_TYPE_ES, pid);
        OutputPID_st &r = L().pOutputPID[i];
        r.u8StreamType = streamType;
        r.u16ESInfoLength = static_cast<u16>(info.size());
        if (!info.empty()) std::memcpy(r.aru8ESInfo, info.data(), info.size());
        OutputProg_st &p = L().pOutputProgram[prog];
        Link(L().pOutputPID, p.u16FirstESIndex, p.u16ESNumber, i, &OutputPID_st::u32NextIndex);
        return i;
    }
    u16 ProgEcm(u16 prog, u16 pid, u16 caSys, u16 srcPid)
    {
        const u16 i = Pid(PID_TYPE_PSECM, pid, caSys, srcPid);
        OutputProg_st &p = L().pOutputProgram[prog];
        Link(L().pOutputPID, p.u16FirstPSECMIndex, p.u16PSECMPIDNumber, i, &OutputPID_st::u32NextIndex);
        return i;
    }
    // Here es is the slot index returned by Es, and the ECM hangs on that PID record instead of on
    // the program.
    u16 EsEcm(u16 es, u16 pid, u16 caSys, u16 srcPid)
    {
        const u16 i = Pid(PID_TYPE_ESECM, pid, caSys, srcPid);
        OutputPID_st &e = L().pOutputPID[es];
        Link(L().pOutputPID, e.u16FirstESECMIndex, e.u16ESECMPIDNumber, i, &OutputPID_st::u32NextIndex);
        return i;
    }
    u16 Emm(u16 pid, u16 caSys, const Bytes &priv = {})
    {
        const u16 i = Pid(PID_TYPE_EMM, pid, caSys);
        OutputPID_st &r = L().pOutputPID[i];
        r.u16ESInfoLength = static_cast<u16>(priv.size());
        if (!priv.empty()) std::memcpy(r.aru8ESInfo, priv.data(), priv.size());
        Link(L().pOutputPID, ts_->u16FirstEMMPIDIndex, ts_->u16EMMPIDNumber, i, &OutputPID_st::u32NextIndex);
        return i;
    }
    u16 Other(u16 pid)
    {
        const u16 i = Pid(PID_TYPE_OTHER, pid);
        Link(L().pOutputPID, ts_->u16FirstOtherPIDIndex, ts_->u16OtherPIDNum, i, &OutputPID_st::u32NextIndex);
        return i;
    }

    // Every constructor of this output TS, in the mux order.
    void Build()
    {
        // The index is fixed at 0 whatever UseTS chose last, so a test that fills another output
        // TS has to call the constructors or getters itself.
        EXPECT_EQ(TSP_ConstructPAT_CAM(0), 0u);
        EXPECT_EQ(TSP_ConstructCAT_CAM(0), 0u);
        EXPECT_EQ(TSP_ConstructSDT_CAM(0), 0u);
        EXPECT_EQ(TSP_ConstructPMTs_CAM(0), 0u);
        EXPECT_EQ(TSP_ConstructPSIP_CAM(0), 0u);
    }
    // One tick of every stored packet, sections by PID (rotation off).
    std::map<u16, std::vector<Bytes>> OnAir()
    {
        SSD_SetSendInterval(0);
        // Only images with a later sequence number belong to this tick; without the mark, a second
        // call in a test would also return the packets of the first.
        const u64 before = SimSi_LastSeq();
        SSD_MutexLock();
        SSD_SendBroadcastSI();
        SSD_MutexUnlock();
        const auto images = SimSi_ImagesSince(before);
        // Continuity and sections per stream and PID: two outputs may share a PID.
        std::map<std::pair<u16, u16>, std::vector<SimSiImage_st>> byStream;
        for (const auto &img : images) byStream[{img.stream(), img.pid()}].push_back(img);
        std::map<u16, std::vector<Bytes>> out;
        for (const auto &[key, imgs] : byStream) {
            EXPECT_EQ(SimSi_CountCCErrors(imgs), 0u);
            for (const auto &s : SimSi_Sections(imgs)) {
                EXPECT_TRUE(s.crcOk) << "PID " << key.second;
                out[key.second].push_back(s.bytes);
            }
        }
        return out;
    }

    OutputTS_st *ts_ = nullptr;
    u16 nextPid_ = 0, nextProg_ = 0, tsIndex_ = 0;
};

}  // namespace sitest
