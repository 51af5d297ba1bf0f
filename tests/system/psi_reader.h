/*
 * Turns the packets of one PID into whole sections and counts breaks in their continuity. Feed
 * each reader one PID's packets in arrival order: the payload gathers in a buffer, and whatever is
 * complete moves to the section list, stamped with the arrival time of its last packet. The CRC is
 * not checked on the way, so callers test a section before they trust its fields.
 */
#pragma once
// The whole-process tests' own PSI/SI reader: sections reassembled per PID
// from 188-byte packets, continuity counted, the MPEG CRC and the UTC of the
// time tables; independent of the card's section codecs.
#include "core/types.h"

#include <chrono>
#include <cstddef>
#include <ctime>
#include <vector>

namespace systest::psi {

using Bytes = std::vector<u8>;

// Most significant bit first, starting from all ones and with no final inversion; run over a
// section including its stored CRC, it gives 0.
inline u32 Crc32Mpeg(const u8 *p, size_t n)
{
    u32 crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<u32>(p[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

struct Section {
    Bytes bytes;
    std::chrono::system_clock::time_point at;  // when its last packet arrived
};

// Sections of one PID reassembled from its packets, and its continuity.
struct PidReader {
    Bytes pending;
    bool inSection = false;
    // -1 until a packet with payload arrives, so the first counter is not taken for a break.
    int lastCc = -1;
    u32 ccErrors = 0;
    u32 packets = 0;
    std::vector<Section> sections;

    void Complete(std::chrono::system_clock::time_point at)
    {
        // Sections may follow each other until stuffing.
        for (;;) {
            // Fewer than three bytes can't give a length yet, so they wait for the next packet;
            // 0xFF as a table id is stuffing and ends the run.
            if (pending.size() < 3 || pending[0] == 0xFF) {
                if (!pending.empty() && pending[0] == 0xFF) {
                    pending.clear();
                    inSection = false;
                }
                return;
            }
            const size_t total = 3u + ((pending[1] & 0x0Fu) << 8 | pending[2]);
            if (pending.size() < total) return;
            sections.push_back({Bytes(pending.begin(), pending.begin() + static_cast<long>(total)), at});
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(total));
        }
    }
    void Take(const u8 *p, std::chrono::system_clock::time_point at, bool section)
    {
        ++packets;
        const u8 afc = (p[3] >> 4) & 3;
        if (afc == 1 || afc == 3) {
            const int cc = p[3] & 0x0F;
            if (lastCc >= 0 && cc != ((lastCc + 1) & 0x0F)) ++ccErrors;
            lastCc = cc;
        }
        // Without payload the counter does not advance, hence no check above and nothing to gather
        // here.
        if (!section || afc == 0 || afc == 2) return;
        size_t pos = afc == 3 ? 5u + p[4] : 4u;
        if (pos >= 188) return;
        if (p[1] & 0x40) {
            const size_t pointer = p[pos++];
            // The bytes before the pointer's target end the previous section, so they are added
            // before the buffer is cleared.
            if (inSection && pos + pointer <= 188) {
                pending.insert(pending.end(), p + pos, p + pos + pointer);
                Complete(at);
            }
            pending.clear();
            pos += pointer;
            if (pos >= 188) return;
            inSection = true;
            pending.assign(p + pos, p + 188);
            Complete(at);
        } else if (inSection) {
            pending.insert(pending.end(), p + pos, p + 188);
            Complete(at);
        }
    }
};

inline u16 Pid(const u8 *p) { return static_cast<u16>((p[1] & 0x1F) << 8 | p[2]); }
inline u16 Word(const Bytes &b, size_t at) { return static_cast<u16>(b[at] << 8 | b[at + 1]); }
// Seven bytes are the three of the header plus the four of the CRC.
inline bool CrcOk(const Bytes &s) { return s.size() >= 7 && Crc32Mpeg(s.data(), s.size()) == 0; }
inline u8 Version(const Bytes &s) { return static_cast<u8>((s[5] >> 1) & 0x1F); }

inline std::time_t Utc(const u8 *b)
{
    // Day 40587 is 1970-01-01: 0xC079 is 49273, so 8686 days later, 1993-10-13.
    const int mjd = b[0] << 8 | b[1];
    auto bcd = [](u8 v) { return (v >> 4) * 10 + (v & 0x0F); };
    return static_cast<std::time_t>(mjd - 40587) * 86400 + bcd(b[2]) * 3600 + bcd(b[3]) * 60 + bcd(b[4]);
}

}  // namespace systest::psi
