// Shared web helpers: hexadecimal, BCD, descriptor loops, character replace,
// the DVB text conversions and their shared buffer.
#include "web/web_common.h"

#include "board/resource.h"
#include "devices/fpga.h"
#include "routing/dest.h"

#include <gtest/gtest.h>

#include <cJSON.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Json = std::unique_ptr<cJSON, void (*)(cJSON *)>;

TEST(WebCommon, HexAndBcd)
{
    EXPECT_EQ(ConvertHexChar('g'), 255);
    EXPECT_EQ(_web_hexPairToByte("1f"), 31);
    EXPECT_EQ(_web_hexPairToByte("A"), 10);
    EXPECT_EQ(_web_hexPairToByte(""), 0);
    EXPECT_EQ(_web_hexPairToByte(nullptr), 0);
    EXPECT_EQ(_web_decToBcd(1234), 0x1234u);
    EXPECT_EQ(_web_decToBcd(123456789), 0x23456789u);  // the ninth digit is dropped
    EXPECT_EQ(_web_bcdToDec(0x1234), 1234u);
    EXPECT_EQ(_web_bcdToDec(0x1A), 20u);  // a nibble above 9 counts as it is
}

struct Item {
    std::string tag, data;
    double length;
};

std::vector<Item> Parse(const std::vector<u8> &loop, Json *out = nullptr)
{
    Json array(cJSON_CreateArray(), cJSON_Delete);
    EXPECT_EQ(_web_parseDescriptor(loop.data(), static_cast<u32>(loop.size()), array.get()), 0u);
    std::vector<Item> items;
    const cJSON *it = nullptr;
    cJSON_ArrayForEach(it, array.get())
    {
        items.push_back({cJSON_GetObjectItem(it, "tag")->valuestring, cJSON_GetObjectItem(it, "data")->valuestring,
                         cJSON_GetObjectItem(it, "length")->valuedouble});
    }
    if (out != nullptr) *out = std::move(array);
    return items;
}

TEST(WebCommon, SatelliteDeliveryDescriptorGivesItsFigures)
{
    // frequency 01175000, orbital position 0192, west/east and polarisation
    // byte, symbol rate 0275000 with FEC nibble 3.
    const std::vector<u8> loop = {0x43, 11, 0x01, 0x17, 0x50, 0x00, 0x01, 0x92, 0x81, 0x02, 0x75, 0x00, 0x03};
    Json array(nullptr, cJSON_Delete);
    const auto items = Parse(loop, &array);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].tag, "43");
    EXPECT_EQ(items[0].data, "0117500001928102750003");
    EXPECT_EQ(items[0].length, 11);
    const cJSON *d = cJSON_GetArrayItem(array.get(), 0);
    EXPECT_DOUBLE_EQ(cJSON_GetObjectItem(d, "frequency")->valuedouble, 11750);
    EXPECT_DOUBLE_EQ(cJSON_GetObjectItem(d, "orbitalposition")->valuedouble, 19.2);
    EXPECT_DOUBLE_EQ(cJSON_GetObjectItem(d, "symbolrate")->valuedouble, 27500);
}

TEST(WebCommon, DescriptorLoopsStopAtBrokenData)
{
    // Six zero-size descriptors: four listed, the walk stops at the fifth.
    EXPECT_EQ(Parse(std::vector<u8>(12, 0)).size(), 4u);
    // A short cable descriptor gets no delivery keys; one running past the loop is not read.
    Json array(nullptr, cJSON_Delete);
    const auto items = Parse({0x44, 2, 0xAB, 0xCD, 0x0A, 9, 1, 2}, &array);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].data, "abcd");
    EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetArrayItem(array.get(), 0), "frequency"), nullptr);
    Json notArray(cJSON_CreateObject(), cJSON_Delete);
    const u8 one[] = {1, 0};
    EXPECT_EQ(_web_parseDescriptor(one, 2, notArray.get()), 775u);
    EXPECT_EQ(_web_parseDescriptor(one, 0, array.get()), 775u);
}

TEST(WebCommon, CharacterReplace)
{
    char out[32];
    ASSERT_EQ(Web_CharacterReplace("DVB-S2/CI 4/8", out, '/', '-'), 0u);
    EXPECT_STREQ(out, "DVB-S2-CI 4-8");
    EXPECT_EQ(Web_CharacterReplace(nullptr, out, '/', '-'), 1u);
    EXPECT_EQ(Web_CharacterReplace("a", out, 0xC3, '-'), 1u);
}

TEST(WebCommon, DvbTextConversionsShareOneBuffer)
{
    const std::string news = "News";
    EXPECT_STREQ(web_UTF8ToServiceName(reinterpret_cast<const u8 *>(news.data()), 4), "News");
    const std::string cyr = "\xD0\x9F\xD1\x80\xD0\xB8";
    EXPECT_STREQ(web_UTF8ToServiceName(reinterpret_cast<const u8 *>(cyr.data()), 6), "\x01\xBF\xE0\xD8");
    const std::string cafe = "Caf\xC3\xA9";
    const char *w = web_UTF8ToServiceName(reinterpret_cast<const u8 *>(cafe.data()), 5);
    EXPECT_STREQ(w, "\x15" "Caf\xC3\xA9");
    // The next call of either overwrites the result.
    const u8 dvb[] = {0x13, 0xB0, 0xA1};
    const char *r = web_StringConvertToUTF8(dvb, 3);
    EXPECT_EQ(r, w);
    EXPECT_STREQ(r, "\xE5\x95\x8A");
    // The written text keeps 255 bytes with its selector.
    std::string hanzi;
    for (int i = 0; i < 200; ++i) hanzi += "\xE5\x95\x8A";
    EXPECT_EQ(std::string(web_UTF8ToServiceName(reinterpret_cast<const u8 *>(hanzi.data()),
                                                static_cast<u32>(hanzi.size())))
                  .size(),
              255u);
    EXPECT_STREQ(web_StringConvertToUTF8(nullptr, 3), "");
    // A network name descriptor shows its name.
    const auto items = Parse({0x40, 4, 0x15, 'N', 'e', 't'});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].data, "Net");
}

}  // namespace

namespace {

TEST(WebCommon, DestinationListNamesEachCardItsPortsAndChannels)
{
    const u8 self = static_cast<u8>(FPGA_GetSlotID());
    const u8 other = self == 7 ? 8 : 7;
    Resource_st *r = Resource_GetHandle(other);
    ASSERT_NE(r, nullptr);
    r->u8PortNum = 2;
    r->u16OutputChannelNum = 9;
    DestInfo dest{};
    dest.u8DestNum = 2;
    dest.arstDest[0].u8DestSlot = other;
    std::memcpy(dest.arstDest[0].acBoardName, "IP-OUT-01", 9);
    dest.arstDest[0].aru32DestChannel[0] = 0x5;
    dest.arstDest[0].aru32DestChannel[7] = 0x80000000u;
    dest.arstDest[0].aru32BypassChannel[0] = 0x2;
    dest.arstDest[0].aru32BypassChannel[6] = 0xFFFFFFFFu;
    dest.arstDest[1].u8DestSlot = self;
    // A name that fills all 20 bytes has no terminator of its own.
    std::memset(dest.arstDest[1].acBoardName, 'A', TSP_BOARD_NAME_LEN);
    Json o(cJSON_CreateObject(), cJSON_Delete);
    ASSERT_EQ(_web_addDestBoardList(&dest, o.get()), 0u);
    EXPECT_EQ(cJSON_GetObjectItem(o.get(), "destboardnumber")->valuedouble, 2);
    const cJSON *list = cJSON_GetObjectItem(o.get(), "destboardlist");
    ASSERT_EQ(cJSON_GetArraySize(list), 2);
    const cJSON *a = cJSON_GetArrayItem(list, 0);
    std::vector<std::string> keys;
    const cJSON *key = nullptr;
    cJSON_ArrayForEach(key, a) keys.emplace_back(key->string);
    EXPECT_EQ(keys, (std::vector<std::string>{"board", "boardname", "portnumber", "portlist", "channelnumber",
                                              "channellist", "bypasslist"}));
    EXPECT_EQ(cJSON_GetObjectItem(a, "board")->valuedouble, Web_GetWebSlot(Web_GetTQVType(), other));
    EXPECT_STREQ(cJSON_GetObjectItem(a, "boardname")->valuestring, "IP-OUT-01");
    EXPECT_EQ(cJSON_GetObjectItem(a, "portnumber")->valuedouble, 2);
    const cJSON *ports = cJSON_GetObjectItem(a, "portlist");
    ASSERT_EQ(cJSON_GetArraySize(ports), 2);
    EXPECT_EQ(cJSON_GetArrayItem(ports, 1)->valuedouble, 4) << "9 channels over 2 ports";
    EXPECT_EQ(cJSON_GetObjectItem(a, "channelnumber")->valuedouble, 9);
    const cJSON *mask = cJSON_GetObjectItem(a, "channellist");
    ASSERT_EQ(cJSON_GetArraySize(mask), 8);
    EXPECT_EQ(cJSON_GetArrayItem(mask, 0)->valuedouble, 5);
    EXPECT_EQ(cJSON_GetArrayItem(mask, 7)->valuedouble, 2147483648.0);
    const cJSON *bypass = cJSON_GetObjectItem(a, "bypasslist");
    ASSERT_EQ(cJSON_GetArraySize(bypass), 8);
    const double words[] = {2, 0, 0, 0, 0, 0, 4294967295.0, 0};
    for (int w = 0; w < 8; ++w) EXPECT_EQ(cJSON_GetArrayItem(bypass, w)->valuedouble, words[w]) << w;
    const cJSON *b = cJSON_GetArrayItem(list, 1);
    EXPECT_EQ(cJSON_GetObjectItem(b, "portnumber")->valuedouble, 1) << "this card";
    EXPECT_EQ(std::string(cJSON_GetObjectItem(b, "boardname")->valuestring), std::string(20, 'A'));

    // At most four, and an empty record gives an empty list.
    dest.u8DestNum = 9;
    Json many(cJSON_CreateObject(), cJSON_Delete);
    ASSERT_EQ(_web_addDestBoardList(&dest, many.get()), 0u);
    EXPECT_EQ(cJSON_GetObjectItem(many.get(), "destboardnumber")->valuedouble, 4);
    Json none(cJSON_CreateObject(), cJSON_Delete);
    const DestInfo empty{};
    ASSERT_EQ(_web_addDestBoardList(&empty, none.get()), 0u);
    EXPECT_EQ(cJSON_GetObjectItem(none.get(), "destboardnumber")->valuedouble, 0);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(none.get(), "destboardlist")), 0);
}

TEST(WebCommon, CableDeliveryDescriptorGivesKilohertzAndNeedsElevenBytes)
{
    // Cable: frequency 03120000 in 100 Hz units is 312000 kHz; symbol rate
    // 0068750 with FEC nibble 5 is 6875 kS/s.
    const std::vector<u8> cable = {0x44, 11, 0x03, 0x12, 0x00, 0x00, 0xFF, 0xF0, 0x03, 0x00, 0x68, 0x75, 0x05};
    Json array(nullptr, cJSON_Delete);
    ASSERT_EQ(Parse(cable, &array).size(), 1u);
    const cJSON *d = cJSON_GetArrayItem(array.get(), 0);
    EXPECT_DOUBLE_EQ(cJSON_GetObjectItem(d, "frequency")->valuedouble, 312000);
    EXPECT_DOUBLE_EQ(cJSON_GetObjectItem(d, "symbolrate")->valuedouble, 6875);
    EXPECT_EQ(cJSON_GetObjectItem(d, "orbitalposition"), nullptr);

    // Ten data bytes are one short of the delivery fields.
    Json shortOne(nullptr, cJSON_Delete);
    const std::vector<u8> ten = {0x43, 10, 0x01, 0x17, 0x50, 0x00, 0x01, 0x92, 0x81, 0x02, 0x75, 0x00};
    const auto items = Parse(ten, &shortOne);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].length, 10);
    EXPECT_EQ(cJSON_GetObjectItem(cJSON_GetArrayItem(shortOne.get(), 0), "frequency"), nullptr);
}

}  // namespace
