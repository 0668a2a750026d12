#pragma once
// AVI files in the shape of the Video for Windows file interface: a file holds streams, a
// compressed stream wraps a raw one, and samples are appended to a stream. Served by
// libavformat's AVI muxer (OpenDML indexes, so files may grow past 4 GB) and libavcodec's
// encoders.
//
// Only what this system calls is here: one video stream per file, samples appended in order.
#include <cstdint>

#include "platform/win32/BitmapInfo.h"
#include "platform/win32/Rect.h"
#include "platform/win32/Win32.h"

using HRESULT = int32_t;
using FOURCC = DWORD;

constexpr FOURCC mmioFOURCC(char a, char b, char c, char d)
{
    return static_cast<FOURCC>(static_cast<uint8_t>(a)) | static_cast<FOURCC>(static_cast<uint8_t>(b)) << 8 |
           static_cast<FOURCC>(static_cast<uint8_t>(c)) << 16 | static_cast<FOURCC>(static_cast<uint8_t>(d)) << 24;
}

constexpr FOURCC streamtypeVIDEO = mmioFOURCC('v', 'i', 'd', 's');

// Results. Every failure is negative.
constexpr HRESULT AVIERR_OK = 0;
constexpr HRESULT AVIERR_BADPARAM = -1;      // a null handle, a bad size or position
constexpr HRESULT AVIERR_BADFORMAT = -2;     // a format the stream cannot take
constexpr HRESULT AVIERR_UNSUPPORTED = -3;   // a request outside what this layer does
constexpr HRESULT AVIERR_NOCOMPRESSOR = -4;  // no encoder for the chosen handler
constexpr HRESULT AVIERR_MEMORY = -5;
constexpr HRESULT AVIERR_FILEOPEN = -6;      // the file could not be created
constexpr HRESULT AVIERR_FILEWRITE = -7;     // a write to the file failed (disk full, ...)
constexpr HRESULT AVIERR_INTERNAL = -8;      // the encoder or muxer refused

// AVIFileOpenA modes.
constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_CREATE = 0x1000;

// AVIStreamWrite flags.
constexpr DWORD AVIIF_KEYFRAME = 0x10;
// In the range left to compressors: the buffer holds the same picture as the previous write to
// the stream, so every sample of the write repeats it (see AVIStreamWrite).
constexpr DWORD AVIIF_SAMEPICTURE = 0x00010000;

// AVICOMPRESSOPTIONS flags.
constexpr DWORD AVICOMPRESSF_KEYFRAMES = 0x04;
constexpr DWORD AVICOMPRESSF_VALID = 0x08;

struct IAVIFile;
struct IAVIStream;
using PAVIFILE = IAVIFile*;
using PAVISTREAM = IAVIStream*;

struct AVISTREAMINFOA {
    FOURCC fccType;
    FOURCC fccHandler;
    DWORD dwFlags;
    DWORD dwCaps;
    WORD wPriority;
    WORD wLanguage;
    DWORD dwScale;               // time per sample is dwScale / dwRate seconds
    DWORD dwRate;
    DWORD dwStart;
    DWORD dwLength;
    DWORD dwInitialFrames;
    DWORD dwSuggestedBufferSize;
    DWORD dwQuality;             // 0..10000, or -1 (all bits set) for the compressor's default
    DWORD dwSampleSize;
    RECT rcFrame;
    DWORD dwEditCount;
    DWORD dwFormatChangeCount;
    char szName[64];
};

struct AVICOMPRESSOPTIONS {
    FOURCC fccType;
    FOURCC fccHandler;           // the compressor: 'DIB ', 'MJPG', 'FFV1', 'FMP4', 'H264'
    DWORD dwKeyFrameEvery;
    DWORD dwQuality;             // 0..10000
    DWORD dwBytesPerSecond;
    DWORD dwFlags;
    void* lpFormat;
    DWORD cbFormat;
    void* lpParms;
    DWORD cbParms;
    DWORD dwInterleaveEvery;
};
using LPAVICOMPRESSOPTIONS = AVICOMPRESSOPTIONS*;

// Library use is counted; both may be called any number of times, in pairs.
void AVIFileInit();
void AVIFileExit();

// Opens the file for writing; *file is NULL when it could not be made. The file itself is made
// (or truncated) when its first bytes are due: with the first sample the muxer takes, or at
// the end of a file without samples. From then on it is removed should the process be
// interrupted, until its owner forgets it (ForgetRemovedOnInterrupt). uMode must hold
// OF_WRITE | OF_CREATE; handler must be NULL.
HRESULT AVIFileOpenA(PAVIFILE* file, const char* fileName, UINT mode, void* handler);
// Adds the one video stream (info: fccType 'vids', dwRate / dwScale samples per second).
HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, AVISTREAMINFOA* info);
// Completes the file: drains the encoders, writes the indexes and headers and flushes.
// AVIERR_OK only when every byte of the file has been written. AVIFileRelease does this too
// when it drops the last reference, but cannot report a failure.
HRESULT AVIFileEndWrite(PAVIFILE file);
// Drops one reference; the file is completed and closed with the last one (streams hold one
// each). Returns the references left.
uint32_t AVIFileRelease(PAVIFILE file);

// Asks for a compressor for each stream (this system: one) through the compressor dialog and
// fills options[0]. TRUE when chosen, FALSE when cancelled. window and flags are not used.
BOOL AVISaveOptions(void* window, UINT flags, int streamCount, PAVISTREAM* streams, LPAVICOMPRESSOPTIONS* options);
// A stream that compresses every sample written to it with the chosen compressor and appends
// the result to source. handler must be NULL.
HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source, AVICOMPRESSOPTIONS* options,
                                void* handler);
// Sets the format of the samples the stream receives: a 24-bit BI_RGB BITMAPINFOHEADER.
// Only once, before the first sample, at position 0.
HRESULT AVIStreamSetFormat(PAVISTREAM stream, LONG position, void* format, LONG formatSize);
// Appends samples at position start (the next sample's index). All the samples show the one
// picture in buffer (bufferSize bytes, a whole DIB of the set format), which is read once.
// A sample that repeats the picture before it (all but the first of a write, and the first too
// with AVIIF_SAMEPICTURE) is stored as AVI's empty chunk, which players read as "show the
// previous picture again", and never reaches an encoder; but for one stored whole every
// THeldSamples::Refresh samples and the stream's last sample, stored whole when the file is
// completed (HeldSamples.h). Uncompressed, Motion JPEG and FFV1 samples stored whole are all
// key frames; the inter-frame compressors place theirs every dwKeyFrameEvery samples (at the
// next picture stored whole after that) and AVIIF_KEYFRAME does not change that. An empty
// chunk is never a key frame.
HRESULT AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, void* buffer, LONG bufferSize, DWORD flags,
                       LONG* samplesWritten, LONG* bytesWritten);
uint32_t AVIStreamRelease(PAVISTREAM stream);
