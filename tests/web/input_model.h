#pragma once
// Builds the input side of the live TS model as a scan would leave it.
#include "tsmodel/edit_in.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace webtest {

// The live store, emptied at its default capacities.
inline TSParam_st *FreshLiveStore()
{
    const TSInfoInitNum_st defaults{};
    TSParam_st *store = TSP_GetTSParamHandle();
    EXPECT_EQ(TSP_InitTSInfo(store, &defaults), 0u);
    return store;
}

inline void AddTS(TSParam_st *store, u16 ts, u16 channel) { TSP_InitInputTS(ts, channel, store); }

inline void AddProgram(TSParam_st *store, u16 ts, u16 prog, u16 serviceId, const std::string &name, u16 pmt,
                       u16 pcr, u16 pcrIndex)
{
    TSP_InitInputProgram(ts, prog, store);
    InputProg_st &p = store->pInputProgram[prog];
    p.u16ServiceID = serviceId;
    std::memcpy(p.arServiceName, name.data(), name.size());
    p.u8ServiceNameLen = static_cast<u8>(name.size());
    p.u16PMTPID = pmt;
    p.u16PCRPID = pcr;
    p.u16PCRIndex = pcrIndex;
    ASSERT_EQ(TSP_AddProgToInputTS(ts, prog, store), 0u);
}

// Appends to the program's ES list (or, for an ECM, to its parent's lists).
inline void AddPid(TSParam_st *store, u8 kind, u16 parent, u16 index, u16 pid, u8 streamType = 0, u8 enable = 1)
{
    TSP_InitInputPID(kind, parent, index, store);
    InputPID_st &r = store->pInputPID[index];
    ASSERT_EQ(r.u8Valid, 1) << "parent " << parent;
    r.u16PID = pid;
    r.u8StreamType = streamType;
    r.u8FilterFlag = enable;
    r.u16NextIndex = TSP_INDEX_NONE;
    u16 *count = nullptr, *first = nullptr;
    switch (kind) {
    case PID_TYPE_OTHER: ASSERT_EQ(TSP_AddOhterPIDToInputTS(parent, index, store), 0u); return;
    case PID_TYPE_EMM: ASSERT_EQ(TSP_AddEMMPIDToInputTS(parent, index, store), 0u); return;
    case PID_TYPE_ES:
        count = &store->pInputProgram[parent].u16ESNumber;
        first = &store->pInputProgram[parent].u16FirstESIndex;
        break;
    case PID_TYPE_PSECM:
        count = &store->pInputProgram[parent].u16PSECMPIDNumber;
        first = &store->pInputProgram[parent].u16FirstPSECMIndex;
        break;
    case PID_TYPE_ESECM:
        count = &store->pInputPID[parent].u16ESECMPIDNumber;
        first = &store->pInputPID[parent].u16FirstESECMIndex;
        break;
    default: return;  // a PCR record is not listed
    }
    if (*count == 0) {
        *first = index;
    } else {
        u16 at = *first;
        while (store->pInputPID[at].u16NextIndex != TSP_INDEX_NONE) at = store->pInputPID[at].u16NextIndex;
        store->pInputPID[at].u16NextIndex = index;
    }
    ++*count;
}

}  // namespace webtest
