#pragma once
// TS-over-IP outputs: the parameter block's restore and store (its layout and
// copies are board/tsip_params.h), the output channel programming and the ARP
// thread.
#include "board/tsip_params.h"
#include "core/types.h"

#include <atomic>
#include <mutex>

struct FpgaChannelRoute_st;

constexpr const char *TSIP_PARAM_FILE = "/ombrix_data/tuner_s2_tsip.config";
constexpr u8 TSIP_ADDR_MULTICAST = 1;
constexpr u8 TSIP_ADDR_UNICAST = 2;
constexpr u16 TSIP_DEFAULT_SPORT = 1000;
constexpr u32 TSIP_DEFAULT_IP = 0xE30A1E01;  // 227.10.30.1, + channel
constexpr u16 TSIP_DEFAULT_DPORT = 1234;
constexpr u16 TSIP_DEFAULT_TSPN = 7;
// What the block's fields may hold, read by its load check and by every
// setter, so that nothing acknowledged is refused at the next start. The
// hardware sends channel 0's packet count for every channel.
constexpr u8 TSIP_ENABLE_MAX = 1;
constexpr u8 TSIP_NETWORKENABLE_MAX = 1;
constexpr u16 TSIP_TSPN_MIN = 1;
constexpr u16 TSIP_TSPN_MAX = 7;
constexpr u16 TSIP_DEFAULT_RATE = 2500;      // 10 kbit/s units
constexpr u16 TSIP_DEFAULT_INTERVAL = 100;   // ms
constexpr u32 TSIP_ERR_THREAD = 1282;

// 1 while a new block is being applied: the ARP thread then waits.
extern std::atomic<u8> g_isSetTsipParameter;

// Guards the live block and the editing copy; every reader or writer of
// either takes it (recursive: programming a channel runs inside an apply).
std::recursive_mutex &TSIP_GetBlockLock();
// Counts every programming of a channel, so a late ARP answer can tell that
// the channel was programmed again meanwhile.
u32 TSIP_GetChannelGeneration(u16 outputChannel);

// Stream number of an output channel in the FPGA's tables, and the number of
// channels the loops handle (never above 128).
u8 TSIP_StreamOfChannel(u16 outputChannel);
u32 TSIP_ChannelCount();
u32 TSIP_VlanWord(u8 dataport);
// The two rate words, each divides by the rate (1 and above).
u32 TSIP_PacingWord(u8 tspn, u32 fixedRate, u32 rate);
u32 TSIP_PcrRateWord(u32 rate);
// Multicast MAC words of a group address: 01:00:5E and its low 23 bits.
void TSIP_MulticastMac(u32 address, u32 *word1, u32 *word2);

void TSIP_ParamInit();
// 0, or the write's code (logged).
u32 TSIP_StoreParam();
// Restores the block from the file (or the defaults, then "oid.json"); 0.
u32 TSIP_RestoreParam();
void TSIP_InitializeParameter();
void TSIP_InitializeIPBypassParameter();
// The same at the end of a mux pass: the block has not changed, so a unicast
// channel whose MAC is learnt keeps it and stays on.
void TSIP_RefreshIPBypassParameter();
void TSIP_ModfiyOutputParameter(const TsipOutputParams *block);
void TSIP_SetOutputChannel(u16 outputChannel);
void TSIP_SetOutputIpAddr(u32 vlanWord, u32 address, u8 stream);
void TSIP_SetOutputMac(u32 macHigh, u32 macLow, u16 port, u8 stream);
void TSIP_SetOutputVlanIpAddr(u32 address, u8 stream);
void TSIP_SetOutputVlanTag(u32 vlanWord, u8 stream);
void TSIP_DisableOutputIp(u16 outputChannel, u32 stream);
void TSIP_SetDdrAndPcrRateInfo(u8 stream, u32 tspn, u32 fixedRate, u32 rate);
void TSIP_DisableDdrAndPcrRateInfo(u8 stream);
void TSIP_InitDDRRate();
void TSIP_SetInputLUTDDRInfo(u8 entry);
// How the FPGA reads an output channel's rate: its output TS's bypass flag,
// the packet dropping and the configured rate (the FPGA accessors' output
// source, installed at start-up). 0, or 1 when the channel has no output TS.
// Runs under the bit-rate lock, so it takes no lock itself.
u32 TSIP_GetChannelRoute(u16 outputChannel, FpgaChannelRoute_st *route);

// Starts the unicast ARP thread; 0, or 1282.
u32 TSIP_UniCastARPRequest_Start();
