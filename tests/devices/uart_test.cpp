#include "devices/uart.h"

#include "devices_fixture.h"
#include "sim/serial_sim.h"
#include "common/deadline.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

class UartTest : public devtest::PlatformCard {
protected:
    void SetUp() override
    {
        devtest::PlatformCard::SetUp();
        ASSERT_EQ(SimSerial_OpenPty(&pty_), 0u);
        uart_InitParams(&uart_, pty_.follower.c_str());
    }
    void TearDown() override
    {
        if (uart_.fd >= 0) {
            close(uart_.fd);
        }
        SimSerial_ClosePty(&pty_);
        devtest::PlatformCard::TearDown();
    }
    SimPty_st pty_{};
    UartParams_st uart_{};
};

TEST_F(UartTest, SpeedsAndParity)
{
    for (auto [asked, used] : std::vector<std::pair<u32, u32>>{{19200, 115200}, {2400, 2400}, {4800, 4800},
                                                                {9600, 9600}, {115200, 115200}}) {
        EXPECT_EQ(uart_EffectiveBaud(asked), used) << asked;
    }
    struct Case {
        u32 parity;
        bool enabled;
    };
    for (const Case &c : {Case{'x', false}, Case{'n', false}, Case{'S', false}, Case{'e', true}, Case{'O', true}}) {
        uart_.parity = c.parity;
        uart_.baud = 19200;
        if (uart_.fd < 0) {
            ASSERT_EQ(uart_.uart_Init(&uart_), 0u);
        } else {
            ASSERT_EQ(uart_.uart_Set(&uart_), 0u);
        }
        termios tio{};
        ASSERT_EQ(tcgetattr(uart_.fd, &tio), 0);
        EXPECT_EQ((tio.c_iflag & INPCK) != 0, c.enabled) << static_cast<char>(c.parity);
        EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
    }
}

// Each line setting as the terminal holds it: the speeds on both sides of
// every one the port knows (the rest run at 115200), one stop bit for 1 and
// two otherwise, odd parity and the input parity check for even and odd,
// none for space and none. (A pseudo-terminal keeps 8 data bits and drops
// the parity enable bit whatever is asked, so those two are not seen here.)
TEST_F(UartTest, LineSettingsOnBothSidesOfEachValue)
{
    struct Case {
        u32 baud, stopBits, parity;
        speed_t speed;
        bool twoStops, checked, odd;
    } cases[] = {
        {2399, 1, 'n', B115200, false, false, false}, {2400, 1, 'n', B2400, false, false, false},
        {2401, 1, 'n', B115200, false, false, false}, {4799, 1, 'n', B115200, false, false, false},
        {4800, 0, 'e', B4800, true, true, false},     {4801, 2, 'E', B115200, true, true, false},
        {9599, 1, 'o', B115200, false, true, true},   {9600, 1, 'O', B9600, false, true, true},
        {9601, 1, 's', B115200, false, false, false}, {115200, 1, 'S', B115200, false, false, false},
        {0, 1, 'x', B115200, false, false, false},
    };
    for (const Case &c : cases) {
        uart_.baud = c.baud;
        uart_.stopBits = c.stopBits;
        uart_.parity = c.parity;
        if (uart_.fd < 0) {
            ASSERT_EQ(uart_.uart_Init(&uart_), 0u);
        } else {
            ASSERT_EQ(uart_.uart_Set(&uart_), 0u) << c.baud;
        }
        termios tio{};
        ASSERT_EQ(tcgetattr(uart_.fd, &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), c.speed) << c.baud;
        EXPECT_EQ(cfgetispeed(&tio), c.speed) << c.baud;
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, c.twoStops) << c.stopBits;
        EXPECT_EQ((tio.c_cflag & PARODD) != 0, c.odd) << static_cast<char>(c.parity);
        EXPECT_EQ((tio.c_iflag & INPCK) != 0, c.checked) << static_cast<char>(c.parity);
        EXPECT_NE(tio.c_cflag & CREAD, 0u);
        EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
        EXPECT_EQ(tio.c_cc[VMIN], 0);
        EXPECT_EQ(tio.c_cc[VTIME], 0);
    }
}

TEST_F(UartTest, OpenOnceReadAtMost140)
{
    ASSERT_EQ(uart_.uart_Init(&uart_), 0u);
    Clear();
    EXPECT_EQ(uart_.uart_Init(&uart_), 3u);
    EXPECT_EQ(Count("ERROR", "UART", "already open"), 1);

    std::vector<u8> buffer(150, 0xEE);
    s32 length = 99;
    Clear();
    EXPECT_EQ(uart_.uart_Read(&uart_, buffer.data(), &length), 0u);
    EXPECT_LE(length, 0);
    EXPECT_EQ(Count("INFO", "UART", "uart read len"), 0);

    std::string sent(200, 'a');
    for (size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<char>('a' + i % 26);
    }
    ASSERT_EQ(write(pty_.leader, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
    // All 200 bytes waiting: one read takes 140 of them, the next the other 60.
    const auto until = std::chrono::steady_clock::now() + testcommon::Scaled(std::chrono::seconds(2));
    int waiting = 0;
    while (ioctl(uart_.fd, FIONREAD, &waiting) == 0 && waiting < 200 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    ASSERT_EQ(waiting, 200);
    ASSERT_EQ(uart_.uart_Read(&uart_, buffer.data(), &length), 0u);
    EXPECT_EQ(length, 140);
    EXPECT_EQ(buffer[140], 0xEE) << "a read never goes past 140 bytes";
    std::string got(reinterpret_cast<char *>(buffer.data()), static_cast<size_t>(std::max(length, 0)));
    ASSERT_EQ(uart_.uart_Read(&uart_, buffer.data(), &length), 0u);
    EXPECT_EQ(length, 60);
    got.append(reinterpret_cast<char *>(buffer.data()), static_cast<size_t>(std::max(length, 0)));
    EXPECT_EQ(got, sent);
}

TEST_F(UartTest, WritesAndShortWrite)
{
    ASSERT_EQ(uart_.uart_Init(&uart_), 0u);
    const u8 hello[] = {'h', 'i'};
    EXPECT_EQ(uart_.uart_Write(&uart_, hello, 2), 0u);
    char back[8] = {};
    ssize_t n = -1;
    for (int tries = 0; tries < 200 && n <= 0; ++tries) {
        n = read(pty_.leader, back, sizeof back);
        if (n <= 0) {
            usleep(1000);
        }
    }
    EXPECT_EQ(std::string(back, n > 0 ? static_cast<size_t>(n) : 0), "hi");

    // Nobody reads the peer side: the line's buffer fills and a write comes back short.
    std::vector<u8> big(1 << 20, 'x');
    Clear();
    EXPECT_EQ(uart_.uart_Write(&uart_, big.data(), static_cast<int>(big.size())), UART_WRITE_SHORT);
    EXPECT_EQ(Count("ERROR", "UART", "uart written is't match len"), 1);
}

TEST_F(UartTest, ClosedPortAndBadArguments)
{
    u8 buffer[UART_READ_MAX];
    s32 length = 0;
    EXPECT_EQ(uart_.uart_Read(&uart_, buffer, &length), 1u);
    EXPECT_EQ(uart_.uart_Write(&uart_, buffer, 1), 1u);
    EXPECT_EQ(uart_Init(nullptr), 1u);
    ASSERT_EQ(uart_.uart_Init(&uart_), 0u);
    EXPECT_EQ(uart_.uart_Read(&uart_, nullptr, &length), 1u);
    EXPECT_EQ(uart_.uart_Write(&uart_, nullptr, 1), 1u);
    EXPECT_EQ(uart_.uart_Flush(&uart_, 3), -1);
    EXPECT_EQ(uart_.uart_Flush(&uart_, 2), 0);

    UartParams_st missing{};
    std::string absent = (root_ / "no-such-tty").string();
    uart_InitParams(&missing, absent.c_str());
    EXPECT_EQ(missing.uart_Init(&missing), 2u);
    EXPECT_EQ(missing.fd, -1);

    // No open operation is 2, no set-up operation 1 with the port open.
    UartParams_st noOpen{};
    uart_InitParams(&noOpen, pty_.follower.c_str());
    noOpen.uart_OpenDev = nullptr;
    EXPECT_EQ(noOpen.uart_Init(&noOpen), 2u);
    EXPECT_EQ(noOpen.fd, -1);
    UartParams_st noSet{};
    uart_InitParams(&noSet, pty_.follower.c_str());
    noSet.uart_Set = nullptr;
    EXPECT_EQ(noSet.uart_Init(&noSet), 1u);
    EXPECT_GE(noSet.fd, 0);
    close(noSet.fd);
    UartParams_st noDevice{};
    uart_InitParams(&noDevice, nullptr);
    EXPECT_EQ(noDevice.uart_Init(&noDevice), 2u);
    EXPECT_EQ(uart_OpenDev(nullptr), -1);
    EXPECT_EQ(uart_Set(nullptr), 1u);
    Clear();
    uart_LockInit(nullptr);
    uart_Lock(nullptr);
    uart_UnLock(nullptr);
    EXPECT_EQ(Count("ERROR", "UART", "Param error! pstUartParams= "), 3) << "each refuses a null record";
    UartParams_st onZero{};
    uart_InitParams(&onZero, pty_.follower.c_str());
    onZero.fd = 0;
    EXPECT_EQ(onZero.uart_Init(&onZero), 3u) << "open on descriptor 0 already";
    EXPECT_EQ(onZero.fd, 0);
    UartParams_st closed{};
    uart_InitParams(&closed, pty_.follower.c_str());
    EXPECT_EQ(uart_Set(&closed), 4u) << "a port not open";
}

class UartProfileTest : public devtest::PlatformCard {
protected:
    std::string Profile() const override { return R"({"serial_tty": "/dev/pts/77"})"; }
};

TEST_F(UartProfileTest, SimulatedCardUsesTheProfilesTty)
{
    UartParams_st *port = uart_GetUart1Params();
    ASSERT_NE(port->device, nullptr);
    EXPECT_STREQ(port->device, "/dev/pts/77");
    EXPECT_EQ(port->baud, 115200u);
    EXPECT_EQ(port->fd, -1);
}

}  // namespace
