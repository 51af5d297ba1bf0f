// Simulated I2C buses and the card's device models on them.
#include "sim/i2c_sim.h"

#include "core/platform.h"
#include "sim/profile.h"
#include "sim/rf_world.h"
#include "sim/sysfs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace {

constexpr size_t JOURNAL_MAX = 20000;       // entries kept in memory per process
constexpr size_t JOURNAL_FILE_MAX = 200000;  // lines written to the journal file

// Fault settings belong to the address, not the device, so they stay when SimI2c_Attach swaps or
// removes the device. nonStd is a mark for SimI2c_IsNonStdRead to report; the transfers below do
// not consult it.
struct AddressState {
    std::shared_ptr<SimI2cDevice> device;
    SimI2cFault_en fault = SIM_I2C_FAULT_NONE;
    u32 shortCount = 0;
    bool nonStd = false;
};

struct BusState {
    std::array<AddressState, 128> addresses;
    // The transfer in progress: from a start to the next start or stop.
    bool active = false;
    u8 address = 0;
    bool read = false;
    // Bytes the device has returned since the last start; SimI2c_ReadByte compares it with
    // shortCount to decide where a short read is cut.
    u32 delivered = 0;
    SimI2cJournal_st entry{};
    // Kept outside counters, so SimI2c_ClearCounters leaves it alone and only a reset takes it
    // back to 0.
    u32 opens = 0;
    // The device of the transfer in progress: on the bus or behind a gate.
    std::shared_ptr<SimI2cDevice> target;
    bool refusing = false;  // the address sits behind closed gates only
    std::vector<std::shared_ptr<SimI2cGate>> gates;
    SimI2cCounters_st counters{};
};

struct Handle {
    bool open = false;
    u32 bus = 0;
    u8 address = 0;
};

// A handle number is an index into handles. Closing therefore only clears the slot's open flag:
// erasing a slot would renumber the handles after it.
struct State {
    bool started = false;
    std::array<BusState, SIM_I2C_BUSES> buses;
    std::vector<SimI2cJournal_st> journal;
    std::vector<Handle> handles;
};

// Built on first use, so it does not depend on the order in which static objects are constructed.
// The language guards only the construction; access to the contents needs SimI2c_Mutex.
State &St()
{
    static State state;
    return state;
}

// The journal file stays open between lines: opening, appending and closing
// it for every transfer cost the tuner polling most of its time. It is opened
// again when the root folder changes or the file was removed.
struct JournalFile {
    std::string path;
    std::FILE *file = nullptr;
};

// Tuner polling runs for ever; the file keeps the start and stops growing.
size_t &JournalLinesWritten()
{
    // Counts for the whole process: neither SimI2c_Reset nor a reopened file sets it back.
    static size_t written = 0;
    return written;
}

void AppendJournalLine(const std::string &line)
{
    static JournalFile journal;
    size_t &written = JournalLinesWritten();
    if (written >= JOURNAL_FILE_MAX) {
        return;
    }
    written++;
    std::string path = Path_Resolve(SIM_I2C_JOURNAL_PATH);
    struct stat st {};
    // A removed file can still be written through the open stream, but its link count is 0.
    // Without this check the lines would go to a file nobody can find by its path.
    const bool gone = journal.file != nullptr && (fstat(fileno(journal.file), &st) != 0 || st.st_nlink == 0);
    if (journal.file == nullptr || gone || journal.path != path) {
        if (journal.file != nullptr) {
            std::fclose(journal.file);
        }
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        // Append mode keeps the lines already there when the file is opened again.
        journal.file = std::fopen(path.c_str(), "a");
        journal.path = std::move(path);
        if (journal.file == nullptr) {
            return;
        }
    }
    std::fputs(line.c_str(), journal.file);
    std::fputc('\n', journal.file);
    std::fflush(journal.file);  // readers see whole lines while the card runs
}

// Formats one transfer as a JSON object on one line. Writing 10 2A to address 0x21 on bus 1 gives
// {"bus":1,"addr":"0x21","dir":"w","ack":true,"complete":true,"bytes":"102A"}. The byte string has
// no length limit, so it is joined outside the fixed line buffer.
void WriteEntry(const SimI2cJournal_st &e)
{
    // A full file takes no more lines: none is formatted either (a firmware
    // load is thousands of transfers).
    if (JournalLinesWritten() >= JOURNAL_FILE_MAX) {
        return;
    }
    std::string bytes;
    char hex[4];
    for (u8 b : e.bytes) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        bytes += hex;
    }
    char line[128];
    std::snprintf(line, sizeof line, "{\"bus\":%u,\"addr\":\"0x%02X\",\"dir\":\"%s\",\"ack\":%s,\"complete\":%s,\"bytes\":\"",
                  e.bus, e.address, e.read ? "r" : "w", e.acked ? "true" : "false",
                  e.complete ? "true" : "false");
    AppendJournalLine(std::string(line) + bytes + "\"}");
}

// Ends the transfer in progress, if there is one, and records it in memory and in the file. The
// active flag makes a second call harmless, so a start and a stop can both call it without
// recording a transfer twice.
void CloseEntry(BusState &b)
{
    if (!b.active) {
        return;
    }
    State &s = St();
    if (s.journal.size() >= JOURNAL_MAX) {
        // At 20000 entries the oldest 10000 go in one step, so the costly move to the front of the
        // vector happens once per 10000 transfers and not for each one.
        s.journal.erase(s.journal.begin(), s.journal.begin() + JOURNAL_MAX / 2);
    }
    s.journal.push_back(b.entry);
    WriteEntry(b.entry);
    b.active = false;
}

// Takes no lock itself: the caller holds SimI2c_Mutex for as long as it uses the pointer. Null for
// a bus number out of range.
BusState *Bus(u32 bus)
{
    if (bus >= SIM_I2C_BUSES) {
        return nullptr;
    }
    return &St().buses[bus];
}

}  // namespace

// Recursive because the locked functions call one another: SimI2c_Transfer calls SimI2c_Start,
// which can reach SimI2c_Reset and SimI2c_Attach. Device methods also run with it held when a
// transfer calls them, so they may call back into the bus functions.
std::recursive_mutex &SimI2c_Mutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// ---- register-file model -------------------------------------------------

SimI2cRegDevice::SimI2cRegDevice(u32 size) : regs(size == 0 ? 1 : size, 0) {}

// A write start makes the next byte the register pointer. A read start leaves the pointer where it
// was, which is how a pointer write followed by a repeated start selects the register to read.
void SimI2cRegDevice::Start(bool read)
{
    expectPointer = !read;
}

bool SimI2cRegDevice::Write(u8 byte)
{
    if (expectPointer) {
        // The pointer is always kept inside the register file: with 12 registers the byte 0x0E
        // selects register 2. The constructor turns a size of 0 into 1 so that this modulo is
        // never by zero.
        pointer = static_cast<u8>(byte % regs.size());
        expectPointer = false;
        return true;
    }
    OnWrite(pointer, byte);
    // The pointer moves on even when OnWrite drops the value, so a block write that crosses a
    // read-only register still puts the later bytes in their places.
    pointer = static_cast<u8>((pointer + 1u) % regs.size());
    return true;
}

u8 SimI2cRegDevice::Read()
{
    u8 value = OnRead(pointer);
    pointer = static_cast<u8>((pointer + 1u) % regs.size());
    return value;
}

u8 SimI2cRegDevice::OnRead(u8 reg)
{
    return regs[reg % regs.size()];
}

void SimI2cRegDevice::OnWrite(u8 reg, u8 value)
{
    regs[reg % regs.size()] = value;
}

// ---- the card's models -------------------------------------------------------

SimI2cExpander::SimI2cExpander() : SimI2cRegDevice(8)
{
    // Power-up state: outputs high, every line an input.
    regs = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};
}

// Registers 0 and 1 are worked out on each read: a line set as input (configuration bit 1) shows
// the external level, an output shows its own output register. With configuration 0xF0, external
// 0xA5 and output 0x3C the read gives 0xA0 | 0x0C = 0xAC.
u8 SimI2cExpander::OnRead(u8 reg)
{
    if (reg <= 1) {
        u8 config = regs[6 + reg];
        return static_cast<u8>((config & external[reg]) | (~config & regs[2 + reg]));
    }
    return regs[reg % 8];
}

void SimI2cExpander::OnWrite(u8 reg, u8 value)
{
    if (reg <= 1) {
        return;  // input ports are read-only
    }
    regs[reg % 8] = value;
}

SimI2cTempSensor::SimI2cTempSensor(s32 mdegrees) : SimI2cRegDevice(12), mdeg(mdegrees)
{
    regs[4] = 0x20;  // high limit 64 degrees
    regs[6] = 0x05;  // low limit 10 degrees
    regs[11] = 0xCB;
}

// 45500 thousandths give 728 sixteenths (0x2D8): register 0 reads 0x16 and register 1 reads 0xC0.
u8 SimI2cTempSensor::OnRead(u8 reg)
{
    // 13 bits of sixteenths of a degree, left-aligned in registers 0 and 1.
    s32 raw = (mdeg * 16) / 1000;
    // The mask keeps a negative temperature as 13-bit two's complement: -1000 thousandths give
    // -16, so 0x1FF0, read as 0xFF and 0x80.
    u32 bits = static_cast<u32>(raw) & 0x1FFF;
    if (reg == 0) {
        return static_cast<u8>(bits >> 5);
    }
    if (reg == 1) {
        return static_cast<u8>((bits << 3) & 0xF8);
    }
    return regs[reg % regs.size()];
}

// Writes to the two temperature registers and to register 11 are acknowledged but change nothing.
void SimI2cTempSensor::OnWrite(u8 reg, u8 value)
{
    if (reg >= 2 && reg != 11) {
        regs[reg % regs.size()] = value;
    }
}

// Two devices share one image file, each showing 256 bytes from its offset: register 0x10 of the
// device with offset 256 is byte 272 of the file. The pointer wraps within the device, so a long
// read does not run on into the other one's half.
SimI2cEeprom::SimI2cEeprom(u32 off) : SimI2cRegDevice(256), offset(off) {}

u8 SimI2cEeprom::OnRead(u8 reg)
{
    // Opened for each byte, so a change made to the file from outside shows at the next read. A
    // missing or too short file reads as 0xFF, the same value a newly created image is filled
    // with.
    std::ifstream in(Path_Resolve(SIM_EEPROM_PATH), std::ios::binary);
    if (!in) {
        return 0xFF;
    }
    in.seekg(offset + reg);
    char c = 0;
    if (!in.get(c)) {
        return 0xFF;
    }
    return static_cast<u8>(c);
}

void SimI2cEeprom::OnWrite(u8 reg, u8 value)
{
    std::string path = Path_Resolve(SIM_EEPROM_PATH);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        // The stream opened below for reading and writing does not create a file, so a full image
        // of 0xFF has to exist first. That mode also keeps the other bytes, where a plain output
        // stream would empty the file.
        std::ofstream(path, std::ios::binary) << std::string(SIM_EEPROM_SIZE, '\xFF');
    }
    std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
    if (io) {
        io.seekp(offset + reg);
        io.put(static_cast<char>(value));
    }
}

// ---- bus frame ---------------------------------------------------------------

void SimI2c_Reset()
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    State &s = St();
    // Drops devices, gates, faults, counters and any transfer in progress. Handles go as well, so
    // numbers obtained before the reset must not be used after it.
    s.buses = {};
    s.journal.clear();
    s.handles.clear();
    // Set before the models are built: a call below that reaches SimI2c_EnsureStarted then does
    // not begin a second reset.
    s.started = true;
    SimRf_ResetModels();
    const SimProfile_st &profile = SimProfile_Get();
    SimI2c_Attach(1, 0x21, std::make_shared<SimI2cExpander>());
    SimI2c_Attach(0, 0x21, std::make_shared<SimI2cExpander>());
    SimI2c_Attach(1, 0x4B, std::make_shared<SimI2cTempSensor>(profile.temperatureMdeg));
    if (profile.eepromPresent) {
        SimI2c_Attach(1, 0x50, std::make_shared<SimI2cEeprom>(0));
        SimI2c_Attach(1, 0x51, std::make_shared<SimI2cEeprom>(256));
    }
}

void SimI2c_EnsureStarted()
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    if (!St().started) {
        SimI2c_Reset();
    }
}

// Replaces whatever device is at the address; null removes it. It does not start the simulation,
// so call SimI2c_EnsureStarted or SimI2c_Reset first: otherwise the first SimI2c_Start resets the
// buses and the device is gone. Returns 1 for a bad bus or an address above 0x7F.
u32 SimI2c_Attach(u32 bus, u8 address, std::shared_ptr<SimI2cDevice> device)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    BusState *b = Bus(bus);
    if (b == nullptr || address > 0x7F) {
        return 1;
    }
    b->addresses[address].device = std::move(device);
    return 0;
}

void SimI2c_Detach(u32 bus, u8 address)
{
    SimI2c_Attach(bus, address, nullptr);
}

// Finds only devices attached directly to the bus, not those behind a gate.
std::shared_ptr<SimI2cDevice> SimI2c_Device(u32 bus, u8 address)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    BusState *b = Bus(bus);
    if (b == nullptr || address > 0x7F) {
        return nullptr;
    }
    return b->addresses[address].device;
}

void SimI2c_SetFault(u32 bus, u8 address, SimI2cFault_en fault, u32 shortCount)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    BusState *b = Bus(bus);
    if (b == nullptr || address > 0x7F) {
        return;
    }
    b->addresses[address].fault = fault;
    b->addresses[address].shortCount = shortCount;
}

// Passes the fault on to the device, which decides whether it has such a target. Returns 1 when
// there is no device, the target is above 0x7F or the device declines.
u32 SimI2c_SetRepeaterFault(u32 bus, u8 address, u8 target, SimI2cFault_en fault)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    const std::shared_ptr<SimI2cDevice> device = SimI2c_Device(bus, address);
    return device && target <= 0x7F && device->SetRepeaterFault(target, fault) ? 0 : 1;
}

void SimI2c_SetNonStdRead(u32 bus, u8 address, bool on)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    BusState *b = Bus(bus);
    if (b != nullptr && address <= 0x7F) {
        b->addresses[address].nonStd = on;
    }
}

bool SimI2c_IsNonStdRead(u32 bus, u8 address)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    BusState *b = Bus(bus);
    return b != nullptr && address <= 0x7F && b->addresses[address].nonStd;
}

// Begins a transfer and finds the device that will serve it. A device on the bus itself wins;
// otherwise the gates are searched for the address. The address byte carries the direction in bit
// 0: 0xA1 is a read from 0x50. Returns whether the address was acknowledged.
bool SimI2c_Start(u32 bus, u8 addressByte)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    SimI2c_EnsureStarted();
    BusState *b = Bus(bus);
    if (b == nullptr) {
        return false;
    }
    // A start without a stop before it is a repeated start: the earlier transfer is recorded here,
    // but its device gets no Stop call.
    CloseEntry(*b);
    b->active = true;
    b->address = addressByte >> 1;
    b->read = (addressByte & 1) != 0;
    b->delivered = 0;
    b->entry = SimI2cJournal_st{bus, b->address, b->read, false, {}, true};
    b->target = nullptr;
    b->refusing = false;
    b->counters.transfers++;
    AddressState &a = b->addresses[b->address];
    std::shared_ptr<SimI2cDevice> device = a.device;
    if (!device) {
        u32 claims = 0;
        for (const auto &g : b->gates) {
            if (!g->sub[b->address]) {
                continue;
            }
            if (g->GateOpen()) {
                ++claims;
                device = g->sub[b->address];
            } else {
                b->refusing = true;
            }
        }
        // Two open gates with a device at the same address would both answer on a real bus. The
        // model counts a collision and lets neither answer.
        if (claims > 1) {
            b->counters.collisions++;
            device = nullptr;
        }
        // One open gate is enough for the address not to count as refused, even when other gates
        // with the same address are closed.
        if (claims > 0) {
            b->refusing = false;
        }
    }
    if (b->refusing) {
        b->counters.refused++;
    }
    // The fault is looked up by address on this bus, so it also silences a device reached through
    // a gate. The unanswered start stays active and is recorded at the next start or stop.
    if (!device || a.fault == SIM_I2C_FAULT_NACK) {
        b->entry.complete = false;
        return false;
    }
    b->entry.acked = true;
    b->target = device;
    device->Start(b->read);
    return true;
}

bool SimI2c_WriteByte(u32 bus, u8 byte)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    BusState *b = Bus(bus);
    if (b == nullptr || !b->active) {
        return false;
    }
    // Recorded before the checks, so the journal also shows bytes that nobody accepted.
    b->entry.bytes.push_back(byte);
    if (!b->entry.acked || b->read || !b->target) {
        if (b->refusing) {
            // Counts on top of the refusal noted at the start: a refused address followed by one
            // byte makes two.
            b->counters.refused++;
        }
        b->entry.complete = false;
        return false;
    }
    bool ack = b->target->Write(byte);
    if (!ack) {
        b->entry.complete = false;
    } else {
        b->counters.bytes++;
    }
    return ack;
}

u8 SimI2c_ReadByte(u32 bus, bool *delivered)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    BusState *b = Bus(bus);
    bool ok = false;
    u8 value = 0xFF;
    if (b != nullptr && b->active) {
        AddressState &a = b->addresses[b->address];
        // With a shortCount of 2 the first two bytes arrive and the third is cut: it reads as
        // 0xFF, is reported as not delivered and leaves the entry incomplete.
        bool cut = a.fault == SIM_I2C_FAULT_SHORT_READ && b->delivered >= a.shortCount;
        if (b->entry.acked && b->read && b->target && !cut) {
            value = b->target->Read();
            ok = true;
            b->delivered++;
            b->counters.bytes++;
            b->entry.bytes.push_back(value);
        } else {
            b->entry.complete = false;
        }
    }
    if (delivered != nullptr) {
        *delivered = ok;
    }
    return value;
}

// Sets the register pointer inside a transfer that has already been started. The device sees a
// write start, the pointer byte and a read start, while the journal keeps one entry with the
// pointer as one of its bytes.
bool SimI2c_NonStdPointer(u32 bus, u8 reg)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    BusState *b = Bus(bus);
    if (b == nullptr || !b->active) {
        return false;
    }
    b->entry.bytes.push_back(reg);
    if (!b->entry.acked || !b->target) {
        b->entry.complete = false;
        return false;
    }
    b->target->Start(false);
    bool ack = b->target->Write(reg);
    b->target->Start(true);
    return ack;
}

void SimI2c_Stop(u32 bus)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    BusState *b = Bus(bus);
    if (b == nullptr || !b->active) {
        return;
    }
    bool acked = b->entry.acked;
    // The target is taken out and the entry closed before the device hears of the stop, so a Stop
    // that uses the bus again finds it idle. The local pointer keeps the device alive through the
    // call.
    std::shared_ptr<SimI2cDevice> target = std::move(b->target);
    b->target = nullptr;
    CloseEntry(*b);
    if (acked && target) {
        target->Stop();
    }
}

// Runs the messages as one sequence joined by repeated starts, with a single stop at the end. The
// first failure ends it with 1; bytes read up to then are already in the caller's buffers.
u32 SimI2c_Transfer(u32 bus, const SimI2cMsg_st *msgs, u32 count)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    if (Bus(bus) == nullptr || msgs == nullptr) {
        return 1;
    }
    u32 rc = 0;
    for (u32 m = 0; m < count && rc == 0; ++m) {
        const SimI2cMsg_st &msg = msgs[m];
        if (!SimI2c_Start(bus, static_cast<u8>(msg.address << 1 | (msg.read ? 1 : 0)))) {
            rc = 1;
            break;
        }
        for (u32 i = 0; i < msg.length; ++i) {
            if (msg.read) {
                bool delivered = false;
                u8 value = SimI2c_ReadByte(bus, &delivered);
                if (!delivered) {
                    rc = 1;
                    break;
                }
                msg.buffer[i] = value;
            } else if (!SimI2c_WriteByte(bus, msg.buffer[i])) {
                rc = 1;
                break;
            }
        }
    }
    // Reached after a failure too, so the bus does not stay active and the last entry is recorded.
    SimI2c_Stop(bus);
    return rc;
}

s32 SimI2c_OpenBus(u32 bus)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    SimI2c_EnsureStarted();
    BusState *b = Bus(bus);
    if (b == nullptr) {
        return -1;
    }
    b->opens++;
    char line[64];
    std::snprintf(line, sizeof line, "{\"bus\":%u,\"event\":\"open\"}", bus);
    // Opening is noted in the file only; SimI2c_Journal returns transfers alone.
    AppendJournalLine(line);
    std::vector<Handle> &handles = St().handles;
    // The lowest closed slot is used again, so the number of a closed handle can come back for a
    // different bus.
    for (size_t i = 0; i < handles.size(); ++i) {
        if (!handles[i].open) {
            handles[i] = Handle{true, bus, 0};
            return static_cast<s32>(i);
        }
    }
    handles.push_back(Handle{true, bus, 0});
    return static_cast<s32>(handles.size() - 1);
}

void SimI2c_CloseBus(s32 handle)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    std::vector<Handle> &handles = St().handles;
    if (handle >= 0 && static_cast<size_t>(handle) < handles.size()) {
        handles[handle].open = false;
    }
}

s32 SimI2c_HandleBus(s32 handle)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    std::vector<Handle> &handles = St().handles;
    if (handle < 0 || static_cast<size_t>(handle) >= handles.size() || !handles[handle].open) {
        return -1;
    }
    return static_cast<s32>(handles[handle].bus);
}

void SimI2c_SetHandleAddress(s32 handle, u8 address)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    std::vector<Handle> &handles = St().handles;
    if (handle >= 0 && static_cast<size_t>(handle) < handles.size()) {
        handles[handle].address = address;
    }
}

u8 SimI2c_HandleAddress(s32 handle)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    std::vector<Handle> &handles = St().handles;
    if (handle < 0 || static_cast<size_t>(handle) >= handles.size()) {
        return 0;
    }
    return handles[handle].address;
}

// The same gate added twice would claim its addresses twice, and each start to them would count as
// a collision while it is open.
u32 SimI2c_AddGate(u32 bus, std::shared_ptr<SimI2cGate> gate)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    BusState *b = Bus(bus);
    if (b == nullptr || !gate) {
        return 1;
    }
    b->gates.push_back(std::move(gate));
    return 0;
}

// Notes the highest number of gates open at the same time. It sees only the moment of the call, so
// it has to be called after each gate change for the peak to be right.
void SimI2c_GateChanged(u32 bus)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    BusState *b = Bus(bus);
    if (b == nullptr) {
        return;
    }
    u32 open = 0;
    for (const auto &g : b->gates) {
        open += g->GateOpen() ? 1 : 0;
    }
    b->counters.maxOpenGates = std::max(b->counters.maxOpenGates, open);
}

SimI2cCounters_st SimI2c_Counters(u32 bus)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    BusState *b = Bus(bus);
    if (b == nullptr) {
        return {};
    }
    SimI2cCounters_st c = b->counters;
    // Counted afresh from the gates at each call; the stored counters hold only the peak.
    c.openGates = 0;
    for (const auto &g : b->gates) {
        c.openGates += g->GateOpen() ? 1 : 0;
    }
    return c;
}

void SimI2c_ClearCounters()
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    for (BusState &b : St().buses) {
        b.counters = {};
    }
}

SimI2cFault_en SimI2c_Fault(u32 bus, u8 address, u32 *count)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    BusState *b = Bus(bus);
    if (b == nullptr || address > 0x7F) {
        return SIM_I2C_FAULT_NONE;
    }
    // The count is handed out whatever the fault is, and stays untouched when the bus or address
    // is out of range.
    if (count != nullptr) {
        *count = b->addresses[address].shortCount;
    }
    return b->addresses[address].fault;
}

// Returns copies, oldest first. A transfer appears only once a stop or the next start has closed
// it, and the oldest ones may already have been dropped.
std::vector<SimI2cJournal_st> SimI2c_Journal(u32 bus)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    std::vector<SimI2cJournal_st> out;
    for (const SimI2cJournal_st &e : St().journal) {
        if (e.bus == bus) {
            out.push_back(e);
        }
    }
    return out;
}

// Empties the list in memory; the journal file and its line count stay as they are.
void SimI2c_ClearJournal()
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    St().journal.clear();
}

u32 SimI2c_OpenCount(u32 bus)
{
    std::lock_guard<std::recursive_mutex> hold(SimI2c_Mutex());
    BusState *b = Bus(bus);
    return b == nullptr ? 0 : b->opens;
}
