#pragma once
// The FPGA's four TS section scanners: PID detection, packet capture, the
// software section filter that gathers one whole section from captured
// packets, the table getters on it, and each scanner's buffer set and
// scratch TS store. A scanner is used by one thread at a time (the
// automatic-scan lock).
#include "core/types.h"
#include "section/sitable.h"

struct TSParam_st;

constexpr u32 TSP_SCANNERS = 4;
constexpr u32 TSP_SECTION_BUF_LEN = 1024;
constexpr u32 TSP_PACKET_IMAGE_LEN = 196;
constexpr u32 TSP_PACKET_IMAGE_HEAD = 8;
constexpr u32 TSP_TS_PACKET_LEN = 188;
constexpr u32 TSP_FILTER_POLLS = 3000;
constexpr u32 TSP_FILTER_REJECT_MAX = 500;
constexpr u32 TSP_SECTION_LEN_MAX = 1021;
constexpr u16 TSP_NULL_PID = 0x1FFF;
constexpr u16 TSP_FREE_PID_FIRST = 1000;
constexpr u16 TSP_FREE_PID_LAST = 8190;
constexpr u32 TSP_PID_LIST_MAX = 8191;

struct ChannelPIDInfo_st {
    u16 aru16PIDList[TSP_PID_LIST_MAX];
    u16 u16PIDNum;
};

// ---- The section filter's acceptance of one packet (no register access) ----
struct TSPSectionFilter_st {
    u8 u8WaitStart = 1;      // waiting for a section start
    u8 u8LastCC = 0;         // continuity_counter of the last accepted packet
    u16 u16Collected = 0;    // section bytes in the buffer
    u16 u16SectionLen = 0;   // section_length of the section collected
    u32 u32Rejected = 0;
};

struct TSPFilterWant_st {
    u8 u8Scanner;            // named in the log lines
    u16 u16PID;
    u8 u8TableId;
    u8 u8SectionNumber;
    u16 u16ServiceId;
    u8 u8ServiceCheck;       // 0: no program_number test (last-section variant)
    u8 u8LastSectionMode;    // 1: the last-section variant's log levels
};

enum TSPFilterVerdict_en : u32 {
    TSP_FILTER_MORE = 0,     // taken; the section goes on
    TSP_FILTER_COMPLETE,     // the section is whole in the buffer, CRC good
    TSP_FILTER_CRC_ERROR,    // whole, CRC bad (counted as rejected; not logged here)
    TSP_FILTER_REJECTED,     // dropped and counted
    TSP_FILTER_DROPPED,      // dropped without counting
};

// One 188-byte packet against the filter state; the section collects in buf
// (bufLen bytes; a section that would not fit is rejected). A section header
// split over packets is gathered before it is checked. lastSection (may be
// null) receives last_section_number once a section start passes.
TSPFilterVerdict_en TSP_SectionFilterAccept(TSPSectionFilter_st &state, const TSPFilterWant_st &want,
                                            const u8 *packet, u8 *buf, u32 bufLen, u8 *lastSection);

// ---- Scanner operations ----
u32 TSP_DistributeTSScanner(u16 channel, u8 *scanner);
u32 TSP_GetAllPIDInChannel(u16 channel, u8 scanner, ChannelPIDInfo_st *list);
u8 TSP_IsPIDExist(u16 pid, const ChannelPIDInfo_st *list);
u8 TSP_GetUnUsedPID(const ChannelPIDInfo_st *a, const ChannelPIDInfo_st *b, u16 *pid);
u8 TSP_IsExistNewPacket(u8 scanner);
u32 TSP_GetTSPacket(u8 scanner, u8 *image, u32 length);
u32 TSP_FilterPSI(u8 scanner, u8 ignored, u16 pid, u8 tableId, u8 sectionNumber, u16 serviceId, u8 *buf, u32 length);
u32 TSP_FastFilterPSI(u8 scanner, u16 filterNumber, u8 ignored, u16 pid, u8 tableId, u8 sectionNumber,
                      u16 serviceId, u8 *buf, u32 length);
u32 TSP_GetPSILastSectionNum(u8 scanner, u8 ignored, u16 pid, u8 tableId, u8 *lastSectionNum, u8 *buf);

u32 TSP_GetPATSection(u8 scanner, u8 siMode, u8 sectionNumber, u8 *buf, u32 length);
u32 TSP_GetPMTSection(u8 scanner, u8 siMode, u8 sectionNumber, u16 pmtPid, u16 serviceId, u8 *buf, u32 length);
u32 TSP_GetCATSection(u8 scanner, u8 siMode, u8 sectionNumber, u8 *buf, u32 length);
u32 TSP_GetSDTSection(u8 scanner, u8 siMode, u8 tableId, u8 sectionNumber, u8 *buf, u32 length);
u32 TSP_GetBATSection(u8 scanner, u8 siMode, u8 sectionNumber, u8 *buf, u32 length);
u32 TSP_GetNITSection(u8 scanner, u8 siMode, u8 tableId, u8 sectionNumber, u8 *buf, u32 length);
u32 TSP_GetMGTSection(u8 scanner, u8 siMode, u8 tableId, u8 sectionNumber, u8 *buf, u32 length);

// The scanner's buffer set; null for a scanner above 3.
u8 *TSP_GetSectionBuffer(u8 scanner);
PATInfo_st *TSP_GetPATBuffer(u8 scanner);
PMTInfo_st *TSP_GetPMTBuffer(u8 scanner);
CATInfo_st *TSP_GetCATBuffer(u8 scanner);
SDTInfo_st *TSP_GetSDTBuffer(u8 scanner);
NITInfo_st *TSP_GetNITBuffer(u8 scanner);
BATInfo_st *TSP_GetBATBuffer(u8 scanner);
MGTInfo_st *TSP_GetMGTBuffer(u8 scanner);
VCTInfo_st *TSP_GetTVCTBuffer(u8 scanner);
VCTInfo_st *TSP_GetCVCTBuffer(u8 scanner);

// The scanner's scratch store; null for a scanner above 3.
TSParam_st *TSP_GetTempTSInfo(u8 scanner);
// Sizes the four scratch stores; 0 or the first failing sizing code.
u32 TSP_InitTempTSInfo();
