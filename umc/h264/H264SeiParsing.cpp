// Supplemental enhancement information: one message at a time, payloads bounded by the unit.
#include "umc/h264/H264Bitstream.h"
#include "umc/h264/H264Headers.h"

namespace UMC {

namespace {

// Reads the type and size of a message, passes the payload to the parser for its type, then
// returns to the payload's start and skips it by its declared size. The position afterwards
// therefore does not depend on how much a parser consumed. Types without a parser here are skipped
// the same way, with only their type and size recorded. Picture timing also needs the sequence
// parameter set, which supplies its field lengths.
constexpr int kNumClockTS[9] = {1, 1, 1, 2, 2, 3, 3, 2, 3};

// Each 0xFF byte adds 255 and the first other byte ends the number: FF FF 0A gives 255 + 255 + 10
// = 520. The check on BytesLeft ends the loop when the data runs out.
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
    // Without the sequence set the field lengths are unknown, so the timing stays as Reset left
    // it.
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
        payload.pic_timing.clock_timestamp_flag[i] = static_cast<uint8_t>(bs.Get1Bit());
        if (!payload.pic_timing.clock_timestamp_flag[i])
            continue;
        H264SEIPayLoad::ClockTimestamp& ts = payload.pic_timing.clock_timestamp[i];
        ts.ct_type = static_cast<uint8_t>(bs.GetBits(2));
        ts.nuit_field_based_flag = static_cast<uint8_t>(bs.Get1Bit());
        ts.counting_type = static_cast<uint8_t>(bs.GetBits(5));
        ts.full_timestamp_flag = static_cast<uint8_t>(bs.Get1Bit());
        ts.discontinuity_flag = static_cast<uint8_t>(bs.Get1Bit());
        ts.cnt_dropped_flag = static_cast<uint8_t>(bs.Get1Bit());
        ts.n_frames = static_cast<uint8_t>(bs.GetBits(8));
        // A full timestamp carries all three values. Otherwise each is announced by its own flag,
        // and minutes can follow only seconds, hours only minutes.
        if (ts.full_timestamp_flag) {
            ts.seconds_value = static_cast<uint8_t>(bs.GetBits(6));
            ts.minutes_value = static_cast<uint8_t>(bs.GetBits(6));
            ts.hours_value = static_cast<uint8_t>(bs.GetBits(5));
        } else if (bs.Get1Bit()) {
            ts.seconds_value = static_cast<uint8_t>(bs.GetBits(6));
            if (bs.Get1Bit()) {
                ts.minutes_value = static_cast<uint8_t>(bs.GetBits(6));
                if (bs.Get1Bit())
                    ts.hours_value = static_cast<uint8_t>(bs.GetBits(5));
            }
        }
        // Without HRD parameters the offset has 24 bits.
        const bool hrd = vui.nal_hrd_parameters_present_flag || vui.vcl_hrd_parameters_present_flag;
        const uint32_t length = hrd ? sps->hrd.time_offset_length : 24;
        if (length) {
            // i(v): two's complement in `length` bits.
            const uint32_t raw = bs.GetBits(length);
            // With 24 bits, raw 0xFFFFFE has its top bit set, and subtracting 2^24 gives -2. At 32
            // bits the cast alone does it, as a shift by 32 would be undefined.
            ts.time_offset = length < 32 && (raw >> (length - 1)) ? static_cast<int32_t>(raw - (uint32_t{1} << length))
                                                                 : static_cast<int32_t>(raw);
        }
    }
}

void ParseRegisteredUserData(H264Bitstream& bs, H264SEIPayLoad& payload)
{
    int32_t header = 1;
    const uint32_t country = bs.GetBits(8);
    uint32_t extension = 0;
    if (country == 0xFF) {
        extension = bs.GetBits(8);
        header = 2;
    }
    // A payload too short for its own header holds no user data.
    if (payload.payLoadSize < header) {
        payload.payLoadType = SEI_NONE;
        return;
    }
    payload.user_data_registered.itu_t_t35_country_code = static_cast<uint8_t>(country);
    payload.user_data_registered.itu_t_t35_country_code_extension_byte = static_cast<uint8_t>(extension);
    // The header is one byte, or two when the country code is 0xFF. The size was already bounded
    // by the bytes left in the unit, which limits this allocation too.
    const int32_t count = payload.payLoadSize - header;
    payload.user_data.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        payload.user_data[i] = static_cast<uint8_t>(bs.GetBits(8));
}

// Returns -1 for values it does not accept. ParseSEI hands that on only after skipping the
// payload, so the caller can go on with the next message.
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
    // The sign is tested first, because a negative count cast to unsigned would let a huge size
    // pass.
    if (BytesLeft() < 0 || payloadSize > static_cast<uint32_t>(BytesLeft()))
        throw h264_exception(UMC_ERR_INVALID_STREAM);
    payload.payLoadSize = static_cast<int32_t>(payloadSize);
    // Types from SEI_NONE up are folded into it, so they reach the default case and are skipped.
    payload.payLoadType = type >= SEI_NONE ? SEI_NONE : static_cast<int32_t>(type);

    const uint32_t* word;
    int32_t bit;
    // Saved after type and size, so it marks the first payload byte.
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
