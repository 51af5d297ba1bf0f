// Simulated GPIO lines and the line-level I2C slaves of the bit-banged buses.
#include "sim/gpio_sim.h"
#include "sim/profile.h"

#include "core/platform.h"
#include "sim/i2c_sim.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

constexpr u32 LINUX_BASE = 906;
constexpr size_t HISTORY_MAX = 200000;

struct Line {
    int drive = -1;     // the card's drive: -1 released, 0 or 1
    int external = -1;  // -1 pull-up
    int slave = -1;     // an I2C slave pulling low (0) or released (-1)
    u8 level = 1;
    int fileLevel = -1;  // what the value file holds, when we know it
    std::vector<u8> history;
    // The value file kept open: a bit-banged bus changes it several times a
    // bit, and a truncating rewrite costs milliseconds on a journalled disk.
    int valueFd = -1;
    std::string valuePath;
    int modeFileOut = -1;  // what the direction file shows: 1 "out", 0 "in", -1 not known

    Line() = default;
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;
    ~Line() { Clear(); }
    void Clear()
    {
        if (valueFd >= 0) {
            close(valueFd);
        }
        drive = -1;
        external = -1;
        slave = -1;
        level = 1;
        fileLevel = -1;
        history.clear();
        valueFd = -1;
        valuePath.clear();
        modeFileOut = -1;
    }
};

// The board's pins by Linux number, in a table: a bit-banged bus looks its
// two lines up several times per bit. Other numbers (tests) go to a map.
class Lines {
public:
    Line &operator[](u32 linuxNumber)
    {
        const u32 index = linuxNumber - LINUX_BASE;
        return index < pins_.size() ? pins_[index] : others_[linuxNumber];
    }
    Line *Find(u32 linuxNumber)
    {
        const u32 index = linuxNumber - LINUX_BASE;
        if (index < pins_.size()) {
            return &pins_[index];
        }
        auto it = others_.find(linuxNumber);
        return it == others_.end() ? nullptr : &it->second;
    }
    void clear()
    {
        for (Line &line : pins_) {
            line.Clear();
        }
        others_.clear();
    }
    template <typename F>
    void ForEach(F f)
    {
        for (Line &line : pins_) {
            f(line);
        }
        for (auto &entry : others_) {
            f(entry.second);
        }
    }

private:
    std::array<Line, 128> pins_{};
    std::map<u32, Line> others_;
};

enum class SlaveState { Idle, Receive, AckSlot, Transmit, MasterAck, Ignore };

struct Slave {
    u32 scl;  // Linux numbers
    u32 sda;
    u32 bus;
    SlaveState state = SlaveState::Idle;
    bool addressPhase = false;
    bool nonStdRegister = false;  // the next received byte is the register of a non-standard read
    bool transmitAfterAck = false;
    u32 bits = 0;
    u8 byte = 0;
    bool active = false;
    u8 prevScl = 1;
    u8 prevSda = 1;
};

struct State {
    bool started = false;
    Lines lines;
    std::vector<Slave> slaves;
};

std::recursive_mutex &Mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

State &St()
{
    static State state;
    return state;
}

std::string PinFile(u32 linuxNumber, const char *file)
{
    char path[96];
    std::snprintf(path, sizeof path, "/sys/class/gpio/gpio%u/%s", linuxNumber, file);
    return Path_Resolve(path);
}

void WriteText(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

// Bit-banged buses read a pin per clock edge: write its file only on a change,
// in place (the file always holds a digit and a line end).
void WriteLevel(const std::string &path, Line &line)
{
    if (line.fileLevel == line.level) {
        return;
    }
    if (line.valueFd < 0 || line.valuePath != path) {
        if (line.valueFd >= 0) {
            close(line.valueFd);
        }
        line.valueFd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        line.valuePath = path;
        if (line.valueFd < 0) {
            return;
        }
    }
    const char *text = line.level != 0 ? "1\n" : "0\n";
    // The size is unknown only after a write of the card's own.
    const bool sized = line.fileLevel >= 0 || ftruncate(line.valueFd, 2) == 0;
    if (pwrite(line.valueFd, text, 2, 0) == 2 && sized) {
        line.fileLevel = line.level;
    }
}

u8 Compute(const Line &line)
{
    int level = line.drive < 0 ? 1 : line.drive;
    if (line.drive < 0 && line.external >= 0) {
        level = line.external;
    }
    if (line.slave == 0) {
        level = 0;
    }
    return static_cast<u8>(level != 0 ? 1 : 0);
}

void Store(Line &line)
{
    u8 level = Compute(line);
    if (level != line.level || line.history.empty()) {
        if (line.history.size() >= HISTORY_MAX) {
            line.history.erase(line.history.begin(), line.history.begin() + HISTORY_MAX / 2);
        }
        line.history.push_back(level);
    }
    line.level = level;
}

void SlaveDrive(Slave &s, int drive)
{
    Line &line = St().lines[s.sda];
    line.slave = drive;
    Store(line);
}

void LoadTransmitBit(Slave &s)
{
    SlaveDrive(s, ((s.byte >> (7 - s.bits)) & 1u) != 0 ? -1 : 0);
}

void FetchByte(Slave &s)
{
    s.byte = SimI2c_ReadByte(s.bus);
    s.bits = 0;
    s.state = SlaveState::Transmit;
    LoadTransmitBit(s);
}

void OnRise(Slave &s, u8 sda)
{
    if (s.state == SlaveState::Receive && s.bits < 8) {
        s.byte = static_cast<u8>(s.byte << 1 | sda);
        s.bits++;
    } else if (s.state == SlaveState::MasterAck) {
        s.transmitAfterAck = sda == 0;  // ACK: the master wants more
    }
}

void OnFall(Slave &s)
{
    switch (s.state) {
    case SlaveState::Receive: {
        if (s.bits < 8) {
            return;
        }
        bool ack = false;
        if (s.addressPhase) {
            ack = SimI2c_Start(s.bus, s.byte);
            s.active = true;
            bool read = (s.byte & 1) != 0;
            s.nonStdRegister = read && SimI2c_IsNonStdRead(s.bus, s.byte >> 1);
            s.transmitAfterAck = read && !s.nonStdRegister;
            s.addressPhase = false;
        } else if (s.nonStdRegister) {
            ack = SimI2c_NonStdPointer(s.bus, s.byte);
            s.nonStdRegister = false;
            s.transmitAfterAck = true;
        } else {
            ack = SimI2c_WriteByte(s.bus, s.byte);
            s.transmitAfterAck = false;
        }
        if (ack) {
            s.state = SlaveState::AckSlot;
            SlaveDrive(s, 0);
        } else {
            s.state = SlaveState::Ignore;
            SlaveDrive(s, -1);
        }
        return;
    }
    case SlaveState::AckSlot:
        SlaveDrive(s, -1);
        if (s.transmitAfterAck) {
            FetchByte(s);
        } else {
            s.state = SlaveState::Receive;
            s.bits = 0;
            s.byte = 0;
        }
        return;
    case SlaveState::Transmit:
        s.bits++;
        if (s.bits < 8) {
            LoadTransmitBit(s);
        } else {
            SlaveDrive(s, -1);
            s.state = SlaveState::MasterAck;
        }
        return;
    case SlaveState::MasterAck:
        if (s.transmitAfterAck) {
            FetchByte(s);
        } else {
            s.state = SlaveState::Ignore;
        }
        return;
    default:
        return;
    }
}

// Runs every slave on the current line levels until nothing moves.
void Evaluate()
{
    State &st = St();
    for (Slave &s : st.slaves) {
        u8 scl = st.lines[s.scl].level;
        u8 sda = st.lines[s.sda].level;
        if (scl == 1 && s.prevScl == 1 && sda != s.prevSda) {
            if (sda == 0) {  // start or repeated start
                s.state = SlaveState::Receive;
                s.addressPhase = true;
                s.nonStdRegister = false;
                s.bits = 0;
                s.byte = 0;
                SlaveDrive(s, -1);
            } else {  // stop
                if (s.active) {
                    SimI2c_Stop(s.bus);
                    s.active = false;
                }
                s.state = SlaveState::Idle;
                SlaveDrive(s, -1);
            }
        } else if (scl == 1 && s.prevScl == 0) {
            OnRise(s, sda);
        } else if (scl == 0 && s.prevScl == 1) {
            OnFall(s);
        }
        s.prevScl = st.lines[s.scl].level;
        s.prevSda = st.lines[s.sda].level;
    }
}

void Changed(u32 linuxNumber)
{
    Store(St().lines[linuxNumber]);
    Evaluate();
}

}  // namespace

void SimGpio_Reset()
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    State &st = St();
    st.lines.clear();
    st.slaves.clear();
    st.started = true;
    SimGpio_AttachI2cSlave(62, 63, SIM_I2C_SW_BUS_BASE);
    SimGpio_AttachI2cSlave(64, 65, SIM_I2C_SW_BUS_BASE + 1);
    // The board's hardware-version straps (pins 24-26, bit 0 first).
    const u32 version = SimProfile_Get().card.hwVersionPins;
    for (u32 bit = 0; bit < 3; ++bit) {
        SimGpio_SetExternal(24 + bit, (version >> bit) & 1);
    }
}

void SimGpio_EnsureStarted()
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    if (!St().started) {
        SimGpio_Reset();
    }
}

u32 SimGpio_Export(u32 linuxNumber)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    SimGpio_EnsureStarted();
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(PinFile(linuxNumber, "")).parent_path();
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        return 1;
    }
    Line &line = St().lines[linuxNumber];
    Store(line);
    if (!std::filesystem::exists(PinFile(linuxNumber, "direction"), ec)) {
        WriteText(PinFile(linuxNumber, "direction"), "in\n");
    }
    WriteText(PinFile(linuxNumber, "value"), line.level != 0 ? "1\n" : "0\n");
    line.fileLevel = line.level;
    return std::filesystem::exists(PinFile(linuxNumber, "value"), ec) ? 0 : 1;
}

void SimGpio_DirectionWritten(u32 linuxNumber, u32 mode)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    SimGpio_EnsureStarted();
    Line &line = St().lines[linuxNumber];
    switch (mode) {
    case 0: line.drive = 0; break;  // "out" starts low, as the kernel does
    case 1: line.drive = -1; break;
    case 2: line.drive = 1; break;
    case 3: line.drive = 0; break;
    default: return;
    }
    Changed(linuxNumber);
}

bool SimGpio_KeptModeWritten(u32 linuxNumber, int fd, u32 mode)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    SimGpio_EnsureStarted();
    Line &line = St().lines[linuxNumber];
    const int out = mode == 1 ? 0 : 1;
    if (line.modeFileOut == out) {
        return true;
    }
    const char *word = out != 0 ? "out\n" : "in\n";
    const size_t length = std::strlen(word);
    if (pwrite(fd, word, length, 0) != static_cast<ssize_t>(length) || ftruncate(fd, static_cast<off_t>(length)) != 0) {
        line.modeFileOut = -1;
        return false;
    }
    line.modeFileOut = out;
    return true;
}

void SimGpio_DirectionFileWritten(u32 linuxNumber)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    St().lines[linuxNumber].modeFileOut = -1;
}

void SimGpio_ValueWritten(u32 linuxNumber)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    SimGpio_EnsureStarted();
    std::string path = PinFile(linuxNumber, "value");
    char c = '0';
    {
        std::ifstream in(path);
        in.get(c);
    }
    Line &line = St().lines[linuxNumber];
    if (line.drive >= 0) {
        line.drive = c != '0' ? 1 : 0;
    }
    Changed(linuxNumber);
    // The card's own write left its bytes in the file: always put the level back.
    line.fileLevel = -1;
    WriteLevel(path, line);
}

void SimGpio_RefreshValue(u32 linuxNumber)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    SimGpio_EnsureStarted();
    Line &line = St().lines[linuxNumber];
    Store(line);
    if (line.fileLevel != line.level) {
        WriteLevel(PinFile(linuxNumber, "value"), line);
    }
}

u32 SimGpio_Level(u32 pin)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    Line &line = St().lines[pin + LINUX_BASE];
    return Compute(line);
}

std::vector<u8> SimGpio_History(u32 pin)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    const Line *line = St().lines.Find(pin + LINUX_BASE);
    return line == nullptr ? std::vector<u8>{} : line->history;
}

void SimGpio_ClearHistory()
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    St().lines.ForEach([](Line &line) { line.history.clear(); });
}

void SimGpio_SetExternal(u32 pin, int level)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    SimGpio_EnsureStarted();
    St().lines[pin + LINUX_BASE].external = level < 0 ? -1 : (level != 0 ? 1 : 0);
    Changed(pin + LINUX_BASE);
}

void SimGpio_AttachI2cSlave(u32 sclPin, u32 sdaPin, u32 simBus)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    Slave s{};
    s.scl = sclPin + LINUX_BASE;
    s.sda = sdaPin + LINUX_BASE;
    s.bus = simBus;
    s.prevScl = Compute(St().lines[s.scl]);
    s.prevSda = Compute(St().lines[s.sda]);
    St().slaves.push_back(s);
}
