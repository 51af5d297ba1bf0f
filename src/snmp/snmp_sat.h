#pragma once
// Satellite tuner setting tables: one row per tuner port of a DVB-S2 card
// with CI, an ABS-S card (same OID), or a DVB-S2 free-to-air card (FTA01
// variant and the other one).
#include "core/types.h"
#include "snmp/snmp_mib.h"

#include <cstddef>

constexpr u32 S2SETTING_LAST_COLUMN = 14;
constexpr u32 ABSCISETTING_LAST_COLUMN = 11;
constexpr u32 S2FTASETTING_LAST_COLUMN = 7;
constexpr u32 S2FTA01SETTING_LAST_COLUMN = 13;
// The DiSEqC command text column: up to 13 characters (6 bytes as hex).
constexpr size_t SNMP_SAT_DISEQC_TEXT = 13;

// What a row remembers, by column: the value last returned or accepted and,
// for a set, the value it replaced (for undo); the DiSEqC text likewise.
struct SnmpSatCache {
    long value[S2SETTING_LAST_COLUMN + 1];
    long oldValue[S2SETTING_LAST_COLUMN + 1];
    char diseqcText[SNMP_SAT_DISEQC_TEXT];
    size_t diseqcText_len;
    char oldDiseqcText[SNMP_SAT_DISEQC_TEXT];
    size_t oldDiseqcText_len;
};

struct s2settingTable_entry {
    long index;
    SnmpSatCache cache;
    s2settingTable_entry *next;
};

struct abscisettingTable_entry {
    long index;
    SnmpSatCache cache;
    abscisettingTable_entry *next;
};

struct s2FTAsettingTable_entry {
    long index;
    SnmpSatCache cache;
    s2FTAsettingTable_entry *next;
};

struct s2FTA01SettingTable_entry {
    long index;
    SnmpSatCache cache;
    s2FTA01SettingTable_entry *next;
};

extern s2settingTable_entry *s2settingTable_head;
extern abscisettingTable_entry *abscisettingTable_head;
extern s2FTAsettingTable_entry *s2FTAsettingTable_head;
extern s2FTA01SettingTable_entry *s2FTA01SettingTable_head;

void initialize_table_s2settingTable();
s2settingTable_entry *s2settingTable_createEntry(long index);
void s2settingTable_removeEntry(s2settingTable_entry *entry);
Netsnmp_First_Data_Point s2settingTable_get_first_data_point;
Netsnmp_Next_Data_Point s2settingTable_get_next_data_point;
Netsnmp_Node_Handler s2settingTable_handler;

void initialize_table_abscisettingTable();
abscisettingTable_entry *abscisettingTable_createEntry(long index);
void abscisettingTable_removeEntry(abscisettingTable_entry *entry);
Netsnmp_First_Data_Point abscisettingTable_get_first_data_point;
Netsnmp_Next_Data_Point abscisettingTable_get_next_data_point;
Netsnmp_Node_Handler abscisettingTable_handler;

void initialize_table_s2FTAsettingTable();
s2FTAsettingTable_entry *s2FTAsettingTable_createEntry(long index);
void s2FTAsettingTable_removeEntry(s2FTAsettingTable_entry *entry);
Netsnmp_First_Data_Point s2FTAsettingTable_get_first_data_point;
Netsnmp_Next_Data_Point s2FTAsettingTable_get_next_data_point;
Netsnmp_Node_Handler s2FTAsettingTable_handler;

void initialize_table_s2FTA01SettingTable();
s2FTA01SettingTable_entry *s2FTA01SettingTable_createEntry(long index);
void s2FTA01SettingTable_removeEntry(s2FTA01SettingTable_entry *entry);
Netsnmp_First_Data_Point s2FTA01SettingTable_get_first_data_point;
Netsnmp_Next_Data_Point s2FTA01SettingTable_get_next_data_point;
Netsnmp_Node_Handler s2FTA01SettingTable_handler;
