#pragma once
// CI session layer: the registry of resources the host offers, the session
// table of each slot, SPDU decode and the SPDU senders.
#include "core/types.h"
#include "descramble/ci_transport.h"

constexpr u32 CI_MAX_RESOURCES = 20;
constexpr u32 CI_MAX_APDU = 1020;
constexpr u8 CI_SESSION_OK = 0x00;
constexpr u8 CI_SESSION_REFUSED = 0xF0;

struct CIResource {
    u32 u32ResourceId;
    // Non-zero to accept the session. Runs once it is open and answered.
    u32 (*connect)(CiSlot_st *slotRecord, u16 session);
    void (*data)(CiSlot_st *slotRecord, u16 session, const u8 *apdu, u32 length);
    void (*close)(CiSlot_st *slotRecord, u16 session);
    // Decides an open request before it is answered; null accepts every one.
    u32 (*accept)(const CiSlot_st *slotRecord, u16 session);
};

extern const CIResource *g_CiResources[CI_MAX_RESOURCES];

u32 CI_Init();
u32 CI_RegisterResource(const CIResource *resource);
u32 CI_UnregisterResource(const CIResource *resource);
void Parse_SPDU(CiSlot_st *slotRecord, const u8 *spdu, u32 length);
void Send_SPDU_OpenResponse(CiSlot_st *slotRecord, u8 id, u8 status, u32 resourceId, u16 session);
void Send_SPDU_CloseResponse(CiSlot_st *slotRecord, u8 id, u8 status, u16 session);
void Send_SPDU_CloseRequest(CiSlot_st *slotRecord, u8 id, u16 session);
void Send_SPDU_CreateSession(CiSlot_st *slotRecord, u8 id, u32 resourceId, u16 session);
// caPmt: the APDU is a ca_pmt (see Send_T_DataLong).
void Send_SPDU_Data(CiSlot_st *slotRecord, u8 id, u16 session, const u8 *apdu, u32 n, bool caPmt = false);

// The stack's slot record opened for a configured module, and cleared (each
// open session closed) when it goes.
void CI_ModuleInserted(CIMaxHandle_st *handle, u8 cam);
void CI_ModuleRemoved(CIMaxHandle_st *handle, u8 cam);
