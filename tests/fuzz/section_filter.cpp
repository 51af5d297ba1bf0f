// Feeds arbitrary packet sequences to the section filter's acceptance of one
// packet: no read or write outside the packet and the buffer, the collected
// count never beyond the section, and a completed section always whole with
// a good CRC.
#include "core/log.h"
#include "core/tools.h"
#include "scan/scanner.h"
#include "tests/fuzz/fuzz_thread.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

static int OneInput(const uint8_t *data, size_t size)
{
    if (size < 8) return 0;
    // The wanted filter comes from the first bytes, so PMT and SI PIDs alike are met.
    TSPFilterWant_st want{0, static_cast<u16>((data[0] << 8 | data[1]) & 0x1FFF), data[2], data[3],
                          static_cast<u16>(data[4] << 8 | data[5]), static_cast<u8>(data[6] & 1),
                          static_cast<u8>(data[7] & 1)};
    const u32 bufLen = 8 + (static_cast<u32>(data[6]) * 4) % 1017;
    data += 8;
    size -= 8;
    // The buffer is exactly bufLen long, so a write past it is caught.
    std::unique_ptr<u8[]> buf(new u8[bufLen]);
    TSPSectionFilter_st st;
    u8 last = 0;
    for (size_t at = 0; at + TSP_TS_PACKET_LEN <= size; at += TSP_TS_PACKET_LEN) {
        std::vector<u8> pkt(data + at, data + at + TSP_TS_PACKET_LEN);
        const TSPFilterVerdict_en v = TSP_SectionFilterAccept(st, want, pkt.data(), buf.get(), bufLen, &last);
        if (st.u8WaitStart == 0 && st.u16Collected >= 8 && st.u16Collected > st.u16SectionLen + 3u) std::abort();
        if (v == TSP_FILTER_COMPLETE) {
            if (st.u16SectionLen + 3u > bufLen || Common_CRCCalculate(buf.get(), st.u16SectionLen + 3u, 0) != 0)
                std::abort();
            st = TSPSectionFilter_st{};
        } else if (v == TSP_FILTER_CRC_ERROR) {
            st = TSPSectionFilter_st{};
        }
    }
    return 0;
}

// The PMT monitor and scan threads run the section filter.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
