// Task supplier: auxiliary (alpha) pictures. Each is a monochrome picture decoded into the
// auxiliary frame of its primary frame, numbered, marked and queued with its primary picture.
#include "umc/h264/TaskSupplier.h"

namespace UMC {

bool TaskSupplier::AddAuxiliarySlice(H264Slice* slice)
{
    auto* primary = DynamicCast<H264DecoderFrameExtension>(currentFrame);
    if (!primary || !slice->spsExtension || slice->spsExtension->aux_format_idc == 0)
        return false;
    // The alpha picture follows the slices of its primary picture, which is still being received.
    const H264DecoderFrameInfo* info = primary->frameInfo[fieldIndex].get();
    if (info->status > 1 || info->slices.empty() || !SamePictureHeaders(info->slices.front(), slice) ||
        info->slices.front()->spsId != slice->spsId)
        return false;
    const bool started = primary->DecodedAuxFrame() != nullptr;
    // An alpha picture begins with the primary picture's first field: a frame whose first field
    // has none takes none for its second either.
    if (!started && fieldIndex != 0)
        return false;
    H264DecoderFrame* aux = primary->CreateAuxFrame();
    if (!started) {
        if (InitFrame(aux, slice) != UMC_OK || !primary->DecodedAuxFrame()) {
            primary->ForgetAuxPicture();
            return false;
        }
        // Cropping counts in the primary picture's units.
        aux->cropLeft = primary->cropLeft;
        aux->cropRight = primary->cropRight;
        aux->cropTop = primary->cropTop;
        aux->cropBottom = primary->cropBottom;
        aux->cropFlag = primary->cropFlag;
        if (slice->IsField())
            aux->frameInfo[1]->status = 1;
    }
    H264DecoderFrameInfo* auxInfo = aux->frameInfo[fieldIndex].get();
    if (auxInfo->status > 1)
        return false;
    // Its references are the alpha pictures of its primary picture's references, numbered and
    // marked as those are now.
    SyncAuxFrames();
    AddSliceToFrame(aux, slice);
    slice->UpdateReferenceList(dpb.get());
    return true;
}

void TaskSupplier::CompleteAuxPicture(H264DecoderFrame* primary, int32_t field)
{
    H264DecoderFrame* aux = DecodedAuxFrameOf(primary);
    if (!aux)
        return;
    H264DecoderFrameInfo* info = aux->frameInfo[field].get();
    if (!info->slices.empty()) {
        CompleteFrame(aux, field);
    } else if (info->status == 1) {
        // The second field's alpha picture never came: nothing to decode there.
        info->status = 3;
        aux->FillGrey(aux->bottomFieldFlag[field] == 1 ? 1 : 0, false);
    }
}

void TaskSupplier::SyncAuxFrames()
{
    for (H264DecoderFrame* f = dpb->head(); f; f = f->next)
        if (auto* ext = DynamicCast<H264DecoderFrameExtension>(f))
            ext->SyncAuxFrame();
}

void TaskSupplier::ReleaseAuxWorkspace(H264DecoderFrame* primary)
{
    auto* ext = DynamicCast<H264DecoderFrameExtension>(primary);
    if (ext && ext->AuxFrame())
        ReleaseWorkspace(ext->AuxFrame());
}

} // namespace UMC
