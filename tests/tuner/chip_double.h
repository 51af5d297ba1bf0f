#pragma once
// A model of each port's front end for the tuner tests: it locks only after a
// lock request that matches the signal a test programmed, and while locked it
// reports the figures the test set. Installed through the ports' front-end
// records, so the dispatch and the adapters run as in the product.
#include "tuner/chipops.h"
#include "tuner/tuner.h"

#include <array>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace tunertest {

struct DoubleSignal {
    bool on = false;  // a carrier is present at the input
    u32 frequencyKHz = 0;
    u32 symbolRate = 0;
};

struct DoubleFigures {
    u32 quality = 0;
    s32 levelDbm = 0;
    u32 berMantissa = 0;
    u32 berExponent = 0;
    float per = 0.0F;
    u8 fec = 0;
    u32 lockFrequencyMHz = 0;
};

struct DoublePort {
    DoubleSignal signal;
    DoubleFigures figures;
    u32 chipId = 0;
    u8 trueLock = 1;  // DVB-T/T2: the true lock while locked
    // What the port saw.
    bool acquired = false;
    u32 initCount = 0;
    std::vector<u8> workModes;
    std::vector<TunerLockRequest_st> requests;
};

class ChipDouble {
public:
    static ChipDouble &Get()
    {
        static ChipDouble s_double;
        return s_double;
    }

    void Install()
    {
        std::lock_guard hold(m_);
        ports_ = {};
        calls_ = 0;
        unlockedWait_ = {};
        duringLock_ = nullptr;
        for (u8 p = 0; p < TUNER_MAX_PORTS; ++p) {
            Tuner_SetChipOps(p, &OPS);
        }
    }
    void Uninstall()
    {
        for (u8 p = 0; p < TUNER_MAX_PORTS; ++p) {
            Tuner_SetChipOps(p, nullptr);
        }
    }

    void SetSignal(u8 port, u32 frequencyKHz, u32 symbolRate)
    {
        std::lock_guard hold(m_);
        ports_[port].signal = {true, frequencyKHz, symbolRate};
    }
    // The carrier goes away: the demodulator loses its lock.
    void DropSignal(u8 port)
    {
        std::lock_guard hold(m_);
        ports_[port].signal.on = false;
        ports_[port].acquired = false;
    }
    // The carrier comes back; the port locks again only on a new request.
    void RestoreSignal(u8 port)
    {
        std::lock_guard hold(m_);
        ports_[port].signal.on = true;
    }
    void SetFigures(u8 port, const DoubleFigures &f)
    {
        std::lock_guard hold(m_);
        ports_[port].figures = f;
    }
    void SetChipId(u8 port, u32 id)
    {
        std::lock_guard hold(m_);
        ports_[port].chipId = id;
    }
    void SetTrueLock(u8 port, u8 trueLock)
    {
        std::lock_guard hold(m_);
        ports_[port].trueLock = trueLock;
    }
    DoublePort Port(u8 port)
    {
        std::lock_guard hold(m_);
        return ports_[port];
    }
    size_t Requests(u8 port)
    {
        std::lock_guard hold(m_);
        return ports_[port].requests.size();
    }
    // How long a lock state read of a port without a lock takes (a real
    // demodulator polls until it gives up: about 1.8 s on the AVL6381).
    void SetUnlockedWait(std::chrono::microseconds wait)
    {
        std::lock_guard hold(m_);
        unlockedWait_ = wait;
    }
    // Called inside every lock request, before the double answers it.
    void SetDuringLock(void (*fn)(u8 port))
    {
        std::lock_guard hold(m_);
        duringLock_ = fn;
    }
    // Every call of a chip operation on any port since the double was
    // installed: a reader that must not reach the chips leaves it unchanged.
    u64 Calls()
    {
        std::lock_guard hold(m_);
        return calls_;
    }

private:
    static u32 Init(u8 port, u8)
    {
        std::lock_guard hold(Get().m_);
        ++Get().calls_;
        ++Get().ports_[port].initCount;
        return 0;
    }
    static u32 SetWorkMode(u8 port, u8 mode)
    {
        std::lock_guard hold(Get().m_);
        ++Get().calls_;
        Get().ports_[port].workModes.push_back(mode);
        return 0;
    }
    static u32 ChipId(u8 port)
    {
        std::lock_guard hold(Get().m_);
        ++Get().calls_;
        return Get().ports_[port].chipId;
    }
    static u32 Lock(u8 port, const TunerLockRequest_st *r)
    {
        void (*during)(u8) = nullptr;
        {
            std::lock_guard hold(Get().m_);
            during = Get().duringLock_;
        }
        if (during != nullptr) during(port);
        std::lock_guard hold(Get().m_);
        ++Get().calls_;
        DoublePort &p = Get().ports_[port];
        p.requests.push_back(*r);
        p.acquired = p.signal.on && r->u32FrequencyKHz == p.signal.frequencyKHz &&
                     r->u32SymbolRate == p.signal.symbolRate;
        return p.acquired ? 0 : 1;
    }
    static bool Locked(const DoublePort &p) { return p.acquired && p.signal.on; }
    static u8 LockState(u8 port)
    {
        bool locked = false;
        std::chrono::microseconds wait{};
        {
            std::lock_guard hold(Get().m_);
            ++Get().calls_;
            locked = Locked(Get().ports_[port]);
            wait = Get().unlockedWait_;
        }
        // A demodulator without a carrier answers only after its search.
        if (!locked && wait.count() > 0) std::this_thread::sleep_for(wait);
        return locked ? 1 : 0;
    }
    static u8 TrueLockState(u8 port)
    {
        std::lock_guard hold(Get().m_);
        ++Get().calls_;
        const DoublePort &p = Get().ports_[port];
        return Locked(p) ? p.trueLock : 0;
    }
    static u32 Signal(u8 port, TunerStatus *s)
    {
        std::lock_guard hold(Get().m_);
        ++Get().calls_;
        const DoublePort &p = Get().ports_[port];
        if (!Locked(p)) {
            return 1;
        }
        s->u32SignalQuality = p.figures.quality;
        s->s32RFLevel = p.figures.levelDbm;
        s->u32BERMantissa = p.figures.berMantissa;
        s->u32BERExponent = p.figures.berExponent;
        s->fPER = p.figures.per;
        s->u8FECCodeRate = p.figures.fec;
        s->u32LockFrequency = p.figures.lockFrequencyMHz;
        return 0;
    }

    void (*duringLock_)(u8) = nullptr;
    static constexpr TunerChipOps_st OPS = {Init, SetWorkMode, ChipId, Lock, LockState, TrueLockState, Signal};

    std::mutex m_;
    std::array<DoublePort, TUNER_MAX_PORTS> ports_{};
    u64 calls_ = 0;
    std::chrono::microseconds unlockedWait_{};
};

}  // namespace tunertest
