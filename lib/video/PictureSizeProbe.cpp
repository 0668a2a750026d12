#include "lib/video/PictureSizeProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Whether the payload carries the headers that declare a picture size, ahead of the picture
// data (where the scan stops).
bool HasSizeHeader(TPictureSizeProbe::Codec codec, const uint8_t* data, int32_t size)
{
    for (int32_t i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const uint8_t code = data[i + 3];
        switch (codec) {
        case TPictureSizeProbe::Codec::H264:
            if ((code & 0x1F) == 7)
                return true;   // sequence parameter set
            if ((code & 0x1F) >= 1 && (code & 0x1F) <= 5)
                return false;  // a slice
            break;
        case TPictureSizeProbe::Codec::Mpeg4:
            if (code >= 0x20 && code <= 0x2F)
                return true;   // video object layer
            if (code == 0xB6)
                return false;  // a VOP
            break;
        case TPictureSizeProbe::Codec::Mpeg2:
            if (code == 0xB3)
                return true;   // sequence header
            if (code == 0x00)
                return false;  // a picture
            break;
        }
        i += 2;
    }
    return false;
}

// The size the headers of one whole picture declare, read by libavcodec's parser for the codec.
// A parser of its own for each payload: some read a stream's headers only once.
bool DeclaredSize(TPictureSizeProbe::Codec codec, const uint8_t* data, int32_t size, int& width, int& height)
{
    const AVCodecID id = codec == TPictureSizeProbe::Codec::H264    ? AV_CODEC_ID_H264
                         : codec == TPictureSizeProbe::Codec::Mpeg4 ? AV_CODEC_ID_MPEG4
                                                                    : AV_CODEC_ID_MPEG2VIDEO;
    AVCodecParserContext* parser = av_parser_init(id);
    AVCodecContext* context = avcodec_alloc_context3(nullptr);
    bool found = false;
    if (parser && context) {
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;   // nothing is held back for a next call
        int position = 0;
        while (position < size) {
            uint8_t* out = nullptr;
            int outSize = 0;
            const int used = av_parser_parse2(parser, context, &out, &outSize, data + position, size - position,
                                              AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used <= 0)
                break;
            position += used;
        }
        // The MPEG-4 parser gives the coded size only.
        width = parser->width > 0 ? parser->width : context->coded_width;
        height = parser->height > 0 ? parser->height : context->coded_height;
        found = width > 0 && height > 0;
    }
    if (parser)
        av_parser_close(parser);
    avcodec_free_context(&context);
    return found;
}

} // namespace

TPictureSizeProbe::TPictureSizeProbe(Codec codec) : codec(codec) {}

bool TPictureSizeProbe::Changes(const uint8_t* data, int32_t size)
{
    int w = 0, h = 0;
    if (!data || size <= 0 || !HasSizeHeader(codec, data, size) || !DeclaredSize(codec, data, size, w, h))
        return false;
    const bool changed = width > 0 && (w != width || h != height);
    width = w;
    height = h;
    return changed;
}
