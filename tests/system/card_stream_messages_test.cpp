// Whole process: the back-board peer plays the card in slot 5 and sends a
// scripted batch of stream configuration messages (fixture images) to a
// simulated DVB-S2 card with CI in slot 3: the peer's journal holds the
// card's replies, the card's log what it built; the same frame from another
// address is refused.
#include "chassis/iplink_frame.h"
#include "system/card_process.h"
#include "tsmodel/records.h"

#include <cJSON.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using systest::Process;
using systest::ReadText;
using systest::WaitUntil;

constexpr unsigned kSlot = 3;
constexpr unsigned kSender = 5;
constexpr auto kLimit = std::chrono::seconds(120);

std::string Text(u32 a)
{
    return std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xFF) + "." + std::to_string(a >> 8 & 0xFF) + "." +
           std::to_string(a & 0xFF);
}

std::string Fixture(const char *name) { return (fs::path(FIXTURES_DIR) / "stream" / name).string(); }

std::vector<u8> FixtureBytes(const char *name)
{
    std::ifstream in(Fixture(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lines of the peer's journal that hold every one of the parts.
int JournalLines(const std::string &journal, const std::vector<std::string> &parts)
{
    std::istringstream in(journal);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        bool all = true;
        for (const std::string &p : parts) all = all && line.find(p) != std::string::npos;
        n += all ? 1 : 0;
    }
    return n;
}

int Occurrences(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One frame from an address naming a slot; the reply's command or -1.
int Ask(u32 from, u32 to, u8 slot, u16 command, const std::vector<u8> &payload)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(from);
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
        close(fd);
        return -1;
    }
    sa.sin_addr.s_addr = htonl(to);
    sa.sin_port = htons(8000);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
        close(fd);
        return -1;
    }
    std::array<u8, IPCOMM_MAX_FRAME> out{};
    u32 length = 0;
    IPComm_BuildFrame(slot, command, 0, 1, payload.data(), static_cast<u32>(payload.size()), out.data(),
                      static_cast<u32>(out.size()), &length);
    IPComm_WriteAll(fd, out.data(), length, 3000);
    std::array<u8, IPCOMM_RECV_BUF_LEN> in{};
    u32 got = 0;
    IPComm_ReadFrame(fd, in.data(), static_cast<u32>(in.size()), 3000, &got);
    close(fd);
    IPCommData_st reply{};
    if (IPComm_ParseFrame(in.data(), static_cast<s32>(got), &reply) != 0) return -1;
    return reply.stHead.u16CMD;
}

// The card's root under root/card (its profile on the chassis block's
// addresses) and the peer's under root/bb.
fs::path MakeCardRoot(const fs::path &root, u32 block)
{
    const fs::path card = root / "card";
    fs::create_directories(card);
    fs::create_directories(root / "bb");
    systest::WriteAllLevelsOn(card);
    const unsigned port = 43000 + static_cast<unsigned>(getpid() % 8000) * 2;
    std::ofstream(card / "profile.json")
        << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": 1, \"port_count\": 4}, \"web_port\": " << port
        << ", \"snmp_port\": " << port + 1 << ", \"addresses\": {\"backboard\": \"" << Text(block | 10)
        << "\", \"card_base\": \"" << Text(block | 11) << "\", \"fallback_backboard\": \"" << Text(block | 10)
        << "\", \"fallback_card_base\": \"" << Text(block | 11) << "\"}}";
    return card;
}

TEST(CardStreamMessages, ACardInSlot5BuildsTheOutputsOfTheCardInSlot3)
{
    char pattern[] = "/tmp/card_stream_msgs_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    // 127.3.x.0/24: no other whole-process test uses the 127.3 block.
    const u32 block = 0x7F030000u | (static_cast<u32>(getpid() % 250) << 8);
    const fs::path card = MakeCardRoot(root, block);

    const std::string as = " as=" + std::to_string(kSender) + " to=" + std::to_string(kSlot);
    std::vector<std::string> args = {"--root",      (root / "bb").string(), "--address", Text(block | 10),
                                     "--card-base", Text(block | 11),       "--quiet"};
    for (const std::string &line :
         {"wait-record " + std::to_string(kSlot) + " ms=" + std::to_string(testcommon::Scaled(std::chrono::milliseconds(100000)).count()),
          "raw 260 file=" + Fixture("card5_260_five_programs.bin") + as,
          "raw 261 file=" + Fixture("card5_261_pcr_es.bin") + as,
          "raw 288 file=" + Fixture("card5_288_descriptor.bin") + as,
          "raw 273 file=" + Fixture("card5_273_nit.bin") + as,
          "raw 262 file=" + Fixture("card5_262_delete_ts.bin") + as,
          "raw 263 file=" + Fixture("card5_263_delete_program.bin") + as,
          "raw 260 file=" + Fixture("card5_260_short.bin") + as}) {
        args.push_back("--run");
        args.push_back(line);
    }
    Process peer(BACKBOARD_BIN, args, {}, root / "bb/stdout.txt");
    Process receiver(RECEIVER_BIN, {},
                     {"RECEIVER_ROOT=" + card.string(), "RECEIVER_SIM=" + (card / "profile.json").string()},
                     card / "stdout.txt");
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(receiver.started());
    const fs::path journalFile = root / "bb/var/sim/backboard.jsonl";
    auto journal = [&] { return ReadText(journalFile); };
    const std::string last = "\"cmd\":260";
    const systest::Wait w = systest::WaitWhileAlive(
        receiver, [&] { return JournalLines(journal(), {"\"dir\":\"out\"", last, "\"reply\":2067"}) == 1; }, kLimit,
        std::chrono::milliseconds(250));
    const std::string log = ReadText(card / systest::kDeviceLog);
    SCOPED_TRACE(journal());
    ASSERT_EQ(w, systest::Wait::kFound) << log;

    const std::string j = journal();
    const std::string out = "\"dir\":\"out\"";
    const std::string from = "\"as\":5";
    // The five programs in four packets, each answered 1; then one packet each.
    EXPECT_EQ(JournalLines(j, {out, from, "\"cmd\":260", "\"packets\":4", "\"result\":0"}), 4);
    for (const char *cmd : {"\"cmd\":261", "\"cmd\":288", "\"cmd\":273", "\"cmd\":262", "\"cmd\":263"}) {
        EXPECT_EQ(JournalLines(j, {out, from, cmd, "\"packets\":1", "\"result\":0"}), 1) << cmd;
    }
    // The message that claims more programs than it holds: 1, 1, then 2067.
    EXPECT_EQ(JournalLines(j, {out, from, "\"cmd\":260", "\"packets\":3", "\"result\":0"}), 2);

    // What the card built: five programs, the PCR and ES found their program,
    // the descriptor joined program 1; the TS-wide delete then removed it all,
    // so the program delete after it finds nothing left.
    // The device log keeps one line of a repeat; the system log both.
    EXPECT_EQ(Occurrences(ReadText(card / systest::kSystemLog), "Structure Number[5]"), 2);
    EXPECT_EQ(Occurrences(log, "Structure Number[2]"), 1);
    EXPECT_EQ(Occurrences(log, "find no Program index"), 0);
    EXPECT_EQ(Occurrences(log, "In ConstructTSByAddDesc"), 1);
    EXPECT_EQ(Occurrences(log, "Can't find the relevant OutputProgram index"), 0);
    EXPECT_EQ(Occurrences(log, "sends repeatly"), 0);
    EXPECT_EQ(Occurrences(log, "TSP_ConstructOutputTSByAddPrograms_CAM return error"), 1);
    EXPECT_EQ(Occurrences(log, "TSP_DelTSInfoByInput return error"), 0);
    EXPECT_EQ(Occurrences(log, "TSP_DelProgramInfoByInput return error"), 1);
    // What the refused deletes below must leave as it is.
    const int deleted = Occurrences(log, "TSP_DelOutputDescriptor_CAM Desc[");

    // A delete of program 2 from the address of slot 7, naming slot 5: refused.
    std::vector<u8> second = FixtureBytes("card5_263_delete_program.bin");
    ASSERT_EQ(second.size(), 9u);
    second[7] = 2;
    EXPECT_EQ(Ask(block | (11 + 7), block | (11 + kSlot), kSender, 263, second), 2);
    // And from slot 5's own address with a record naming slot 7.
    std::vector<u8> other = second;
    other[1] = 7;
    EXPECT_EQ(Ask(block | (11 + kSender), block | (11 + kSlot), kSender, 263, other), 2);
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::string now = ReadText(card / systest::kDeviceLog);
            return now.find("command 263 naming slot 5 refused from " + Text(block | (11 + 7))) != std::string::npos &&
                   now.find("names source slot 7, refused") != std::string::npos;
        },
        std::chrono::seconds(5)));
    const std::string after = ReadText(card / systest::kDeviceLog);
    EXPECT_EQ(Occurrences(after, "TSP_DelOutputDescriptor_CAM Desc["), deleted);
    EXPECT_EQ(Occurrences(after, "Structure Number[1]"), Occurrences(log, "Structure Number[1]"));

    receiver.Stop();
    peer.Stop();
    std::error_code ec;
    if (!::testing::Test::HasFailure()) fs::remove_all(root, ec);
}


template <typename T>
void WriteMessage(const fs::path &file, const std::vector<T> &recs)
{
    std::vector<u8> m(1 + recs.size() * sizeof(T));
    m[0] = static_cast<u8>(recs.size());
    for (size_t i = 0; i < recs.size(); ++i) std::memcpy(&m[1 + i * sizeof(T)], &recs[i], sizeof(T));
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(m.data()), static_cast<long>(m.size()));
}

// Entries of a table file of the simulated FPGA whose source PID is in [low, high].
int LUTEntries(const fs::path &file, double low, double high)
{
    cJSON *table = cJSON_Parse(ReadText(file).c_str());
    int n = 0;
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, cJSON_GetObjectItem(table, "entries"))
    {
        const cJSON *pid = cJSON_GetObjectItem(e, "SrcPid");
        n += cJSON_IsNumber(pid) && pid->valuedouble >= low && pid->valuedouble <= high ? 1 : 0;
    }
    cJSON_Delete(table);
    return n;
}

// A card in slot 5 sends one program with its PCR and ES for output channel
// 1 and another for channel 2 with 300 ES, one more than a list walk takes,
// then its mux command: the card skips the one ES too many and answers the
// message that held it with a refusal (every other with success), and its
// mux pass still puts both programs into the CAM output table.
TEST(CardStreamMessages, AProgramWithMoreESThanAListTakesLeavesTheCardRouting)
{
    char pattern[] = "/tmp/card_stream_limit_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    // 127.3.x.0/24 as above, another x than the test above in the same process.
    const u32 block = 0x7F030000u | (static_cast<u32>((getpid() + 125) % 250) << 8);
    const fs::path card = MakeCardRoot(root, block);

    auto program = [](u16 index, u16 channel) {
        OutputProg_st r{};
        r.u8SourceSlotID = kSender;
        r.u16ChannelID = channel;
        r.u8OutSlot = kSlot;
        r.u16ProgramID = index;
        r.u16SrcServiceID = static_cast<u16>(0x100 + index);
        r.u16SrcPCRPID = static_cast<u16>(0x200 + index);
        r.u16SrcPMTPID = static_cast<u16>(0x1000 + index);
        return r;
    };
    auto pid = [](u8 type, u16 prog, u16 index, u16 srcPid, u16 channel) {
        OutputPID_st r{};
        r.u8SrcSlot = kSender;
        r.u8OutSlot = kSlot;
        r.u16ChannelID = channel;
        r.u16ProgramID = prog;
        r.u16PIDID = index;
        r.u8PIDType = type;
        r.u8StreamType = type == PID_TYPE_ES ? 0x1B : 0;
        r.u16SrcPID = srcPid;
        return r;
    };
    constexpr u16 kFirstPid = 0x400;
    constexpr u16 kMany = 300;
    WriteMessage(root / "programs.bin", std::vector{program(1, 1), program(2, 2)});
    WriteMessage(root / "first.bin", std::vector{pid(PID_TYPE_PCR, 1, 10, 0x201, 1), pid(PID_TYPE_ES, 1, 11, 0x202, 1)});
    std::vector<std::string> lines = {
        "wait-record " + std::to_string(kSlot) +
            " ms=" + std::to_string(testcommon::Scaled(std::chrono::milliseconds(100000)).count()),
        "raw 260 file=" + (root / "programs.bin").string(), "raw 261 file=" + (root / "first.bin").string()};
    // Twelve records a message: a reassembled message holds at most 5120 bytes.
    constexpr u16 kPerMessage = 12;
    for (u16 at = 0, part = 0; at < kMany; at = static_cast<u16>(at + kPerMessage), ++part) {
        std::vector<OutputPID_st> es;
        for (u16 k = at; k < std::min<u16>(kMany, static_cast<u16>(at + kPerMessage)); ++k)
            es.push_back(pid(PID_TYPE_ES, 2, static_cast<u16>(100 + k), static_cast<u16>(kFirstPid + k), 2));
        const fs::path f = root / ("many" + std::to_string(part) + ".bin");
        WriteMessage(f, es);
        lines.push_back("raw 261 file=" + f.string());
    }
    lines.push_back("raw 271");
    const std::string as = " as=" + std::to_string(kSender) + " to=" + std::to_string(kSlot);
    std::vector<std::string> args = {"--root",      (root / "bb").string(), "--address", Text(block | 10),
                                     "--card-base", Text(block | 11),       "--quiet"};
    for (const std::string &line : lines) {
        args.push_back("--run");
        args.push_back(line.rfind("raw", 0) == 0 ? line + as : line);
    }
    Process peer(BACKBOARD_BIN, args, {}, root / "bb/stdout.txt");
    Process receiver(RECEIVER_BIN, {},
                     {"RECEIVER_ROOT=" + card.string(), "RECEIVER_SIM=" + (card / "profile.json").string()},
                     card / "stdout.txt");
    ASSERT_TRUE(peer.started());
    ASSERT_TRUE(receiver.started());
    const fs::path journalFile = root / "bb/var/sim/backboard.jsonl";
    const fs::path ci = card / "var/sim/fpga/ci.json";
    // Both programs' PIDs in the table once the mux command is through.
    auto routed = [&] {
        return JournalLines(ReadText(journalFile), {"\"dir\":\"out\"", "\"cmd\":271", "\"result\":0"}) == 1 &&
               LUTEntries(ci, 0x202, 0x202) == 1 && LUTEntries(ci, kFirstPid, kFirstPid + kMany - 2) == kMany - 1;
    };
    const systest::Wait w = systest::WaitWhileAlive(receiver, routed, kLimit, std::chrono::milliseconds(250));
    const std::string log = ReadText(card / systest::kDeviceLog);
    SCOPED_TRACE(ReadText(journalFile));
    EXPECT_EQ(w, systest::Wait::kFound) << ReadText(ci) << log;
    EXPECT_EQ(LUTEntries(ci, kFirstPid + kMany - 1, kFirstPid + kMany - 1), 0) << "the ES too many is not routed";
    EXPECT_EQ(Occurrences(log, "ES list of ["), 1);
    const std::string journal = ReadText(journalFile);
    EXPECT_EQ(JournalLines(journal, {"\"dir\":\"out\"", "\"cmd\":261", "\"reply\":1,"}), 100) << "every other packet taken";
    EXPECT_EQ(JournalLines(journal, {"\"dir\":\"out\"", "\"cmd\":261", "\"reply\":2067"}), 1)
        << "the message whose record could not be placed";
    EXPECT_EQ(Occurrences(log, "TSP_ConflictProcess return error"), 0);

    receiver.Stop();
    peer.Stop();
    std::error_code ec;
    if (!::testing::Test::HasFailure()) fs::remove_all(root, ec);
}

}  // namespace
