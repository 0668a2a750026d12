/*
 * Writes pictures as samples of one compressed video stream, into a temporary file that takes the
 * target's name only at the end. Open has to succeed before a picture is accepted: it makes the
 * file, the raw stream and the compressed stream, then sets the format. Write copies a picture
 * into rowBuffer and appends it; Repeat appends more samples from the rowBuffer already filled.
 * After a failed write both refuse until the next Open. Close or Abandon ends the sequence, and
 * both release the handles before touching the file by name.
 */
#include "app/AviSave.h"

#include <cstring>

#include "lib/video/QelBitmap.h"
#include "platform/avifile/PictureScaler.h"
#include "platform/vcl/SysUtils.h"
#include "platform/win32/ProcessSignals.h"

namespace {
// Bounds a frame to 16384 rows of 49152 bytes, 805306368 in all, so its size still fits the 32-bit
// LONG and DWORD fields it is cast to.
constexpr int32_t MaxDimension = 16384;
constexpr const char* TemporarySuffix = ".part";
}

// compressOptionsList points at this object's own compressOptions because AVISaveOptions takes an
// array of pointers, here of one element. A memberwise copy would point into the other object.
TAVISave::TAVISave()
    : bitmapInfo{}, aviFile(nullptr), rawStream(nullptr), compressedStream(nullptr), streamInfo{},
      compressOptions{}, compressOptionsList(&compressOptions), frameWidth(0), frameHeight(0), samplesWritten(0),
      flipRows(false)
{
    bitmapInfo.biSize = sizeof(BITMAPINFOHEADER);
    bitmapInfo.biPlanes = 1;
    bitmapInfo.biBitCount = 24;
    bitmapInfo.biCompression = BI_RGB;
    streamInfo.fccType = streamtypeVIDEO;
    streamInfo.fccHandler = 0;
    // The rate is dwRate / dwScale: 625 / 25 = 25 samples per second. The two values must change
    // together.
    streamInfo.dwScale = 25;
    streamInfo.dwRate = 625;
    streamInfo.dwQuality = static_cast<DWORD>(-1);
}

TAVISave::~TAVISave()
{
    if (libraryInUse || aviFile || rawStream || compressedStream)
        Abandon();
}

// Bytes from one stored row to the next, padding included: a width of 5 takes 15 bytes of pixels
// and 16 of storage.
int64_t TAVISave::RowBytes() const { return DibRowBytes(frameWidth, 24); }

bool TAVISave::Open(int32_t width, int32_t height, const char* fileName)
{
    // Opening again without Close discards the unfinished file, before its temporary name is
    // overwritten below.
    if (libraryInUse || aviFile)
        Abandon();
    writeFailed = false;
    cancelled = false;
    formatSet = false;
    pictureHeld = false;
    samplesWritten = 0;
    // The sign is read before the height is made positive; from here on only flipRows remembers
    // the row order.
    flipRows = height < 0;
    if (flipRows)
        height = -height;
    if (!fileName || !*fileName || width <= 0 || width > MaxDimension || height <= 0 || height > MaxDimension)
        return false;

    targetName = fileName;
    temporaryName = targetName + TemporarySuffix;
    if (FileExists(temporaryName))
        DeleteFile(temporaryName);

    frameWidth = width;
    frameHeight = height;
    const int64_t frameBytes = RowBytes() * height;
    // Zeroing matters as well as sizing: PutPicture never writes the padding bytes, so they keep
    // this value in each stored frame.
    rowBuffer.assign(static_cast<size_t>(frameBytes), 0);

    AVIFileInit();
    // Set at once, so that whichever return below is taken, Close or Abandon still makes the
    // matching AVIFileExit.
    libraryInUse = true;
    // Nothing is made on the disk yet: the file appears with its first frame, after the
    // compressor has been chosen, and an interrupt removes it from then on.
    if (AVIFileOpenA(&aviFile, temporaryName.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK || !aviFile)
        return false;

    streamInfo.dwSuggestedBufferSize = static_cast<DWORD>(frameBytes);
    streamInfo.rcFrame = RECT{0, 0, width, height};
    if (AVIFileCreateStreamA(aviFile, &rawStream, &streamInfo) != AVIERR_OK || !rawStream)
        return false;

    compressOptions = AVICOMPRESSOPTIONS{};
    if (!AVISaveOptions(nullptr, 0, 1, &rawStream, &compressOptionsList)) {
        // Release leaves this flag alone, so a caller can still ask Cancelled after Abandon.
        cancelled = true;
        return false;
    }
    if (AVIMakeCompressedStream(&compressedStream, rawStream, &compressOptions, nullptr) != AVIERR_OK ||
        !compressedStream)
        return false;

    bitmapInfo.biWidth = width;
    // A positive height declares a bottom-up DIB, which is why top-down input has to be flipped in
    // PutPicture.
    bitmapInfo.biHeight = height;
    if (AVIStreamSetFormat(compressedStream, 0, &bitmapInfo, sizeof bitmapInfo) != AVIERR_OK)
        return false;
    formatSet = true;
    return true;
}

// Fills rowBuffer with the picture in the file's size and row order. Each refusal comes before the
// first row is copied, so after one the previous picture is still whole and Repeat can go on using
// it.
bool TAVISave::PutPicture(const TPictureView& picture)
{
    if (!picture.pixels || picture.width <= 0 || picture.height <= 0 || picture.stride < picture.width * 3)
        return false;
    TPictureView source = picture;
    const int64_t rowBytes = RowBytes();
    if (picture.width != frameWidth || picture.height != frameHeight) {
        // A picture of another size (say, the next recording's camera) is fitted to the file.
        if (!scaler)
            scaler = std::make_unique<TPictureScaler>();
        // The scaled picture gets the same size and stride as a stored frame, so the copy loop
        // below treats it like any other source.
        scaledBuffer.resize(rowBuffer.size());
        if (!scaler->Scale(picture.pixels, picture.width, picture.height, picture.stride, scaledBuffer.data(),
                           frameWidth, frameHeight, static_cast<int32_t>(rowBytes)))
            return false;
        source = TPictureView{scaledBuffer.data(), frameWidth, frameHeight, static_cast<int32_t>(rowBytes)};
    }
    // Rows go by the picture's stride; the padding at the end of each stored row stays zero.
    const size_t pixelBytes = static_cast<size_t>(frameWidth) * 3;
    for (int32_t y = 0; y < frameHeight; ++y) {
        // With 4 rows and flipRows set, source row 0 goes to stored row 3 and row 3 to row 0.
        const int32_t target = flipRows ? frameHeight - 1 - y : y;
        std::memcpy(rowBuffer.data() + target * rowBytes, source.pixels + static_cast<int64_t>(y) * source.stride,
                    pixelBytes);
    }
    pictureHeld = true;
    return true;
}

// Appends count samples from rowBuffer; callers have already dealt with a count of 0. A key
// picture takes two calls so that only its first sample carries the key flag: with samplesWritten
// 10 and count 5, sample 10 is the key frame, 11 to 14 repeat it, and samplesWritten becomes 15.
// The position advances only when all calls succeeded.
bool TAVISave::WriteSamples(int32_t count, bool key, bool samePicture)
{
    const LONG size = static_cast<LONG>(rowBuffer.size());
    const DWORD same = samePicture ? AVIIF_SAMEPICTURE : 0;
    HRESULT result = AVIERR_OK;
    if (key) {
        result = AVIStreamWrite(compressedStream, samplesWritten, 1, rowBuffer.data(), size, AVIIF_KEYFRAME | same,
                                nullptr, nullptr);
        if (result == AVIERR_OK && count > 1)
            result = AVIStreamWrite(compressedStream, samplesWritten + 1, count - 1, rowBuffer.data(), size,
                                    AVIIF_SAMEPICTURE, nullptr, nullptr);
    } else {
        result = AVIStreamWrite(compressedStream, samplesWritten, count, rowBuffer.data(), size, same, nullptr,
                                nullptr);
    }
    if (result != AVIERR_OK) {
        writeFailed = true;
        return false;
    }
    samplesWritten += count;
    return true;
}

bool TAVISave::Write(const uint8_t* pixels, int32_t count, bool key)
{
    return Write(TPictureView{pixels, frameWidth, frameHeight, static_cast<int32_t>(RowBytes())}, count, key);
}

bool TAVISave::Write(const TPictureView& picture, int32_t count, bool key)
{
    if (!compressedStream || !formatSet || writeFailed || count < 0)
        return false;
    // Succeeds without looking at the picture, so what Repeat would show does not change.
    if (count == 0)
        return true;
    if (!PutPicture(picture))
        return false;
    return WriteSamples(count, key, false);
}

bool TAVISave::Write(const TQelBitmap& picture, int32_t count, bool key)
{
    // The product is taken in 64 bits, and the bitmap must own all the rows its stride and height
    // claim before they are read.
    if (picture.eightBit || picture.stride <= 0 ||
        static_cast<int64_t>(picture.allocated) < static_cast<int64_t>(picture.stride) * picture.height)
        return false;
    return Write(TPictureView{picture.pixels, picture.width, picture.height, picture.stride}, count, key);
}

bool TAVISave::Repeat(int32_t count, bool key)
{
    if (!compressedStream || !formatSet || writeFailed || !pictureHeld || count < 0)
        return false;
    return count == 0 || WriteSamples(count, key, true);
}

// Streams go before the file they belong to, and the library last. Clearing the handles and flags
// makes a second call do nothing.
void TAVISave::Release()
{
    if (compressedStream)
        AVIStreamRelease(compressedStream);
    if (rawStream)
        AVIStreamRelease(rawStream);
    if (aviFile)
        AVIFileRelease(aviFile);
    compressedStream = nullptr;
    rawStream = nullptr;
    aviFile = nullptr;
    if (libraryInUse)
        AVIFileExit();
    libraryInUse = false;
    formatSet = false;
    pictureHeld = false;
}

bool TAVISave::Close()
{
    if (!libraryInUse && !aviFile)
        return false;
    bool keep = formatSet && !writeFailed;
    // Has to run while aviFile is still open; the rename below, in turn, has to wait until Release
    // has closed it.
    if (keep && AVIFileEndWrite(aviFile) != AVIERR_OK) {
        writeFailed = true;
        keep = false;
    }
    Release();
    if (keep && !RenameFile(temporaryName, targetName)) {
        writeFailed = true;
        keep = false;
    }
    if (!keep)
        DeleteFile(temporaryName);
    // Comes last, when the temporary name has been renamed or deleted and an interrupt has nothing
    // left to remove.
    ForgetRemovedOnInterrupt(temporaryName);
    return keep;
}

void TAVISave::Abandon()
{
    if (!libraryInUse && !aviFile)
        return;
    Release();
    DeleteFile(temporaryName);
    ForgetRemovedOnInterrupt(temporaryName);
}
