// The shape every counted list of the model shares, input and output, one
// row a list: its walker's 300-entry limit and count check, the owner check
// and the append point, each with its own log line.
#include "tsm_fixture.h"

#include "tsmodel/lists_in.h"
#include "tsmodel/lists_out.h"

#include <regex>
#include <string>

using tsmtest::StoreTest;
using testlog::LogLine;

namespace {

// Starting at 100 keeps members clear of slot 0, which is the owner in each row, even where owner
// and members share the PID array. The longest chain, 300 members, ends at 399 and just fits an
// array of 400.
constexpr u16 FIRST = 100;     // members from here, in order
// The PID arrays have 1000 slots here, so 1000 is the first bad index even for the largest owner
// array.
constexpr u16 BAD_OWNER = 1000;  // beyond every owner's slots

template <typename M>
void SetNext(M &r, u16 next)
{
    // Serves the member types whose link is 16 bits wide.
    r.u16NextIndex = next;
}
// Output PIDs have a 32-bit link, so the 16-bit end mark is widened to the 32-bit one; stored as
// it is, it would read as an ordinary index. The overload has to stand before Link, or the call
// there would not find it and would pick the template.
void SetNext(OutputPID_st &r, u16 next) { r.u32NextIndex = next == TSP_INDEX_NONE ? TSP_INDEX32_NONE : next; }

// n valid members from FIRST, linked in order.
template <typename M>
void Link(TSPArray<M> &a, u16 n)
{
    // Link(a, 3) gives 100 to 101 to 102 to the end mark. With n 0 nothing is written, and members
    // from an earlier call stay in place.
    for (u16 k = 0; k < n; ++k) {
        M &r = a[FIRST + k];
        // Rows share arrays, so a slot may hold content from an earlier row; clearing it keeps the
        // rows independent.
        r = M{};
        r.u8Valid = 1;
        SetNext(r, k + 1 < n ? static_cast<u16>(FIRST + k + 1) : TSP_INDEX_NONE);
    }
}

using Walker = u32 (*)(u16, TSParam_st *, IndexList_st *);
using Last = u32 (*)(u16, TSParam_st *, u16 *);

// One row ties a walker to the append point built on it, a way to build their list under owner 0,
// and the log texts expected from both. The builders capture nothing, so they convert to plain
// function pointers.
struct ListCase {
    const char *walkerName;
    // Collects the members' indexes in link order and checks their number against the owner's
    // count.
    Walker walker;
    const char *lastName;
    // Gives the index of the last member, the one a new member would be linked behind.
    Last last;
    // Owner 0 gets count and FIRST as its first index; n members are linked.
    void (*chain)(TSParam_st &p, u16 n, u16 count);
    // The lines after "[function:line]"; "[*]" stands for a pointer.
    const char *tooMany;
    const char *mismatch;  // n 2, count 3
    // Kept apart from the text because the level varies: the row of TSP_GetInPIDESECMPIDIndexList
    // has INFO, the others ERROR.
    const char *badOwnerLevel;
    const char *badOwner;  // owner BAD_OWNER
    // The append point checks the owner itself and logs this one line; the walker's line does not
    // appear.
    const char *lastBad;
    const char *lastFailed;  // the append point's own line after the walker's
};

// Input lists come first, then output lists. The code 00000806 in the texts is hex for 2054, the
// walker's answer to a count that doesn't match, which the append point logs and passes on.
const ListCase kLists[] = {
    {"TSP_GetInTSProgIndexList", TSP_GetInTSProgIndexList, "TSP_GetInTSLastProgIndex", TSP_GetInTSLastProgIndex,
     [](TSParam_st &p, u16 n, u16 count) {
         // The builder sets count and first index whatever n is: n 2 with count 3 gives a list one
         // member short, and count 0 leaves a first index that must not be followed.
         p.pInputTS[0].u16ProgramNum = count;
         p.pInputTS[0].u16FirstProgIndex = FIRST;
         Link(p.pInputProgram, n);
     },
     "Error:u16InTSIndex[0],Too many Prog", "Error:u16InTSIndex[0],u16IndexListNum[2] != u16ProgramNum[3]", "ERROR",
     "Input Error:pstIndexList[*],pstParamTS[*],u16InTSIndex[1000]",
     "Input Error:pstParamTS[*],pu16LastIndex[*],u16InTSIndex[1000]",
     "TSP_GetInTSProgIndexList Error:enErrCode[00000806]"},
    {"TSP_GetInTSDescIndexList", TSP_GetInTSDescIndexList, "TSP_GetInTSLastDescIndex", TSP_GetInTSLastDescIndex,
     [](TSParam_st &p, u16 n, u16 count) {
         // Same owner as the row before but other fields, so the program list already on input 0
         // must not affect this walk.
         p.pInputTS[0].u16DescriptorNum = count;
         p.pInputTS[0].u16FirstDescIndex = FIRST;
         Link(p.pInputDescriptor, n);
     },
     "Error:u16InTSIndex[0],Too many Desc", "Error:u16InTSIndex[0],u16IndexListNum[2] != u16DescriptorNum[3]",
     "ERROR", "Input Error:pstIndexList[*],pstParamTS[*],u16InTSIndex[1000]",
     "Input Error:pstParamTS[*],pu16LastIndex[*],u16InTSIndex[1000]",
     "TSP_GetInTSDescIndexList Error:enErrCode[00000806]"},
    {"TSP_GetInTSEMMPIDIndexList", TSP_GetInTSEMMPIDIndexList, "TSP_GetInTSLastEMMPIDIndex",
     TSP_GetInTSLastEMMPIDIndex,
     [](TSParam_st &p, u16 n, u16 count) {
         // This row and the four after it take their members from the input PID array, so each one
         // rewrites the slots of the row before.
         p.pInputTS[0].u16EMMPIDNumber = count;
         p.pInputTS[0].u16FirstEMMPIDIndex = FIRST;
         // Link leaves u8PIDType at its cleared value. The walk is still expected to list the
         // members, so it goes by the links and not by the role.
         Link(p.pInputPID, n);
     },
     "Error:Too many EMMPID", "Error:EMMPID Number Not the same,u16IndexListNum[2],u16EMMPIDNumber[3]", "ERROR",
     "Input Error:pstIndexList[*],pstParamTS[*],u16InTSIndex[1000]",
     "Input Error:pstParamTS[*],pu16LastIndex[*],u16InTSIndex[1000]",
     "TSP_GetInTSEMMPIDIndexList Error:enErrCode[00000806]"},
    {"TSP_GetInTSOtherPIDIndexList", TSP_GetInTSOtherPIDIndexList, "TSP_GetInTSLastOtherPIDIndex",
     TSP_GetInTSLastOtherPIDIndex,
     [](TSParam_st &p, u16 n, u16 count) {
         // The PIDs are the same slots as in the EMM row; only the count and first index fields of
         // the owner tell the lists apart.
         p.pInputTS[0].u16OtherPIDNum = count;
         p.pInputTS[0].u16FirstOtherPIDIndex = FIRST;
         Link(p.pInputPID, n);
     },
     "Error:Too many OtherPID", "Error:OtherPID Number Not the same,u16IndexListNum[2],u16OtherPIDNum[3]", "ERROR",
     "Input Error:pstIndexList[*],pstParamTS[*],u16InTSIndex[1000]",
     "Input Error:pstParamTS[*],pu16LastIndex[*],u16InTSIndex[1000]",
     "TSP_GetInTSOtherPIDIndexList Error:enErrCode[00000806]"},
    {"TSP_GetInProgESPIDIndexList", TSP_GetInProgESPIDIndexList, "TSP_GetInProgLastESPIDIndex",
     TSP_GetInProgLastESPIDIndex,
     [](TSParam_st &p, u16 n, u16 count) {
         // From here the owner is program 0, so the bad owner lines name u16InProgIndex.
         p.pInputProgram[0].u16ESNumber = count;
         p.pInputProgram[0].u16FirstESIndex = FIRST;
         Link(p.pInputPID, n);
     },
     "Error:Too many ESPID", "Error:ESPID Number Not the same,u16IndexListNum[2],u16ESNumber[3]", "ERROR",
     "Input Error:pstIndexList[*],pstParamTS[*],u16InProgIndex[1000]",
     "Input Error:pstParamTS[*],pu16LastIndex[*],u16InProgIndex[1000]",
     "TSP_GetInProgESPIDIndexList Error:enErrCode[00000806]"},
    {"TSP_GetInProgPSECMPIDIndexList", TSP_GetInProgPSECMPIDIndexList, "TSP_GetInProgLastPSECMPIDIndex",
     TSP_GetInProgLastPSECMPIDIndex,
     [](TSParam_st &p, u16 n, u16 count) {
         // A second list on the same program, with a count and a first index of its own.
         p.pInputProgram[0].u16PSECMPIDNumber = count;
         p.pInputProgram[0].u16FirstPSECMIndex = FIRST;
         Link(p.pInputPID, n);
     },
     "Error:Too many PSECMPID", "Error:PSECMPID Number Not the same,u16IndexListNum[2],u16PSECMPIDNumber[3]",
     "ERROR", "Input Error:pstIndexList[*],pstParamTS[*],u16InProgIndex[1000]",
     "Input Error:pstParamTS[*],pu16LastIndex[*],u16InProgIndex[1000]",
     "TSP_GetInProgPSECMPIDIndexList Error:enErrCode[00000806]"},
    {"TSP_GetInPIDESECMPIDIndexList", TSP_GetInPIDESECMPIDIndexList, "TSP_GetInPIDLastESECMPIDIndex",
     TSP_GetInPIDLastESECMPIDIndex,
     [](TSParam_st &p, u16 n, u16 count) {
         // Owner and members sit in the same array: PID 0 owns PIDs from 100 on. The bad owner
         // line of this walker also gives the number of slots and is logged as INFO.
         p.pInputPID[0].u16ESECMPIDNumber = count;
         p.pInputPID[0].u16FirstESECMIndex = FIRST;
         Link(p.pInputPID, n);
     },
     "Error:Too many ESECMPID", "Error:ESECMPID Number Not the same,u16IndexListNum[2],u16ESECMPIDNumber[3]", "INFO",
     "Input Error:pstIndexList[*],pstParamTS[*],u16InPIDIndex[1000],u32InputPIDNumber[1000]",
     "Input Error:pstParamTS[*],pu16LastIndex[*],u16InPIDIndex[1000]",
     "TSP_GetInPIDESECMPIDIndexList Error:enErrCode[00000806]"},
    {"TSP_GetOutTSProgIndexList", TSP_GetOutTSProgIndexList, "TSP_GetOutTSLastProgIndex", TSP_GetOutTSLastProgIndex,
     [](TSParam_st &p, u16 n, u16 count) {
         // The output half starts here. Its rows follow the input ones, with small differences in
         // the texts that the patterns pin down.
         p.pOutputTS[0].u16ProgramNum = count;
         p.pOutputTS[0].u16FirstProgIndex = FIRST;
         Link(p.pOutputProgram, n);
     },
     "Error:u16OutTSIndex[0],Too many Prog", "Error:u16OutTSIndex[0],u16IndexListNum[2] != u16ProgramNum[3]", "ERROR",
     "Input Error:pstIndexList[*],pstParamTS[*],u16OutTSIndex[1000]",
     "Input Error:pstParamTS[*],pu16LastIndex[*],u16OutTSIndex[1000]",
     "TSP_GetOutTSProgIndexList Error:enErrCode[00000806]"},
    {"TSP_GetOutTSDescIndexList", TSP_GetOutTSDescIndexList, "TSP_GetOutTSLastDescIndex", TSP_GetOutTSLastDescIndex,
     [](TSParam_st &p, u16 n, u16 count) {
         // Both lines of this append point begin with a space and are worded unlike those of the
         // other rows. The whole line is compared, so the space counts.
         p.pOutputTS[0].u16DescriptorNum = count;
         p.pOutputTS[0].u16FirstDescIndex = FIRST;
         Link(p.pOutputDescriptor, n);
     },
     // The mismatch line names the input side.
     "Error:u16OutTSIndex[0],Too many Desc", "Error:u16InTSIndex[0],u16IndexListNum[2] != u16DescriptorNum[3]",
     "ERROR", "Input Error:pstIndexList[*],pstParamTS[*],u16OutTSIndex[1000]",
     " [TSP_GetOutTSDescLastIndex]input ERROR",
     " TSP_GetOutTSDescIndexList Error:u16OutTSIndex[0],enErrCode[00000806]"},
    {"TSP_GetOutTSEMMPIDIndexList", TSP_GetOutTSEMMPIDIndexList, "TSP_GetOutTSLastEMMPIDIndex",
     TSP_GetOutTSLastEMMPIDIndex,
     [](TSParam_st &p, u16 n, u16 count) {
         // The first index in the owner is 16 bits wide, while the links between the members are
         // 32 bits wide and go through the SetNext overload.
         p.pOutputTS[0].u16EMMPIDNumber = count;
         p.pOutputTS[0].u16FirstEMMPIDIndex = FIRST;
         Link(p.pOutputPID, n);
     },
     "Error:Too many EMMPID", "Error:EMMPID Number Not the same,u16IndexListNum[2],u16EMMPIDNumber[3]", "ERROR",
     "Input Error:pstIndexList[*],pstParamTS[*],u16OutTSIndex[1000]",
     "Input Error:pstParamTS[*],pu16LastIndex[*],u16OutTSIndex[1000]",
     "TSP_GetOutTSEMMPIDIndexList Error:enErrCode[00000806]"},
    {"TSP_GetOutTSOtherPIDIndexList", TSP_GetOutTSOtherPIDIndexList, "TSP_GetOutTSLastOtherPIDIndex",
     TSP_GetOutTSLastOtherPIDIndex,
     [](TSParam_st &p, u16 n, u16 count) {
         // Reuses the output PID slots of the EMM row under the owner's other pair of fields.
         p.pOutputTS[0].u16OtherPIDNum = count;
         p.pOutputTS[0].u16FirstOtherPIDIndex = FIRST;
         Link(p.pOutputPID, n);
     },
     "Error:Too many OtherPID", "Error:OtherPID Number Not the same,u16IndexListNum[2],u16OtherPIDNum[3]", "ERROR",
     "Input Error:pstIndexList[*],pstParamTS[*],u16OutTSIndex[1000]",
     "Input Error:pstParamTS[*],pu16LastIndex[*],u16OutTSIndex[1000]",
     "TSP_GetOutTSOtherPIDIndexList Error:enErrCode[00000806]"},
    {"TSP_GetOutProgESPIDIndexList", TSP_GetOutProgESPIDIndexList, "TSP_GetOutProgLastESPIDIndex",
     TSP_GetOutProgLastESPIDIndex,
     [](TSParam_st &p, u16 n, u16 count) {
         // In the two rows owned by an output program, the append point adds the owner's index to
         // its failure line.
         p.pOutputProgram[0].u16ESNumber = count;
         p.pOutputProgram[0].u16FirstESIndex = FIRST;
         Link(p.pOutputPID, n);
     },
     "Error:Too many ESPID", "Error:ESPID Number Not the same,u16IndexListNum[2],u16ESNumber[3]", "ERROR",
     "Input Error:pstIndexList[*],pstParamTS[*],u16OutProgIndex[1000]",
     "Input Error:pstParamTS[*],pu16LastIndex[*],u16OutProgIndex[1000]",
     "TSP_GetOutProgESPIDIndexList Error:enErrCode[00000806],u16OutProgIndex[0]"},
    {"TSP_GetOutProgPSECMPIDIndexList", TSP_GetOutProgPSECMPIDIndexList, "TSP_GetOutProgLastPSECMPIDIndex",
     TSP_GetOutProgLastPSECMPIDIndex,
     [](TSParam_st &p, u16 n, u16 count) {
         // Program 0 still carries the ES list of the row before; each walker has to read its own
         // pair of fields.
         p.pOutputProgram[0].u16PSECMPIDNumber = count;
         p.pOutputProgram[0].u16FirstPSECMIndex = FIRST;
         Link(p.pOutputPID, n);
     },
     "Error:Too many PSECMPID", "Error:PSECMPID Number Not the same,u16IndexListNum[2],u16PSECMPIDNumber[3]",
     "ERROR", "Input Error:pstIndexList[*],pstParamTS[*],u16OutProgIndex[1000]",
     "Input Error:pstParamTS[*],pu16LastIndex[*],u16OutProgIndex[1000]",
     "TSP_GetOutProgPSECMPIDIndexList Error:enErrCode[00000806],u16OutProgIndex[0]"},
    {"TSP_GetOutPIDESECMPIDIndexList", TSP_GetOutPIDESECMPIDIndexList, "TSP_GetOutPIDLastESECMPIDIndex",
     TSP_GetOutPIDLastESECMPIDIndex,
     [](TSParam_st &p, u16 n, u16 count) {
         // The output twin of the PID owner row, but its bad owner line has no slot count and is
         // logged as ERROR.
         p.pOutputPID[0].u16ESECMPIDNumber = count;
         p.pOutputPID[0].u16FirstESECMIndex = FIRST;
         Link(p.pOutputPID, n);
     },
     "Error:Too many ESECMPID", "Error:ESECMPID Number Not the same,u16IndexListNum[2],u16ESECMPIDNumber[3]",
     "ERROR", "Input Error:pstIndexList[*],pstParamTS[*],u16OutPIDIndex[1000]",
     "Input Error:pstParamTS[*],pu16LastIndex[*],u16OutPIDIndex[1000]",
     "TSP_GetOutPIDESECMPIDIndexList Error:enErrCode[00000806]"},
};

// "[function:line]" and then exactly the text, "[*]" for any pointer.
std::regex LinePattern(const std::string &function, const std::string &text)
{
    std::string body;
    for (size_t i = 0; i < text.size(); ++i) {
        // Has to come before the escaping below, which would turn the placeholder into literal
        // brackets. Near the end of the text compare takes what is left, so it does not run past
        // it.
        if (text.compare(i, 3, "[*]") == 0) {
            body += R"(\[[^\]]*\])";
            // The loop adds one more, so all three characters of the placeholder are skipped.
            i += 2;
        } else if (std::string_view(R"(\^$.|?*+()[]{})").find(text[i]) != std::string_view::npos) {
            // The texts are full of brackets, as in u16IndexListNum[2], which a regex would read
            // as a character class unless escaped.
            body += '\\';
            body += text[i];
        } else {
            body += text[i];
        }
    }
    // The line number is left open, so moving code in the model does not break the pattern. The
    // function name goes in as it is, since an identifier has no special characters.
    return std::regex("\\[" + function + ":[0-9]+\\]" + body);
}

// A store with arrays large enough for the 300-entry limit, and the comparison of captured log
// lines against patterns.
class ListShapeTest : public StoreTest {
protected:
    void SetUp() override
    {
        // The base creates the store and the log capture; the second init below then sets up the
        // same store with other counts.
        StoreTest::SetUp();
        // 400 slots hold the members 100 to 399 that the longest chain needs. The entries of 1000
        // fix the PID slots and with them the value of BAD_OWNER.
        const TSInfoInitNum_st counts{0, 400, 1000, 0, 400, 0, 400, 1000, 0, 400};
        ASSERT_EQ(TSP_InitTSInfo(S(), &counts), 0u);
    }

    // The lines logged since the last Clear, each against its pattern in order.
    static void ExpectLines(const std::vector<std::pair<std::string, std::regex>> &want)
    {
        const std::vector<LogLine> got = Lines();
        // Has to be fatal: with more lines than patterns, the loop would index past the end of
        // want. It leaves only this helper, and the calling test goes on.
        ASSERT_EQ(got.size(), want.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].level, want[k].first) << got[k].text;
            EXPECT_EQ(got[k].module, "TSP") << got[k].text;
            // A full match, not a search, so extra text before or after fails too.
            EXPECT_TRUE(std::regex_match(got[k].text, want[k].second)) << got[k].text;
        }
    }
};

} // namespace

TEST_F(ListShapeTest, EveryWalkerStopsAt300AndChecksItsCount)
{
    for (const ListCase &c : kLists) {
        SCOPED_TRACE(c.walkerName);
        IndexList_st list{};
        // 299 members is the longest list accepted without an error.
        c.chain(P(), 299, 299);
        // Drops whatever was logged before, so that the silence checked below is the walker's own.
        Clear();
        ASSERT_EQ(c.walker(0, S(), &list), 0u);
        EXPECT_EQ(Items(list), Range(FIRST, 299));
        EXPECT_TRUE(Lines().empty());

        c.chain(P(), 300, 300);
        // One member more is refused, even though the owner's count of 300 agrees with the chain.
        EXPECT_EQ(c.walker(0, S(), &list), 2051u);
        // The list comes back full despite the error, so callers have to go by the return code and
        // not by the count.
        EXPECT_EQ(list.u16IndexListNum, 300);
        ExpectLines({{"ERROR", LinePattern(c.walkerName, c.tooMany)}});

        // Rewrites only members 100 and 101 and ends the chain there. Members 102 to 399 stay
        // valid from the run before but are no longer linked, so the walk must not reach them.
        c.chain(P(), 2, 3);
        Clear();
        EXPECT_EQ(c.walker(0, S(), &list), 2054u);
        // The two members found are still handed back along with the error.
        EXPECT_EQ(Items(list), Range(FIRST, 2));
        ExpectLines({{"ERROR", LinePattern(c.walkerName, c.mismatch)}});

        // A count of 0: empty, though members still hang behind the first index.
        c.chain(P(), 0, 0);
        // A stale count, to show that the walker resets it rather than leaving it alone.
        list.u16IndexListNum = 9;
        Clear();
        EXPECT_EQ(c.walker(0, S(), &list), 0u);
        EXPECT_EQ(list.u16IndexListNum, 0);
        EXPECT_TRUE(Lines().empty());

        // No Clear is needed before this call, as the log was just found empty.
        EXPECT_EQ(c.walker(BAD_OWNER, S(), &list), 2050u);
        ExpectLines({{c.badOwnerLevel, LinePattern(c.walkerName, c.badOwner)}});
        // Leaves an empty log for the next row.
        Clear();
    }
}

// The append point runs the walker and returns the last entry, so a list the walker refuses has no
// append point either.
TEST_F(ListShapeTest, EveryAppendPointIsTheLastOfItsWalk)
{
    for (const ListCase &c : kLists) {
        SCOPED_TRACE(c.lastName);
        u16 last = 0x5555;
        // Count 0 with a first index of 100: the answer must come from the count, since slot 100
        // may still hold a member from an earlier row.
        c.chain(P(), 0, 0);
        ASSERT_EQ(c.last(0, S(), &last), 0u);
        // An empty list has no last member, and the call succeeds with 0xFFFF instead of failing.
        EXPECT_EQ(last, 0xFFFF);
        c.chain(P(), 3, 3);
        ASSERT_EQ(c.last(0, S(), &last), 0u);
        // Three members from 100 on, so the last is 102.
        EXPECT_EQ(last, FIRST + 2);

        // The chain has two members where the owner claims three. The walker's 2054 is passed on,
        // and the output keeps its marker, so 101 is not handed out as the end of a broken list.
        c.chain(P(), 2, 3);
        last = 0x5555;
        Clear();
        EXPECT_EQ(c.last(0, S(), &last), 2054u);
        EXPECT_EQ(last, 0x5555);
        // The order matters: the walker logs first, then the append point reports the code it got.
        ExpectLines({{"ERROR", LinePattern(c.walkerName, c.mismatch)},
                     {"ERROR", LinePattern(c.lastName, c.lastFailed)}});

        Clear();
        // One line only: a bad owner is refused before the walker gets to log anything.
        EXPECT_EQ(c.last(BAD_OWNER, S(), &last), 2050u);
        ExpectLines({{"ERROR", LinePattern(c.lastName, c.lastBad)}});
        Clear();
        // A null output is refused with the same code as a bad owner, again with a single line.
        EXPECT_EQ(c.last(0, S(), nullptr), 2050u);
        EXPECT_EQ(Lines().size(), 1u);
        Clear();
    }
}
