// Supplemental enhancement information: one message at a time, payloads bounded by the unit.
#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264Headers.h"

namespace UMC {

namespace {

constexpr int kNumClockTS[9] = {1, 1, 1, 2, 2, 3, 3, 2, 3};

uint32_t ReadSeiNumber(H264Bitstream& bs)
{
    uint32_t value = 0;
    while (bs.BytesLeft() > 0 && bs.PeekBits(8) == 0xFF) {
        bs.GetBits(8);
        value += 255;
    }
    return value + bs.GetBits(8);
}

void ParsePicTiming(H264Bitstream& bs, const H264SeqParamSet* sps, H264SEIPayLoad& payload)
{
    if (!sps)
        return;
    const VuiFields& vui = sps->vui;
    if (vui.nal_hrd_parameters_present_flag || vui.vcl_hrd_parameters_present_flag) {
        payload.pic_timing.cpb_removal_delay = bs.GetBits(sps->hrd.cpb_removal_delay_length);
        payload.pic_timing.dpb_output_delay = bs.GetBits(sps->hrd.dpb_output_delay_length);
    }
    if (!vui.pic_struct_present_flag)
        return;
    const int32_t picStruct = static_cast<int32_t>(bs.GetBits(4));
    payload.pic_timing.pic_struct = picStruct;
    // Reserved structures carry no clock timestamps we could place.
    if (picStruct > 8)
        return;
    payload.pic_timing.numClockTS = kNumClockTS[picStruct];
    for (int i = 0; i < kNumClockTS[picStruct]; ++i) {
        if (!bs.Get1Bit())
            continue;
        bs.GetBits(2 + 1 + 5);
        const bool full = bs.Get1Bit() != 0;
        bs.GetBits(1 + 1 + 8);
        if (full) {
            bs.GetBits(6 + 6 + 5);
        } else if (bs.Get1Bit()) {
            bs.GetBits(6);
            if (bs.Get1Bit()) {
                bs.GetBits(6);
                if (bs.Get1Bit())
                    bs.GetBits(5);
            }
        }
        if (sps->hrd.time_offset_length)
            bs.GetBits(sps->hrd.time_offset_length);
    }
}

void ParseRegisteredUserData(H264Bitstream& bs, H264SEIPayLoad& payload)
{
    int32_t header = 1;
    const uint32_t country = bs.GetBits(8);
    if (country == 0xFF) {
        bs.GetBits(8);
        header = 2;
    }
    // A payload too short for its own header holds no user data.
    if (payload.payLoadSize < header) {
        payload.payLoadType = SEI_NONE;
        return;
    }
    const int32_t count = payload.payLoadSize - header;
    payload.user_data.assign(static_cast<size_t>(count) + 1, 0);
    for (int32_t i = 0; i < count; ++i)
        payload.user_data[i] = static_cast<uint8_t>(bs.GetBits(8));
}

int32_t ParseRecoveryPoint(H264Bitstream& bs, H264SEIPayLoad& payload)
{
    const uint32_t count = bs.GetVLCElementU();
    payload.recovery_point.recovery_frame_cnt = count;
    if ((count & 0xFF) >= 17)
        return -1;
    payload.recovery_point.exact_match_flag = static_cast<uint8_t>(bs.Get1Bit());
    payload.recovery_point.broken_link_flag = static_cast<uint8_t>(bs.Get1Bit());
    payload.recovery_point.changing_slice_group_idc = static_cast<uint8_t>(bs.GetBits(2));
    return payload.recovery_point.changing_slice_group_idc == 3 ? -1 : 0;
}

} // namespace

int32_t H264Bitstream::ParseSEI(const H264SeqParamSet* sps, H264SEIPayLoad& payload)
{
    const uint32_t type = ReadSeiNumber(*this);
    const uint32_t payloadSize = ReadSeiNumber(*this);
    payload.Reset();
    if (BytesLeft() < 0 || payloadSize > static_cast<uint32_t>(BytesLeft()))
        throw h264_exception(UMC_ERR_INVALID_STREAM);
    payload.payLoadSize = static_cast<int32_t>(payloadSize);
    payload.payLoadType = type >= SEI_NONE ? SEI_NONE : static_cast<int32_t>(type);

    const uint32_t* word;
    int32_t bit;
    GetState(&word, &bit);
    int32_t result = 0;
    switch (payload.payLoadType) {
    case SEI_PIC_TIMING_TYPE:
        ParsePicTiming(*this, sps, payload);
        break;
    case SEI_USER_DATA_REGISTERED_TYPE:
        ParseRegisteredUserData(*this, payload);
        break;
    case SEI_RECOVERY_POINT_TYPE:
        result = ParseRecoveryPoint(*this, payload);
        break;
    default:
        break;
    }
    SetState(word, bit);
    for (uint32_t i = 0; i < payloadSize; ++i)
        GetBits(8);
    return result;
}

} // namespace UMC
