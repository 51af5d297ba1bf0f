#pragma once
// Builds output TSs of the live TS model as routing would leave them, chains
// and all, for the output view and editing tests.
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace webtest {

class OutputModel {
public:
    explicit OutputModel(TSParam_st *store) : s_(store) {}

    // Output TS record ts on an FPGA output channel.
    void TS(u16 ts, u16 channel, u16 tsid = 1, u16 onid = 2)
    {
        OutputTS_st &t = s_->pOutputTS[ts];
        t = OutputTS_st{};
        t.u8Valid = 1;
        t.u16Channel = channel;
        t.u16TSID = tsid;
        t.u16OrgNetworkID = onid;
        t.u16FirstProgIndex = t.u16FirstOtherPIDIndex = t.u16FirstEMMPIDIndex = TSP_INDEX_NONE;
    }

    u16 Program(u16 ts, u16 serviceId, const std::string &name, u16 pmt, u16 pcr, u8 srcSlot = 3, u16 srcCh = 1)
    {
        const u16 i = nextProg_++;
        OutputProg_st &p = s_->pOutputProgram[i];
        p = OutputProg_st{};
        p.u8Valid = 1;
        p.u16Index = i;
        p.u16TSIndex = ts;
        p.u16ChannelID = s_->pOutputTS[ts].u16Channel;
        p.u16ServiceID = p.u16SrcServiceID = serviceId;
        p.u16PMTPID = p.u16SrcPMTPID = pmt;
        p.u16PCRPID = p.u16SrcPCRPID = pcr;
        p.u16PCRIndex = p.u16FirstESIndex = p.u16FirstPSECMIndex = TSP_INDEX_NONE;
        p.u16ProgramInfoDescriptorIndex = p.u16SDTInfoDescriptorIndex = TSP_INDEX_NONE;
        p.u16NextIndex = TSP_INDEX_NONE;
        std::memcpy(p.arServiceName, name.data(), std::min<size_t>(name.size(), 32));
        p.u8ServiceNameLen = static_cast<u8>(std::min<size_t>(name.size(), 32));
        p.u8SourceSlotID = srcSlot;
        p.u16SourceChannelID = srcCh;
        p.u8InPort = static_cast<u8>(srcCh);
        p.u8ServiceType = 1;
        OutputTS_st &t = s_->pOutputTS[ts];
        Append(t.u16ProgramNum, t.u16FirstProgIndex, i, [this](u16 k) -> u16 & {
            return s_->pOutputProgram[k].u16NextIndex;
        });
        return i;
    }

    u16 ES(u16 prog, u16 srcPid, u16 outPid, u8 streamType, bool filtered = false)
    {
        OutputProg_st &p = s_->pOutputProgram[prog];
        const u16 i = NewPID(PID_TYPE_ES, p.u16TSIndex, prog, srcPid, outPid);
        OutputPID_st &r = s_->pOutputPID[i];
        r.u8StreamType = streamType;
        r.u8FilterFlag = filtered ? 1 : 0;
        AppendPID(p.u16ESNumber, p.u16FirstESIndex, i);
        return i;
    }
    u16 ProgramECM(u16 prog, u16 pid)
    {
        OutputProg_st &p = s_->pOutputProgram[prog];
        const u16 i = NewPID(PID_TYPE_PSECM, p.u16TSIndex, prog, pid, pid);
        AppendPID(p.u16PSECMPIDNumber, p.u16FirstPSECMIndex, i);
        return i;
    }
    u16 ESECM(u16 es, u16 pid)
    {
        OutputPID_st &e = s_->pOutputPID[es];
        const u16 i = NewPID(PID_TYPE_ESECM, static_cast<u16>(e.u32TSIndex), static_cast<u16>(e.u32ProgIndex), pid, pid);
        s_->pOutputPID[i].u16ParentPIDIndex = es;
        AppendPID(s_->pOutputPID[es].u16ESECMPIDNumber, s_->pOutputPID[es].u16FirstESECMIndex, i);
        return i;
    }
    u16 Other(u16 ts, u16 pid)
    {
        const u16 i = NewPID(PID_TYPE_OTHER, ts, TSP_INDEX_NONE, pid, pid);
        OutputTS_st &t = s_->pOutputTS[ts];
        AppendPID(t.u16OtherPIDNum, t.u16FirstOtherPIDIndex, i);
        return i;
    }
    u16 EMM(u16 ts, u16 pid)
    {
        const u16 i = NewPID(PID_TYPE_EMM, ts, TSP_INDEX_NONE, pid, pid);
        OutputTS_st &t = s_->pOutputTS[ts];
        AppendPID(t.u16EMMPIDNumber, t.u16FirstEMMPIDIndex, i);
        return i;
    }

private:
    u16 NewPID(u8 role, u16 ts, u16 prog, u16 srcPid, u16 outPid)
    {
        const u16 i = nextPid_++;
        OutputPID_st &r = s_->pOutputPID[i];
        r = OutputPID_st{};
        r.u8Valid = 1;
        r.u8PIDType = role;
        r.u32Index = i;
        r.u32TSIndex = ts;
        r.u32ProgIndex = prog;
        r.u16SrcPID = srcPid;
        r.u16PID = outPid;
        r.u8SrcSlot = 3;
        r.u16SrcChannel = 1;
        r.u16ParentPIDIndex = TSP_INDEX_NONE;
        r.u16FirstESECMIndex = TSP_INDEX_NONE;
        r.u16ESInfoDescriptorIndex = TSP_INDEX_NONE;
        r.u32NextIndex = TSP_INDEX32_NONE;
        return i;
    }
    void AppendPID(u16 &count, u16 &first, u16 i)
    {
        if (count == 0) {
            first = i;
        } else {
            u16 at = first;
            while (s_->pOutputPID[at].u32NextIndex != TSP_INDEX32_NONE)
                at = static_cast<u16>(s_->pOutputPID[at].u32NextIndex);
            s_->pOutputPID[at].u32NextIndex = i;
        }
        ++count;
    }
    template <typename Next>
    static void Append(u16 &count, u16 &first, u16 i, Next next)
    {
        if (count == 0) {
            first = i;
        } else {
            u16 at = first;
            while (next(at) != TSP_INDEX_NONE) at = next(at);
            next(at) = i;
        }
        ++count;
    }

    TSParam_st *s_;
    u16 nextProg_ = 0;
    u16 nextPid_ = 0;
};

}  // namespace webtest
