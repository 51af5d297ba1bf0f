// Fuzz target: the private MIB module's handlers, reached through the agent
// library's own request handling in-process: each request goes to the agent's
// packet entry as its transport hands over a read one, and the answer is
// taken where the agent gives it to its transport (no pipe, no client
// session, no encoding). At start every card type's registration set is
// registered by the module's own entry, each under an enterprise number of
// its own, so one process holds them all. The first byte picks the card
// (and its enterprise arc), the second the request (get, get-next, get-bulk
// or set, whose reserve, action, commit, undo and free phases the library
// runs); the rest is a list of varbinds: an OID chosen among the objects the
// module registered for that card (plus a column, a row or raw arcs) or
// raw arcs under the enterprise arc, and for sets a type and value bytes.
#include "tests/fuzz/fuzz_thread.h"
#include "tests/fuzz/iplink_fuzz_init.h"

#include "board/cardtype.h"
#include "board/param.h"
#include "board/resource.h"
#include "board/status.h"
#include "core/timer.h"
#include "devices/fpga.h"
#include "sim/gpio_sim.h"
#include "snmp/snmp_adapters.h"
#include "snmp/snmp_mib.h"
#include "tests/common/platform_select.h"
#include "tests/tuner/chip_double.h"
#include "tuner/adapter_abs.h"
#include "tuner/adapter_annexb_isdbt.h"
#include "tuner/adapter_atsc.h"
#include "tuner/adapter_c.h"
#include "tuner/adapter_s2.h"
#include "tuner/adapter_tx.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr u32 kEnterpriseBase = 40000;
constexpr u8 kSlot = 2;
constexpr u16 kInputs = 4;
constexpr u16 kOutputs = 64;
constexpr u32 kMultiStandardChipId = 1023;
constexpr u32 kNoMode = 0xFFFFFFFF;
constexpr size_t kMaxVarbinds = 24;
// A get-bulk asks for at most this many values. Each repetition calls the
// same handlers as a get-next of the value before it, and the library's cost
// per value (request lists, copies) made bulks most of the run time: a walk
// of 48 still crosses from one column or table into the next.
constexpr long kMaxBulkValues = 48;

// One registration set: the board value and stored choices of the card, its
// sub-board name, and the work mode of the multi-mode card.
struct Profile {
    u32 boardValue;
    u32 select;
    u32 dvbc01;
    const char *subboard;
    u32 hwPins;
    u32 txMode;
};

const Profile kProfiles[] = {
    {0, 0, 6, "", 0, kNoMode},                // DVB-C
    {0, 2, 6, "", 7, kNoMode},                // DTMB
    {1, 0, 6, "", 0, kNoMode},                // DVB-S2 with CI
    {1, 0, 6, "JN-DVBS2CI-01", 0, kNoMode},   // DVB-S2 CI01
    {2, 0, 6, "", 0, kNoMode},                // DVB-S2 free-to-air
    {2, 0, 6, "JN-DVBS2FTA-01", 0, kNoMode},  // DVB-S2 FTA01
    {3, 0, 6, "", 0, kNoMode},                // DVB-T/T2
    {4, 0, 6, "", 0, kNoMode},                // 8VSB
    {5, 0, 6, "", 0, kNoMode},                // J.83B
    {5, 0, 7, "", 0, kNoMode},                // ISDB-T
    {6, 0, 6, "", 0, kNoMode},                // ABS-S
    {7, 0, 6, "", 0, kNoMode},                // CAM card
    {3, 0, 6, "", 7, 0},                      // multi-mode card, DVB-T
    {3, 0, 6, "", 7, 2},                      // multi-mode card, J.83B
    {3, 0, 6, "", 7, 3},                      // multi-mode card, ISDB-T
    {3, 0, 6, "", 7, 4},                      // multi-mode card, DVB-C
};
constexpr size_t kProfileCount = std::size(kProfiles);

struct Registered {
    std::vector<oid> name;
    bool table;
};

struct FuzzState {
    std::vector<Registered> objects[kProfileCount];
    size_t current = kProfileCount;
    int multiUp = -1;  // the demodulator last identified: 1 multi-mode, 0 not, -1 unknown
    netsnmp_session *agent = nullptr;
    long requestId = 0;
};

FuzzState &St()
{
    static FuzzState s;
    return s;
}

void WriteText(const std::filesystem::path &path, const std::string &text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A reboot set starts a thread of its own; with its sleeps on the test clock
// it ends within microseconds, so it is waited for by yielding rather than
// in sleeps of a tenth of a millisecond.
void WaitForTunerResets()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (u32 c = 0; c < 64; ++c) {
        while (Snmp_IsRebootTunerRunning(c) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
}

void LoadProfile(size_t k)
{
    const Profile &p = kProfiles[k];
    const std::filesystem::path profile = FuzzRootHolder() / ("profile" + std::to_string(k) + ".json");
    if (!std::filesystem::exists(profile))
        WriteText(profile, "{\"card\": {\"slot\": " + std::to_string(kSlot) + ", \"board_value\": " +
                               std::to_string(p.boardValue) + ", \"port_count\": 4, \"hw_version_pins\": " +
                               std::to_string(p.hwPins) + "}}");
    // The sub-board file is written or removed only when the name changes.
    static std::string written = "?";
    if (written != p.subboard) {
        if (p.subboard[0] != '\0')
            WriteText(Path_Resolve(RESOURCE_PACKAGE_FILE), std::string("{\"BoardName\": \"") + p.subboard + "\"}");
        else
            std::filesystem::remove(Path_Resolve(RESOURCE_PACKAGE_FILE));
        written = p.subboard;
    }
    testcommon::SelectPlatform(profile.string());
    SimProfile_Load(profile.string());
    SimGpio_Reset();
}

// The card type from the board value and the stored choices, as at start;
// the detection runs once per profile (at set-up) and later switches take
// its outcome back (it reads pins, the EEPROM and files: most of a switch).
void DetectType(size_t k)
{
    const Profile &p = kProfiles[k];
    static u32 written[4] = {~0u, ~0u, ~0u, ~0u};
    static std::optional<CardTypeState_st> detected[kProfileCount];
    Resource_Reset();
    Tuner_ResetTypeState();
    const u32 selects[4] = {p.select, p.dvbc01, 0, 9};
    const char *files[4] = {TUNER_SELECT_FILE, TUNER_SELECT_DVBC01_FILE, TUNER_SELECT_TX_FILE, TUNER_SELECT_CAM_FILE};
    for (size_t i = 0; i < 4; ++i) {
        if (written[i] == selects[i]) continue;
        PARAM_WriteFile(files[i], &selects[i], 4);
        written[i] = selects[i];
    }
    if (detected[k].has_value()) {
        Tuner_SetTypeState(*detected[k]);
        // The port count follows the card type.
        FPGA_CheckPortNumber();
    } else {
        Tuner_checkType();
        if (p.select == TUNER_TYPE_DTMB) Tuner_SetTunerSelectType(TUNER_TYPE_DTMB);
        detected[k] = Tuner_GetTypeState();
    }
    Status_SetSlotID(kSlot);
    if (Resource_st *self = Resource_getSelfHandle(); self != nullptr) {
        self->u8PortNum = 4;
        self->u16InputChannelNum = kInputs;
        self->u16OutputChannelNum = kOutputs;
    }
}

// The front ends are modelled in memory; the multi-mode card's demodulator
// on the multi-mode profiles.
void FrontEnds(const Profile &p)
{
    int &multi = St().multiUp;
    const bool wanted = p.txMode != kNoMode;
    if (multi != static_cast<int>(wanted)) {
        // The demodulator is identified when port 0 is brought up (which prints a line).
        tunertest::ChipDouble &chips = tunertest::ChipDouble::Get();
        for (u8 port = 0; port < 4; ++port) chips.SetChipId(port, wanted ? kMultiStandardChipId : 0);
        Tuner_tx_initial(0, 0);
        multi = wanted;
    }
    if (wanted) Tuner_SetTxSelectMode(p.txMode);
}

// Port 0 locked on the carrier its stored parameters ask for, so the status
// columns have figures; the model keeps the lock across card switches (a
// lock request that finds no carrier waits for its time-out).
void LockPortZero()
{
    tunertest::ChipDouble &chips = tunertest::ChipDouble::Get();
    Tuner_lockSignal(0);
    const tunertest::DoublePort seen = chips.Port(0);
    if (seen.requests.empty()) return;
    chips.SetSignal(0, seen.requests.back().u32FrequencyKHz, seen.requests.back().u32SymbolRate);
    chips.SetFigures(0, {.quality = 30, .levelDbm = -60, .berMantissa = 3, .berExponent = 7, .per = 1e-6F});
    Tuner_lockSignal(0);
}

// A fresh simulated card of the profile, every standard's records at their
// defaults (once per profile, at start).
void SetUpCard(size_t k)
{
    const Profile &p = kProfiles[k];
    LoadProfile(k);
    SimSysfs_Create(SimProfile_Get());
    SimFpga_Reset();
    FPGA_REG_Map();
    Tuner_c_ResetState();
    Tuner_s2_ResetState();
    Tuner_AnnexB_ResetState();
    Tuner_tx_ResetState();
    St().multiUp = -1;
    Tuner_atsc_ResetState();
    Tuner_abs_ResetState();
    DetectType(k);
    Tuner_c_Default();
    Tuner_dtmb_Default();
    Tuner_s2_Default();
    Tuner_AnnexB_Default();
    Tuner_ISDBT_Default();
    Tuner_tx_Default();
    Tuner_atsc_Default();
    Tuner_abs_Default();
    FrontEnds(p);
    Snmp_SetEnterpriseNumber(kEnterpriseBase + static_cast<u32>(k));
    St().current = k;
}

// The card of another profile for the next input: its type, variant and work
// mode; the tuner records stay as the earlier inputs left them (a fresh
// card per input would cost a whole register file and parameter files).
void SwitchCard(size_t k)
{
    WaitForTunerResets();
    const Profile &p = kProfiles[k];
    LoadProfile(k);
    SimFpga_Poke(SIM_FPGA_REG_BOARD_VALUE, p.boardValue);
    DetectType(k);
    FrontEnds(p);
    Snmp_SetEnterpriseNumber(kEnterpriseBase + static_cast<u32>(k));
    St().current = k;
}

// The objects the module registered under this profile's enterprise arc.
void CollectRegistered(size_t k)
{
    oid arc[SNMP_MIB_OID_LEN];
    const size_t arcLen = Snmp_BuildOid({}, arc, std::size(arc));
    for (netsnmp_subtree *t = netsnmp_subtree_find_first(""); t != nullptr; t = t->next) {
        const netsnmp_handler_registration *r = t->reginfo;
        if (r == nullptr || r->rootoid_len < arcLen || snmp_oid_compare(r->rootoid, arcLen, arc, arcLen) != 0)
            continue;
        std::vector<oid> name(r->rootoid, r->rootoid + r->rootoid_len);
        bool seen = false;
        for (const Registered &o : St().objects[k]) seen = seen || o.name == name;
        if (seen) continue;
        // Tables are registered through the iterator helper, scalars through the scalar one.
        bool table = false;
        for (const netsnmp_mib_handler *h = r->handler; h != nullptr; h = h->next)
            table = table || std::strcmp(h->handler_name, "table_iterator") == 0;
        St().objects[k].push_back({name, table});
        if (std::getenv("SNMP_FUZZ_TRACE") != nullptr)
            std::fprintf(stderr, "card %zu: %s%s\n", k, r->handlerName, table ? " (table)" : "");
    }
}

// The answer as the agent hands it to its transport: kept for the trace, not
// encoded (the encoding is the library's and no handler sees it).
int TakeAnswer(netsnmp_session *, netsnmp_pdu *pdu, u_char *, size_t *length)
{
    static const bool trace = std::getenv("SNMP_FUZZ_TRACE") != nullptr;  // as in OneInput
    if (trace) {
        std::fprintf(stderr, "answer: status %ld index %ld\n", pdu->errstat, pdu->errindex);
        for (netsnmp_variable_list *v = pdu->variables; v != nullptr; v = v->next_variable)
            fprint_variable(stderr, v->name, v->name_length, v);
    }
    *length = 0;
    return 0;
}

int SendNothing(netsnmp_transport *, const void *, int length, void **, int *) { return length; }
int ReceiveNothing(netsnmp_transport *, void *, int, void **, int *) { return -1; }
int CloseNothing(netsnmp_transport *) { return 0; }

// The agent's session: requests are handed to the agent's packet entry as its
// transport would after reading one (no pipe, no receive buffer, no client
// session), and answers end in TakeAnswer. The socket is a pipe never written,
// so a select over the library's sessions sees nothing to read.
netsnmp_session *OpenAgentSession()
{
    int fds[2];
    if (pipe(fds) != 0) return nullptr;
    netsnmp_transport *t = SNMP_MALLOC_TYPEDEF(netsnmp_transport);
    if (t == nullptr) return nullptr;
    t->domain = netsnmpUDPDomain;
    t->domain_length = 7;
    t->sock = fds[0];
    t->msgMaxSize = 65507;
    t->f_send = SendNothing;
    t->f_recv = ReceiveNothing;
    t->f_close = CloseNothing;
    netsnmp_session s;
    snmp_sess_init(&s);
    s.version = SNMP_VERSION_2c;
    s.callback = handle_snmp_packet;
    s.retries = 0;
    return snmp_add_full(&s, t, nullptr, nullptr, nullptr, TakeAnswer, nullptr, nullptr, nullptr);
}

// The library's own log lines go nowhere (without a handler it writes to stderr).
int DropLogLine(int, int, void *, void *) { return 0; }

bool Init()
{
    FuzzQuietInit("snmp-handlers-fuzz");
    // Tuner resets and retries wait on the test clock: no real sleeps.
    Timer_SetTestClock(true);
    const std::string config = Path_Resolve("/ombrix_app/app/snmp");
    const std::string persistent = Path_Resolve("/ombrix_data/snmp");
    WriteText(config + "/snmp.conf", "mibs :\n");
    WriteText(persistent + "/.keep", "");
    setenv("MIBS", "", 1);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, DropLogLine, nullptr);
    snmp_enable_calllog();
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 0);
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_NO_ROOT_ACCESS, 1);
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_CONFIGURATION_DIR, config.c_str());
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_PERSISTENT_DIR, persistent.c_str());
    static char none[] = "-smux";
    add_to_init_list(none);
    if (init_agent("snmp-fuzz") != 0) return false;
    tunertest::ChipDouble::Get().Install();
    for (size_t k = 0; k < kProfileCount; ++k) {
        SetUpCard(k);
        if (k == 0) LockPortZero();
        init_dvbc();
    }
    init_snmp("snmp-fuzz");
    for (size_t k = 0; k < kProfileCount; ++k) {
        Snmp_SetEnterpriseNumber(kEnterpriseBase + static_cast<u32>(k));
        CollectRegistered(k);
    }
    Snmp_SetEnterpriseNumber(kEnterpriseBase + static_cast<u32>(St().current));
    St().agent = OpenAgentSession();
    return St().agent != nullptr;
}

struct Reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool More() const { return at < size; }
    u8 Byte() { return at < size ? data[at++] : 0; }
    u32 Word()
    {
        u32 v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
        return v;
    }
    // Small numbers mostly, the edges now and then.
    u32 Arc()
    {
        const u8 b = Byte();
        if (b < 0xF0) return b % 24;
        switch (b & 7) {
        case 0: return 0;
        case 1: return 0x7FFFFFFF;
        case 2: return 0x80000000;
        case 3: return 0xFFFFFFFF;
        case 4: return 64 + Byte();
        default: return Word();
        }
    }
};

void AddName(Reader &in, std::vector<oid> *name)
{
    const std::vector<Registered> &objects = St().objects[St().current];
    const u8 how = in.Byte();
    if (objects.empty() || how % 4 == 3) {
        // Raw arcs below the enterprise arc.
        oid arc[SNMP_MIB_OID_LEN];
        const size_t n = Snmp_BuildOid({}, arc, std::size(arc));
        name->assign(arc, arc + n);
        const size_t extra = in.Byte() % 9;
        for (size_t i = 0; i < extra; ++i) name->push_back(in.Arc());
        return;
    }
    const Registered &o = objects[in.Byte() % objects.size()];
    *name = o.name;
    if (how % 4 == 2) {
        // The object's own OID cut short or followed by raw arcs.
        const size_t cut = in.Byte() % (name->size() + 1);
        if ((how & 4) != 0) name->resize(cut);
        const size_t extra = in.Byte() % 5;
        for (size_t i = 0; i < extra; ++i) name->push_back(in.Arc());
        return;
    }
    if (!o.table) {
        name->push_back(how % 4 == 0 ? 0 : in.Arc());
        return;
    }
    name->push_back(1);
    name->push_back(in.Byte() % 21);
    const u8 row = in.Byte();
    name->push_back(row < 0xF8 ? row % 70 : in.Arc());
}

void AddSetValue(Reader &in, netsnmp_pdu *pdu, const std::vector<oid> &name)
{
    static const u8 kTypes[] = {ASN_INTEGER,   ASN_INTEGER, ASN_INTEGER,   ASN_OCTET_STR, ASN_OCTET_STR,
                                ASN_IPADDRESS, ASN_NULL,    ASN_OBJECT_ID, ASN_COUNTER,   ASN_GAUGE,
                                ASN_TIMETICKS, ASN_OPAQUE,  ASN_COUNTER64};
    const u8 type = kTypes[in.Byte() % std::size(kTypes)];
    u8 bytes[64];
    switch (type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS: {
        const u8 form = in.Byte();
        long v = form < 0xC0 ? form % 16 : static_cast<s32>(in.Word());
        if (form >= 0xF0) v = (form & 1) != 0 ? static_cast<long>(in.Word()) * 1000 : -static_cast<long>(in.Word());
        snmp_pdu_add_variable(pdu, name.data(), name.size(), type, &v, sizeof v);
        break;
    }
    case ASN_COUNTER64: {
        counter64 c{in.Word(), in.Word()};
        snmp_pdu_add_variable(pdu, name.data(), name.size(), type, &c, sizeof c);
        break;
    }
    case ASN_OBJECT_ID: {
        oid o[8];
        const size_t n = 2 + in.Byte() % 7;
        for (size_t i = 0; i < n; ++i) o[i] = in.Arc();
        snmp_pdu_add_variable(pdu, name.data(), name.size(), type, o, n * sizeof(oid));
        break;
    }
    case ASN_NULL:
        snmp_pdu_add_variable(pdu, name.data(), name.size(), type, nullptr, 0);
        break;
    default: {
        // Texts, addresses and opaque values: a length, then that many bytes.
        size_t n = in.Byte() % (type == ASN_IPADDRESS ? 7 : sizeof bytes);
        if (type == ASN_IPADDRESS && n > 4) n = 4;
        for (size_t i = 0; i < n; ++i) bytes[i] = in.Byte();
        snmp_pdu_add_variable(pdu, name.data(), name.size(), type, bytes, n);
        break;
    }
    }
}

}  // namespace

static int OneInput(const uint8_t *data, size_t size)
{
    static const bool ready = Init();
    if (!ready || size < 2) return 0;
    Reader in{data, size};
    const size_t k = in.Byte() % kProfileCount;
    if (k != St().current) SwitchCard(k);
    const u8 request = in.Byte();
    static const int kCommands[] = {SNMP_MSG_GET, SNMP_MSG_GETNEXT, SNMP_MSG_GETBULK, SNMP_MSG_SET};
    const int command = kCommands[request % 4];
    netsnmp_pdu *pdu = snmp_pdu_create(command);
    pdu->version = SNMP_VERSION_2c;
    pdu->reqid = ++St().requestId;
    pdu->community = reinterpret_cast<u_char *>(strdup("fuzz"));
    pdu->community_len = pdu->community != nullptr ? 4 : 0;
    // Every object in view, as the agent's own internal queries are.
    pdu->flags |= UCD_MSG_FLAG_ALWAYS_IN_VIEW;
    if (command == SNMP_MSG_GETBULK) {
        pdu->non_repeaters = (request >> 2) % 4;
        pdu->max_repetitions = in.Byte() % 32;
    }
    std::vector<oid> name;
    for (size_t n = 0; n < kMaxVarbinds && in.More(); ++n) {
        AddName(in, &name);
        if (name.empty() || name.size() > MAX_OID_LEN) continue;
        if (command == SNMP_MSG_SET)
            AddSetValue(in, pdu, name);
        else
            snmp_add_null_var(pdu, name.data(), name.size());
    }
    if (command == SNMP_MSG_GETBULK) {
        long repeaters = -pdu->non_repeaters;
        for (const netsnmp_variable_list *v = pdu->variables; v != nullptr; v = v->next_variable) ++repeaters;
        if (repeaters > 0) pdu->max_repetitions = std::min(pdu->max_repetitions, kMaxBulkValues / repeaters);
    }
    // SNMP_FUZZ_TRACE set: each request and its answer on stderr, for reading a finding.
    static const bool trace = std::getenv("SNMP_FUZZ_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "card %zu command %d:\n", k, command);
    // The agent keeps copies of what it is handed, as after a read.
    handle_snmp_packet(NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE, St().agent, pdu->reqid, pdu, nullptr);
    snmp_free_pdu(pdu);
    WaitForTunerResets();
    return 0;
}

// The agent thread (started without a stack size) runs every handler.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return FuzzOnStack(FUZZ_STACK_CARD_THREAD, OneInput, data, size);
}
