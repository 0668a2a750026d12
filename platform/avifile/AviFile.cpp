/*
 * Implements a write-only subset of the Video for Windows file calls on top of TAviMuxer and
 * TAviEncoder. A caller opens a file, creates its raw stream, may wrap that in a compressed
 * stream, sets the format once, writes samples in order, then ends the file and releases the
 * handles. Samples reach the muxer through the raw stream: WriteDib stores pictures directly,
 * while encoder packets arrive through SinkInto. A repeated picture leaves a gap in the sample
 * positions, which the muxer fills when a later sample comes, so EndFile and ReleaseStream must
 * still store the last one.
 */
#include "platform/avifile/AviFile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/avifile/AviEncoder.h"
#include "platform/avifile/AviMuxer.h"
#include "platform/avifile/CompressorDialog.h"
#include "platform/avifile/Compressors.h"
#include "platform/avifile/HeldSamples.h"

// Handles are counted references. A stream holds its file (and a compressed stream its source),
// so the file is completed only once nothing can write to it any more.
struct IAVIFile {
    uint32_t references = 1;
    std::unique_ptr<TAviMuxer> muxer;
    // ReleaseStream clears this before deleting the stream, so that EndFile cannot reach a freed
    // one.
    IAVIStream* video = nullptr;                 // the raw stream; not a reference
    std::vector<IAVIStream*> compressedStreams;  // not references
    // Set by EndFile and not cleared again. New streams, formats and samples are refused from then
    // on, because the muxer takes nothing after Finish.
    bool ended = false;
    HRESULT endResult = AVIERR_OK;
    HRESULT lostResult = AVIERR_OK;              // a failure met where nobody could be told
};

struct IAVIStream {
    uint32_t references = 1;
    IAVIFile* file = nullptr;       // holds a reference
    IAVIStream* source = nullptr;   // compressed streams: the raw stream, holds a reference
    AVISTREAMINFOA info{};
    // Raw stream: the DIB layout of its samples. Compressed stream: that of its input.
    int32_t width = 0;
    int32_t height = 0;             // negative: top-down rows
    int64_t frameBytes = 0;
    bool formatSet = false;
    // The position the next sample must have. On a compressed stream it counts the samples
    // accepted, which can be ahead of the raw stream's count while the encoder holds pictures
    // back.
    int64_t nextSample = 0;
    // Compressed streams only.
    const TCompressorEntry* compressor = nullptr;
    AVICOMPRESSOPTIONS options{};
    std::unique_ptr<TAviEncoder> encoder;
    // Raw streams written uncompressed: bottom-up copy of top-down input; the samples stored
    // whole, and a copy of the picture held at the end of the last write, which the stream's
    // last sample still has to store whole.
    std::vector<uint8_t> flipped;
    THeldSamples held;
    // Counts samples handed to the muxer, not the empty chunks it adds; AVIStreamWrite takes the
    // difference over a write to report bytes.
    int64_t storedSamples = 0;
    std::vector<uint8_t> heldPicture;
};

namespace {

std::atomic<int> libraryUsers{0};

// Large enough for any camera, small enough that a frame's byte count fits 32 bits.
constexpr int32_t MaxDimension = 16384;

// WriteSample refuses a sample that skips more than MostEmptySamples positions, so the refresh
// spacing of a long hold has to stay within that.
static_assert(THeldSamples::Refresh <= TAviMuxer::MostEmptySamples, "a held picture outruns the muxer's empty chunks");

// Seconds per sample as a reduced fraction: dwScale 1000 and dwRate 25000 give 1/25. The casts to
// int rely on the range check in AVIFileCreateStreamA.
AVRational SampleTime(const AVISTREAMINFOA& info)
{
    AVRational time{static_cast<int>(info.dwScale), static_cast<int>(info.dwRate)};
    av_reduce(&time.num, &time.den, time.num, time.den, std::numeric_limits<int>::max());
    return time;
}

// Appends what an encoder made to its raw stream, at the position the encoder gave it.
TAviEncoder::TPacketSink SinkInto(IAVIStream* raw)
{
    return [raw](AVPacket* packet) {
        // Read before the write, because WriteSample rescales the packet's timestamps in place to
        // the muxer's time base.
        const int64_t position = packet->pts;
        HRESULT written = raw->file->muxer->WriteSample(packet);
        if (written == AVIERR_OK) {
            // Skipped positions count too: when the next sample is 5 and a packet arrives at 9,
            // this becomes 10 while storedSamples grows by one.
            raw->nextSample = position + 1;
            ++raw->storedSamples;
        }
        return written;
    };
}

// Stores one uncompressed picture whole as the raw stream's sample at position.
HRESULT StoreDib(IAVIStream* raw, const uint8_t* data, int64_t position)
{
    AVPacket* packet = av_packet_alloc();
    if (!packet)
        return AVIERR_MEMORY;
    // The packet only borrows the picture; the muxer copies it out.
    packet->data = const_cast<uint8_t*>(data);
    // The cast cannot overflow: the largest picture ReadDibFormat accepts is 16384 rows of 49152
    // bytes, or 805306368 bytes.
    packet->size = static_cast<int>(raw->frameBytes);
    packet->flags = AV_PKT_FLAG_KEY;
    packet->pts = packet->dts = position;
    packet->duration = 1;
    HRESULT result = raw->file->muxer->WriteSample(packet);
    // Frees the packet alone. It has no buffer reference of its own, so the borrowed picture stays
    // with its owner.
    av_packet_free(&packet);
    if (result == AVIERR_OK) {
        raw->held.Stored(position);
        ++raw->storedSamples;
    }
    return result;
}

// An uncompressed stream whose last samples repeat a picture ends with it stored whole.
HRESULT StoreLastHeld(IAVIStream* raw)
{
    const int64_t last = raw->held.LastUnstored(raw->nextSample);
    if (last < 0)
        return AVIERR_OK;
    // Guards the read of frameBytes bytes in StoreDib. The copy can be missing if an earlier
    // WriteDib failed in Hold, before it reached the assignment of heldPicture.
    if (raw->heldPicture.size() != static_cast<size_t>(raw->frameBytes))
        return AVIERR_INTERNAL;
    return StoreDib(raw, raw->heldPicture.data(), last);
}

// Runs every step even after a failure, so the muxer is still finished and its descriptor closed,
// and reports the first failure met. Held pictures and encoders go before Finish, which ends the
// muxer's acceptance of samples. Later calls return the saved result.
HRESULT EndFile(IAVIFile* file)
{
    if (file->ended)
        return file->endResult;
    HRESULT result = file->lostResult;
    if (file->video)
        result = result != AVIERR_OK ? result : StoreLastHeld(file->video);
    for (IAVIStream* stream : file->compressedStreams) {
        // No encoder means either that the format was not set or that the compressor stores plain
        // DIBs through the raw stream; neither leaves anything to drain.
        if (!stream->encoder)
            continue;
        HRESULT drained = stream->encoder->Drain(SinkInto(stream->source));
        if (result == AVIERR_OK)
            result = drained;
    }
    HRESULT finished = file->muxer->Finish();
    if (result == AVIERR_OK)
        result = finished;
    file->ended = true;
    file->endResult = result;
    return result;
}

void ReleaseFile(IAVIFile* file)
{
    if (!file || --file->references > 0)
        return;
    // Each stream holds a reference, so with balanced releases none is left here and what remains
    // is to finish the muxer, unless AVIFileEndWrite already did. The result has no one to go to.
    EndFile(file);
    delete file;
}

uint32_t ReleaseStream(IAVIStream* stream)
{
    if (!stream)
        return 0;
    if (--stream->references > 0)
        return stream->references;
    IAVIFile* file = stream->file;
    if (file) {
        // An encoder's held pictures, and a held picture's last sample, still belong in the file.
        if (!file->ended) {
            // Draining writes through the source stream, so it must happen while this stream still
            // holds its reference to it.
            HRESULT ended = stream->encoder ? stream->encoder->Drain(SinkInto(stream->source))
                                            : StoreLastHeld(stream);
            // Keeps the first failure, which EndFile later uses as its starting result.
            if (ended != AVIERR_OK && file->lostResult == AVIERR_OK)
                file->lostResult = ended;
        }
        if (file->video == stream)
            file->video = nullptr;
        std::erase(file->compressedStreams, stream);
    }
    IAVIStream* source = stream->source;
    delete stream;
    // Recurses one level at most, since AVIMakeCompressedStream refuses a compressed source. The
    // source drops its own file reference in there; this stream's reference goes last and keeps
    // the file alive until then.
    ReleaseStream(source);
    ReleaseFile(file);
    return 0;
}

// A 24-bit BI_RGB DIB header of a sensible size, or false.
bool ReadDibFormat(const void* format, LONG formatSize, int32_t& width, int32_t& height, int64_t& frameBytes)
{
    if (!format || formatSize < static_cast<LONG>(sizeof(BITMAPINFOHEADER)))
        return false;
    BITMAPINFOHEADER header;
    std::memcpy(&header, format, sizeof header);
    if (header.biSize < sizeof(BITMAPINFOHEADER) || header.biPlanes != 1 || header.biBitCount != 24 ||
        header.biCompression != BI_RGB)
        return false;
    // The lower bound on the height also keeps out the most negative value, whose negation would
    // overflow.
    if (header.biWidth <= 0 || header.biWidth > MaxDimension || header.biHeight == 0 ||
        header.biHeight < -MaxDimension || header.biHeight > MaxDimension)
        return false;
    width = header.biWidth;
    height = header.biHeight;
    // Rows are padded to 4 bytes: a width of 5 takes 15 bytes, padded to 16, so a height of -4
    // gives 64 bytes.
    frameBytes = DibRowBytes(width, 24) * (height < 0 ? -static_cast<int64_t>(height) : height);
    return true;
}

// Writes count samples of one uncompressed picture to a raw stream: the first whole (unless it
// repeats the picture before), the rest as the muxer's empty chunks where THeldSamples allows.
HRESULT WriteDib(IAVIStream* raw, const uint8_t* data, int32_t count, bool samePicture)
{
    if (raw->height < 0) {
        // AVI keeps BI_RGB rows bottom-up; turn top-down input over once for all the samples.
        const int64_t rowBytes = DibRowBytes(raw->width, 24);
        const int32_t rows = -raw->height;
        raw->flipped.resize(static_cast<size_t>(raw->frameBytes));
        // With three rows, output row 0 comes from input row 2 and output row 2 from input row 0.
        for (int32_t y = 0; y < rows; ++y)
            std::memcpy(raw->flipped.data() + y * rowBytes, data + (rows - 1 - y) * rowBytes, rowBytes);
        data = raw->flipped.data();
    }
    int64_t from = raw->nextSample;
    const int64_t to = from + count;
    // An empty chunk needs a sample before it, so the stream's first sample is stored whole even
    // when the caller flags it as a repeat.
    if (!samePicture || !raw->held.AnyStored()) {
        raw->heldPicture.clear();
        // Stores at the old position, then steps past it. From position 10 with a count of 5, a
        // new picture is stored at 10 and Hold gets 11 up to 15, exclusive; a repeated one leaves
        // Hold 10 up to 15.
        if (HRESULT result = StoreDib(raw, data, from++); result != AVIERR_OK)
            return result;
    }
    raw->nextSample = to;
    if (HRESULT result = raw->held.Hold(from, to, [&](int64_t position) { return StoreDib(raw, data, position); });
        result != AVIERR_OK)
        return result;
    // The picture stays for the stream's last sample, which the file's end stores whole; copied
    // once for each picture held.
    if (raw->held.LastUnstored(to) >= 0 && raw->heldPicture.empty())
        raw->heldPicture.assign(data, data + raw->frameBytes);
    return AVIERR_OK;
}

// True as well for a compressor without an encoder, whose samples take the uncompressed path. Test
// stream->encoder to learn which path a sample takes.
bool IsCompressed(const IAVIStream* stream) { return stream->compressor != nullptr; }

}  // namespace

void AVIFileInit() { ++libraryUsers; }

void AVIFileExit()
{
    // Keeps an unpaired exit from taking the count below zero.
    if (libraryUsers > 0)
        --libraryUsers;
}

HRESULT AVIFileOpenA(PAVIFILE* file, const char* fileName, UINT mode, void* handler)
{
    if (!file)
        return AVIERR_BADPARAM;
    *file = nullptr;
    if (!fileName || !*fileName || handler)
        return AVIERR_BADPARAM;
    if ((mode & (OF_WRITE | OF_CREATE)) != (OF_WRITE | OF_CREATE))
        return AVIERR_UNSUPPORTED;
    auto muxer = TAviMuxer::Create(fileName);
    // Create also returns null when an allocation fails, so this result covers more than an
    // unusable path.
    if (!muxer)
        return AVIERR_FILEOPEN;
    auto* created = new IAVIFile;
    created->muxer = std::move(muxer);
    *file = created;
    return AVIERR_OK;
}

HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOA* info)
{
    if (!stream)
        return AVIERR_BADPARAM;
    *stream = nullptr;
    if (!file || !info || file->ended)
        return AVIERR_BADPARAM;
    // SampleTime casts both values to int, and a zero in either would give no usable sample time.
    if (info->fccType != streamtypeVIDEO || info->dwScale == 0 || info->dwRate == 0 ||
        info->dwScale > static_cast<DWORD>(std::numeric_limits<int>::max()) ||
        info->dwRate > static_cast<DWORD>(std::numeric_limits<int>::max()))
        return AVIERR_BADFORMAT;
    // Once that stream is released this test passes again, but the muxer then refuses a second
    // stream with the same result.
    if (file->video)
        return AVIERR_UNSUPPORTED;  // one video stream per file
    if (HRESULT result = file->muxer->AddVideoStream(SampleTime(*info)); result != AVIERR_OK)
        return result;
    auto* created = new IAVIStream;
    created->info = *info;
    created->file = file;
    ++file->references;
    file->video = created;
    *stream = created;
    return AVIERR_OK;
}

HRESULT AVIFileEndWrite(PAVIFILE file)
{
    if (!file)
        return AVIERR_BADPARAM;
    return EndFile(file);
}

uint32_t AVIFileRelease(PAVIFILE file)
{
    if (!file)
        return 0;
    // Worked out first, because ReleaseFile may delete the file.
    uint32_t left = file->references - 1;
    ReleaseFile(file);
    return left;
}

BOOL AVISaveOptions(void* window, UINT flags, int streamCount, PAVISTREAM* streams, LPAVICOMPRESSOPTIONS* options)
{
    if (streamCount != 1 || !streams || !streams[0] || !options || !options[0])
        return FALSE;
    TCompressorChoice choice;
    // A handler of 0 counts as no earlier choice, so the dialog starts from the defaults of
    // TCompressorChoice.
    if (const TCompressorEntry* previous = FindCompressorByHandler(options[0]->fccHandler);
        previous && options[0]->fccHandler != 0) {
        choice.shortName = previous->shortName;
        // Options hold quality in hundredths of a percent and the dialog in percent: 7500 becomes
        // 75, and is multiplied back below.
        choice.quality = static_cast<int>(options[0]->dwQuality / 100);
    }
    if (!ChooseCompressor(choice))
        return FALSE;
    const TCompressorEntry* entry = FindCompressorByName(choice.shortName);
    if (!entry)
        return FALSE;
    AVICOMPRESSOPTIONS& chosen = *options[0];
    chosen = AVICOMPRESSOPTIONS{};
    chosen.fccType = streamtypeVIDEO;
    chosen.fccHandler = entry->handler;
    chosen.dwQuality = static_cast<DWORD>(choice.quality) * 100;
    chosen.dwKeyFrameEvery = entry->interFrame ? DefaultKeyFrameEvery : 1;
    // Without AVICOMPRESSF_KEYFRAMES, AVIStreamSetFormat ignores dwKeyFrameEvery and passes 0 to
    // the encoder.
    chosen.dwFlags = AVICOMPRESSF_VALID | (entry->interFrame ? AVICOMPRESSF_KEYFRAMES : 0);
    return TRUE;
}

HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source, AVICOMPRESSOPTIONS* options,
                                void* handler)
{
    if (!compressed)
        return AVIERR_BADPARAM;
    *compressed = nullptr;
    // The source must not have a format yet, because setting the compressed stream's format also
    // settles the source's.
    if (!source || !options || handler || IsCompressed(source) || source->formatSet)
        return AVIERR_BADPARAM;
    const TCompressorEntry* entry = FindCompressorByHandler(options->fccHandler);
    if (!entry)
        return AVIERR_NOCOMPRESSOR;
    // Asked here so that a missing encoder is reported before any format is set. A null
    // encoderName means the samples stay uncompressed.
    if (entry->encoderName && !avcodec_find_encoder_by_name(entry->encoderName))
        return AVIERR_NOCOMPRESSOR;
    auto* created = new IAVIStream;
    created->info = source->info;
    created->info.fccHandler = entry->handler;
    created->compressor = entry;
    created->options = *options;
    created->file = source->file;
    ++source->file->references;
    created->source = source;
    ++source->references;
    source->file->compressedStreams.push_back(created);
    *compressed = created;
    return AVIERR_OK;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, void* format, LONG formatSize)
{
    if (!stream || position != 0 || stream->formatSet || stream->file->ended)
        return AVIERR_BADPARAM;
    int32_t width = 0, height = 0;
    int64_t frameBytes = 0;
    if (!ReadDibFormat(format, formatSize, width, height, frameBytes))
        return AVIERR_BADFORMAT;
    IAVIStream* raw = IsCompressed(stream) ? stream->source : stream;
    // Several compressed streams may wrap one raw stream; the first to set a format wins and the
    // others are refused here.
    if (raw->formatSet)
        return AVIERR_BADPARAM;
    TAviMuxer& muxer = *stream->file->muxer;

    HRESULT result = AVIERR_OK;
    if (!IsCompressed(stream) || !stream->compressor->encoderName) {
        // The muxer gets the height without its sign, since rows are stored bottom-up. The sign
        // stays in raw->height, where WriteDib reads it to decide on flipping.
        result = muxer.SetDibFormat(width, height < 0 ? -height : height);
        if (result == AVIERR_OK) {
            raw->width = width;
            raw->height = height;
            raw->frameBytes = frameBytes;
            raw->formatSet = true;
        }
    } else {
        const AVICOMPRESSOPTIONS& options = stream->options;
        int quality = stream->compressor->defaultQuality;
        // Quality above 10000, such as the all-bits-set default marker, falls back to the
        // compressor's default.
        if (options.dwFlags & AVICOMPRESSF_VALID && options.dwQuality <= 10000)
            quality = static_cast<int>(options.dwQuality / 100);
        int keyEvery = options.dwFlags & AVICOMPRESSF_KEYFRAMES ? static_cast<int>(options.dwKeyFrameEvery) : 0;
        stream->encoder = TAviEncoder::Create(*stream->compressor, width, height, SampleTime(raw->info), quality,
                                              keyEvery);
        if (!stream->encoder)
            return AVIERR_NOCOMPRESSOR;
        AVCodecParameters* parameters = avcodec_parameters_alloc();
        if (!parameters)
            return AVIERR_MEMORY;
        result = stream->encoder->GetParameters(parameters);
        if (result == AVIERR_OK)
            result = muxer.SetEncodedFormat(parameters);
        // The muxer copied the parameters, so they are freed here on success and failure alike.
        avcodec_parameters_free(&parameters);
        if (result == AVIERR_OK)
            raw->formatSet = true;
        else
            stream->encoder.reset();
    }
    if (result == AVIERR_OK) {
        stream->width = width;
        stream->height = height;
        stream->frameBytes = frameBytes;
        stream->formatSet = true;
    }
    return result;
}

HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, void* buffer, LONG bufferSize, DWORD flags,
                       LONG* samplesWritten, LONG* bytesWritten)
{
    // Cleared before any check, so that every failure reports nothing written.
    if (samplesWritten)
        *samplesWritten = 0;
    if (bytesWritten)
        *bytesWritten = 0;
    if (!stream || !buffer || samples < 0 || stream->file->ended)
        return AVIERR_BADPARAM;
    if (!stream->formatSet)
        return AVIERR_BADFORMAT;
    // Samples can be neither skipped nor rewritten: after 10 samples, start must be 10. The buffer
    // must be exactly one picture, whatever the sample count.
    if (start != stream->nextSample || bufferSize != stream->frameBytes)
        return AVIERR_BADPARAM;
    if (samples == 0)
        return AVIERR_OK;
    const auto* data = static_cast<const uint8_t*>(buffer);
    IAVIStream* raw = IsCompressed(stream) ? stream->source : stream;
    const int64_t storedBefore = raw->storedSamples;
    const bool samePicture = (flags & AVIIF_SAMEPICTURE) != 0;

    HRESULT result;
    if (!stream->encoder) {
        result = WriteDib(raw, data, samples, samePicture);
    } else {
        result = stream->encoder->Encode(data, samples, samePicture, SinkInto(raw));
    }
    if (result != AVIERR_OK)
        return result;
    // For a raw stream WriteDib has already moved the position, and adding here would count the
    // samples twice.
    if (IsCompressed(stream))
        stream->nextSample += samples;
    if (samplesWritten)
        *samplesWritten = samples;
    if (bytesWritten) {
        // An encoder may keep pictures back, so its byte count is reported as 0. Uncompressed, a
        // 100 by 100 picture has 30000 bytes, and a write of 5 samples that stores one of them
        // whole reports 30000. The total is capped at what a LONG holds.
        int64_t bytes = stream->encoder ? 0 : (raw->storedSamples - storedBefore) * raw->frameBytes;
        *bytesWritten = static_cast<LONG>(std::min<int64_t>(bytes, std::numeric_limits<LONG>::max()));
    }
    return AVIERR_OK;
}

uint32_t AVIStreamRelease(PAVISTREAM stream) { return ReleaseStream(stream); }
