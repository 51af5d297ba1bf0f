#pragma once
// The whole-process tests' reader of a card's TS-over-IP output: every
// datagram waiting on the receiver decoded by the test's own PSI/SI reader
// (psi_reader.h), the tables as last seen (version and bytes) and when each
// of their sections came, continuity of the SI and ES PIDs, the longest
// pause between datagrams.
#include "core/types.h"
#include "system/psi_reader.h"
#include "system/udp_receiver.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace systest {

using Bytes = std::vector<u8>;

// A table as it was last seen: its version and its bytes without the
// version bits and the CRC.
struct TableState {
    u8 version = 0;
    Bytes content;
    bool operator==(const TableState &) const = default;
};

inline TableState StateOf(const Bytes &s)
{
    TableState t;
    t.version = systest::psi::Version(s);
    t.content.assign(s.begin(), s.end() - 4);
    t.content[5] &= 0xC1;
    return t;
}

// For each ES PID of a feed file: the counter jumps its loop makes (last
// packet's counter → first packet's), which are no fault of the output.
inline std::map<u16, std::pair<int, int>> FeedLoopJumps(const std::string &file)
{
    std::ifstream in(file, std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<u16, std::pair<int, int>> firstLast;
    for (size_t k = 0; k + 188 <= data.size(); k += 188) {
        const u8 *p = data.data() + k;
        if (p[0] != 0x47 || ((p[3] >> 4) & 1) == 0) continue;
        const u16 pid = systest::psi::Pid(p);
        auto [it, fresh] = firstLast.try_emplace(pid, p[3] & 0x0F, p[3] & 0x0F);
        if (!fresh) it->second.second = p[3] & 0x0F;
    }
    return firstLast;
}

class Capture {
public:
    explicit Capture(systest::UdpReceiver &rx) : rx_(rx) {}

    // Everything waiting on the socket.
    void Pump()
    {
        rx_.DrainStamped([&](const u8 *d, size_t n, u64 at) {
            if (lastAt_ != 0 && at > lastAt_) maxGapNs_ = std::max(maxGapNs_, at - lastAt_);
            lastAt_ = at;
            ++datagrams_;
            if (n % 188 != 0) ++bad_;
            for (size_t k = 0; k + 188 <= n; k += 188) Packet(d + k, at);
        });
    }
    // The tables as last seen, by name: "PAT", "SDT", "NIT", "PMT <program>".
    const std::map<std::string, TableState> &tables() const { return tables_; }
    const std::map<u16, systest::psi::PidReader> &pids() const { return pids_; }
    const std::map<u16, u16> &pmtPids() const { return pmtPids_; }
    std::set<u16> siPids() const { return siPids_; }
    std::set<u16> esPids() const { return esPids_; }
    // Arrival of each section of a table (ns, wall clock), by name; the time
    // tables as "TDT" and "TOT".
    const std::vector<u64> &seen(const std::string &name) const
    {
        static const std::vector<u64> none;
        const auto it = seen_.find(name);
        return it != seen_.end() ? it->second : none;
    }
    u64 maxGapNs() const { return maxGapNs_; }
    u64 datagrams() const { return datagrams_; }
    u64 bad() const { return bad_; }
    // Continuity errors of one PID that are not the given allowed jump.
    u32 EsErrors(u16 pid) const { return esErrors_.count(pid) != 0 ? esErrors_.at(pid) : 0; }
    void AllowJump(u16 pid, int from, int to) { loop_[pid] = {from, to}; }

private:
    void Packet(const u8 *p, u64 at)
    {
        if (p[0] != 0x47) {
            ++bad_;
            return;
        }
        const u16 pid = systest::psi::Pid(p);
        if (pid == 0x1FFF) return;
        if (esPids_.count(pid) != 0) Es(p, pid);
        systest::psi::PidReader &r = pids_[pid];
        const size_t before = r.sections.size();
        const std::chrono::system_clock::time_point when(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(at)));
        r.Take(p, when, siPids_.count(pid) != 0);
        for (size_t k = before; k < r.sections.size(); ++k) Section(r.sections[k].bytes, at);
        // Only the tables are kept, not every section.
        if (r.sections.size() > 64) r.sections.erase(r.sections.begin(), r.sections.end() - 8);
    }
    void Es(const u8 *p, u16 pid)
    {
        if (((p[3] >> 4) & 1) == 0) return;
        const int cc = p[3] & 0x0F;
        auto last = esLast_.find(pid);
        if (last != esLast_.end() && cc != ((last->second + 1) & 0x0F)) {
            const auto loop = loop_.find(pid);
            if (loop == loop_.end() || loop->second != std::make_pair(last->second, cc)) ++esErrors_[pid];
        }
        esLast_[pid] = cc;
    }
    void Section(const Bytes &s, u64 at)
    {
        if (s.size() == 8 && s[0] == 0x70) seen_["TDT"].push_back(at);
        if (!systest::psi::CrcOk(s)) return;
        if (s[0] == 0x73) seen_["TOT"].push_back(at);
        if (s.size() < 12) return;
        const std::string name = s[0] == 0x00   ? "PAT"
                                 : s[0] == 0x02 ? "PMT " + std::to_string(systest::psi::Word(s, 3))
                                 : s[0] == 0x40 ? "NIT"
                                 : s[0] == 0x42 ? "SDT"
                                                : "";
        if (!name.empty()) seen_[name].push_back(at);
        switch (s[0]) {
        case 0x00:
            tables_["PAT"] = StateOf(s);
            pmtPids_.clear();
            for (size_t e = 8; e + 4 + 4 <= s.size(); e += 4) {
                const u16 program = systest::psi::Word(s, e), pmt = systest::psi::Word(s, e + 2) & 0x1FFF;
                if (program == 0) continue;
                pmtPids_[program] = pmt;
                siPids_.insert(pmt);
            }
            break;
        case 0x02: {
            tables_["PMT " + std::to_string(systest::psi::Word(s, 3))] = StateOf(s);
            size_t at = 12 + (systest::psi::Word(s, 10) & 0x0FFF);
            while (at + 5 <= s.size() - 4) {
                esPids_.insert(systest::psi::Word(s, at + 1) & 0x1FFF);
                at += 5 + (systest::psi::Word(s, at + 3) & 0x0FFF);
            }
            break;
        }
        case 0x40: tables_["NIT"] = StateOf(s); break;
        case 0x42: tables_["SDT"] = StateOf(s); break;
        default: break;
        }
    }

    systest::UdpReceiver &rx_;
    std::map<u16, systest::psi::PidReader> pids_;
    std::set<u16> siPids_ = {0x0000, 0x0001, 0x0010, 0x0011, 0x0014};
    std::set<u16> esPids_;
    std::map<u16, u16> pmtPids_;
    std::map<std::string, TableState> tables_;
    std::map<std::string, std::vector<u64>> seen_;
    std::map<u16, int> esLast_;
    std::map<u16, u32> esErrors_;
    std::map<u16, std::pair<int, int>> loop_;
    u64 lastAt_ = 0, maxGapNs_ = 0, datagrams_ = 0, bad_ = 0;
};

}  // namespace systest
