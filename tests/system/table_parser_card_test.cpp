// Whole process: the simulated ABS-S card with the table-parser FPGA image
// and a fake table parser in this test speaking the two queues. The card
// sends one stream configuration per input, rescans from the tables the
// fake sends (taken from the fixture's feed) into "ts.config", and restarts
// the parser in its command journal when the fake falls silent.
#include "core/msgq.h"
#include "core/platform.h"
#include "tsmodel/records.h"
#include "tsmodel/tsconfig.h"

#include "system/card_process.h"
#include "system/peer_chassis.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <mqueue.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSlot = 4;
constexpr auto kLimit = std::chrono::seconds(120);
constexpr u16 kCmdClearSlot = 265;
// The ABS-S carrier at each input, where the default tuning (3840 MHz behind 5150 MHz) finds it.
constexpr const char *kAbsCarrier = R"({"frequency_khz": 1310000, "standard": "abss", "symbol_rate": 27500})";
constexpr u16 kFirstStream = 252;

using Bytes = std::vector<u8>;

// The first whole section of a table on a PID of the feed (the feed's
// sections start in the packet that carries their start).
Bytes SectionOf(const std::vector<u8> &ts, u16 pid, u8 tableId, u16 ext = 0xFFFF)
{
    Bytes acc;
    bool on = false;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        const u8 *p = ts.data() + at;
        if (p[0] != 0x47 || ((p[1] & 0x1F) << 8 | p[2]) != pid || (p[3] & 0x10) == 0) continue;
        size_t off = 4 + ((p[3] & 0x20) != 0 ? 1 + p[4] : 0);
        if (off >= 188) continue;
        if ((p[1] & 0x40) != 0) {
            acc.assign(p + off + 1 + p[off], p + 188);
            on = true;
        } else if (on) {
            acc.insert(acc.end(), p + off, p + 188);
        }
        while (on && acc.size() >= 3) {
            if (acc[0] == 0xFF) {
                on = false;
                break;
            }
            const size_t len = 3 + ((acc[1] & 0x0F) << 8 | acc[2]);
            if (acc.size() < len) break;
            const u16 e = static_cast<u16>(acc[3] << 8 | acc[4]);
            if (acc[0] == tableId && (ext == 0xFFFF || e == ext)) return Bytes(acc.begin(), acc.begin() + len);
            acc.erase(acc.begin(), acc.begin() + len);
        }
    }
    return {};
}

Bytes Message(u8 op, u16 stream, const Bytes &data)
{
    Bytes m{0, op, static_cast<u8>(stream >> 8), static_cast<u8>(stream), static_cast<u8>(data.size() >> 8),
            static_cast<u8>(data.size())};
    m.insert(m.end(), data.begin(), data.end());
    m.push_back(0);
    return m;
}

Bytes Table(const std::vector<Bytes> &sections)
{
    Bytes d{static_cast<u8>(sections.size() - 1)};
    for (const Bytes &s : sections) {
        d.push_back(static_cast<u8>(s.size() >> 8));
        d.push_back(static_cast<u8>(s.size()));
        d.insert(d.end(), s.begin(), s.end());
    }
    return d;
}

// Service ID -> PMT PID of every input program of each channel in the file.
std::map<u16, std::map<u16, u16>> ReadTSConfig(const fs::path &file)
{
    std::map<u16, std::map<u16, u16>> out;
    std::ifstream in(file, std::ios::binary);
    const std::vector<u8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < TSCONFIG_HEAD_LEN) return out;
    TSConfigHeader_st head;
    std::memcpy(&head, b.data(), sizeof head);
    const size_t progAt = TSCONFIG_HEAD_LEN + size_t{head.u32InTSNum} * sizeof(InputTS_st);
    if (b.size() < progAt + size_t{head.u32InProgNum} * sizeof(InputProg_st)) return out;
    std::vector<InputTS_st> ts(head.u32InTSNum);
    std::memcpy(ts.data(), b.data() + TSCONFIG_HEAD_LEN, ts.size() * sizeof(InputTS_st));
    for (u32 i = 0; i < head.u32InProgNum; ++i) {
        InputProg_st p;
        std::memcpy(&p, b.data() + progAt + i * sizeof p, sizeof p);
        if (p.u8Valid != 1 || p.u16TSIndex >= ts.size() || ts[p.u16TSIndex].u8Valid != 1) continue;
        out[ts[p.u16TSIndex].u16Channel][p.u16ServiceID] = p.u16PMTPID;
    }
    return out;
}

// The outside program as the card sees it: it reads what the card sends,
// beats while it is not silenced and sends the tables it is given.
class FakeParser {
public:
    FakeParser(std::string toCard, std::string fromCard)
        : toCard_(std::move(toCard)), fromCard_(std::move(fromCard)), thread_([this] { Run(); })
    {
    }
    ~FakeParser()
    {
        stop_ = true;
        thread_.join();
        mq_unlink(toCard_.c_str());
        mq_unlink(fromCard_.c_str());
    }
    void Silence() { silent_ = true; }
    void Send(Bytes message)
    {
        std::lock_guard lk(lock_);
        outbox_.push_back(std::move(message));
    }
    std::map<u16, int> Configs()
    {
        std::lock_guard lk(lock_);
        return configs_;
    }

private:
    void Run()
    {
        mqd_t in = static_cast<mqd_t>(-1), out = static_cast<mqd_t>(-1);
        auto lastBeat = std::chrono::steady_clock::now() - std::chrono::seconds(10);
        std::vector<char> buf(1 << 16);
        while (!stop_) {
            if (in == static_cast<mqd_t>(-1)) in = mq_open(fromCard_.c_str(), O_RDONLY | O_NONBLOCK);
            if (out == static_cast<mqd_t>(-1)) out = mq_open(toCard_.c_str(), O_WRONLY | O_NONBLOCK);
            if (in != static_cast<mqd_t>(-1)) {
                mq_attr a{};
                mq_getattr(in, &a);
                buf.resize(static_cast<size_t>(a.mq_msgsize));
                for (ssize_t n; (n = mq_receive(in, buf.data(), buf.size(), nullptr)) >= 7;) {
                    std::lock_guard lk(lock_);
                    if (buf[1] == 0) ++configs_[static_cast<u16>(static_cast<u8>(buf[2]) << 8 | static_cast<u8>(buf[3]))];
                }
            }
            if (out != static_cast<mqd_t>(-1)) {
                const auto now = std::chrono::steady_clock::now();
                if (!silent_ && now - lastBeat >= std::chrono::seconds(1)) {
                    const Bytes beat = Message(16, kFirstStream, {});
                    mq_send(out, reinterpret_cast<const char *>(beat.data()), beat.size(), 2);
                    lastBeat = now;
                }
                std::lock_guard lk(lock_);
                while (!outbox_.empty() &&
                       mq_send(out, reinterpret_cast<const char *>(outbox_.front().data()), outbox_.front().size(), 2) == 0)
                    outbox_.erase(outbox_.begin());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (in != static_cast<mqd_t>(-1)) mq_close(in);
        if (out != static_cast<mqd_t>(-1)) mq_close(out);
    }

    std::string toCard_, fromCard_;
    std::atomic<bool> stop_{false}, silent_{false};
    std::mutex lock_;
    std::vector<Bytes> outbox_;
    std::map<u16, int> configs_;
    std::thread thread_;
};

size_t Actions(const fs::path &journal, const std::string &action)
{
    size_t n = 0;
    for (const std::string &line : testcommon::ReadLines(journal)) {
        cJSON *e = cJSON_Parse(line.c_str());
        const cJSON *a = cJSON_GetObjectItemCaseSensitive(e, "action");
        const auto argv = testcommon::ArgvOf(e);
        if (cJSON_IsString(a) && action == a->valuestring && !argv.empty() &&
            argv[0].size() >= 11 && argv[0].compare(argv[0].size() - 11, 11, "tableparser") == 0)
            ++n;
        cJSON_Delete(e);
    }
    return n;
}

TEST(TableParserCard, TheFakeParsersTablesReachTheTSConfigurationAndSilenceRestartsIt)
{
    systest::CardProcess card("tp_card_test_");
    ASSERT_FALSE(card.root().empty());
    systest::PeerChassis chassis(card, 6);
    ASSERT_TRUE(chassis.opened());
    const std::string feed = std::string(FIXTURES_DIR) + "/scan/dvb_full.ts";
    const unsigned web = 23000 + (static_cast<unsigned>(getpid()) * 2 + 11) % 20000;
    const std::string net = chassis.net();
    std::ofstream(card.Profile())
        << "{\"card\": {\"slot\": " << kSlot << ", \"board_value\": 6, \"port_count\": 2},\n"
        << " \"scanner_table_parser\": true,\n"
        << " \"serial_tty\": \"" << chassis.serial.pty.follower << "\",\n"
        << " \"addresses\": {\"fallback_backboard\": \"" << net << "10\", "
        << "\"fallback_card_base\": \"" << net << "11\"},\n"
        << " \"web_port\": " << web << ", \"snmp_port\": " << web + 1 << ",\n"
        << " \"rf_inputs\": [{\"port\": 0, \"carriers\": [" << kAbsCarrier << "]},\n"
        << "               {\"port\": 1, \"carriers\": [" << kAbsCarrier << "]}],\n"
        << " \"inputs\": [{\"port\": 0, \"feed\": \"" << feed << "\", \"bitrate\": 4000000},\n"
        << "            {\"port\": 1, \"feed\": \"" << feed << "\", \"bitrate\": 4000000}]}\n";

    // The queue names the card uses under its root.
    const std::string saved = Platform_Root();
    Platform_SetRoot(card.root().string());
    const std::string toCard = MsgQ_ResolveName("/TableProcess_MASTER");
    const std::string fromCard = MsgQ_ResolveName("/TableProcess_TBP");
    Platform_SetRoot(saved);
    FakeParser parser(toCard, fromCard);

    card.Start(systest::Streams::kNullInputOneOutput, "receiver.out");
    ASSERT_TRUE(card.started());
    const systest::Wait configured = card.WaitFor(
        [&] {
            const auto c = parser.Configs();
            return c.size() == 2 && c.count(kFirstStream) == 1 && c.count(kFirstStream + 1) == 1;
        },
        kLimit, std::chrono::milliseconds(250));
    ASSERT_EQ(configured, systest::Wait::kFound) << card.DeviceLog();
    EXPECT_EQ(Actions(card.Journal(), "start"), 1u);

    // The tables of the feed, for both inputs, after a scan request.
    std::ifstream in(feed, std::ios::binary);
    const std::vector<u8> ts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Bytes pat = SectionOf(ts, 0, 0x00);
    ASSERT_GE(pat.size(), 16u);
    std::map<u16, u16> expected;
    std::vector<Bytes> pmts;
    for (size_t at = 8; at + 4 + 4 <= pat.size(); at += 4) {
        const u16 sid = static_cast<u16>(pat[at] << 8 | pat[at + 1]);
        const u16 pid = static_cast<u16>((pat[at + 2] & 0x1F) << 8 | pat[at + 3]);
        if (sid == 0) continue;
        // The feed lists a program without a PMT: the parser has none to send.
        Bytes pmt = SectionOf(ts, pid, 0x02, sid);
        if (pmt.empty()) continue;
        expected[sid] = pid;
        pmts.push_back(std::move(pmt));
    }
    ASSERT_EQ(expected, (std::map<u16, u16>{{101, 0x100}, {102, 0x200}})) << "as the fixture's manifest lists";
    ASSERT_EQ(backboard::Peer_Send(chassis.peer, static_cast<u8>(kSlot), kCmdClearSlot, {}), 0u);
    for (u16 stream : {kFirstStream, static_cast<u16>(kFirstStream + 1)}) {
        parser.Send(Message(18, stream, Table({pat})));
        parser.Send(Message(19, stream, Table(pmts)));
    }
    const fs::path tsConfig = card.root() / "ombrix_data/ts.config";
    const systest::Wait scanned = card.WaitFor(
        [&] {
            const auto c = ReadTSConfig(tsConfig);
            return c.count(0) == 1 && c.count(1) == 1 && c.at(0) == expected && c.at(1) == expected;
        },
        kLimit, std::chrono::milliseconds(500));
    const std::string log = card.DeviceLog();
    ASSERT_EQ(scanned, systest::Wait::kFound) << log.substr(log.size() > 20000 ? log.size() - 20000 : 0);

    // Silence: after 30 s the parser is stopped, started and configured again.
    parser.Silence();
    const systest::Wait restarted = card.WaitFor(
        [&] {
            return Actions(card.Journal(), "stop") == 1 && Actions(card.Journal(), "start") == 2 &&
                   parser.Configs()[kFirstStream] == 2 && parser.Configs()[kFirstStream + 1] == 2;
        },
        kLimit, std::chrono::milliseconds(500));
    ASSERT_EQ(restarted, systest::Wait::kFound) << card.DeviceLog();
    EXPECT_NE(card.DeviceLog().find("Heartbeat timeout"), std::string::npos);
}

}  // namespace
