#pragma once
// Web commands of the TS-over-IP output settings, on the editing copy that
// the web and the SNMP agent share; and the two adapters of that copy.
#include "core/types.h"

#include <mutex>
#include <string>

struct TsipOutputParams;

u32 web_processGetIPOutputSettings(std::string *response);
u32 web_processSetIPOutputSetting(std::string *response);

// Held by the web and the SNMP agent from the first change of the editing
// copy to the end of its apply, before any other lock, so that one side's
// apply never carries half of the other side's edit.
std::unique_lock<std::mutex> web_LockTsipEdit();
// Copies the editing copy; 0, or 4 without a destination.
u32 web_GetTsipOutputParams(TsipOutputParams *record);
// Applies the record (the editing copy itself, as a rule); 0, or 4 without one.
u32 web_SetTsipOutputParams(const TsipOutputParams *record);
