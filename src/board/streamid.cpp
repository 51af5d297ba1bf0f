/*
 * Converts between the card's channel numbers and FPGA stream numbers by a base that depends on
 * the tuner type, which is asked for on each call.
 */
#include "board/streamid.h"

#include "board/cardtype.h"

namespace {
u16 InputBase() { return Tuner_GetTunerType() == TUNER_TYPE_DVBS2FTA ? 248 : 252; }
}  // namespace

u16 TSP_InputChannel2StreamID(u16 u16Channel) { return static_cast<u16>(u16Channel + InputBase()); }

u16 TSP_StreamID2InputChannel(u16 u16StreamID)
{
    // With base 252, stream 253 is channel 1; a number below the base comes back unchanged.
    const u16 base = InputBase();
    return u16StreamID >= base ? static_cast<u16>(u16StreamID - base) : u16StreamID;
}

u16 TSP_CICamIndex2StreamID(u16 u16CamIndex)
{
    const TunerType type = Tuner_GetTunerType();
    const u16 base = type == TUNER_TYPE_CAM || type == TUNER_TYPE_CAM2 ? 252 : 250;
    return static_cast<u16>(u16CamIndex + base);
}

u16 TSP_OutputChannel2StreamID(u16 u16OutChannel)
{
    // 64 and 65 become 250 and 251.
    if ((Tuner_IsDVBS2CI01() == 1 || Tuner_IsABSCI() == 1) && (u16OutChannel == 64 || u16OutChannel == 65))
        return static_cast<u16>(u16OutChannel + 186);
    return u16OutChannel;
}
