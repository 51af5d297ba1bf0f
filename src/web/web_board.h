#pragma once
// The board-identity commands (the manufacturing record in the identity
// EEPROM) and the software upgrade uploaded through the browser.
#include "core/types.h"

#include <string>

struct EEPROMInfo_st;

// 0, or the failing code of the EEPROM read or write.
u32 Web_GetEEPROMHardAuthorization(EEPROMInfo_st *info);
u32 Web_SetEEPROMHardAuthorization(const EEPROMInfo_st *info);
// Installs the upload of the running request; the upgrade's result.
u32 Web_Upgrade();

u32 web_processGetEEPROMInfo(std::string *response);
u32 web_processSetEEPROMInfo(std::string *response);
u32 web_processSetSerialNum2EEPROM(std::string *response);
u32 web_processUpgrade(std::string *response);
