#pragma once
// Byte positions of the section layouts and the field readers and writers
// that the parsers and builders of the section code share.
#include "core/log.h"
#include "core/types.h"
#include "section/sitable.h"

#include <algorithm>
#include <cstring>

namespace sipb {

// Every long section.
constexpr u32 TABLE_ID = 0;
constexpr u32 SECTION_LENGTH = 1;  // 12 bits over bytes 1-2
constexpr u32 TABLE_ID_EXT = 3;    // TSID, program_number, network_id, bouquet_id
constexpr u32 VERSION = 5;
constexpr u32 SECTION_NUMBER = 6;
constexpr u32 LAST_SECTION_NUMBER = 7;
constexpr u32 LONG_HEADER = 8;
constexpr u32 CRC_LEN = 4;
constexpr u32 HEAD_LEN = 3;  // table_id and section_length, not counted by it

// PAT
constexpr u32 PAT_LOOP = 8;
constexpr u32 PAT_ENTRY = 4;
constexpr u32 PAT_FIXED = 9;  // section_length of a PAT without programs
// PMT
constexpr u32 PMT_PCR_PID = 8;
constexpr u32 PMT_PROG_INFO_LEN = 10;
constexpr u32 PMT_PROG_INFO = 12;
constexpr u32 PMT_ES_HEAD = 5;
// CAT
constexpr u32 CAT_LOOP = 8;
constexpr u32 CA_DESC_TAG = 0x09;
constexpr u32 CA_DESC_FIXED = 4;  // CA_system_ID and CA_PID
constexpr u32 CA_DESC_LEN_MAX = 103;
// SDT
constexpr u32 SDT_ONID = 8;
constexpr u32 SDT_RESERVED = 10;
constexpr u32 SDT_LOOP = 11;
constexpr u32 SDT_SERVICE_HEAD = 5;
constexpr u32 SDT_FIXED = 15;  // header and CRC
constexpr u32 SERVICE_DESC_TAG = 0x48;
// NIT and BAT
constexpr u32 NIT_DESC_LEN = 8;
constexpr u32 NIT_DESC = 10;
constexpr u32 NIT_TS_HEAD = 6;
constexpr u32 BAT_FIXED = 16;  // header, both loop lengths and CRC
// TOT
constexpr u32 TOT_UTC = 3;
constexpr u32 TOT_LOOP_LEN = 8;
constexpr u32 TOT_DESC_TAG = 10;
constexpr u32 TOT_DESC_LEN = 11;
constexpr u32 TOT_ENTRY = 12;
constexpr u32 TOT_ENTRY_LEN = 13;
constexpr u32 TOT_HEAD_END = 12;  // bytes 0-11 are read whatever the length
// TDT
constexpr u32 TDT_UTC = 3;
// MGT
constexpr u32 MGT_PROTOCOL = 8;
constexpr u32 MGT_TABLES_DEFINED = 9;
constexpr u32 MGT_LOOP = 11;
constexpr u32 MGT_TABLE_HEAD = 11;
constexpr u32 MGT_FIXED = 17;  // header, descriptors_length and CRC
// VCT
constexpr u32 VCT_PROTOCOL = 8;
constexpr u32 VCT_NUM_CHANNELS = 9;
constexpr u32 VCT_LOOP = 10;
constexpr u32 VCT_CHANNEL_HEAD = 32;
constexpr u32 VCT_FIXED = 16;  // header, additional_descriptors_length and CRC
// offsets inside one VCT channel
constexpr u32 VCH_SHORT_NAME = 0;
constexpr u32 VCH_MAJOR = 14;
constexpr u32 VCH_MINOR = 15;
constexpr u32 VCH_MINOR_LOW = 16;
constexpr u32 VCH_MODULATION = 17;
constexpr u32 VCH_FREQUENCY = 18;
constexpr u32 VCH_TSID = 22;
constexpr u32 VCH_PROGRAM = 24;
constexpr u32 VCH_FLAGS = 26;
constexpr u32 VCH_SERVICE_TYPE = 27;
constexpr u32 VCH_SOURCE_ID = 28;
constexpr u32 VCH_DESC_LEN = 30;

inline u16 Rd16(const u8 *p) { return static_cast<u16>(p[0] << 8 | p[1]); }
inline u32 Rd24(const u8 *p) { return u32{p[0]} << 16 | u32{p[1]} << 8 | p[2]; }
inline u32 Rd32(const u8 *p) { return u32{p[0]} << 24 | u32{p[1]} << 16 | u32{p[2]} << 8 | p[3]; }
inline u16 Pid13(const u8 *p) { return Rd16(p) & 0x1FFF; }
inline u16 Len12(const u8 *p) { return Rd16(p) & 0x0FFF; }
inline u16 Len10(const u8 *p) { return Rd16(p) & 0x03FF; }
inline u8 Version(const u8 *s) { return static_cast<u8>(s[VERSION] >> 1 & 0x1F); }
inline u16 SectionLength(const u8 *s) { return Len12(s + SECTION_LENGTH); }

inline void Wr16(u8 *p, u32 v)
{
    p[0] = static_cast<u8>(v >> 8);
    p[1] = static_cast<u8>(v);
}
inline void Wr24(u8 *p, u32 v)
{
    p[0] = static_cast<u8>(v >> 16);
    Wr16(p + 1, v);
}
inline void Wr32(u8 *p, u32 v)
{
    Wr16(p, v >> 16);
    Wr16(p + 2, v);
}
inline void WrPid(u8 *p, u32 pid) { Wr16(p, 0xE000 | (pid & 0x1FFF)); }
inline void WrLen12(u8 *p, u32 len) { Wr16(p, 0xF000 | (len & 0x0FFF)); }
inline void WrLen10(u8 *p, u32 len) { Wr16(p, 0xFC00 | (len & 0x03FF)); }
inline u8 VersionByte(u8 version) { return static_cast<u8>(0xC1 | (version & 0x1F) << 1); }

// The per-section "INFO" lines cost their formatting on every section a
// scanner takes: they are formatted only when they would be seen.
inline bool SipInfoOn() { return log_IsLevelEnable("INFO") != 0 && log_IsModuleEnable("SIP") != 0; }

// Clears the SIP_RAW_COMPARE_LEN bytes of a raw field with vector stores: a
// memset of this size compiles to a string instruction whose start-up cost
// dominates the parse of a section with many entries.
inline void ClearCompared(u8 *field)
{
    using Block = u8 __attribute__((vector_size(16)));
    const Block zero = {};
    for (u32 i = 0; i + 16 <= SIP_RAW_COMPARE_LEN; i += 16) std::memcpy(field + i, &zero, 16);
    std::memcpy(field + SIP_RAW_COMPARE_LEN - 16, &zero, 16);
}

// Copies a raw loop into its record field and clears the field's bytes past
// it up to SIP_RAW_COMPARE_LEN, which readers compare whatever the length.
inline void CopyRaw(u8 *field, u32 fieldSize, const u8 *src, u32 len)
{
    if (fieldSize >= SIP_RAW_COMPARE_LEN && len < SIP_RAW_COMPARE_LEN) ClearCompared(field);
    std::memcpy(field, src, len);
    if (fieldSize < SIP_RAW_COMPARE_LEN && len < fieldSize) std::memset(field + len, 0, fieldSize - len);
}

// Walks a descriptor loop: f(tag, length, body) per whole descriptor, while
// f returns true. A descriptor whose body would pass the loop end ends the
// walk; the result is false then, true when the loop ended exactly.
template <class F>
bool WalkDescriptors(const u8 *loop, u32 loopLen, F &&f)
{
    u32 off = 0;
    while (off < loopLen) {
        if (loopLen - off < 2) return false;
        const u8 tag = loop[off];
        const u8 len = loop[off + 1];
        if (len > loopLen - off - 2) return false;
        if (!f(tag, len, loop + off + 2)) return true;
        off += 2u + len;
    }
    return true;
}

// An SDT service without names and other descriptors is not written.
inline bool SDTServiceEmpty(const SDTServiceInfo_st &svc)
{
    return svc.u8ProviderNameLength == 0 && svc.u8ServiceNameLength == 0 && svc.u16OtherInfoLen == 0;
}

// Bytes of one SDT service entry after its 5-byte head.
inline u32 SDTEntrySize(const SDTServiceInfo_st &svc)
{
    const bool named = svc.u8ProviderNameLength != 0 || svc.u8ServiceNameLength != 0;
    return (named ? svc.u8ProviderNameLength + svc.u8ServiceNameLength + 5u : 0u) + svc.u16OtherInfoLen;
}

}  // namespace sipb
