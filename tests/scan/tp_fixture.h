#pragma once
// The table-parser tests: table messages built from sections, and a store
// that lives for one test.
#include "board/streamid.h"
#include "monitor_fixture.h"
#include "scan/tp_store.h"

#include <memory>
#include <vector>

namespace scantest {

// The data of a table message: the last section number, then each section
// with its big-endian size.
inline Bytes TableData(const std::vector<Bytes> &sections, int last = -1)
{
    Bytes d{static_cast<u8>(last < 0 ? sections.size() - 1 : static_cast<size_t>(last))};
    for (const Bytes &s : sections) {
        d.push_back(static_cast<u8>(s.size() >> 8));
        d.push_back(static_cast<u8>(s.size()));
        d.insert(d.end(), s.begin(), s.end());
    }
    return d;
}

inline std::unique_ptr<TBPMsg_st> Msg(u8 op, u16 stream, const Bytes &data)
{
    auto m = std::make_unique<TBPMsg_st>();
    m->u8Op = op;
    m->u16StreamId = stream;
    m->u16DataSize = static_cast<u16>(data.size());
    std::copy(data.begin(), data.end(), m->aru8Data);
    return m;
}

inline u32 Deliver(u8 op, u16 channel, const std::vector<Bytes> &sections, int last = -1)
{
    auto m = Msg(op, TSP_InputChannel2StreamID(channel), TableData(sections, last));
    return TBP_ParseSection(m.get());
}

inline Bytes Sdt(u16 tsid, u8 number, u8 last, u16 sid)
{
    // One service with its service descriptor.
    Bytes body{0x00, 0x01, 0xFF, static_cast<u8>(sid >> 8), static_cast<u8>(sid), 0xFC, 0x80, 0x07,
               0x48, 0x05, 0x01, 0x01, 'P', 0x01, 'N'};
    return Section(0x42, tsid, number, last, body);
}

inline Bytes Nit(u16 nid, u8 number, u8 last)
{
    Bytes body{0xF0, 0x00, 0xF0, 0x00};
    return Section(0x40, nid, number, last, body);
}

class TableParserTest : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(SetUpCard(kBoardDvbc));
        ASSERT_EQ(TBP_InitTableInfo(), 0u);
    }
    void TearDown() override
    {
        TBP_FreeTableInfo();
        MonitorTest::TearDown();
    }
    static TBPTableInfo_st &S() { return *TBP_GetTableInfo(); }
};

}  // namespace scantest
