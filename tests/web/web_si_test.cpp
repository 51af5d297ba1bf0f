// Output SI commands: NIT and LCN edits, the TOT local time offset, the NIT
// file export and import, and the SI table selection of the output TSs.
#include "web/web_si.h"

#include "core/log.h"
#include "core/platform.h"
#include "routing/tsip_params.h"
#include "section/sitable.h"
#include "si/nitfile.h"
#include "si/sip.h"
#include "si/sitime.h"
#include "tsmodel/outstore.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "web/input_model.h"
#include "web/tuner_card.h"
#include "web/web_outedit.h"
#include "web/web_server.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<u8>;
using webtest::Code;
using webtest::Command;
using webtest::Data;
using webtest::Keys;
using webtest::Number;

// The TS of this channel is stored at index 0, so index and channel differ and code that takes one
// for the other fails here. The export file name counts from one, which makes this channel
// TS2_NIT.table.
constexpr u16 kChannel = 1;  // port 0, channel 1 on a card of 8 outputs
// Reply when an index points past the last network descriptor, stream entry or LCN descriptor.
// With two entries left, index 2 is the first to give it.
constexpr u32 kNoItem = 0xC001E;
// Reply when the channel has no output TS. Setting a TOT on such a channel answers 2050 instead,
// and reading its TOT answers 0.
constexpr u32 kNoTS = 0xC0000;

// Fixture with one output TS on kChannel. Edit commands change the working copy and leave the live
// model alone until an apply, so tests look at live_ and EditNit() separately.
class WebSi : public webtest::TunerCard {
protected:
    // The order matters: the base fixture comes first, then the card and its counts, then a fresh
    // live store, which AddOutputTS needs through live_. The edit cycle is closed last, so the
    // first edit command of a test opens a new cycle from this live model.
    void SetUp() override
    {
        TunerCard::SetUp();
        // A failed ASSERT inside a helper only leaves that helper. The wrapper makes SetUp stop
        // too, before later steps build on a half-made card.
        ASSERT_NO_FATAL_FAILURE(Card(0, 0, 6));
        ASSERT_NO_FATAL_FAILURE(Counts(1, 4, 8));
        live_ = webtest::FreshLiveStore();
        const TSInfoInitNum_st defaults{};
        // The working copy is reached through a global handle, so it is initialised again here to
        // keep edits of an earlier test out of this one.
        ASSERT_EQ(TSP_InitTSInfo(TSP_GetTempTSParamHandle(), &defaults), 0u);
        AddOutputTS(0, kChannel);
        Web_CloseEditCycle();
        *Parameter_GetTsipParamsHandle() = TsipOutputParams{};
    }
    void TearDown() override
    {
        // The edit cycle and the recorded upload path are global state. Left as they are, the next
        // test could go on with an open cycle or import a file uploaded by this one.
        Web_CloseEditCycle();
        g_arcUpgradeFiledir[0] = '\0';
        TunerCard::TearDown();
    }
    // Writes straight into the live model. An edit cycle opened earlier does not know the new TS,
    // so a test that then edits or imports into it closes the cycle first, as the import test does
    // before it uses channel 3.
    void AddOutputTS(u16 index, u16 channel)
    {
        OutputTS_st &ts = live_->pOutputTS[index];
        // The slot is cleared before the init and the identifying fields are set after it, so
        // nothing of an earlier TS stays and nothing the init writes replaces channel, slot or
        // TSID.
        ts = OutputTS_st{};
        ASSERT_EQ(TSP_InitOneOutputTSStream_CAM(&ts), 0u);
        ts.u16Channel = channel;
        ts.u8Slot = webtest::OWN_SLOT;
        // The TSID comes from the index, not the channel: index 1 gets 0x101, so two test TSs
        // differ.
        ts.u16TSID = static_cast<u16>(0x100 + index);
        ts.u16EMMSelectIndex = TSP_INDEX_NONE;
    }
    // The text in more goes in as it stands, after the channel, so it must start with a comma and
    // be valid JSON members. For example , "NIT": 0 gives {"token": "t", "port": 0, "channel": 1,
    // "NIT": 0}.
    static std::string Body(const std::string &more = "", int channel = kChannel)
    {
        return R"({"token": "t", "port": 0, "channel": )" + std::to_string(channel) + more + "}";
    }
    // The working copy's NIT of the test channel.
    static std::unique_ptr<NITInfo_st> EditNit(u16 channel = kChannel)
    {
        // Each call reads into a new zeroed struct, so a test calls again after a command to see
        // its effect. The check is an EXPECT because an ASSERT cannot be used in a function that
        // returns a value.
        auto nit = std::make_unique<NITInfo_st>();
        EXPECT_EQ(TSP_GetNITTableInfo(channel, nit.get()), 0u);
        return nit;
    }
    // The used part of an entry's descriptor loop, as the stored length gives it: tag, body
    // length, body, then the next descriptor. Array bytes past that length are left out, so tests
    // can compare whole loops.
    static Bytes Loop(const NITTSInfo_st &e) { return Bytes(e.aru8Descriptor, e.aru8Descriptor + e.u16DescriptorLength); }
    // Same cut for the descriptors of the network itself, which are kept apart from those of the
    // stream entries.
    static Bytes NetworkLoop(const NITInfo_st &n)
    {
        return Bytes(n.aru8NetworkDescriptor, n.aru8NetworkDescriptor + n.u16NetworkDescriptorLength);
    }
    // The live NIT sections of a channel back to back; empty without NIT.
    static Bytes LiveSections(u16 channel = kChannel)
    {
        // Length 0 stands for a channel without NIT. A failed read gives the same empty result, so
        // a test that needs sections must first check that there are some, as WebSiFile does in
        // its SetUp.
        const u32 len = TSP_GetExportNITLength(channel);
        Bytes out(len);
        if (len == 0 || TSP_GetExportNITBuf(channel, out.data(), len) != 0) return {};
        return out;
    }
    // Set in SetUp from the fresh store and not freed by this fixture. The commands work on the
    // same store, so a write through this pointer shows in their replies.
    TSParam_st *live_ = nullptr;
};

// ---- NIT and LCN ----

TEST_F(WebSi, NitOfATSWithoutNitIsEmptyAndVersionCommandCreatesIt)
{
    // A missing NIT is not an error for the view: the reply is code 0 with network id 0 and two
    // empty lists. The keys are compared as a sequence, so their order in the reply counts as
    // well.
    auto reply = Command("GetNIT.w", Body());
    ASSERT_EQ(Code(reply), 0);
    EXPECT_EQ(Keys(Data(reply)), (std::vector<std::string>{"networkid", "networkList", "streamList"}));
    EXPECT_EQ(Number(Data(reply), "networkid"), 0);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Data(reply), "networkList")), 0);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Data(reply), "streamList")), 0);

    // Setting the network id on a TS without NIT creates the NIT in the working copy. GetNIT reads
    // that copy, so 4096 shows at once although the live model has no section yet.
    ASSERT_EQ(Code(Command("SetNitVersionNum.w", Body(R"(, "networkid": 4096)"))), 0);
    reply = Command("GetNIT.w", Body());
    EXPECT_EQ(Number(Data(reply), "networkid"), 4096);
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItem(Data(reply), "networkList")), 0);
    EXPECT_TRUE(LiveSections().empty()) << "the live model waits for the apply";

    // 774 is the answer to a missing or malformed parameter: here the network id, in the next line
    // the channel.
    EXPECT_EQ(Code(Command("SetNitVersionNum.w", Body())), 774);
    EXPECT_EQ(Code(Command("GetNIT.w", R"({"token": "t", "port": 0})")), 774);
    EXPECT_EQ(Code(Command("GetNIT.w", Body("", 5))), kNoTS) << "no output TS on channel 5";
}

TEST_F(WebSi, NetworkDescriptorsFromTextAndHex)
{
    // The tag is given as two hex digits. Under tag 40, the DVB network name, the data is taken as
    // text; under 5f it is taken as hex, so "0000233A" becomes the four bytes 00 00 23 3A.
    ASSERT_EQ(Code(Command("AddNITNetwork.w", Body(R"(, "tag": "40", "data": "Net")"))), 0);
    ASSERT_EQ(Code(Command("AddNITNetwork.w", Body(R"(, "tag": "5f", "data": "0000233A")"))), 0);
    // Descriptors are appended in the order of the commands. The first takes 2 + 3 bytes and the
    // second 2 + 4, 11 in all, a sum the size check further down uses.
    EXPECT_EQ(NetworkLoop(*EditNit()), (Bytes{0x40, 3, 'N', 'e', 't', 0x5F, 4, 0x00, 0x00, 0x23, 0x3A}));
    EXPECT_EQ(EditNit()->u16NetworkId, 0) << "created with network_id 0";

    auto reply = Command("GetNIT.w", Body());
    const cJSON *list = cJSON_GetObjectItem(Data(reply), "networkList");
    ASSERT_EQ(cJSON_GetArraySize(list), 2);
    // The length shown is that of the body in bytes: 4, not the 8 hex digits sent and not the 6
    // bytes with tag and length.
    EXPECT_EQ(Number(cJSON_GetArrayItem(list, 1), "length"), 4);

    // The length field of a descriptor is one byte, so a body ends at 255 bytes. 510 hex digits
    // are exactly 255 bytes, 512 are 256, and the name of 300 characters is past the limit as
    // text.
    const std::string hex510(510, 'a'), hex512(512, 'a'), name300(300, 'n');
    const struct {
        std::string tag, data;
        double code;
    } cases[] = {
        {"5f", "123", 774},           // odd hex
        {"4", "Net", 774},            // tag of one character
        {"400", "Net", 774},          // tag of three
        {"5f", hex512, 774},          // 256 bytes
        {"40", name300, 774},         // name past 255 bytes
        {"5f", hex510, 0},            // 255 bytes fit
    };
    // The rows run against one NIT in sequence. The last row is the only one accepted, so the loop
    // grows by one descriptor in total.
    for (const auto &c : cases) {
        EXPECT_EQ(Code(Command("AddNITNetwork.w", Body(R"(, "tag": ")" + c.tag + R"(", "data": ")" + c.data + "\""))),
                  c.code)
            << c.tag << " " << c.data.size();
    }
    // 11 bytes from the two descriptors above plus 2 + 255 of the accepted row. A refused row that
    // had still stored part of its data would show in this sum.
    EXPECT_EQ(NetworkLoop(*EditNit()).size(), 11u + 257u);

    // Deleting moves the later descriptors up, so 0x5F now comes first. Three descriptors minus
    // one leave indexes 0 and 1, which makes 2 the first index refused.
    ASSERT_EQ(Code(Command("DeleteNITNetwork.w", Body(R"(, "NIT": 0)"))), 0);
    EXPECT_EQ(NetworkLoop(*EditNit())[0], 0x5F);
    EXPECT_EQ(Code(Command("DeleteNITNetwork.w", Body(R"(, "NIT": 2)"))), kNoItem);
    // A missing index is refused as a bad parameter. Taking it as 0 would delete the first
    // descriptor.
    EXPECT_EQ(Code(Command("DeleteNITNetwork.w", Body())), 774);
}

TEST_F(WebSi, TransportStreamEntriesAndTheirRemoval)
{
    // Without a NIT the delete answers 1, a code apart from kNoItem, which means that the NIT
    // exists but has no such entry.
    EXPECT_EQ(Code(Command("DeleteNITStream.w", Body(R"(, "NIT": 0)"))), 1) << "no NIT yet";
    // The first add also creates the NIT. The second sends the same pair of ids and is stored as
    // an entry of its own: duplicates are not merged.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Code(Command("AddNITStream.w", Body(R"(, "originalID": 8193, "tsid": 65535)"))), 0);
    // 65535 is the largest transport stream id of 16 bits. 65536 must be refused before it is
    // narrowed, or it would be stored as 0.
    EXPECT_EQ(Code(Command("AddNITStream.w", Body(R"(, "originalID": 8193, "tsid": 65536)"))), 774);
    auto nit = EditNit();
    ASSERT_EQ(nit->u16TransportStreamNum, 2);
    EXPECT_EQ(nit->arstTS[1].u16TransportStreamId, 65535);
    EXPECT_EQ(nit->arstTS[1].u16OriginalNetworkId, 8193);

    auto reply = Command("GetNIT.w", Body());
    const cJSON *entry = cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "streamList"), 0);
    // The entry's keys are checked in the order the reply gives them.
    EXPECT_EQ(Keys(entry), (std::vector<std::string>{"originID", "tsid", "descriptors"}));

    // Two entries have indexes 0 and 1. The count is read again after the refusal to show that
    // neither was removed.
    EXPECT_EQ(Code(Command("DeleteNITStream.w", Body(R"(, "NIT": 2)"))), kNoItem);
    EXPECT_EQ(EditNit()->u16TransportStreamNum, 2);
    // Cut to 16 bits, 65536 would be index 0 and delete the first entry. The answer is 774 for a
    // value out of range, not kNoItem.
    EXPECT_EQ(Code(Command("DeleteNITStream.w", Body(R"(, "NIT": 65536)"))), 774);
    ASSERT_EQ(Code(Command("DeleteNITStream.w", Body(R"(, "NIT": 0)"))), 0);
    EXPECT_EQ(EditNit()->u16TransportStreamNum, 1);
}

TEST_F(WebSi, LcnDescriptorsAddedEditedAndRemoved)
{
    // SetLCN does not start from an empty TS here: it works on a stream entry, which this command
    // adds as entry 0.
    ASSERT_EQ(Code(Command("AddNITStream.w", Body(R"(, "originalID": 1, "tsid": 2)"))), 0);
    // Tags and data are decimal in JSON: 131 is 0x83 and the four numbers are the body bytes.
    // "NIT" picks the stream entry and "descriptor" the place in its loop, which matters for an
    // edit; an add appends at the end.
    const std::string lcn = R"(, "NIT": 0, "descriptor": 0, "tagId": 131, "data": [1, 0, 252, 1])";
    ASSERT_EQ(Code(Command("SetLCN.w", Body(lcn + R"(, "editFlag": false)"))), 0);
    EXPECT_EQ(Loop(EditNit()->arstTS[0]), (Bytes{0x83, 4, 1, 0, 252, 1}));

    // A flag that is no JSON boolean is still a flag that was given: the command succeeds but does
    // nothing, so the loop keeps its 2 + 4 bytes. Leaving the flag out is an error.
    EXPECT_EQ(Code(Command("SetLCN.w", Body(lcn + R"(, "editFlag": 0)"))), 0);
    EXPECT_EQ(Loop(EditNit()->arstTS[0]).size(), 6u) << "neither add nor edit";
    EXPECT_EQ(Code(Command("SetLCN.w", Body(lcn))), 774) << "editFlag missing";
    // A tag without data counts as no descriptor here. With data and tag 0 the command succeeds
    // and changes nothing, as LcnTagOfZeroLeavesItsDescriptorOut shows.
    EXPECT_EQ(Code(Command("SetLCN.w", Body(R"(, "NIT": 0, "descriptor": 0, "tagId": 131, "editFlag": false)"))), 774)
        << "both descriptors empty";

    // Both given in an edit: the second, then the first, so the first stays.
    ASSERT_EQ(Code(Command("SetLCN.w", Body(R"(, "NIT": 0, "descriptor": 0, "tagId": 131, "data": [7, 7],
        "tagId2": 136, "data2": [9], "editFlag": true)"))),
              0);
    // The edit puts 0x88 1 9 in place of descriptor 0 and then 0x83 2 7 7 in the same place, so
    // the loop is 4 bytes long and nothing of the second remains.
    EXPECT_EQ(Loop(EditNit()->arstTS[0]), (Bytes{0x83, 2, 7, 7}));
    // The same two descriptors as an add: both are kept, because each is appended instead of
    // written to one place.
    ASSERT_EQ(Code(Command("SetLCN.w", Body(R"(, "NIT": 0, "descriptor": 0, "tagId": 131, "data": [5],
        "tagId2": 136, "data2": [9], "editFlag": false)"))),
              0);
    // After the old 4 bytes come the second descriptor, 0x88 with 3 bytes, and then the first,
    // 0x83 with 3 bytes: 10 in all.
    EXPECT_EQ(Loop(EditNit()->arstTS[0]), (Bytes{0x83, 2, 7, 7, 0x88, 1, 9, 0x83, 1, 5}));

    // One element before the loop and 255 from it make 256, one more than a descriptor body can
    // hold.
    std::string big = "[0";
    for (int i = 1; i < 256; ++i) big += ",1";
    big += "]";
    EXPECT_EQ(Code(Command("SetLCN.w", Body(R"(, "NIT": 0, "descriptor": 0, "tagId": 131, "data": )" + big +
                                            R"(, "editFlag": false)"))),
              774)
        << "256 bytes do not fit a descriptor";
    // The same body as the second descriptor, without a first: each of the two is checked against
    // the limit.
    EXPECT_EQ(Code(Command("SetLCN.w", Body(R"(, "NIT": 0, "descriptor": 0, "tagId2": 131, "data2": )" + big +
                                            R"(, "editFlag": false)"))),
              774);
    // Still 4 + 3 + 3 bytes, so neither refused command left anything behind.
    EXPECT_EQ(Loop(EditNit()->arstTS[0]).size(), 10u);
    // There is one stream entry, so entry 3 does not exist. The descriptor itself is fine, and the
    // code tells of the missing entry.
    EXPECT_EQ(Code(Command("SetLCN.w", Body(R"(, "NIT": 3, "descriptor": 0, "tagId": 131, "data": [1],
        "editFlag": false)"))),
              kNoItem);

    // Index 1 is the 0x88 descriptor in the middle. The one after it closes the gap, which leaves
    // two descriptors and makes index 2 the first past the end.
    ASSERT_EQ(Code(Command("DeleteLCN.w", Body(R"(, "NIT": 0, "descriptor": 1)"))), 0);
    EXPECT_EQ(Loop(EditNit()->arstTS[0]), (Bytes{0x83, 2, 7, 7, 0x83, 1, 5}));
    EXPECT_EQ(Code(Command("DeleteLCN.w", Body(R"(, "NIT": 0, "descriptor": 2)"))), kNoItem);
    // Without "descriptor" the command is refused; it does not fall back to the first one.
    EXPECT_EQ(Code(Command("DeleteLCN.w", Body(R"(, "NIT": 0)"))), 774);
}

// A tag of 0 (given or absent) leaves that descriptor out; any other tag up to
// 0xFF puts it in, the second before the first.
TEST_F(WebSi, LcnTagOfZeroLeavesItsDescriptorOut)
{
    const struct {
        // Sent together with data [1] for the first descriptor and [9] for the second, so the body
        // in the loop tells which of the two was stored.
        const char *tags;
        // JSON text of the editFlag: false appends after the 0x5F descriptor, true puts the new
        // one in its place.
        const char *flag;
        Bytes loop;  // entry 0's loop after the command, on a loop holding 0x5F 1 0xAA
    } cases[] = {
        {R"("tagId": 131, "tagId2": 0)", "false", {0x5F, 1, 0xAA, 0x83, 1, 1}},
        {R"("tagId": 131)", "false", {0x5F, 1, 0xAA, 0x83, 1, 1}},
        {R"("tagId": 0, "tagId2": 136)", "false", {0x5F, 1, 0xAA, 0x88, 1, 9}},
        {R"("tagId2": 136)", "false", {0x5F, 1, 0xAA, 0x88, 1, 9}},
        {R"("tagId": 255, "tagId2": 1)", "false", {0x5F, 1, 0xAA, 0x01, 1, 9, 0xFF, 1, 1}},
        {R"("tagId": 0, "tagId2": 0)", "false", {0x5F, 1, 0xAA}},
        {R"("tagId": 131, "tagId2": 0)", "true", {0x83, 1, 1}},
        {R"("tagId": 0, "tagId2": 136)", "true", {0x88, 1, 9}},
        {R"("tagId": 0, "tagId2": 0)", "true", {0x5F, 1, 0xAA}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tags) + " editFlag " + c.flag);
        // The answer is left unchecked: in the first row there is no NIT yet and the delete fails
        // with 1. In later rows it removes the entry of the row before, so each row starts from a
        // new loop.
        Command("DeleteNITStream.w", Body(R"(, "NIT": 0)"));
        ASSERT_EQ(Code(Command("AddNITStream.w", Body(R"(, "originalID": 1, "tsid": 2)"))), 0);
        // 95 is 0x5F and 170 is 0xAA. This descriptor shows whether a row appended to the loop,
        // replaced its first descriptor or left it alone.
        ASSERT_EQ(Code(Command("SetLCN.w", Body(R"(, "NIT": 0, "descriptor": 0, "tagId": 95, "data": [170], "editFlag": false)"))), 0);
        ASSERT_EQ(Loop(EditNit()->arstTS[0]), (Bytes{0x5F, 1, 0xAA}));
        EXPECT_EQ(Code(Command("SetLCN.w", Body(std::string(R"(, "NIT": 0, "descriptor": 0, "data": [1], "data2": [9], )") +
                                                 c.tags + R"(, "editFlag": )" + c.flag))),
                  0);
        // In the edit rows 0x5F is gone once a tag is other than 0. With both tags 0 it stays, so
        // an edit without a descriptor deletes nothing.
        EXPECT_EQ(Loop(EditNit()->arstTS[0]), c.loop);
    }
}

TEST_F(WebSi, DeliverySystemDescriptorFields)
{
    ASSERT_EQ(Code(Command("AddNITStream.w", Body(R"(, "originalID": 1, "tsid": 2)"))), 0);
    // Tag, frequency and the other fields come from each command. Byte 6, the 161, and the low
    // half of the last byte, the 3, are not covered by the fields and must come through unchanged.
    // Table id 64 is 0x40, the NIT.
    const std::string body11 = R"(, "NIT": 0, "descriptor": 0, "tableindex": 0, "tableid": 64,
        "data": [0,0,0,0,0,0,161,0,0,0,3], "editFlag": false)";
    ASSERT_EQ(Code(Command("AddDescriptor.w", Body(body11 + R"(, "tagId": 67, "frequency": 11747,
        "orbitalposition": 19, "symbolrate": 27500)"))),
              0);
    // 11747 MHz x 100 is 01174700 in eight BCD digits, orbit 19 x 10 is 0190 and 27500 kS/s x 10
    // is 0275000 in seven. The last of those seven shares its byte with the 3 of the body, which
    // gives 0x03.
    EXPECT_EQ(Loop(EditNit()->arstTS[0]),
              (Bytes{0x43, 11, 0x01, 0x17, 0x47, 0x00, 0x01, 0x90, 161, 0x02, 0x75, 0x00, 0x03}));

    // Tag 68, 0x44, is the cable descriptor. It has no orbital position, so bytes 4 and 5 of the
    // body stay as sent.
    ASSERT_EQ(Code(Command("AddDescriptor.w", Body(body11 + R"(, "tagId": 68, "frequency": 474000,
        "symbolrate": 6875)"))),
              0);
    const Bytes both = Loop(EditNit()->arstTS[0]);
    // Two descriptors of 2 + 11 bytes each, so the cable one starts at offset 13.
    ASSERT_EQ(both.size(), 26u);
    // 474000 kHz x 10 is 04740000 in eight digits. 6875 kS/s x 10 is 0068750 in seven, its last 0
    // above the 3 of the body.
    EXPECT_EQ(Bytes(both.begin() + 13, both.end()),
              (Bytes{0x44, 11, 0x04, 0x74, 0x00, 0x00, 0, 0, 161, 0x00, 0x68, 0x75, 0x03}));

    // The fields needed depend on the tag: satellite takes frequency, orbit and symbol rate, cable
    // frequency and symbol rate. 1000000 kS/s x 10 has eight digits where the descriptor holds
    // seven.
    const struct {
        std::string more;
        double code;
    } refused[] = {
        {R"(, "tagId": 67, "frequency": 11747, "symbolrate": 27500)", 774},                          // no orbit
        {R"(, "tagId": 67, "frequency": 11747, "orbitalposition": 19, "symbolrate": 1000000)", 774},  // > 7 digits
        {R"(, "tagId": 68, "symbolrate": 6875)", 774},                                                // no frequency
    };
    for (const auto &c : refused) EXPECT_EQ(Code(Command("AddDescriptor.w", Body(body11 + c.more))), c.code) << c.more;
    // The fields are written into a body that is already there, up to byte 10. With 3 bytes there
    // would be no place for them, so the length is checked and nothing is padded.
    EXPECT_EQ(Code(Command("AddDescriptor.w", Body(R"(, "NIT": 0, "descriptor": 0, "tableindex": 0, "tableid": 64,
        "data": [1,2,3], "editFlag": false, "tagId": 67, "frequency": 1, "orbitalposition": 1, "symbolrate": 1)"))),
              774)
        << "the fields need the whole 11-byte body";
    EXPECT_EQ(Code(Command("AddDescriptor.w", Body(R"(, "NIT": 0, "descriptor": 0, "tableindex": 0, "tagId": 131,
        "tableid": 64, "data": [1])"))),
              774)
        << "editFlag missing";

    // Another table, or neither add nor edit: success, nothing changed.
    const std::string plain = R"(, "NIT": 0, "descriptor": 0, "tableindex": 0, "tagId": 131, "data": [1, 2])";
    // 66 is 0x42, the SDT. This command answers 0 for it without touching the NIT, so a code of 0
    // does not prove that a descriptor was stored.
    EXPECT_EQ(Code(Command("AddDescriptor.w", Body(plain + R"(, "tableid": 66, "editFlag": false)"))), 0);
    EXPECT_EQ(Code(Command("AddDescriptor.w", Body(plain + R"(, "tableid": 64, "editFlag": "yes")"))), 0);
    EXPECT_EQ(Loop(EditNit()->arstTS[0]).size(), 26u);
    // An edit of index 0 puts 4 bytes in place of the 13 of the satellite descriptor, so the size
    // of a descriptor may change in an edit.
    ASSERT_EQ(Code(Command("AddDescriptor.w", Body(plain + R"(, "tableid": 64, "editFlag": true)"))), 0);
    const Bytes edited = Loop(EditNit()->arstTS[0]);
    EXPECT_EQ(Bytes(edited.begin(), edited.begin() + 4), (Bytes{0x83, 2, 1, 2}));
}

// Every BCD digit lands in its own nibble: the fields overwrite their bytes of
// a body all 0xFF and leave byte 6 and the low half of byte 10 as sent. The
// satellite symbol rate keeps 7 digits: 999999 kS/s is the last one taken.
TEST_F(WebSi, DeliverySystemDescriptorDigitsEachInTheirPlace)
{
    ASSERT_EQ(Code(Command("AddNITStream.w", Body(R"(, "originalID": 1, "tsid": 2)"))), 0);
    // All bytes start as 0xFF, which is no BCD digit. A half byte that the command forgot to write
    // would still show an F in the result.
    const std::string ones = R"(, "NIT": 0, "descriptor": 0, "tableindex": 0, "tableid": 64, "editFlag": false,
        "data": [255,255,255,255,255,255,255,255,255,255,255])";
    const struct {
        const char *fields;
        Bytes body;  // the 11 bytes stored
    } rows[] = {
        // 123456 MHz x 100, 98.7 degrees x 10 (987 sent as a whole), 765432 kS/s x 10
        {R"("tagId": 67, "frequency": 123456, "orbitalposition": 987, "symbolrate": 765432)",
         {0x12, 0x34, 0x56, 0x00, 0x98, 0x70, 0xFF, 0x76, 0x54, 0x32, 0x0F}},
        {R"("tagId": 67, "frequency": 999999, "orbitalposition": 999, "symbolrate": 999999)",
         {0x99, 0x99, 0x99, 0x00, 0x99, 0x90, 0xFF, 0x99, 0x99, 0x99, 0x0F}},
        // cable: kHz x 10; bytes 4 and 5 are the body's own
        {R"("tagId": 68, "frequency": 8765432, "symbolrate": 123456)",
         {0x87, 0x65, 0x43, 0x20, 0xFF, 0xFF, 0xFF, 0x12, 0x34, 0x56, 0x0F}},
        {R"("tagId": 68, "frequency": 9999999, "symbolrate": 999999)",
         {0x99, 0x99, 0x99, 0x90, 0xFF, 0xFF, 0xFF, 0x99, 0x99, 0x99, 0x0F}},
    };
    // End of the loop before the row's command. Every row appends 2 + 11 bytes, so at runs 0, 13,
    // 26, 39 and ends at 52.
    size_t at = 0;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.fields);
        ASSERT_EQ(Code(Command("AddDescriptor.w", Body(ones + ", " + r.fields))), 0);
        const Bytes loop = Loop(EditNit()->arstTS[0]);
        ASSERT_EQ(loop.size(), at + 13);
        EXPECT_EQ(loop[at + 1], 11);
        // Offset at holds the tag and at + 1 the length; the body compared starts two bytes in.
        EXPECT_EQ(Bytes(loop.begin() + static_cast<long>(at) + 2, loop.end()), r.body);
        at = loop.size();
    }
    // One more satellite digit is refused, and nothing is added.
    EXPECT_EQ(Code(Command("AddDescriptor.w", Body(ones + R"(, "tagId": 67, "frequency": 1, "orbitalposition": 1,
        "symbolrate": 1000000)"))),
              774);
    // Still 52 bytes: the digit count is checked before anything is appended.
    EXPECT_EQ(Loop(EditNit()->arstTS[0]).size(), at);
    // The view reads the same numbers back.
    const auto reply = Command("GetNIT.w", Body());
    // All four descriptors belong to the one stream entry, in the order of the rows above.
    const cJSON *descriptors =
        cJSON_GetObjectItem(cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "streamList"), 0), "descriptors");
    ASSERT_EQ(cJSON_GetArraySize(descriptors), 4);
    // An orbit of -1 marks the cable rows, whose reply must not have that key at all. The numbers
    // are those sent, so the view undoes the factors 10 and 100 of the stored digits.
    const struct {
        double frequency, orbital, symbolrate;
    } shown[] = {{123456, 987, 765432}, {999999, 999, 999999}, {8765432, -1, 123456}, {9999999, -1, 999999}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const cJSON *d = cJSON_GetArrayItem(descriptors, i);
        EXPECT_EQ(Number(d, "frequency"), shown[i].frequency);
        EXPECT_EQ(Number(d, "symbolrate"), shown[i].symbolrate);
        if (shown[i].orbital >= 0) EXPECT_EQ(Number(d, "orbitalposition"), shown[i].orbital);
        else EXPECT_EQ(cJSON_GetObjectItem(d, "orbitalposition"), nullptr);
    }
}

// A descriptor body holds 0 to 255 bytes.
TEST_F(WebSi, DescriptorBodyOfNoneToTwoHundredFiftyFiveBytes)
{
    ASSERT_EQ(Code(Command("AddNITStream.w", Body(R"(, "originalID": 1, "tsid": 2)"))), 0);
    // Both ends of the one-byte length: an empty body is valid, 255 is the last size accepted and
    // 256 is refused.
    const struct {
        size_t bytes;
        double code;
    } rows[] = {{0, 0}, {255, 0}, {256, 774}};
    for (const auto &r : rows) {
        std::string data;
        // No comma before the first number, so zero bytes give the valid empty list [].
        for (size_t i = 0; i < r.bytes; ++i) data += i == 0 ? "7" : ",7";
        EXPECT_EQ(Code(Command("AddDescriptor.w", Body(R"(, "NIT": 0, "descriptor": 0, "tableindex": 0, "tagId": 131,
            "tableid": 64, "editFlag": false, "data": [)" + data + "]"))),
                  r.code)
            << r.bytes;
    }
    const Bytes loop = Loop(EditNit()->arstTS[0]);
    ASSERT_EQ(loop.size(), 2u + 2u + 255u);  // the empty one, then the full one
    EXPECT_EQ(Bytes(loop.begin(), loop.begin() + 4), (Bytes{0x83, 0, 0x83, 255}));
}

// ---- TOT ----

TEST_F(WebSi, TotOfANeverEditedTSShowsTheBuiltInEntry)
{
    auto reply = Command("GetTOTLocaltimeoffsetDescriptor.w", Body());
    ASSERT_EQ(Code(reply), 0);
    const cJSON *e = cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "streamList"), 0);
    EXPECT_EQ(Keys(e), (std::vector<std::string>{"CountryRegID", "LocalTimeOffsetPol", "CountryCode", "LocalTimeOffset",
                                                 "NextTimeOffset", "TimeOfChange"}));
    // These are the values shown for a TS whose TOT nobody has set. The country code is text of
    // hex digits: 43 48 4E are the letters CHN.
    EXPECT_EQ(Number(e, "CountryRegID"), 8);
    EXPECT_EQ(Number(e, "LocalTimeOffsetPol"), 0);
    EXPECT_STREQ(cJSON_GetObjectItem(e, "CountryCode")->valuestring, "43484E");
    EXPECT_STREQ(cJSON_GetObjectItem(e, "TimeOfChange")->valuestring, "2022/01/01 00:00:00");
    // The channel is there but the port is missing, which is refused like other bad parameters.
    EXPECT_EQ(Code(Command("GetTOTLocaltimeoffsetDescriptor.w", R"({"token": "t", "channel": 1})")), 774);

    // A read that fails shows the same entry.
    log_SetLevel("DEBUG", 1);
    // Channel 5 has no output TS, yet the answer is 0 with the built-in entry. From the reply a
    // caller cannot tell this from a TS that was never edited; the failure appears in the debug
    // log.
    reply = Command("GetTOTLocaltimeoffsetDescriptor.w", Body("", 5));
    ASSERT_EQ(Code(reply), 0);
    e = cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "streamList"), 0);
    EXPECT_STREQ(cJSON_GetObjectItem(e, "CountryCode")->valuestring, "43484E");
    EXPECT_STREQ(cJSON_GetObjectItem(e, "NextTimeOffset")->valuestring, "00:00");
    // 0xc0000 in the log is kNoTS, the error that the reply does not pass on.
    EXPECT_EQ(Count("DEBUG", "WEB", "Web_TSP_GetTOTTableInfo failed 0xc0000"), 1);
}

TEST_F(WebSi, TotEntrySetAndShownAgain)
{
    // The country code is sent as three character codes and shown as hex text: 68, 69, 85 are
    // 0x44, 0x45, 0x55, hence "444555".
    const std::string entry = R"({"CountryCode": [68, 69, 85], "CountryRegID": 0, "LocalTimeOffsetPol": 0,
        "LocalTimeOffset": "01:00", "TimeOfChange": "2024/03/31 01:00:00", "NextTimeOffset": "02:00"})";
    ASSERT_EQ(Code(Command("SetTOTLocaltimeoffsetDescriptor.w", Body(R"(, "streamList": [)" + entry + "]"))), 0);
    // The first argument is the index of the output TS, 0, not its channel, 1. The mark is set in
    // the working copy and reaches the live model with an apply.
    EXPECT_EQ(TSP_IsTOTTableChangedByUser(0, TSP_GetTempTSParamHandle()), 1);
    EXPECT_EQ(TSP_IsTOTTableChangedByUser(0, live_), 0) << "the live model waits for the apply";
    auto reply = Command("GetTOTLocaltimeoffsetDescriptor.w", Body());
    const cJSON *e = cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "streamList"), 0);
    EXPECT_STREQ(cJSON_GetObjectItem(e, "CountryCode")->valuestring, "444555");
    EXPECT_STREQ(cJSON_GetObjectItem(e, "LocalTimeOffset")->valuestring, "01:00");
    EXPECT_STREQ(cJSON_GetObjectItem(e, "NextTimeOffset")->valuestring, "02:00");
    EXPECT_STREQ(cJSON_GetObjectItem(e, "TimeOfChange")->valuestring, "2024/03/31 01:00:00");

    // The date equals the built-in one, but region, polarity and offsets are given, so this also
    // shows that a second set replaces the first entry.
    const std::string newYear = R"({"CountryCode": [68, 69, 85], "CountryRegID": 3, "LocalTimeOffsetPol": 1,
        "LocalTimeOffset": "01:00", "TimeOfChange": "2022/01/01 00:00:00", "NextTimeOffset": "02:00"})";
    ASSERT_EQ(Code(Command("SetTOTLocaltimeoffsetDescriptor.w", Body(R"(, "streamList": [)" + newYear + "]"))), 0);
    TOTInfo_st tot{};
    ASSERT_EQ(TSP_GetTOTTableInfo(kChannel, &tot), 0u);
    // The first two bytes are the date as Modified Julian Date, high byte first: 2022/01/01 is
    // 59580, which is 0xE8BC.
    EXPECT_EQ(tot.aru8TimeOfChange[0], 0xE8);
    EXPECT_EQ(tot.aru8TimeOfChange[1], 0xBC);
    EXPECT_EQ(tot.u8CountryRegID, 3);
    EXPECT_EQ(tot.u8LocalTimeOffsetPol, 1);

    // Without a streamList the command succeeds and stores an entry of zeros. It neither keeps the
    // old entry nor goes back to the built-in one.
    ASSERT_EQ(Code(Command("SetTOTLocaltimeoffsetDescriptor.w", Body())), 0);
    ASSERT_EQ(TSP_GetTOTTableInfo(kChannel, &tot), 0u);
    EXPECT_EQ(tot.u32CountryCode, 0u);
    EXPECT_EQ(tot.u16LocalTimeOffset, 0);
    EXPECT_EQ(tot.u8CountryRegID, 0);
}

// The TOT carries one entry: of two elements the first fills it, the second
// is only checked.
TEST_F(WebSi, OfTwoTotElementsTheFirstIsStored)
{
    // The two elements differ in every field, so a value taken from the wrong one shows in the
    // checks below.
    const std::string first = R"({"CountryCode": [68, 69, 85], "CountryRegID": 3, "LocalTimeOffsetPol": 0,
        "LocalTimeOffset": "01:00", "TimeOfChange": "2024/03/31 01:00:00", "NextTimeOffset": "02:00"})";
    const std::string second = R"({"CountryCode": [70, 82, 65], "CountryRegID": 5, "LocalTimeOffsetPol": 1,
        "LocalTimeOffset": "03:30", "TimeOfChange": "2022/01/01 00:00:00", "NextTimeOffset": "04:30"})";
    ASSERT_EQ(Code(Command("SetTOTLocaltimeoffsetDescriptor.w", Body(R"(, "streamList": [)" + first + "," + second + "]"))),
              0);
    TOTInfo_st tot{};
    ASSERT_EQ(TSP_GetTOTTableInfo(kChannel, &tot), 0u);
    EXPECT_EQ(tot.u32CountryCode, 0x444555u) << "\"DEU\"";
    EXPECT_EQ(tot.u8CountryRegID, 3);
    EXPECT_EQ(tot.u8LocalTimeOffsetPol, 0);
    // The offset is BCD with hours in the high byte and minutes in the low one: "01:00" is 0x0100.
    EXPECT_EQ(tot.u16LocalTimeOffset, 0x0100);
    // 2024/03/31 is MJD 60400 (0xEBF0).
    EXPECT_EQ(tot.aru8TimeOfChange[0], 0xEB);
    EXPECT_EQ(tot.aru8TimeOfChange[1], 0xF0);
    auto reply = Command("GetTOTLocaltimeoffsetDescriptor.w", Body());
    const cJSON *list = cJSON_GetObjectItem(Data(reply), "streamList");
    // The second element was accepted with code 0 but is not shown either: the view has one entry,
    // like the table.
    ASSERT_EQ(cJSON_GetArraySize(list), 1);
    const cJSON *e = cJSON_GetArrayItem(list, 0);
    EXPECT_STREQ(cJSON_GetObjectItem(e, "CountryCode")->valuestring, "444555");
    EXPECT_STREQ(cJSON_GetObjectItem(e, "LocalTimeOffset")->valuestring, "01:00");
    EXPECT_STREQ(cJSON_GetObjectItem(e, "NextTimeOffset")->valuestring, "02:00");
}

TEST_F(WebSi, BadTotElementStoresNothing)
{
    const std::string good = R"({"CountryCode": [68, 69, 85], "CountryRegID": 0, "LocalTimeOffsetPol": 0,
        "LocalTimeOffset": "01:00", "TimeOfChange": "2024/03/31 01:00:00", "NextTimeOffset": "02:00"})";
    // Each element breaks one rule: the next offset missing, a country code of two and of four
    // letters, an offset without two digits per part, a date without its time, and a region sent
    // as text.
    const std::string bad[] = {
        R"({"CountryCode": [68, 69, 85], "CountryRegID": 0, "LocalTimeOffsetPol": 0,
            "LocalTimeOffset": "01:00", "TimeOfChange": "2024/03/31 01:00:00"})",
        R"({"CountryCode": [68, 69], "CountryRegID": 0, "LocalTimeOffsetPol": 0,
            "LocalTimeOffset": "01:00", "TimeOfChange": "2024/03/31 01:00:00", "NextTimeOffset": "02:00"})",
        R"({"CountryCode": [68, 69, 85, 86], "CountryRegID": 0, "LocalTimeOffsetPol": 0,
            "LocalTimeOffset": "01:00", "TimeOfChange": "2024/03/31 01:00:00", "NextTimeOffset": "02:00"})",
        R"({"CountryCode": [68, 69, 85], "CountryRegID": 0, "LocalTimeOffsetPol": 0,
            "LocalTimeOffset": "1:0", "TimeOfChange": "2024/03/31 01:00:00", "NextTimeOffset": "02:00"})",
        R"({"CountryCode": [68, 69, 85], "CountryRegID": 0, "LocalTimeOffsetPol": 0,
            "LocalTimeOffset": "01:00", "TimeOfChange": "2024/03/31", "NextTimeOffset": "02:00"})",
        R"({"CountryCode": [68, 69, 85], "CountryRegID": "0", "LocalTimeOffsetPol": 0,
            "LocalTimeOffset": "01:00", "TimeOfChange": "2024/03/31 01:00:00", "NextTimeOffset": "02:00"})",
    };
    // The good element comes first on purpose. Storing while still checking would leave it in the
    // table although the command answers 774.
    for (const std::string &b : bad) {
        EXPECT_EQ(Code(Command("SetTOTLocaltimeoffsetDescriptor.w", Body(R"(, "streamList": [)" + good + "," + b + "]"))),
                  774)
            << b;
    }
    TOTInfo_st tot{};
    // A TS without a stored TOT makes the read fail, so this shows that none of the good first
    // elements got through.
    EXPECT_NE(TSP_GetTOTTableInfo(kChannel, &tot), 0u) << "no TOT stored";
    // The list is missing too, which alone would be accepted; the channel is what gets refused.
    EXPECT_EQ(Code(Command("SetTOTLocaltimeoffsetDescriptor.w", Body("", 6))), 2050) << "no output TS on 6";
}

// ---- SI table selection ----

TEST_F(WebSi, SelectionListsOnlyChannelsWithOutputTS)
{
    // Index 1 is on channel 0 and index 2 on channel 2. With the TS at index 0 made invalid,
    // channel 1 drops out and the list must hold channels 0 and 2, sorted by channel.
    AddOutputTS(1, 0);
    AddOutputTS(2, 2);
    live_->pOutputTS[0].u8Valid = 0;
    // A bypassed TS is still listed, with isBypass 1, though a selection set leaves its flags
    // alone.
    live_->pOutputTS[2].u8BypassFlag = 1;
    auto reply = Command("GetSubboardPSIPChannel.w", R"({"token": "t"})");
    ASSERT_EQ(Code(reply), 0);
    const cJSON *port = cJSON_GetArrayItem(cJSON_GetObjectItem(Data(reply), "portlist"), 0);
    const cJSON *list = cJSON_GetObjectItem(port, "channellist");
    ASSERT_EQ(cJSON_GetArraySize(list), 2);
    const cJSON *first = cJSON_GetArrayItem(list, 0);
    EXPECT_EQ(Keys(first), (std::vector<std::string>{"channel", "port", "enable", "isBypass", "flag"}));
    EXPECT_EQ(Number(first, "channel"), 0);
    EXPECT_EQ(Number(first, "enable"), 1);
    EXPECT_EQ(Number(first, "isBypass"), 0);
    EXPECT_EQ(Number(cJSON_GetArrayItem(list, 1), "channel"), 2);
    EXPECT_EQ(Number(cJSON_GetArrayItem(list, 1), "isBypass"), 1);
    const cJSON *flag = cJSON_GetObjectItem(first, "flag");
    EXPECT_EQ(Keys(flag), (std::vector<std::string>{"pat", "pmt", "cat", "sdt", "tdt", "tot", "bat", "nit", "eit",
                                                    "mgt", "vct", "stt", "vcttype"}));
    // The values are collected in reply order, so they pair up with the keys checked above: tot,
    // bat, nit and eit are 0, vcttype is 0, the rest 1.
    std::vector<double> values;
    const cJSON *item = nullptr;
    cJSON_ArrayForEach(item, flag) values.push_back(item->valuedouble);
    EXPECT_EQ(values, (std::vector<double>{1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 0})) << "a new output TS";

    PSITransparentFlags_st f{};
    // 255 is the end of the channel range, whatever the card has. 256 gives 2050.
    EXPECT_EQ(web_GetPSITransparent(256, &f), 2050u);
    EXPECT_EQ(web_GetPSITransparent(255, &f), 0u) << "the last channel the range allows";
    // Nothing is on channel 7, yet the read succeeds and fills in what a new output TS has, pat 1
    // and tot 0. The set function refuses the same case with 2055.
    ASSERT_EQ(web_GetPSITransparent(7, &f), 0u);
    EXPECT_EQ(f.pat, 1);
    EXPECT_EQ(f.tot, 0);
}

TEST_F(WebSi, SelectionSetWritesFlagsAndSiEnableBytes)
{
    // This TS on channel 2 is bypassed, so its flags must stay while its SI enable byte is still
    // stored.
    AddOutputTS(1, 2);
    live_->pOutputTS[1].u8BypassFlag = 1;
    // BAT and EIT are not among the flags sent below. They are switched on first so the test can
    // see that the command switches them off.
    live_->pOutputTS[0].u8BATGenerate = live_->pOutputTS[0].u8EITGenerate = 1;
    const std::string flags = R"("flag": {"pat": 1, "pmt": 1, "cat": 0, "sdt": 1, "nit": 1, "tdt": 0, "tot": 1,
        "mgt": 0, "vct": 0, "stt": 0, "vcttype": 2})";
    // A flag beyond its byte or a channel beyond the outputs: refused whole.
    for (const std::string &bad : {std::string(R"({"channel": 7, "enable": 1, "flag": {"nit": 256}})"),
                                   std::string(R"({"channel": 8, "enable": 1, )") + flags + "}",
                                   std::string(R"({"channel": 1, "enable": 256, )") + flags + "}"}) {
        SCOPED_TRACE(bad);
        const std::string body = R"({"token": "t", "portlist": [{"port": 0, "channellist": [
            {"channel": 1, "enable": 3, )" + flags + "}, " + bad + "]}]}";
        EXPECT_EQ(Code(Command("SetSubboardPSIPChannel.w", body)), 774);
        // The good element asks for enable 3 and cat 0. Still reading 0 and 1 here shows that
        // neither was applied.
        EXPECT_EQ(Parameter_GetTsipParamsHandle()->aru8SIEnable[1], 0);
        EXPECT_EQ(live_->pOutputTS[0].u8CATGenerate, 1);
    }
    const std::string body = R"({"token": "t", "portlist": [{"port": 0, "channellist": [
        {"channel": 1, "enable": 3, )" + flags + R"(},
        {"channel": 2, "enable": 1, )" + flags + R"(}]}]})";
    ASSERT_EQ(Code(Command("SetSubboardPSIPChannel.w", body)), 0);
    const OutputTS_st &ts = live_->pOutputTS[0];
    EXPECT_EQ(ts.u8CATGenerate, 0);
    EXPECT_EQ(ts.u8NITGenerate, 1);
    EXPECT_EQ(ts.u8TDTGenerate, 0) << "\"tdt\" read as \"TDT\"";
    EXPECT_EQ(ts.u8TOTGenerate, 1);
    EXPECT_EQ(ts.u8BATGenerate, 0);
    EXPECT_EQ(ts.u8EITGenerate, 0);
    // The set also writes the channel number into the TS, here 1 for the TS at index 0.
    EXPECT_EQ(ts.u16PSIChannel, 1);
    EXPECT_EQ(ts.u32VCTType, 2u);
    // The flags sent ask for cat 0 on channel 2 as well, but a bypassed TS keeps its 1.
    EXPECT_EQ(live_->pOutputTS[1].u8CATGenerate, 1) << "a bypassed TS is left alone";
    const TsipOutputParams &tsip = *Parameter_GetTsipParamsHandle();
    EXPECT_EQ(tsip.aru8SIEnable[1], 3);
    EXPECT_EQ(tsip.aru8SIEnable[2], 1);
    // Comparing the whole parameter block, not just two bytes, shows that the enable bytes of the
    // other channels and the remaining fields were not touched.
    TsipOutputParams expect{};
    expect.aru8SIEnable[1] = 3;
    expect.aru8SIEnable[2] = 1;
    EXPECT_EQ(std::memcmp(&tsip, &expect, sizeof expect), 0);
    // One entry for a command with two channels, and none from the refused ones above: the line
    // belongs to the command, not to the channel.
    EXPECT_EQ(Count("INFO", "WEB", "WEB:Service Configuration > SI > OK > [web_SetPSITransparent]"), 1);

    // "enable" 0: the byte stored, the flags kept.
    ASSERT_EQ(Code(Command("SetSubboardPSIPChannel.w", R"({"token": "t", "portlist": [{"port": 0, "channellist": [
        {"channel": 1, "enable": 0, "flag": {"pat": 0, "pmt": 0, "cat": 0, "sdt": 0, "nit": 0, "TDT": 0, "TOT": 0,
        "mgt": 0, "vct": 0, "stt": 0, "vcttype": 0}}]}]})")),
              0);
    // The command asked for pat 0. With enable 0 the flags are not written, so the 1 from before
    // remains.
    EXPECT_EQ(ts.u8PATGenerate, 1);
    EXPECT_EQ(Parameter_GetTsipParamsHandle()->aru8SIEnable[1], 0);
}

TEST_F(WebSi, SelectionSetRefusals)
{
    // A list that is missing or is no array gives 4; a bad element inside a list gives 774.
    EXPECT_EQ(Code(Command("SetSubboardPSIPChannel.w", R"({"token": "t"})")), 4);
    EXPECT_EQ(Code(Command("SetSubboardPSIPChannel.w", R"({"token": "t", "portlist": {}})")), 4);
    // A bad second element: the first keeps its change, the mux does not run.
    const std::string body = R"({"token": "t", "portlist": [{"port": 0, "channellist": [
        {"channel": 1, "enable": 1, "flag": {"pat": 0, "pmt": 1, "cat": 1, "sdt": 1, "nit": 0, "TDT": 1, "TOT": 0,
            "mgt": 1, "vct": 1, "stt": 1, "vcttype": 0}},
        {"channel": 1, "enable": 1, "flag": {"pat": 1}}]}]})";
    // The second element lacks most of its flags. Unlike a value out of range, this is found when
    // its turn comes, after the first element has been written, so a code of 774 does not always
    // mean that nothing changed.
    EXPECT_EQ(Code(Command("SetSubboardPSIPChannel.w", body)), 774);
    EXPECT_EQ(live_->pOutputTS[0].u8PATGenerate, 0);
    EXPECT_EQ(Count("INFO", "WEB", "[web_SetPSITransparent]"), 0);
    // An element without a channel is refused.
    EXPECT_EQ(Code(Command("SetSubboardPSIPChannel.w", R"({"token": "t", "portlist": [{"port": 0,
        "channellist": [{"enable": 1}]}]})")),
              774);
    // A first port without its list changes nothing and still applies.
    EXPECT_EQ(Code(Command("SetSubboardPSIPChannel.w", R"({"token": "t", "portlist": [{"channellist": []}]})")), 0);
    // The count rises from 0 to 1 with the empty list, so the log line shows that the apply step
    // was reached.
    EXPECT_EQ(Count("INFO", "WEB", "[web_SetPSITransparent]"), 1);

    PSITransparentFlags_st f{};
    // Channel 5 is in range but without a TS, hence 2055. A channel past 255 or a null store gives
    // 2050.
    EXPECT_EQ(web_SetPSITransparent(5, f, live_), 2055u);
    EXPECT_EQ(web_SetPSITransparent(255, f, live_), 2055u) << "in range, but no output TS there";
    EXPECT_EQ(web_SetPSITransparent(256, f, live_), 2050u);
    EXPECT_EQ(web_SetPSITransparent(kChannel, f, nullptr), 2050u);
}

// ---- NIT file export and import ----

TEST(WebSiQuery, SplitIntoTwoParts)
{
    // Separators at the start are skipped, the split is at the next one, and later ones stay in
    // the second part: "==tableid=64=x" gives "tableid" and "64=x". Without a separator the second
    // part is empty.
    const struct {
        std::string text, first, second;
    } cases[] = {
        {"port=0", "port", "0"},
        {"==tableid=64=x", "tableid", "64=x"},
        {"channel", "channel", ""},
        {"", "", ""},
        {"name=" + std::string(120, 'v'), "name", std::string(9, 'v')},
        {std::string(12, 'n') + "=1", std::string(9, 'n'), "1"},
    };
    for (const auto &c : cases) {
        // The function writes into its text, so it gets a copy and the row stays whole for the
        // messages.
        std::string text = c.text;
        // Filled with junk so that a part left unwritten, instead of set to an empty string, fails
        // the comparison.
        char first[10] = "junk", second[10] = "junk";
        // One size serves both buffers, so they must be equally large. With 10, a part keeps 9
        // characters and the end mark.
        splitIntoTwoParts(text.data(), '=', first, second, sizeof first);
        EXPECT_EQ(std::string(first), c.first) << c.text;
        EXPECT_EQ(std::string(second), c.second) << c.text;
    }
}

// Each part takes at most size - 1 characters; the text is cut either way.
TEST(WebSiQuery, SplitPartsAtTheSmallestSizes)
{
    // Size 1 has room for the end mark alone, so both parts come out empty. Size 2 keeps one
    // character of each part.
    const struct {
        u32 size;
        std::string first, second;
    } cases[] = {{1, "", ""}, {2, "a", "d"}, {3, "ab", "de"}};
    for (const auto &c : cases) {
        std::string text = "abc=def";
        char first[4] = "jj", second[4] = "jj";
        splitIntoTwoParts(text.data(), '=', first, second, c.size);
        EXPECT_EQ(std::string(first), c.first) << c.size;
        EXPECT_EQ(std::string(second), c.second) << c.size;
        // The separator in the text is overwritten with the end mark at all sizes, so "abc" stays
        // whole even where the copy of it was cut.
        EXPECT_STREQ(text.c_str(), "abc") << c.size;
    }
}

TEST(WebSiQuery, ImportQueryOfTheRequestHead)
{
    // Puts the question mark past the part of the head that is searched, so its parameters are not
    // found.
    const std::string filler(1000, 'x');
    const struct {
        std::string head;
        // False unless the request line has a query with an "&" in it. A lone "tableid=64" fails,
        // and an "&" in a later header such as Referer does not count.
        bool found;
        // A key that is absent gives 0. Numbers stop at the first other character, so 4x is 4, and
        // one too large for 32 bits ends at 0xFFFFFFFF.
        u32 port, channel, table;
    } cases[] = {
        {"POST /ImportSiTable.w?port=0&channel=1&tableid=64 HTTP/1.1\r\nHost: card\r\n", true, 0, 1, 64},
        {"POST /ImportSiTable.w?token=ab12&tableid=64&channel=3 HTTP/1.1\r\n", true, 0, 3, 64},
        {"POST /ImportSiTable.w?tableid=64 HTTP/1.1\r\nReferer: http://card/a?b=1&port=3\r\n", false, 0, 0, 0},
        {"POST /ImportSiTable.w?port=1&channel=2 HTTP/1.1\r\nReferer: http://card/a?b=1&channel=7\r\n", true, 1, 2, 0},
        {"POST /ImportSiTable.w HTTP/1.1\r\n", false, 0, 0, 0},
        {"POST /ImportSiTable.w?", false, 0, 0, 0},
        {"POST /ImportSiTable.w?&&&&channel=99999999999&port=4x", true, 4, 0xFFFFFFFF, 0},
        {"POST /" + filler + "?port=1&channel=2", false, 0, 0, 0},  // past the 999 characters looked at
    };
    for (const auto &c : cases) {
        // Starts at 9 so that a field the parser does not reset shows: the second row has no port
        // and must come back as 0.
        WebImportQuery_st q{9, 9, 9, 0};
        EXPECT_EQ(web_ParseImportQuery(c.head, &q), c.found) << c.head.substr(0, 80);
        // When no query is found, the contents of the struct are not part of the promise and are
        // not compared.
        if (!c.found) continue;
        EXPECT_EQ(q.u32Port, c.port) << c.head.substr(0, 80);
        EXPECT_EQ(q.u32Channel, c.channel) << c.head.substr(0, 80);
        EXPECT_EQ(q.u32TableId, c.table) << c.head.substr(0, 80);
    }
    // More than 20 parameters: the later ones are not looked at.
    std::string many = "POST /ImportSiTable.w?";
    // Twenty small parameters use up the limit, which makes tableid the twenty-first. The parse
    // still succeeds, and the table stays 0.
    for (int i = 0; i < 20; ++i) many += "a=1&";
    many += "tableid=64";
    WebImportQuery_st q{};
    ASSERT_TRUE(web_ParseImportQuery(many, &q));
    EXPECT_EQ(q.u32TableId, 0u);
}

TEST(WebSiQuery, ValuesThatAreNoNumberAreMarked)
{
    // A value must begin with a digit: -1, an empty value and x64 are marked, while 4x passes as
    // 4. Keys the import does not use are not judged, so token=-ab is fine.
    const struct {
        const char *query;
        u8 bad;
    } cases[] = {
        {"port=0&channel=1&tableid=64", 0}, {"port=-1&channel=1&tableid=64", 1}, {"port=0&channel=&tableid=64", 1},
        {"port=0&channel=1&tableid=x64", 1}, {"token=-ab&port=2&channel=1", 0}, {"port=4x&channel=1", 0},
    };
    for (const auto &c : cases) {
        WebImportQuery_st q{};
        // The parser still returns true for a marked value. A caller has to look at u8BadValue as
        // well, or -1 would pass as a number.
        ASSERT_TRUE(web_ParseImportQuery(std::string("POST /ImportSiTable.w?") + c.query + " HTTP/1.1\r\n", &q))
            << c.query;
        EXPECT_EQ(q.u8BadValue, c.bad) << c.query;
    }
}

// Adds a NIT on the live output to WebSi, because export reads the live model and the import tests
// need valid sections to build files from.
class WebSiFile : public WebSi {
protected:
    void SetUp() override
    {
        WebSi::SetUp();
        // A NIT on the live output: edited, then applied.
        ASSERT_EQ(Code(Command("SetNitVersionNum.w", Body(R"(, "networkid": 4660)"))), 0);
        // One network descriptor, one stream entry and one LCN descriptor, so that each part of
        // the section has content when files are compared byte for byte.
        ASSERT_EQ(Code(Command("AddNITNetwork.w", Body(R"(, "tag": "40", "data": "Net")"))), 0);
        ASSERT_EQ(Code(Command("AddNITStream.w", Body(R"(, "originalID": 1, "tsid": 2)"))), 0);
        ASSERT_EQ(Code(Command("SetLCN.w", Body(R"(, "NIT": 0, "descriptor": 0, "tagId": 131,
            "data": [1, 0, 252, 1], "editFlag": false)"))),
                  0);
        // The commands above changed the working copy. This applies it; without it the live model
        // would have no NIT and sections_ would be empty.
        ASSERT_EQ(TSP_CopyOutputTSInfo(), 0u);
        sections_ = LiveSections();
        // LiveSections also returns empty when its read fails. Stopping here keeps later
        // comparisons from passing on two empty lists.
        ASSERT_FALSE(sections_.empty());
    }
    // A file that cannot be opened reads as empty, so callers compare size or content instead of
    // relying on an error.
    static Bytes ReadFile(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // The header is computed over the data given, even if that data is broken. Such a file passes
    // the header check, and a refusal then comes from the check of the sections.
    static Bytes NitFile(const Bytes &data)
    {
        Bytes file(NIT_FILE_HEAD_LEN);
        TSP_WriteNITFileHead(file.data(), data.data(), static_cast<u32>(data.size()));
        file.insert(file.end(), data.begin(), data.end());
        return file;
    }
    // The file as a browser uploads it; the path the server records.
    static void Upload(const Bytes &file)
    {
        // Puts the file into a multipart/form-data body and stores that body whole, since the
        // import has to take the wrapper off again.
        const std::string path = Path_Resolve("/var/tmp/lighttpd-upload-test");
        fs::create_directories(fs::path(path).parent_path());
        const std::string boundary = "------WebKitFormBoundaryq7Zt";
        std::string body = boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"TS2_NIT.table\"\r\n"
                                      "Content-Type: application/octet-stream\r\n\r\n";
        // Appended by range, as the sections hold zero bytes that would end a C string.
        body.append(file.begin(), file.end());
        body += "\r\n" + boundary + "--\r\n";
        std::ofstream(path, std::ios::binary) << body;
        // The import finds its file through this global path, so an upload must come before the
        // import that reads it. The array is fixed, and snprintf keeps the text within it.
        std::snprintf(g_arcUpgradeFiledir, sizeof g_arcUpgradeFiledir, "%s", path.c_str());
    }
    static std::string Import(const std::string &query)
    {
        // The query is in the head as well as in its own field, because the import parameters are
        // parsed from the request line of the head.
        const std::string head = "POST /ImportSiTable.w?" + query + " HTTP/1.1\r\nHost: card\r\n";
        // A trusted peer needs no login token, which is why the queries in these tests carry none.
        WebRequest_st request{head, query, "", webtest::kTrustedPeer};
        std::string text;
        web_ProcessData(&text, &request);
        return text;
    }
    static double ImportCode(const std::string &query)
    {
        // The deleter goes with the parsed reply, so it is freed once the code has been read.
        return Code(webtest::Json(cJSON_Parse(Import(query).c_str()), cJSON_Delete));
    }
    // The live NIT of kChannel as it was right after the apply, the reference for exported files
    // and imported tables.
    Bytes sections_;
};

TEST_F(WebSiFile, ExportWritesTheFileAndItsLink)
{
    auto reply = Command("ExportSiTable.w", R"({"token": "t", "tableid": 64, "port": 0, "channel": 1})");
    ASSERT_EQ(Code(reply), 0);
    // The number in the name is channel + 1, so channel 1 gives TS2.
    EXPECT_STREQ(cJSON_GetObjectItem(Data(reply), "uri")->valuestring, "download/TS2_NIT.table");
    // Read through the link in the download folder, which also shows that the link leads to the
    // finished file.
    const Bytes file = ReadFile(Path_Resolve("/ombrix_app/web/download/TS2_NIT.table"));
    ASSERT_EQ(file.size(), NIT_FILE_HEAD_LEN + sections_.size());
    // After the header come the live sections unchanged, back to back.
    EXPECT_EQ(Bytes(file.begin() + NIT_FILE_HEAD_LEN, file.end()), sections_);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), (Bytes{0x09, 0x20, 0x0d, 0, 0xFD, 0xEE, 0, 0, 0, 0, 0, 0}));
    // One byte of the data length. It can be compared with the whole size because this NIT is
    // shorter than 256 bytes.
    EXPECT_EQ(file[12], sections_.size());
    EXPECT_EQ(Bytes(file.begin() + 20, file.begin() + 28), Bytes(8, 0));
    EXPECT_EQ(fs::read_symlink(Path_Resolve("/ombrix_app/web/download/TS2_NIT.table")),
              fs::path(Path_Resolve("/tmp/TS2_NIT.table")));

    // A TS without NIT gives 2310 and a channel without TS 0xC0000, so the caller can tell the two
    // apart.
    AddOutputTS(1, 0);
    EXPECT_EQ(Code(Command("ExportSiTable.w", R"({"token": "t", "tableid": 64, "port": 0, "channel": 0})")), 2310)
        << "an output TS without NIT on channel 0";
    EXPECT_EQ(Code(Command("ExportSiTable.w", R"({"token": "t", "tableid": 64, "port": 0, "channel": 5})")), 0xC0000)
        << "no output TS on channel 5";
    EXPECT_EQ(Code(Command("ExportSiTable.w", R"({"token": "t", "tableid": 65, "port": 0, "channel": 1})")), 774)
        << "no file for a table other than the NIT";
    // The table id is missing here; it does not default to the NIT.
    EXPECT_EQ(Code(Command("ExportSiTable.w", R"({"token": "t", "port": 0, "channel": 1})")), 774);
}

TEST_F(WebSiFile, ExportReplacesALinkInsteadOfWritingThroughIt)
{
    const std::string victim = Path_Resolve("/ombrix_data/victim");
    std::ofstream(victim) << "keep";
    fs::create_directories(Path_Resolve("/tmp"));
    // The link is placed where the export puts its file. Opening that path for writing would
    // follow the link and overwrite the file behind it.
    fs::create_symlink(victim, Path_Resolve("/tmp/TS2_NIT.table"));
    ASSERT_EQ(Code(Command("ExportSiTable.w", R"({"token": "t", "tableid": 64, "port": 0, "channel": 1})")), 0);
    EXPECT_EQ(ReadFile(victim), (Bytes{'k', 'e', 'e', 'p'}));
    // The link itself was replaced by a regular file, with the header and the sections in it.
    EXPECT_FALSE(fs::is_symlink(Path_Resolve("/tmp/TS2_NIT.table")));
    EXPECT_EQ(ReadFile(Path_Resolve("/tmp/TS2_NIT.table")).size(), NIT_FILE_HEAD_LEN + sections_.size());
}

// The start-up sweep of /tmp: only what an export's writer leaves (its name
// and six letters or digits), never the exports or another program's files.
TEST_F(WebSiFile, StaleExportTemporariesGoAndEveryOtherFileStays)
{
    // A name is removed if it is an optional dot, TS with digits, _NIT.table, an optional .tmp,
    // then a dot and exactly six letters or digits. The kept rows each miss one part: five or
    // seven characters, a sign among them, no digits after TS, another table.
    const struct {
        const char *name;
        bool removed;
    } cases[] = {
        {".TS2_NIT.table.tmp.Ab3xY9", true},  {"TS2_NIT.table.tmp.abcdef", true}, {".TS60_NIT.table.tmp.000000", true},
        {"TS12_NIT.table.A1b2C3", true},      {".TS1_NIT.table.zzzzzz", true},    {"TS2_NIT.table", false},
        {".TS2_NIT.table.tmp.Ab3x9", false},  {".TS2_NIT.table.tmp.Ab3x9Z7", false},
        {".TS2_NIT.table.tmp.abc-ef", false}, {".TS2_NIT.table.tmp.------", false},
        {"TS2_NIT.table.tmp.abc.ef", false},  {"TS2_NIT.table.------", false},
        {".TS_NIT.table.tmp.abcdef", false},  {".TSx_NIT.table.tmp.abcdef", false},
        {".XS2_NIT.table.tmp.abcdef", false}, {".TS2_SDT.table.tmp.abcdef", false},
        {".other.tmp.abcdef", false},         {"TS2_NIT.tablex.tmp.abcdef", false},
    };
    const fs::path folder = Path_Resolve("/tmp");
    fs::create_directories(folder);
    u32 expected = 0;
    for (const auto &c : cases) {
        std::ofstream(folder / c.name) << "x";
        // Counted from the rows, so a new row changes the expected number by itself.
        expected += c.removed ? 1 : 0;
    }
    // Neither a folder nor a link of a temporary's name is removed, nor what
    // the link leads to.
    fs::create_directories(folder / ".TS3_NIT.table.tmp.abcdef");
    const std::string victim = Path_Resolve("/ombrix_data/victim");
    std::ofstream(victim) << "keep";
    // The same for a link, and its target lies outside the swept folder.
    fs::create_symlink(victim, folder / ".TS4_NIT.table.tmp.abcdef");

    // The return value counts the files removed; the folder and the link are not in it.
    EXPECT_EQ(Web_RemoveStaleExportTemps(), expected);
    for (const auto &c : cases) EXPECT_EQ(fs::exists(folder / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(folder / ".TS3_NIT.table.tmp.abcdef"));
    // is_symlink looks at the link itself, where exists would follow it to the target.
    EXPECT_TRUE(fs::is_symlink(folder / ".TS4_NIT.table.tmp.abcdef"));
    EXPECT_EQ(ReadFile(victim), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(Count("INFO", "WEB", "removed " + std::to_string(expected) + " temporaries of the SI export files"), 1);
    EXPECT_EQ(Web_RemoveStaleExportTemps(), 0u) << "nothing left to remove";
    EXPECT_EQ(Count("INFO", "WEB", "temporaries of the SI export files"), 1) << "a sweep that removes nothing says nothing";
}

TEST_F(WebSiFile, ExportedFileImportsIntoAnotherTSByteForByte)
{
    // The target TS goes into the live model while the cycle of SetUp may still be open, which is
    // why the cycle is closed before the import.
    AddOutputTS(1, 3);
    ASSERT_EQ(Code(Command("ExportSiTable.w", R"({"token": "t", "tableid": 64, "port": 0, "channel": 1})")), 0);
    Bytes file = ReadFile(Path_Resolve("/tmp/TS2_NIT.table"));
    // The CRC of the header covers the sections, so neither this change nor the next makes the
    // import refuse the file.
    file[0] ^= 0xFF;  // any mark
    file[9] = 0x55;   // and any other header byte but the CRC
    Upload(file);
    // Makes the import open a new cycle from the live model, which has channel 3. A working copy
    // from before would not.
    Web_CloseEditCycle();
    const std::string text = Import("port=0&channel=3&tableid=64");
    auto reply = webtest::Json(cJSON_Parse(text.c_str()), cJSON_Delete);
    ASSERT_EQ(Code(reply), 0) << text;
    // The reply carries a delay along with the code.
    EXPECT_EQ(Number(Data(reply), "importdelay"), 5);
    // An import applies by itself: the sections are live without a separate apply, unlike after
    // the edit commands.
    EXPECT_EQ(LiveSections(3), sections_) << "the apply ran";
    EXPECT_EQ(LiveSections(kChannel), sections_) << "the open cycle came from the live model";
    EXPECT_EQ(Count("INFO", "WEB", "click Upload button!(Web_ImportOneSiTable) table id:64"), 1);
}

TEST_F(WebSiFile, BrokenFilesAreRefusedAndChangeNothing)
{
    AddOutputTS(1, 3);
    // The low four bits of 0xF4 and the 0x00 form the length 0x400, 1024. With the 3 bytes before
    // it the section has 1027 bytes, so it is complete and is refused for its size alone.
    Bytes longSection = {0x40, 0xF4, 0x00};  // section_length 1024
    longSection.resize(1027, 0);
    Bytes cut = sections_;
    // One byte short, so the length inside the section points past the end of the data.
    cut.resize(cut.size() - 1);
    Bytes plusCut = sections_;
    // A whole valid section followed by 5 bytes of another: a good first section does not save the
    // file.
    plusCut.insert(plusCut.end(), sections_.begin(), sections_.begin() + 5);
    Bytes notNit = sections_;
    // The table id changes from 0x40 to 0x41, which the import does not take.
    notNit[0] = 0x41;
    const struct {
        const char *what;
        Bytes file;
        double code;
    } cases[] = {
        {"a changed section byte", [this] {
             Bytes f = NitFile(sections_);
             // Changed after the header was computed, so the CRC no longer fits. In the other
             // section rows the header fits its data.
             f[NIT_FILE_HEAD_LEN + 5] ^= 1;
             return f;
         }(), 4},
        {"shorter than the header", Bytes(20, 0), 4},
        {"the header alone", NitFile({}), 4},
        {"a section cut at the end", NitFile(cut), 4},
        {"a second section running past the end", NitFile(plusCut), 4},
        {"not a NIT", NitFile(notNit), 4},
        {"a section above 1021 bytes", NitFile(longSection), 0xC0008},
    };
    for (const auto &c : cases) {
        Upload(c.file);
        EXPECT_EQ(ImportCode("port=0&channel=3&tableid=64"), c.code) << c.what;
        // Checked after each file, so a table imported in spite of an error code would show at the
        // row that caused it.
        EXPECT_TRUE(LiveSections(3).empty()) << c.what;
    }
    // No "&", another table, a value that is no number: refused, nothing
    // imported, no editing cycle opened.
    Upload(NitFile(sections_));
    // The check of Web_IsEditCycleOpen below needs a closed cycle to start from.
    Web_CloseEditCycle();
    // The upload is a valid file, so each refusal comes from the query. A missing tableid reads as
    // 0, which is not the NIT and is refused too.
    for (const char *query : {"tableid=64", "", "port=0&channel=3&tableid=65", "port=0&channel=3",
                              "port=-1&channel=3&tableid=64", "port=0&channel=-3&tableid=64",
                              "port=0&channel=&tableid=64", "port=0&channel=3&tableid=-64"}) {
        EXPECT_EQ(ImportCode(query), 774) << query;
        EXPECT_TRUE(LiveSections(3).empty()) << query;
        // The query is checked before a cycle is opened, so a refused request leaves no cycle
        // behind.
        EXPECT_FALSE(Web_IsEditCycleOpen()) << query;
    }
    // A stranger without a login token imports nothing.
    {
        const std::string head = "POST /ImportSiTable.w?port=0&channel=3&tableid=64 HTTP/1.1\r\nHost: card\r\n";
        // The same good query and file, sent from another peer and without a token: the login
        // check alone makes the difference, with code 1027.
        WebRequest_st request{head, "port=0&channel=3&tableid=64", "", 0x7F000063};
        std::string text;
        web_ProcessData(&text, &request);
        EXPECT_EQ(Code(webtest::Json(cJSON_Parse(text.c_str()), cJSON_Delete)), 1027);
        EXPECT_TRUE(LiveSections(3).empty());
    }
    // No multipart wrapper in the upload.
    const std::string path = Path_Resolve("/var/tmp/lighttpd-upload-test");
    // Written over the earlier upload, whose path is still recorded, so the import reads these
    // bytes. Without a wrapper to take off it answers 10, a different code from that of a broken
    // table file.
    std::ofstream(path, std::ios::binary) << "plain bytes";
    EXPECT_EQ(ImportCode("port=0&channel=3&tableid=64"), 10);
}

}  // namespace
