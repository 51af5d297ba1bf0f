#pragma once
// The TS-over-IP parameter block (image of "tuner_s2_tsip.config"): its
// layout and the two copies, the live one and the web's editing copy, zero at
// start. Routing restores, stores and applies it; the SI insertion reads its
// PSI interval, and the card's status and LED views read it too.
#include "core/types.h"

#include <cstddef>
#include <type_traits>

constexpr u32 TSIP_CHANNELS = 128;

#pragma pack(push, 1)
struct TsipOutputParams {
    u8 enable[TSIP_CHANNELS];      // 0: 1 = the channel's output is on
    u16 sport[TSIP_CHANNELS];      // 128
    u32 ip[TSIP_CHANNELS];         // 384
    u16 dport[TSIP_CHANNELS];      // 896
    u8 protocol[TSIP_CHANNELS];    // 1152
    u16 TSPN[TSIP_CHANNELS];       // 1280
    u16 rate[TSIP_CHANNELS];       // 1536
    u8 ENMac[TSIP_CHANNELS];       // 1792
    u32 mac1[TSIP_CHANNELS];       // 1920: first four MAC bytes, most significant first
    u32 mac2[TSIP_CHANNELS];       // 2432: last two MAC bytes in the low half
    u16 interval;                  // 2944: PSI interval, ms
    u8 aru8AddrType[TSIP_CHANNELS];     // 2946: 1 multicast, 2 unicast, 0 not decided
    u8 aru8MacResolved[TSIP_CHANNELS];  // 3074: unicast only, 1 = MAC learnt by ARP
    u8 networkenable;              // 3202
    u8 reserved3203;
    u32 ipaddress;                 // 3204
    u32 netmask;                   // 3208
    u32 gateway;                   // 3212
    u8 reserved3216[4];
    u8 dataport[TSIP_CHANNELS];    // 3220
    u8 delpackage;                 // 3348
    u8 aru8SIEnable[TSIP_CHANNELS];  // 3349: the web's SI enable byte per output channel
    u8 reserved3477[71];
};
#pragma pack(pop)
static_assert(sizeof(TsipOutputParams) == 3548);
static_assert(std::is_trivially_copyable_v<TsipOutputParams>);
static_assert(offsetof(TsipOutputParams, sport) == 128);
static_assert(offsetof(TsipOutputParams, ip) == 384);
static_assert(offsetof(TsipOutputParams, dport) == 896);
static_assert(offsetof(TsipOutputParams, protocol) == 1152);
static_assert(offsetof(TsipOutputParams, TSPN) == 1280);
static_assert(offsetof(TsipOutputParams, rate) == 1536);
static_assert(offsetof(TsipOutputParams, ENMac) == 1792);
static_assert(offsetof(TsipOutputParams, mac1) == 1920);
static_assert(offsetof(TsipOutputParams, mac2) == 2432);
static_assert(offsetof(TsipOutputParams, interval) == 2944);
static_assert(offsetof(TsipOutputParams, aru8AddrType) == 2946);
static_assert(offsetof(TsipOutputParams, aru8MacResolved) == 3074);
static_assert(offsetof(TsipOutputParams, networkenable) == 3202);
static_assert(offsetof(TsipOutputParams, ipaddress) == 3204);
static_assert(offsetof(TsipOutputParams, netmask) == 3208);
static_assert(offsetof(TsipOutputParams, gateway) == 3212);
static_assert(offsetof(TsipOutputParams, dataport) == 3220);
static_assert(offsetof(TsipOutputParams, delpackage) == 3348);
static_assert(offsetof(TsipOutputParams, aru8SIEnable) == 3349);

TsipOutputParams *Parameter_GetTsipParamsHandle();
TsipOutputParams *Parameter_GetTsipParamsHandle_Web();
