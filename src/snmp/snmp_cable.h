#pragma once
// Cable and terrestrial tuner setting tables: one row per tuner port (four
// ATSC ports), each column one field of the port's parameter record.
#include "core/types.h"
#include "snmp/snmp_mib.h"

#include <cstddef>

constexpr u32 DVBC_LAST_COLUMN = 4;
constexpr u32 DTMB_LAST_COLUMN = 4;
constexpr u32 DVBT_LAST_COLUMN = 5;
constexpr u32 ANNEXB_LAST_COLUMN = 4;
constexpr u32 ISDBT_LAST_COLUMN = 4;
constexpr u32 ATSC_LAST_COLUMN = 3;
constexpr u32 ATSC_TABLE_ROWS = 4;
constexpr size_t ATSC_CHANNEL_TEXT_MAX = 20;

// Frequency range of every cable and terrestrial table, kHz.
constexpr long SNMP_CABLE_FREQUENCY_MIN = 47000;
constexpr long SNMP_CABLE_FREQUENCY_MAX = 862000;

// Each value column keeps the value last returned or accepted, and the one
// it replaced for undo.
struct dvbcsettingTable_entry {
    long index;
    long frequency, old_frequency;
    long symbolRate, old_symbolRate;
    long reboot, old_reboot;
    dvbcsettingTable_entry *next;
};

struct dtmbsettingTable_entry {
    long index;
    long frequency, old_frequency;
    long bandwidth, old_bandwidth;
    long reboot, old_reboot;
    dtmbsettingTable_entry *next;
};

struct dvbtsettingTable_entry {
    long index;
    long frequency, old_frequency;
    long bandwidth, old_bandwidth;
    long plpId;
    long reboot, old_reboot;
    dvbtsettingTable_entry *next;
};

struct annexBsettingTable_entry {
    long index;
    long frequency, old_frequency;
    long symbolRate, old_symbolRate;
    long reboot, old_reboot;
    annexBsettingTable_entry *next;
};

struct isdbtsettingTable_entry {
    long index;
    long frequency, old_frequency;
    long bandwidth, old_bandwidth;
    long reboot, old_reboot;
    isdbtsettingTable_entry *next;
};

struct atscsettingTable_entry {
    long index;
    long plan, old_plan;
    char channel[ATSC_CHANNEL_TEXT_MAX];
    size_t channel_len;
    char old_channel[ATSC_CHANNEL_TEXT_MAX];
    size_t old_channel_len;
    atscsettingTable_entry *next;
};

extern dvbcsettingTable_entry *dvbcsettingTable_head;
extern dtmbsettingTable_entry *dtmbsettingTable_head;
extern dvbtsettingTable_entry *dvbtsettingTable_head;
extern annexBsettingTable_entry *annexBsettingTable_head;
extern isdbtsettingTable_entry *isdbtsettingTable_head;
extern atscsettingTable_entry *atscsettingTable_head;

// ATSC channel plans: 0 broadcast (channels 2-69), 1 cable STD, 2 cable IRC,
// 3 cable HRC (channels 2-135).
constexpr u32 SNMP_ATSC_PLANS = 4;
// Channels in the plan, 0 for an unknown plan.
u32 Snmp_AtscPlanChannels(u32 plan);
// Centre frequency (kHz) of a channel of the plan; 0 when the plan has no such channel.
u32 Snmp_AtscChannelKHz(u32 plan, u32 channel);
// "CH" n "-" f "MHz", f in MHz with only the decimals it needs; the length
// written without the NUL, 0 when it does not fit.
size_t Snmp_AtscChannelText(u32 channel, u32 frequencyKHz, char *out, size_t capacity);
// The first channel of the plan whose full text, or frequency part between
// "-" and "M", equals the text exactly; 0 when none does.
u32 Snmp_AtscMatchChannel(u32 plan, const char *text, size_t length);

void initialize_table_dvbcsettingTable();
dvbcsettingTable_entry *dvbcsettingTable_createEntry(long index);
void dvbcsettingTable_removeEntry(dvbcsettingTable_entry *entry);
Netsnmp_First_Data_Point dvbcsettingTable_get_first_data_point;
Netsnmp_Next_Data_Point dvbcsettingTable_get_next_data_point;
Netsnmp_Node_Handler dvbcsettingTable_handler;

void initialize_table_dtmbsettingTable();
dtmbsettingTable_entry *dtmbsettingTable_createEntry(long index);
void dtmbsettingTable_removeEntry(dtmbsettingTable_entry *entry);
Netsnmp_First_Data_Point dtmbsettingTable_get_first_data_point;
Netsnmp_Next_Data_Point dtmbsettingTable_get_next_data_point;
Netsnmp_Node_Handler dtmbsettingTable_handler;

void initialize_table_dvbtsettingTable();
dvbtsettingTable_entry *dvbtsettingTable_createEntry(long index);
void dvbtsettingTable_removeEntry(dvbtsettingTable_entry *entry);
Netsnmp_First_Data_Point dvbtsettingTable_get_first_data_point;
Netsnmp_Next_Data_Point dvbtsettingTable_get_next_data_point;
Netsnmp_Node_Handler dvbtsettingTable_handler;

void initialize_table_annexBsettingTable();
annexBsettingTable_entry *annexBsettingTable_createEntry(long index);
void annexBsettingTable_removeEntry(annexBsettingTable_entry *entry);
Netsnmp_First_Data_Point annexBsettingTable_get_first_data_point;
Netsnmp_Next_Data_Point annexBsettingTable_get_next_data_point;
Netsnmp_Node_Handler annexBsettingTable_handler;

void initialize_table_isdbtsettingTable();
isdbtsettingTable_entry *isdbtsettingTable_createEntry(long index);
void isdbtsettingTable_removeEntry(isdbtsettingTable_entry *entry);
Netsnmp_First_Data_Point isdbtsettingTable_get_first_data_point;
Netsnmp_Next_Data_Point isdbtsettingTable_get_next_data_point;
Netsnmp_Node_Handler isdbtsettingTable_handler;

void initialize_table_atscsettingTable();
atscsettingTable_entry *atscsettingTable_createEntry(long index);
void atscsettingTable_removeEntry(atscsettingTable_entry *entry);
Netsnmp_First_Data_Point atscsettingTable_get_first_data_point;
Netsnmp_Next_Data_Point atscsettingTable_get_next_data_point;
Netsnmp_Node_Handler atscsettingTable_handler;
