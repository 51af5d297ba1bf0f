// SI insertion recorder: each of the two packet RAMs takes a packet image
// word by word (index register, word register, word strobe) and the commit
// strobe hands the image to the output; here every committed image is kept.
#include "core/platform.h"
#include "core/tools.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

namespace {

struct RamDesc_st {
    u32 commit, wordStrobe, index, word;
};
constexpr RamDesc_st RAMS[2] = {{1041, 1042, 1043, 1044}, {1137, 1138, 1139, 1140}};

struct SiState_st {
    std::array<std::array<u32, SIM_SI_WORDS>, 2> building;
    std::array<u32, 2> wordsWritten;
    std::array<SimSiImage_st, SIM_SI_RECORDS> ring;
    u64 seq;
    bool capture = false;
    struct CaptureFile {
        std::FILE *file = nullptr;
        u64 bytes = 0;
    };
    std::map<u16, CaptureFile> files;  // by stream id
};

SiState_st &Si() {
    static auto *s = new SiState_st();
    return *s;
}

u64 NowNs() {
    return static_cast<u64>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
}

// Appends the image's TS packet to its stream's file, kept open and buffered
// so that a full store at every tick costs one copy per packet.
void Capture(SiState_st &s, const SimSiImage_st &img) {
    SiState_st::CaptureFile &f = s.files[img.stream()];
    if (f.bytes + 188 > SIM_SI_CAPTURE_MAX) return;
    if (f.file == nullptr) {
        const std::filesystem::path dir = Path_Resolve("/var/sim/si");
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const std::string name = (dir / ("stream-" + std::to_string(img.stream()) + ".ts")).string();
        f.file = std::fopen(name.c_str(), "wb");
        if (f.file == nullptr) {
            f.bytes = SIM_SI_CAPTURE_MAX;  // not writable: stop trying
            return;
        }
    }
    const std::array<u8, 188> p = img.packet();
    std::fwrite(p.data(), 1, p.size(), f.file);
    f.bytes += p.size();
    // Time tables come once in 15 s: written out at once so a reader sees them.
    if (img.pid() == 0x0014) std::fflush(f.file);
}

void CloseCapture(SiState_st &s) {
    for (auto &[stream, f] : s.files)
        if (f.file != nullptr) std::fclose(f.file);
    s.files.clear();
}

void OnWrite(u32 reg, u32 value, u32 previous) {
    if (previous != 0 || value == 0) return;
    SiState_st &s = Si();
    for (u8 r = 0; r < 2; ++r) {
        const RamDesc_st &d = RAMS[r];
        if (reg == d.wordStrobe) {
            const u32 i = SimFpga_Peek(d.index);
            // The RAM holds one image; a word beyond it is lost.
            if (i < SIM_SI_WORDS) s.building[r][i] = SimFpga_Peek(d.word);
            s.wordsWritten[r]++;
        } else if (reg == d.commit) {
            s.seq++;
            SimSiImage_st &img = s.ring[s.seq % SIM_SI_RECORDS];
            img.seq = s.seq;
            img.timeNs = NowNs();
            img.ram = r;
            img.wordsWritten = s.wordsWritten[r];
            img.words = s.building[r];
            s.wordsWritten[r] = 0;
            if (s.capture) Capture(s, img);
        }
    }
}

u32 PayloadStart(const std::array<u8, 188> &p) {
    // Adaptation field control: 2 or 3 carries one before the payload.
    const u8 afc = (p[3] >> 4) & 3u;
    if (afc == 2) return 188;
    if (afc == 3) return std::min<u32>(188, 5u + p[4]);
    return 4;
}

}  // namespace

void SimFpgaSi_Reset() {
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    SimSi_Clear();
    CloseCapture(Si());
    Si().capture = SimProfile_Get().siCapture;
    SimFpga_AddArea(1041, 1044, nullptr, OnWrite);
    SimFpga_AddArea(1137, 1140, nullptr, OnWrite);
}

std::array<u8, 188> SimSiImage_st::packet() const {
    std::array<u8, 188> p{};
    for (u32 k = 0; k < 188; ++k) {
        const u32 byte = 8 + k;
        p[k] = static_cast<u8>(words[byte / 4] >> (24 - 8 * (byte % 4)));
    }
    return p;
}

u32 SimSi_Count() {
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    return static_cast<u32>(std::min<u64>(Si().seq, SIM_SI_RECORDS));
}

void SimSi_FlushCapture() {
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    for (auto &[stream, f] : Si().files)
        if (f.file != nullptr) std::fflush(f.file);
}

u64 SimSi_LastSeq() {
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    return Si().seq;
}

std::vector<SimSiImage_st> SimSi_ImagesSince(u64 seq) {
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    const SiState_st &s = Si();
    std::vector<SimSiImage_st> out;
    if (s.seq <= seq) return out;
    u64 first = seq + 1;
    if (s.seq - seq > SIM_SI_RECORDS) first = s.seq - SIM_SI_RECORDS + 1;
    for (u64 q = first; q <= s.seq; ++q) out.push_back(s.ring[q % SIM_SI_RECORDS]);
    return out;
}

void SimSi_Clear() {
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    SiState_st &s = Si();
    for (auto &b : s.building) b.fill(0);
    s.wordsWritten.fill(0);
    s.ring.fill({});
    s.seq = 0;
}

std::vector<SimSiImage_st> SimSi_Select(const std::vector<SimSiImage_st> &images, u8 slot,
                                        u16 stream, u16 pid) {
    std::vector<SimSiImage_st> out;
    for (const SimSiImage_st &img : images)
        if (img.slot() == slot && img.stream() == stream && img.pid() == pid) out.push_back(img);
    return out;
}

u32 SimSi_CountCCErrors(const std::vector<SimSiImage_st> &images) {
    u32 errors = 0;
    for (size_t i = 1; i < images.size(); ++i)
        if (images[i].cc() != ((images[i - 1].cc() + 1) & 0xF)) errors++;
    return errors;
}

std::vector<SimSiSection_st> SimSi_Sections(const std::vector<SimSiImage_st> &images) {
    std::vector<SimSiSection_st> out;
    std::vector<u8> current;
    bool inSection = false;
    auto finish = [&](std::vector<u8> &bytes) {
        const u32 total = 3u + ((static_cast<u32>(bytes[1] & 0x0F) << 8) | bytes[2]);
        bytes.resize(total);
        // Over a whole section with its CRC, the MPEG-2 CRC leaves 0.
        const bool ok = total >= 7 && Common_CRCCalculate(bytes.data(), total, 0) == 0;
        out.push_back({bytes, ok});
    };
    auto complete = [](const std::vector<u8> &bytes) {
        if (bytes.size() < 3) return false;
        const u32 total = 3u + ((static_cast<u32>(bytes[1] & 0x0F) << 8) | bytes[2]);
        return bytes.size() >= total;
    };
    for (const SimSiImage_st &img : images) {
        const std::array<u8, 188> p = img.packet();
        u32 pos = PayloadStart(p);
        if (pos >= 188) continue;
        if (img.unitStart()) {
            const u32 pointer = p[pos];
            pos++;
            // The tail of the running section sits before the pointer.
            if (inSection) {
                for (u32 k = pos; k < std::min<u32>(188, pos + pointer); ++k) current.push_back(p[k]);
                if (complete(current)) finish(current);
            }
            current.clear();
            inSection = true;
            pos += pointer;
            // Sections may follow each other inside one packet until stuffing.
            while (pos < 188 && p[pos] != 0xFF) {
                current.assign(p.begin() + pos, p.end());
                if (!complete(current)) break;
                const u32 total = 3u + ((static_cast<u32>(current[1] & 0x0F) << 8) | current[2]);
                finish(current);
                current.clear();
                pos += total;
            }
            if (pos >= 188 || p[pos] == 0xFF) {
                if (current.empty()) inSection = false;
            }
        } else if (inSection) {
            current.insert(current.end(), p.begin() + pos, p.end());
            if (complete(current)) {
                finish(current);
                current.clear();
                inSection = false;
            }
        }
    }
    return out;
}
