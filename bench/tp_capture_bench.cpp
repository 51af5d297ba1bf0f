// The table-parser capture path: records per second from one FPGA datagram
// (ten 196-byte records) to the send queue of the parser, the queue drained
// after each datagram as the parser would; beside its floor, the queue sends
// it stands for: the same ten ready messages sent to the same queue and
// drained the same way.
#include "core/log.h"
#include "core/platform.h"
#include "scan/scanner.h"
#include "scan/scanreq.h"
#include "scan/tp_link.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <mqueue.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The division drops any remainder, so this counts whole records. It sizes the datagram and is
// also the number of messages each iteration must deliver in both benchmarks.
constexpr u32 kRecords = TRF_DATAGRAM_MAX / TRF_CAPTURE_RECORD;

// Takes the place of the log output, so a message logged inside a timed loop costs a call and no
// I/O.
void Quiet(const char *, const char *, const char *) {}

struct CaptureSetup {
    CaptureSetup()
    {
        root = std::filesystem::path("/tmp") / ("tp_capture_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(root / "ombrix_data");
        Platform_SetRoot(root.string());
        Log_LogCrtlInit();
        log_InitCtrlTable();
        log_Init("/ombrix_data/log/receiver.log");
        LogCtrlParams_st *c = Log_GetLogCtrlParams();
        for (int i = 0; i < 4; ++i) c->rows[LOG_OUTPUT_ROW + i].u8Enable = 0;
        c->log_CustomOutput = Quiet;
        IsAutoScanFlag = 1;
        // A queue outlives the process that made it, so one left under this name by an earlier run
        // is removed before the first datagram creates it anew.
        mq_unlink(TRF_SendQueueName().c_str());
        TRF_InitParams();
        for (u32 r = 0; r < kRecords; ++r) {
            u8 *rec = datagram.data() + r * TRF_CAPTURE_RECORD;
            rec[1] = 0xFC;
            // 0x47 is the transport stream sync byte. It sits at offset 8 because the 188-byte
            // packet fills the end of the 196-byte record.
            rec[8] = 0x47;
            // The fill differs by one between neighbouring records: byte 9 is 9 in record 0 and 11
            // in record 2.
            for (u32 i = 9; i < TRF_CAPTURE_RECORD; ++i) rec[i] = static_cast<u8>(r + i);
        }
    }
    ~CaptureSetup()
    {
        TBP_CloseQueues();
        mq_unlink(TRF_SendQueueName().c_str());
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root;
    std::array<u8, kRecords * TRF_CAPTURE_RECORD> datagram{};
};

// Built on the first call and shared by both benchmarks, then torn down at process exit.
CaptureSetup &Setup()
{
    static CaptureSetup s;
    return s;
}

void BM_CaptureDatagramToQueue(benchmark::State &state)
{
    CaptureSetup &s = Setup();
    TRF_HandleDatagram(s.datagram.data(), static_cast<u32>(s.datagram.size()));  // creates the queue
    // Opened without O_CREAT, so the datagram above has to come first. O_NONBLOCK makes mq_receive
    // return -1 on an empty queue, which is what ends the drain loops; a blocking reader would
    // hang there.
    const mqd_t reader = mq_open(TRF_SendQueueName().c_str(), O_RDONLY | O_NONBLOCK);
    if (reader == static_cast<mqd_t>(-1)) {
        state.SkipWithError("the send queue cannot be opened");
        return;
    }
    std::array<char, TBP_PACKET_MSG_LEN> msg{};
    // Empties what the creating call queued, so that the timed loop starts with an empty queue.
    while (mq_receive(reader, msg.data(), msg.size(), nullptr) >= 0) {
    }
    u64 forwarded = 0;
    for (auto _ : state) {
        forwarded += TRF_HandleDatagram(s.datagram.data(), static_cast<u32>(s.datagram.size()));
        while (mq_receive(reader, msg.data(), msg.size(), nullptr) >= 0) {
        }
    }
    mq_close(reader);
    // A single record not forwarded fails the run: 1000 iterations must give 10,000.
    if (forwarded != static_cast<u64>(state.iterations()) * kRecords) state.SkipWithError("records were not all forwarded");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
}

void BM_QueueSendsOnly(benchmark::State &state)
{
    CaptureSetup &s = Setup();
    TRF_HandleDatagram(s.datagram.data(), static_cast<u32>(s.datagram.size()));  // creates the queue
    const mqd_t reader = mq_open(TRF_SendQueueName().c_str(), O_RDONLY | O_NONBLOCK);
    const mqd_t writer = mq_open(TRF_SendQueueName().c_str(), O_WRONLY | O_NONBLOCK);
    if (reader == static_cast<mqd_t>(-1) || writer == static_cast<mqd_t>(-1)) {
        state.SkipWithError("the send queue cannot be opened");
        return;
    }
    std::array<char, TBP_PACKET_MSG_LEN> msg{};
    while (mq_receive(reader, msg.data(), msg.size(), nullptr) >= 0) {
    }
    // The messages the capture would send: head, the 188-byte packet, trailer.
    std::array<std::array<char, TBP_PACKET_MSG_LEN>, kRecords> ready{};
    // Built before the timed loop, so the floor holds only sends and receives. Bytes not set here,
    // the trailer among them, stay zero.
    for (u32 r = 0; r < kRecords; ++r) {
        const u8 *rec = s.datagram.data() + r * TRF_CAPTURE_RECORD;
        ready[r][1] = static_cast<char>(TBP_OP_TS_PACKET);
        ready[r][3] = static_cast<char>(rec[1]);
        // The length goes high byte first: 188 is stored as 0x00, 0xBC.
        ready[r][4] = static_cast<char>(TSP_TS_PACKET_LEN >> 8);
        ready[r][5] = static_cast<char>(TSP_TS_PACKET_LEN & 0xFF);
        std::memcpy(ready[r].data() + TBP_MSG_HEAD, rec + TSP_PACKET_IMAGE_HEAD, TSP_TS_PACKET_LEN);
    }
    u64 sent = 0;
    for (auto _ : state) {
        // Adds 1 for a send that succeeds and 0 for one that fails, for the check after the loop.
        for (const auto &m : ready) sent += mq_send(writer, m.data(), m.size(), TBP_SEND_PRIORITY) == 0;
        while (mq_receive(reader, msg.data(), msg.size(), nullptr) >= 0) {
        }
    }
    mq_close(writer);
    mq_close(reader);
    if (sent != static_cast<u64>(state.iterations()) * kRecords) state.SkipWithError("messages were not all sent");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
}

BENCHMARK(BM_CaptureDatagramToQueue);
BENCHMARK(BM_QueueSendsOnly);

}  // namespace

BENCHMARK_MAIN();
