#pragma once
// What the chip drivers share across front ends: the tuner I2C semaphore and
// the per-port flag saying the port's R850 tuner was brought up (which the RF
// level reads to pick its source).
#include "core/types.h"

// The tuner I2C semaphore (value 1), held around every tuner access through a
// demodulator's repeater. Never taken twice by one thread.
void Tuner_I2cSemInit();
void Tuner_I2cLock();
void Tuner_I2cUnLock();

// Ports 0-7; others are ignored / give 0.
void Tuner_SetR850InitFlag(u8 port, u8 flag);
u8 Tuner_GetR850InitFlag(u8 port);
// Tests: every port's flag 0.
void Tuner_ResetR850InitFlags();
