#pragma once
// Writes one AVI file of 24-bit pictures at 25 frames per second, compressed with what the user
// picks in the compressor dialog when the file is opened.
//
// The file is written under a temporary name beside the target and put in place by Close only
// when every write succeeded, so a failed or abandoned run never leaves a partial file behind
// and never destroys an earlier file of that name.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/avifile/AviFile.h"

class TQelBitmap;
class TPictureScaler;

// A picture handed to the writer: 24-bit B, G, R pixels, rows top first, stride bytes apart.
struct TPictureView {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

class TAVISave {
public:
    TAVISave();
    // Abandons a file that was opened and neither closed nor abandoned.
    ~TAVISave();
    TAVISave(const TAVISave&) = delete;
    TAVISave& operator=(const TAVISave&) = delete;

    // A negative height means the rows given to Write are top-down and are stored bottom-up, as
    // an upright DIB. False when the file cannot be made, the compressor dialog is cancelled or
    // the compressor refuses the picture size; Close (or Abandon) still has to follow.
    bool Open(int32_t width, int32_t height, const char* fileName);

    // Appends count samples of one picture: stored once, the samples after it as AVI's empty
    // chunk ("show the previous picture again": a few bytes each, whatever the compressor; see
    // AVIStreamWrite). key marks the first as a key frame where the compressor leaves the choice
    // to the writer. False when nothing could be written: no open stream, or a failed write (see
    // Failed).
    //
    // pixels: frameWidth x frameHeight, rows 3 x width bytes rounded up to 4 apart.
    bool Write(const uint8_t* pixels, int32_t count, bool key);
    // A picture of another size than the file's is scaled to it.
    bool Write(const TPictureView& picture, int32_t count, bool key);
    bool Write(const TQelBitmap& picture, int32_t count, bool key);
    // Appends count more samples of the picture last written, without reading it again: empty
    // chunks (the file's last sample is stored whole when it is completed).
    bool Repeat(int32_t count, bool key);

    // Completes the file and puts it in place of the target. True only when the whole file was
    // written and renamed; otherwise the temporary file is removed and the target is untouched.
    bool Close();
    // Releases everything and removes the temporary file; the target is untouched.
    void Abandon();

    // A write to the file has failed (disk full, size limit): nothing more is written and Close
    // will not keep the file.
    bool Failed() const { return writeFailed; }
    // The last Open returned false because the compressor dialog was cancelled (rather than
    // because the file could not be made or the compressor refused).
    bool Cancelled() const { return cancelled; }
    bool IsOpen() const { return compressedStream != nullptr && !writeFailed; }
    const std::string& TargetName() const { return targetName; }
    const std::string& TemporaryName() const { return temporaryName; }

    BITMAPINFOHEADER bitmapInfo;
    PAVIFILE aviFile;
    PAVISTREAM rawStream;
    PAVISTREAM compressedStream;
    AVISTREAMINFOA streamInfo;
    AVICOMPRESSOPTIONS compressOptions;
    AVICOMPRESSOPTIONS* compressOptionsList;
    int32_t frameWidth;
    int32_t frameHeight;
    int32_t samplesWritten;
    bool flipRows;
    std::vector<uint8_t> rowBuffer;   // one frame as stored: rows bottom-up, padded to 4 bytes

private:
    int64_t RowBytes() const;
    bool PutPicture(const TPictureView& picture);
    bool WriteSamples(int32_t count, bool key, bool samePicture);
    void Release();

    std::string targetName;
    std::string temporaryName;
    bool libraryInUse = false;        // AVIFileInit made, AVIFileExit owed
    bool formatSet = false;
    bool pictureHeld = false;         // rowBuffer holds the picture last written
    bool writeFailed = false;
    bool cancelled = false;
    std::vector<uint8_t> scaledBuffer;
    std::unique_ptr<TPictureScaler> scaler;
};
