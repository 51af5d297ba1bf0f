#pragma once
// A small PSI/SI reader of the tests' own, independent of the card's section
// codecs: MPEG-2 CRC, sections of one PID reassembled from its TS packets and
// the continuity of that PID.
#include "core/types.h"

#include <chrono>
#include <cstddef>
#include <vector>

namespace systest {

inline u32 Crc32Mpeg(const u8 *p, size_t n)
{
    u32 crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= static_cast<u32>(p[i]) << 24;
        for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

struct PsiSection {
    std::vector<u8> bytes;
    u64 atNs = 0;  // when its last packet arrived
};

inline u16 PsiPid(const u8 *p) { return static_cast<u16>((p[1] & 0x1F) << 8 | p[2]); }
inline u16 PsiWord(const std::vector<u8> &b, size_t at) { return static_cast<u16>(b[at] << 8 | b[at + 1]); }
inline bool PsiCrcOk(const std::vector<u8> &s) { return s.size() >= 7 && Crc32Mpeg(s.data(), s.size()) == 0; }
inline u8 PsiVersion(const std::vector<u8> &s) { return static_cast<u8>((s[5] >> 1) & 0x1F); }

// Sections of one PID and its continuity: a payload packet whose counter is
// not the last one + 1 counts as an error.
struct PsiPidReader {
    std::vector<u8> pending;
    bool inSection = false;
    int lastCc = -1;
    u32 ccErrors = 0;
    u32 packets = 0;
    std::vector<PsiSection> sections;

    void Complete(u64 atNs)
    {
        // Sections may follow each other until stuffing.
        for (;;) {
            if (pending.size() < 3 || pending[0] == 0xFF) {
                if (!pending.empty() && pending[0] == 0xFF) {
                    pending.clear();
                    inSection = false;
                }
                return;
            }
            const size_t total = 3u + ((pending[1] & 0x0Fu) << 8 | pending[2]);
            if (pending.size() < total) return;
            sections.push_back({std::vector<u8>(pending.begin(), pending.begin() + static_cast<long>(total)), atNs});
            pending.erase(pending.begin(), pending.begin() + static_cast<long>(total));
        }
    }
    // One packet; section false: only its continuity is followed.
    void Take(const u8 *p, u64 atNs, bool section)
    {
        ++packets;
        const u8 afc = (p[3] >> 4) & 3;
        if (afc == 1 || afc == 3) {
            const int cc = p[3] & 0x0F;
            if (lastCc >= 0 && cc != ((lastCc + 1) & 0x0F)) ++ccErrors;
            lastCc = cc;
        }
        if (!section || afc == 0 || afc == 2) return;
        size_t pos = afc == 3 ? 5u + p[4] : 4u;
        if (pos >= 188) return;
        if (p[1] & 0x40) {
            const size_t pointer = p[pos++];
            if (inSection && pos + pointer <= 188) {
                pending.insert(pending.end(), p + pos, p + pos + pointer);
                Complete(atNs);
            }
            pending.clear();
            pos += pointer;
            if (pos >= 188) return;
            inSection = true;
            pending.assign(p + pos, p + 188);
            Complete(atNs);
        } else if (inSection) {
            pending.insert(pending.end(), p + pos, p + 188);
            Complete(atNs);
        }
    }
};

}  // namespace systest
