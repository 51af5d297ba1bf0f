#pragma once
// Output service editing: the editing cycle of the working copy of the output
// TS model, the commands that edit and apply it, and the modify operations
// that check an edited view against the rest of its output TS and write it
// into the working copy with the SI change marks.
#include "core/types.h"
#include "gather/outview.h"

#include <string>

// ---- The editing cycle ----
// A cycle is open while the working copy was filled from the live output
// model (since start or the last close). Every command that reads or edits
// the working copy opens one first when none is open; an apply needs one.
// Fills the working copy from the live model, dropping every pending edit
// (NIT and TOT edits too); 0, or the copy's code with no cycle open.
u32 Web_OpenEditCycle();
// Opens a cycle unless one is open; 0, or the code of the open.
u32 Web_OpenEditCycleIfNone();
void Web_CloseEditCycle();
bool Web_IsEditCycleOpen();

// ---- Commands ----
u32 web_processGetIPOutServiceTS(std::string *response);
u32 web_processSetIPOutServiceTS(std::string *response);
u32 web_processSetIPOutServiceProgram(std::string *response);
u32 web_processGetIPOutServiceTempTS(std::string *response);
u32 web_processIPOutApplyService(std::string *response);
u32 web_processIPOutClearService(std::string *response);

// Views of the working copy; the edits of the views.
u32 Web_GetTempTSWebInfo(u16 outputChannel, TSWebInfo_st *info);
u32 Web_GetTempProgramInfoToWeb(u16 fpgaChannel, u16 serviceID, TSWebProgInfo_st *info);
u32 Web_ModifyTSWebInfo(TSWebInfo_st *info, u8 *conflict);
u32 Web_ModifyProWebInfo(u16 fpgaChannel, TSWebProgInfo_st *info, u8 *conflict);

// ---- Modify operations on the working copy ----
// Codes; the conflict indicator is 1 after a service ID clash, 2 after a PID clash.
constexpr u32 WEB_MODIFY_ERR_PARAM = 2050;
constexpr u32 WEB_MODIFY_ERR_PID_CONFLICT = 2059;
constexpr u32 WEB_MODIFY_ERR_SERVICE_ID = 2061;
constexpr u32 WEB_MODIFY_ERR_CHANNEL = 2066;
constexpr u32 WEB_MODIFY_ERR_INPUT = 0xC0000;
constexpr u32 WEB_MODIFY_ERR_INVALID = 0xC0017;
constexpr u32 WEB_MODIFY_ERR_NO_PROGRAM = 0xC0018;
constexpr u32 WEB_MODIFY_ERR_COUNT = 0xC0020;
constexpr u8 WEB_CONFLICT_SERVICE_ID = 1;
constexpr u8 WEB_CONFLICT_PID = 2;

u32 TSP_ModifyTSInfoByWeb(TSWebInfo_st *info, u8 *conflict);
u32 TSP_ModifyProgramInfoByWeb(u16 fpgaChannel, TSWebProgInfo_st *info, u8 *conflict);
u32 TSP_IsEditSeviceIdConflict(u16 position, u16 serviceID, const TSWebInfo_st *info);
u32 TSP_RebackTempInfo(u16 progIndex, u16 pcrPID, u16 pmtPID, const u16 *esPIDs, const u16 *esIndexes, u16 count);

// Field setters: 0, or 0xC0000 for an index out of range or a name above 32 bytes.
u32 TSP_ModifyOutTSID(u16 tsIndex, u16 tsid);
u32 TSP_ModifyOutTSOriginalNetworkID(u16 tsIndex, u16 onid);
u32 TSP_ModifyOutServiceID(u16 tsIndex, u16 progIndex, u16 serviceID);
u32 TSP_ModifyOutServiceName(u16 tsIndex, u16 progIndex, u8 length, const char *name);
u32 TSP_ModifyOutProviderName(u16 tsIndex, u16 progIndex, u8 length, const char *name);
u32 TSP_ModifyOutServiceType(u16 tsIndex, u16 progIndex, u8 serviceType);
u32 TSP_ModifyOutChannelNum(u16 tsIndex, u16 progIndex, u16 major, u16 minor);
u32 TSP_ModifyOutPMTPID(u16 tsIndex, u16 progIndex);
u32 TSP_ModifyOutPCRPID(u16 progIndex);
u32 TSP_ModifyOutESPID(u16 progIndex);
