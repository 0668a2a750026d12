#include "platform/avifile/AviMuxer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/ProcessSignals.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {
// Large enough that a picture leaves in few system calls, small enough to notice a failed write
// within a frame or two.
constexpr int OutputBufferSize = 1 << 20;
constexpr int ReservedIndexBytes = 256 << 10;

// What opening the file for writing will meet, asked without making it: an existing regular
// file that can be written, or a new name in a folder that can be written.
bool CanBeMade(const std::string& fileName)
{
    struct stat st {};
    if (::stat(fileName.c_str(), &st) == 0)
        return S_ISREG(st.st_mode) && ::access(fileName.c_str(), W_OK) == 0;
    if (errno != ENOENT)
        return false;
    const size_t slash = fileName.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : fileName.substr(0, slash);
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}
}

bool TAviMuxer::MakeFile()
{
    if (fd >= 0)
        return true;
    // Listed at once, so that an interrupt never leaves it behind; its owner forgets it.
    MakeRemovedOnInterrupt(fileName, [this] {
        fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        return fd >= 0;
    });
    if (fd < 0)
        return false;
    writeBack = std::make_unique<TFileWriteBack>(fd, *system, writeBackChunk);
    return true;
}

std::unique_ptr<TAviMuxer> TAviMuxer::Create(const std::string& fileName, TFileWriteBack::System& system,
                                             int64_t writeBackChunk)
{
    if (!CanBeMade(fileName))
        return nullptr;
    std::unique_ptr<TAviMuxer> muxer(new TAviMuxer);
    muxer->fileName = fileName;
    muxer->system = &system;
    muxer->writeBackChunk = writeBackChunk;
    if (avformat_alloc_output_context2(&muxer->format, nullptr, "avi", nullptr) < 0 || !muxer->format)
        return nullptr;
    auto* buffer = static_cast<uint8_t*>(av_malloc(OutputBufferSize));
    if (!buffer)
        return nullptr;
    muxer->output = avio_alloc_context(buffer, OutputBufferSize, 1, muxer.get(), nullptr, &TAviMuxer::WriteBytes,
                                       &TAviMuxer::Seek);
    if (!muxer->output) {
        av_free(buffer);
        return nullptr;
    }
    // The AVI muxer goes back to fill in sizes and the OpenDML indexes.
    muxer->output->seekable = AVIO_SEEKABLE_NORMAL;
    // Pictures go from the caller's buffer straight to the file, not through the buffer above.
    muxer->output->direct = 1;
    muxer->format->pb = muxer->output;
    muxer->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return muxer;
}

TAviMuxer::~TAviMuxer()
{
    if (format) {
        format->pb = nullptr;
        avformat_free_context(format);
    }
    if (output) {
        av_freep(&output->buffer);
        avio_context_free(&output);
    }
    if (fd >= 0)
        ::close(fd);
}

int TAviMuxer::WriteBytes(void* opaque, uint8_t* data, int size)
{
    auto* self = static_cast<TAviMuxer*>(opaque);
    if (self->writeFailed)
        return AVERROR(EIO);
    int done = 0;
    while (done < size) {
        ssize_t n = ::write(self->fd, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int error = n < 0 ? errno : ENOSPC;
            self->writeFailed = true;
            return AVERROR(error);
        }
        done += static_cast<int>(n);
    }
    self->position += size;
    if (self->position > self->end) {
        self->end = self->position;
        if (!self->writeBack->Wrote(self->end)) {
            self->writeFailed = true;
            return AVERROR(EIO);
        }
    }
    return size;
}

int64_t TAviMuxer::Seek(void* opaque, int64_t offset, int whence)
{
    auto* self = static_cast<TAviMuxer*>(opaque);
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(self->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
    }
    off_t position = ::lseek(self->fd, offset, whence & ~AVSEEK_FORCE);
    if (position < 0)
        return AVERROR(errno);
    self->position = position;
    return position;
}

HRESULT TAviMuxer::AddVideoStream(AVRational time)
{
    if (streamAdded || time.num <= 0 || time.den <= 0)
        return AVIERR_UNSUPPORTED;
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (!stream)
        return AVIERR_MEMORY;
    sampleTime = time;
    stream->time_base = time;
    stream->avg_frame_rate = av_inv_q(time);
    streamAdded = true;
    return AVIERR_OK;
}

HRESULT TAviMuxer::SetDibFormat(int32_t width, int32_t height)
{
    if (!streamAdded || formatSet)
        return AVIERR_UNSUPPORTED;
    AVCodecParameters* parameters = format->streams[0]->codecpar;
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = AV_CODEC_ID_RAWVIDEO;
    parameters->codec_tag = 0;  // BI_RGB
    parameters->format = AV_PIX_FMT_BGR24;
    parameters->bits_per_coded_sample = 24;
    parameters->width = width;
    parameters->height = height;
    // A BI_RGB DIB with a positive height, rows bottom-up: what every AVI player expects.
    if (av_opt_set_int(format->priv_data, "flipped_raw_rgb", 1, 0) < 0)
        return AVIERR_INTERNAL;
    formatSet = true;
    return AVIERR_OK;
}

HRESULT TAviMuxer::SetEncodedFormat(const AVCodecParameters* parameters)
{
    if (!streamAdded || formatSet)
        return AVIERR_UNSUPPORTED;
    if (avcodec_parameters_copy(format->streams[0]->codecpar, parameters) < 0)
        return AVIERR_MEMORY;
    // Let the muxer pick the AVI tag of the codec.
    format->streams[0]->codecpar->codec_tag = 0;
    formatSet = true;
    return AVIERR_OK;
}

HRESULT TAviMuxer::WriteHeader()
{
    if (!formatSet)
        return AVIERR_BADFORMAT;
    if (finished)
        return AVIERR_UNSUPPORTED;
    if (!MakeFile())
        return AVIERR_FILEOPEN;
    // Room in the OpenDML super index for about 16000 RIFF parts of 1 GB each, so that a run of
    // any length stays one properly indexed file.
    if (av_opt_set_int(format->priv_data, "reserve_index_space", ReservedIndexBytes, 0) < 0)
        return AVIERR_INTERNAL;
    if (avformat_write_header(format, nullptr) < 0)
        return writeFailed ? AVIERR_FILEWRITE : AVIERR_INTERNAL;
    headerWritten = true;
    return writeFailed ? AVIERR_FILEWRITE : AVIERR_OK;
}

HRESULT TAviMuxer::WriteSample(AVPacket* packet)
{
    if (writeFailed)
        return AVIERR_FILEWRITE;
    if (finished)
        return AVIERR_UNSUPPORTED;
    // The muxer fills skipped positions only after a first sample.
    if (!packet || packet->pts < samples || packet->pts - samples > (samples == 0 ? 0 : MostEmptySamples))
        return AVIERR_BADPARAM;
    if (!headerWritten)
        if (HRESULT result = WriteHeader(); result != AVIERR_OK)
            return result;
    AVStream* stream = format->streams[0];
    const int64_t position = packet->pts;
    packet->dts = position;
    packet->stream_index = 0;
    packet->pos = -1;
    av_packet_rescale_ts(packet, sampleTime, stream->time_base);
    // The muxer writes the empty chunks of skipped positions with this sample, each a write of
    // its own: those go through the buffer, not a system call apiece.
    output->direct = position == samples;
    int result = av_write_frame(format, packet);
    output->direct = 1;
    if (writeFailed)
        return AVIERR_FILEWRITE;
    if (result < 0)
        return AVIERR_INTERNAL;
    samples = position + 1;
    return AVIERR_OK;
}

HRESULT TAviMuxer::Finish()
{
    if (finished)
        return AVIERR_UNSUPPORTED;
    HRESULT result = AVIERR_OK;
    if (!headerWritten && !writeFailed)
        result = WriteHeader();
    if (result == AVIERR_OK && !writeFailed) {
        if (av_write_trailer(format) < 0 && !writeFailed)
            result = AVIERR_INTERNAL;
        avio_flush(output);
    }
    finished = true;
    // The file is reported complete only once it is on the disk: the caller may rename it over
    // an earlier file next, and an error met by the write-back must not pass unseen.
    if (result == AVIERR_OK && !writeFailed && !writeBack->Flush())
        result = AVIERR_FILEWRITE;
    if (fd >= 0 && ::close(fd) != 0 && result == AVIERR_OK)
        result = AVIERR_FILEWRITE;
    fd = -1;
    if (writeFailed || output->error < 0)
        return AVIERR_FILEWRITE;
    return result;
}
