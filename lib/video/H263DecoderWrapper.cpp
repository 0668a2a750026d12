/*
 * Decodes H.263 payloads through the framework decoder, setting up the decoder and then the output
 * picture on the first payload that allows it. Each later call only feeds the input, looks for a
 * picture and passes it to DeliverPicture, which also deals with a change of size.
 */
#include "lib/video/H263DecoderWrapper.h"

#include "umc/h263/H263VideoDecoder.h"

TH263Decoder::TH263Decoder() : umcDecoder(std::make_unique<UMC::H263VideoDecoder>()) {}

TH263Decoder::~TH263Decoder()
{
    // The decoder first: its post-processing may still point at the output.
    umcDecoder.reset();
}

UMC::VideoDecoder& TH263Decoder::Codec() { return *umcDecoder; }

bool TH263Decoder::DecodePayload(const uint8_t* data, int32_t size, TQelBitmap* bitmap)
{
    picturesCame = 0;
    damaged = false;
    if (!data || size <= 0 || !bitmap)
        return false;
    SetInput(data, size);
    if (!initialised) {
        PrepareParams();
        initialised = umcDecoder->Init(params.get()) == UMC::UMC_OK;
    }
    // Stays open to another try on the next payload as long as the decoder gives no stream
    // information or the output refuses it.
    if (initialised && !outputReady) {
        UMC::VideoDecoderParams info;
        if (umcDecoder->GetInfo(&info) == UMC::UMC_OK) {
            // DeliverPicture converts in the size kept in params, so this copy has to come before
            // the first picture.
            params->streamInfo = info.streamInfo;
            output->Close();
            outputReady =
                output->Init(info.streamInfo.width, info.streamInfo.height,
                             static_cast<UMC::ColorFormat>(info.streamInfo.colorFormat), 0) == UMC::UMC_OK;
            output->Alloc();
        }
    }
    // A picture left from an earlier call must not pass for a new one.
    output->frameType = 0;
    const UMC::Status status = umcDecoder->GetFrame(input.get(), output.get());
    damaged = umcDecoder->InputDamaged();
    if (output->frameType == 0)
        return status == UMC::UMC_OK;
    picturesCame = 1;
    pictureTime = output->GetTime();
    // A picture is converted even when the status reports an error; the result is then false while
    // picturesCame stays 1.
    const bool converted = DeliverPicture(*umcDecoder, bitmap);
    return status == UMC::UMC_OK && converted;
}
