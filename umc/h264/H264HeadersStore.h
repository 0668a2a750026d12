#pragma once
// The parameter sets and SEI messages in force, by id. Records are shared: a slice keeps the
// sets it was parsed with alive, so a set replaced while its picture is still being decoded
// lives until that picture's slices are released (and their objects used for other slices).
#include <cstdint>
#include <memory>

#include "umc/core/SharedRecord.h"
#include "umc/h264/H264Headers.h"

namespace UMC {

// A new parameter set record (see MakeSharedRecord: every slice holds its sets).
template <class T>
std::shared_ptr<T> NewParameterSet(const T& value = T())
{
    return MakeSharedRecord<T>(value);
}

class H264HeadersStore {
public:
    // The records themselves, for a holder that takes a copy only when its own differs.
    const std::shared_ptr<const H264SeqParamSet>& GetSps(int32_t id) const
    {
        return Valid(id, 32) ? sps[id] : kNone<H264SeqParamSet>;
    }
    const std::shared_ptr<const H264SeqParamSetExtension>& GetSpsExtension(int32_t id) const
    {
        return Valid(id, 32) ? spsExtension[id] : kNone<H264SeqParamSetExtension>;
    }
    const std::shared_ptr<const H264PicParamSet>& GetPps(int32_t id) const
    {
        return Valid(id, 256) ? pps[id] : kNone<H264PicParamSet>;
    }
    const H264SEIPayLoad* GetSei(int32_t type) const { return Valid(type, SEI_NONE) ? sei[type].get() : nullptr; }

    void StoreSps(std::shared_ptr<H264SeqParamSet> record) { sps[record->seq_parameter_set_id] = std::move(record); }
    void StoreSpsExtension(std::shared_ptr<H264SeqParamSetExtension> record)
    {
        spsExtension[record->seq_parameter_set_id] = std::move(record);
    }
    void StorePps(std::shared_ptr<H264PicParamSet> record) { pps[record->pic_parameter_set_id] = std::move(record); }
    void StoreSei(std::unique_ptr<H264SEIPayLoad> record)
    {
        if (Valid(record->payLoadType, SEI_NONE))
            sei[record->payLoadType] = std::move(record);
    }
    void ReleaseSei(int32_t type)
    {
        if (Valid(type, SEI_NONE))
            sei[type].reset();
    }
    void Clear()
    {
        for (auto& p : sps)
            p.reset();
        for (auto& p : spsExtension)
            p.reset();
        for (auto& p : pps)
            p.reset();
        for (auto& p : sei)
            p.reset();
    }

private:
    template <class T>
    static inline const std::shared_ptr<const T> kNone{};
    static bool Valid(int32_t id, int32_t count) { return id >= 0 && id < count; }
    std::shared_ptr<const H264SeqParamSet> sps[32];
    std::shared_ptr<const H264SeqParamSetExtension> spsExtension[32];
    std::shared_ptr<const H264PicParamSet> pps[256];
    std::unique_ptr<H264SEIPayLoad> sei[SEI_NONE];
};

} // namespace UMC
