// BISS key handling: the key tables are here; loading, control words and the
// monitor are not built yet.
#include "descramble/biss.h"

#include "core/log.h"

#include <array>

#define BISS_NOT_AVAILABLE(name) LOG_AT("ERROR", "BISS", "%s is not available yet\n", name)

u32 Biss_param_default()
{
    BISS_NOT_AVAILABLE("Biss_param_default");
    return 1;
}

u32 Biss_param_save()
{
    BISS_NOT_AVAILABLE("Biss_param_save");
    return 1;
}

namespace {

using BissTable = std::array<BissKeyEntry, BISS_KEY_ENTRIES>;

BissTable &LiveTable()
{
    static BissTable s_table{};
    return s_table;
}

// The copy the web and SNMP edit before it is applied.
BissTable &WebTable()
{
    static BissTable s_table{};
    return s_table;
}

BissKeyEntry *Entry(BissTable &table, u8 entry)
{
    if (entry >= BISS_KEY_ENTRIES) {
        LOG_AT("ERROR", "BISS", "BISS entry %u out of range\n", static_cast<unsigned>(entry));
        return nullptr;
    }
    return &table[entry];
}

}  // namespace

BissKeyEntry *getBissParamHandle(u8 entry) { return Entry(LiveTable(), entry); }

BissKeyEntry *getWebBissParamHandle(u8 entry) { return Entry(WebTable(), entry); }

void qx_bissInitial() { BISS_NOT_AVAILABLE("qx_bissInitial"); }
void qx_bissSetBissBypass(u32) { BISS_NOT_AVAILABLE("qx_bissSetBissBypass"); }
void qx_bissSetBissKey() { BISS_NOT_AVAILABLE("qx_bissSetBissKey"); }

void *QXBISS_TaskProcess(void *)
{
    BISS_NOT_AVAILABLE("QXBISS_TaskProcess");
    return nullptr;
}
