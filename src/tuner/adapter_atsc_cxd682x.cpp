// The ATSC adapter's four CXD682x port blocks and the front-end operations
// that reach the Sony driver through them.
#include "drivers/cxd682x/sony_i2cdev.h"
#include "drivers/cxd682x/sony_integ.h"
#include "tuner/adapter_atsc.h"
#include "tuner/tuner.h"

#include "core/log.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace {

// Reaches the Sony driver through a static table of four port blocks, indexed by port number. Each
// operation looks up its block first and handles a port outside the table before it touches the
// driver. Tuning, sleep and the RF level go through the block's integ part, while lock state and
// monitors go through its demod part. One full monitor read feeds both the status record and the
// debug log. Nothing here takes a lock, so callers sharing a port must serialise themselves.
std::array<Cxd682xPortBlock, TUNER_ATSC_PORTS> &Blocks()
{
    // The lambda runs once, on first use. Value-initialisation leaves the bus handle at 0, so -1
    // has to be set separately.
    static std::array<Cxd682xPortBlock, TUNER_ATSC_PORTS> s_blocks = [] {
        std::array<Cxd682xPortBlock, TUNER_ATSC_PORTS> b{};
        for (Cxd682xPortBlock &x : b) {
            x.busHandle = -1;
        }
        return b;
    }();
    return s_blocks;
}

// Ports 0 to 3 give a block and port 4 upwards gives nullptr, so each caller must test the result
// before using a member.
Cxd682xPortBlock *Block(u8 port)
{
    return port < TUNER_ATSC_PORTS ? &Blocks()[port] : nullptr;
}

}  // namespace

Cxd682xPortBlock *Tuner_atsc_Cxd682xBlock(u8 port)
{
    return Block(port);
}

// Clearing a block also wipes its port number and chip id, so Cxd682xChipInit has to run again
// before the block is used.
void Tuner_atsc_Cxd682xResetBlocks()
{
    sony_i2c_i2cdev_ResetCache();
    for (Cxd682xPortBlock &b : Blocks()) {
        b = {};
        b.busHandle = -1;
    }
}

u32 Cxd682xChipInit(u8 port, u8 mode)
{
    Cxd682xPortBlock *b = Block(port);
    if (b == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    // The driver is handed only the block, so the port number must be in it before initialisation
    // starts.
    b->port = port;
    return static_cast<u32>(sony_example_InitializeDriver(b, mode));
}

u32 Cxd682xChipId(u8 port)
{
    Cxd682xPortBlock *b = Block(port);
    // 0 stands for a bad port and also for a block still in its cleared state.
    return b != nullptr ? b->demod.chipId : 0;
}

u32 Cxd682xChipLock(u8 port, u32 frequencyKHz)
{
    Cxd682xPortBlock *b = Block(port);
    if (b == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    const sony_atsc_tune_param param{frequencyKHz};
    return static_cast<u32>(sony_integ_atsc_Tune(&b->integ, &param));
}

u8 Cxd682xChipLockState(u8 port)
{
    Cxd682xPortBlock *b = Block(port);
    u8 vq = 0;
    u8 agc = 0;
    u8 ts = 0;
    u8 unlock = 0;
    // The null test comes first because the monitor call takes an address inside the block. A
    // failed read counts as unlocked.
    if (b == nullptr || sony_demod_atsc_monitor_SyncStat(&b->demod, &vq, &agc, &ts, &unlock) != SONY_RESULT_OK) {
        return 0;
    }
    // All three flags are needed: VQ 1, AGC 1, TS 0 gives 0. The unlock flag is fetched but does
    // not take part.
    return vq != 0 && agc != 0 && ts != 0 ? 1 : 0;
}

u32 Cxd682xChipReadMonitors(u8 port, Cxd682xMonitors_st *m)
{
    Cxd682xPortBlock *b = Block(port);
    if (b == nullptr || m == nullptr) {
        return SONY_RESULT_ERROR_ARG;
    }
    sony_demod_context *d = &b->demod;
    // Each read keeps its own result code, and a failure does not stop the later ones. Only the
    // sync result is returned, so a return of 0 can come with a failed snrRc; check the matching
    // code before using a value.
    m->syncRc = sony_demod_atsc_monitor_SyncStat(d, &m->vqLock, &m->agcLock, &m->tsLock, &m->unlockDetected);
    m->ifAgcRc = sony_demod_atsc_monitor_IFAGCOut(d, &m->ifAgc);
    m->carrierRc = sony_demod_atsc_monitor_CarrierOffset(d, &m->carrierOffsetHz);
    m->samplingRc = sony_demod_atsc_monitor_SamplingOffset(d, &m->samplingOffset);
    m->snrRc = sony_demod_atsc_monitor_SNR(d, &m->snr);
    m->berRc = sony_demod_atsc_monitor_PreRSBER(d, &m->preRsBer);
    m->serRc = sony_demod_atsc_monitor_PreRSSER(d, &m->preRsSer);
    m->werRc = sony_demod_atsc_monitor_PostRSWER(d, &m->postRsWer);
    m->packetRc = sony_demod_atsc_monitor_PacketError(d, &m->packetError);
    return static_cast<u32>(m->syncRc);
}

u32 Cxd682xChipSignal(u8 port, TunerStatus *status)
{
    if (status == nullptr) {
        return TUNER_BAD_PORT;
    }
    Cxd682xMonitors_st m{};
    // On failure the caller's status is left as it was. On success only the lock and the SNR are
    // written, so a raw 25300 becomes 25.3.
    if (Cxd682xChipReadMonitors(port, &m) != SONY_RESULT_OK) {
        return 1;
    }
    status->u8Lock = m.vqLock != 0 && m.agcLock != 0 && m.tsLock != 0 ? 1 : 0;
    // The SNR (10^-3 dB) is this front end's C/N; a failed read is no figure.
    status->fSNR = m.snrRc == SONY_RESULT_OK ? static_cast<float>(m.snr) / 1000.0F : std::nanf("");
    return 0;
}

u32 Cxd682xChipSleep(u8 port)
{
    Cxd682xPortBlock *b = Block(port);
    return b != nullptr ? static_cast<u32>(sony_integ_Sleep(&b->integ)) : static_cast<u32>(SONY_RESULT_ERROR_ARG);
}

u32 Cxd682xChipReadRfLevel(u8 port, s32 *milliDbm)
{
    Cxd682xPortBlock *b = Block(port);
    return b != nullptr ? static_cast<u32>(sony_integ_atsc_monitor_RFLevel(&b->integ, milliDbm))
                        : static_cast<u32>(SONY_RESULT_ERROR_ARG);
}

u32 Cxd682xChipLogMonitors(u8 port)
{
    Cxd682xMonitors_st m{};
    const u32 rc = Cxd682xChipReadMonitors(port, &m);
    // Gives either the number or the name of the error, as text. It returns the caller's buffer so
    // that the call can stand directly as a %s argument.
    auto show = [](s32 result, long long value, char *buf, size_t size) {
        if (result == SONY_RESULT_OK) {
            std::snprintf(buf, size, "%lld", value);
        } else {
            std::snprintf(buf, size, "%s", sony_ResultName(result));
        }
        return buf;
    };
    // One buffer per value: all arguments of a log call are evaluated before formatting, so a
    // shared buffer would print the same text several times.
    char a[32], c[32], s[32], n[32], b1[32], b2[32], w[32], p[32];
    LOG_AT("DEBUG", "TUNER", "CH%d SyncStat VQ %u AGC %u TS %u unlock %u (%s)\n", port, m.vqLock, m.agcLock, m.tsLock,
           m.unlockDetected, sony_ResultName(m.syncRc));
    LOG_AT("DEBUG", "TUNER", "CH%d IF AGC %s, carrier offset %s Hz, sampling offset %s x1e-2 ppm\n", port,
           show(m.ifAgcRc, m.ifAgc, a, sizeof(a)), show(m.carrierRc, m.carrierOffsetHz, c, sizeof(c)),
           show(m.samplingRc, m.samplingOffset, s, sizeof(s)));
    LOG_AT("DEBUG", "TUNER", "CH%d SNR %s x1e-3 dB, pre-RS BER %s SER %s x1e-7, post-RS WER %s x1e-6, packet error %s\n",
           port, show(m.snrRc, m.snr, n, sizeof(n)), show(m.berRc, m.preRsBer, b1, sizeof(b1)),
           show(m.serRc, m.preRsSer, b2, sizeof(b2)), show(m.werRc, m.postRsWer, w, sizeof(w)),
           show(m.packetRc, m.packetError, p, sizeof(p)));
    return rc;
}
