#pragma once
// Sections and TS packets built by hand for the scanner tests.
#include "core/tools.h"
#include "core/types.h"

#include <algorithm>
#include <array>
#include <vector>

namespace scantest {

using Packet = std::array<u8, 188>;
using Bytes = std::vector<u8>;

// A long-form section with its CRC_32; section_length follows the body.
inline Bytes Section(u8 tableId, u16 ext, u8 number, u8 last, const Bytes &body, u8 version = 0)
{
    const u32 len = 5 + static_cast<u32>(body.size()) + 4;
    Bytes s{tableId, static_cast<u8>(0xB0 | (len >> 8)), static_cast<u8>(len & 0xFF), static_cast<u8>(ext >> 8),
            static_cast<u8>(ext), static_cast<u8>(0xC1 | (version << 1)), number, last};
    s.insert(s.end(), body.begin(), body.end());
    const u32 crc = Common_CRCCalculate(s.data(), static_cast<u32>(s.size()), 0);
    for (int k = 3; k >= 0; --k) s.push_back(static_cast<u8>(crc >> (8 * k)));
    return s;
}

// A section whose section_length is exactly len (body of zero bytes).
inline Bytes SectionOfLength(u8 tableId, u16 ext, u32 len)
{
    return Section(tableId, ext, 0, 0, Bytes(len - 9, 0xAB));
}

inline Bytes Pat(u16 tsid, const std::vector<std::pair<u16, u16>> &programs, u8 number = 0, u8 last = 0)
{
    Bytes body;
    for (auto [prog, pid] : programs) {
        body.insert(body.end(), {static_cast<u8>(prog >> 8), static_cast<u8>(prog), static_cast<u8>(0xE0 | pid >> 8),
                                 static_cast<u8>(pid)});
    }
    return Section(0x00, tsid, number, last, body);
}

// One virtual channel of a VCT section: its short name (ASCII, at most 7),
// numbers, program and the hidden and path-select bits of its flags.
struct VctChannel {
    const char *name;
    u16 major;
    u16 minor;
    u16 program;
    u16 sourceId = 0;
};

// A TVCT (0xC8) or CVCT (0xC9) section: every channel hidden, with the
// path-select bit set (a TVCT's parser reads it as reserved), service type 2.
inline Bytes Vct(u8 tableId, u16 tsid, u8 number, u8 last, const std::vector<VctChannel> &channels)
{
    Bytes body{0x00, static_cast<u8>(channels.size())};
    for (const VctChannel &c : channels) {
        Bytes e(32, 0);
        for (size_t k = 0; k < 7 && c.name[k] != 0; ++k) e[2 * k + 1] = static_cast<u8>(c.name[k]);
        e[14] = static_cast<u8>(0xF0 | (c.major >> 6 & 0x0F));
        e[15] = static_cast<u8>((c.major & 0x3F) << 2 | (c.minor >> 8 & 0x03));
        e[16] = static_cast<u8>(c.minor);
        e[17] = 0x04;
        e[22] = static_cast<u8>(tsid >> 8);
        e[23] = static_cast<u8>(tsid);
        e[24] = static_cast<u8>(c.program >> 8);
        e[25] = static_cast<u8>(c.program);
        e[26] = 0x10 | 0x08 | 0x01;  // hidden, path_select, reserved bit
        e[27] = 0xC0 | 0x02;
        e[28] = static_cast<u8>(c.sourceId >> 8);
        e[29] = static_cast<u8>(c.sourceId);
        e[30] = 0xFC;
        body.insert(body.end(), e.begin(), e.end());
    }
    body.insert(body.end(), {0xFC, 0x00});
    return Section(tableId, tsid, number, last, body);
}

// An MGT (0xC7) listing no tables, or announcing one it does not hold.
inline Bytes Mgt(bool broken = false)
{
    return Section(0xC7, 0, 0, 0, {0x00, 0x00, static_cast<u8>(broken ? 1 : 0), 0xF0, 0x00});
}

// One packet: header flags as given, the payload after an optional pointer
// field, stuffed with 0xFF.
inline Packet Raw(u16 pid, bool pusi, u8 cc, const Bytes &payload, u8 afc = 1, bool tei = false)
{
    Packet p;
    p.fill(0xFF);
    p[0] = 0x47;
    p[1] = static_cast<u8>((tei ? 0x80 : 0) | (pusi ? 0x40 : 0) | (pid >> 8 & 0x1F));
    p[2] = static_cast<u8>(pid);
    p[3] = static_cast<u8>(afc << 4 | (cc & 0x0F));
    std::copy_n(payload.begin(), std::min<size_t>(payload.size(), 184), p.begin() + 4);
    return p;
}

// The section over as many packets as it needs, pointer_field 0 first.
inline std::vector<Packet> Packetize(u16 pid, const Bytes &section, u8 cc = 0)
{
    std::vector<Packet> out;
    Bytes rest{0};
    rest.insert(rest.end(), section.begin(), section.end());
    bool first = true;
    for (size_t at = 0; at < rest.size(); at += 184) {
        Bytes chunk(rest.begin() + static_cast<long>(at),
                    rest.begin() + static_cast<long>(std::min(rest.size(), at + 184)));
        out.push_back(Raw(pid, first, cc++, chunk));
        first = false;
    }
    return out;
}

}  // namespace scantest
