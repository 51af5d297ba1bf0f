#pragma once
// BISS key table, TS-over-IP output tables, and the CAM bit-rate, auto-reset
// and reboot scalars. The BISS and IP output tables edit the copies the web
// edits too and apply them once per PDU.
#include "core/types.h"
#include "snmp/snmp_mib.h"

constexpr u32 BISSSETTING_LAST_COLUMN = 5;
constexpr u32 BISSSETTING_ROWS = 64;
constexpr u32 IPOUTPUTSTATUS_LAST_COLUMN = 2;
constexpr u32 IPOUTPUTSETTINGS_LAST_COLUMN = 10;
// Fields written card-wide go to this many output channels.
constexpr u32 IPOUTPUT_SHARED_CHANNELS = 64;

struct bissSettingTable_entry {
    long index;
    long mode, old_mode;
    char sessionWord[13];
    size_t sessionWord_len;
    char old_sessionWord[13];
    size_t old_sessionWord_len;
    char encryptedWord[17];
    size_t encryptedWord_len;
    char old_encryptedWord[17];
    size_t old_encryptedWord_len;
    char injectedId[15];
    size_t injectedId_len;
    char old_injectedId[15];
    size_t old_injectedId_len;
    bissSettingTable_entry *next;
};

struct ipOutputStatusTable_entry {
    long index;
    char status[256];
    size_t status_len;
    ipOutputStatusTable_entry *next;
};

struct ipOutputSettingsTable_entry {
    long index;
    long enable, old_enable;
    long sourcePort, old_sourcePort;
    u32 address, old_address;  // first octet most significant
    long destPort, old_destPort;
    long protocol, old_protocol;
    long packets, old_packets;
    long rate, old_rate;  // Mbit/s
    long fixedMac, old_fixedMac;
    char mac[20];
    size_t mac_len;
    char old_mac[20];
    size_t old_mac_len;
    ipOutputSettingsTable_entry *next;
};

extern bissSettingTable_entry *bissSettingTable_head;
extern ipOutputStatusTable_entry *ipOutputStatusTable_head;
extern ipOutputSettingsTable_entry *ipOutputSettingsTable_head;

// Rows of the IP output tables on this card: 60 on the DVB-S2 CI01 and the
// ABS-S CI cards, else 64.
long Snmp_IpOutputRowCount();

bissSettingTable_entry *bissSettingTable_createEntry(long index);
void bissSettingTable_removeEntry(bissSettingTable_entry *entry);
Netsnmp_First_Data_Point bissSettingTable_get_first_data_point;
Netsnmp_Next_Data_Point bissSettingTable_get_next_data_point;
Netsnmp_Node_Handler bissSettingTable_handler;

ipOutputStatusTable_entry *ipOutputStatusTable_createEntry(long index);
void ipOutputStatusTable_removeEntry(ipOutputStatusTable_entry *entry);
Netsnmp_First_Data_Point ipOutputStatusTable_get_first_data_point;
Netsnmp_Next_Data_Point ipOutputStatusTable_get_next_data_point;
Netsnmp_Node_Handler ipOutputStatusTable_handler;

ipOutputSettingsTable_entry *ipOutputSettingsTable_createEntry(long index);
void ipOutputSettingsTable_removeEntry(ipOutputSettingsTable_entry *entry);
Netsnmp_First_Data_Point ipOutputSettingsTable_get_first_data_point;
Netsnmp_Next_Data_Point ipOutputSettingsTable_get_next_data_point;
Netsnmp_Node_Handler ipOutputSettingsTable_handler;

// camMaxBitrate0 and camMaxBitrate1: the CAM index 0 or 1.
int handle_CamMaxBitrateByIndex(u8 cam, netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests);
