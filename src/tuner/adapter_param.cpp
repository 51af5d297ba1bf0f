// Parameter files of the per-standard tuner adapters.
#include "tuner/adapter_param.h"

#include "board/param.h"
#include "core/log.h"
#include "scan/bitrate.h"
#include "tuner/tuner.h"

u32 Tuner_RestoreParamFile(const char *path, void *records, u32 size, u32 *verify)
{
    const u32 check = PARAMS_VerifyConfigFiles(path, size);
    if (verify != nullptr) {
        *verify = check;
    }
    if (check == PARAM_VERIFY_OK) {
        const u32 enErrCode = PARAM_ReadFile(path, records, size);
        if (enErrCode != PARAM_OK) {
            log_printf("INFO", "TUNER", "[%s:%d] PARAM_ReadFile error,enErrCode[%08X]\r\n\r\n", __func__, __LINE__,
                       enErrCode);
        }
        return TUNER_RESTORE_LOADED;
    }
    if (check == PARAM_VERIFY_BAD || check == PARAM_VERIFY_SIZE) {
        return TUNER_RESTORE_DEFAULTS;
    }
    return TUNER_RESTORE_NONE;
}

u32 Tuner_StoreParamFile(const char *path, const void *records, u32 size, bool shortForm)
{
    const u32 enErrCode = PARAM_WriteFile(path, records, size);
    if (enErrCode != PARAM_OK) {
        if (shortForm) {
            log_printf("ERROR", "TSP", "[%s:%d]PARAM_WriteFile error,enErrCode[%08X]\r\n", __func__, __LINE__,
                       enErrCode);
        } else {
            log_printf("ERROR", "TUNER", "[%s:%d] [%s:%d]PARAM_WriteFile error,enErrCode[%08X]\r\n\r\n", __func__,
                       __LINE__, __func__, __LINE__, enErrCode);
        }
    }
    return 0;
}

void Tuner_FillBitrates(u8 port, TunerStatus *status)
{
    TSBitrate_st rate{};
    if (Bitrate_GetInputBitrateInfo(port, &rate) == 0) {
        status->u32TotalBitrate = rate.u32TotalBitrate;
        status->u32EffectiveBitrate = rate.u32EffectiveBitrate;
    }
}
