// Fuzz target: the section parsers. Input: a selector byte (the table), then
// one section. Records start filled with 0xAA. A section that parses is built
// again into a buffer of exactly the size the builder asks for and parsed
// once more: the second record must read as the first.
#include "board/param.h"
#include "section/sitable.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"
#include "tests/section/si_records.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

bool FuzzInit()
{
    FuzzQuietInit("si-fuzz");
    SetCatSameSystemIdEn(1);  // every parsed CA entry goes out again
    return true;
}

template <class T, int kSlot = 0>
T &Dirty()
{
    static auto rec = std::make_unique<T>();
    std::memset(static_cast<void *>(rec.get()), 0xAA, sizeof(T));
    return *rec;
}

void Check(bool ok)
{
    if (!ok) __builtin_trap();
}

// The builder's whole output in a buffer of exactly its size.
template <class Build>
std::vector<u8> Rebuild(Build build, u32 *rc)
{
    std::vector<u8> big(65535);
    u16 n = 0;
    *rc = build(big.data(), static_cast<u16>(big.size()), &n);
    if (*rc != 0) return {};
    std::vector<u8> exact(n);
    u16 again = 0;
    Check(build(exact.data(), n, &again) == 0 && again == n);
    Check(std::memcmp(exact.data(), big.data(), n) == 0);
    return exact;
}

// What an SDT record rebuilds to: a service without names goes out without
// its service descriptor (header fields lost), an empty one not at all.
void NormaliseSDT(SDTInfo_st &r)
{
    u16 kept = 0;
    for (u32 i = 0; i < r.u16ServiceNum; ++i) {
        SDTServiceInfo_st s = r.arstService[i];
        if (s.u8ProviderNameLength == 0 && s.u8ServiceNameLength == 0) {
            if (s.u16OtherInfoLen == 0) continue;
            s.u16ServiceId = 0;
            s.u8ServiceType = 0;
            s.u8FreeCAMode = s.u8RunningStatus = s.u8EITScheduleFlag = s.u8EITPresentFollowingFlag = 0;
        }
        r.arstService[kept++] = s;
    }
    r.u16ServiceNum = kept;
}

void FuzzSDT(const u8 *s, u16 n)
{
    SDTInfo_st &a = Dirty<SDTInfo_st>();
    if (SIP_ParseSDT(s, n, &a) != 0) return;
    NormaliseSDT(a);
    if (a.u16ServiceNum == 0) return;
    u32 rc = 0;
    const auto out = Rebuild([&](u8 *b, u16 len, u16 *o) { return SIP_ConstructSDT(&a, len, b, o); }, &rc);
    Check(rc == 0);
    static auto merged = std::make_unique<SDTInfo_st>();
    static auto part = std::make_unique<SDTInfo_st>();
    merged->u16ServiceNum = 0;
    for (const auto &sec : sirec::Sections(out.data(), static_cast<u32>(out.size()))) {
        Check(sec.size() <= SIP_PSI_SECTION_MAX);
        Check(SIP_ParseSDT(sec.data(), static_cast<u16>(sec.size()), part.get()) == 0);
        Check(merged->u16ServiceNum + part->u16ServiceNum <= SIP_SDT_SERVICE_MAX);
        std::memcpy(merged->arstService + merged->u16ServiceNum, part->arstService,
                    part->u16ServiceNum * sizeof(SDTServiceInfo_st));
        const u16 count = static_cast<u16>(merged->u16ServiceNum + part->u16ServiceNum);
        merged->u16OriginalNetworkId = part->u16OriginalNetworkId;
        merged->u16TransportStreamId = part->u16TransportStreamId;
        merged->u8VersionNum = part->u8VersionNum;
        merged->u16ServiceNum = count;
    }
    merged->u8LastSectionNum = a.u8LastSectionNum;
    Check(!sirec::Compare(a, *merged, false, false));
}

template <class T, class Parse, class Build>
void RoundTrip(const u8 *s, u16 n, Parse parse, Build build)
{
    T &a = Dirty<T>();
    if (parse(s, n, &a) != 0) return;
    u32 rc = 0;
    const auto out = Rebuild([&](u8 *b, u16 len, u16 *o) { return build(&a, len, b, o); }, &rc);
    if (rc != 0) return;  // a refused record: nothing to compare
    T &b = Dirty<T, 1>();
    Check(parse(out.data(), static_cast<u16>(out.size()), &b) == 0);
    if constexpr (std::is_same_v<T, BATInfo_st>)
        Check(!sirec::Compare(a, b, false, false));  // the section size is the rebuilt one
    else
        Check(!sirec::Compare(a, b));
}

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = FuzzInit();
    (void)ready;
    if (size < 1 || size > 4200) return 0;
    const u8 selector = data[0];
    // The section in a heap buffer of its own size, so a read past it is caught.
    const std::vector<u8> section(data + 1, data + size);
    const u8 *s = section.data();
    const u16 n = static_cast<u16>(section.size());
    switch (selector % 11) {
    case 0:
        RoundTrip<PATInfo_st>(s, n, SIP_ParsePAT, SIP_ConstructPAT);
        break;
    case 1: {
        PMTInfo_st &a = Dirty<PMTInfo_st>();
        if (SIP_ParsePMT(s, n, &a) != 0) break;
        Check(std::memcmp(&a.u32CRC, s + (((s[1] & 0x0F) << 8 | s[2]) - 1), 4) == 0);
        u32 rc = 0;
        const auto out = Rebuild([&](u8 *b, u16 len, u16 *o) { return SIP_ConstructPMT(&a, len, b, o); }, &rc);
        Check(rc == 0);
        PMTInfo_st &b = Dirty<PMTInfo_st, 1>();
        Check(SIP_ParsePMT(out.data(), static_cast<u16>(out.size()), &b) == 0);
        Check(!sirec::Compare(a, b, false, false));
        break;
    }
    case 2:
        RoundTrip<CATInfo_st>(s, n, SIP_ParseCAT, SIP_ConstructCAT);
        break;
    case 3:
        FuzzSDT(s, n);
        break;
    case 4:
    case 5: {
        NITInfo_st &a = Dirty<NITInfo_st>();
        a.u16TransportStreamNum = static_cast<u16>(selector >> 4);
        (void)SIP_ParseNIT(s, n, &a, selector % 11 == 4 ? 0 : 1);
        Check(a.u16TransportStreamNum <= SIP_NIT_TS_MAX || selector % 11 == 5);
        break;
    }
    case 6:
        RoundTrip<BATInfo_st>(s, n, SIP_ParseBAT, SIP_ConstructBAT);
        break;
    case 7: {
        TOTInfo_st a{}, b{};
        if (SIP_ParseTOT(s, n, &a, 0) != 0) break;
        u8 out[300];
        u16 len = 0;
        if (SIP_ConstructTOT(&a, sizeof out, out, &len) != 0) break;
        Check(SIP_ParseTOT(out, len, &b, 0) == 0);
        Check(a.u8SectionLength == b.u8SectionLength && a.u8DescriptorLength == b.u8DescriptorLength &&
              std::memcmp(a.aru8UTCTime, b.aru8UTCTime, 5) == 0);
        if (a.u8DescriptorLength >= 13) Check(!sirec::Compare(a, b));
        break;
    }
    case 8:
        RoundTrip<MGTInfo_st>(s, n, SIP_ParseMGT, SIP_ConstructMGT);
        break;
    default: {
        const u8 tableId = selector % 11 == 9 ? SIP_TVCT_TABLE_ID : SIP_CVCT_TABLE_ID;
        VCTInfo_st &a = Dirty<VCTInfo_st>();
        if (SIP_ParseVCT(s, n, tableId, &a) != 0 || a.u8ChannelsNum == 0) break;
        u32 rc = 0;
        const auto out =
            Rebuild([&](u8 *b, u16 len, u16 *o) { return SIP_ConstructVCT(&a, tableId, len, b, o); }, &rc);
        Check(rc == 0 && sirec::Sections(out.data(), static_cast<u32>(out.size())).size() == 1);
        VCTInfo_st &b = Dirty<VCTInfo_st, 1>();
        Check(SIP_ParseVCT(out.data(), static_cast<u16>(out.size()), tableId, &b) == 0);
        Check(!sirec::Compare(a, b));
        break;
    }
    }
    return 0;
}

// Web commands rebuild the output PSI and parse NIT sections on a web server
// worker, the smallest stack the parsers and builders run on.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_WEB_WORKER, OneInput, data, size);
}
