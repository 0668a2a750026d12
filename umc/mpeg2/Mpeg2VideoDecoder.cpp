/*
 * Gives callers an MPEG-1/MPEG-2 decoder whose real work is done by an MPEG2VideoDecoderBase
 * object on the heap. Init creates that object and Close destroys it, so a null decoder pointer is
 * the one sign of a decoder that is not open. In that state the forwarding calls that return a
 * Status answer UMC_ERR_NOT_INITIALIZED.
 */
#include "umc/mpeg2/Mpeg2VideoDecoder.h"

#include <new>

#include "umc/mpeg2/Mpeg2VideoDecoderBase.h"

namespace UMC {

MPEG2VideoDecoder::~MPEG2VideoDecoder() { Close(); }

Status MPEG2VideoDecoder::Init(BaseCodecParams* params)
{
    // Init on an open decoder starts over: the old object and its state go before a new one is
    // made.
    Close();
    decoder = new (std::nothrow) MPEG2VideoDecoderBase();
    if (!decoder)
        return UMC_ERR_ALLOC;
    const Status st = decoder->Init(params);
    if (st != UMC_OK)
        Close();
    return st;
}

Status MPEG2VideoDecoder::Close()
{
    if (decoder) {
        decoder->Close();
        delete decoder;
        decoder = nullptr;
    }
    return UMC_OK;
}

Status MPEG2VideoDecoder::GetFrame(MediaData* in, MediaData* out)
{
    return decoder ? decoder->GetFrame(in, out) : UMC_ERR_NOT_INITIALIZED;
}
Status MPEG2VideoDecoder::GetInfo(BaseCodecParams* p) { return decoder ? decoder->GetInfo(p) : UMC_ERR_NOT_INITIALIZED; }
Status MPEG2VideoDecoder::Reset() { return decoder ? decoder->Reset() : UMC_ERR_NOT_INITIALIZED; }
Status MPEG2VideoDecoder::SetParams(BaseCodecParams* p)
{
    return decoder ? decoder->SetParams(p) : UMC_ERR_NOT_INITIALIZED;
}
Status MPEG2VideoDecoder::ResetSkipping() { return decoder ? decoder->ResetSkipping() : UMC_ERR_NOT_INITIALIZED; }
Status MPEG2VideoDecoder::SkipFrames(int n) { return decoder ? decoder->SkipFrames(n) : UMC_ERR_NOT_INITIALIZED; }
// A closed decoder answers -1, because 0 is a valid count.
int MPEG2VideoDecoder::GetSkippedFrameCount() { return decoder ? decoder->GetSkippedFrameCount() : -1; }
Status MPEG2VideoDecoder::GetLastFrame(VideoData* out, BaseCodec* post)
{
    return decoder ? decoder->GetLastFrame(out, post) : UMC_ERR_NOT_INITIALIZED;
}
Status MPEG2VideoDecoder::GetUserData(MediaData* out)
{
    return decoder ? decoder->GetUserData(out) : UMC_ERR_NOT_INITIALIZED;
}
Status MPEG2VideoDecoder::ReservedOperation(int v)
{
    return decoder ? decoder->ReservedOperation(v) : UMC_ERR_NOT_INITIALIZED;
}

} // namespace UMC
