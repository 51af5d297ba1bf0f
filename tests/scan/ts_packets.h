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
