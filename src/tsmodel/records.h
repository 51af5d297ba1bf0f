#pragma once
// Record images of the TS model. They are written whole to the TS
// configuration file and sent between cards unchanged, so every field keeps
// its offset and width; multi-byte fields are little-endian (the card's own
// order, checked below).
#include "core/types.h"

#include <bit>
#include <cstddef>
#include <type_traits>

static_assert(std::endian::native == std::endian::little, "record images are little-endian");

constexpr u16 TSP_INDEX_NONE = 0xFFFF;
constexpr u32 TSP_INDEX32_NONE = 0x0000FFFF;
constexpr u32 TSP_DESC_FIELD_LEN = 188;     // descriptor loops kept inside a record
constexpr u32 TSP_DESC_BLOCK_LEN = 1024;    // descriptor record payload
constexpr u32 TSP_SECTION_LEN = 1024;       // table record section bytes
constexpr u32 TSP_NAME_LEN = 32;
constexpr u16 TSP_PID_MAX = 8191;
// Destinations a record holds: up to four chassis slots, each with a 256-bit
// output channel mask.
constexpr u32 TSP_DEST_NUM = 4;
constexpr u32 TSP_DEST_MASK_WORDS = 8;
constexpr u32 TSP_BOARD_NAME_LEN = 20;

// Roles of a PID record.
enum PIDType_en : u8 {
    PID_TYPE_PMT = 1,
    PID_TYPE_PCR = 2,
    PID_TYPE_ES = 3,
    PID_TYPE_EMM = 4,
    PID_TYPE_PSECM = 5,
    PID_TYPE_ESECM = 6,
    PID_TYPE_OTHER = 7,
};

struct InputTS_st {
    u32 u32Version;
    u8 u8Valid;
    u8 u8Slot;
    u16 u16Channel;
    u16 u16Index;
    u16 u16Reserved10;
    u16 u16TSID;
    u16 u16OrgNetworkID;
    u16 u16ProgramNum;
    u16 u16FirstProgIndex;
    u16 u16OtherPIDNum;
    u16 u16FirstOtherPIDIndex;
    u16 u16EMMPIDNumber;
    u16 u16FirstEMMPIDIndex;
    u16 u16NITIndex;
    u16 aru16ReservedTableHead[5];
    u8 aru8DestSlot[4];
    u32 aru32DestChannel[4][8];
    u32 aru32BypassChannel[4][8];
    u16 u16Reserved300;
    u16 u16Reserved302;
    u8 u8Reserved304;
    u8 u8CAMIndex;
    u16 u16DescriptorNum;
    u16 u16FirstDescIndex;
    u8 aru8Reserved310[398];
};

struct InputProg_st {
    u32 u32Version;
    u8 u8Valid;
    u8 u8Slot;
    u16 u16Channel;
    u16 u16Index;
    u16 u16NextIndex;
    u16 u16TSIndex;
    u16 u16PSECMPIDNumber;
    u16 u16FirstPSECMIndex;
    u16 u16ServiceID;
    u16 u16PMTPID;
    u16 u16PCRPID;
    u16 u16PCRIndex;
    u16 u16ESNumber;
    u16 u16FirstESIndex;
    u8 u8Reserved30;
    u8 u8CAMIndex;
    char arServiceName[TSP_NAME_LEN];
    char arProviderName[TSP_NAME_LEN];
    u8 u8ServiceNameLen;
    u8 u8ProviderNameLen;
    u8 u8ServiceType;
    u8 u8RunningStatus;
    u8 u8FreeCAMode;
    u8 u8EITScheduleFlag;
    u8 u8EITPFFlag;
    u8 u8PMTVersion;
    u8 aru8ProgramInfo[TSP_DESC_FIELD_LEN];
    u8 aru8SDTInfo[TSP_DESC_FIELD_LEN];
    u16 u16ProgramInfoLength;
    u16 u16SDTInfoLength;
    u16 u16ProgramInfoDescriptorIndex;
    u16 u16SDTInfoDescriptorIndex;
    u16 u16MajorChannel;
    u16 u16MinorChannel;
    u32 u32CarrierFrequency;
    u16 u16ChannelTSID;
    u16 u16SourceID;
    u8 u8ModulationMode;
    u8 u8VCTTableID;
    u8 u8VCTFlags;
    u8 u8Pad503;
    u16 u16Reserved504;
    u16 u16Reserved506;
    u8 u8Reserved508;
    u8 aru8Pad509[3];
    u8 aru8DestSlot[4];
    u32 aru32DestChannel[4][8];
    u16 u16NewPMTPID;
    u16 u16NewPCRPID;
    u16 u16NewServiceID;
    u8 aru8Pad650[2];
    u8 u8BissId;
    u8 u8Reserved653;
    u8 u8NewFlag;
    u8 u8Pad655;
    u32 u32PMTCRC;
    u16 u16ProgTSID;
    u16 u16ProgOrgNetworkID;
    u32 u32BissDescrambleFlag;
    u8 aru8Reserved668[376];
};

struct InputPID_st {
    u32 u32Version;
    u8 u8Valid;
    u8 u8Slot;
    u16 u16Channel;
    u16 u16Index;
    u16 u16NextIndex;
    u16 u16TSIndex;
    u16 u16ProgIndex;
    u16 u16ParentPIDIndex;
    u16 u16ESECMPIDNumber;
    u16 u16FirstESECMIndex;
    u8 u8FilterFlag;
    u8 u8Pad23;
    u8 u8PIDType;
    u8 u8StreamType;
    u8 u8Reserved26;
    u8 u8CAMIndex;
    u16 u16PID;
    u16 u16CASID;
    u8 aru8DestSlot[4];
    u32 aru32DestChannel[4][8];
    u8 aru8ESInfo[TSP_DESC_FIELD_LEN];
    u16 u16ESInfoLength;
    u16 u16Reserved354;
    u16 u16Reserved356;
    u16 u16Reserved358;
    u8 u8Reserved360;
    u8 u8ManualFlag;
    u16 u16NewPID;
    u8 aru8Reserved364[128];
};

// One SI section; used for input and output tables alike.
struct InputTable_st {
    u32 u32Version;
    u32 u32Reserved4;
    u8 u8Valid;
    u8 u8Slot;
    u16 u16Channel;
    u16 u16Index;
    u16 u16NextIndex;
    u16 u16TSIndex;
    u8 u8TableType;
    u8 u8ChangeFlag;
    u16 aru16Reserved20[5];
    u8 aru8Pad30[2];
    u8 aru8Section[TSP_SECTION_LEN];
    u8 aru8Reserved1056[128];
};

// A descriptor loop too long for its owner's 188-byte field; input and output.
struct InputDesc_st {
    u32 u32Version;
    u32 u32DescLength;
    u8 u8Valid;
    u8 u8Slot;
    u16 u16Channel;
    u16 u16ProgIndex;
    u16 u16OutPIDIndex;
    u8 aru8Descriptor[TSP_DESC_BLOCK_LEN];
    u16 u16Index;
    u16 u16SrcIndex;
    u16 u16NextIndex;
    u16 u16TSIndex;
    u16 u16StreamID;
    u16 u16SrcChannel;
    u8 u8SrcSlot;
    u8 aru8Reserved1053[115];
};

struct OutputTS_st {
    u32 u32Version;
    u32 u32Reserved4;
    u16 u16Reserved8;
    u16 u16TSID;
    u16 u16OrgNetworkID;
    u8 u8Valid;
    u8 u8Slot;
    u16 u16Channel;
    u16 u16ProgramNum;
    u16 u16FirstProgIndex;
    u16 u16OtherPIDNum;
    u16 u16FirstOtherPIDIndex;
    u16 u16EMMPIDNumber;
    u16 u16FirstEMMPIDIndex;
    u8 u8PATVersion;
    u8 u8PATChangeFlag;
    u8 u8BypassFlag;
    u8 u8BypassSrcSlot;
    u16 u16BypassSrcChannel;
    u16 u16NITIndex;
    u16 u16BATIndex;
    u16 u16ReservedTableHead40;
    u16 u16TOTIndex;
    u16 u16OtherNITIndex;
    u16 u16OtherSDTIndex;
    u8 u8SDTVersion;
    u8 u8SDTChangeFlag;
    u8 u8CATVersion;
    u8 u8CATChangeFlag;
    u16 u16BypassSrcStreamID;
    u8 u8BypassSrcPort;
    u8 u8Pad55;
    u16 u16DescriptorNum;
    u16 u16FirstDescIndex;
    u8 u8PATGenerate;
    u8 u8PMTGenerate;
    u8 u8CATGenerate;
    u8 u8SDTGenerate;
    u8 u8BATGenerate;
    u8 u8NITGenerate;
    u8 u8TDTGenerate;
    u8 u8TOTGenerate;
    u16 u16PSIChannel;
    u8 u8EITGenerate;
    u8 u8Pad71;
    u16 u16EMMSelectIndex;
    u8 aru8Pad74[2];
    u8 u8MGTGenerate;
    u8 u8VCTGenerate;
    u8 u8STTGenerate;
    u8 u8Reserved79;
    u32 u32VCTType;
    u8 aru8Reserved84[364];
};

struct OutputProg_st {
    u32 u32Version;
    u32 u32Reserved4;
    u8 u8Valid;
    u8 u8SourceSlotID;
    u16 u16SourceChannelID;
    u16 u16ChannelID;
    u8 u8OutSlot;
    u8 u8PMTVersion;
    u16 u16TSIndex;
    u16 u16Index;
    u16 u16ProgramID;
    u16 u16NextIndex;
    u16 u16PSECMPIDNumber;
    u16 u16FirstPSECMIndex;
    u16 u16SrcServiceID;
    u16 u16SrcPCRPID;
    u16 u16SrcPMTPID;
    u16 u16ServiceID;
    u16 u16PCRPID;
    u16 u16PMTPID;
    u16 u16ESNumber;
    u16 u16PCRIndex;
    u16 u16FirstESIndex;
    u8 u8ServiceNameLen;
    u8 u8ProviderNameLen;
    char arServiceName[TSP_NAME_LEN];
    char arProviderName[TSP_NAME_LEN];
    u8 u8ServiceType;
    u8 u8RunningStatus;
    u8 u8FreeCAMode;
    u8 u8EITScheduleFlag;
    u8 u8EITPFFlag;
    u8 u8PMTChangeFlag;
    u16 u16ProgramInfoLength;
    u8 aru8ProgramInfo[TSP_DESC_FIELD_LEN];
    u16 u16SDTInfoLength;
    u8 u8CAMIndex;
    u8 u8DescrambleFlag;
    u8 aru8SDTInfo[TSP_DESC_FIELD_LEN];
    u16 u16ProgramInfoDescriptorIndex;
    u16 u16SDTInfoDescriptorIndex;
    u16 u16MajorChannel;
    u16 u16MinorChannel;
    u32 u32CarrierFrequency;
    u16 u16ChannelTSID;
    u16 u16SourceID;
    u8 u8ModulationMode;
    u8 u8VCTTableID;
    u8 u8InPort;
    u8 u8VCTFlags;
    u16 u16InPortChannel;
    u8 u8Reserved522;
    u8 u8Pad523;
    u16 u16StreamID;
    u8 aru8Pad526[2];
    u16 u16ProgTSID;
    u16 u16ProgOrgNetworkID;
    u8 aru8Reserved532[388];
};

struct OutputPID_st {
    u32 u32Version;
    u32 u32Reserved4;
    u8 u8Valid;
    u8 u8SrcSlot;
    u16 u16SrcChannel;
    u8 u8OutSlot;
    u8 u8FilterFlag;
    u16 u16ChannelID;
    u32 u32TSIndex;      // the four u32 indexes use their low 16 bits
    u32 u32ProgIndex;
    u32 u32Index;
    u16 u16ProgramID;
    u16 u16PIDID;
    u32 u32NextIndex;
    u16 u16ESECMPIDNumber;
    u16 u16FirstESECMIndex;
    u8 u8PIDType;
    u8 u8StreamType;
    u16 u16SrcPID;
    u16 u16PID;
    u16 u16CASID;
    u16 u16ESInfoLength;
    u16 u16StreamID;
    u8 aru8ESInfo[TSP_DESC_FIELD_LEN];
    u16 u16ESInfoDescriptorIndex;
    u16 u16CIPID;
    u16 u16CIStreamID;
    u16 u16ParentPIDIndex;
    u8 aru8Reserved248[124];
};

#define TSP_CHECK_RECORD(T, size)                                   \
    static_assert(std::is_trivially_copyable_v<T>, #T " is an image"); \
    static_assert(std::is_standard_layout_v<T>, #T " is an image");    \
    static_assert(sizeof(T) == (size), #T " size")
TSP_CHECK_RECORD(InputTS_st, 708);
TSP_CHECK_RECORD(InputProg_st, 1044);
TSP_CHECK_RECORD(InputPID_st, 492);
TSP_CHECK_RECORD(InputTable_st, 1184);
TSP_CHECK_RECORD(InputDesc_st, 1168);
TSP_CHECK_RECORD(OutputTS_st, 448);
TSP_CHECK_RECORD(OutputProg_st, 920);
TSP_CHECK_RECORD(OutputPID_st, 372);
#undef TSP_CHECK_RECORD

#define TSP_AT(T, f, off) static_assert(offsetof(T, f) == (off), #T "." #f)
TSP_AT(InputTS_st, u8Valid, 4);
TSP_AT(InputTS_st, u16Channel, 6);
TSP_AT(InputTS_st, u16Reserved10, 10);
TSP_AT(InputTS_st, u16ProgramNum, 16);
TSP_AT(InputTS_st, u16FirstEMMPIDIndex, 26);
TSP_AT(InputTS_st, u16NITIndex, 28);
TSP_AT(InputTS_st, aru8DestSlot, 40);
TSP_AT(InputTS_st, aru32DestChannel, 44);
TSP_AT(InputTS_st, aru32BypassChannel, 172);
TSP_AT(InputTS_st, u16Reserved300, 300);
TSP_AT(InputTS_st, u8CAMIndex, 305);
TSP_AT(InputTS_st, u16DescriptorNum, 306);
TSP_AT(InputTS_st, u16FirstDescIndex, 308);
TSP_AT(InputTS_st, aru8Reserved310, 310);

TSP_AT(InputProg_st, u8Valid, 4);
TSP_AT(InputProg_st, u16Index, 8);
TSP_AT(InputProg_st, u16TSIndex, 12);
TSP_AT(InputProg_st, u16ServiceID, 18);
TSP_AT(InputProg_st, u16PCRIndex, 24);
TSP_AT(InputProg_st, u16FirstESIndex, 28);
TSP_AT(InputProg_st, u8CAMIndex, 31);
TSP_AT(InputProg_st, arServiceName, 32);
TSP_AT(InputProg_st, arProviderName, 64);
TSP_AT(InputProg_st, u8ServiceNameLen, 96);
TSP_AT(InputProg_st, u8PMTVersion, 103);
TSP_AT(InputProg_st, aru8ProgramInfo, 104);
TSP_AT(InputProg_st, aru8SDTInfo, 292);
TSP_AT(InputProg_st, u16ProgramInfoLength, 480);
TSP_AT(InputProg_st, u16SDTInfoDescriptorIndex, 486);
TSP_AT(InputProg_st, u32CarrierFrequency, 492);
TSP_AT(InputProg_st, u8VCTFlags, 502);
TSP_AT(InputProg_st, u16Reserved504, 504);
TSP_AT(InputProg_st, aru8DestSlot, 512);
TSP_AT(InputProg_st, aru32DestChannel, 516);
TSP_AT(InputProg_st, u16NewPMTPID, 644);
TSP_AT(InputProg_st, u16NewServiceID, 648);
TSP_AT(InputProg_st, u8BissId, 652);
TSP_AT(InputProg_st, u8Reserved653, 653);
TSP_AT(InputProg_st, u8NewFlag, 654);
TSP_AT(InputProg_st, u32PMTCRC, 656);
TSP_AT(InputProg_st, u16ProgTSID, 660);
TSP_AT(InputProg_st, u32BissDescrambleFlag, 664);
TSP_AT(InputProg_st, aru8Reserved668, 668);

TSP_AT(InputPID_st, u8Valid, 4);
TSP_AT(InputPID_st, u16NextIndex, 10);
TSP_AT(InputPID_st, u16ProgIndex, 14);
TSP_AT(InputPID_st, u16ParentPIDIndex, 16);
TSP_AT(InputPID_st, u16FirstESECMIndex, 20);
TSP_AT(InputPID_st, u8FilterFlag, 22);
TSP_AT(InputPID_st, u8PIDType, 24);
TSP_AT(InputPID_st, u8StreamType, 25);
TSP_AT(InputPID_st, u8CAMIndex, 27);
TSP_AT(InputPID_st, u16PID, 28);
TSP_AT(InputPID_st, u16CASID, 30);
TSP_AT(InputPID_st, aru8DestSlot, 32);
TSP_AT(InputPID_st, aru32DestChannel, 36);
TSP_AT(InputPID_st, aru8ESInfo, 164);
TSP_AT(InputPID_st, u16ESInfoLength, 352);
TSP_AT(InputPID_st, u8ManualFlag, 361);
TSP_AT(InputPID_st, u16NewPID, 362);
TSP_AT(InputPID_st, aru8Reserved364, 364);

TSP_AT(InputTable_st, u8Valid, 8);
TSP_AT(InputTable_st, u16Index, 12);
TSP_AT(InputTable_st, u16NextIndex, 14);
TSP_AT(InputTable_st, u16TSIndex, 16);
TSP_AT(InputTable_st, u8TableType, 18);
TSP_AT(InputTable_st, u8ChangeFlag, 19);
TSP_AT(InputTable_st, aru8Section, 32);
TSP_AT(InputTable_st, aru8Reserved1056, 1056);

TSP_AT(InputDesc_st, u32DescLength, 4);
TSP_AT(InputDesc_st, u8Valid, 8);
TSP_AT(InputDesc_st, u16ProgIndex, 12);
TSP_AT(InputDesc_st, u16OutPIDIndex, 14);
TSP_AT(InputDesc_st, aru8Descriptor, 16);
TSP_AT(InputDesc_st, u16Index, 1040);
TSP_AT(InputDesc_st, u16NextIndex, 1044);
TSP_AT(InputDesc_st, u16TSIndex, 1046);
TSP_AT(InputDesc_st, u16StreamID, 1048);
TSP_AT(InputDesc_st, u8SrcSlot, 1052);

TSP_AT(OutputTS_st, u16Reserved8, 8);
TSP_AT(OutputTS_st, u16TSID, 10);
TSP_AT(OutputTS_st, u8Valid, 14);
TSP_AT(OutputTS_st, u16Channel, 16);
TSP_AT(OutputTS_st, u16FirstEMMPIDIndex, 28);
TSP_AT(OutputTS_st, u8PATVersion, 30);
TSP_AT(OutputTS_st, u8BypassFlag, 32);
TSP_AT(OutputTS_st, u16BypassSrcChannel, 34);
TSP_AT(OutputTS_st, u16NITIndex, 36);
TSP_AT(OutputTS_st, u16BATIndex, 38);
TSP_AT(OutputTS_st, u16TOTIndex, 42);
TSP_AT(OutputTS_st, u16OtherNITIndex, 44);
TSP_AT(OutputTS_st, u16OtherSDTIndex, 46);
TSP_AT(OutputTS_st, u8SDTVersion, 48);
TSP_AT(OutputTS_st, u16BypassSrcStreamID, 52);
TSP_AT(OutputTS_st, u8BypassSrcPort, 54);
TSP_AT(OutputTS_st, u16DescriptorNum, 56);
TSP_AT(OutputTS_st, u16FirstDescIndex, 58);
TSP_AT(OutputTS_st, u8PATGenerate, 60);
TSP_AT(OutputTS_st, u8BATGenerate, 64);
TSP_AT(OutputTS_st, u8NITGenerate, 65);
TSP_AT(OutputTS_st, u8TOTGenerate, 67);
TSP_AT(OutputTS_st, u16PSIChannel, 68);
TSP_AT(OutputTS_st, u8EITGenerate, 70);
TSP_AT(OutputTS_st, u16EMMSelectIndex, 72);
TSP_AT(OutputTS_st, u8MGTGenerate, 76);
TSP_AT(OutputTS_st, u8Reserved79, 79);
TSP_AT(OutputTS_st, u32VCTType, 80);
TSP_AT(OutputTS_st, aru8Reserved84, 84);

TSP_AT(OutputProg_st, u8Valid, 8);
TSP_AT(OutputProg_st, u16SourceChannelID, 10);
TSP_AT(OutputProg_st, u16ChannelID, 12);
TSP_AT(OutputProg_st, u8OutSlot, 14);
TSP_AT(OutputProg_st, u16TSIndex, 16);
TSP_AT(OutputProg_st, u16ProgramID, 20);
TSP_AT(OutputProg_st, u16NextIndex, 22);
TSP_AT(OutputProg_st, u16SrcServiceID, 28);
TSP_AT(OutputProg_st, u16ServiceID, 34);
TSP_AT(OutputProg_st, u16PMTPID, 38);
TSP_AT(OutputProg_st, u16PCRIndex, 42);
TSP_AT(OutputProg_st, u16FirstESIndex, 44);
TSP_AT(OutputProg_st, u8ServiceNameLen, 46);
TSP_AT(OutputProg_st, arServiceName, 48);
TSP_AT(OutputProg_st, arProviderName, 80);
TSP_AT(OutputProg_st, u8ServiceType, 112);
TSP_AT(OutputProg_st, u8PMTChangeFlag, 117);
TSP_AT(OutputProg_st, u16ProgramInfoLength, 118);
TSP_AT(OutputProg_st, aru8ProgramInfo, 120);
TSP_AT(OutputProg_st, u16SDTInfoLength, 308);
TSP_AT(OutputProg_st, u8CAMIndex, 310);
TSP_AT(OutputProg_st, u8DescrambleFlag, 311);
TSP_AT(OutputProg_st, aru8SDTInfo, 312);
TSP_AT(OutputProg_st, u16ProgramInfoDescriptorIndex, 500);
TSP_AT(OutputProg_st, u32CarrierFrequency, 508);
TSP_AT(OutputProg_st, u8InPort, 518);
TSP_AT(OutputProg_st, u8VCTFlags, 519);
TSP_AT(OutputProg_st, u16InPortChannel, 520);
TSP_AT(OutputProg_st, u8Reserved522, 522);
TSP_AT(OutputProg_st, u16StreamID, 524);
TSP_AT(OutputProg_st, u16ProgTSID, 528);
TSP_AT(OutputProg_st, u16ProgOrgNetworkID, 530);
TSP_AT(OutputProg_st, aru8Reserved532, 532);

TSP_AT(OutputPID_st, u8Valid, 8);
TSP_AT(OutputPID_st, u16SrcChannel, 10);
TSP_AT(OutputPID_st, u8FilterFlag, 13);
TSP_AT(OutputPID_st, u16ChannelID, 14);
TSP_AT(OutputPID_st, u32TSIndex, 16);
TSP_AT(OutputPID_st, u32ProgIndex, 20);
TSP_AT(OutputPID_st, u32Index, 24);
TSP_AT(OutputPID_st, u16ProgramID, 28);
TSP_AT(OutputPID_st, u16PIDID, 30);
TSP_AT(OutputPID_st, u32NextIndex, 32);
TSP_AT(OutputPID_st, u16FirstESECMIndex, 38);
TSP_AT(OutputPID_st, u8PIDType, 40);
TSP_AT(OutputPID_st, u16SrcPID, 42);
TSP_AT(OutputPID_st, u16PID, 44);
TSP_AT(OutputPID_st, u16ESInfoLength, 48);
TSP_AT(OutputPID_st, u16StreamID, 50);
TSP_AT(OutputPID_st, aru8ESInfo, 52);
TSP_AT(OutputPID_st, u16ESInfoDescriptorIndex, 240);
TSP_AT(OutputPID_st, u16CIPID, 242);
TSP_AT(OutputPID_st, u16CIStreamID, 244);
TSP_AT(OutputPID_st, u16ParentPIDIndex, 246);
TSP_AT(OutputPID_st, aru8Reserved248, 248);
#undef TSP_AT

// Valid flag of each record kind (its byte differs between kinds).
inline u8 TSP_RecordValid(const InputTS_st &r) { return r.u8Valid; }
inline u8 TSP_RecordValid(const InputProg_st &r) { return r.u8Valid; }
inline u8 TSP_RecordValid(const InputPID_st &r) { return r.u8Valid; }
inline u8 TSP_RecordValid(const InputTable_st &r) { return r.u8Valid; }
inline u8 TSP_RecordValid(const InputDesc_st &r) { return r.u8Valid; }
inline u8 TSP_RecordValid(const OutputTS_st &r) { return r.u8Valid; }
inline u8 TSP_RecordValid(const OutputProg_st &r) { return r.u8Valid; }
inline u8 TSP_RecordValid(const OutputPID_st &r) { return r.u8Valid; }

// Initialisers: zero the slot, then the defaults. They link nothing and
// take no lock.
struct TSParam_st;
void TSP_InitInputTS(u16 u16InTSIndex, u16 u16Channel, TSParam_st *pstParamTS);
void TSP_InitInputProgram(u16 u16InTSIndex, u16 u16InProgIndex, TSParam_st *pstParamTS);
void TSP_InitInputPID(u8 u8PIDType, u16 u16SrcIndex, u16 u16InPIDIndex, TSParam_st *pstParamTS);
void TSP_InitInputTable(u16 u16InTSIndex, u16 u16TableIndex, TSParam_st *pstParamTS);
void TSP_InitInputDescriptor(u16 u16ProgramIndex, u16 u16DescriptorIndex, TSParam_st *pstParamTS);

void TSP_InitOutputTS(u16 u16OutTSIndex, u16 u16Channel, TSParam_st *pstParamTS);
void TSP_InitOutputProg(OutputProg_st *pstOutProg, const InputProg_st *pstInProg);
void TSP_InitOutputPID(OutputPID_st *pstOutPID, const InputPID_st *pstInPID);
void TSP_InitOutputTable(InputTable_st *pstOutTable, const InputTable_st *pstInTable);
void TSP_InitOutputDescriptor(InputDesc_st *pstOutDesc, const InputDesc_st *pstInDesc);

// A record's destinations expanded: per slot its channel and bypass masks
// and the name of the card there.
struct DestEntry_st {
    u32 aru32DestChannel[TSP_DEST_MASK_WORDS];
    u32 aru32BypassChannel[TSP_DEST_MASK_WORDS];
    char acBoardName[TSP_BOARD_NAME_LEN];
    u8 u8DestSlot;
};

struct DestInfo {
    DestEntry_st arstDest[TSP_DEST_NUM];
    u8 u8DestNum;
};
static_assert(sizeof(DestInfo) == 356);
static_assert(std::is_trivially_copyable_v<DestInfo>);
static_assert(offsetof(DestInfo, u8DestNum) == 352);
