#pragma once
// A picture kept for the database: its encoded and decoded forms and the analytics drawn on it.
#include <memory>

#include "lib/containers/TypedList.h"
#include "lib/periphery/JpegCompress.h"
#include "lib/recording/QelMemoryStream.h"
#include "lib/video/MivexData.h"
#include "lib/video/ProcessData.h"
#include "lib/video/QelBitmap.h"
#include "lib/video/VideoDecoder.h"

using TProcessDataList = TtsTypedList<TProcessData>;

struct JpegCompressDeleter {
    void operator()(jpeg_compress_struct* object) const { DeleteJpegCompressObject(object, true); }
};

class TDatabaseImage : public TObject {
public:
    TDatabaseImage() = default;
    // Releases in the order: second stream, second picture, analytics, picture control,
    // bitmap, first picture, compression object, decoder, first stream.
    ~TDatabaseImage() override;

    std::unique_ptr<TQelMemoryStream> encoded;
    std::unique_ptr<TVideoDecoder> decoder;
    std::unique_ptr<jpeg_compress_struct, JpegCompressDeleter> compressor;
    std::unique_ptr<TQelBitmap> picture;
    std::unique_ptr<TQelBitmap> thumbnail;
    // The class library's picture control and bitmap; there is no window here to show them.
    std::unique_ptr<TObject> image;
    std::unique_ptr<TObject> bitmap;
    std::unique_ptr<TProcessDataList> analytics;
    TFloatRect area;
    std::unique_ptr<TQelMemoryStream> scratch;
};

class TDatabaseImageList : public TtsTypedList<TDatabaseImage> {
public:
    explicit TDatabaseImageList(bool ownsItems) : TtsTypedList<TDatabaseImage>(ownsItems) {}
};
