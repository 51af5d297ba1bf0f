#pragma once
// The real calls of the TS model into routing, descrambling, the scan, the
// snapshot, the web and the chassis link, installed at start-up (tests that
// need them install them the same way).

// Puts them in the TS model's operations records.
void Startup_InstallTSModelOps();
