// Trap texts: every event code of the table, the codes beside them, and the
// index flag's bit on both sides.
#include "snmp/snmpd.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SnmpTrapRows, EveryEventHasItsText)
{
    const struct {
        u32 event;
        const char *text;
    } rows[] = {
        {16, "Input channel is lock! Channel number is:"},   {17, "Input channel is unlock! Channel number is:"},
        {32, "Output channel is lock! Channel number is:"},  {33, "Output channel is unlock! Channel number is:"},
        {34, "Output BitRate is normal! Channel number is:"}, {35, "Output BitRate is overflow! Channel number is:"},
        {19, "CAM1 Descramble success!"},                     {20, "CAM1 Descramble fail!"},
    };
    for (const auto &r : rows) {
        char text[96] = {};
        ASSERT_EQ(ALARM_GetInfo(r.event, 0, text, sizeof text), 0u) << r.event;
        EXPECT_EQ(std::string(text), r.text) << r.event;
        // Bit 0x80 of the index refuses; 0x7F is an index like any other.
        EXPECT_NE(ALARM_GetInfo(r.event, 0x80, text, sizeof text), 0u) << r.event;
        EXPECT_EQ(ALARM_GetInfo(r.event, 0x7F, text, sizeof text), 0u) << r.event;
    }
    for (u32 event : {0u, 15u, 18u, 21u, 31u, 36u, 255u}) {
        char text[96] = {};
        EXPECT_NE(ALARM_GetInfo(event, 0, text, sizeof text), 0u) << event;
    }
}

}  // namespace
