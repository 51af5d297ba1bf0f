#pragma once
// TS-over-IP emitter of the simulated FPGA: for each output stream whose
// address, MAC and pacing entries are set it sends UDP datagrams of TSPN
// (register 312) × 188 bytes from the source port of register 268 at the
// paced rate: the feed packets the mux and bypass tables route there (PIDs
// remapped), each SI packet image the insertion recorder was handed for the
// stream once and as handed over (its continuity counter included), nulls to
// fill. Only destinations in 127.0.0.0/8 are sent to; another one is
// journalled once in "var/sim/tsip.jsonl" and never sent. Register 310 picks
// plain UDP (0) or RTP (1). One cycle function, and a thread that the
// simulated card starts when the profile's "tsip_emit" is true.
#include "core/types.h"

inline constexpr const char *SIM_TSIP_JOURNAL_PATH = "/var/sim/tsip.jsonl";

// Forgets the streams' plans, pacing, queues and sockets.
void SimTsip_Reset();
// Sends the datagrams due at the time (steady clock, ns); their number.
u32 SimTsip_Cycle(u64 nowNs);
// Starts the thread once: it sleeps until the next datagram is due (with no
// stream to send, until the tables may have changed).
void SimTsip_Start();
