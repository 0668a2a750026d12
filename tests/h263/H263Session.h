#pragma once
// Test support: one H.263 decoder driven picture by picture in decoding order, its output
// picture, and the frames of its enhancement layers.
#include <cstdint>
#include <vector>

#include "tests/h263/H263ReferenceWarp.h"
#include "umc/core/BorderedFrame.h"
#include "umc/core/VideoData.h"
#include "umc/h263/H263VideoDecoder.h"

namespace h263test {

struct Session {
    UMC::H263VideoDecoder decoder;
    UMC::VideoData out;

    // Decoding order, or with reordering display order (each picture held back until the next).
    UMC::Status Start(std::vector<uint8_t>& first, int width = 176, int height = 144, bool reorder = false)
    {
        UMC::MediaData in;
        in.SetBuffer(first.data(), static_cast<uint32_t>(first.size()));
        in.SetDataSize(static_cast<uint32_t>(first.size()));
        UMC::VideoDecoderParams params;
        params.initialData = &in;
        params.flags = reorder ? UMC::FLAG_VDEC_REORDER : 0;
        const UMC::Status st = decoder.Init(&params);
        Size(width, height);
        return st;
    }
    void Size(int width, int height)
    {
        out.Close();
        out.Init(width, height, UMC::YUV420, 0);
        out.Alloc();
    }
    UMC::Status Decode(std::vector<uint8_t> bytes)
    {
        UMC::MediaData in;
        in.SetBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
        in.SetDataSize(static_cast<uint32_t>(bytes.size()));
        return decoder.GetFrame(&in, &out);
    }
    // A frame of a layer's set ('a' current, 'c' B pictures); empty when there is none.
    Picture LayerFrame(int layer, char which)
    {
        const UMC::H263LayerFrames* set = decoder.State()->layerFrames[layer].get();
        if (!set)
            return {};
        UMC::H263Frame f = which == 'a' ? set->a : set->c;
        if (!f.memId)
            return {};
        auto* block = static_cast<uint8_t*>(decoder.GetAllocator()->Lock(f.memId));
        const UMC::BorderedPlanes planes = UMC::BorderedFramePlanes(block, f.yPitch, f.mbHeight);
        f.y = planes.y, f.cb = planes.cb, f.cr = planes.cr;
        Picture p = CaptureFrame(f, f.width, f.height);
        decoder.GetAllocator()->Unlock(f.memId);
        return p;
    }
};

} // namespace h263test
