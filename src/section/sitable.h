#pragma once
// PSI/SI table records, their section parsers, sizing functions and section
// builders. Records are plain fixed-capacity values owned by the caller;
// descriptor loops are kept raw as they stand in the section.
//
// A parser writes only what a caller reads: the header fields, the counts,
// the entries up to the counts and, in every raw descriptor field, the bytes
// past its length up to SIP_RAW_COMPARE_LEN. Entries past the counts keep
// whatever the record held before.
#include "core/tools.h"
#include "core/types.h"

#include <type_traits>

// Result codes of the section code.
constexpr u32 SIP_ERR_PARAM = 2306;  // bad argument or section length
constexpr u32 SIP_ERR_RANGE = 2307;  // capacity exceeded
constexpr u32 SIP_ERR_ATSC_PARAM = 0xD0000;
constexpr u32 SIP_ERR_ATSC_RANGE = 0xD0002;

constexpr u32 MAX_ES_NUM_IN_PMT = 200;
constexpr u32 MAX_CASYS_NUM_IN_PMT = 20;
constexpr u32 SIP_PAT_PROGRAM_MAX = 200;
constexpr u32 SIP_PROGRAM_INFO_MAX = 1023;
constexpr u32 SIP_ES_INFO_MAX = 300;
constexpr u32 SIP_CAT_ENTRY_MAX = 64;
constexpr u32 SIP_CAT_PRIVATE_MAX = 99;
constexpr u32 SIP_SDT_SERVICE_MAX = 100;
constexpr u32 SIP_SDT_NAME_MAX = 32;
constexpr u32 SIP_SDT_OTHER_MAX = 256;
constexpr u32 SIP_SDT_OTHER_PARSED_MAX = 187;
constexpr u32 SIP_NIT_DESC_MAX = 1024;
constexpr u32 SIP_NIT_TS_MAX = 96;
constexpr u32 SIP_BAT_DESC_MAX = 1000;
constexpr u32 SIP_BAT_TS_MAX = 300;
constexpr u32 SIP_MGT_DESC_MAX = 500;
constexpr u32 SIP_MGT_TABLE_MAX = 300;
constexpr u32 SIP_MGT_TABLE_DESC_MAX = 300;
constexpr u32 SIP_VCT_ADD_DESC_MAX = 500;
constexpr u32 SIP_VCT_CHANNEL_MAX = 100;
constexpr u32 SIP_VCT_DESC_MAX = 300;
constexpr u32 SIP_PSI_SECTION_MAX = 1024;   // whole section, PSI and DVB SI
constexpr u32 SIP_ATSC_SECTION_MAX = 4096;  // whole section, ATSC private
// The PMT monitors compare this many bytes of a raw loop whatever its length.
constexpr u32 SIP_RAW_COMPARE_LEN = 188;

struct SIPProgram_st {
    u16 u16ProgramNumber;
    u16 u16PMTPID;
};

struct PATInfo_st {
    u16 u16TransportStreamId;
    u16 u16ProgramNum;
    u8 u8VersionNum;
    SIPProgram_st arstProgram[SIP_PAT_PROGRAM_MAX];
};

struct SIPCaSys_st {
    u16 u16CaSysID;
    u16 u16EcmPid;
};

struct PMTESInfo_st {
    u8 u8Type;
    u16 u16Pid;
    u8 u8CaSysNum;
    SIPCaSys_st arstCaSys[MAX_CASYS_NUM_IN_PMT];
    u16 u16ESInfoLen;
    u8 aru8ESInfo[SIP_ES_INFO_MAX];
};

struct PMTInfo_st {
    u16 u16ServiceId;
    u16 u16PCRPID;
    u8 u8VersionNum;
    u8 u8CaSysNum;
    SIPCaSys_st arstCaSys[MAX_CASYS_NUM_IN_PMT];
    u16 u16ProgInfoLen;
    u8 aru8ProgInfo[SIP_PROGRAM_INFO_MAX];
    u8 u8LastSectionNum;
    u8 u8EsNum;
    PMTESInfo_st arstEs[MAX_ES_NUM_IN_PMT];
    u32 u32CRC;  // the four CRC_32 bytes as they stand, first at the lowest address
};

struct CATEntry_st {
    u16 u16CaSysID;
    u16 u16EmmPid;
    u8 u8DesLength;
    u8 aru8PrivateData[SIP_CAT_PRIVATE_MAX];
};

struct CATInfo_st {
    u8 u8VersionNum;
    u16 u16CaSysNum;
    CATEntry_st arstCaSys[SIP_CAT_ENTRY_MAX];
};

struct SDTServiceInfo_st {
    u16 u16ServiceId;
    u8 u8ServiceType;
    u8 u8FreeCAMode;
    u8 u8RunningStatus;
    u8 u8EITScheduleFlag;
    u8 u8EITPresentFollowingFlag;
    u8 u8ProviderNameLength;
    u8 u8ServiceNameLength;
    u8 s8ProviderName[SIP_SDT_NAME_MAX];  // as on air, selector byte included
    u8 s8ServiceName[SIP_SDT_NAME_MAX];
    u16 u16OtherInfoLen;
    u8 aru8OtherInfo[SIP_SDT_OTHER_MAX];
};

struct SDTInfo_st {
    u16 u16OriginalNetworkId;
    u16 u16TransportStreamId;
    u8 u8VersionNum;
    u8 u8LastSectionNum;
    u16 u16ServiceNum;
    u16 u16SectionLength;
    SDTServiceInfo_st arstService[SIP_SDT_SERVICE_MAX];
};

struct NITTSInfo_st {
    u16 u16TransportStreamId;
    u16 u16OriginalNetworkId;
    u16 u16DescriptorLength;
    u8 aru8Descriptor[SIP_NIT_DESC_MAX];
};

struct NITInfo_st {
    u8 u8VersionNum;
    u16 u16NetworkId;
    u16 u16NetworkDescriptorLength;
    u8 aru8NetworkDescriptor[SIP_NIT_DESC_MAX];
    u16 u16TransportStreamNum;
    NITTSInfo_st arstTS[SIP_NIT_TS_MAX];
};

struct BATInfo_st {
    u8 u8VersionNum;
    u16 u16SectionSize;
    u16 u16BouquetId;
    u16 u16BouquetDescriptorLength;
    u8 aru8BouquetDescriptor[SIP_BAT_DESC_MAX];
    u16 u16TransportStreamNum;
    NITTSInfo_st arstTS[SIP_BAT_TS_MAX];
};

struct TOTInfo_st {
    u8 u8SectionLength;
    u8 aru8UTCTime[5];
    u8 u8DescriptorTag;
    u8 u8DescriptorLength;
    u32 u32CountryCode;
    u8 u8CountryRegID;
    u8 u8LocalTimeOffsetPol;
    u16 u16LocalTimeOffset;
    u8 aru8TimeOfChange[5];
    u16 u16NextTimeOffset;
};

// A TDT's body as the time tables keep it: its length (5) and UTC_time.
struct TDTInfo_st {
    u8 u8SectionLength;
    u8 aru8UTCTime[5];
};
static_assert(sizeof(TDTInfo_st) == 6);

struct MGTTableInfo_st {
    u16 u16TableType;
    u16 u16TableTypePID;
    u32 u32NumberBytes;
    u8 u8TableTypeVersion;
    u16 u16TableDescriptorLen;
    u8 aru8TableDescriptor[SIP_MGT_TABLE_DESC_MAX];
};

struct MGTInfo_st {
    u8 u8VersionNum;
    u8 u8ProtocolVersion;
    u16 u16DescriptorLength;
    u8 aru8Descriptor[SIP_MGT_DESC_MAX];
    u16 u16TablesDefined;
    MGTTableInfo_st arstTable[SIP_MGT_TABLE_MAX];
};

struct VCTChannelInfo_st {
    u8 aru16ShortName[14];  // seven big-endian UTF-16 units as on air
    u16 u16MajorChannelNumber;
    u16 u16MinorChannelNumber;
    u32 u32CarrierFrequency;
    u16 u16ChannelTSID;
    u16 u16ProgramNumber;
    u8 u8ModulationMode;
    u8 u8ETMLocation;
    u8 u8AccessControlled;
    u8 u8Hidden;
    u8 u8HideGuide;
    u8 u8ServiceType;
    u8 u8PathSelect;
    u8 u8OutOfBand;
    u16 u16SourceId;
    u16 u16DescriptorLength;
    u8 aru8Descriptor[SIP_VCT_DESC_MAX];
};

struct VCTInfo_st {
    u16 u16TransportStreamId;
    u8 u8VersionNum;
    u8 u8ProtocolVersion;
    u16 u16AddDescriptorLen;
    u8 aru8AddDescriptor[SIP_VCT_ADD_DESC_MAX];
    u8 u8ChannelsNum;
    VCTChannelInfo_st arstChannel[SIP_VCT_CHANNEL_MAX];
};

constexpr u8 SIP_TVCT_TABLE_ID = 0xC8;
constexpr u8 SIP_CVCT_TABLE_ID = 0xC9;

static_assert(std::is_trivially_copyable_v<PMTInfo_st> && std::is_trivially_copyable_v<SDTInfo_st> &&
              std::is_trivially_copyable_v<NITInfo_st> && std::is_trivially_copyable_v<VCTInfo_st>);

// Parsers: one section from its table_id byte; bufLen is what the caller
// holds. Nothing past min(bufLen, section_length + 3) is ever read.
u32 SIP_ParsePAT(const u8 *section, u16 bufLen, PATInfo_st *pat);
u32 SIP_ParsePMT(const u8 *section, u16 bufLen, PMTInfo_st *pmt);
u32 SIP_ParseCAT(const u8 *section, u16 bufLen, CATInfo_st *cat);
u32 SIP_ParseSDT(const u8 *section, u16 bufLen, SDTInfo_st *sdt);
// Index 0 starts the record; later sections append their TS entries.
u32 SIP_ParseNIT(const u8 *section, u16 bufLen, NITInfo_st *nit, u16 sectionIndex);
u32 SIP_ParseBAT(const u8 *section, u16 bufLen, BATInfo_st *bat);
u32 SIP_ParseTOT(const u8 *section, u16 bufLen, TOTInfo_st *tot, u16 sectionIndex);
u32 SIP_ParseMGT(const u8 *section, u16 bufLen, MGTInfo_st *mgt);
u32 SIP_ParseVCT(const u8 *section, u16 bufLen, u8 tableId, VCTInfo_st *vct);

// Count of CA descriptors (tag 0x09) of the loop; the first 20 pairs stored.
u8 SIP_FindCADescriptor(const u8 *loop, u16 loopLen, u16 caSysIds[MAX_CASYS_NUM_IN_PMT],
                        u16 caPids[MAX_CASYS_NUM_IN_PMT]);
u8 SIP_IsEmmExist(u16 emmPid, u16 caSysId, const CATInfo_st *cat);

// Sizing: what the builders test against the buffer and follow when splitting.
u32 SIP_GETPMTTableLen(const PMTInfo_st *pmt, u16 *length);
u32 SIP_GETCATTableLen(const CATInfo_st *cat, u16 *length);
u32 SIP_GetSDTSectionInfo(const SDTInfo_st *sdt, u8 *sections, u16 *total);
u32 SIP_GetBATSectionInfo(const BATInfo_st *bat, u8 *sections, u16 *total);
u32 SIP_GetMGTSectionInfo(const MGTInfo_st *mgt, u16 *length);
u32 SIP_GetVCTSectionInfo(const VCTInfo_st *vct, u8 *sections, u16 *total);

// Builders: whole sections, CRC_32 included, back to back into buf; *outLen
// receives the bytes written. On failure the buffer is not to be used.
u32 SIP_ConstructPAT(const PATInfo_st *pat, u16 bufLen, u8 *buf, u16 *outLen);
u32 SIP_ConstructPMT(const PMTInfo_st *pmt, u16 bufLen, u8 *buf, u16 *outLen);
u32 SIP_ConstructCAT(const CATInfo_st *cat, u16 bufLen, u8 *buf, u16 *outLen);
u32 SIP_ConstructSDT(const SDTInfo_st *sdt, u16 bufLen, u8 *buf, u16 *outLen);
u32 SIP_ConstructOtherSDT(const SDTInfo_st *sdt, u16 bufLen, u8 *buf, u16 *outLen);
u32 SIP_ConstructBAT(const BATInfo_st *bat, u16 bufLen, u8 *buf, u16 *outLen);
u32 SIP_ConstructTOT(const TOTInfo_st *tot, u16 bufLen, u8 *buf, u16 *outLen);
u32 SIP_ConstructTDT(const TDTInfo_st *tdt, u16 bufLen, u8 *buf, u16 *outLen);
u32 SIP_ConstructMGT(const MGTInfo_st *mgt, u16 bufLen, u8 *buf, u16 *outLen);
u32 SIP_ConstructVCT(const VCTInfo_st *vct, u8 tableId, u16 bufLen, u8 *buf, u16 *outLen);

// The ATSC tables' name for the card's one CRC-32/MPEG-2 routine.
inline u32 Common_CRC_Calculate(const u8 *data, u32 count, u32 initial)
{
    return Common_CRCCalculate(data, count, initial);
}

// 8-bit text to big-endian UTF-16: 2 × count bytes, no terminator.
void Common_ConvertASCToUTF16(const u8 *in, u16 count, u8 *out);
