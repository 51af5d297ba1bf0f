// The four section scanners of the simulated FPGA (registers 512-555).
// Detection reports the feed's presence map; an armed filter hands out the
// packets of its PID in file order, one at a time, cyclically. The filter
// matches on the PID only: table and section checks are the software's.
#include "sim/feeds.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"
#include "sim/sim_fpga_test_api.h"

#include <array>
#include <memory>
#include <mutex>

namespace {

constexpr u32 SCANNERS = 4;
constexpr u32 REG_FIRST = 512;
constexpr u32 REG_LAST = 555;
constexpr u32 REG_STREAM = 512;
constexpr u32 REG_PID = 516;
constexpr u32 REG_DETECT = 524;
constexpr u32 REG_MAP_SELECT = 528;
constexpr u32 REG_MAP_WORD = 532;
constexpr u32 REG_ARM = 536;
constexpr u32 REG_RELEASE = 540;
constexpr u32 REG_WORD_SELECT = 544;
constexpr u32 REG_WAITING = 548;
constexpr u32 REG_WORD = 552;
constexpr u32 IMAGE_WORDS = 49;
constexpr u32 IMAGE_HEAD = 8;

// Table-parser meaning of 544-547.
constexpr u32 REG_FILTER_WRITE = 544;
constexpr u32 REG_FILTER_ADDR = 545;
constexpr u32 REG_FILTER_ENTRY = 546;
constexpr u32 REG_FILTER_COMMIT = 547;
constexpr u32 FILTER_ENTRIES = 1024;

struct Scanner_st {
    std::array<u32, SIM_PIDS / 32> map{};
    bool armed = false;
    u16 stream = 0;
    u16 pid = 0;
    std::shared_ptr<const SimFeed_st> feed;  // the feed the cursor walks
    u32 cursor = 0;
    u32 nextWord = 0;  // word order when 544+s is not a word select
};

struct ScanState_st {
    std::array<Scanner_st, SCANNERS> scanners;
    bool tableParser = false;
    std::array<u32, FILTER_ENTRIES> filterShadow{};
    std::array<u32, FILTER_ENTRIES> filterActive{};
    u32 filterCommits = 0;
};

ScanState_st &State()
{
    static ScanState_st s_state;
    return s_state;
}

bool Edge(u32 value, u32 previous)
{
    return previous == 0 && value != 0;
}

// Packets of the armed PID in the feed that is on the stream now; a swapped
// feed starts again at its first packet, a removed one delivers nothing.
const std::vector<u32> *ArmedPackets(Scanner_st &sc)
{
    if (!sc.armed) {
        return nullptr;
    }
    std::shared_ptr<const SimFeed_st> now = SimFeeds_Get(sc.stream);
    if (now != sc.feed) {
        sc.feed = now;
        sc.cursor = 0;
    }
    if (sc.feed == nullptr || sc.feed->byPid[sc.pid].empty()) {
        return nullptr;
    }
    const std::vector<u32> &list = sc.feed->byPid[sc.pid];
    if (sc.cursor >= list.size()) {
        sc.cursor = 0;
    }
    return &list;
}

u32 ImageWord(Scanner_st &sc, u32 word)
{
    const std::vector<u32> *list = ArmedPackets(sc);
    if (list == nullptr || word >= IMAGE_WORDS) {
        return 0;
    }
    const SimTsPacket &p = sc.feed->packets[(*list)[sc.cursor]];
    std::array<u8, IMAGE_HEAD> head{static_cast<u8>(sc.stream >> 8), static_cast<u8>(sc.stream & 0xFF),
                                    static_cast<u8>(sc.pid >> 8), static_cast<u8>(sc.pid & 0xFF), 0, 0, 0, 0};
    u32 v = 0;
    for (u32 i = 0; i < 4; ++i) {
        const u32 at = word * 4 + i;
        const u8 byte = at < IMAGE_HEAD ? head[at] : p[at - IMAGE_HEAD];
        v = v << 8 | byte;
    }
    return v;
}

bool ScanRead(u32 reg, u32 *value)
{
    ScanState_st &st = State();
    const u32 s = reg & 3;
    Scanner_st &sc = st.scanners[s];
    const u32 base = reg - s;
    if (base == REG_MAP_WORD) {
        const u32 w = SimFpga_Peek(REG_MAP_SELECT + s);
        *value = w < sc.map.size() ? sc.map[w] : 0;
        return true;
    }
    if (base == REG_WAITING) {
        *value = ArmedPackets(sc) != nullptr ? 1 : 0;
        return true;
    }
    if (base == REG_WORD) {
        u32 word = 0;
        if (st.tableParser) {
            word = sc.nextWord;
            sc.nextWord = (sc.nextWord + 1) % IMAGE_WORDS;
        } else {
            word = SimFpga_Peek(REG_WORD_SELECT + s);
        }
        *value = ImageWord(sc, word);
        return true;
    }
    return false;
}

void ScanWrite(u32 reg, u32 value, u32 previous)
{
    ScanState_st &st = State();
    if (st.tableParser && reg >= REG_FILTER_WRITE && reg <= REG_FILTER_COMMIT) {
        if (reg == REG_FILTER_WRITE && Edge(value, previous)) {
            st.filterShadow[SimFpga_Peek(REG_FILTER_ADDR) % FILTER_ENTRIES] = SimFpga_Peek(REG_FILTER_ENTRY);
        } else if (reg == REG_FILTER_COMMIT && Edge(value, previous)) {
            st.filterActive = st.filterShadow;
            st.filterCommits++;
        }
        return;
    }
    const u32 s = reg & 3;
    Scanner_st &sc = st.scanners[s];
    const u32 base = reg - s;
    if (!Edge(value, previous)) {
        return;
    }
    const u16 stream = static_cast<u16>(SimFpga_Peek(REG_STREAM + s) & (SIM_STREAM_IDS - 1));
    if (base == REG_DETECT) {
        std::shared_ptr<const SimFeed_st> feed = SimFeeds_Get(stream);
        if (feed != nullptr) {
            sc.map = feed->presence;
        } else {
            sc.map.fill(0);
        }
    } else if (base == REG_ARM) {
        sc.armed = true;
        sc.stream = stream;
        sc.pid = static_cast<u16>(SimFpga_Peek(REG_PID + s) & 0x1FFF);
        sc.feed = SimFeeds_Get(stream);
        sc.cursor = 0;
        sc.nextWord = 0;
    } else if (base == REG_RELEASE) {
        if (ArmedPackets(sc) != nullptr) {
            sc.cursor++;
        }
        sc.nextWord = 0;
    }
}

}  // namespace

void SimFpgaScan_Reset()
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    SimFeeds_Install();
    ScanState_st &st = State();
    st = ScanState_st{};
    st.tableParser = SimProfile_Get().scannerTableParser;
    SimFpga_AddArea(REG_FIRST, REG_LAST, ScanRead, ScanWrite);
}

u32 SimFpga_PidFilterActive(u32 address)
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    return State().filterActive[address % FILTER_ENTRIES];
}

u32 SimFpga_PidFilterCommits()
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    return State().filterCommits;
}
