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
    // The word a kept direction file is to show once the bus transfer on the
    // line has ended (-1 none), and that file.
    int modePendingOut = -1;
    int modeFd = -1;
    int slaveIndex = -1;  // the line-level slave on this line, one at most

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
        modePendingOut = -1;
        modeFd = -1;
        slaveIndex = -1;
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
    Line *sclLine;  // looked up once: the bus changes a line several times a bit
    Line *sdaLine;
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
    Line &line = *s.sdaLine;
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

bool WriteModeFile(Line &line, int out)
{
    const char *word = out != 0 ? "out\n" : "in\n";
    const size_t length = std::strlen(word);
    if (pwrite(line.modeFd, word, length, 0) != static_cast<ssize_t>(length) ||
        ftruncate(line.modeFd, static_cast<off_t>(length)) != 0) {
        line.modeFileOut = -1;
        return false;
    }
    line.modeFileOut = out;
    return true;
}

Slave *SlaveOn(const Line &line)
{
    std::vector<Slave> &slaves = St().slaves;
    return line.slaveIndex >= 0 && static_cast<size_t>(line.slaveIndex) < slaves.size() ? &slaves[line.slaveIndex]
                                                                                       : nullptr;
}

// A bus transfer is running on the line while it is the data line of a slave
// that has seen a start and no stop yet.
bool InTransfer(u32 linuxNumber, const Line &line)
{
    const Slave *s = SlaveOn(line);
    return s != nullptr && s->sda == linuxNumber && s->state != SlaveState::Idle;
}

void WritePendingMode(Line &line)
{
    if (line.modePendingOut >= 0) {
        WriteModeFile(line, line.modePendingOut);
        line.modePendingOut = -1;
    }
}

// Runs the slave on the current levels of its lines.
void Evaluate(Slave &s)
{
    u8 scl = s.sclLine->level;
    u8 sda = s.sdaLine->level;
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
            WritePendingMode(*s.sdaLine);
        }
    } else if (scl == 1 && s.prevScl == 0) {
        OnRise(s, sda);
    } else if (scl == 0 && s.prevScl == 1) {
        OnFall(s);
    }
    s.prevScl = s.sclLine->level;
    s.prevSda = s.sdaLine->level;
}

void Changed(u32 linuxNumber)
{
    Line &line = St().lines[linuxNumber];
    Store(line);
    if (Slave *s = SlaveOn(line)) {
        Evaluate(*s);
    }
}

void EnsureStartedLocked()
{
    if (!St().started) {
        SimGpio_Reset();
    }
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
    EnsureStartedLocked();
}

u32 SimGpio_Export(u32 linuxNumber)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    EnsureStartedLocked();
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
    EnsureStartedLocked();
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
    EnsureStartedLocked();
    Line &line = St().lines[linuxNumber];
    const int out = mode == 1 ? 0 : 1;
    line.modeFd = fd;
    // Within a transfer the data line turns between "in" and "out" at every
    // acknowledge; the file, rewritten and truncated at each turn, would cost
    // more than the bus itself. It shows the word again once the stop is seen.
    if (InTransfer(linuxNumber, line)) {
        line.modePendingOut = out != line.modeFileOut ? out : -1;
        return true;
    }
    line.modePendingOut = -1;
    return line.modeFileOut == out || WriteModeFile(line, out);
}

void SimGpio_DirectionFileWritten(u32 linuxNumber)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    Line &line = St().lines[linuxNumber];
    line.modeFileOut = -1;
    line.modePendingOut = -1;
}

void SimGpio_ValueWritten(u32 linuxNumber)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    EnsureStartedLocked();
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
    EnsureStartedLocked();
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
    EnsureStartedLocked();
    St().lines[pin + LINUX_BASE].external = level < 0 ? -1 : (level != 0 ? 1 : 0);
    Changed(pin + LINUX_BASE);
}

void SimGpio_AttachI2cSlave(u32 sclPin, u32 sdaPin, u32 simBus)
{
    std::lock_guard<std::recursive_mutex> hold(Mutex());
    Slave s{};
    s.scl = sclPin + LINUX_BASE;
    s.sda = sdaPin + LINUX_BASE;
    s.sclLine = &St().lines[s.scl];
    s.sdaLine = &St().lines[s.sda];
    s.bus = simBus;
    s.prevScl = Compute(*s.sclLine);
    s.prevSda = Compute(*s.sdaLine);
    St().slaves.push_back(s);
    s.sclLine->slaveIndex = static_cast<int>(St().slaves.size() - 1);
    s.sdaLine->slaveIndex = s.sclLine->slaveIndex;
}
