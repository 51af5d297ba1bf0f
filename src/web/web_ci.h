#pragma once
// Web commands of the Common Interface: CI settings, the CAM slots, the CAM
// menu and the BISS keys; and the adapters the SNMP agent shares with them.
#include "core/types.h"

#include <mutex>
#include <string>

struct CIStatus_st;
struct CIPIDInfo_st;
struct TSParam_st;
struct BissKeyEntry;

// CI parameters and CAM slots.
u32 web_processGetCIParam(std::string *response);
u32 web_processSetCIParam(std::string *response);
u32 web_processResetCIParam(std::string *response);
u32 web_processSetCIPIDInfo(std::string *response);
u32 web_processGetSubBoardCIDetail(std::string *response);
u32 web_processSetCIEITEnableFlag(std::string *response);
u32 web_processGetCIEITEnableFlag(std::string *response);

// 0, or 4 for a CAM above 1 or a missing record or store.
u32 web_GetCIStatus(u8 cam, CIStatus_st *status, TSParam_st *store);
// Changes nothing: the choices are not applied anywhere.
u32 Web_SetCIPIDInfo(u8 cam, CIPIDInfo_st *list, u8 count, TSParam_st *store);
u32 web_SetCAMBitrate(u8 cam, u32 code);
u32 web_GetCAMBitrate(u8 cam);
// flags[0] CAM 0, flags[1] CAM 1; 0.
u32 web_GetAutoResetFlag(u8 *flags);
u32 web_GetCatAutoUpdateTime(u8 cam);
// 0, 193 for a CAM above 1, 197 for an empty slot.
u32 web_ResetCAM(u8 cam);
u32 web_SetCIparam(u32 reconstructCAdesc, u32 caPmtVerUse);
u32 web_GetReconstructCAdescFlag();
u32 web_GetCAPMTverUse();
u8 Web_GetCopyCaDescriptorFlag();
void Web_SetCopyCaDescriptorFlag(u8 flag);
u8 Web_GetCatSameSystemIdEn();
void Web_SetCatSameSystemIdEn(u8 flag);
// The feedback: 0 off, 1 on, 2 no EIT board, 3 its entry held by another slot.
u8 Web_SetCIEITEnableFlag(u32 flag);
u8 Web_GetCIEITEnableFlag();
void Web_SetCAMEmmPidSelectIndex(u16 cam0, u16 cam1);
u8 web_IsProgSet2BeDescrambled(u32 inProgIndex, TSParam_st *store);

// CAM menu and BISS keys.
u32 web_processGetMMIList(std::string *response);
u32 web_processSetMMI(std::string *response);
u32 web_processGetBissList(std::string *response);
u32 web_processSetBissList(std::string *response);
u32 web_processGetBissProgramList(std::string *response);
u32 web_processSetBissProgramList(std::string *response);

constexpr u32 WEB_MMI_PIN_LEN = 257;
extern u32 nCrrentSlot;
extern char g_aru8MMIPIN[WEB_MMI_PIN_LEN];

// The web and the SNMP agent both edit the BISS Web copy: every edit of it
// and its apply hold this lock.
std::recursive_mutex &Web_BissCopyLock();
// A key text of 2 * bytes characters into bytes: two characters per byte, the
// low four bits of each, so a character that is no hex digit counts as F.
void Web_BissKeyBytes(const char *text, u8 *out, u32 bytes);
// Applies the Web copy (under the copy's lock); 0.
u32 web_setBisskey();
