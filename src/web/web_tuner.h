#pragma once
// The web's numbering of ports and channels and its tuner settings
// forwarders, which the JSON parameter copy and other subsystems share with
// the web commands.
#include "board/numbering.h"
#include "core/types.h"

struct TSParam_st;
struct IndexList_st;
struct CTunerParam;
struct DTMBTunerParam;
struct S2TunerParam;
struct TxLockParam;
struct ATSCTunerParam;
struct AnnexBTunerParam;
struct ISDBTTunerParam;
struct AbsTunerParam;

// 0 and the input TS of the card-wide input channel, else the model's code.
u32 web_GetInTSIndex(u16 channel, TSParam_st *store, u16 *inTSIndex);
// The programs of the input TS in list order; 0 or the model's code.
u32 web_GetInTSProgIndexList(u16 inTSIndex, TSParam_st *store, IndexList_st *list);
// Value of a hex digit, 255 for any other character.
u8 ConvertHexChar(char c);

// True on the DVB-T/T2 card with the multi-standard demodulator.
bool Web_IsTunerTxModeSwitch();
// The standard whose keys the web shows; always 0.
u32 Web_getTunerType(u32 *type);

// Card-wide input channel and record: 0, or 4 for a channel at or beyond the
// card's inputs or a null record, or the adapter's code. The setters raise
// the parameter change flag first, whatever follows.
u32 web_GetCTunerParam(u32 channel, CTunerParam *record);
u32 web_GetDTMBTunerParam(u32 channel, DTMBTunerParam *record);
u32 web_GetTTunerParam(u32 channel, TxLockParam *record);
u32 web_GetATSCTunerParam(u32 channel, ATSCTunerParam *record);
u32 web_GetAnnexBTunerParam(u32 channel, AnnexBTunerParam *record);
u32 web_GetISDBTTunerParam(u32 channel, ISDBTTunerParam *record);
u32 web_GetS2TunerParam(u32 channel, S2TunerParam *record);
u32 web_GetABSTunerParam(u32 channel, AbsTunerParam *record);
u32 web_SetCTunerParam(u32 channel, const CTunerParam *record);
u32 web_SetDTMBTunerParam(u32 channel, const DTMBTunerParam *record);
u32 web_SetS2TunerParam(u32 channel, const S2TunerParam *record);
u32 web_SetTTunerParam(u32 channel, const TxLockParam *record);
u32 web_SetATSCTunerParam(u32 channel, const ATSCTunerParam *record);
u32 web_SetAnnexBTunerParam(u32 channel, const AnnexBTunerParam *record);
u32 web_SetISDBTTunerParam(u32 channel, const ISDBTTunerParam *record);
u32 web_SetABSTunerParam(u32 channel, const AbsTunerParam *record);
