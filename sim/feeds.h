#pragma once
// Transport-stream sources of the simulated FPGA, keyed by the 10-bit stream
// id the software writes (input n is 252 + n, 248 + n on the free-to-air
// card; CAM outputs 250/251). A feed is an MPEG-TS file named in the profile
// or a packet vector made by a test, indexed once when it is set. The section
// scanners (sim/fpga_scan.cpp) and the counters (sim/fpga_counters.cpp) read
// their answers from here. Every call takes the simulated FPGA's lock.
#include "core/types.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

constexpr u32 SIM_TS_PACKET = 188;
constexpr u32 SIM_PIDS = 8192;
constexpr u32 SIM_STREAM_IDS = 1024;
constexpr u16 SIM_NULL_PID = 0x1FFF;

using SimTsPacket = std::array<u8, SIM_TS_PACKET>;

struct SimFeed_st {
    std::vector<SimTsPacket> packets;             // in file order
    std::array<std::vector<u32>, SIM_PIDS> byPid; // packet numbers of each PID
    std::array<u32, SIM_PIDS / 32> presence;      // bit b of word w: PID 32w + b present
    std::array<u32, SIM_PIDS> ccErrors;           // continuity errors per PID, first pass
    u32 nullCount;
    u32 scrambledCount;
    u32 ccErrorTotal;
    u32 bitrate;        // bit/s: from the profile or the test, else from the PCR
    u16 pcrPid;         // SIM_PIDS when no PCR was found
    u64 lapPcr;         // 27 MHz ticks one pass of the feed lasts by its PCR, 0 without one
    std::array<u8, SIM_PIDS> lapCc;  // how far each PID's counter runs in one pass, mod 16
    std::string source; // file path, or "" for a test vector
};

// Results of the feed setters.
constexpr u32 SIM_FEED_OK = 0;
constexpr u32 SIM_FEED_UNREADABLE = 1;  // file missing or empty
constexpr u32 SIM_FEED_NO_PACKETS = 2;  // no 188-byte packet with a sync byte
constexpr u32 SIM_FEED_BAD_STREAM = 3;  // stream id of 1024 or more

// Stream id of an input port of this simulated card (from the profile's
// board value and CAM flag).
u16 SimFeeds_StreamIdOfPort(u32 port);

// bitrate 0: measured from the PCR of the first PID that carries one.
u32 SimFeeds_LoadFile(u16 streamId, const std::string &path, u32 bitrate = 0);
u32 SimFeeds_SetPackets(u16 streamId, std::vector<SimTsPacket> packets, u32 bitrate = 0);
// No signal on that stream.
void SimFeeds_Remove(u16 streamId);
void SimFeeds_Clear();
// Null when the stream has no feed. The index stays valid while it is held.
std::shared_ptr<const SimFeed_st> SimFeeds_Get(u16 streamId);

// A feed plays in a loop, as a real input goes on: the packet as it goes
// out in pass `lap` (0: the first) has its PCR and continuity counter run on
// from the pass before, so a receiver sees no jump where the file starts again.
void SimFeeds_ContinuePacket(SimTsPacket &p, const SimFeed_st &feed, u64 lap);

// Builds the index of a packet vector (also used by tests on their vectors).
std::shared_ptr<SimFeed_st> SimFeeds_Index(std::vector<SimTsPacket> packets, u32 bitrate);

// Forgets every feed and loads the profile's feeds again. SimFpga_Reset runs
// it through SimFpgaScan_Reset, before the scanners (512-555) and the
// counters (576-585, 599-601) claim their registers.
void SimFeeds_Install();

// ---- Test controls of the counters ----
// A set override wins over the value derived from the feed.
// Registers 584/585 for the source selected in 583 (and 600 for 599).
void SimCounters_SetSourceCounts(u32 source, u32 total, u32 effective);
// Register 600 for the source selected in 599; wins over the source counts.
void SimCounters_SetMonitorRate(u32 source, u32 rate);
// Registers 581/582 of a PID in the stream selected in 577.
void SimCounters_SetPidCounts(u32 stream, u16 pid, u32 count, u32 presenceWord);
void SimCounters_ClearOverrides();
