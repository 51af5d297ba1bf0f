// CI application resources. Every APDU field is checked against the bytes
// that arrived before it is taken.
#include "descramble/ci_resources.h"

#include "core/log.h"

#include <cstring>
#include <mutex>

namespace {

constexpr u32 TAG_PROFILE_ENQ = 0x9F8010;
constexpr u32 TAG_PROFILE = 0x9F8011;
constexpr u32 TAG_APPLICATION_INFO = 0x9F8021;
constexpr u32 TAG_REQUEST_CICAM_RESET = 0x9F8023;
constexpr u32 TAG_CA_INFO = 0x9F8031;
constexpr u32 TAG_CA_PMT_REPLY = 0x9F8033;
constexpr u32 TAG_DATE_TIME_ENQ = 0x9F8440;
constexpr u32 TAG_AUTH_REQ = 0x9F8200;
constexpr u8 AUTH_ANSWER_LEN = 3;

struct Apdu {
    u32 tag;
    const u8 *body;
    u32 length;
};

// False when the tag, the length field or the body is not all there.
bool SplitApdu(const u8 *apdu, u32 length, Apdu *out)
{
    if (apdu == nullptr || length < 4) return false;
    out->tag = static_cast<u32>(apdu[0]) << 16 | static_cast<u32>(apdu[1]) << 8 | apdu[2];
    u32 len = 0;
    const u32 lf = CI_DecodeLengthField(apdu + 3, length - 3, &len);
    if (lf == 0 || len > length - 3 - lf) {
        log_printf("ERROR", "CI", "[SplitApdu] APDU %06X length %d passes the %d bytes received\r\n", out->tag, len,
                   length);
        return false;
    }
    out->body = apdu + 3 + lf;
    out->length = len;
    return true;
}

void SendApdu(CiSlot_st *r, u16 session, const u8 *apdu, u32 n)
{
    const u8 id = session < CI_MAX_SESSIONS && r->astSessions[session].u8InUse ? r->astSessions[session].u8TcId
                                                                                : CI_TCID;
    Send_SPDU_Data(r, id, session, apdu, n);
}

struct AuthSetting_st {
    std::mutex lock;
    bool set = false;
    u16 maker = 0;
    u8 answer[AUTH_ANSWER_LEN] = {};
};

AuthSetting_st &Auth()
{
    static AuthSetting_st s_auth;
    return s_auth;
}

struct DateTimeStore_st {
    std::mutex lock;
    u8 apdu[9] = {0x9F, 0x84, 0x41, 0x05, 0, 0, 0, 0, 0};
};

DateTimeStore_st &DateTimeStore()
{
    static DateTimeStore_st s_dt;
    return s_dt;
}

// Display control bytes that are not shown.
bool IsControlByte(u8 b)
{
    return b == 0x86 || b == 0x87 || b == 0x8E || b == 0x93 || b == 0x96 || b == 0x97;
}

u16 Be12(const u8 *p)
{
    return static_cast<u16>((p[0] & 0x0F) << 8 | p[1]);
}

const u8 *FindDescriptor(const u8 *loop, u32 length, u16 tag, u32 n, bool anyTag)
{
    u32 i = 0;
    while (i + 2 <= length) {
        const u32 l = loop[i + 1];
        if (i + 2 + l > length) break;
        if ((anyTag && tag == 0xFFFF) || loop[i] == tag) {
            if (n == 0) return loop + i;
            --n;
        }
        i += 2 + l;
    }
    return nullptr;
}

// Offset of the es-th elementary stream entry, 0 when there is none.
u32 FindEsEntry(const u8 *s, u32 es, u32 *end)
{
    const u32 sectionLength = Be12(s + 1);
    if (sectionLength == 0) return 0;
    *end = sectionLength - 1;  // the CRC's offset
    u32 i = 12 + Be12(s + 10);
    for (u32 k = 0; i + 5 <= *end; ++k) {
        if (k == es) return i;
        i += 5 + Be12(s + i + 3);
    }
    return 0;
}

}  // namespace

const u8 RESMGR_PROFILE_ENQ[4] = {0x9F, 0x80, 0x10, 0x00};
const u8 RESMGR_PROFILE_CHANGE[4] = {0x9F, 0x80, 0x12, 0x00};
const u8 APPINFO_ENQ[4] = {0x9F, 0x80, 0x20, 0x00};
const u8 CAINFO_ENQ[4] = {0x9F, 0x80, 0x30, 0x00};
const u8 CAPMT_TAG_REPLY[4] = {0x9F, 0x80, 0x33, 0x00};

const CIResource ResMgr = {0x00010041, ResMgr_Connect, ResMgr_Data, ResMgr_Close, nullptr};
const CIResource AppInfo = {0x00020041, AppInfo_Connect, AppInfo_Data, AppInfo_Close, nullptr};
const CIResource AppInfoV2 = {0x00020042, AppInfoV2_Connect, AppInfoV2_Data, AppInfoV2_Close, nullptr};
const CIResource AppInfoV3 = {0x00020043, AppInfoV3_Connect, AppInfoV3_Data, AppInfoV3_Close, nullptr};
const CIResource Authentication = {0x00100041, Authentication_Connect, Authentication_Data, Authentication_Close,
                                   nullptr};
const CIResource CaSupport = {0x00030041, CaSupport_Connect, CaSupport_Data, CaSupport_Close, nullptr};
const CIResource DateTime = {0x00240041, DateTime_Connect, DateTime_Data, DateTime_Close, nullptr};
const CIResource MMI = {0x00400041, MMI_Connect, MMI_Data, MMI_Close, MMI_Accept};

// ---- Resource manager ----

u32 ResMgr_Connect(CiSlot_st *r, u16 session)
{
    SendApdu(r, session, RESMGR_PROFILE_ENQ, sizeof(RESMGR_PROFILE_ENQ));
    return 1;
}

void ResMgr_Data(CiSlot_st *r, u16 session, const u8 *apdu, u32 length)
{
    Apdu a{};
    if (!SplitApdu(apdu, length, &a)) return;
    if (a.tag == TAG_PROFILE_ENQ) {
        u8 out[4 + 4 * CI_MAX_RESOURCES] = {0x9F, 0x80, 0x11, 0};
        u32 n = 0;
        for (u32 i = 0; i < CI_MAX_RESOURCES && g_CiResources[i] != nullptr; ++i) {
            const u32 id = g_CiResources[i]->u32ResourceId;
            out[4 + 4 * n] = static_cast<u8>(id >> 24);
            out[5 + 4 * n] = static_cast<u8>(id >> 16);
            out[6 + 4 * n] = static_cast<u8>(id >> 8);
            out[7 + 4 * n] = static_cast<u8>(id);
            ++n;
        }
        out[3] = static_cast<u8>(4 * n);
        SendApdu(r, session, out, 4 + 4 * n);
    } else if (a.tag == TAG_PROFILE) {
        SendApdu(r, session, RESMGR_PROFILE_CHANGE, sizeof(RESMGR_PROFILE_CHANGE));
    }
}

void ResMgr_Close(CiSlot_st *, u16) {}

// ---- Application information ----

u32 AppInfo_Connect(CiSlot_st *r, u16 session)
{
    r->u16AppInfoSession = session;
    SendApdu(r, session, APPINFO_ENQ, sizeof(APPINFO_ENQ));
    return 1;
}

void AppInfo_Data(CiSlot_st *r, u16, const u8 *apdu, u32 length)
{
    Apdu a{};
    if (!SplitApdu(apdu, length, &a)) return;
    if (a.tag == TAG_APPLICATION_INFO) {
        if (a.length < 6) return;
        const u32 menuLength = a.body[5];
        const u32 present = a.length - 6 < menuLength ? a.length - 6 : menuLength;
        const u32 kept = present < CI_APP_NAME_MAX ? present : CI_APP_NAME_MAX;
        std::memcpy(r->szAppName, a.body + 6, kept);
        r->szAppName[kept] = '\0';
        r->u8AppNameLength = static_cast<u8>(menuLength);
        u8 msg[4 + CI_APP_NAME_MAX] = {1, 2, r->u8Slot};
        std::memcpy(msg + 3, r->szAppName, kept);
        msg[3 + kept] = 0;
        SendCIMessage(r, msg, kept + 4);
    } else if (a.tag == TAG_REQUEST_CICAM_RESET) {
        PCMCIA_ResetModule(r->hSlotHandle);
    }
}

void AppInfo_Close(CiSlot_st *, u16) {}

u32 AppInfoV2_Connect(CiSlot_st *r, u16 session) { return AppInfo_Connect(r, session); }
void AppInfoV2_Data(CiSlot_st *r, u16 session, const u8 *apdu, u32 length) { AppInfo_Data(r, session, apdu, length); }
void AppInfoV2_Close(CiSlot_st *r, u16 session) { AppInfo_Close(r, session); }
u32 AppInfoV3_Connect(CiSlot_st *r, u16 session) { return AppInfo_Connect(r, session); }
void AppInfoV3_Data(CiSlot_st *r, u16 session, const u8 *apdu, u32 length) { AppInfo_Data(r, session, apdu, length); }
void AppInfoV3_Close(CiSlot_st *r, u16 session) { AppInfo_Close(r, session); }

// ---- Authentication ----

u32 Authentication_Connect(CiSlot_st *, u16)
{
    return 1;
}

void Authentication_Close(CiSlot_st *, u16) {}

void CIHost_SetAuthentication(bool set, u16 maker, const u8 answer[3])
{
    AuthSetting_st &s = Auth();
    std::lock_guard<std::mutex> g(s.lock);
    s.set = set && answer != nullptr;
    s.maker = maker;
    if (s.set) std::memcpy(s.answer, answer, AUTH_ANSWER_LEN);
}

u32 CIHost_Authenticate(u16 protocolId, const u8 *data, u32 dataLength, u8 *reply, u32 *replyLength)
{
    if (data == nullptr || reply == nullptr || replyLength == nullptr || dataLength < 2) return 0;
    const u16 maker = static_cast<u16>(data[0] << 8 | data[1]);
    AuthSetting_st &s = Auth();
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.set || maker != s.maker || *replyLength < AUTH_ANSWER_LEN) {
        if (s.set) {
            log_printf("INFO", "CI", "[CIHost_Authenticate] maker %04X unsupported, only %04X is answered\r\n", maker,
                       s.maker);
        } else {
            log_printf("INFO", "CI", "[CIHost_Authenticate] maker %04X unsupported, no maker is answered\r\n", maker);
        }
        return 0;
    }
    std::memcpy(reply, s.answer, AUTH_ANSWER_LEN);
    *replyLength = AUTH_ANSWER_LEN;
    log_printf("INFO", "CI", "[CIHost_Authenticate] answer %02X%02X %02X, protocol %04X\r\n", reply[0], reply[1],
               reply[2], protocolId);
    return 1;
}

void Authentication_Data(CiSlot_st *r, u16 session, const u8 *apdu, u32 length)
{
    Apdu a{};
    if (!SplitApdu(apdu, length, &a) || a.tag != TAG_AUTH_REQ) return;
    if (a.length < 2) return;  // no protocol identifier
    const u16 protocol = static_cast<u16>(a.body[0] << 8 | a.body[1]);
    u8 reply[16];
    u32 replyLength = sizeof(reply);
    if (!CIHost_Authenticate(protocol, a.body + 2, a.length - 2, reply, &replyLength)) return;
    u8 out[8 + sizeof(reply)] = {0x9F, 0x82, 0x01};
    u32 at = 3;
    const u32 len = replyLength + 2;
    if (len < 0x80) {
        out[at++] = static_cast<u8>(len);
    } else {
        out[at++] = 0x82;
        out[at++] = static_cast<u8>(len >> 8);
        out[at++] = static_cast<u8>(len);
    }
    out[at++] = static_cast<u8>(protocol >> 8);
    out[at++] = static_cast<u8>(protocol);
    std::memcpy(out + at, reply, replyLength);
    SendApdu(r, session, out, at + replyLength);
}

// ---- CA support ----

u32 CaSupport_Connect(CiSlot_st *r, u16 session)
{
    log_printf("DEBUG", "CI", "[CaSupport_Connect] entry!\r\n");
    r->u32CaSession = session;
    SendApdu(r, session, CAINFO_ENQ, sizeof(CAINFO_ENQ));
    return 1;
}

void CaSupport_Data(CiSlot_st *r, u16, const u8 *apdu, u32 length)
{
    Apdu a{};
    if (!SplitApdu(apdu, length, &a)) return;
    log_printf("DEBUG", "CI", "[CaSupport_Data] CaSupport %06X\r\n", a.tag);
    if (a.tag == TAG_CA_INFO) {
        r->u16CaSystemCount = 0;
        for (u32 i = 0; i + 2 <= a.length; i += 2) {
            if (r->u16CaSystemCount >= CI_MAX_CA_SYSTEMS) {
                log_printf("ERROR", "CI", "Too many CA system IDs\r\n");
                continue;
            }
            r->au16CaSystemIds[r->u16CaSystemCount++] = static_cast<u16>(a.body[i] << 8 | a.body[i + 1]);
        }
        log_printf("DEBUG", "CI", "[CaSupport_Data] hCI->wNumCASystems: %d\r\n", r->u16CaSystemCount);
        u8 msg[4 + 2 * CI_MAX_CA_SYSTEMS] = {1, 3, r->u8Slot, static_cast<u8>(r->u16CaSystemCount)};
        for (u32 i = 0; i < r->u16CaSystemCount; ++i) {
            msg[4 + 2 * i] = static_cast<u8>(r->au16CaSystemIds[i] >> 8);
            msg[5 + 2 * i] = static_cast<u8>(r->au16CaSystemIds[i]);
        }
        SendCIMessage(r, msg, 4 + 2u * r->u16CaSystemCount);
        log_printf("DEBUG", "CI", "[CaSupport_Data] Sent PMT\r\n");
    } else if (a.tag == TAG_CA_PMT_REPLY) {
        if (a.length < 3) return;
        log_printf("DEBUG", "CI", "\n\r*******************************************************************\r\n");
        log_printf("DEBUG", "CI", "\n\rCA PMT Reply object coding: ");
        log_printf("DEBUG", "CI", "\n\rProgram_number = %.4x", a.body[0] << 8 | a.body[1]);
        log_printf("DEBUG", "CI", "\n\rVersion_number = %d", (a.body[2] >> 1) & 0x1F);
        log_printf("DEBUG", "CI", "\n\rCur_next_indic = %d", a.body[2] & 0x01);
    }
}

void CaSupport_Close(CiSlot_st *r, u16)
{
    log_printf("DEBUG", "CI", "[CaSupport_Close] entry!\r\n");
    r->u32CaSession = 0;
}

void CaSupport_SendPMT(CiSlot_st *r, const u8 *pmt, u32 n)
{
    if (r == nullptr || pmt == nullptr) return;
    log_printf("DEBUG", "CI", "[CaSupport_SendPMT] wLen:%d\r\n", n);
    const u32 session = r->u32CaSession;
    if (session == 0 || session >= CI_MAX_SESSIONS) {
        log_printf("DEBUG", "CI", "[CaSupport_SendPMT] PMT Discarded/No CA Session (Handle %08X)\r\n", session);
        return;
    }
    // The builder's mark becomes the transport's flag; it is never sent.
    const bool marked = CI_IsProcessCAPMTPacket(pmt, n) != 0;
    Send_SPDU_Data(r, CI_TCID, static_cast<u16>(session), pmt, marked ? n - 4 : n, marked);
}

int CI_SendCAPMT2CAM(u8 slot, const u8 *pmt, u32 n)
{
    if (slot >= CI_SLOT_COUNT || pmt == nullptr || n == 0 || n > 1023) return -1;
    log_printf("INFO", "CI", "[CI_SendCAPMT2CAM] ca_pmt Len:%d\r\n", n);
    CaSupport_SendPMT(&CiSlot[slot], pmt, n);
    return 0;
}

// ---- Date-time ----

u32 DateTime_Connect(CiSlot_st *r, u16 session)
{
    r->u32DateTimeSession = session;
    return 1;
}

void DateTime_Data(CiSlot_st *r, u16 session, const u8 *apdu, u32 length)
{
    Apdu a{};
    if (!SplitApdu(apdu, length, &a) || a.tag != TAG_DATE_TIME_ENQ) return;
    u8 out[9];
    {
        DateTimeStore_st &d = DateTimeStore();
        std::lock_guard<std::mutex> g(d.lock);
        std::memcpy(out, d.apdu, sizeof(out));
    }
    static constexpr u8 kZero[5] = {};
    if (std::memcmp(out + 4, kZero, 5) == 0) return;
    SendApdu(r, session, out, sizeof(out));
}

void DateTime_Close(CiSlot_st *, u16) {}

void DateTime_SendDateTime(const u8 date[5])
{
    DateTimeStore_st &d = DateTimeStore();
    std::lock_guard<std::mutex> g(d.lock);
    if (date == nullptr) {
        std::memset(d.apdu + 4, 0, 5);
    } else {
        std::memcpy(d.apdu + 4, date, 5);
    }
}

// ---- PMT descriptor look-ups ----

const u8 *CI_ProInfo_GetDescriptor(const u8 *loop, int length, u16 tag, u32 n)
{
    if (loop == nullptr || length < 0) return nullptr;
    return FindDescriptor(loop, static_cast<u32>(length), tag, n, true);
}

const u8 *CI_ESInfo_GetESDescriptor(const u8 *loop, int length, u16 tag, u32 n)
{
    if (loop == nullptr || length < 0) return nullptr;
    return FindDescriptor(loop, static_cast<u32>(length), tag, n, false);
}

const u8 *CI_PMT_GetDescriptor(const u8 *s, u16 tag, u32 n)
{
    if (s == nullptr) return nullptr;
    const u32 sectionLength = Be12(s + 1);
    if (sectionLength <= 13) return nullptr;
    const u32 end = sectionLength - 1;
    const u32 infoEnd = 12u + Be12(s + 10);
    const u32 loopEnd = infoEnd < end ? infoEnd : end;
    return FindDescriptor(s + 12, loopEnd - 12, tag, n, true);
}

const u8 *CI_PMT_GetESDescriptor(const u8 *s, u32 es, u16 tag, u32 n)
{
    if (s == nullptr) return nullptr;
    u32 end = 0;
    const u32 at = FindEsEntry(s, es, &end);
    if (at == 0) return nullptr;
    const u32 loop = at + 5;
    const u32 loopEnd = loop + Be12(s + at + 3) < end ? loop + Be12(s + at + 3) : end;
    return FindDescriptor(s + loop, loopEnd - loop, tag, n, true);
}

u32 CI_PMT_GetESEntry(const u8 *s, u32 es, u8 *streamType, u16 *pid)
{
    if (s == nullptr) return 0;
    u32 end = 0;
    const u32 at = FindEsEntry(s, es, &end);
    if (at == 0) return 0;
    if (streamType) *streamType = s[at];
    if (pid) *pid = static_cast<u16>((s[at + 1] & 0x1F) << 8 | s[at + 2]);
    return 1;
}

// ---- MMI ----

namespace {

constexpr u32 TAG_CLOSE_MMI = 0x9F8800;
constexpr u32 TAG_DISPLAY_CONTROL = 0x9F8801;
constexpr u32 TAG_TEXT_LAST = 0x9F8803;
constexpr u32 TAG_ENQ = 0x9F8807;
constexpr u32 TAG_MENU_LAST = 0x9F8809;
constexpr u32 TAG_MENU_MORE = 0x9F880A;
constexpr u32 TAG_LIST_LAST = 0x9F880C;
constexpr u32 TAG_LIST_MORE = 0x9F880D;
constexpr u8 DISPLAY_REPLY[6] = {0x9F, 0x88, 0x02, 0x02, 0x01, 0x01};
constexpr u32 MMI_MSG_MAX = 4096;

void MenuOrList(CiSlot_st *r, u16 session, const Apdu &a, bool list)
{
    if (a.length < 1) return;
    u8 msg[MMI_MSG_MAX];
    std::memset(msg, 0xFF, sizeof(msg));
    msg[0] = list ? 3 : 2;
    msg[1] = r->u8Slot;
    msg[2] = static_cast<u8>(session >> 8);
    msg[3] = static_cast<u8>(session);
    msg[5] = static_cast<u8>(a.body[0] + 3);
    if (list) {
        log_printf("INFO", "CI", "[MMI_Data] List Last, Choices:%02X\r\n", a.body[0]);
    } else {
        log_printf("DEBUG", "CI", "[MMI_Data] MMI: Menu Last, Choices:%02X\r\n", a.body[0]);
        log_printf("DEBUG", "CI", "[MMI_Data] LEN %04X %04X \r\n", a.length, a.length);
    }
    u32 at = 6;
    u32 texts = 0;
    u32 i = 1;
    // Every object is checked against the body; one that passes it ends the walk.
    while (i + 4 <= a.length) {
        const u32 tag = static_cast<u32>(a.body[i]) << 16 | static_cast<u32>(a.body[i + 1]) << 8 | a.body[i + 2];
        u32 len = 0;
        const u32 lf = CI_DecodeLengthField(a.body + i + 3, a.length - i - 3, &len);
        if (lf == 0 || len > a.length - i - 3 - lf) break;
        const u8 *text = a.body + i + 3 + lf;
        log_printf("INFO", "CI", "[MMI_Data] Tag %06X Len %02X\r\n ", tag, len);
        if (tag == TAG_TEXT_LAST) {
            if (at + len + 2 > sizeof(msg)) break;
            const u32 start = at;
            for (u32 k = 0; k < len; ++k)
                if (!IsControlByte(text[k]) && text[k] != 0) msg[at++] = text[k];
            msg[at++] = 0;
            if (len < 512) log_printf("INFO", "CI", "[MMI_Data] mmi text:%s\r\n", reinterpret_cast<char *>(msg + start));
            ++texts;
        }
        i += 3 + lf + len;
    }
    msg[4] = static_cast<u8>(texts);
    msg[at++] = 0;
    if (list) {
        log_printf("INFO", "CI", "[MMI_Data] MSG[3]: %.2X%.2X\r\n", msg[2], msg[3]);
    } else {
        log_printf("DEBUG", "CI", "[MMI_Data] MSG[3]: %02X\r\n", msg[3]);
    }
    SendCIMessage(r, msg, at);
}

}  // namespace

u32 MMI_Accept(const CiSlot_st *r, u16)
{
    return r->u16MmiSession == 0 ? 1 : 0;
}

u32 MMI_Connect(CiSlot_st *r, u16 session)
{
    log_printf("DEBUG", "CI", "[MMI_Connect]MMI Connect (Session handle %04X)\r\n", session);
    if (r->u16MmiSession != 0 && r->u16MmiSession != session) {
        log_printf("ERROR", "CI", "[MMI_Connect]MMI ERROR, only one session supported\r\n");
        return 0;
    }
    r->u16MmiSession = session;
    return 1;
}

void MMI_Close(CiSlot_st *r, u16 session)
{
    if (r->u16MmiSession != session) return;
    const u8 msg[4] = {9, r->u8Slot, static_cast<u8>(session >> 8), static_cast<u8>(session)};
    SendCIMessage(r, msg, sizeof(msg));
    log_printf("DEBUG", "CI", "[MMI_Close] Session handle %04X\r\n", session);
    r->u16MmiSession = 0;
}

void MMI_Data(CiSlot_st *r, u16 session, const u8 *apdu, u32 length)
{
    Apdu a{};
    if (!SplitApdu(apdu, length, &a)) return;
    log_printf("DEBUG", "CI", "[MMI_Data] MMI_Data %06X\r\n", a.tag);
    switch (a.tag) {
    case TAG_CLOSE_MMI: {
        log_printf("DEBUG", "CI", "[MMI_Data] MMI Data CLOSE Cmd:%02X Delay:%02X\r\n", a.length > 0 ? a.body[0] : 0,
                   a.length > 1 ? a.body[1] : 0);
        Send_SPDU_CloseRequest(r, CI_TCID, session);
        const u8 msg[4] = {9, r->u8Slot, static_cast<u8>(session >> 8), static_cast<u8>(session)};
        SendCIMessage(r, msg, sizeof(msg));
        r->u16MmiSession = 0;
        break;
    }
    case TAG_DISPLAY_CONTROL:
        log_printf("DEBUG", "CI", "[MMI_Data] Display Control Cmd:%02X\r\n", a.length > 0 ? a.body[0] : 0);
        if (a.length > 1 && a.body[0] == 1)
            log_printf("DEBUG", "CI", "[MMI_Data] Display Control MMI Mode:%02X\r\n", a.body[1]);
        SendApdu(r, session, DISPLAY_REPLY, sizeof(DISPLAY_REPLY));
        break;
    case TAG_ENQ: {
        // An enquiry needs its flag byte and its answer length.
        if (a.length < 2) return;
        const u32 promptLen = a.length - 2 < MMI_MSG_MAX - 7 ? a.length - 2 : MMI_MSG_MAX - 7;
        log_printf("INFO", "CI", "[MMI_Data] MMI Enquiry: User Input, Choices:%02X\r\n", a.body[0]);
        log_printf("INFO", "CI", "[MMI_Data] Blind Answer %02X\r\n", a.body[0] & 1);
        log_printf("INFO", "CI", "[MMI_Data] Answer Text Length %02X\r\n", a.body[1]);
        u8 msg[MMI_MSG_MAX] = {5, r->u8Slot, static_cast<u8>(session >> 8), static_cast<u8>(session),
                               static_cast<u8>(a.body[0] & 1), a.body[1]};
        for (u32 k = 0; k < promptLen; ++k) {
            const u8 b = a.body[2 + k];
            msg[6 + k] = IsControlByte(b) ? ' ' : b;
        }
        msg[6 + promptLen] = 0;
        log_printf("INFO", "CI", "[MMI_Data] Text: %s\r\n", reinterpret_cast<char *>(msg + 6));
        SendCIMessage(r, msg, promptLen + 7);
        break;
    }
    case TAG_MENU_LAST:
        MenuOrList(r, session, a, false);
        break;
    case TAG_LIST_LAST:
        MenuOrList(r, session, a, true);
        break;
    case TAG_MENU_MORE:
        log_printf("DEBUG", "CI", "[MMI_Data] Menu More, Choices:%02X\r\n", a.length > 0 ? a.body[0] : 0);
        log_printf("DEBUG", "CI", "[MMI_Data] LEN %04X %04X", a.length, a.length);
        break;
    case TAG_LIST_MORE:
        log_printf("DEBUG", "CI", "[MMI_Data] List More, Choices:%02X\r\n", a.length > 0 ? a.body[0] : 0);
        break;
    default:
        break;
    }
}
