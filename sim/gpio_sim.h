#pragma once
// Simulated GPIO: the sysfs pin files under the root folder, a line model
// per pin (driven by the card, released to its pull-up or an external level,
// or pulled low by a simulated I2C slave) with a level history, and the
// line-level I2C slaves of the bit-banged buses.
#include "core/types.h"

#include <vector>

// Export: creates "gpioN/direction" ("in") and "gpioN/value". 0, or 1 when a
// file could not be made. linux = board pin + 906.
u32 SimGpio_Export(u32 linuxNumber);
// After the card wrote a direction file: mode 0 out, 1 in, 2 high, 3 low.
void SimGpio_DirectionWritten(u32 linuxNumber, u32 mode);
// Instead of the card's write to its kept direction file (fd): the mode is
// the model's; the file is rewritten "in\n" or "out\n" only when that word
// changes. false when the file could not be written.
bool SimGpio_KeptModeWritten(u32 linuxNumber, int fd, u32 mode);
// The card wrote the direction file itself: what it shows is no longer known.
void SimGpio_DirectionFileWritten(u32 linuxNumber);
// After the card wrote a value file: takes its digit and rewrites "d\n".
void SimGpio_ValueWritten(u32 linuxNumber);
// Before the card reads a value file: writes the line level into it.
void SimGpio_RefreshValue(u32 linuxNumber);

// Forgets every line, history and slave, and attaches the line-level slaves
// of the bit-banged buses (pins 62/63 to bus 4, 64/65 to bus 5).
void SimGpio_Reset();
void SimGpio_EnsureStarted();
// Board-pin view for tests.
u32 SimGpio_Level(u32 pin);
std::vector<u8> SimGpio_History(u32 pin);  // line levels, each change once
void SimGpio_ClearHistory();
// An external level on a released line: 0 or 1, or -1 for the pull-up.
void SimGpio_SetExternal(u32 pin, int level);
// A line-level I2C slave on two pins, serving the models of a simulated bus.
void SimGpio_AttachI2cSlave(u32 sclPin, u32 sdaPin, u32 simBus);
