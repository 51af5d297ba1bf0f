// Initialisers of the input and output records: defaults, parents, the
// channel numbering per card type and the lengths clamped to their fields.
#include "tsm_fixture.h"

#include "tsmodel/classify.h"

#include <algorithm>
#include <cstring>
#include <functional>

using tsmtest::StoreTest;

namespace {

// Compares the whole object representation, padding and reserved fields included, and stops at the
// first byte that is not 0. It therefore holds only for a record wiped as a whole, not for one
// whose known fields were reset one by one.
template <typename T>
bool AllZero(const T &r)
{
    const auto *b = reinterpret_cast<const unsigned char *>(&r);
    for (size_t i = 0; i < sizeof(T); ++i)
        if (b[i] != 0) return false;
    return true;
}

} // namespace

// The program record is filled from its TS record, so the TS has to be initialised first: program
// 9 gets channel 5 only because TS 3 already holds it. Indexes that point nowhere must read
// 0xFFFF, since 0 is a real slot.
TEST_F(StoreTest, NewInputTSAndProgramDefaults)
{
    TSP_InitInputTS(3, 5, S());
    const InputTS_st &ts = std::as_const(P().pInputTS)[3];
    EXPECT_EQ(ts.u8Valid, 1);
    EXPECT_EQ(ts.u16Channel, 5);
    EXPECT_EQ(ts.u16Index, 3);
    EXPECT_EQ(ts.u16FirstProgIndex, 0xFFFF);
    EXPECT_EQ(ts.u16NITIndex, 0xFFFF);
    EXPECT_EQ(ts.u8CAMIndex, 0xFF);
    EXPECT_EQ(ts.u16DescriptorNum, 0);
    EXPECT_EQ(ts.u16FirstDescIndex, 0);  // read only while the count is not 0
    EXPECT_EQ(ts.aru8DestSlot[3], 0xFF);

    TSP_InitInputProgram(3, 9, S());
    const InputProg_st &prog = std::as_const(P().pInputProgram)[9];
    EXPECT_EQ(prog.u16TSIndex, 3);
    EXPECT_EQ(prog.u16Channel, 5);
    EXPECT_EQ(prog.u16PCRIndex, 0xFFFF);
    EXPECT_EQ(prog.u8RunningStatus, 4);
    EXPECT_EQ(prog.u8ServiceType, 1);  // not an ATSC card
    EXPECT_EQ(prog.u16SDTInfoDescriptorIndex, 0xFFFF);

    // With the default 8 slots the valid indexes are 0 to 7, so 8 is the first one refused. The
    // refusal is seen through the log line.
    TSP_InitInputTS(8, 0, S());  // beyond the 8 slots
    EXPECT_EQ(Count("ERROR", "TSP", "Input Error:pstParamTS"), 1);
}

// Each input initialiser takes the last slot of every index it is given and
// refuses the slot count (logged, the record left as it was); the reserved
// words the formats give 0xFFFF get it.
TEST_F(StoreTest, InputInitialisersOnBothSidesOfEachIndex)
{
    // The slot counts are read once here and stay right inside the loop below, because the
    // re-initialisation with all-zero counts gives the default sizes again: 8 TSs, 100 programs,
    // 600 PIDs, 50 tables and 50 descriptors.
    const u16 ts = static_cast<u16>(S()->u32InputTSNumber.load()), progs = static_cast<u16>(S()->u32InputProgramNumber.load()),
              pids = static_cast<u16>(S()->u32InputPIDNumber.load()), tables = static_cast<u16>(S()->u32InputTableNumber.load()),
              descs = static_cast<u16>(S()->u32InputDescriptorNumber.load());
    // One index argument of one initialiser. init(true) passes the slot count itself and
    // init(false) the last slot; valid() reads the flag of the record that the accepted call
    // fills.
    struct Case {
        const char *name;
        std::function<void(bool past)> init;
        std::function<u8()> valid;
    };
    // Rows on a parent index write slot 0 and vary the parent, rows on the own index keep parent 0
    // and vary the slot. For programs that means 99 is taken and 100 refused, for PIDs 599 and
    // 600.
    const Case cases[] = {
        {"TS", [&](bool past) { TSP_InitInputTS(past ? ts : ts - 1, 2, S()); },
         [&] { return P().pInputTS[ts - 1u].u8Valid; }},
        {"program, TS index", [&](bool past) { TSP_InitInputProgram(past ? ts : ts - 1, 0, S()); },
         [&] { return P().pInputProgram[0].u8Valid; }},
        {"program, own index", [&](bool past) { TSP_InitInputProgram(0, past ? progs : progs - 1, S()); },
         [&] { return P().pInputProgram[progs - 1u].u8Valid; }},
        {"PID", [&](bool past) { TSP_InitInputPID(PID_TYPE_OTHER, 0, past ? pids : pids - 1, S()); },
         [&] { return P().pInputPID[pids - 1u].u8Valid; }},
        {"table, TS index", [&](bool past) { TSP_InitInputTable(past ? ts : ts - 1, 0, S()); },
         [&] { return P().pInputTable[0].u8Valid; }},
        {"table, own index", [&](bool past) { TSP_InitInputTable(0, past ? tables : tables - 1, S()); },
         [&] { return P().pInputTable[tables - 1u].u8Valid; }},
        {"descriptor, program index", [&](bool past) { TSP_InitInputDescriptor(past ? progs : progs - 1, 0, S()); },
         [&] { return P().pInputDescriptor[0].u8Valid; }},
        {"descriptor, own index", [&](bool past) { TSP_InitInputDescriptor(0, past ? descs : descs - 1, S()); },
         [&] { return P().pInputDescriptor[descs - 1u].u8Valid; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TSInfoInitNum_st defaults{};
        // Starts each case from empty records, so that a flag found set can only come from this
        // case and not from an earlier row.
        ASSERT_EQ(TSP_InitTSInfo(S(), &defaults), 0u);
        // TS 0 and program 0 are filled as parents for the rows that vary only the own index.
        TSP_InitInputTS(0, 1, S());
        TSP_InitInputProgram(0, 0, S());
        // Both flags are cleared after the parents were set up, because some rows expect these
        // very records to be free at first. The accepted calls also show that a parent is checked
        // by its index range and not by its valid flag: TS 7 and program 99 serve as parents while
        // not valid.
        P().pInputTS[ts - 1u].u8Valid = 0;
        P().pInputProgram[0].u8Valid = 0;
        // Drops the lines logged so far, so that the counts below belong to this case alone.
        Clear();
        // The refused call goes first. After an accepted one the flag would already be 1, and a
        // write by the refused call would go unnoticed.
        c.init(true);
        EXPECT_EQ(c.valid(), 0);
        EXPECT_EQ(Count("ERROR", "TSP", "Input Error:pstParamTS"), 1);
        c.init(false);
        EXPECT_EQ(c.valid(), 1);
        // Still one line: the call with the last slot logs nothing.
        EXPECT_EQ(Count("ERROR", "TSP", "Input Error:pstParamTS"), 1);
    }
    TSP_InitInputPID(PID_TYPE_OTHER, 0, 5, S());
    const InputPID_st &pid = std::as_const(P().pInputPID)[5];
    EXPECT_EQ(pid.u16Reserved354, 0xFFFF);
    EXPECT_EQ(pid.u16Reserved356, 0xFFFF);
    TSP_InitInputTS(1, 3, S());
    EXPECT_EQ(std::as_const(P().pInputTS)[1].u16Reserved300, 0xFFFF);
    TSP_InitInputProgram(1, 2, S());
    EXPECT_EQ(std::as_const(P().pInputProgram)[2].u16Reserved504, 0xFFFF);
}

// The parent argument means something different for each role: a program for an ES or a PSECM,
// another PID for an ESECM, a TS for an EMM.
TEST_F(StoreTest, InputPIDParentsByRole)
{
    TSP_InitInputTS(0, 2, S());
    TSP_InitInputProgram(0, 4, S());
    // Has to be set before the PIDs are made, as the ES copies the value during its own
    // initialisation and does not follow later changes.
    P().pInputProgram[4].u8CAMIndex = 1;

    TSP_InitInputPID(PID_TYPE_ES, 4, 10, S());
    TSP_InitInputPID(PID_TYPE_PSECM, 4, 11, S());
    // The parent here is PID slot 10, the ES made two lines above, so that one has to exist first.
    // Program 4, TS 0 and channel 2 all reach slot 12 by way of it.
    TSP_InitInputPID(PID_TYPE_ESECM, 10, 12, S());
    TSP_InitInputPID(PID_TYPE_EMM, 0, 13, S());
    const auto &pid = std::as_const(P().pInputPID);
    EXPECT_EQ(pid[10].u8CAMIndex, 1);   // an ES takes the program's CAM
    EXPECT_EQ(pid[11].u8CAMIndex, 0xFF);
    EXPECT_EQ(pid[12].u16ParentPIDIndex, 10);
    EXPECT_EQ(pid[12].u16ProgIndex, 4);
    EXPECT_EQ(pid[12].u16TSIndex, 0);
    EXPECT_EQ(pid[12].u16Channel, 2);
    // An EMM belongs to the TS as a whole, so it has no program and its index reads 0xFFFF.
    EXPECT_EQ(pid[13].u16ProgIndex, 0xFFFF);
    EXPECT_EQ(pid[13].u16TSIndex, 0);

    // Bad roles and parents leave the slot zero, that is free.
    P().pInputPID[20].u8Valid = 1;
    // The first three rows have a role that is refused whatever the parent. The last two have a
    // good role and a parent one past the end: TS 8 of 8 and program 100 of 100. Slot 20 was
    // marked valid beforehand, so the zeros show that a refusal wipes the slot and does not just
    // skip it.
    for (auto [role, parent] : {std::pair<u8, u16>{1, 0}, {0, 0}, {8, 0}, {PID_TYPE_EMM, 8}, {PID_TYPE_ES, 100}}) {
        TSP_InitInputPID(role, parent, 20, S());
        EXPECT_TRUE(AllZero(pid[20])) << int(role);
    }
    EXPECT_EQ(Count("ERROR", "TSP", "Input Error:u8PIDType"), 5);
}

// A descriptor is given only its program; its TS index 1 is looked up in program 2, which must be
// filled before it. A table is given its TS directly.
TEST_F(StoreTest, TableAndDescriptorInitialisers)
{
    TSP_InitInputTS(1, 6, S());
    TSP_InitInputProgram(1, 2, S());
    TSP_InitInputTable(1, 3, S());
    TSP_InitInputDescriptor(2, 4, S());
    EXPECT_EQ(std::as_const(P().pInputTable)[3].u16TSIndex, 1);
    EXPECT_EQ(std::as_const(P().pInputTable)[3].u16NextIndex, 0xFFFF);
    const InputDesc_st &d = std::as_const(P().pInputDescriptor)[4];
    EXPECT_EQ(d.u8Valid, 1);
    EXPECT_EQ(d.u16TSIndex, 1);
    EXPECT_EQ(d.u16ProgIndex, 2);
    EXPECT_EQ(d.u16OutPIDIndex, 0);
    // With 50 descriptor slots the last index is 49. The log line names the index that was
    // refused.
    TSP_InitInputDescriptor(2, 50, S());
    EXPECT_EQ(Count("ERROR", "TSP", "u16DescriptorIndex[50]"), 1);
}

TEST_F(StoreTest, OutputTSChannelPerCardType)
{
    struct Case {
        u32 boardValue;
        u16 stored;
    };
    // ABS-S CI card: the output of CAM n is channel 64 + n; DVB-C: unchanged.
    for (Case c : {Case{6, 65}, Case{0, 1}}) {
        // The card has to be chosen before the initialiser runs, because the channel is converted
        // at that moment and stored: 1 becomes 64 + 1 = 65 for board value 6 and stays 1 for board
        // value 0.
        Card(c.boardValue);
        TSP_InitOutputTS(2, 1, S());
        const OutputTS_st &ts = std::as_const(P().pOutputTS)[2];
        EXPECT_EQ(ts.u16Channel, c.stored) << c.boardValue;
        // An empty list has to start with 0xFFFF; a head of 0 would point at the record in slot 0.
        for (u16 head : {ts.u16FirstProgIndex, ts.u16FirstOtherPIDIndex, ts.u16FirstEMMPIDIndex, ts.u16NITIndex,
                         ts.u16BATIndex, ts.u16ReservedTableHead40, ts.u16TOTIndex, ts.u16OtherNITIndex,
                         ts.u16OtherSDTIndex, ts.u16FirstDescIndex, ts.u16EMMSelectIndex})
            EXPECT_EQ(head, 0xFFFF);
        // The fields are unsigned and are added as int, so the sum is 0 only if each of them is 0.
        EXPECT_EQ(ts.u16ProgramNum + ts.u16EMMPIDNumber + ts.u16OtherPIDNum + ts.u16DescriptorNum, 0);
        EXPECT_EQ(ts.u8PATGenerate + ts.u8PMTGenerate + ts.u8SDTGenerate + ts.u8TDTGenerate + ts.u8MGTGenerate, 0);
    }
}

TEST_F(StoreTest, OutputProgramImageOnACamCard)
{
    Card(7, TUNER_TYPE_CAM);
    // Makes sure the card choice took effect; otherwise the expectations below would be checked
    // against the rule of another card type.
    ASSERT_EQ(Tuner_GetTunerType(), TUNER_TYPE_CAM);
    InputProg_st in{};
    in.u16Index = 12;
    in.u16ServiceID = 0x101;
    in.u8CAMIndex = 0;
    in.u8Reserved653 = 0x5A;
    OutputProg_st out{};
    TSP_InitOutputProg(&out, &in);
    // On this card the output CAM index is 2 whether the input names CAM 0 or none. Only the
    // descramble flag tells the two apart: 1 with a CAM, 0 with 0xFF.
    EXPECT_EQ(out.u8CAMIndex, 2);
    EXPECT_EQ(out.u8DescrambleFlag, 1);
    EXPECT_EQ(out.u16ProgramID, 12);
    EXPECT_EQ(out.u16SrcServiceID, 0x101);
    EXPECT_EQ(out.u8Reserved522, 0x5A);
    EXPECT_EQ(out.u8Valid, 0);  // left to the caller

    // The same output record is used again, so the flag has to go from 1 back to 0. That shows it
    // is written in both cases and not only set.
    in.u8CAMIndex = 0xFF;
    TSP_InitOutputProg(&out, &in);
    EXPECT_EQ(out.u8CAMIndex, 2);
    EXPECT_EQ(out.u8DescrambleFlag, 0);
}

TEST_F(StoreTest, LengthsFromRecordsAreClampedToTheirFields)
{
    // The lengths lie above the room of the output fields: 200 and 33 are cut to 32, 500 to 188
    // and 2000 to 1023. The 33 is just one over its limit.
    InputProg_st in{};
    in.u8ServiceNameLen = 200;
    in.u8ProviderNameLen = 33;
    in.u16SDTInfoLength = 500;
    in.u16ProgramInfoLength = 2000;
    // Fills the name without a terminating zero, so the end of the text cannot stand in for the
    // length limit.
    std::memset(in.arServiceName, 'A', sizeof(in.arServiceName));
    OutputProg_st out{};
    TSP_InitOutputProg(&out, &in);
    EXPECT_EQ(out.u8ServiceNameLen, 32);
    EXPECT_EQ(out.u8ProviderNameLen, 32);
    EXPECT_EQ(out.u16SDTInfoLength, 188);
    EXPECT_EQ(out.u16ProgramInfoLength, 1023);

    // A descriptor record claiming more than its 1024 bytes copies 1024.
    auto src = std::make_unique<InputDesc_st>();
    // make_unique value-initialises the record, so a mark found in it later must have come from
    // the copy.
    auto dst = std::make_unique<InputDesc_st>();
    src->u32DescLength = 5000;
    // Marks the last byte of the array, index 1023, to show that the clamped copy still reaches
    // the end.
    src->aru8Descriptor[1023] = 0x77;
    src->u16Index = 9;
    TSP_InitOutputDescriptor(dst.get(), src.get());
    EXPECT_EQ(dst->u32DescLength, 1024u);
    EXPECT_EQ(dst->aru8Descriptor[1023], 0x77);
    // The copy remembers the input slot 9 as its source, while its own index and its TS stay
    // 0xFFFF. Unlike the program image, which leaves u8Valid at 0, it comes out valid.
    EXPECT_EQ(dst->u16SrcIndex, 9);
    EXPECT_EQ(dst->u16Index, 0xFFFF);
    EXPECT_EQ(dst->u16TSIndex, 0xFFFF);
    EXPECT_EQ(dst->u8Valid, 1);
}

TEST_F(StoreTest, OutputPIDAndTableImages)
{
    InputPID_st in{};
    in.u16PID = 0x200;
    in.u16NewPID = 0x300;
    in.u16ProgIndex = 0xFFFF;
    in.u8PIDType = PID_TYPE_EMM;
    in.u8FilterFlag = 1;
    OutputPID_st out{};
    TSP_InitOutputPID(&out, &in);
    // Both PID fields start from the input's u16PID 0x200; the input's u16NewPID 0x300 goes to
    // u16CIPID alone. The filter flag is not carried over.
    EXPECT_EQ(out.u16SrcPID, 0x200);
    EXPECT_EQ(out.u16PID, 0x200);
    EXPECT_EQ(out.u16CIPID, 0x300);
    EXPECT_EQ(out.u16ProgramID, 0xFFFF);
    EXPECT_EQ(out.u8FilterFlag, 0);

    auto a = std::make_unique<InputTable_st>();
    auto b = std::make_unique<InputTable_st>();
    a->u16NextIndex = 4;
    a->aru8Section[1000] = 9;
    TSP_InitOutputTable(b.get(), a.get());
    // A table image is a plain copy of the whole record. Its u16NextIndex 4 is taken as it is, so
    // it still counts in the slots of the source.
    EXPECT_EQ(std::memcmp(a.get(), b.get(), sizeof(InputTable_st)), 0);
    TSP_InitOutputTable(nullptr, a.get());
    EXPECT_EQ(Count("ERROR", "TSP", "Input Error:pstOutTable"), 1);
}

// A missing record on either side of a copy logs once and writes nothing.
TEST_F(StoreTest, OutputImageCopiesRefuseAMissingRecord)
{
    auto prog = std::make_unique<OutputProg_st>();
    auto pid = std::make_unique<OutputPID_st>();
    auto table = std::make_unique<InputTable_st>();
    auto desc = std::make_unique<InputDesc_st>();
    // A pattern other than 0 shows both kinds of unwanted write, copied data and a wipe to zero.
    // The cast to void pointer keeps compilers from warning about memset on a class type.
    std::memset(static_cast<void *>(prog.get()), 0xA5, sizeof *prog);
    std::memset(static_cast<void *>(pid.get()), 0xA5, sizeof *pid);
    std::memset(static_cast<void *>(table.get()), 0xA5, sizeof *table);
    std::memset(static_cast<void *>(desc.get()), 0xA5, sizeof *desc);
    const auto untouched = [](const void *r, size_t n) {
        const auto *b = static_cast<const u8 *>(r);
        return std::all_of(b, b + n, [](u8 v) { return v == 0xA5; });
    };
    // dst is the record examined after the call, also in the rows whose copy ignores it and passes
    // null for both sides. The lambdas capture nothing and so convert to the plain function
    // pointer.
    struct Case {
        const char *line;
        void (*copy)(void *dst);
        void *dst;
        size_t size;
    };
    const Case cases[] = {
        {"Input Error:pstOutProg", [](void *d) { TSP_InitOutputProg(static_cast<OutputProg_st *>(d), nullptr); },
         prog.get(), sizeof *prog},
        {"Input Error:pstOutProg", [](void *) { TSP_InitOutputProg(nullptr, nullptr); }, prog.get(), sizeof *prog},
        {"Input Error:pstOutPID", [](void *d) { TSP_InitOutputPID(static_cast<OutputPID_st *>(d), nullptr); },
         pid.get(), sizeof *pid},
        {"Input Error:pstOutTable", [](void *d) { TSP_InitOutputTable(static_cast<InputTable_st *>(d), nullptr); },
         table.get(), sizeof *table},
        {"Input Error:pstOutDesc", [](void *d) { TSP_InitOutputDescriptor(static_cast<InputDesc_st *>(d), nullptr); },
         desc.get(), sizeof *desc},
        {"Input Error:pstOutDesc", [](void *) { TSP_InitOutputDescriptor(nullptr, nullptr); }, desc.get(),
         sizeof *desc},
    };
    for (const Case &c : cases) {
        // Needed in each round because several rows expect the same log text; without it the
        // second one would count 2.
        Clear();
        c.copy(c.dst);
        EXPECT_EQ(Count("ERROR", "TSP", c.line), 1) << c.line;
        EXPECT_TRUE(untouched(c.dst, c.size)) << c.line;
    }
    // The source given, the destination missing: nothing to write, one line.
    const InputDesc_st in{};
    Clear();
    TSP_InitOutputDescriptor(nullptr, &in);
    EXPECT_EQ(Count("ERROR", "TSP", "Input Error:pstOutDesc"), 1);
}
