#include "devices/i2c.h"

#include "devices_fixture.h"

#include <array>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>
#include <memory>

namespace {

using devtest::StdoutOf;

class I2cTest : public devtest::PlatformCard {
protected:
    void SetUp() override
    {
        devtest::PlatformCard::SetUp();
        regs_ = std::make_shared<SimI2cRegDevice>();
        SimI2c_Attach(0, 0x40, regs_);
        bus_ = i2c_InitParams(0);
        ASSERT_NE(bus_, nullptr);
        ASSERT_EQ(bus_->i2c_OpenBus(bus_), 0);
        SimI2c_ClearJournal();
    }
    void TearDown() override
    {
        if (bus_->fd >= 0) {
            bus_->i2c_CloseBus(bus_);
        }
        devtest::PlatformCard::TearDown();
    }
    std::shared_ptr<SimI2cRegDevice> regs_;
    I2cParams_st *bus_ = nullptr;
};

TEST_F(I2cTest, PortRangeAndRecordFill)
{
    EXPECT_EQ(i2c_GetParamsbyPort(4), nullptr);
    EXPECT_EQ(Count("ERROR", "IIC", "Params Error, port = 4"), 1);
    I2cParams_st *bus = i2c_InitParams(1);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(bus->port, 1u);
    EXPECT_EQ(bus->fd, -1);
    EXPECT_STREQ(bus->device, "/dev/i2c-1");
    EXPECT_NE(bus->i2c_write_register, nullptr);
    EXPECT_STREQ(i2c_InitParams(3)->device, "/dev/i2c-2");
}

TEST_F(I2cTest, SmbusByteRegisterAccess)
{
    ASSERT_EQ(bus_->i2c_set_addr(bus_, 0x40), 0);
    ASSERT_EQ(bus_->i2c_write(bus_, 5, 0xAB), 0);
    u8 value = 0;
    ASSERT_EQ(bus_->i2c_read(bus_, 5, &value), 0);
    EXPECT_EQ(value, 0xAB);
    std::vector<SimI2cJournal_st> j = SimI2c_Journal(0);
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(j[0].bytes, (std::vector<u8>{5, 0xAB}));
    EXPECT_FALSE(j[1].read);
    EXPECT_EQ(j[1].bytes, (std::vector<u8>{5}));
    EXPECT_TRUE(j[2].read);
    EXPECT_EQ(j[2].bytes, (std::vector<u8>{0xAB}));
}

TEST_F(I2cTest, BlockRegistersUpToThirtyTwoBytes)
{
    std::array<u8, 33> data{};
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<u8>(i + 1);
    }
    ASSERT_EQ(bus_->i2c_write_register(bus_, 0x40, 0x10, data.data(), 32), 0);
    std::array<u8, 33> back{};
    ASSERT_EQ(bus_->i2c_read_register(bus_, 0x40, 0x10, back.data(), 32), 0);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 32, data.begin()));
    EXPECT_EQ(regs_->regs[0x10 + 31], 32);

    SimI2c_ClearJournal();
    std::string out = StdoutOf([&] {
        EXPECT_EQ(bus_->i2c_read_register(bus_, 0x40, 0, back.data(), 33), -1);
        EXPECT_EQ(bus_->i2c_write_register(bus_, 0x40, 0, data.data(), 33), -1);
        EXPECT_EQ(bus_->i2c_read_register(bus_, 0x40, 0, back.data(), 0), -1);
    });
    EXPECT_TRUE(SimI2c_Journal(0).empty()) << "no transfer for a refused length";
}

TEST_F(I2cTest, RawMessagesAndLengthLimits)
{
    const u8 bytes[3] = {0x02, 0x11, 0x22};
    ASSERT_EQ(bus_->i2c_write_msg(bus_, 0x40, bytes, 3), 0);
    EXPECT_EQ(regs_->regs[2], 0x11);
    EXPECT_EQ(regs_->regs[3], 0x22);
    u8 in[2] = {};
    ASSERT_EQ(bus_->i2c_write_msg(bus_, 0x40, bytes, 1), 0);  // the pointer alone
    ASSERT_EQ(bus_->i2c_receive_msg(bus_, 0x40, in, 2), 0);
    EXPECT_EQ(in[0], 0x11);
    EXPECT_EQ(in[1], 0x22);
    SimI2c_ClearJournal();
    EXPECT_EQ(bus_->i2c_receive_msg(bus_, 0x40, in, 0), -1);
    EXPECT_EQ(bus_->i2c_write_msg(bus_, 0x40, bytes, 0), -1);
    EXPECT_EQ(bus_->i2c_write_msg_no_ack(bus_, 0x40, bytes, 0), 0);
    EXPECT_TRUE(SimI2c_Journal(0).empty());
}

TEST_F(I2cTest, NotAcknowledgedAndShortRead)
{
    const u8 bytes[1] = {0};
    std::string out = StdoutOf([&] { EXPECT_EQ(bus_->i2c_write_msg(bus_, 0x55, bytes, 1), -1); });
    EXPECT_NE(out.find("i2c0_write_msg: error"), std::string::npos);
    EXPECT_EQ(bus_->i2c_write_msg_no_ack(bus_, 0x55, bytes, 1), 0);

    SimI2c_SetFault(0, 0x40, SIM_I2C_FAULT_NACK);
    out = StdoutOf([&] {
        EXPECT_EQ(bus_->i2c_set_addr(bus_, 0x40), 0);
        EXPECT_EQ(bus_->i2c_write(bus_, 1, 1), -1);
    });
    EXPECT_NE(out.find("i2c0_write:write offset 1 error"), std::string::npos);

    SimI2c_SetFault(0, 0x40, SIM_I2C_FAULT_SHORT_READ, 2);
    u8 in[4] = {};
    out = StdoutOf([&] { EXPECT_EQ(bus_->i2c_receive_msg(bus_, 0x40, in, 4), -1); });
    EXPECT_NE(out.find("i2c0_read_msg: error"), std::string::npos);
    out = StdoutOf([&] { EXPECT_EQ(bus_->i2c_read_register(bus_, 0x40, 0, in, 4), -1); });
    EXPECT_NE(out.find("standard_i2c_read ioctl(I2C_SMBUS) Failed"), std::string::npos);
}

TEST_F(I2cTest, ClosedBusIsNeverUsedAgain)
{
    ASSERT_EQ(bus_->i2c_CloseBus(bus_), 0);
    EXPECT_EQ(bus_->fd, -1);
    Clear();
    u8 value = 0;
    const u8 bytes[1] = {0};
    EXPECT_EQ(bus_->i2c_set_addr(bus_, 0x40), -1);
    EXPECT_EQ(bus_->i2c_read(bus_, 0, &value), -1);
    EXPECT_EQ(bus_->i2c_write_msg(bus_, 0x40, bytes, 1), -1);
    EXPECT_EQ(bus_->i2c_write_msg_no_ack(bus_, 0x40, bytes, 1), -1);
    EXPECT_EQ(bus_->i2c_CloseBus(bus_), -1);
    EXPECT_EQ(Count("ERROR", "IIC", "Params Error, index = 0 fd = -1"), 5);
    EXPECT_EQ(bus_->i2c_write(nullptr, 0, 0), -1);
    EXPECT_EQ(Count("ERROR", "IIC", "Params Error, pstI2cParams"), 1);

    // Every other operation on the closed bus, and on no record at all.
    u8 buffer[4] = {};
    Clear();
    EXPECT_EQ(bus_->i2c_write(bus_, 0, 0), -1);
    EXPECT_EQ(bus_->i2c_receive_msg(bus_, 0x40, buffer, 4), -1);
    EXPECT_EQ(bus_->i2c_read_register(bus_, 0x40, 0, buffer, 4), -1);
    EXPECT_EQ(bus_->i2c_write_register(bus_, 0x40, 0, buffer, 4), -1);
    EXPECT_EQ(Count("ERROR", "IIC", "Params Error, index = 0 fd = -1"), 4);
    EXPECT_EQ(bus_->i2c_read(nullptr, 0, &value), -1);
    EXPECT_EQ(bus_->i2c_set_addr(nullptr, 0x40), -1);
    EXPECT_EQ(bus_->i2c_receive_msg(nullptr, 0x40, buffer, 4), -1);
    EXPECT_EQ(bus_->i2c_write_msg(nullptr, 0x40, buffer, 4), -1);
    EXPECT_EQ(bus_->i2c_write_msg_no_ack(nullptr, 0x40, buffer, 4), -1);
    EXPECT_EQ(bus_->i2c_read_register(nullptr, 0x40, 0, buffer, 4), -1);
    EXPECT_EQ(bus_->i2c_write_register(nullptr, 0x40, 0, buffer, 4), -1);
    EXPECT_EQ(bus_->i2c_CloseBus(nullptr), -1);
    EXPECT_EQ(bus_->i2c_OpenBus(nullptr), -1);
    EXPECT_EQ(Count("ERROR", "IIC", "Params Error, pstI2cParams"), 9);
    EXPECT_TRUE(SimI2c_Journal(0).empty());
}

// A backend of the test's own: every request it gets, and what each answers.
struct Call {
    std::string op;
    int fd, address, length;
    bool flag;  // read for a message, force for an address
    bool operator==(const Call &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Call &c)
{
    return os << c.op << "(" << c.fd << "," << c.address << "," << c.length << "," << c.flag << ")";
}
std::vector<Call> g_calls;
std::map<std::string, int> g_answer;  // what a request returns (0 by default)
int Answer(const std::string &op) { return g_answer.count(op) != 0 ? g_answer[op] : 0; }

int FOpen(I2cParams_st *) { return g_calls.push_back({"open", -1, 0, 0, false}), 7; }
int FClose(int fd) { return g_calls.push_back({"close", fd, 0, 0, false}), 0; }
int FSetAddr(int fd, u8 a, bool force) { return g_calls.push_back({"addr", fd, a, 0, force}), Answer("addr"); }
int FTenBit(int fd) { return g_calls.push_back({"tenbit", fd, 0, 0, false}), Answer("tenbit"); }
int FWriteByte(int fd, u8 reg, u8) { return g_calls.push_back({"wbyte", fd, reg, 0, false}), Answer("wbyte"); }
int FReadByte(int fd, u8 reg, u8 *v) { return *v = 0x5C, g_calls.push_back({"rbyte", fd, reg, 0, false}), Answer("rbyte"); }
int FMessage(int fd, u8 a, bool read, u8 *, int length)
{
    return g_calls.push_back({"msg", fd, a, length, read}), Answer("msg");
}
int FBlockRead(int fd, u8 a, u8, u8 *, int length) { return g_calls.push_back({"bread", fd, a, length, false}), Answer("bread"); }
int FBlockWrite(int fd, u8 a, u8, const u8 *, int length)
{
    return g_calls.push_back({"bwrite", fd, a, length, false}), Answer("bwrite");
}
s32 FOpenDevice(u32 bus) { return g_calls.push_back({"opendev", -1, static_cast<int>(bus), 0, false}), 40 + static_cast<s32>(bus); }
void FCloseDevice(s32 h) { g_calls.push_back({"closedev", h, 0, 0, false}); }
s32 FTransfer(s32 h, I2cMsg_st *, u32 count)
{
    return g_calls.push_back({"xfer", h, 0, static_cast<int>(count), false}), Answer("xfer");
}
const I2cBackend_st kRecording = {FOpen,      FClose,     FSetAddr,    FTenBit,      FWriteByte, FReadByte,
                                  FMessage,   FBlockRead, FBlockWrite, FOpenDevice, FCloseDevice, FTransfer};

class I2cLimitsTest : public devtest::PlatformCard {
protected:
    void SetUp() override
    {
        devtest::PlatformCard::SetUp();
        i2c_SetBackend(&kRecording);
        bus_ = i2c_InitParams(2);
        g_calls.clear();
        g_answer.clear();
        ASSERT_EQ(bus_->i2c_OpenBus(bus_), 0);
        ASSERT_EQ(bus_->fd, 7);
        g_calls.clear();
    }
    void TearDown() override
    {
        i2c_SetBackend(nullptr);
        testcommon::SelectPlatform((root_ / "profile.json").string());
        i2c_InitParams(2);
        devtest::PlatformCard::TearDown();
    }
    I2cParams_st *bus_ = nullptr;
};

// Messages of 1 to 8192 bytes reach the bus, register blocks of 1 to 32;
// one byte either side is refused before any request (the no-ack write
// answers 0 all the same).
TEST_F(I2cLimitsTest, EachLengthLimitOnBothSides)
{
    std::vector<u8> buf(8200, 0);
    struct Case {
        int length;
        bool message, block;
    } cases[] = {{-1, false, false}, {0, false, false}, {1, true, true},     {32, true, true},
                 {33, true, false},  {8192, true, false}, {8193, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        const auto run = [&](auto call, const std::vector<Call> &expected, int rc) {
            g_calls.clear();
            std::string out = devtest::StdoutOf([&] { EXPECT_EQ(call(), rc); });
            EXPECT_EQ(g_calls, expected);
        };
        const int m = c.message ? 0 : -1, b = c.block ? 0 : -1;
        run([&] { return bus_->i2c_receive_msg(bus_, 0x21, buf.data(), c.length); },
            c.message ? std::vector<Call>{{"msg", 7, 0x21, c.length, true}} : std::vector<Call>{}, m);
        run([&] { return bus_->i2c_write_msg(bus_, 0x22, buf.data(), c.length); },
            c.message ? std::vector<Call>{{"msg", 7, 0x22, c.length, false}} : std::vector<Call>{}, m);
        run([&] { return bus_->i2c_write_msg_no_ack(bus_, 0x23, buf.data(), c.length); },
            c.message ? std::vector<Call>{{"msg", 7, 0x23, c.length, false}} : std::vector<Call>{}, 0);
        const std::vector<Call> reg = {{"tenbit", 7, 0, 0, false}, {"addr", 7, 0x24, 0, true}};
        std::vector<Call> rd = reg, wr = reg;
        rd.push_back({"bread", 7, 0x24, c.length, false});
        wr.push_back({"bwrite", 7, 0x24, c.length, false});
        run([&] { return bus_->i2c_read_register(bus_, 0x24, 3, buf.data(), c.length); },
            c.block ? rd : std::vector<Call>{}, b);
        run([&] { return bus_->i2c_write_register(bus_, 0x24, 3, buf.data(), c.length); },
            c.block ? wr : std::vector<Call>{}, b);
    }
    g_calls.clear();
    EXPECT_EQ(bus_->i2c_receive_msg(bus_, 0x21, nullptr, 4), -1);
    EXPECT_EQ(bus_->i2c_write_msg(bus_, 0x21, nullptr, 4), -1);
    EXPECT_EQ(bus_->i2c_write_msg_no_ack(bus_, 0x21, nullptr, 4), 0);
    EXPECT_EQ(bus_->i2c_read_register(bus_, 0x21, 0, nullptr, 4), -1);
    EXPECT_EQ(bus_->i2c_write_register(bus_, 0x21, 0, nullptr, 4), -1);
    EXPECT_EQ(bus_->i2c_read(bus_, 0, nullptr), -1);
    EXPECT_TRUE(g_calls.empty());
}

// A failing request is -1 for every operation but the no-ack write; the
// register operations stop at the first request that fails.
TEST_F(I2cLimitsTest, AFailingRequestStopsTheOperation)
{
    u8 buf[4] = {};
    u8 value = 0;
    struct Case {
        const char *failing;
        std::function<s32()> call;
        std::vector<std::string> ops;
        s32 rc;
    };
    const std::vector<Case> cases = {
        {"", [&] { return bus_->i2c_set_addr(bus_, 0x30); }, {"addr"}, 0},
        {"addr", [&] { return bus_->i2c_set_addr(bus_, 0x30); }, {"addr"}, -1},
        {"", [&] { return bus_->i2c_write(bus_, 1, 2); }, {"wbyte"}, 0},
        {"wbyte", [&] { return bus_->i2c_write(bus_, 1, 2); }, {"wbyte"}, -1},
        {"", [&] { return bus_->i2c_read(bus_, 1, &value); }, {"rbyte"}, 0},
        {"rbyte", [&] { return bus_->i2c_read(bus_, 1, &value); }, {"rbyte"}, -1},
        {"msg", [&] { return bus_->i2c_receive_msg(bus_, 0x30, buf, 4); }, {"msg"}, -1},
        {"msg", [&] { return bus_->i2c_write_msg(bus_, 0x30, buf, 4); }, {"msg"}, -1},
        {"msg", [&] { return bus_->i2c_write_msg_no_ack(bus_, 0x30, buf, 4); }, {"msg"}, 0},
        {"tenbit", [&] { return bus_->i2c_read_register(bus_, 0x30, 0, buf, 4); }, {"tenbit"}, -1},
        {"addr", [&] { return bus_->i2c_read_register(bus_, 0x30, 0, buf, 4); }, {"tenbit", "addr"}, -1},
        {"bread", [&] { return bus_->i2c_read_register(bus_, 0x30, 0, buf, 4); }, {"tenbit", "addr", "bread"}, -1},
        {"tenbit", [&] { return bus_->i2c_write_register(bus_, 0x30, 0, buf, 4); }, {"tenbit"}, -1},
        {"addr", [&] { return bus_->i2c_write_register(bus_, 0x30, 0, buf, 4); }, {"tenbit", "addr"}, -1},
        {"bwrite", [&] { return bus_->i2c_write_register(bus_, 0x30, 0, buf, 4); }, {"tenbit", "addr", "bwrite"}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.failing);
        g_calls.clear();
        g_answer.clear();
        if (*c.failing != '\0') g_answer[c.failing] = -5;
        std::string out = devtest::StdoutOf([&] { EXPECT_EQ(c.call(), c.rc); });
        std::vector<std::string> ops;
        for (const Call &k : g_calls) ops.push_back(k.op);
        EXPECT_EQ(ops, c.ops);
    }
    g_answer.clear();
    g_calls.clear();
    ASSERT_EQ(bus_->i2c_set_addr(bus_, 0x30), 0);
    EXPECT_EQ(g_calls, (std::vector<Call>{{"addr", 7, 0x30, 0, false}})) << "a plain address is not forced";
    ASSERT_EQ(bus_->i2c_read(bus_, 9, &value), 0);
    EXPECT_EQ(value, 0x5C);
}

// The whole-bus transfers: 1 to 42 messages on an open handle reach the
// backend, whose answer is returned; the rest are refused before it.
TEST_F(I2cLimitsTest, WholeBusTransfersAndHandles)
{
    std::array<I2cMsg_st, 43> msgs{};
    struct Case {
        s32 handle;
        bool withMsgs;
        u32 count;
        bool passes;
    } cases[] = {{3, true, 1, true},   {3, true, 42, true},  {3, true, 43, false},
                 {3, true, 0, false},  {3, false, 1, false}, {-1, true, 1, false}, {0, true, 2, true}};
    for (const Case &c : cases) {
        g_calls.clear();
        g_answer["xfer"] = 9;
        EXPECT_EQ(i2c_TransferMsgs(c.handle, c.withMsgs ? msgs.data() : nullptr, c.count), c.passes ? 9 : -1)
            << c.handle << " " << c.count;
        std::vector<Call> expected;
        if (c.passes) expected.push_back({"xfer", c.handle, 0, static_cast<int>(c.count), false});
        EXPECT_EQ(g_calls, expected) << c.handle << " " << c.count;
    }
    g_calls.clear();
    EXPECT_EQ(i2c_OpenDevice(2), 42);
    i2c_CloseDevice(-1);
    i2c_CloseDevice(0);
    i2c_CloseDevice(42);
    EXPECT_EQ(g_calls, (std::vector<Call>{{"opendev", -1, 2, 0, false}, {"closedev", 0, 0, 0, false},
                                          {"closedev", 42, 0, 0, false}}));
}

// A record gets the first count operations and no others.
TEST_F(I2cLimitsTest, InstalledOperationsStopAtTheCount)
{
    for (u32 count = 0; count <= 11; ++count) {
        I2cParams_st rec{};
        i2c_InstallOps(&rec, count);
        const void *ops[] = {reinterpret_cast<const void *>(rec.i2c_OpenBus),
                             reinterpret_cast<const void *>(rec.i2c_CloseBus),
                             reinterpret_cast<const void *>(rec.i2c_set_addr),
                             reinterpret_cast<const void *>(rec.i2c_write),
                             reinterpret_cast<const void *>(rec.i2c_read),
                             reinterpret_cast<const void *>(rec.i2c_receive_msg),
                             reinterpret_cast<const void *>(rec.i2c_write_msg),
                             reinterpret_cast<const void *>(rec.i2c_write_msg_no_ack),
                             reinterpret_cast<const void *>(rec.i2c_read_register),
                             reinterpret_cast<const void *>(rec.i2c_write_register)};
        for (u32 k = 0; k < 10; ++k) EXPECT_EQ(ops[k] != nullptr, k < count) << count << " op " << k;
        EXPECT_EQ(rec.backend, &kRecording);
    }
    i2c_InstallOps(nullptr, 10);
    EXPECT_EQ(i2c_GetParamsbyPort(3), i2c_InitParams(3));
    EXPECT_EQ(i2c_InitParams(4), nullptr);
}

}  // namespace
