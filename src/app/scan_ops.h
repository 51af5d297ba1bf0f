#pragma once
// The real routing and descrambling calls of the scan, installed at start-up
// (tests of the scan install them the same way).

// Puts them in the scan's operations record.
void Startup_InstallScanOps();
