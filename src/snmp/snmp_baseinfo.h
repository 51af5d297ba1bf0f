#pragma once
// Base information table: the reception status of each input channel.
#include "core/types.h"
#include "scan/bitrate.h"
#include "snmp/snmp_adapters.h"
#include "snmp/snmp_mib.h"

constexpr u32 BASEINFO_LAST_COLUMN = 18;

struct baseInfoTable_entry {
    long index;
    char summary[256];
    size_t summary_len;
    long lock;
    char totalText[24];
    size_t totalText_len;
    char effectiveText[24];
    size_t effectiveText_len;
    long rfLevel;
    char cnText[24];
    size_t cnText_len;
    long linkMargin;
    char fecText[8];
    size_t fecText_len;
    char modulationText[8];
    size_t modulationText_len;
    long isiLock;
    long streamStatus;
    long per;
    long totalBitrate;
    long effectiveBitrate;
    long cn;
    long fecCode;
    long modulationCode;
    baseInfoTable_entry *next;
};

extern baseInfoTable_entry *baseInfoTable_head;

// What the card is, read once per column.
struct SnmpBaseInfoCard {
    u32 tunerType;
    bool fta01;
    bool ci01;
    bool absci;
    bool attenuator;
    s32 attenuatorLevel;  // dB
};

// What one channel shows: the tuner status (zeroed when the read failed), or
// the input bit-rates on a CAM card, and the level compensation in dB.
struct SnmpBaseInfoSource {
    SnmpTunerStatus status;
    TSBitrate_st input;
    s32 compensation;
};

struct SnmpBaseInfoValue {
    int outcome;    // SNMP_ROW_NEXT, or the status the handler ends with
    bool answered;  // a value below, else the varbind is left without one
    bool text;
    long integer;
    char chars[256];
    size_t length;
};

// The value of one column; pure, so every card type can be tried without one.
void Snmp_BaseInfoColumn(const SnmpBaseInfoCard &card, const SnmpBaseInfoSource &source, u32 column,
                         SnmpBaseInfoValue *value);
// dBuV shown for a locked level in dBm (84 outside -120..30 dBm).
long Snmp_BaseInfoLevel(s32 dbm);
// Code-rate and modulation texts; null for a code without one.
const char *Snmp_CodeRateText(u32 standard, u32 code);
const char *Snmp_ModulationText(u32 code);

void initialize_table_baseInfoTable();
baseInfoTable_entry *baseInfoTable_createEntry(long index);
void baseInfoTable_removeEntry(baseInfoTable_entry *entry);
Netsnmp_First_Data_Point baseInfoTable_get_first_data_point;
Netsnmp_Next_Data_Point baseInfoTable_get_next_data_point;
Netsnmp_Node_Handler baseInfoTable_handler;
