#pragma once
// Tuner settings of a card-wide input channel, whatever the card's standard:
// the forwarders the web commands and the JSON parameter copy share.
#include "core/types.h"

struct CTunerParam;
struct DTMBTunerParam;
struct S2TunerParam;
struct TxLockParam;
struct ATSCTunerParam;
struct AnnexBTunerParam;
struct ISDBTTunerParam;
struct AbsTunerParam;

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
