#pragma once
// The CI parameter file "/ombrix_data/CI_param.json": the CAM manager's
// settings together with the scan settings, the CAT builder's and the EIT
// board link's, one flat JSON object written from the key table.
#include "core/types.h"

constexpr const char *CI_PARAM_FILE = "/ombrix_data/CI_param.json";
constexpr u32 CI_PARAM_KEY_COUNT = 20;
constexpr u8 CI_PARAM_NUMBER = 0;
constexpr u8 CI_PARAM_BOOL = 1;
constexpr u32 CAM_MAX_BITRATE_DEFAULT = 3;

struct CIParm_st {
    u32 ReconstructCAdesc;
    u32 CApmtVerUse;
};

extern CIParm_st CIparm;
extern u8 g_CopyCaDescriptor;
extern u8 g_autoResetCiFlag[2];
extern u16 g_u16MaxResetNumber[2];
extern u16 g_u16ResetCount[2];
extern u8 g_u8CatAutoUpdateFlag[2];
extern u16 g_u16CatAutoUpdateTime[2];
extern u32 u32MaxBitrate[2];

// One row of the key table: a key, its kind, and how the setting is read and
// written (a value read from the file is cut to the width and put through
// the setting's own range before it is stored).
struct CIParamKey_st {
    char key[32];
    u8 kind;
    u32 (*get)();
    void (*put)(u32 value);
};
extern const CIParamKey_st caJasonParam[CI_PARAM_KEY_COUNT];

// Writes the file from the key table; 0, 4 bad input, 1 cannot write.
u32 QXCI_saveCIparam();
// Reads the file into the settings; a missing file gets the defaults
// (QXCI_parameterInit's result); 0, or 4 when the text is not JSON.
u32 QXCI_restoreCIparam();
// Defaults into every setting of the file but the maximum bit-rates, the
// auto-scan flag, the EIT enable flag and the scan standard; clears both
// reset counts; saves.
u32 QXCI_parameterInit();
