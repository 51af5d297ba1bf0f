#pragma once
// The real calls the card's own records and the tuners make upwards (the
// input look-up table, the EIT board link, the chassis link, the scan
// settings, the input bit-rate cache), installed at start-up; tests that
// want the real behaviour install them the same way and remove them after.

// Puts them in the records of the board and tuner layers.
void Startup_InstallBoardOps();
// The defaults again (nothing installed).
void Startup_RemoveBoardOps();
