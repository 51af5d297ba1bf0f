/*
 * Checks the tag table against the record structs it describes: chosen tags must name the right
 * array, offset and width, and chosen rows must stand at fixed positions. Both tests find their
 * rows through OID_FindTag, and the second also needs the returned pointer to lie inside
 * g_arstOidTable.
 */
#include "snapshot/oidtable.h"

#include "tsmodel/records.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>

namespace {

// Rows against the TS model's own field names: the table and the records
// must name the same bytes.
TEST(OidTable, RowsLieOnTheModelsFields)
{
    struct Row {
        u16 oid;
        OidArray_en array;
        size_t offset, width;
    };
    // Offsets come from offsetof, so moving a model field without its table row fails here. The
    // last two rows are sizes and not record fields: offsets 8 and 16 are the third and fifth
    // 4-byte counts of their block.
    const Row rows[] = {
        {93, OID_OUT_TS, offsetof(OutputTS_st, u16TSID), 2},
        {95, OID_OUT_TS, offsetof(OutputTS_st, u8Valid), 1},
        {420, OID_OUT_TS, offsetof(OutputTS_st, u16PSIChannel), 2},
        {421, OID_OUT_TS, offsetof(OutputTS_st, u32VCTType), 4},
        {430, OID_OUT_TS, offsetof(OutputTS_st, u16EMMSelectIndex), 2},
        {145, OID_OUT_PROG, offsetof(OutputProg_st, arServiceName), 32},
        {154, OID_OUT_PROG, offsetof(OutputProg_st, aru8ProgramInfo), 188},
        {365, OID_OUT_PROG, offsetof(OutputProg_st, u16ProgOrgNetworkID), 2},
        {182, OID_OUT_PID, offsetof(OutputPID_st, u32NextIndex), 4},
        {188, OID_OUT_PID, offsetof(OutputPID_st, u16PID), 2},
        {196, OID_OUT_PID, offsetof(OutputPID_st, u8FilterFlag), 1},
        {209, OID_OUT_TABLE, offsetof(InputTable_st, aru8Section), 1024},
        {210, OID_OUT_TABLE, offsetof(InputTable_st, u8ChangeFlag), 1},
        {216, OID_OUT_DESC, offsetof(InputDesc_st, aru8Descriptor), 1024},
        {388, OID_OUT_DESC, offsetof(InputDesc_st, u8SrcSlot), 1},
        {249, OID_IN_TS, offsetof(InputTS_st, aru32DestChannel), 128},
        {254, OID_IN_TS, offsetof(InputTS_st, u8CAMIndex), 1},
        {271, OID_IN_PROG, offsetof(InputProg_st, u8CAMIndex), 1},
        {406, OID_IN_PROG, offsetof(InputProg_st, u32BissDescrambleFlag), 4},
        {318, OID_IN_PID, offsetof(InputPID_st, u8CAMIndex), 1},
        {329, OID_IN_PID, offsetof(InputPID_st, u16NewPID), 2},
        {330, OID_IN_PID, offsetof(InputPID_st, u8FilterFlag), 1},
        {344, OID_IN_TABLE, offsetof(InputTable_st, aru8Section), 1024},
        {405, OID_IN_DESC, offsetof(InputDesc_st, u8SrcSlot), 1},
        {224, OID_OUT_COUNT, 8, 4},
        {357, OID_IN_COUNT, 16, 4},
    };
    for (const Row &r : rows) {
        const OidTag_st *t = OID_FindTag(r.oid);
        // Has to stop the test, since the lines below read through the pointer.
        ASSERT_NE(t, nullptr) << r.oid;
        EXPECT_EQ(t->enArray, r.array) << r.oid;
        EXPECT_EQ(t->u16Offset, r.offset) << r.oid;
        EXPECT_EQ(t->u16Width, r.width) << r.oid;
    }
    // A tag without a row gives a null pointer, whether it falls in a gap between tags (121) or
    // below the lowest one (91).
    EXPECT_EQ(OID_FindTag(121), nullptr);
    EXPECT_EQ(OID_FindTag(91), nullptr);
}

// The rows whose order differs from their offsets keep the table's order:
// the file's record order depends on it.
TEST(OidTable, OrderOfTheOutOfPlaceRows)
{
    // Subtracting the table's start turns the pointer into a row index. The tag must exist, as a
    // null result would make the subtraction meaningless.
    auto pos = [](u16 oid) { return OID_FindTag(oid) - g_arstOidTable.data(); };
    EXPECT_EQ(pos(371), 0);
    EXPECT_EQ(pos(420), pos(419) + 1);
    EXPECT_EQ(pos(421), pos(420) + 1);
    EXPECT_EQ(pos(430), pos(421) + 1);
    EXPECT_EQ(pos(196), pos(195) + 1);
    EXPECT_EQ(pos(361), pos(196) + 1);
    EXPECT_EQ(pos(210), pos(209) + 1);
    EXPECT_EQ(pos(331), pos(330) + 1);
    // The sum is 158, so 158 rows stand before tag 222.
    EXPECT_EQ(pos(222), 48 + 54 + 27 + 15 + 14);
    // Index 306 is the last of the 307 rows.
    EXPECT_EQ(pos(357), 306);
}

} // namespace
