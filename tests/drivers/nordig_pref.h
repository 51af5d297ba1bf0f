#pragma once
// The NorDig reference levels (Pref, dBm) both terrestrial demodulators'
// strength indexes use, as the reference tables give them.
#include "core/types.h"

#include <utility>

namespace nordig {

// [constellation QPSK, 16-QAM, 64-QAM][code rate 1/2 2/3 3/4 5/6 7/8]
inline constexpr s32 kDvbtPref[3][5] = {
    {-93, -91, -90, -89, -88}, {-87, -85, -84, -83, -82}, {-82, -80, -78, -77, -76}};
// [modulation][code rate as the chips code it: 1/2 3/5 2/3 3/4 4/5 5/6 1/3 2/5]
inline constexpr s32 kDvbt2Pref[4][8] = {{-96, -95, -94, -93, -92, -92, -101, -100},
                                         {-91, -89, -88, -87, -86, -86, -96, -95},
                                         {-86, -85, -83, -82, -81, -80, -93, -92},
                                         {-82, -80, -78, -76, -75, -74, -89, -88}};
// An RF level this far above Pref and the SSI it gives (4P + 10).
inline constexpr std::pair<s32, u32> kAbovePref[2] = {{10, 50}, {9, 46}};

}  // namespace nordig
