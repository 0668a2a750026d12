#pragma once
// The face record of the "Mivex" stream: outline points, scores, a face image and a name,
// drawn as dots, a circle and a half-dark label box with the scores and the name.
//
// Record layout (little-endian): int32 confidence %, int32 recognition %, int32 point count n,
// n x (uint32 x, uint32 y) as fractions x 4294967295, int32 image length m, m image bytes,
// two int32 further values, int32 name length k, and when k > 0 a zero-terminated name.
#include <cstdint>
#include <memory>
#include <vector>

#include "lib/containers/TypedList.h"
#include "lib/video/ProcessData.h"
#include "platform/vcl/SyncObjs.h"
#include "platform/win32/PointFloat.h"

class TQelBitmapText;
class TQelBitmapRectangle;

class TMivexMatchData {
public:
    AnsiString first;
    AnsiString second;
};

class TFloatRect {
public:
    TFloatRect(float left = 0, float top = 0, float right = 0, float bottom = 0)
        : left(left), top(top), right(right), bottom(bottom) {}
    virtual ~TFloatRect() = default;
    float left, top, right, bottom;
};

class TMivexData : public TProcessData {
public:
    TMivexData();
    ~TMivexData() override;

    // Replaces the record with a copy of the bytes and parses it. A record that ends before its
    // fields do keeps only what was wholly present (false then).
    bool Load(const void* data, int32_t size);
    void Clear();

    void Draw(TQelBitmap* picture, int32_t sourceWidth, TRect view, int32_t sourceHeight, int32_t rotation,
              int32_t spare) override;
    bool Save(TDeviceDataStorage* storage, double time) override;
    void Send(TNVPacket* packet) override;
    uint8_t* Data() override { return record.data(); }
    // The label lines of the last Draw (NULL before the first).
    const TStringList* Lines() const { return lines.get(); }
    int64_t Size() override { return static_cast<int64_t>(record.size()); }

    // Builds a record in the stream's format (the recorder's side, used by tests and tools).
    static std::vector<uint8_t> Compose(int32_t confidencePercent, int32_t recognitionPercent,
                                        const std::vector<POINTFLOAT>& points, const std::vector<uint8_t>& image,
                                        int32_t further1, int32_t further2, const AnsiString& name);

    std::vector<uint8_t> record;
    std::unique_ptr<TTypedList<_POINTFLOAT>> points;
    float confidence = 0;
    float recognition = 0;
    std::vector<uint8_t> image;
    int32_t value1 = 0;
    int32_t value2 = 0;
    TFloatRect bounds;
    AnsiString name;
    std::unique_ptr<TtsTypedList<TMivexMatchData>> matches;

private:
    bool Parse();
    void DrawCircle(TQelBitmap* picture, int32_t cx, int32_t cy, int32_t r);
    void DrawLabel(TQelBitmap* picture, int32_t cx, int32_t cy, int32_t r);

    std::unique_ptr<TCriticalSection> lock;
    std::unique_ptr<TStringList> lines;
    std::unique_ptr<TQelBitmapText> textDrawer;
    std::unique_ptr<TQelBitmapRectangle> boxDrawer;
};
