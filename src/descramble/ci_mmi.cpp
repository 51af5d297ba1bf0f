// MMI host commands and the web's command entry.
#include "descramble/ci_mmi.h"

#include "core/log.h"
#include "descramble/ci_manager.h"
#include "descramble/ci_session.h"
#include "descramble/ci_transport.h"

#include <chrono>
#include <cstring>

MMIInfo_st g_stMMIInfo = {};
u8 g_u8MMI_CurrentMenuLevel[2] = {MMI_LEVEL_CLOSED, 0};
u8 g_u8MMI_AnswerTextLen = 4;
u8 g_u8MMI_PINCode[MMI_PIN_LEN] = {};
u8 bIsInputPINOperate = 0;

namespace {

constexpr u8 ENTER_MENU[4] = {0x9F, 0x80, 0x22, 0x00};
constexpr u8 CLOSE_MMI[4] = {0x9F, 0x88, 0x00, 0x00};
constexpr u32 MAX_ANSWER = 256;

// The slot's MMI session, 0 when none is open.
u16 MmiSession(u8 slot)
{
    const CiSlot_st &r = CiSlot[slot];
    const u16 nr = r.u16MmiSession;
    return nr != 0 && nr < CI_MAX_SESSIONS && r.astSessions[nr].u8InUse ? nr : 0;
}

void SendOnMmi(u8 slot, const u8 *apdu, u32 n)
{
    const u16 nr = MmiSession(slot);
    if (nr == 0) {
        log_printf("ERROR", "CI", "[MMI] slot%d has no MMI session, nothing sent\r\n", slot);
        return;
    }
    CiSlot_st *r = &CiSlot[slot];
    Send_SPDU_Data(r, r->astSessions[nr].u8TcId, nr, apdu, n);
}

}  // namespace

void CI_MMI_EnterMenu(u8 slot)
{
    if (slot > 1) return;
    CiSlot_st *r = &CiSlot[slot];
    log_printf("DEBUG", "CI", "[CI_EnterMenu] slot index: %d ,AppInfoSession %04X\r\n", slot, r->u16AppInfoSession);
    const u16 nr = r->u16AppInfoSession;
    if (nr == 0 || nr >= CI_MAX_SESSIONS || !r->astSessions[nr].u8InUse) {
        log_printf("ERROR", "CI", "[CI_EnterMenu] BAD PARAMS, WAIT FOR INIT SUCCESS!!\r\n");
        return;
    }
    Send_SPDU_Data(r, r->astSessions[nr].u8TcId, nr, ENTER_MENU, sizeof(ENTER_MENU));
}

void CI_MMI_AnswerMenu(u8 slot, u8 choice)
{
    if (slot > 1) return;
    log_printf("DEBUG", "CI", "[CI_MMI_AnswerMenu] slot index: %d,choice: %d\r\n", slot, choice);
    const u8 apdu[5] = {0x9F, 0x88, 0x0B, 0x01, choice};
    SendOnMmi(slot, apdu, sizeof(apdu));
}

void CI_MMI_AnswerInput(u8 slot, const u8 *text, u32 n)
{
    if (slot > 1) return;
    log_printf("DEBUG", "CI", "[CI_MMI_AnswerInput] entry!\r\n");
    if (n > MAX_ANSWER) n = MAX_ANSWER;
    u8 apdu[8 + MAX_ANSWER] = {0x9F, 0x88, 0x08};
    u32 at = 3;
    if (text == nullptr) {
        log_printf("DEBUG", "CI", "[CI_MMI_AnswerInput] sending cancel message\r\n");
        apdu[at++] = 1;
        apdu[at++] = 0;
        SendOnMmi(slot, apdu, at);
        return;
    }
    log_printf("DEBUG", "CI", "[CI_MMI_AnswerInput] sending answer message\r\n");
    const u32 len = n + 1;
    if (len < 0x80) {
        apdu[at++] = static_cast<u8>(len);
    } else if (len < 0x100) {
        apdu[at++] = 0x81;
        apdu[at++] = static_cast<u8>(len);
    } else {
        apdu[at++] = 0x82;
        apdu[at++] = static_cast<u8>(len >> 8);
        apdu[at++] = static_cast<u8>(len);
    }
    apdu[at++] = 1;
    std::memcpy(apdu + at, text, n);
    SendOnMmi(slot, apdu, at + n);
}

void CI_MMI_Close(u8 slot)
{
    if (slot > 1) return;
    log_printf("DEBUG", "CI", "[CI_MMI_Close] slot index: %d\r\n", slot);
    SendOnMmi(slot, CLOSE_MMI, sizeof(CLOSE_MMI));
}

namespace {

void ClearRecord()
{
    std::lock_guard lk(QXCI_StatusLock());
    g_stMMIInfo = MMIInfo_st{};
}

// Waits for content that arrived since the record was last cleared.
u8 WaitContent(u8 slot, u32 waitMs)
{
    const bool inserted = QXCI_IsModuleInserted(slot) != 0;
    const bool inited = QXCI_IsModuleInited(slot) != 0;
    std::unique_lock lk(QXCI_StatusLock());
    if (!inserted) {
        g_stMMIInfo.u8Status = MMI_STATUS_NO_MODULE;
        return MMI_STATUS_NO_MODULE;
    }
    if (!inited) {
        g_stMMIInfo.u8Status = MMI_STATUS_NOT_READY;
        return MMI_STATUS_NOT_READY;
    }
    if (g_u8MMI_CurrentMenuLevel[slot] == MMI_LEVEL_CLOSED) {
        g_stMMIInfo.u8Status = MMI_STATUS_CLOSED;
        return MMI_STATUS_CLOSED;
    }
    const bool got = QXCI_MMIContentCond().wait_for(lk, std::chrono::milliseconds(waitMs),
                                                    [] { return g_stMMIInfo.u8NewFlag != 0; });
    g_stMMIInfo.u8Status = got ? MMI_STATUS_OK : MMI_STATUS_NO_CONTENT;
    return g_stMMIInfo.u8Status;
}

}  // namespace

u8 QXCI_MMI_UpdateInfo(u8 slot, u32 waitMs)
{
    if (slot > 1) return MMI_STATUS_BAD_SLOT;
    ClearRecord();
    return WaitContent(slot, waitMs);
}

MMIInfo_st QXCI_MMI_GetMenuInfo()
{
    log_printf("INFO", "CI", "[MMI] QXCI_MMI_GetMenuInfo() \r\n");
    std::lock_guard lk(QXCI_StatusLock());
    return g_stMMIInfo;
}

u8 QXCI_MMI_CommandProcess(u8 slot, u8 command, const char *text, u32 textSize, u32 waitMs)
{
    if (slot > 1) {
        log_printf("ERROR", "CI", "[MMI] QXCI_ERROR_PARAMS slot bad params(%d)!\r\n", slot);
        return MMI_STATUS_BAD_SLOT;
    }
    if (!QXCI_SYSIsModuleStillPlugged(slot)) {
        QXCI_MMI_UpdateInfo(slot, waitMs);
        log_printf("ERROR", "CI", "[MMI] QXCI_ERROR_NO_INSERT slot%d no inserted!\r\n", slot);
        return MMI_STATUS_NO_MODULE;
    }
    // Cleared before the command goes out: only the module's answer counts.
    ClearRecord();
    u8 level = 0;
    u32 answerLen = 0;
    {
        std::lock_guard lk(QXCI_StatusLock());
        if (bIsInputPINOperate) command = 32;
        level = g_u8MMI_CurrentMenuLevel[slot];
        // An answer length of 0xFF asks for a text of any length.
        answerLen = g_u8MMI_AnswerTextLen == 0xFF ? MMI_PIN_LEN - 1 : g_u8MMI_AnswerTextLen;
        std::memset(g_u8MMI_PINCode, 0, sizeof(g_u8MMI_PINCode));
        if (text != nullptr) {
            u32 n = 0;
            while (n < answerLen && n < textSize && text[n] != '\0') ++n;
            std::memcpy(g_u8MMI_PINCode, text, n);
            if (g_u8MMI_AnswerTextLen == 0xFF) answerLen = n;
        }
    }
    log_printf("INFO", "CI", "[MMI] =========  slot:%d, cmm: %d =========\r\n", slot, command);
    const bool open = level != MMI_LEVEL_CLOSED;
    auto setLevel = [slot](u8 l) {
        std::lock_guard lk(QXCI_StatusLock());
        g_u8MMI_CurrentMenuLevel[slot] = l;
    };
    switch (command) {
    case 0:
        if (level == MMI_LEVEL_CLOSED) {
            log_printf("INFO", "CI", "[MMI] QXCI_MMI_CTRL_ENTER_MENU Enter Menu.\r\n");
            setLevel(MMI_LEVEL_OPEN);
            CI_MMI_EnterMenu(slot);
        } else {
            log_printf("INFO", "CI", "[MMI] QXCI_MMI_CTRL_ENTER_MENU Exit Menu. \r\n");
            setLevel(MMI_LEVEL_CLOSED);
            CI_MMI_Close(slot);
        }
        break;
    case 1:
        log_printf("INFO", "CI", "[MMI] QXCI_MMI_CTRL_ESCAPE \r\n");
        if (open) CI_MMI_AnswerMenu(slot, 0);
        break;
    case 2:
        log_printf("INFO", "CI", "[MMI] QXCI_MMI_CTRL_0_CANCELED_PREV_MENU \r\n");
        if (open) CI_MMI_AnswerMenu(slot, 0);
        break;
    case 32: {
        u8 pin[MMI_PIN_LEN];
        {
            std::lock_guard lk(QXCI_StatusLock());
            bIsInputPINOperate = 0;
            std::memcpy(pin, g_u8MMI_PINCode, sizeof(pin));
            // Queued below: the answer does not stay in the shared buffer.
            std::memset(g_u8MMI_PINCode, 0, sizeof(g_u8MMI_PINCode));
        }
        log_printf("INFO", "CI", "[MMI] QXCI_MMI_CTRL_ANSWER length %u\r\n", answerLen);
        CI_MMI_AnswerInput(slot, pin, answerLen);
        std::memset(pin, 0, sizeof(pin));
        break;
    }
    case 34:
    case 35:
    case 36:
    case 37:
        log_printf("INFO", "CI", "[MMI] QXCI_MMI_CTRL_ARROW_LEFT \r\n");
        break;
    case 38:
        log_printf("INFO", "CI", "[MMI] QXCI_MMI_CTRL_CANCEL_ACTION \r\n");
        if (open) CI_MMI_AnswerMenu(slot, 0);
        break;
    case 39:
        log_printf("INFO", "CI", "[MMI] QXCI_MMI_CTRL_DEFAULT_ACTION \r\n");
        break;
    case 48:
        if (open) {
            log_printf("INFO", "CI", "[MMI] QXCI_MMI_CLOSE \r\n");
            setLevel(MMI_LEVEL_CLOSED);
            CI_MMI_Close(slot);
        }
        break;
    default:
        if (command >= 3 && command <= 31 && open) {
            log_printf("INFO", "CI", "[MMI] Anser Menu %d \r\n", command - 2);
            CI_MMI_AnswerMenu(slot, static_cast<u8>(command - 2));
        }
        break;
    }
    return WaitContent(slot, waitMs);
}
