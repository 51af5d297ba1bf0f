#pragma once
// The tags of the parameter snapshot "oiddata.conf": for every tag the record
// array of the TS model store it belongs to, the byte offset of its field in
// the record image and the field's width; ten further tags carry the store's
// slot counts. Writers and readers of the file on every card and software
// version agree through these numbers alone, so none may change.
//
// The row order is the order the snapshot fills the tags and builds its
// tree, so it also fixes the order of the records in the file.
#include "core/types.h"
#include "tsmodel/records.h"

#include <array>

// Record arrays in the order the snapshot walks them. A count "array" is the
// five u32 slot counts of one side, 4 bytes each in the array order.
enum OidArray_en : u8 {
    OID_OUT_TS,
    OID_OUT_PROG,
    OID_OUT_PID,
    OID_OUT_TABLE,
    OID_OUT_DESC,
    OID_OUT_COUNT,
    OID_IN_TS,
    OID_IN_PROG,
    OID_IN_PID,
    OID_IN_TABLE,
    OID_IN_DESC,
    OID_IN_COUNT,
    OID_ARRAY_NUM,
};

struct OidTag_st {
    u16 u16Oid;
    OidArray_en enArray;
    u16 u16Offset;
    u16 u16Width;
};

constexpr u32 OID_TAG_NUM = 307;
constexpr u32 OID_FIELD_TAG_NUM = 297;
constexpr u32 OID_COUNT_TAG_NUM = 10;
constexpr u32 OID_COUNT_BLOCK_LEN = 5 * sizeof(u32);

inline constexpr std::array<OidTag_st, OID_TAG_NUM> g_arstOidTable = {{
    {371, OID_OUT_TS, 4, 4},  // 32-bit word after the record version
    {92, OID_OUT_TS, 8, 2},  // identity word
    {93, OID_OUT_TS, 10, 2},  // transport_stream_id
    {94, OID_OUT_TS, 12, 2},  // original_network_id
    {95, OID_OUT_TS, 14, 1},  // u8Valid
    {96, OID_OUT_TS, 15, 1},  // u8DestSlot
    {97, OID_OUT_TS, 16, 2},  // u16OutChannel
    {98, OID_OUT_TS, 18, 2},  // u16ProgramNum
    {99, OID_OUT_TS, 20, 2},  // u16ProgramListOffset
    {100, OID_OUT_TS, 22, 2},  // u16OtherPIDNum
    {101, OID_OUT_TS, 24, 2},  // u16OtherPIDOffset
    {102, OID_OUT_TS, 26, 2},  // u16EMMPIDNumber
    {103, OID_OUT_TS, 28, 2},  // u16EMMPIDListOffset
    {104, OID_OUT_TS, 30, 1},  // u8PATVersionNum
    {105, OID_OUT_TS, 31, 1},  // u8PATChangeFlag
    {106, OID_OUT_TS, 32, 1},  // u8BypassFlag
    {107, OID_OUT_TS, 33, 1},  // u8BypassSlot
    {108, OID_OUT_TS, 34, 2},  // bypass source channel
    {109, OID_OUT_TS, 36, 2},  // u16NITTableOffset (NIT list head)
    {110, OID_OUT_TS, 38, 2},  // BAT list head
    {111, OID_OUT_TS, 40, 2},  // table list head
    {112, OID_OUT_TS, 42, 2},  // TOT list head
    {113, OID_OUT_TS, 44, 2},  // other-NIT list head
    {114, OID_OUT_TS, 46, 2},  // other-SDT list head
    {115, OID_OUT_TS, 48, 1},  // u8SDTVersionNum
    {116, OID_OUT_TS, 49, 1},  // u8SDTChangeFlag
    {117, OID_OUT_TS, 50, 1},  // u8CATVersionNum
    {118, OID_OUT_TS, 51, 1},  // u8CATChangeFlag
    {119, OID_OUT_TS, 52, 2},  // 16-bit value
    {120, OID_OUT_TS, 54, 1},  // flag byte
    {372, OID_OUT_TS, 56, 2},  // u16DescriptorNum
    {373, OID_OUT_TS, 58, 2},  // u16DescriptorOffset
    {407, OID_OUT_TS, 60, 1},  // u8PATGenerate
    {408, OID_OUT_TS, 61, 1},  // u8PMTGenerate
    {409, OID_OUT_TS, 62, 1},  // u8CATGenerate
    {410, OID_OUT_TS, 63, 1},  // u8SDTGenerate
    {411, OID_OUT_TS, 64, 1},  // u8BATGenerate
    {412, OID_OUT_TS, 65, 1},  // u8NITGenerate
    {413, OID_OUT_TS, 66, 1},  // u8TDTGenerate
    {414, OID_OUT_TS, 67, 1},  // u8TOTGenerate
    {415, OID_OUT_TS, 70, 1},  // u8EITGenerate
    {416, OID_OUT_TS, 76, 1},  // u8MGTGenerate
    {417, OID_OUT_TS, 77, 1},  // u8VCTGenerate
    {418, OID_OUT_TS, 78, 1},  // u8STTGenerate
    {419, OID_OUT_TS, 79, 1},  // flag byte
    {420, OID_OUT_TS, 68, 2},  // output channel, written together with the table flags
    {421, OID_OUT_TS, 80, 4},  // VCT type (web key "vcttype")
    {430, OID_OUT_TS, 72, 2},  // u16CAMEmmPidSelectIndex
    {375, OID_OUT_PROG, 4, 4},  // 32-bit word after the record version
    {122, OID_OUT_PROG, 8, 1},  // u8Valid
    {123, OID_OUT_PROG, 9, 1},  // u8SourceSlotID
    {124, OID_OUT_PROG, 10, 2},  // u16SourceChannelID
    {125, OID_OUT_PROG, 12, 2},  // u16ChannelID
    {126, OID_OUT_PROG, 14, 1},  // destination slot byte
    {127, OID_OUT_PROG, 15, 1},  // u8PMTVersionNum
    {128, OID_OUT_PROG, 16, 2},  // u16TSIndex
    {129, OID_OUT_PROG, 18, 2},  // u16ProgIndex
    {130, OID_OUT_PROG, 20, 2},  // u16ProgramID
    {131, OID_OUT_PROG, 22, 2},  // u16NextIndex
    {132, OID_OUT_PROG, 24, 2},  // u16PSECMPIDNumber
    {133, OID_OUT_PROG, 26, 2},  // u16PSECMPIDOffset
    {134, OID_OUT_PROG, 28, 2},  // u16SrcServiceID
    {135, OID_OUT_PROG, 30, 2},  // u16SrcPCRPID
    {136, OID_OUT_PROG, 32, 2},  // u16SrcPMTPID
    {137, OID_OUT_PROG, 34, 2},  // u16ServiceID
    {138, OID_OUT_PROG, 36, 2},  // u16PCRPID
    {139, OID_OUT_PROG, 38, 2},  // u16PMTPID
    {140, OID_OUT_PROG, 40, 2},  // u16ESNumber
    {141, OID_OUT_PROG, 42, 2},  // u16PCRIndex
    {142, OID_OUT_PROG, 44, 2},  // u16ESOffset
    {143, OID_OUT_PROG, 46, 1},  // service name length
    {144, OID_OUT_PROG, 47, 1},  // provider name length
    {145, OID_OUT_PROG, 48, 32},  // service name (32 bytes)
    {146, OID_OUT_PROG, 80, 32},  // provider name (32 bytes)
    {147, OID_OUT_PROG, 112, 1},  // u8ServiceType
    {148, OID_OUT_PROG, 113, 1},  // running status
    {149, OID_OUT_PROG, 114, 1},  // service byte
    {150, OID_OUT_PROG, 115, 1},  // service byte
    {151, OID_OUT_PROG, 116, 1},  // service byte
    {152, OID_OUT_PROG, 117, 1},  // u8PMTChangeFlag
    {153, OID_OUT_PROG, 118, 2},  // u16ProgramInfoLength
    {154, OID_OUT_PROG, 120, 188},  // program info descriptors (188 bytes)
    {155, OID_OUT_PROG, 308, 2},  // u16SDTInfoLength
    {156, OID_OUT_PROG, 310, 1},  // CAM index
    {157, OID_OUT_PROG, 311, 1},  // descramble flag
    {158, OID_OUT_PROG, 312, 188},  // SDT info descriptors (188 bytes)
    {159, OID_OUT_PROG, 500, 2},  // u16ProInfoDescriptorIndex
    {160, OID_OUT_PROG, 502, 2},  // u16SDTInfoDescriptorIndex
    {161, OID_OUT_PROG, 504, 2},  // u16MajorChannelNum
    {162, OID_OUT_PROG, 506, 2},  // u16MinorChannelNum
    {163, OID_OUT_PROG, 508, 4},  // 32-bit value
    {164, OID_OUT_PROG, 512, 2},  // channel TSID
    {165, OID_OUT_PROG, 514, 2},  // 16-bit value
    {166, OID_OUT_PROG, 516, 1},  // flag byte
    {167, OID_OUT_PROG, 517, 1},  // flag byte
    {168, OID_OUT_PROG, 518, 1},  // input port of the source
    {169, OID_OUT_PROG, 519, 1},  // flag byte
    {170, OID_OUT_PROG, 520, 2},  // channel of the source within its port
    {171, OID_OUT_PROG, 522, 1},  // flag byte
    {359, OID_OUT_PROG, 524, 2},  // stream ID of the source channel
    {364, OID_OUT_PROG, 528, 2},  // 16-bit value
    {365, OID_OUT_PROG, 530, 2},  // 16-bit value
    {377, OID_OUT_PID, 4, 4},  // 32-bit word after the record version
    {172, OID_OUT_PID, 8, 1},  // u8Valid
    {173, OID_OUT_PID, 9, 1},  // u8SourceSlotID
    {174, OID_OUT_PID, 10, 2},  // u16SourceChannelID
    {175, OID_OUT_PID, 12, 1},  // u8PIDFilterFlag
    {176, OID_OUT_PID, 14, 2},  // u16ChannelID
    {177, OID_OUT_PID, 16, 4},  // u32TSIndex
    {178, OID_OUT_PID, 20, 4},  // u32ProgIndex
    {179, OID_OUT_PID, 24, 4},  // u32PIDIndex
    {180, OID_OUT_PID, 28, 2},  // u16ProgramID
    {181, OID_OUT_PID, 30, 2},  // u16PIDID
    {182, OID_OUT_PID, 32, 4},  // u16NextIndex and the 16-bit word after it
    {183, OID_OUT_PID, 36, 2},  // u16ESECMPIDNumber
    {184, OID_OUT_PID, 38, 2},  // u16ESECMPIDOffset
    {185, OID_OUT_PID, 40, 1},  // u8PIDType
    {186, OID_OUT_PID, 41, 1},  // u8StreamType
    {187, OID_OUT_PID, 42, 2},  // u16SrcPID
    {188, OID_OUT_PID, 44, 2},  // u16DestPID
    {189, OID_OUT_PID, 46, 2},  // u16CASID
    {190, OID_OUT_PID, 48, 2},  // u16ESInfoLength
    {191, OID_OUT_PID, 50, 2},  // stream ID of the source channel
    {192, OID_OUT_PID, 52, 188},  // ES info descriptors (188 bytes)
    {193, OID_OUT_PID, 240, 2},  // u16PidInfoDescriptorIndex
    {194, OID_OUT_PID, 242, 2},  // new PID of the source PID
    {195, OID_OUT_PID, 244, 2},  // 16-bit value
    {196, OID_OUT_PID, 13, 1},  // flag byte
    {361, OID_OUT_PID, 246, 2},  // 16-bit value
    {379, OID_OUT_TABLE, 4, 4},  // section length (32-bit)
    {197, OID_OUT_TABLE, 8, 1},  // u8Valid
    {198, OID_OUT_TABLE, 9, 1},  // slot
    {199, OID_OUT_TABLE, 10, 2},  // channel
    {200, OID_OUT_TABLE, 12, 2},  // own index
    {201, OID_OUT_TABLE, 14, 2},  // next table index
    {202, OID_OUT_TABLE, 16, 2},  // parent TS index
    {203, OID_OUT_TABLE, 18, 1},  // flag byte
    {204, OID_OUT_TABLE, 20, 2},  // 16-bit value
    {205, OID_OUT_TABLE, 22, 2},  // 16-bit value
    {206, OID_OUT_TABLE, 24, 2},  // 16-bit value
    {207, OID_OUT_TABLE, 26, 2},  // 16-bit value
    {208, OID_OUT_TABLE, 28, 2},  // 16-bit value
    {209, OID_OUT_TABLE, 32, 1024},  // section bytes (1024)
    {210, OID_OUT_TABLE, 19, 1},  // flag byte
    {381, OID_OUT_DESC, 4, 4},  // descriptor length (32-bit)
    {211, OID_OUT_DESC, 8, 1},  // u8Valid
    {212, OID_OUT_DESC, 9, 1},  // slot byte
    {213, OID_OUT_DESC, 10, 2},  // 16-bit value
    {214, OID_OUT_DESC, 12, 2},  // program index
    {215, OID_OUT_DESC, 14, 2},  // 16-bit value
    {216, OID_OUT_DESC, 16, 1024},  // descriptor bytes (1024)
    {382, OID_OUT_DESC, 1040, 2},  // own index
    {383, OID_OUT_DESC, 1042, 2},  // source descriptor index
    {384, OID_OUT_DESC, 1044, 2},  // next descriptor index
    {385, OID_OUT_DESC, 1046, 2},  // parent TS index
    {386, OID_OUT_DESC, 1048, 2},  // stream ID of the source channel
    {387, OID_OUT_DESC, 1050, 2},  // source channel
    {388, OID_OUT_DESC, 1052, 1},  // source slot
    {222, OID_OUT_COUNT, 0, 4},  // output TS count
    {223, OID_OUT_COUNT, 4, 4},  // output program count
    {224, OID_OUT_COUNT, 8, 4},  // output PID count
    {225, OID_OUT_COUNT, 12, 4},  // output table count
    {226, OID_OUT_COUNT, 16, 4},  // output descriptor count
    {229, OID_IN_TS, 4, 1},  // u8Valid
    {230, OID_IN_TS, 5, 1},  // slot
    {231, OID_IN_TS, 6, 2},  // input channel
    {232, OID_IN_TS, 8, 2},  // own index
    {233, OID_IN_TS, 10, 2},  // 16-bit value
    {234, OID_IN_TS, 12, 2},  // transport_stream_id
    {235, OID_IN_TS, 14, 2},  // original_network_id
    {236, OID_IN_TS, 16, 2},  // u16ProgramNum (program count)
    {237, OID_IN_TS, 18, 2},  // first program index
    {238, OID_IN_TS, 20, 2},  // u16OtherPIDNum (other-PID count)
    {239, OID_IN_TS, 22, 2},  // first other-PID index
    {240, OID_IN_TS, 24, 2},  // u16EMMPIDNumber (EMM PID count)
    {241, OID_IN_TS, 26, 2},  // first EMM PID index
    {242, OID_IN_TS, 28, 2},  // first NIT table index
    {243, OID_IN_TS, 30, 2},  // table list head
    {244, OID_IN_TS, 32, 2},  // table list head
    {245, OID_IN_TS, 34, 2},  // table list head
    {246, OID_IN_TS, 36, 2},  // table list head
    {247, OID_IN_TS, 38, 2},  // table list head
    {248, OID_IN_TS, 40, 4},  // aru8DestSlot (4 bytes)
    {249, OID_IN_TS, 44, 128},  // aru32DestChannel (4 × 8 words)
    {250, OID_IN_TS, 172, 128},  // aru32BypassChannel (4 × 8 words)
    {251, OID_IN_TS, 300, 2},  // 16-bit value (0xFFFF in a new record)
    {252, OID_IN_TS, 302, 2},  // 16-bit value
    {253, OID_IN_TS, 304, 1},  // flag byte
    {254, OID_IN_TS, 305, 1},  // CAM index of the whole TS (0xFF none)
    {390, OID_IN_TS, 306, 2},  // u16DescriptorNum
    {391, OID_IN_TS, 308, 2},  // first descriptor index
    {256, OID_IN_PROG, 4, 1},  // u8Valid
    {257, OID_IN_PROG, 5, 1},  // slot
    {258, OID_IN_PROG, 6, 2},  // input channel
    {259, OID_IN_PROG, 8, 2},  // own index
    {260, OID_IN_PROG, 10, 2},  // next program index
    {261, OID_IN_PROG, 12, 2},  // TS index
    {262, OID_IN_PROG, 14, 2},  // u16PSECMPIDNumber
    {263, OID_IN_PROG, 16, 2},  // first program ECM index
    {264, OID_IN_PROG, 18, 2},  // service ID
    {265, OID_IN_PROG, 20, 2},  // PMT PID
    {266, OID_IN_PROG, 22, 2},  // PCR PID
    {267, OID_IN_PROG, 24, 2},  // PCR PID record index
    {268, OID_IN_PROG, 26, 2},  // u16ESNumber
    {269, OID_IN_PROG, 28, 2},  // first ES index
    {270, OID_IN_PROG, 30, 1},  // flag byte
    {271, OID_IN_PROG, 31, 1},  // CAM index (0xFF none)
    {272, OID_IN_PROG, 32, 32},  // service name (32 bytes)
    {273, OID_IN_PROG, 64, 32},  // provider name (32 bytes)
    {274, OID_IN_PROG, 96, 1},  // service name length
    {275, OID_IN_PROG, 97, 1},  // provider name length
    {276, OID_IN_PROG, 98, 1},  // service type
    {277, OID_IN_PROG, 99, 1},  // running status (4 in a new record)
    {278, OID_IN_PROG, 100, 1},  // service byte
    {279, OID_IN_PROG, 101, 1},  // service byte
    {280, OID_IN_PROG, 102, 1},  // service byte
    {281, OID_IN_PROG, 103, 1},  // flag byte
    {282, OID_IN_PROG, 104, 188},  // program info descriptors (188 bytes)
    {283, OID_IN_PROG, 292, 188},  // SDT info descriptors (188 bytes)
    {284, OID_IN_PROG, 480, 2},  // u16ProgramInfoLength
    {285, OID_IN_PROG, 482, 2},  // u16SDTInfoLength
    {286, OID_IN_PROG, 484, 2},  // program-info descriptor index (0xFFFF none)
    {287, OID_IN_PROG, 486, 2},  // 16-bit value (0xFFFF in a new record)
    {288, OID_IN_PROG, 488, 2},  // major channel number
    {289, OID_IN_PROG, 490, 2},  // minor channel number
    {290, OID_IN_PROG, 492, 4},  // 32-bit value
    {291, OID_IN_PROG, 496, 2},  // channel TSID
    {292, OID_IN_PROG, 498, 2},  // 16-bit value
    {293, OID_IN_PROG, 500, 1},  // flag byte
    {294, OID_IN_PROG, 501, 1},  // flag byte
    {295, OID_IN_PROG, 502, 1},  // flag byte
    {296, OID_IN_PROG, 504, 2},  // 16-bit value (0xFFFF in a new record)
    {297, OID_IN_PROG, 506, 2},  // 16-bit value
    {298, OID_IN_PROG, 508, 1},  // flag byte
    {299, OID_IN_PROG, 512, 4},  // aru8DestSlot (4 bytes)
    {300, OID_IN_PROG, 516, 128},  // aru32DestChannel (4 × 8 words)
    {301, OID_IN_PROG, 644, 2},  // new PMT PID
    {302, OID_IN_PROG, 646, 2},  // new PCR PID
    {303, OID_IN_PROG, 648, 2},  // new service ID
    {304, OID_IN_PROG, 652, 1},  // flag byte
    {358, OID_IN_PROG, 653, 1},  // flag byte
    {393, OID_IN_PROG, 654, 1},  // flag byte (0 in a new record)
    {360, OID_IN_PROG, 656, 4},  // 32-bit value
    {362, OID_IN_PROG, 660, 2},  // 16-bit value
    {363, OID_IN_PROG, 662, 2},  // 16-bit value
    {406, OID_IN_PROG, 664, 4},  // 32-bit value
    {305, OID_IN_PID, 4, 1},  // u8Valid
    {306, OID_IN_PID, 5, 1},  // slot
    {307, OID_IN_PID, 6, 2},  // input channel
    {308, OID_IN_PID, 8, 2},  // own index
    {309, OID_IN_PID, 10, 2},  // next PID index
    {310, OID_IN_PID, 12, 2},  // TS index
    {311, OID_IN_PID, 14, 2},  // program index
    {312, OID_IN_PID, 16, 2},  // parent PID index
    {313, OID_IN_PID, 18, 2},  // u16ESECMPIDNumber
    {314, OID_IN_PID, 20, 2},  // first ES ECM index
    {315, OID_IN_PID, 24, 1},  // u8PIDType
    {316, OID_IN_PID, 25, 1},  // stream type
    {317, OID_IN_PID, 26, 1},  // flag byte
    {318, OID_IN_PID, 27, 1},  // u8CAMIndex (0xFF none)
    {319, OID_IN_PID, 28, 2},  // PID
    {320, OID_IN_PID, 30, 2},  // CA system ID
    {321, OID_IN_PID, 32, 4},  // aru8DestSlot (4 bytes)
    {322, OID_IN_PID, 36, 128},  // aru32DestChannel (4 × 8 words)
    {323, OID_IN_PID, 164, 188},  // ES info descriptors (188 bytes)
    {324, OID_IN_PID, 352, 2},  // ES info length
    {325, OID_IN_PID, 354, 2},  // 16-bit value (0xFFFF in a new record)
    {326, OID_IN_PID, 356, 2},  // 16-bit value (0xFFFF in a new record)
    {327, OID_IN_PID, 358, 2},  // 16-bit value
    {328, OID_IN_PID, 360, 1},  // flag byte
    {329, OID_IN_PID, 362, 2},  // new PID
    {330, OID_IN_PID, 22, 1},  // flag byte (0 in a new record)
    {331, OID_IN_PID, 361, 1},  // flag byte
    {396, OID_IN_TABLE, 4, 4},  // section length (32-bit)
    {332, OID_IN_TABLE, 8, 1},  // u8Valid
    {333, OID_IN_TABLE, 9, 1},  // slot
    {334, OID_IN_TABLE, 10, 2},  // channel
    {335, OID_IN_TABLE, 12, 2},  // own index
    {336, OID_IN_TABLE, 14, 2},  // next table index
    {337, OID_IN_TABLE, 16, 2},  // parent TS index
    {338, OID_IN_TABLE, 18, 1},  // flag byte
    {397, OID_IN_TABLE, 19, 1},  // flag byte
    {339, OID_IN_TABLE, 20, 2},  // 16-bit value
    {340, OID_IN_TABLE, 22, 2},  // 16-bit value
    {341, OID_IN_TABLE, 24, 2},  // 16-bit value
    {342, OID_IN_TABLE, 26, 2},  // 16-bit value
    {343, OID_IN_TABLE, 28, 2},  // 16-bit value
    {344, OID_IN_TABLE, 32, 1024},  // section bytes (1024)
    {346, OID_IN_DESC, 4, 4},  // descriptor length (32-bit)
    {347, OID_IN_DESC, 8, 1},  // u8Valid
    {348, OID_IN_DESC, 9, 1},  // slot
    {349, OID_IN_DESC, 10, 2},  // channel
    {350, OID_IN_DESC, 12, 2},  // program index
    {351, OID_IN_DESC, 14, 2},  // 16-bit value
    {352, OID_IN_DESC, 16, 1024},  // descriptor bytes (1024)
    {399, OID_IN_DESC, 1040, 2},  // own index
    {400, OID_IN_DESC, 1042, 2},  // source descriptor index
    {401, OID_IN_DESC, 1044, 2},  // next descriptor index
    {402, OID_IN_DESC, 1046, 2},  // parent TS index
    {403, OID_IN_DESC, 1048, 2},  // stream ID
    {404, OID_IN_DESC, 1050, 2},  // channel
    {405, OID_IN_DESC, 1052, 1},  // slot
    {353, OID_IN_COUNT, 0, 4},  // input TS count
    {354, OID_IN_COUNT, 4, 4},  // input program count
    {355, OID_IN_COUNT, 8, 4},  // input PID count
    {356, OID_IN_COUNT, 12, 4},  // input table count
    {357, OID_IN_COUNT, 16, 4},  // input descriptor count
}};

constexpr bool OID_IsCountArray(OidArray_en a) { return a == OID_OUT_COUNT || a == OID_IN_COUNT; }

// Bytes of one record image of the array (the count block for the counts).
constexpr u32 OID_RecordSize(OidArray_en a)
{
    switch (a) {
    case OID_OUT_TS: return sizeof(OutputTS_st);
    case OID_OUT_PROG: return sizeof(OutputProg_st);
    case OID_OUT_PID: return sizeof(OutputPID_st);
    case OID_OUT_TABLE: return sizeof(InputTable_st);
    case OID_OUT_DESC: return sizeof(InputDesc_st);
    case OID_IN_TS: return sizeof(InputTS_st);
    case OID_IN_PROG: return sizeof(InputProg_st);
    case OID_IN_PID: return sizeof(InputPID_st);
    case OID_IN_TABLE: return sizeof(InputTable_st);
    case OID_IN_DESC: return sizeof(InputDesc_st);
    case OID_OUT_COUNT:
    case OID_IN_COUNT: return OID_COUNT_BLOCK_LEN;
    case OID_ARRAY_NUM: break;
    }
    return 0;
}

namespace oidtable_check {

constexpr u32 CountOf(bool counts)
{
    u32 n = 0;
    for (const OidTag_st &t : g_arstOidTable)
        if (OID_IsCountArray(t.enArray) == counts) ++n;
    return n;
}

// Arrays appear in their walking order, each as one run of rows.
constexpr bool ArraysInOrder()
{
    for (u32 i = 1; i < g_arstOidTable.size(); ++i)
        if (g_arstOidTable[i].enArray < g_arstOidTable[i - 1].enArray) return false;
    return g_arstOidTable.front().enArray == OID_OUT_TS && g_arstOidTable.back().enArray == OID_IN_COUNT;
}

constexpr bool InsideRecords()
{
    for (const OidTag_st &t : g_arstOidTable) {
        if (t.enArray >= OID_ARRAY_NUM || t.u16Width == 0) return false;
        if (u32{t.u16Offset} + t.u16Width > OID_RecordSize(t.enArray)) return false;
        // The leading version word of a record carries no tag.
        if (!OID_IsCountArray(t.enArray) && t.u16Offset < sizeof(u32)) return false;
        if (OID_IsCountArray(t.enArray) && (t.u16Width != sizeof(u32) || t.u16Offset % sizeof(u32) != 0))
            return false;
    }
    return true;
}

constexpr bool NoOverlap()
{
    for (u32 i = 0; i < g_arstOidTable.size(); ++i)
        for (u32 j = i + 1; j < g_arstOidTable.size(); ++j) {
            const OidTag_st &a = g_arstOidTable[i];
            const OidTag_st &b = g_arstOidTable[j];
            if (a.enArray != b.enArray) continue;
            if (a.u16Offset < b.u16Offset + b.u16Width && b.u16Offset < a.u16Offset + a.u16Width) return false;
        }
    return true;
}

constexpr bool UniqueTags()
{
    for (u32 i = 0; i < g_arstOidTable.size(); ++i) {
        if (g_arstOidTable[i].u16Oid < 92 || g_arstOidTable[i].u16Oid > 430) return false;
        for (u32 j = i + 1; j < g_arstOidTable.size(); ++j)
            if (g_arstOidTable[i].u16Oid == g_arstOidTable[j].u16Oid) return false;
    }
    return true;
}

static_assert(CountOf(false) == OID_FIELD_TAG_NUM, "297 field tags");
static_assert(CountOf(true) == OID_COUNT_TAG_NUM, "10 count tags");
static_assert(ArraysInOrder(), "rows grouped by array in walking order");
static_assert(InsideRecords(), "every field inside its record image");
static_assert(NoOverlap(), "no two fields of an array overlap");
static_assert(UniqueTags(), "tags unique, 92 to 430");

} // namespace oidtable_check

// The row of a tag, or nullptr.
constexpr const OidTag_st *OID_FindTag(u32 oid)
{
    for (const OidTag_st &t : g_arstOidTable)
        if (t.u16Oid == oid) return &t;
    return nullptr;
}
