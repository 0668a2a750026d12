/*
 * Turns the bytes of a face record into points, scores, an image and a name, and draws them over a
 * picture. Load keeps a copy of the bytes and Parse fills the fields from that copy, stopping at
 * the first field that does not fit. Draw places the points, then derives the circle and the label
 * position from their extent. Save and Send pass on the copied bytes, so a change to a parsed
 * field does not reach them. Compose writes the layout that Parse reads, so the two must change
 * together.
 */
#include "lib/video/MivexData.h"

#include "lib/periphery/NVPacket.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "lib/recording/DeviceDataStorage.h"
#include "lib/video/QelBitmapObject.h"
#include "lib/video/RecordReader.h"

// The typed lists of these records are part of the program's exported interface.
template class TtsTypedList<TMivexMatchData>;
template class TtsTypedList<TMivexData>;

namespace {
// A circle wider than this is no face the recorder saw; it is not drawn (and cannot stall the loop).
constexpr int64_t MaxCircleRadius = 65536;
// Likewise a centre this far outside any picture: the dots are clamped to the edge, the circle
// and label are left out so that no coordinate can overflow.
constexpr int64_t MaxCentre = 1 << 20;
}

// The text and box drawers and the label lines stay null here; the first Draw with a usable
// picture makes them.
TMivexData::TMivexData()
    : points(std::make_unique<TTypedList<_POINTFLOAT>>(true)),
      matches(std::make_unique<TtsTypedList<TMivexMatchData>>(true)),
      lock(std::make_unique<TCriticalSection>())
{
}

// Defined here because the header only declares the two drawer classes, and unique_ptr needs their
// full types to delete them.
TMivexData::~TMivexData()
{
    matches.reset();
    lines.reset();
    boxDrawer.reset();
    textDrawer.reset();
}

void TMivexData::Clear()
{
    confidence = recognition = 0;
    value1 = value2 = 0;
    name.clear();
    secondFlag = false;
    points->Clear();
    matches->Clear();
}

bool TMivexData::Load(const void* data, int32_t size)
{
    std::lock_guard<TCriticalSection> guard(*lock);
    Clear();
    // Clear leaves the raw bytes alone, so they are emptied here. Null data or a size of zero or
    // less then leaves an empty record for Parse.
    record.clear();
    if (data && size > 0)
        record.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return Parse();
}

bool TMivexData::Parse()
{
    TRecordReader in(record.data(), record.size());
    int32_t value = 0;
    if (!in.ReadInt32(value))
        return false;
    // Whole percents become fractions: a stored 87 is kept as 0.87, and DrawLabel multiplies by
    // 100 again.
    confidence = static_cast<float>(value * 0.01);
    if (!in.ReadInt32(value))
        return false;
    recognition = static_cast<float>(value * 0.01);

    points->Clear();
    // The box starts inside out, so the first point sets all four sides: x = 0.3 gives left =
    // min(1, 0.3) and right = max(0, 0.3), both 0.3. Without points it stays inside out.
    bounds = TFloatRect(1.0f, 1.0f, 0.0f, 0.0f);
    int32_t n = 0;
    // The count must fit the bytes that follow: no point is made from a short record.
    if (!in.ReadInt32(n) || n < 0 || static_cast<size_t>(n) > in.Remaining() / 8)
        return false;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t x = 0, y = 0;
        // These reads go unchecked because the count was held against the bytes left, at 8 a
        // point.
        in.ReadUInt32(x);
        in.ReadUInt32(y);
        auto* p = new _POINTFLOAT {StoredToFraction(x), StoredToFraction(y)};
        points->Add(p);
        bounds.left = std::min(bounds.left, p->x);
        bounds.right = std::max(bounds.right, p->x);
        bounds.top = std::min(bounds.top, p->y);
        bounds.bottom = std::max(bounds.bottom, p->y);
    }

    int32_t m = 0;
    if (!in.ReadInt32(m) || m < 0 || static_cast<size_t>(m) > in.Remaining())
        return false;
    image.assign(in.Current(), in.Current() + m);
    in.Skip(static_cast<size_t>(m));

    if (!in.ReadInt32(value1) || !in.ReadInt32(value2))
        return false;
    int32_t k = 0;
    if (!in.ReadInt32(k))
        return false;
    // The length serves only as a flag; where the name ends is decided by its terminating zero. At
    // zero or below the name stays empty, as Clear left it.
    if (k > 0) {
        const char* text = nullptr;
        size_t length = 0;
        if (!in.ReadZeroTerminated(text, length))
            return false;
        name.assign(text, length);
    }
    return true;
}

std::vector<uint8_t> TMivexData::Compose(int32_t confidencePercent, int32_t recognitionPercent,
                                         const std::vector<POINTFLOAT>& pts, const std::vector<uint8_t>& img,
                                         int32_t further1, int32_t further2, const AnsiString& text)
{
    std::vector<uint8_t> out;
    auto put = [&out](uint32_t v) {
        uint8_t b[4];
        AppendLe32(b, v);
        out.insert(out.end(), b, b + 4);
    };
    put(static_cast<uint32_t>(confidencePercent));
    put(static_cast<uint32_t>(recognitionPercent));
    put(static_cast<uint32_t>(pts.size()));
    for (const POINTFLOAT& p : pts) {
        put(FractionToStored(p.x));
        put(FractionToStored(p.y));
    }
    put(static_cast<uint32_t>(img.size()));
    out.insert(out.end(), img.begin(), img.end());
    put(static_cast<uint32_t>(further1));
    put(static_cast<uint32_t>(further2));
    // The length includes the terminating zero: a four-letter name gives 5. An empty name gives 0
    // and no bytes after it, since Parse reads text only for a length above 0.
    put(static_cast<uint32_t>(text.size() + (text.empty() ? 0 : 1)));
    if (!text.empty()) {
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    return out;
}

void TMivexData::Draw(TQelBitmap* picture, int32_t sourceWidth, TRect view, int32_t sourceHeight, int32_t, int32_t)
{
    if (!picture || picture->IsEmpty() || picture->eightBit)
        return;
    if (!lines) {
        lines = std::make_unique<TStringList>();
        textDrawer = std::make_unique<TQelBitmapText>();
        textDrawer->font->Name = "Tahoma";
        textDrawer->font->SetSize(8);
        textDrawer->font->Color = 0xC0C0C0;
        textDrawer->transparent = true;
        boxDrawer = std::make_unique<TQelBitmapRectangle>();
        boxDrawer->filled = true;
        boxDrawer->solidBorder = false;
        boxDrawer->handles = false;
        boxDrawer->alpha = 50;
        boxDrawer->SetColor(0);
    }
    const uint8_t r = Red(), g = Green(), b = Blue();

    // An empty view counts as one pixel wide or high, which keeps the divisions below from
    // dividing by zero.
    const double w = view.Right - view.Left != 0 ? static_cast<double>(view.Right) - view.Left : 1.0;
    const double h = view.Bottom - view.Top != 0 ? static_cast<double>(view.Bottom) - view.Top : 1.0;

    // The extremes are 64-bit so that the sums and differences taken after the loop cannot
    // overflow.
    int64_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (int i = 0; i < points->Count; ++i) {
        const _POINTFLOAT* p = points->Get(i);
        // From fraction to source pixel, then to picture pixel: x = 0.5 of a source 1920 wide,
        // with a view from 480 to 1440 and a picture 640 wide, gives (960 - 480) * 640 / 960 =
        // 320.
        const int32_t x =
            TruncToInt32((static_cast<double>(sourceWidth) * p->x - view.Left) * picture->width / w);
        const int32_t y =
            TruncToInt32((static_cast<double>(sourceHeight) * p->y - view.Top) * picture->height / h);
        for (int64_t dy = -1; dy <= 1; ++dy)
            for (int64_t dx = -1; dx <= 1; ++dx)
                picture->SetPixel(static_cast<int32_t>(std::clamp<int64_t>(x + dx, INT32_MIN, INT32_MAX)),
                                  static_cast<int32_t>(std::clamp<int64_t>(y + dy, INT32_MIN, INT32_MAX)), r, g, b);
        minX = std::min<int64_t>(minX, x);
        maxX = std::max<int64_t>(maxX, x);
        minY = std::min<int64_t>(minY, y);
        maxY = std::max<int64_t>(maxY, y);
    }
    if (points->Count == 0)
        return;
    const int64_t cx = (maxX + minX) / 2;
    const int64_t cy = (maxY + minY) / 2;
    // Only the height of the outline sets the radius, at 175% of its half: rows 100 to 180 give
    // 40, then 70.
    const int64_t radius = ((maxY - minY) / 2) * 175 / 100;
    if (radius > MaxCircleRadius || cx > MaxCentre || cx < -MaxCentre || cy > MaxCentre || cy < -MaxCentre)
        return;
    DrawCircle(picture, static_cast<int32_t>(cx), static_cast<int32_t>(cy), static_cast<int32_t>(radius));
    DrawLabel(picture, static_cast<int32_t>(cx), static_cast<int32_t>(cy), static_cast<int32_t>(radius));
}

void TMivexData::DrawCircle(TQelBitmap* picture, int32_t cx, int32_t cy, int32_t radius)
{
    const uint8_t r = Red(), g = Green(), b = Blue();
    // Points on nearly the same row give radius 0, which the division below could not take.
    if (radius <= 0) {
        picture->SetPixel(cx, cy, r, g, b);
        return;
    }
    // One eighth of the circle is computed and mirrored into the other seven. The steps end at
    // radius / sqrt(2), where the arc reaches 45 degrees: radius 70 gives 49, and there gx is 49
    // too, so the arcs meet.
    const int32_t count = static_cast<int32_t>(std::sqrt(2.0) * 0.5 * radius);
    for (int32_t i = 0; i <= count; ++i) {
        const float angle = static_cast<float>(std::asin(static_cast<double>(i) / radius));
        const int32_t gx = static_cast<int32_t>(radius * std::cos(static_cast<double>(angle)));
        picture->SetPixel(cx + gx, cy - i, r, g, b);
        picture->SetPixel(cx + gx, cy + i, r, g, b);
        picture->SetPixel(cx - gx, cy - i, r, g, b);
        picture->SetPixel(cx - gx, cy + i, r, g, b);
        picture->SetPixel(cx + i, cy - gx, r, g, b);
        picture->SetPixel(cx - i, cy - gx, r, g, b);
        picture->SetPixel(cx + i, cy + gx, r, g, b);
        picture->SetPixel(cx - i, cy + gx, r, g, b);
    }
}

void TMivexData::DrawLabel(TQelBitmap* picture, int32_t cx, int32_t cy, int32_t radius)
{
    // The list is refilled, not replaced, and keeps its text after drawing for Lines to hand out.
    lines->Clear();
    // A score of zero gets no line. The added half rounds: 0.29 held as a float is slightly less,
    // and would otherwise be cut to 28.
    if (confidence > 0)
        lines->Add(AnsiString::Format("Confidence: %d%%", TruncToInt32(confidence * 100.0 + 0.5)));
    if (recognition > 0)
        lines->Add(AnsiString::Format("Recognize: %d%%", TruncToInt32(recognition * 100.0 + 0.5)));
    if (!name.empty())
        lines->Add(AnsiString::Format("Name: %s", name.c_str()));
    const int32_t n = lines->Count();
    if (n == 0)
        return;
    const int32_t lh = -textDrawer->font->Height;
    const int32_t x = cx - radius - 10;
    int32_t y = cy + radius + 10;
    // The label goes below the circle unless it would pass the bottom edge, with one line to
    // spare; then it goes above, but not higher than row 0. With cy 400, radius 70, three lines of
    // 11 and a height of 480, 480 + 44 is too far, so y becomes 286.
    if (y + (n + 1) * lh > picture->height)
        y = std::max(cy - radius - (n + 1) * lh, 0);
    boxDrawer->SetRect(x - 3, y, x + 100, y + n * lh + 3);
    // The box comes before the text, which would otherwise be covered by it.
    boxDrawer->Draw(picture);
    for (int32_t i = 0; i < n; ++i)
        textDrawer->DrawText(x, y + i * lh, (*lines)[i], picture);
}

// Bytes that Parse could not read to the end are stored all the same; the result is the storage's
// own.
bool TMivexData::Save(TDeviceDataStorage* storage, double at)
{
    if (!storage)
        return false;
    return storage->SaveData("Mivex", 1, TDateTime(at), record.data(), static_cast<int32_t>(record.size()), true);
}

void TMivexData::Send(TNVPacket* packet)
{
    if (packet)
        packet->WriteParameter(0x40050001u, record.data(), static_cast<int32_t>(record.size()), 2);
}
