#pragma once
// CI application resources the host offers (resource manager, application
// information, authentication, CA support, date-time), the CA PMT entry and
// the PMT descriptor look-ups.
#include "core/types.h"
#include "descramble/ci_session.h"

extern const CIResource ResMgr;
extern const CIResource AppInfo;
extern const CIResource AppInfoV2;
extern const CIResource AppInfoV3;  // exists, not registered
extern const CIResource Authentication;
extern const CIResource CaSupport;
extern const CIResource DateTime;
extern const CIResource MMI;

extern const u8 RESMGR_PROFILE_ENQ[4];
extern const u8 RESMGR_PROFILE_CHANGE[4];
extern const u8 APPINFO_ENQ[4];
extern const u8 CAINFO_ENQ[4];
extern const u8 CAPMT_TAG_REPLY[4];

u32 ResMgr_Connect(CiSlot_st *slotRecord, u16 session);
void ResMgr_Data(CiSlot_st *slotRecord, u16 session, const u8 *apdu, u32 length);
void ResMgr_Close(CiSlot_st *slotRecord, u16 session);
u32 AppInfo_Connect(CiSlot_st *slotRecord, u16 session);
void AppInfo_Data(CiSlot_st *slotRecord, u16 session, const u8 *apdu, u32 length);
void AppInfo_Close(CiSlot_st *slotRecord, u16 session);
u32 AppInfoV2_Connect(CiSlot_st *slotRecord, u16 session);
void AppInfoV2_Data(CiSlot_st *slotRecord, u16 session, const u8 *apdu, u32 length);
void AppInfoV2_Close(CiSlot_st *slotRecord, u16 session);
u32 AppInfoV3_Connect(CiSlot_st *slotRecord, u16 session);
void AppInfoV3_Data(CiSlot_st *slotRecord, u16 session, const u8 *apdu, u32 length);
void AppInfoV3_Close(CiSlot_st *slotRecord, u16 session);
u32 Authentication_Connect(CiSlot_st *slotRecord, u16 session);
void Authentication_Data(CiSlot_st *slotRecord, u16 session, const u8 *apdu, u32 length);
void Authentication_Close(CiSlot_st *slotRecord, u16 session);
u32 CaSupport_Connect(CiSlot_st *slotRecord, u16 session);
void CaSupport_Data(CiSlot_st *slotRecord, u16 session, const u8 *apdu, u32 length);
void CaSupport_Close(CiSlot_st *slotRecord, u16 session);
u32 MMI_Accept(const CiSlot_st *slotRecord, u16 session);
u32 MMI_Connect(CiSlot_st *slotRecord, u16 session);
void MMI_Data(CiSlot_st *slotRecord, u16 session, const u8 *apdu, u32 length);
void MMI_Close(CiSlot_st *slotRecord, u16 session);
u32 DateTime_Connect(CiSlot_st *slotRecord, u16 session);
void DateTime_Data(CiSlot_st *slotRecord, u16 session, const u8 *apdu, u32 length);
void DateTime_Close(CiSlot_st *slotRecord, u16 session);

// -1 for a bad slot, a null pmt, n of 0 or above 1023; else 0 (also when
// the slot has no CA-support session and the ca_pmt is discarded).
int CI_SendCAPMT2CAM(u8 slot, const u8 *pmt, u32 n);
void CaSupport_SendPMT(CiSlot_st *slotRecord, const u8 *pmt, u32 n);

// The one module maker answered and its three answer bytes; unset by
// default, and then no maker is answered.
void CIHost_SetAuthentication(bool set, u16 maker, const u8 answer[3]);
// replyLength: in, the reply buffer's size; out, the reply's length.
u32 CIHost_Authenticate(u16 protocolId, const u8 *data, u32 dataLength, u8 *reply, u32 *replyLength);
void DateTime_SendDateTime(const u8 date[5]);

const u8 *CI_ProInfo_GetDescriptor(const u8 *loop, int length, u16 tag, u32 n);
const u8 *CI_ESInfo_GetESDescriptor(const u8 *loop, int length, u16 tag, u32 n);
const u8 *CI_PMT_GetDescriptor(const u8 *section, u16 tag, u32 n);
const u8 *CI_PMT_GetESDescriptor(const u8 *section, u32 es, u16 tag, u32 n);
u32 CI_PMT_GetESEntry(const u8 *section, u32 es, u8 *streamType, u16 *pid);
