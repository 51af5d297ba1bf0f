#pragma once
// Per-port adapter state shared by the AVL67X2 adapter and its DVB-T/T2
// scan, and the tuner stretch.
#include "drivers/avl67x2/avl67x2_chip.h"
#include "drivers/avl67x2/avl67x2_ops.h"

#include <array>
#include <atomic>

namespace avl67x2 {

struct PortState {
    std::atomic<u32> workMode{0};
    std::atomic<u32> configuredStandard{0};
    std::atomic<u32> r850Standard{0};
    std::atomic<u32> tunerTuned{0};
    std::atomic<u32> lockedFreqHz{0};
    std::atomic<u8> trueLock{0};
    std::atomic<u8> plpListRefresh{0};
    std::array<u8, 256> plpIds{};
    u8 plpCount = 0;
    std::array<TxChannelEntry, AVL67X2_CHANNELS> table{};
    u16 channelCount = 0;
};

PortState &Port(u8 port);
bool ValidPort(u8 port);
// The requested work mode as stored: above 4 becomes 5.
u32 StoredStandard(u8 workMode);

// One stretch of tuner traffic: the port's bypass semaphore, the card's
// tuner semaphore, the repeater open; all undone on every path.
class TunerStretch {
public:
    TunerStretch(u8 port, AVL67X2_ChipData *chip);
    ~TunerStretch();
    TunerStretch(const TunerStretch &) = delete;
    TunerStretch &operator=(const TunerStretch &) = delete;
    bool Held() const { return held_; }
    // The repeater's opening result (0 open).
    u16 Opened() const { return opened_; }

private:
    u8 port_;
    AVL67X2_ChipData *chip_;
    bool held_ = false;
    u16 opened_ = AVL67X2_EC_GENERAL_FAIL;
};

}  // namespace avl67x2
