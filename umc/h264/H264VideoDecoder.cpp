// The decoder class: parameter checks, the road of one compressed buffer, exceptions mapped
// to status codes.
#include "umc/h264/H264VideoDecoder.h"

#include <new>

#include "umc/h264/H264Exception.h"
#include "umc/h264/TaskSupplier.h"

namespace UMC {

// Fits a task supplier into the framework's codec interface and turns its outcomes into status
// codes. Init builds the supplier and may feed it initial data; GetFrame then pushes each buffer
// through AddSource and asks for a finished picture, or drains the supplier when the input is
// null. The stream calls require initialised, which Init sets last and Close clears, while the
// speed and skip calls need only a supplier.
H264VideoDecoder::H264VideoDecoder() = default;

// Defined here, where TaskSupplier is a complete type, as the unique_ptr needs that to delete it.
H264VideoDecoder::~H264VideoDecoder() { H264VideoDecoder::Close(); }

Status H264VideoDecoder::Init(BaseCodecParams* params)
{
    auto* vp = DynamicCast<VideoDecoderParams>(params);
    if (!vp)
        return UMC_ERR_NULL_PTR;
    // Comes after the type check, so parameters of the wrong type leave a running decoder
    // untouched.
    Close();
    Status s = BaseCodec::Init(params);
    if (s != UMC_OK)
        return s;
    // Both members are passed by address, so the value given to postProcessing below can still be
    // seen through the pointer.
    supplier = std::make_unique<TaskSupplier>(&lastFrame, &postProcessing);
    supplier->SetMemoryAllocator(GetAllocator());
    postProcessing = vp->postProcessing;
    // True when the caller supplied none; Close then clears the pointer, but leaves a caller's own
    // in place.
    ownsPostProcessing = !postProcessing;
    PostProcessingInUse();
    try {
        s = supplier->Init(params);
        if (s != UMC_OK) {
            supplier.reset();
            return s;
        }
        MediaData* initial = vp->initialData;
        if (initial && initial->GetDataSize())
            s = AddSource(nullptr, initial);
    } catch (...) {
        return UMC_ERR_FAILED;
    }
    // Initial data need not complete a picture, so running short here still counts as success.
    if (s == UMC_ERR_NOT_ENOUGH_DATA || s == UMC_ERR_NULL_PTR)
        s = UMC_OK;
    initialised = s == UMC_OK;
    return s;
}

Status H264VideoDecoder::AddSource(MediaData* out, MediaData* in)
{
    if (!out)
        return supplier->AddSource(in, nullptr);
    Status s;
    uint32_t before;
    do {
        // Taken before the call, which shrinks the input as it consumes it. Going from 1000 to 400
        // bytes while short of data earns another round; staying at 400, or dropping to 4 or
        // fewer, ends the loop.
        before = in ? in->GetDataSize() : 0;
        s = supplier->AddSource(in, out);
        // A call that took nothing from the input will take nothing the next time either.
    } while (s == UMC_ERR_NOT_ENOUGH_DATA && in && in->GetDataSize() > 4 && in->GetDataSize() < before);
    return s;
}

Status H264VideoDecoder::GetFrame(MediaData* in, MediaData* out)
{
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    if (!out)
        return UMC_ERR_NULL_PTR;
    // The output size is the signal from here on: above 1 means a picture, 0 or 1 means none.
    out->SetDataSize(0);
    try {
        if (in) {
            if (in->GetDataSize() < 4) {
                // The short tail is consumed, so a caller looping until its buffer is empty comes
                // to an end.
                in->AdvanceData(in->GetDataSize());
                return UMC_ERR_NOT_ENOUGH_DATA;
            }
            const Status rc = AddSource(out, in);
            // Shortage of data is no failure here, because a picture from earlier input may still
            // be waiting. A status of 1 is reported as shortage too.
            if (rc != UMC_OK && rc != UMC_ERR_NOT_ENOUGH_DATA)
                return rc == 1 ? UMC_ERR_NOT_ENOUGH_DATA : rc;
            if (out->GetDataSize() == 1) {
                out->SetDataSize(0);
                return UMC_ERR_NOT_ENOUGH_DATA;
            }
            if (out->GetDataSize() > 1)
                return UMC_OK;
            if (!supplier->GetFrame(out, false))
                return UMC_ERR_NOT_ENOUGH_DATA;
            if (out->GetDataSize() <= 1) {
                out->SetDataSize(0);
                return UMC_ERR_NOT_ENOUGH_DATA;
            }
            return UMC_OK;
        }
        // The status is not looked at while draining; the output size alone tells whether a
        // picture came out.
        supplier->AddSource(nullptr, out);
        if (out->GetDataSize() > 1)
            return UMC_OK;
        // A true result with a size of 1 or less brought no picture, so the size is cleared and
        // the next frame is tried until the supplier has none left.
        while (supplier->GetFrame(out, true)) {
            if (out->GetDataSize() > 1)
                return UMC_OK;
            out->SetDataSize(0);
        }
        return UMC_ERR_NOT_ENOUGH_DATA;
    } catch (const h264_exception& e) {
        // Each handler restores the supplier before returning, since the decoder stays initialised
        // and may be called again.
        supplier->AfterErrorRestore();
        return e.GetStatus();
    } catch (const std::bad_alloc&) {
        supplier->AfterErrorRestore();
        return UMC_ERR_ALLOC;
    } catch (...) {
        supplier->AfterErrorRestore();
        return UMC_ERR_INVALID_STREAM;
    }
}

Status H264VideoDecoder::GetInfo(BaseCodecParams* params)
{
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    auto* vp = DynamicCast<VideoDecoderParams>(params);
    if (!vp)
        return UMC_ERR_NULL_PTR;
    Status s = VideoDecoder::GetInfo(params);
    if (s == UMC_OK)
        s = supplier->GetInfo(vp);
    return s;
}

Status H264VideoDecoder::Close()
{
    // Goes first, because it was given the addresses of members and the allocator of the base
    // class that is closed below.
    supplier.reset();
    if (ownsPostProcessing)
        postProcessing = nullptr;
    ownsPostProcessing = false;
    BaseCodec::Close();
    initialised = false;
    return UMC_OK;
}

Status H264VideoDecoder::Reset()
{
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    supplier->Reset();
    return UMC_OK;
}

Status H264VideoDecoder::SetParams(BaseCodecParams* params)
{
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    auto* vp = DynamicCast<VideoDecoderParams>(params);
    if (!vp)
        return UMC_ERR_NULL_PTR;
    supplier->SetParams(params);
    return VideoDecoder::SetParams(params);
}

Status H264VideoDecoder::ChangeVideoDecodingSpeed(int32_t& delta)
{
    if (!supplier)
        return UMC_ERR_NOT_INITIALIZED;
    supplier->Skipping().ChangeVideoDecodingSpeed(delta);
    return UMC_OK;
}

H264VideoDecoder::SkipInfo H264VideoDecoder::GetSkipInfo() const
{
    SkipInfo info;
    // Before Init and after Close there is no supplier, and the defaults are returned: not fast,
    // nothing skipped.
    if (supplier) {
        info.isDecoderInFastMode = supplier->Skipping().SkipsHeavily();
        info.numberOfSkippedFrames = supplier->Skipping().SkippedFrames();
    }
    return info;
}

Status H264VideoDecoder::GetUserData(MediaData* data)
{
    if (!data)
        return UMC_ERR_NULL_PTR;
    if (!initialised)
        return UMC_ERR_NOT_INITIALIZED;
    return supplier->GetUserData(data);
}

} // namespace UMC
