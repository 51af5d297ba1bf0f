#pragma once
// Upgrade transfer and its progress record (IP command 3847).
#include "core/types.h"

// Fills the progress record from this card's resource record.
void FTP_UpgradeProfileInit();
