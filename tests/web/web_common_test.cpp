// Shared web helpers: hexadecimal, BCD, descriptor loops, character replace.
#include "web/web_common.h"

#include <gtest/gtest.h>

#include <cJSON.h>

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

}  // namespace
