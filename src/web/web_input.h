#pragma once
// Web commands of the input side: card detail and standard choice, tuner
// parameters, input status, input TS views and channel search, scan state and
// settings, other PIDs, clearing and the per-PID analysis; and the adapters
// other subsystems reach them through.
#include "core/types.h"

#include <mutex>
#include <string>

struct TunerStatus;

// Card detail, card type and work mode.
u32 web_processGetSubboardDetail(std::string *response);
u32 web_processSetSubboardTunertype(std::string *response);
u32 web_processGetSubboardTxMode(std::string *response);
u32 web_processSetSubboardTxMode(std::string *response);
u32 Web_IsTunerTypeSwitch();
u32 Web_getSelectTunerType(u32 *choice);
// 0, or 4 for a choice outside the card's own pair (nothing changes).
u32 Web_setSelectTunerType(u32 choice);
u32 Web_getSelectTxMode(u32 *mode);
u32 Web_setSelectTxMode(u32 mode);

// Tuner parameters.
u32 web_processGetSubboardParam(std::string *response);
u32 web_processSetSubboardParam(std::string *response);
// Held from the getter to the setter of a read-modify-write of one input
// channel's record, by the web and the SNMP sets alike.
std::unique_lock<std::mutex> web_LockTunerEdit(u32 channel);
