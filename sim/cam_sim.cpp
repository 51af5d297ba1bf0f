// Simulated CAM: attribute memory with its CIS, the command interface's link
// layer, and enough transport, session and application protocol to bring a
// module up and run the host's resources.
#include "sim/cam_sim.h"

#include "core/platform.h"
#include "sim/profile.h"
#include "sim/sim_fpga.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <utility>

namespace {

constexpr u32 SLOTS = 2;
constexpr u32 REG_DETECT = 769;
constexpr u32 REG_POWER = 770;
constexpr u32 REG_RESET = 771;
constexpr u32 REG_SELECT = 772;
constexpr u32 REG_ACCESS = 773;
constexpr u32 REG_READ_STROBE = 774;
constexpr u32 REG_WRITE_STROBE = 775;
constexpr u32 REG_ADDRESS = 776;
constexpr u32 REG_WDATA = 777;
constexpr u32 REG_RDATA = 778;
constexpr u32 REG_READY = 796;
constexpr u32 CIS_BYTES = 336;
constexpr u8 DA = 0x80;
constexpr u8 FR = 0x40;

struct Module_st {
    SimCamConfig_st cfg;
    SimCamState_st st;
    std::array<u8, CIS_BYTES> cis{};
    u16 corAddress = 0x01FE;
    u32 readyReads = 0;
    // Link layer.
    u16 hostSize = 0;  // size the host announced for its packet
    std::vector<u8> inBuf;
    bool sizeWrite = false;
    std::deque<std::vector<u8>> out;  // packets (or the size reply) for the host
    size_t outPos = 0;
    bool lastReadMore = false;  // the packet read last had the "more" bit
    bool endHeld = false;       // the chain end at the front was hidden once
    std::vector<u8> tpduIn;  // host TPDU reassembled from its packets
    std::vector<u8> spduIn;  // from host T_data_more
    std::deque<std::vector<u8>> pending;  // SPDUs waiting for T_RCV
    // MMI: where the user is in the module's menu.
    bool menuWanted = false;  // shown once the session is up and acknowledged
    u8 mmiLevel = 0;          // MMI_LEVEL_*
};

enum : u8 {
    MMI_LEVEL_NONE = 0,
    MMI_LEVEL_MENU = 1,
    MMI_LEVEL_LIST = 2,
    MMI_LEVEL_ENQUIRY = 3,
};

std::array<Module_st, SLOTS> &Modules()
{
    static std::array<Module_st, SLOTS> s_modules;
    return s_modules;
}

struct Behaviour_st {
    SimCamMode mode = SimCamMode::HONEST;
    std::chrono::steady_clock::time_point stopAt{};
    bool noOutput = false;
};

std::array<Behaviour_st, SLOTS> &Behaviours()
{
    static std::array<Behaviour_st, SLOTS> s_behaviours;
    return s_behaviours;
}

std::vector<u8> LengthField(size_t n)
{
    if (n < 0x80) return {static_cast<u8>(n)};
    if (n < 0x100) return {0x81, static_cast<u8>(n)};
    return {0x82, static_cast<u8>(n >> 8), static_cast<u8>(n)};
}

// 0 when the field does not fit.
size_t ReadLength(const std::vector<u8> &b, size_t at, size_t *len)
{
    if (at >= b.size()) return 0;
    if (!(b[at] & 0x80)) {
        *len = b[at];
        return 1;
    }
    const size_t k = b[at] & 0x7F;
    if (k < 1 || k > 2 || at + k >= b.size()) return 0;
    *len = 0;
    for (size_t i = 1; i <= k; ++i) *len = (*len << 8) | b[at + i];
    return k + 1;
}

void Append(std::vector<u8> &to, const std::vector<u8> &from)
{
    to.insert(to.end(), from.begin(), from.end());
}

std::string Hex(const std::vector<u8> &b)
{
    std::string s;
    char h[3];
    for (u8 c : b) {
        std::snprintf(h, sizeof(h), "%02X", c);
        s += h;
    }
    return s;
}

// What the module keeps for tests grows with every poll of a running card:
// only the newest SIMCAM_KEPT entries (up to twice as many) stay.
template <typename T>
void Keep(std::vector<T> &v, T item)
{
    v.push_back(std::move(item));
    if (v.size() > 2 * SIMCAM_KEPT) v.erase(v.begin(), v.end() - SIMCAM_KEPT);
}

void Journal(u8 slot, Module_st &m, const char *dir, const char *layer, const std::vector<u8> &bytes)
{
    Keep(m.st.journal, SimCamJournal_st{dir, layer, bytes});
    const std::filesystem::path path = Path_Resolve("/var/sim/cam.jsonl");
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::app);
    if (f) f << "{\"slot\":" << int(slot) << ",\"dir\":\"" << dir << "\",\"layer\":\"" << layer
             << "\",\"bytes\":\"" << Hex(bytes) << "\"}\n";
}

void BuildCis(Module_st &m)
{
    auto &c = m.cis;
    c.fill(0xFF);
    if (m.cfg.cis == SimCamCis::ALL_FF) return;
    std::vector<u8> b = {0x1D, 0x04, 0x00, 0xDB, 0x08, 0xFF,  // device OA
                         0x1C, 0x04, 0x00, 0xDB, 0x08, 0xFF};  // device OC
    std::vector<u8> vers = {0x05, 0x00};
    for (char ch : m.cfg.maker) vers.push_back(static_cast<u8>(ch));
    vers.push_back(0);
    for (char ch : std::string("CI Module")) vers.push_back(static_cast<u8>(ch));
    vers.push_back(0);
    vers.push_back(0xFF);
    b.push_back(0x15);
    b.push_back(static_cast<u8>(vers.size()));
    Append(b, vers);
    Append(b, {0x20, 0x04, 0xFF, 0xFF, 0x01, 0x00});  // manfid
    std::vector<u8> config;
    if (m.cfg.cis == SimCamCis::TPCC_SZ0) {
        config = {0x00, m.cfg.configIndex, static_cast<u8>(m.cfg.configBase)};
        m.corAddress = static_cast<u8>(m.cfg.configBase);
    } else {
        config = {0x01, m.cfg.configIndex, static_cast<u8>(m.cfg.configBase), static_cast<u8>(m.cfg.configBase >> 8)};
        m.corAddress = m.cfg.configBase;
    }
    Append(config, {0x03, 0xC0, 0x0E, 0x41, 0x02});
    for (char ch : std::string("DVB_CI_V1.00")) config.push_back(static_cast<u8>(ch));
    b.push_back(0x1A);
    b.push_back(static_cast<u8>(config.size()));
    Append(b, config);
    auto entry = [&](u8 index, bool both) {
        // Power (five parameters), IO (one byte) and IRQ, as common modules have.
        std::vector<u8> e = {static_cast<u8>(0xC0 | index), 0x04, 0x19, 0x37, 0x55, 0x4D, 0x5D, 0x1D, 0x56, 0x22, 0x20};
        Append(e, {0xC0, 0x09});
        for (char ch : std::string("DVB_HOST")) e.push_back(static_cast<u8>(ch));
        e.push_back(0);
        if (both) {
            Append(e, {0xC1, 0x0E});
            for (char ch : std::string("DVB_CI_MODULE")) e.push_back(static_cast<u8>(ch));
            e.push_back(0);
        }
        b.push_back(0x1B);
        b.push_back(static_cast<u8>(e.size()));
        Append(b, e);
    };
    if (m.cfg.cis == SimCamCis::ELEVEN_ENTRIES) {
        for (u8 i = 1; i <= 10; ++i) Append(b, {0x1B, 0x02, i, 0x00});  // short entries, no subtuples
        entry(m.cfg.configIndex, true);
    } else {
        entry(m.cfg.configIndex, m.cfg.cis != SimCamCis::DVB_HOST_ONLY);
    }
    if (m.cfg.cis == SimCamCis::OVERRUN_LINK) {
        Append(b, {0x1B, 0xFF});  // runs past the 336 bytes
    } else {
        Append(b, {0x14, 0x00, 0xFF});
    }
    for (size_t i = 0; i < b.size() && i < CIS_BYTES; ++i) c[i] = b[i];
}

void ClearLink(Module_st &m)
{
    m.hostSize = 0;
    m.inBuf.clear();
    m.sizeWrite = false;
    m.out.clear();
    m.outPos = 0;
    m.tpduIn.clear();
    m.spduIn.clear();
}

// Power loss or a reset pulse: the module starts over, unconfigured.
void Unconfigure(Module_st &m)
{
    ClearLink(m);
    m.pending.clear();
    m.st.configured = false;
    m.st.connected = false;
    m.st.negotiatedSize = 0;
    m.st.sessions.clear();
    m.readyReads = 0;
    m.menuWanted = false;
    m.mmiLevel = MMI_LEVEL_NONE;
}

bool Has(const Module_st &m, u32 fault)
{
    return (m.cfg.faults & fault) != 0;
}

// Cuts the module's reply into packets of the negotiated size.
void SendToHost(u8 slot, Module_st &m, const std::vector<u8> &tpdus)
{
    (void)slot;
    const size_t size = m.st.negotiatedSize >= 16 ? m.st.negotiatedSize : 16;
    size_t at = 0;
    do {
        const size_t n = std::min(tpdus.size() - at, size - 2);
        const bool more = at + n < tpdus.size() || Has(m, SIMCAM_FAULT_ENDLESS_CHAIN);
        std::vector<u8> p = {0x01, static_cast<u8>(more ? 0x80 : 0x00)};
        p.insert(p.end(), tpdus.begin() + static_cast<long>(at), tpdus.begin() + static_cast<long>(at + n));
        m.out.push_back(std::move(p));
        at += n;
    } while (at < tpdus.size());
}

std::vector<u8> StatusTpdu(const Module_st &m)
{
    if (Has(m, SIMCAM_FAULT_NO_T_SB)) return {};
    return {0x80, 0x02, 0x01, static_cast<u8>(m.pending.empty() ? 0x00 : 0x80)};
}

void Reply(u8 slot, Module_st &m, std::vector<u8> tpdus)
{
    Append(tpdus, StatusTpdu(m));
    if (Has(m, SIMCAM_FAULT_UNKNOWN_TAGS)) {
        // Three buffers in a row that hold nothing the host knows.
        for (int i = 0; i < 3; ++i) SendToHost(slot, m, {0x77, 0x01, 0x01});
        return;
    }
    if (Has(m, SIMCAM_FAULT_0A_BYTES)) tpdus = {0x0A, 0x0A, 0x0A, 0x0A, 0x80, 0x02, 0x01, 0x00};
    if (tpdus.empty()) return;
    Journal(slot, m, "cam", "tpdu", tpdus);
    SendToHost(slot, m, tpdus);
}

void QueueSpdu(u8 slot, Module_st &m, const std::vector<u8> &spdu)
{
    (void)slot;
    m.pending.push_back(spdu);
}

u16 SessionOf(const Module_st &m, u32 resource)
{
    for (const auto &[res, nr] : m.st.sessions)
        if (res == resource) return nr;
    return 0;
}

u32 ResourceOf(const Module_st &m, u16 session)
{
    for (const auto &[res, nr] : m.st.sessions)
        if (nr == session) return res;
    return 0;
}

void QueueApdu(u8 slot, Module_st &m, u16 session, const std::vector<u8> &apdu)
{
    std::vector<u8> s = {0x90, 0x02, static_cast<u8>(session >> 8), static_cast<u8>(session)};
    Append(s, apdu);
    Journal(slot, m, "cam", "apdu", apdu);
    QueueSpdu(slot, m, s);
}

std::vector<u8> Apdu(u32 tag, const std::vector<u8> &body)
{
    std::vector<u8> a = {static_cast<u8>(tag >> 16), static_cast<u8>(tag >> 8), static_cast<u8>(tag)};
    Append(a, LengthField(body.size()));
    Append(a, body);
    return a;
}

// ---- MMI ----

std::vector<u8> Text(const std::string &t)
{
    return Apdu(0x9F8803, std::vector<u8>(t.begin(), t.end()));
}

// A menu or list: choice count, then title, subtitle, bottom and the items.
// Split into a _more and a _last object when the module is told to.
void SendMenuOrList(u8 slot, Module_st &m, bool list, const std::vector<std::string> &texts)
{
    const u16 session = SessionOf(m, SIMCAM_RES_MMI);
    if (session == 0) return;
    const u32 last = list ? 0x9F880C : 0x9F8809;
    const u32 more = list ? 0x9F880D : 0x9F880A;
    const u8 choices = static_cast<u8>(texts.size() > 3 ? texts.size() - 3 : 0);
    size_t split = 0;
    if (m.cfg.menu == SimCamMenu::MORE) split = texts.size() / 2;
    if (split > 0) {
        std::vector<u8> body = {choices};
        for (size_t i = 0; i < split; ++i) Append(body, Text(texts[i]));
        QueueApdu(slot, m, session, Apdu(more, body));
    }
    std::vector<u8> body = {choices};
    for (size_t i = split; i < texts.size(); ++i) Append(body, Text(texts[i]));
    QueueApdu(slot, m, session, Apdu(last, body));
}

void SendMainMenu(u8 slot, Module_st &m)
{
    std::vector<std::string> t = {"SimCam Main Menu", "Slot " + std::to_string(slot), "Select and press OK",
                                  "Smart card information", "Enter PIN", "Close menu"};
    switch (m.cfg.menu) {
    case SimCamMenu::CONTROL_CODES:
        t[0] = "\x86SimCam\x87 Main Menu";
        t[3] = "Smart card \x86information\x87";
        break;
    case SimCamMenu::LARGE:
        for (int i = 1; i <= 8; ++i) t.push_back("Package " + std::to_string(i) + " " + std::string(140, 'x'));
        break;
    case SimCamMenu::MANY_CHOICES:
        for (int i = 4; i <= 20; ++i) t.push_back("Option " + std::to_string(i));
        break;
    default:
        break;
    }
    SendMenuOrList(slot, m, false, t);
    m.mmiLevel = MMI_LEVEL_MENU;
    m.st.menusShown++;
}

void ShowList(u8 slot, Module_st &m, const std::vector<std::string> &items, const std::string &title)
{
    std::vector<std::string> t = {title, "", "Press OK"};
    t.insert(t.end(), items.begin(), items.end());
    SendMenuOrList(slot, m, true, t);
    m.mmiLevel = MMI_LEVEL_LIST;
}

// The module ends the dialogue; the host closes the session.
void ModuleClosesMmi(u8 slot, Module_st &m)
{
    const u16 session = SessionOf(m, SIMCAM_RES_MMI);
    if (session == 0) return;
    QueueApdu(slot, m, session, Apdu(0x9F8800, {0x00}));
    m.mmiLevel = MMI_LEVEL_NONE;
    m.st.mmiClosedByModule++;
}

void OpenMenu(u8 slot, Module_st &m)
{
    if (!m.cfg.mmi || !m.st.connected) return;
    if (SessionOf(m, SIMCAM_RES_MMI) != 0) {
        SendMainMenu(slot, m);
        return;
    }
    if (m.menuWanted) return;
    m.menuWanted = true;
    const u32 r = SIMCAM_RES_MMI;
    QueueSpdu(slot, m, {0x91, 0x04, static_cast<u8>(r >> 24), static_cast<u8>(r >> 16), static_cast<u8>(r >> 8),
                        static_cast<u8>(r)});
}

void OnMmiApdu(u8 slot, Module_st &m, u16 session, u32 tag, const std::vector<u8> &body)
{
    switch (tag) {
    case 0x9F8802:  // display_reply: mmi_mode_ack for the high-level mode
        m.st.displayReplyOk = body.size() >= 2 && body[0] == 0x01 && body[1] == 0x01;
        if (m.menuWanted && m.st.displayReplyOk) SendMainMenu(slot, m);
        m.menuWanted = false;
        break;
    case 0x9F880B: {  // menu_answ
        const u8 choice = body.empty() ? 0 : body[0];
        if (m.mmiLevel != MMI_LEVEL_MENU) {
            SendMainMenu(slot, m);  // OK on a list goes back up
        } else if (choice == 0 || choice == 3) {
            ModuleClosesMmi(slot, m);
        } else if (choice == 1) {
            char ca[32];
            std::snprintf(ca, sizeof(ca), "CA system 0x%04X", m.cfg.caSystemIds.empty() ? 0 : m.cfg.caSystemIds[0]);
            ShowList(slot, m, {"Card number 0123 4567", ca}, "Smart card information");
        } else if (choice == 2) {
            std::vector<u8> e = {0x01, m.cfg.enquiryLength};
            for (char ch : std::string("Enter PIN")) e.push_back(static_cast<u8>(ch));
            QueueApdu(slot, m, session, Apdu(0x9F8807, e));
            m.mmiLevel = MMI_LEVEL_ENQUIRY;
        } else {
            ShowList(slot, m, {"Option " + std::to_string(choice)}, "SimCam");
        }
        break;
    }
    case 0x9F8808: {  // answ: id 1 carries the text, 0 goes back
        if (m.mmiLevel != MMI_LEVEL_ENQUIRY) break;
        if (body.empty() || body[0] != 0x01) {
            SendMainMenu(slot, m);
            break;
        }
        const std::string given(body.begin() + 1, body.end());
        const bool ok = given == m.cfg.pin;
        (ok ? m.st.pinOk : m.st.pinWrong)++;
        ShowList(slot, m, {ok ? "PIN OK" : "Wrong PIN"}, "PIN");
        break;
    }
    case 0x9F8800:  // close_mmi from the host: the module closes the session
        m.st.mmiClosedByHost++;
        m.mmiLevel = MMI_LEVEL_NONE;
        QueueSpdu(slot, m, {0x95, 0x02, static_cast<u8>(session >> 8), static_cast<u8>(session)});
        break;
    default:
        break;
    }
}

void OnOpened(u8 slot, Module_st &m, u32 resource, u16 session)
{
    if (resource == SIMCAM_RES_MMI && m.menuWanted)  // set_mmi_mode: high level
        QueueApdu(slot, m, session, Apdu(0x9F8801, {0x01, 0x01}));
    if (resource == 0x00240041) QueueApdu(slot, m, session, Apdu(0x9F8440, {0x00}));
    if (resource == 0x00100041) {
        std::vector<u8> body = {static_cast<u8>(m.cfg.authProtocol >> 8), static_cast<u8>(m.cfg.authProtocol)};
        Append(body, m.cfg.authData);
        QueueApdu(slot, m, session, Apdu(0x9F8200, body));
    }
}

void OnApdu(u8 slot, Module_st &m, u16 session, const std::vector<u8> &apdu)
{
    Journal(slot, m, "host", "apdu", apdu);
    if (apdu.size() < 4) return;
    const u32 tag = static_cast<u32>(apdu[0]) << 16 | apdu[1] << 8 | apdu[2];
    size_t len = 0;
    const size_t lf = ReadLength(apdu, 3, &len);
    if (lf == 0 || 3 + lf + len > apdu.size()) return;
    const std::vector<u8> body(apdu.begin() + static_cast<long>(3 + lf),
                               apdu.begin() + static_cast<long>(3 + lf + len));
    if (m.cfg.mmi && ResourceOf(m, session) == SIMCAM_RES_MMI) {
        OnMmiApdu(slot, m, session, tag, body);
        return;
    }
    switch (tag) {
    case 0x9F8010:  // profile_enq: the module offers no resources of its own
        QueueApdu(slot, m, session, Apdu(0x9F8011, {}));
        break;
    case 0x9F8011: {  // the host's profile
        m.st.hostProfile.clear();
        for (size_t i = 0; i + 4 <= body.size(); i += 4)
            m.st.hostProfile.push_back(static_cast<u32>(body[i]) << 24 | body[i + 1] << 16 | body[i + 2] << 8 |
                                       body[i + 3]);
        m.st.profileOk = true;
        for (u32 want : m.cfg.openResources) {
            bool found = false;
            for (u32 have : m.st.hostProfile) found = found || have == want;
            m.st.profileOk = m.st.profileOk && found;
        }
        break;
    }
    case 0x9F8012:  // profile_change: ask for the host's profile
        QueueApdu(slot, m, session, Apdu(0x9F8010, {}));
        break;
    case 0x9F8020: {
        std::vector<u8> b = {m.cfg.appType,
                             static_cast<u8>(m.cfg.appManufacturer >> 8), static_cast<u8>(m.cfg.appManufacturer),
                             static_cast<u8>(m.cfg.manufacturerCode >> 8), static_cast<u8>(m.cfg.manufacturerCode),
                             static_cast<u8>(m.cfg.appName.size())};
        for (char ch : m.cfg.appName) b.push_back(static_cast<u8>(ch));
        QueueApdu(slot, m, session, Apdu(0x9F8021, b));
        break;
    }
    case 0x9F8022:  // enter_menu
        OpenMenu(slot, m);
        break;
    case 0x9F8030: {
        std::vector<u8> b;
        for (u16 id : m.cfg.caSystemIds) Append(b, {static_cast<u8>(id >> 8), static_cast<u8>(id)});
        QueueApdu(slot, m, session, Apdu(0x9F8031, b));
        break;
    }
    case 0x9F8032:
        Keep(m.st.caPmts, apdu);
        break;
    case 0x9F8441:
        Keep(m.st.dateTimes, apdu);
        break;
    case 0x9F8201:
        Keep(m.st.authResps, apdu);
        break;
    default:
        break;
    }
}

void OnSpdu(u8 slot, Module_st &m, const std::vector<u8> &s)
{
    Journal(slot, m, "host", "spdu", s);
    if (s.size() < 2) return;
    switch (s[0]) {
    case 0x92:  // open_session_response
        if (s.size() >= 9) {
            const u32 res = static_cast<u32>(s[3]) << 24 | s[4] << 16 | s[5] << 8 | s[6];
            const u16 nr = static_cast<u16>(s[7] << 8 | s[8]);
            if (s[2] == 0) {
                m.st.sessions.emplace_back(res, nr);
                OnOpened(slot, m, res, nr);
            } else {
                m.st.refused.push_back(res);
                if (res == SIMCAM_RES_MMI) m.menuWanted = false;
            }
        }
        break;
    case 0x90:
        if (s.size() >= 4) {
            const u16 nr = static_cast<u16>(s[2] << 8 | s[3]);
            if (ResourceOf(m, nr) != 0) OnApdu(slot, m, nr, std::vector<u8>(s.begin() + 4, s.end()));
        }
        break;
    case 0x95:
        if (s.size() >= 4) {
            const u16 nr = static_cast<u16>(s[2] << 8 | s[3]);
            if (ResourceOf(m, nr) == SIMCAM_RES_MMI) m.mmiLevel = MMI_LEVEL_NONE;
            std::erase_if(m.st.sessions, [nr](const auto &e) { return e.second == nr; });
            QueueSpdu(slot, m, {0x96, 0x03, 0x00, s[2], s[3]});
        }
        break;
    case 0x96:  // close_session_response to the module's own request
        if (s.size() >= 5) {
            const u16 nr = static_cast<u16>(s[3] << 8 | s[4]);
            std::erase_if(m.st.sessions, [nr](const auto &e) { return e.second == nr; });
        }
        break;
    default:
        break;
    }
}

std::vector<u8> NextSpduTpdus(Module_st &m)
{
    if (Has(m, SIMCAM_FAULT_ZERO_LENGTH)) return {0xA0, 0x00};
    if (Has(m, SIMCAM_FAULT_OVERRUN_LENGTH)) return {0xA0, 0x7F, 0x01, 0x90, 0x02};
    if (Has(m, SIMCAM_FAULT_DATA_MORE_OVERFLOW)) {
        // Each T_data_more in a link chain of its own, so only the transport
        // layer sees the whole run.
        for (int i = 0; i < 5; ++i) {
            std::vector<u8> t = {0xA1, 0x82, 0x03, 0xE9, 0x01};
            t.insert(t.end(), 1000, 0x55);
            SendToHost(0, m, t);
        }
        return {0xA0, 0x01, 0x01};
    }
    if (m.pending.empty()) return {};
    std::vector<u8> spdu = std::move(m.pending.front());
    m.pending.pop_front();
    std::vector<u8> t = {0xA0};
    Append(t, LengthField(spdu.size() + 1));
    t.push_back(0x01);
    Append(t, spdu);
    return t;
}

void OnTpdus(u8 slot, Module_st &m, const std::vector<u8> &b)
{
    size_t at = 0;
    while (at + 2 <= b.size()) {
        const u8 tag = b[at];
        size_t len = 0;
        const size_t lf = ReadLength(b, at + 1, &len);
        if (lf == 0 || at + 1 + lf + len > b.size()) return;
        const std::vector<u8> tpdu(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + 1 + lf + len));
        Journal(slot, m, "host", "tpdu", tpdu);
        const size_t bodyAt = at + 1 + lf + 1;  // behind the connection id
        const std::vector<u8> body(len >= 1 ? b.begin() + static_cast<long>(bodyAt) : b.end(),
                                   b.begin() + static_cast<long>(at + 1 + lf + len));
        switch (tag) {
        case 0x82:  // Create_T_C
            m.st.connected = true;
            for (u32 res : m.cfg.openResources)
                QueueSpdu(slot, m, {0x91, 0x04, static_cast<u8>(res >> 24), static_cast<u8>(res >> 16),
                                    static_cast<u8>(res >> 8), static_cast<u8>(res)});
            Reply(slot, m, {0x83, 0x01, 0x01});
            break;
        case 0x81:  // T_RCV
            if (Has(m, SIMCAM_FAULT_OVERSIZE_LPDU)) {
                std::vector<u8> p(5000, 0x00);
                p[1] = 0x00;
                m.out.push_back(std::move(p));
                break;
            }
            Reply(slot, m, NextSpduTpdus(m));
            break;
        case 0xA1:
            Append(m.spduIn, body);
            Reply(slot, m, {});
            break;
        case 0xA0:
            if (!m.spduIn.empty() || !body.empty()) {
                Append(m.spduIn, body);
                OnSpdu(slot, m, m.spduIn);
                m.spduIn.clear();
            }
            Reply(slot, m, {});
            break;
        default:
            break;
        }
        at += 1 + lf + len;
    }
}

void OnHostPacket(u8 slot, Module_st &m)
{
    std::vector<u8> p = std::move(m.inBuf);
    m.inBuf.clear();
    if (m.sizeWrite) {
        if (p.size() == 2) m.st.negotiatedSize = static_cast<u16>(p[0] << 8 | p[1]);
        return;
    }
    Keep(m.st.hostLpdus, p);
    if (p.size() < 2) return;
    m.tpduIn.insert(m.tpduIn.end(), p.begin() + 2, p.end());
    if (p[1] & 0x80) return;
    std::vector<u8> t = std::move(m.tpduIn);
    m.tpduIn.clear();
    OnTpdus(slot, m, t);
}

u8 Status(Module_st &m)
{
    // Faults of a running module show once the transport connection is up.
    const bool running = m.st.connected;
    if (running && Has(m, SIMCAM_FAULT_STATUS_ZERO)) return 0;
    u8 s = 0;
    const bool chainEnd = !m.out.empty() && m.outPos == 0 && m.out.front().size() >= 2 &&
                          (m.out.front()[1] & 0x80) == 0 && m.lastReadMore;
    if (running && chainEnd && Has(m, SIMCAM_FAULT_SLOW_CHAIN_END) && !m.endHeld) {
        m.endHeld = true;  // not ready yet at this read
    } else if (!m.out.empty()) {
        s |= DA;
    }
    if (!(running && Has(m, SIMCAM_FAULT_NEVER_FREE))) s |= FR;
    if (running && Has(m, SIMCAM_FAULT_RESERVED_BITS)) s |= 0x20;
    return s;
}

bool Alive(const Module_st &m)
{
    return m.cfg.inserted && m.st.powered;
}

u8 IoRead(Module_st &m, u32 address)
{
    if (!Alive(m) || !m.st.configured) return 0xFF;
    const std::vector<u8> *cur = m.out.empty() ? nullptr : &m.out.front();
    switch (address & 3) {
    case 0: {
        if (cur == nullptr) return 0x00;
        const u8 v = m.outPos < cur->size() ? (*cur)[m.outPos] : 0x00;
        if (++m.outPos >= cur->size()) {
            m.lastReadMore = cur->size() >= 2 && ((*cur)[1] & 0x80) != 0;
            m.endHeld = false;
            m.out.pop_front();
            m.outPos = 0;
        }
        return v;
    }
    case 1:
        return Status(m);
    case 2:
        return cur ? static_cast<u8>(cur->size()) : 0;
    default:
        return cur ? static_cast<u8>(cur->size() >> 8) : 0;
    }
}

void IoWrite(u8 slot, Module_st &m, u32 address, u8 byte)
{
    if (!Alive(m) || !m.st.configured) return;
    switch (address & 3) {
    case 0:
        if (m.inBuf.size() < 65536) m.inBuf.push_back(byte);
        if (m.inBuf.size() == m.hostSize) OnHostPacket(slot, m);
        break;
    case 1:
        if (byte & 0x08) {  // RS
            ClearLink(m);
        } else if (byte & 0x04) {  // SR
            if (Has(m, SIMCAM_FAULT_NO_DA_AFTER_SR)) break;
            std::vector<u8> r = {static_cast<u8>(m.cfg.bufferProposal >> 8), static_cast<u8>(m.cfg.bufferProposal)};
            if (Has(m, SIMCAM_FAULT_BAD_SIZE_REPLY)) r.push_back(0);
            m.out.clear();
            m.outPos = 0;
            m.out.push_back(r);
        } else if (byte & 0x02) {  // SW
            m.sizeWrite = true;
            m.inBuf.clear();
        } else if (byte == 0) {
            m.sizeWrite = false;
        }
        break;
    case 2:
        m.hostSize = static_cast<u16>((m.hostSize & 0xFF00) | byte);
        m.inBuf.clear();
        break;
    default:
        m.hostSize = static_cast<u16>((m.hostSize & 0x00FF) | byte << 8);
        break;
    }
}

int SelectedSlot()
{
    const u32 sel = SimFpga_Peek(REG_SELECT);
    if (sel == 1) return 0;
    if (sel == 2) return 1;
    return -1;
}

struct Control_st {
    std::filesystem::file_time_type stamp{};
    uintmax_t size = 0;
    std::string applied;
    u32 count = 0;
};

Control_st &Control()
{
    static Control_st s_control;
    return s_control;
}

void ApplyControlEntry(u8 slot, Module_st &m, const cJSON *e)
{
    if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(e, "inserted"); cJSON_IsBool(v)) {
        const bool in = cJSON_IsTrue(v);
        if (in != m.cfg.inserted) {
            m.cfg.inserted = in;
            if (!in) Unconfigure(m);
        }
    }
    if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(e, "ready_after_reads"); cJSON_IsNumber(v) &&
                                                                                   v->valuedouble >= 0 &&
                                                                                   v->valuedouble <= 1e6)
        m.cfg.readyAfterReads = static_cast<u32>(v->valuedouble);
    if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(e, "faults"); cJSON_IsNumber(v) && v->valuedouble >= 0 &&
                                                                       v->valuedouble <= 4294967295.0)
        m.cfg.faults = static_cast<u32>(v->valuedouble);
    if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(e, "pin"); cJSON_IsString(v)) m.cfg.pin = v->valuestring;
    if (cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(e, "menu"))) OpenMenu(slot, m);
    Behaviour_st &b = Behaviours()[slot];
    if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(e, "mode"); cJSON_IsString(v)) {
        static constexpr std::pair<const char *, SimCamMode> kModes[] = {
            {"honest", SimCamMode::HONEST}, {"all", SimCamMode::ALL}, {"never", SimCamMode::NEVER},
            {"stop", SimCamMode::STOP_AFTER}};
        u32 seconds = 0;
        if (const cJSON *t = cJSON_GetObjectItemCaseSensitive(e, "seconds");
            cJSON_IsNumber(t) && t->valuedouble >= 0 && t->valuedouble <= 1e6)
            seconds = static_cast<u32>(t->valuedouble);
        for (const auto &[name, mode] : kModes) {
            if (std::string(name) != v->valuestring) continue;
            b.mode = mode;
            b.stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        }
    }
    if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(e, "no_output"); cJSON_IsBool(v)) b.noOutput = cJSON_IsTrue(v);
}

// Looked at on every card-detect read; a stat when nothing changed.
void PollControl()
{
    Control_st &c = Control();
    const std::filesystem::path path = Path_Resolve(SIM_CAM_CONTROL_FILE);
    std::error_code ec;
    const auto stamp = std::filesystem::last_write_time(path, ec);
    if (ec) return;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > 65536 || (stamp == c.stamp && size == c.size)) return;
    c.stamp = stamp;
    c.size = size;
    std::ifstream f(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (text == c.applied) return;
    cJSON *root = cJSON_ParseWithLength(text.data(), text.size());
    if (root == nullptr) return;  // half written: the next change brings it whole
    c.applied = text;
    c.count++;
    const cJSON *e = nullptr;
    cJSON_ArrayForEach(e, cJSON_GetObjectItemCaseSensitive(root, "cams")) {
        const cJSON *slot = cJSON_GetObjectItemCaseSensitive(e, "slot");
        if (!cJSON_IsNumber(slot) || (slot->valuedouble != 0 && slot->valuedouble != 1)) continue;
        const u8 n = static_cast<u8>(slot->valuedouble);
        ApplyControlEntry(n, Modules()[n], e);
    }
    cJSON_Delete(root);
}

bool OnRead(u32 reg, u32 *value)
{
    auto &ms = Modules();
    if (reg == REG_DETECT) {
        PollControl();
        *value = (ms[0].cfg.inserted ? 1u : 0u) | (ms[1].cfg.inserted ? 2u : 0u);
        return true;
    }
    if (reg == REG_READY) {
        u32 v = 0xFFFFFFFF;
        for (u32 s = 0; s < SLOTS; ++s) {
            Module_st &m = ms[s];
            if (!Alive(m)) continue;
            if (m.readyReads < m.cfg.readyAfterReads) {
                m.readyReads++;
                continue;
            }
            v &= ~(1u << s);
        }
        *value = v;
        return true;
    }
    return false;
}

void OnWrite(u32 reg, u32 value, u32 previous)
{
    auto &ms = Modules();
    if (reg == REG_POWER) {
        for (u32 s = 0; s < SLOTS; ++s) {
            const bool on = (value >> s) & 1u;
            if (on != ms[s].st.powered) {
                Unconfigure(ms[s]);
                ms[s].st.powered = on;
            }
        }
        return;
    }
    if (reg == REG_RESET) {
        for (u32 s = 0; s < SLOTS; ++s)
            if (((value >> s) & 1u) && !((previous >> s) & 1u)) {
                ms[s].st.resetPulses++;
                if (Alive(ms[s])) Journal(static_cast<u8>(s), ms[s], "host", "reset", {});
                Unconfigure(ms[s]);
            }
        return;
    }
    const bool rising = previous == 0 && value != 0;
    if (!rising) return;
    const int slot = SelectedSlot();
    if (slot < 0) return;
    Module_st &m = ms[static_cast<u32>(slot)];
    const u32 access = SimFpga_Peek(REG_ACCESS);
    const u32 address = SimFpga_Peek(REG_ADDRESS);
    if (reg == REG_READ_STROBE) {
        u8 byte = 0xFF;
        if (access == 6) {
            const u32 i = address / 2;
            byte = (Alive(m) && !(address & 1) && i < CIS_BYTES) ? m.cis[i] : 0xFF;
        } else if (access == 4) {
            byte = IoRead(m, address);
        }
        SimFpga_Poke(REG_RDATA, byte);
    } else if (reg == REG_WRITE_STROBE) {
        const u8 byte = static_cast<u8>(SimFpga_Peek(REG_WDATA));
        if (access == 7) {
            if (Alive(m) && address == m.corAddress && (byte & 0x3F) == m.cfg.configIndex) m.st.configured = true;
        } else if (access == 5) {
            IoWrite(static_cast<u8>(slot), m, address, byte);
        }
    }
}

void Install(u32 slot, const SimCamConfig_st &cfg)
{
    Module_st &m = Modules()[slot];
    m = Module_st{};
    m.cfg = cfg;
    BuildCis(m);
}

}  // namespace

void SimFpgaCam_Reset()
{
    Behaviours().fill(Behaviour_st{});
    const SimProfile_st &p = SimProfile_Get();
    Control() = Control_st{};
    SimCamConfig_st none;
    none.inserted = false;
    Install(0, none);
    Install(1, none);
    if (p.camPresent) Install(0, SimCamConfig_st{});
    if (const cJSON *root = SimProfile_Root()) {
        const cJSON *cams = cJSON_GetObjectItemCaseSensitive(root, "cams");
        const cJSON *cam = nullptr;
        cJSON_ArrayForEach(cam, cams) {
            SimCamConfig_st c;
            const cJSON *slot = cJSON_GetObjectItemCaseSensitive(cam, "slot");
            if (!cJSON_IsNumber(slot) || slot->valuedouble < 0 || slot->valuedouble > 1) continue;
            if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(cam, "maker"); cJSON_IsString(v))
                c.maker = v->valuestring;
            if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(cam, "buffer_proposal"); cJSON_IsNumber(v))
                c.bufferProposal = static_cast<u16>(v->valueint);
            if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(cam, "ready_after_reads"); cJSON_IsNumber(v))
                c.readyAfterReads = static_cast<u32>(v->valueint);
            if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(cam, "app_name"); cJSON_IsString(v))
                c.appName = v->valuestring;
            if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(cam, "ca_system_ids"); cJSON_IsArray(v)) {
                c.caSystemIds.clear();
                const cJSON *id = nullptr;
                cJSON_ArrayForEach(id, v) if (cJSON_IsNumber(id)) c.caSystemIds.push_back(static_cast<u16>(id->valueint));
            }
            if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(cam, "faults"); cJSON_IsNumber(v))
                c.faults = static_cast<u32>(v->valuedouble);
            if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(cam, "mmi"); cJSON_IsBool(v)) c.mmi = cJSON_IsTrue(v);
            if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(cam, "pin"); cJSON_IsString(v)) c.pin = v->valuestring;
            if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(cam, "enquiry_length"); cJSON_IsNumber(v))
                c.enquiryLength = static_cast<u8>(v->valueint);
            if (const cJSON *v = cJSON_GetObjectItemCaseSensitive(cam, "menu"); cJSON_IsString(v)) {
                const std::string name = v->valuestring;
                if (name == "control_codes") c.menu = SimCamMenu::CONTROL_CODES;
                if (name == "large") c.menu = SimCamMenu::LARGE;
                if (name == "many_choices") c.menu = SimCamMenu::MANY_CHOICES;
                if (name == "more") c.menu = SimCamMenu::MORE;
            }
            Install(static_cast<u32>(slot->valueint), c);
        }
    }
    SimFpga_AddArea(REG_DETECT, REG_RDATA, OnRead, OnWrite);
    SimFpga_AddArea(REG_READY, REG_READY, OnRead, nullptr);
    SimCamPath_Install();
}

void SimCam_Configure(u8 slot, const SimCamConfig_st &config)
{
    if (slot >= SLOTS) return;
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    const bool powered = Modules()[slot].st.powered;
    Install(slot, config);
    Modules()[slot].st.powered = powered;
}

void SimCam_Insert(u8 slot)
{
    if (slot >= SLOTS) return;
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    Modules()[slot].cfg.inserted = true;
}

void SimCam_Remove(u8 slot)
{
    if (slot >= SLOTS) return;
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    Modules()[slot].cfg.inserted = false;
    Unconfigure(Modules()[slot]);
}

void SimCam_SendApdu(u8 slot, u32 resource, const std::vector<u8> &apdu)
{
    if (slot >= SLOTS) return;
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    Module_st &m = Modules()[slot];
    const u16 nr = SessionOf(m, resource);
    if (nr != 0) QueueApdu(slot, m, nr, apdu);
}

void SimCam_SendSpdu(u8 slot, const std::vector<u8> &spdu)
{
    if (slot >= SLOTS) return;
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    QueueSpdu(slot, Modules()[slot], spdu);
}

void SimCam_ShowMenu(u8 slot)
{
    if (slot >= SLOTS) return;
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    OpenMenu(slot, Modules()[slot]);
}

u32 SimCam_ControlAppliedCount()
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    return Control().count;
}

SimCamState_st SimCam_State(u8 slot)
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    return slot < SLOTS ? Modules()[slot].st : SimCamState_st{};
}

namespace {

// Elementary PIDs one ca_pmt object asks to descramble: cmd_id 0x01 and a CA
// descriptor of one of the module's CA systems at program or ES level.
std::vector<u16> DescrambledBy(const std::vector<u8> &apdu, const std::vector<u16> &caIds)
{
    std::vector<u16> out;
    size_t len = 0;
    const size_t lf = ReadLength(apdu, 3, &len);
    const size_t at = 3 + lf;
    if (lf == 0 || at + len > apdu.size() || len < 6) return out;
    const u8 *b = apdu.data() + at;
    const size_t end = len;
    auto namesOurs = [&](const u8 *loop, size_t n) {
        if (n == 0 || loop[0] != 0x01) return false;
        for (size_t i = 1; i + 2 <= n && i + 2 + loop[i + 1] <= n; i += 2 + loop[i + 1]) {
            if (loop[i] != 0x09 || loop[i + 1] < 2) continue;
            const u16 id = static_cast<u16>(loop[i + 2] << 8 | loop[i + 3]);
            for (u16 mine : caIds)
                if (mine == id) return true;
        }
        return false;
    };
    const size_t pil = (b[4] & 0x0F) << 8 | b[5];
    if (6 + pil > end) return out;
    const bool program = namesOurs(b + 6, pil);
    for (size_t i = 6 + pil; i + 5 <= end;) {
        const u16 pid = static_cast<u16>((b[i + 1] & 0x1F) << 8 | b[i + 2]);
        const size_t esl = (b[i + 3] & 0x0F) << 8 | b[i + 4];
        if (i + 5 + esl > end) break;
        if (program || namesOurs(b + i + 5, esl)) out.push_back(pid);
        i += 5 + esl;
    }
    return out;
}

}  // namespace

std::vector<u16> SimCam_DescrambledPids(u8 slot)
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    if (slot >= SLOTS) return {};
    const Module_st &m = Modules()[slot];
    if (!Alive(m) || !m.st.connected) return {};
    // Replayed from the objects received: only and first start a new set.
    std::vector<u16> set;
    for (const std::vector<u8> &apdu : m.st.caPmts) {
        size_t len = 0;
        const size_t lf = ReadLength(apdu, 3, &len);
        if (lf == 0 || 3 + lf >= apdu.size()) continue;
        const size_t at = 3 + lf;
        const u8 lm = apdu[at];
        if (lm == 1 || lm == 3) set.clear();
        for (u16 pid : DescrambledBy(apdu, m.cfg.caSystemIds))
            if (std::find(set.begin(), set.end(), pid) == set.end()) set.push_back(pid);
    }
    return set;
}

void SimCam_SetMode(u8 slot, SimCamMode mode, u32 seconds)
{
    if (slot >= SLOTS) return;
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    Behaviours()[slot].mode = mode;
    Behaviours()[slot].stopAt = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

SimCamMode SimCam_GetMode(u8 slot)
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    return slot < SLOTS ? Behaviours()[slot].mode : SimCamMode::HONEST;
}

void SimCam_SetNoOutput(u8 slot, bool on)
{
    if (slot >= SLOTS) return;
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    Behaviours()[slot].noOutput = on;
}

bool SimCam_NoOutput(u8 slot)
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    return slot < SLOTS && Behaviours()[slot].noOutput;
}

bool SimCam_Descrambles(u8 slot, u16 pid)
{
    std::lock_guard<std::recursive_mutex> g(SimFpga_Mutex());
    if (slot >= SLOTS) return false;
    const Module_st &m = Modules()[slot];
    if (!Alive(m) || !m.st.connected) return false;
    const Behaviour_st &b = Behaviours()[slot];
    switch (b.mode) {
    case SimCamMode::ALL:
        return true;
    case SimCamMode::NEVER:
        return false;
    case SimCamMode::STOP_AFTER:
        if (std::chrono::steady_clock::now() >= b.stopAt) return false;
        break;
    case SimCamMode::HONEST:
        break;
    }
    const std::vector<u16> set = SimCam_DescrambledPids(slot);
    return std::find(set.begin(), set.end(), pid) != set.end();
}
