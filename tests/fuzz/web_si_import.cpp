// Fuzz target: the NIT table import of the web, and its query. Input: a
// selector byte; odd: the rest is a request head whose query is parsed; even:
// the rest is a NIT table file, uploaded in a multipart form part and taken
// into the working copy (header, CRC and section walk). Afterwards the NIT
// chain of the output TS must walk, every record holding one checked section.
#include "core/platform.h"
#include "si/nit.h"
#include "si/sip.h"
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"
#include "tsmodel/outstore.h"
#include "tsmodel/records.h"
#include "tsmodel/store.h"
#include "web/web_server.h"
#include "web/web_si.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr u16 kChannel = 3;

bool Init()
{
    FuzzQuietInit("web-si-import-fuzz");
    const TSInfoInitNum_st defaults{};
    for (TSParam_st *p : {TSP_GetTSParamHandle(), TSP_GetTempTSParamHandle()}) {
        if (TSP_InitTSInfo(p, &defaults) != 0) return false;
        OutputTS_st &ts = p->pOutputTS[0];
        ts.u8Valid = 1;
        ts.u16Channel = kChannel;
        ts.u16NITIndex = TSP_INDEX_NONE;
    }
    std::filesystem::create_directories(Path_Resolve("/var/tmp"));
    return true;
}

void CheckChain()
{
    TSParam_st *store = TSP_GetTempTSParamHandle();
    IndexList_st list{};
    if (TSP_GetOutTSNITTableIndexList_CAM(0, store, &list) != 0) std::abort();
    for (u32 k = 0; k < list.u16IndexListNum; ++k) {
        const InputTable_st &t = std::as_const(*store).pOutputTable[list.aru16Index[k]];
        if (t.u8TableType != 2 || TSP_CheckNITSection(t.aru8Section, sizeof(t.aru8Section)) == 0) std::abort();
    }
}

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Init();
    if (!ready || size < 1) return 0;
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    if (data[0] & 1) {
        WebImportQuery_st query{};
        web_ParseImportQuery(rest, &query);
        std::string text(rest.substr(0, 200));
        char first[WEB_IMPORT_PARAM_LEN], second[WEB_IMPORT_PARAM_LEN];
        splitIntoTwoParts(text.data(), '=', first, second, sizeof first);
        return 0;
    }
    const std::string path = Path_Resolve("/var/tmp/lighttpd-upload-fuzz");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "------B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"TS4_NIT.table\"\r\n"
               "Content-Type: application/octet-stream\r\n\r\n";
        out << rest << "\r\n------B--\r\n";
    }
    std::snprintf(g_arcUpgradeFiledir, sizeof g_arcUpgradeFiledir, "%s", path.c_str());
    Web_ImportNIT(kChannel);
    CheckChain();
    return 0;
}

// The import and its query run in a command handler, on a web server worker.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_WEB_WORKER, OneInput, data, size);
}
