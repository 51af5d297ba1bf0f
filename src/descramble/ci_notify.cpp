// The CI stack's notifications: module state and name, CA systems, and the
// MMI objects that fill the record the web reads.
#include "board/cardtype.h"
#include "core/log.h"
#include "descramble/ci.h"
#include "descramble/ci_manager.h"
#include "descramble/ci_mmi.h"
#include "descramble/ci_transport.h"
#include "tsmodel/store.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr u32 MSG_TEXT_START = 6;
constexpr u32 CONSOLE_WIDTH = 42;
constexpr u32 QXCI_TSMODEL_LOCK_MS = 5000;

// Copies the texts from byte 6 on into the record: each zero byte opens the
// next text. Texts that do not fit whole in the area or the offset list are
// left out, so every kept text ends in its zero byte. Holds the status lock.
void CopyTexts(MMIInfo_st &m, const u8 *data, u32 length, u32 *textCount)
{
    std::memset(m.acText, 0, sizeof(m.acText));
    std::memset(m.au16Offset, 0, sizeof(m.au16Offset));
    u32 texts = 1;
    u32 whole = 0;  // texts kept with their zero byte
    u32 kept = 0;  // bytes up to and with the zero of the last whole text
    const u32 n = length > MSG_TEXT_START ? length - MSG_TEXT_START : 0;
    for (u32 p = 0; p < n; ++p) {
        const u8 b = data[MSG_TEXT_START + p];
        if (p >= MMI_TEXT_AREA - 1) break;
        m.acText[p] = static_cast<char>(b);
        if (b != 0) continue;
        kept = p + 1;
        ++whole;
        if (texts >= MMI_TEXT_COUNT) break;
        m.au16Offset[texts++] = static_cast<u16>(p + 1);
    }
    std::memset(m.acText + kept, 0, sizeof(m.acText) - kept);
    // Offsets past the kept part point at the empty end.
    for (u32 i = 1; i < MMI_TEXT_COUNT; ++i)
        if (m.au16Offset[i] > kept) m.au16Offset[i] = static_cast<u16>(kept);
    *textCount = whole;
}

void LogTexts(const MMIInfo_st &m, u32 items)
{
    auto at = [&](u32 k) { return m.acText + (m.au16Offset[k] < MMI_TEXT_AREA ? m.au16Offset[k] : MMI_TEXT_AREA - 1); };
    log_printf("DEBUG", "CI", "title    :    %s \r\n", m.acText);
    log_printf("DEBUG", "CI", "sub_title:    %s \r\n", at(1));
    for (u32 i = 0; i < items && 3 + i < MMI_TEXT_COUNT; ++i) log_printf("DEBUG", "CI", "items    :    %s \r\n", at(3 + i));
    log_printf("DEBUG", "CI", "button   :    %s \r\n\r\n", at(2));
}

}  // namespace

u32 QXCI_GUIMessageBox(const char *text)
{
    if (text == nullptr) return QXCI_ERROR_PARAMS;
    char line[CONSOLE_WIDTH + 1] = {};
    u32 i = 0;
    for (; i < CONSOLE_WIDTH && text[i] != '\0' && text[i] != '\r' && text[i] != '\n'; ++i) line[i] = text[i];
    std::printf("%s \r\n", line);
    return 0;
}

u32 QXCI_AutoUpdateModule(u8 cam)
{
    // The update reads the TS model: take its lock first (before the CAM
    // update lock), but never wait on an edit for ever on the CAM thread.
    if (TSP_MutexHeldByCaller()) {
        QXCI_UpdateSetting(cam);
        return 0;
    }
    if (!TSP_MutexLockFor(QXCI_TSMODEL_LOCK_MS)) {
        log_printf("ERROR", "CI", "[%s:%d] TS model busy, CAM%d not updated\r\n", __func__, __LINE__, cam);
        return 1;
    }
    QXCI_UpdateSetting(cam);
    TSP_MutexUnlock();
    return 0;
}

u32 QXCI_GUIParseMenu(u8 slot, const u8 *data, u32 length)
{
    MMIInfo_st copy;
    u32 texts = 0;
    {
        std::lock_guard lk(QXCI_StatusLock());
        MMIInfo_st &m = g_stMMIInfo;
        m.u8Slot = slot;
        const u8 choices = length > 5 ? data[5] : 3;
        m.u8ItemNum = static_cast<u8>(choices >= 3 ? choices - 3 : 0);
        m.au16Offset[0] = 0;
        CopyTexts(m, data, length, &texts);
        // Only the choices whose texts were kept count.
        if (texts < 3u + m.u8ItemNum) m.u8ItemNum = static_cast<u8>(texts > 3 ? texts - 3 : 0);  // whole texts
        copy = m;
    }
    LogTexts(copy, copy.u8ItemNum);
    return 0;
}

u32 QXCI_GUIParseEnquiry(u8 slot, const u8 *data, u32 length)
{
    MMIInfo_st copy;
    {
        std::lock_guard lk(QXCI_StatusLock());
        MMIInfo_st &m = g_stMMIInfo;
        m.u8Slot = slot;
        m.u8Blind = length > 4 ? (data[4] & 1) : 0;
        m.u8AnswerLen = length > 5 ? data[5] : 0;
        g_u8MMI_AnswerTextLen = m.u8AnswerLen;
        m.u8ItemNum = 0;
        u32 texts = 0;
        CopyTexts(m, data, length, &texts);
        // The prompt is the only text: subtitle and bottom text are empty.
        const u16 end = static_cast<u16>(std::strlen(m.acText));
        for (u32 i = 1; i < MMI_TEXT_COUNT; ++i) m.au16Offset[i] = end;
        copy = m;
    }
    LogTexts(copy, 0);
    return 0;
}

int QXCI_GUIParseMessage(u8 slot, const u8 *data, u32 length)
{
    if (slot >= CI_SLOT_COUNT) {
        log_printf("ERROR", "CI", "[QXCI_GUIParseMessage] u8Slot(%d), --PARAMS INVALID!!!! \r\n", slot);
        return QXCI_ERROR_PARAMS;
    }
    if (data == nullptr || length < 1) {
        log_printf("ERROR", "CI", "pucData(%08X), nDataLen(%d), --PARAMS INVALID!!!! \r\n",
                   static_cast<u32>(reinterpret_cast<uintptr_t>(data)), length);
        return QXCI_ERROR_PARAMS;
    }
    {
        std::lock_guard lk(QXCI_StatusLock());
        bIsInputPINOperate = 0;
        g_stMMIInfo.u8MsgType = data[0];
        g_stMMIInfo.s16MsgLen = static_cast<s16>(length);
        g_stMMIInfo.u8Slot = slot;
    }
    auto flagNew = [] {
        {
            std::lock_guard lk(QXCI_StatusLock());
            g_stMMIInfo.u8NewFlag = 1;
        }
        QXCI_MMIContentCond().notify_all();
    };
    switch (data[0]) {
    case CI_MSG_NONE:
        log_printf("DEBUG", "CI", "[QXCI_GUIParseMessage] CI_MSG_NONE: \r\n");
        break;
    case CI_MSG_CI_INFO:
        log_printf("DEBUG", "CI", "[QXCI_GUIParseMessage] CI_MSG_CI_INFO: \r\n");
        QXCI_GUIParseCIInfo(data);
        break;
    case CI_MMI_MENU: {
        log_printf("DEBUG", "CI", "[QXCI_GUIParseMessage] CI_MMI_MENU: \r\n");
        QXCI_GUIParseMenu(slot, data, length);
        u8 level = 0;
        {
            std::lock_guard lk(QXCI_StatusLock());
            level = g_u8MMI_CurrentMenuLevel[slot];
        }
        if (level == MMI_LEVEL_CLOSED) {
            log_printf("INFO", "CI", "[QXCI_GUIParseMessage] Slot:%d, no user operate mmi, force close!\r\n", slot);
            CI_MMI_Close(slot);
        } else {
            flagNew();
        }
        break;
    }
    case CI_MMI_LIST:
        log_printf("DEBUG", "CI", "[QXCI_GUIParseMessage] CI_MMI_LIST: \r\n");
        QXCI_GUIParseMenu(slot, data, length);
        flagNew();
        break;
    case CI_MMI_TEXT:
        log_printf("DEBUG", "CI", "[QXCI_GUIParseMessage] CI_MMI_TEXT: \r\n");
        flagNew();
        break;
    case CI_MMI_REQUEST_INPUT:
        log_printf("DEBUG", "CI", "[QXCI_GUIParseMessage] CI_MMI_REQUEST_INPUT: \r\n");
        QXCI_GUIParseEnquiry(slot, data, length);
        {
            std::lock_guard lk(QXCI_StatusLock());
            bIsInputPINOperate = 1;
        }
        flagNew();
        break;
    case CI_MMI_CLOSE_MMI_IMM: {
        log_printf("DEBUG", "CI", "[QXCI_GUIParseMessage] CI_MMI_CLOSE_MMI_IMM: \r\n");
        std::lock_guard lk(QXCI_StatusLock());
        g_u8MMI_CurrentMenuLevel[slot] = MMI_LEVEL_CLOSED;
        break;
    }
    case CI_MMI_CA_PMT_REPLY:
        log_printf("DEBUG", "CI", "[QXCI_GUIParseMessage] CI_MMI_CA_PMT_REPLY: \r\n");
        break;
    default:
        log_printf("ERROR", "CI", "[QXCI_GUIParseMessage] UNKNOW CI MESSAGE TYPE(%d), PLEASE CHECK!!!! \r\n", data[0]);
        break;
    }
    return 0;
}

int QXCI_MessageCallback(u8 slot, const u8 *data, u32 length)
{
    if (data == nullptr || length < 1) return -1;
    return QXCI_GUIParseMessage(slot, data, length);
}
