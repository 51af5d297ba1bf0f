#pragma once
// The output SI commands: the NIT with its transport stream loop and LCN
// descriptors, the TOT local time offset, the NIT file export and import, and
// which PSI/SI tables each output TS carries. NIT and TOT edits go to the
// working copy and reach the outputs with the apply.
#include "core/types.h"
#include "si/nit.h"

#include <string>
#include <string_view>

struct NITInfo_st;
struct TOTInfo_st;
struct TOTBuf_st;
struct TSParam_st;

// NIT and LCN.
u32 web_processGetNIT(std::string *response);
u32 web_processSetNITVersion(std::string *response);
u32 web_processAddNITNetwork(std::string *response);
u32 web_processDelNITNetwork(std::string *response);
u32 web_processAddNITTS(std::string *response);
u32 web_processDelNITTS(std::string *response);
u32 web_processDelLCN(std::string *response);
u32 web_processSetLCN(std::string *response);
u32 web_processAddDescriptor(std::string *response);

// Forwarders to the NIT of the working copy; the output TS is looked up under
// the TS model lock.
u32 Web_TSP_GetNITTableInfo(u16 channel, NITInfo_st *nit);
u32 Web_TSP_EditNITVersionNum(u16 channel, u16 version, u16 networkId);
u32 Web_TSP_AddNetworkDescriptor(u16 channel, NITDescriptor_st desc);
u32 Web_TSP_DeleteNetworkDesc(u16 channel, u16 position);
u32 Web_TSP_AddNIT_TS(u16 channel, u16 tsId, u16 originalNetworkId);
u32 Web_TSP_DelOneTSOfNIT(u16 channel, u16 entry);
u32 Web_TSP_DeleteOneTSDescOfNIT(u16 channel, u16 entry, u16 position);
u32 Web_TSP_AddDescriptor2NIT_Ts(u16 channel, u16 entry, NITDescriptor_st desc);
u32 Web_TSP_EditOneTSDescOfNIT(u16 channel, u16 entry, u16 position, NITDescriptor_st desc);

// TOT local time offset.
u32 web_processGetTOT_LTODescriptor(std::string *response);
u32 web_processSetTOT_LTODescriptor(std::string *response);
u32 Web_TSP_GetTOTTableInfo(u16 channel, TOTInfo_st *tot);
u32 Web_TSP_AddTOT_LTODescriptor(u16 channel, const TOTBuf_st *buf);

// NIT file export and import.
constexpr u32 WEB_SI_LINK_LEN = 512;
constexpr u32 WEB_IMPORT_HEAD_MAX = 999;  // characters of the request head looked at
constexpr u32 WEB_IMPORT_PARAMS_MAX = 20;
constexpr u32 WEB_IMPORT_PARAM_LEN = 100;  // buffer of one parameter, its name or its value
u32 web_processExportOneSiTable(std::string *response);
// The upload's request head; 0 without a reply when its query lacks "?"/"&".
u32 web_processImportOneSiTable(std::string *response, std::string_view head);
// 0 and "download/TS<n>_NIT.table" in link (512 bytes), or "" when no file was made.
u32 Web_ExportNIT(u16 channel, char *link);
// The upload file of the running request into the working copy's NIT.
u32 Web_ImportNIT(u16 channel);
// Start-up only: removes what a power cut left of the export files'
// temporaries in "/tmp/"; how many went.
u32 Web_RemoveStaleExportTemps();

struct WebImportQuery_st {
    u32 u32Port;
    u32 u32Channel;
    u32 u32TableId;
    // 1 when a port, channel or table id value does not begin with a digit
    // (empty, negative): the import refuses such a query.
    u8 u8BadValue;
};
// Step 2 and 3 of the import: false when the head has no "?", nothing after
// it or no "&" after it.
bool web_ParseImportQuery(std::string_view head, WebImportQuery_st *query);
// Cuts text at the first delimiter after any leading ones; each part is
// copied cut to size - 1 characters, a missing one left empty.
void splitIntoTwoParts(char *text, char delimiter, char *first, char *second, u32 size);

// Output SI table selection.
struct PSITransparentFlags_st {
    u8 pat, pmt, cat, sdt, bat, nit, tdt, tot, eit, mgt, vct, stt;
    u8 spare;
    u16 u16SIChannel;
    u32 u32VCTType;
};
u32 web_GetSubboardPSIPChannel(std::string *response);
u32 web_SetSubboardPSIPChannel(std::string *response);
// Live store; the caller holds the TS model lock.
u32 web_GetPSITransparent(u16 channel, PSITransparentFlags_st *flags);
u32 web_SetPSITransparent(u16 channel, PSITransparentFlags_st flags, TSParam_st *store);

struct cJSON;
// The output channel of (port, channel): the card's numbering, shifted by 2
// on the DVB-S2 free-to-air card.
u16 web_SiOutChannel(u32 port, u32 channel);
// "port" and "channel" of a request: 0, or 774 when one is missing.
u32 web_SiReadOutChannel(const cJSON *root, u16 *channel);
