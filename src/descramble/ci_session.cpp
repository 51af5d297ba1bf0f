// CI session layer and resource registry.
#include "descramble/ci_session.h"

#include "core/log.h"
#include "descramble/ci_resources.h"

#include <cstdint>
#include <cstring>

const CIResource *g_CiResources[CI_MAX_RESOURCES] = {};

namespace {

constexpr u8 SPDU_DATA = 0x90;
constexpr u8 SPDU_OPEN_REQUEST = 0x91;
constexpr u8 SPDU_OPEN_RESPONSE = 0x92;
constexpr u8 SPDU_CREATE = 0x93;
constexpr u8 SPDU_CREATE_RESPONSE = 0x94;
constexpr u8 SPDU_CLOSE_REQUEST = 0x95;
constexpr u8 SPDU_CLOSE_RESPONSE = 0x96;

u32 Be32(const u8 *p)
{
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

u16 Be16(const u8 *p)
{
    return static_cast<u16>(p[0] << 8 | p[1]);
}

const CIResource *FindResource(u32 id)
{
    for (u32 i = 0; i < CI_MAX_RESOURCES && g_CiResources[i] != nullptr; ++i)
        if (g_CiResources[i]->u32ResourceId == id) return g_CiResources[i];
    return nullptr;
}

void ReleaseSession(CiSlot_st *r, u16 nr)
{
    CiSession_st &e = r->astSessions[nr];
    log_printf("DEBUG", "CI", "slot[%d] [Parse_SPDU]Releasing Session handle %d\r\n", r->u8Slot, nr);
    if (e.pResource != nullptr && e.pResource->close != nullptr) e.pResource->close(r, nr);
    e = CiSession_st{};
}

void OpenRequest(CiSlot_st *r, u32 resourceId, u32 spduLength)
{
    log_printf("DEBUG", "CI", "[Parse_SPDU] slot[%d] CI_SESSION_OPEN_REQUEST %04X %08X\r\n", r->u8Slot, spduLength,
               resourceId);
    u16 nr = 0;
    for (u16 i = 1; i < CI_MAX_SESSIONS && nr == 0; ++i)
        if (!r->astSessions[i].u8InUse) nr = i;
    if (nr == 0) {
        log_printf("DEBUG", "CI", "[Parse_SPDU] slot[%d] Out of Session handles\r\n", r->u8Slot);
        Send_SPDU_OpenResponse(r, CI_TCID, CI_SESSION_REFUSED, resourceId, 0);
        return;
    }
    const CIResource *res = FindResource(resourceId);
    if (res == nullptr) {
        log_printf("ERROR", "CI",
                   "[Parse_SPDU] slot[%d] CI_SESSION_OPEN_REQUEST failed (unknown/unimplemented resource)\r\n",
                   r->u8Slot);
        Send_SPDU_OpenResponse(r, CI_TCID, CI_SESSION_REFUSED, resourceId, nr);
        return;
    }
    // The verdict comes first, so the module gets one answer and no APDU
    // arrives on a session it has not seen opened.
    if (res->accept != nullptr && res->accept(r, nr) == 0) {
        log_printf("DEBUG", "CI", "[Parse_SPDU] slot[%d] Resource refused open request\r\n", r->u8Slot);
        Send_SPDU_OpenResponse(r, CI_TCID, CI_SESSION_REFUSED, resourceId, nr);
        return;
    }
    Send_SPDU_OpenResponse(r, CI_TCID, CI_SESSION_OK, resourceId, nr);
    CiSession_st &e = r->astSessions[nr];
    e.u8InUse = 1;
    e.u8TcId = CI_TCID;
    e.u16Session = nr;
    e.pResource = res;
    if (res->connect != nullptr && res->connect(r, nr) == 0) {
        // Already answered as open: the host closes it again.
        log_printf("DEBUG", "CI", "[Parse_SPDU] slot[%d] Resource refused open request\r\n", r->u8Slot);
        e = CiSession_st{};
        Send_SPDU_CloseRequest(r, CI_TCID, nr);
    }
}

}  // namespace

u32 CI_RegisterResource(const CIResource *res)
{
    if (res == nullptr) return 0;
    log_printf("DEBUG", "CI", "[CI_RegisterResource] resource ID:%06X\r\n", res->u32ResourceId);
    for (const CIResource *have : g_CiResources) {
        if (have == res) {
            log_printf("ERROR", "CI", "[CI_RegisterResource]pRes alredy registered!!\r\n");
            return 0;
        }
    }
    for (const CIResource *&slot : g_CiResources) {
        if (slot == nullptr) {
            slot = res;
            return 1;
        }
    }
    log_printf("ERROR", "CI", "[CI_RegisterResource]list full!!\r\n");
    return 0;
}

u32 CI_UnregisterResource(const CIResource *res)
{
    log_printf("DEBUG", "CI", "[CI_UnregisterResource] entry!\r\n");
    if (res == nullptr) return 0;
    for (const CIResource *&slot : g_CiResources) {
        if (slot == res) {
            slot = nullptr;
            return 1;
        }
    }
    return 0;
}

u32 CI_Init()
{
    log_printf("DEBUG", "CI", "[CI_Init] entry!\r\n");
    for (const CIResource *&slot : g_CiResources) slot = nullptr;
    std::memset(static_cast<void *>(CiSlot), 0, sizeof(CiSlot));
    for (const CIResource *res : {&ResMgr, &AppInfo, &CaSupport, &DateTime, &MMI, &Authentication, &AppInfoV2})
        CI_RegisterResource(res);
    return 1;
}

void CI_ModuleInserted(CIMaxHandle_st *handle, u8 cam)
{
    if (cam >= CI_SLOT_COUNT) return;
    CiSlot_st *r = &CiSlot[cam];
    std::memset(static_cast<void *>(r), 0, sizeof(*r));
    r->hSlotHandle = handle;
    r->u8Slot = cam;
    const u8 msg[3] = {1, 1, cam};
    SendCIMessage(r, msg, sizeof(msg));
}

void CI_ModuleRemoved(CIMaxHandle_st *handle, u8 cam)
{
    if (cam >= CI_SLOT_COUNT) return;
    CiSlot_st *r = &CiSlot[cam];
    log_printf("INFO", "CI", "[CI_ModuleRemoved] hCI->hSlotHandle(0x%08X) hCI(0x%08X) %d \r\n",
               static_cast<u32>(reinterpret_cast<uintptr_t>(r->hSlotHandle)),
               static_cast<u32>(reinterpret_cast<uintptr_t>(handle)), cam);
    // The slot's module is gone whoever's record it holds: a stale one must
    // not stay behind for the next module of the slot.
    if (r->hSlotHandle != handle)
        log_printf("ERROR", "CI", "[CI_ModuleRemoved] slot %d record of another module (0x%08X), cleared\r\n", cam,
                   static_cast<u32>(reinterpret_cast<uintptr_t>(r->hSlotHandle)));
    const u8 msg[3] = {1, 0, cam};
    SendCIMessage(r, msg, sizeof(msg));
    for (u16 nr = 0; nr < CI_MAX_SESSIONS; ++nr) {
        CiSession_st &e = r->astSessions[nr];
        if (!e.u8InUse) continue;
        if (e.pResource != nullptr && e.pResource->close != nullptr) e.pResource->close(r, nr);
        e = CiSession_st{};
    }
    std::memset(static_cast<void *>(r), 0, sizeof(*r));
}

void Parse_SPDU(CiSlot_st *r, const u8 *s, u32 length)
{
    if (r == nullptr || s == nullptr || length < 2) return;
    CI_DumpBytes("slot[%d] RX   SPDU: ", "slot[%d]%02X ", r->u8Slot, s, length);
    u32 bodyLen = 0;
    const u32 lf = CI_DecodeLengthField(s + 1, length - 1, &bodyLen);
    if (lf == 0) return;
    const u8 *body = s + 1 + lf;
    const u32 present = length - 1 - lf;  // bytes behind the length field
    auto need = [&](u32 n) {
        if (present >= n && bodyLen >= n) return true;
        log_printf("ERROR", "CI", "slot[%d] [Parse_SPDU] SPDU %02X too short (%d bytes)\r\n", r->u8Slot, s[0],
                   present);
        return false;
    };
    switch (s[0]) {
    case SPDU_DATA: {
        log_printf("DEBUG", "CI", "slot[%d] [Parse_SPDU]CI_SESSION_DATA:\r\n", r->u8Slot);
        CI_DumpBytes("", "slot[%d] %02X ", r->u8Slot, s, length);
        if (!need(2)) return;
        const u16 nr = Be16(body);
        if (nr < CI_MAX_SESSIONS && r->astSessions[nr].u8InUse) {
            const CIResource *res = r->astSessions[nr].pResource;
            if (res == nullptr) {
                log_printf("ERROR", "CI", "slot[%d] [Parse_SPDU] CI_SESSION_DATA referencing closed session\r\n",
                           r->u8Slot);
            } else if (res->data != nullptr) {
                res->data(r, nr, body + 2, present - 2);
            }
        } else {
            log_printf("ERROR", "CI", "slot[%d] [Parse_SPDU] hCI=%08X Data4Session %04X\r\n", r->u8Slot,
                       static_cast<u32>(reinterpret_cast<uintptr_t>(r)), nr);
            log_printf("ERROR", "CI", "slot[%d] [Parse_SPDU] Fatal Error, invalid Session handle\r\n", r->u8Slot);
        }
        break;
    }
    case SPDU_OPEN_REQUEST:
        if (need(4)) OpenRequest(r, Be32(body), length);
        break;
    case SPDU_OPEN_RESPONSE:
        log_printf("DEBUG", "CI", "[Parse_SPDU] slot[%d] CI_SESSION_OPEN_RESPONSE\r\n", r->u8Slot);
        break;
    case SPDU_CREATE:
        if (need(6)) log_printf("DEBUG", "CI", "slot[%d] CI_SESSION_CREATE %04X %02X\r\n", r->u8Slot, Be32(body),
                                Be16(body + 4));
        break;
    case SPDU_CREATE_RESPONSE:
        log_printf("DEBUG", "CI", "slot[%d] [Parse_SPDU]CI_SESSION_CREATE_RESPONSE\r\n", r->u8Slot);
        break;
    case SPDU_CLOSE_REQUEST: {
        log_printf("DEBUG", "CI", "slot[%d] [Parse_SPDU]CI_SESSION_CLOSE_REQUEST\r\n", r->u8Slot);
        if (!need(2)) return;
        const u16 nr = Be16(body);
        if (nr < CI_MAX_SESSIONS) {
            ReleaseSession(r, nr);
            Send_SPDU_CloseResponse(r, CI_TCID, CI_SESSION_OK, nr);
        } else {
            log_printf("ERROR", "CI", "slot[%d] [Parse_SPDU]CI is referencing invalid session handle\r\n", r->u8Slot);
        }
        break;
    }
    case SPDU_CLOSE_RESPONSE: {
        log_printf("DEBUG", "CI", "slot[%d] [Parse_SPDU]CI_SESSION_CLOSE_RESPONSE\r\n", r->u8Slot);
        if (!need(3)) return;
        const u16 nr = Be16(body + 1);
        if (nr < CI_MAX_SESSIONS) {
            ReleaseSession(r, nr);
        } else {
            log_printf("ERROR", "CI", "slot[%d] [Parse_SPDU]CI is referencing invalid session handle\r\n", r->u8Slot);
        }
        break;
    }
    default:
        log_printf("ERROR", "CI", "slot[%d] [Parse_SPDU]Unknown SPDU,Tag %02X:\r\n", r->u8Slot, s[0]);
        for (u32 i = 0; i < length; ++i) log_printf("ERROR", "CI", "slot[%d] %02X ", r->u8Slot, s[i]);
        log_printf("ERROR", "CI", "\r\n");
        break;
    }
}

void Send_SPDU_OpenResponse(CiSlot_st *r, u8 id, u8 status, u32 resourceId, u16 session)
{
    const u8 s[9] = {SPDU_OPEN_RESPONSE, 0x07, status, static_cast<u8>(resourceId >> 24),
                     static_cast<u8>(resourceId >> 16), static_cast<u8>(resourceId >> 8), static_cast<u8>(resourceId),
                     static_cast<u8>(session >> 8), static_cast<u8>(session)};
    Send_T_DataLast(r, id, s, sizeof(s));
}

void Send_SPDU_CloseResponse(CiSlot_st *r, u8 id, u8 status, u16 session)
{
    const u8 s[5] = {SPDU_CLOSE_RESPONSE, 0x03, status, static_cast<u8>(session >> 8), static_cast<u8>(session)};
    Send_T_DataLast(r, id, s, sizeof(s));
}

void Send_SPDU_CloseRequest(CiSlot_st *r, u8 id, u16 session)
{
    const u8 s[4] = {SPDU_CLOSE_REQUEST, 0x02, static_cast<u8>(session >> 8), static_cast<u8>(session)};
    Send_T_DataLast(r, id, s, sizeof(s));
}

void Send_SPDU_CreateSession(CiSlot_st *r, u8 id, u32 resourceId, u16 session)
{
    const u8 s[8] = {SPDU_CREATE, 0x06, static_cast<u8>(resourceId >> 24), static_cast<u8>(resourceId >> 16),
                     static_cast<u8>(resourceId >> 8), static_cast<u8>(resourceId), static_cast<u8>(session >> 8),
                     static_cast<u8>(session)};
    Send_T_DataLast(r, id, s, sizeof(s));
}

void Send_SPDU_Data(CiSlot_st *r, u8 id, u16 session, const u8 *apdu, u32 n, bool caPmt)
{
    if (r == nullptr || (apdu == nullptr && n > 0)) return;
    if (n + (caPmt ? 4 : 0) > CI_MAX_APDU) {
        log_printf("ERROR", "CI", "[%s:%d] error: memcpy out of range\n", "Send_SPDU_Data", 400);
        return;
    }
    u8 s[4 + CI_MAX_APDU];
    s[0] = SPDU_DATA;
    s[1] = 0x02;
    s[2] = static_cast<u8>(session >> 8);
    s[3] = static_cast<u8>(session);
    if (n > 0) std::memcpy(s + 4, apdu, n);
    Send_T_DataLong(r, id, s, n + 4, caPmt);
}
