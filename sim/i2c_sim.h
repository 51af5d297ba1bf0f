#pragma once
// Simulated I2C buses: device models by 7-bit address, an absent address
// does not acknowledge, faults per address, a journal of transfers (kept in
// memory and appended to "/var/sim/i2c.jsonl" under the root folder).
// Buses 0-3 are the hardware ports, 4 and 5 the bit-banged buses 0 and 1.
// Everything runs under one lock; models are called with it held.
#include "core/types.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

constexpr u32 SIM_I2C_BUSES = 6;
constexpr u32 SIM_I2C_SW_BUS_BASE = 4;
inline constexpr const char *SIM_I2C_JOURNAL_PATH = "/var/sim/i2c.jsonl";

enum SimI2cFault_en : u32 {
    SIM_I2C_FAULT_NONE = 0,
    SIM_I2C_FAULT_NACK = 1,        // the address is not acknowledged
    SIM_I2C_FAULT_SHORT_READ = 2,  // reads end after a given count of bytes
    SIM_I2C_FAULT_LOCK_LOST = 3,   // a demodulator model loses its lock after a given count of reads
};

// A device model, driven byte by byte between a start and a stop.
struct SimI2cDevice {
    virtual ~SimI2cDevice() = default;
    // A start or repeated start addressed to this device.
    virtual void Start(bool read) = 0;
    // A byte written by the master; false to not acknowledge it.
    virtual bool Write(u8 byte) = 0;
    virtual u8 Read() = 0;
    virtual void Stop() {}
    // A chip behind this device's own repeater (its 7-bit address there)
    // stops answering or answers again; false when no such chip is there.
    virtual bool SetRepeaterFault(u8 /*address*/, SimI2cFault_en /*fault*/) { return false; }
};

// A register file with an 8-bit pointer: the first byte after a write start
// sets the pointer, later bytes are stored at it, reads come from it; the
// pointer moves on after each byte.
struct SimI2cRegDevice : SimI2cDevice {
    explicit SimI2cRegDevice(u32 size = 256);
    void Start(bool read) override;
    bool Write(u8 byte) override;
    u8 Read() override;
    // Hooks of derived models; the defaults store and return the file.
    virtual u8 OnRead(u8 reg);
    virtual void OnWrite(u8 reg, u8 value);
    std::vector<u8> regs;
    u8 pointer = 0;
    bool expectPointer = false;
};


// A demodulator's repeater and the sub-bus behind it. An address that no
// device on the bus itself claims goes to every open gate: one gate holding
// a device there takes the transfer; two make a collision, which is not
// acknowledged and counted.
struct SimI2cGate {
    virtual ~SimI2cGate() = default;
    virtual bool GateOpen() const = 0;
    std::array<std::shared_ptr<SimI2cDevice>, 128> sub{};
};

struct SimI2cCounters_st {
    u64 transfers;   // messages (start to start or stop)
    u64 bytes;       // bytes acknowledged or delivered
    u64 collisions;  // transfers two open gates both claimed
    u64 refused;     // bytes for a device behind a closed gate
    u32 openGates;   // gates open now
    u32 maxOpenGates;  // most gates open at one time since the counters were cleared
};

struct SimI2cJournal_st {
    u32 bus;
    u8 address;
    bool read;
    bool acked;               // address acknowledged
    std::vector<u8> bytes;    // bytes written or read, in order
    bool complete;            // every byte was acknowledged / delivered
};

struct SimI2cMsg_st {
    u8 address;
    bool read;
    u8 *buffer;
    u32 length;
};

// The lock of the whole simulated I2C.
std::recursive_mutex &SimI2c_Mutex();
// Forgets every model, fault and journal entry and attaches the card's
// models from the profile: bus 1 expander 0x21, temperature sensor 0x4B,
// identity EEPROM 0x50/0x51 (when the profile has one); bus 0 expander 0x21.
void SimI2c_Reset();
// Resets once if nothing did yet (the operations call it).
void SimI2c_EnsureStarted();

// 0, or 1 for a bad bus or address.
u32 SimI2c_Attach(u32 bus, u8 address, std::shared_ptr<SimI2cDevice> device);
void SimI2c_Detach(u32 bus, u8 address);
std::shared_ptr<SimI2cDevice> SimI2c_Device(u32 bus, u8 address);
// shortCount: bytes delivered before a short read ends.
void SimI2c_SetFault(u32 bus, u8 address, SimI2cFault_en fault, u32 shortCount = 0);
// The chip at target behind the repeater of the device at bus/address: 0,
// or 1 when that device has no such chip.
u32 SimI2c_SetRepeaterFault(u32 bus, u8 address, u8 target, SimI2cFault_en fault);
// Devices that take the register number after a read address.
void SimI2c_SetNonStdRead(u32 bus, u8 address, bool on);
bool SimI2c_IsNonStdRead(u32 bus, u8 address);

// Byte level (the line-level slave of the bit-banged buses).
// addressByte: address << 1 | read. Returns the acknowledge.
bool SimI2c_Start(u32 bus, u8 addressByte);
bool SimI2c_WriteByte(u32 bus, u8 byte);
// *delivered false when the device has stopped answering (short read).
u8 SimI2c_ReadByte(u32 bus, bool *delivered = nullptr);
// The register byte of the non-standard read form, after the read address.
bool SimI2c_NonStdPointer(u32 bus, u8 reg);
void SimI2c_Stop(u32 bus);

// Transfer level (the hardware bus operations): messages joined by repeated
// starts, ended by a stop. 0, or 1 when a byte was not acknowledged or a read
// came back short.
u32 SimI2c_Transfer(u32 bus, const SimI2cMsg_st *msgs, u32 count);

// Descriptors of the simulated i2c-dev: each keeps its own slave address.
s32 SimI2c_OpenBus(u32 bus);  // -1 for a bad bus
void SimI2c_CloseBus(s32 handle);
s32 SimI2c_HandleBus(s32 handle);  // -1 when not open
void SimI2c_SetHandleAddress(s32 handle, u8 address);
u8 SimI2c_HandleAddress(s32 handle);

// Adds a repeater to a bus; 1 for a bad bus or a null gate.
u32 SimI2c_AddGate(u32 bus, std::shared_ptr<SimI2cGate> gate);
// Tells the bus that a gate opened or closed (its open-gate high mark).
void SimI2c_GateChanged(u32 bus);
SimI2cCounters_st SimI2c_Counters(u32 bus);
void SimI2c_ClearCounters();
// The fault set on an address, and its count.
SimI2cFault_en SimI2c_Fault(u32 bus, u8 address, u32 *count = nullptr);

std::vector<SimI2cJournal_st> SimI2c_Journal(u32 bus);
void SimI2c_ClearJournal();
// How often the bus was opened.
u32 SimI2c_OpenCount(u32 bus);

// The card's models, for tests that reach their state.
// Expander: registers 0/1 inputs, 2/3 outputs, 6/7 configuration (1 input);
// an input line reads its external level, an output line its output bit.
struct SimI2cExpander : SimI2cRegDevice {
    SimI2cExpander();
    u8 OnRead(u8 reg) override;
    void OnWrite(u8 reg, u8 value) override;
    std::array<u8, 2> external{{0xFF, 0xFF}};
};
// Temperature sensor: ID 0xCB at register 11, temperature from millidegrees.
struct SimI2cTempSensor : SimI2cRegDevice {
    explicit SimI2cTempSensor(s32 mdeg);
    u8 OnRead(u8 reg) override;
    void OnWrite(u8 reg, u8 value) override;
    s32 mdeg;
};
// Identity EEPROM half (256 bytes at offset): its storage is the EEPROM
// driver file under the root folder, so both views agree.
struct SimI2cEeprom : SimI2cRegDevice {
    explicit SimI2cEeprom(u32 offset);
    u8 OnRead(u8 reg) override;
    void OnWrite(u8 reg, u8 value) override;
    u32 offset;
};
