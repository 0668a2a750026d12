/*
 * Turns a received record into a list of boxes, outlines them on a picture and passes the record
 * on to storage or a packet. Load fills both the target list and a trimmed copy of the bytes; Draw
 * works from the list, while Save and Send hand over the bytes, so changing a target does not
 * change what is stored or sent. Compose goes the other way and builds a record that Load can
 * read.
 */
#include "lib/video/QuorvinData.h"

#include "lib/periphery/NVPacket.h"

#include <algorithm>

#include "lib/recording/DeviceDataStorage.h"
#include "lib/video/RecordReader.h"

uint8_t TQuorvinTarget::StyleOf(int32_t typeCode)
{
    switch (typeCode) {
    case 1: return 3;
    case 2: return 4;
    case 4: return 1;
    case 7: return 2;
    default: return 1;   // unknown kinds look like the plain kind
    }
}

int32_t TQuorvinTarget::Read(const uint8_t* bytes)
{
    // The caller must provide 28 readable bytes, as the reader is told that size without a check.
    // Seven fields of four bytes fill it exactly, so the read results need no test.
    TRecordReader in(bytes, RecordSize);
    uint32_t v[4] = {};
    for (uint32_t& value : v)
        in.ReadUInt32(value);
    x = StoredToFraction(v[0]);
    y = StoredToFraction(v[1]);
    width = StoredToFraction(v[2]);
    height = StoredToFraction(v[3]);
    int32_t typeCode = 0;
    in.ReadInt32(typeCode);
    style = StyleOf(typeCode);
    in.ReadInt32(value1);
    in.ReadInt32(value2);
    return RecordSize;
}

TQuorvinData::TQuorvinData() : targets(std::make_unique<TTypedList<TQuorvinTarget>>(true)) {}

TQuorvinData::~TQuorvinData() = default;

bool TQuorvinData::Load(const void* data, int32_t size)
{
    // The old contents go first, so a record too short for its count leaves the object empty. The
    // data must not point into this object's own record, which is cleared here and refilled from
    // it below.
    targets->Clear();
    count = 0;
    record.clear();
    const auto* bytes = static_cast<const uint8_t*>(data);
    TRecordReader in(bytes, size > 0 ? static_cast<size_t>(size) : 0);
    int32_t stated = 0;
    if (!in.ReadInt32(stated))
        return false;
    // A negative count becomes 0 and a large one 25. A stated 30 with ten whole targets present
    // gives wanted 25 and count 10: the ten are kept, but the result is false.
    const int32_t wanted = std::clamp(stated, 0, MaxTargets);
    // Only whole targets present in the bytes are taken.
    count = std::min<int32_t>(wanted, static_cast<int32_t>(in.Remaining() / TQuorvinTarget::RecordSize));
    for (int32_t i = 0; i < count; ++i) {
        auto* target = new TQuorvinTarget;
        target->Read(bytes + 4 + static_cast<size_t>(i) * TQuorvinTarget::RecordSize);
        targets->Add(target);
    }
    // Bytes after the last target taken are dropped, but the header keeps the stated count, even
    // where fewer targets follow.
    record.assign(bytes, bytes + 4 + static_cast<size_t>(count) * TQuorvinTarget::RecordSize);
    return count == wanted;
}

std::vector<uint8_t> TQuorvinData::Compose(const std::vector<Box>& boxes)
{
    return Compose(boxes, static_cast<int32_t>(boxes.size()));
}

std::vector<uint8_t> TQuorvinData::Compose(const std::vector<Box>& boxes, int32_t statedCount)
{
    std::vector<uint8_t> out(4 + boxes.size() * TQuorvinTarget::RecordSize);
    AppendLe32(out.data(), static_cast<uint32_t>(statedCount));
    uint8_t* p = out.data() + 4;
    for (const Box& b : boxes) {
        // Values are limited to 0 to 1 on the way; 0.5 is stored as 0x80000000. The offsets must
        // match the order in which Read takes the fields.
        AppendLe32(p, FractionToStored(b.x));
        AppendLe32(p + 4, FractionToStored(b.y));
        AppendLe32(p + 8, FractionToStored(b.width));
        AppendLe32(p + 12, FractionToStored(b.height));
        AppendLe32(p + 16, static_cast<uint32_t>(b.typeCode));
        AppendLe32(p + 20, static_cast<uint32_t>(b.further1));
        AppendLe32(p + 24, static_cast<uint32_t>(b.further2));
        p += TQuorvinTarget::RecordSize;
    }
    return out;
}

void TQuorvinData::Draw(TQelBitmap* picture, int32_t sourceWidth, TRect view, int32_t sourceHeight, int32_t rotation,
                        int32_t)
{
    if (!picture || picture->IsEmpty() || picture->eightBit)
        return;
    const double vw = static_cast<double>(view.Right) - view.Left;
    const double vh = static_cast<double>(view.Bottom) - view.Top;
    if (vw == 0 || vh == 0)
        return;
    // Other angles draw nothing, which leaves 270 as the only case for the default branch below.
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
        return;
    const int32_t pw = picture->width;
    const int32_t ph = picture->height;
    const uint8_t colour[3] = {Blue(), Green(), Red()};
    auto put = [&](int32_t x, int32_t y) {
        uint8_t* p = picture->Row(y) + 3 * x;
        p[0] = colour[0];
        p[1] = colour[1];
        p[2] = colour[2];
    };
    for (int i = 0; i < targets->Count; ++i) {
        const TQuorvinTarget* t = targets->Get(i);
        if (!(t->width > 0.0f) || !(t->height > 0.0f))
            continue;
        double left = 0, right = 0, top = 0, bottom = 0;
        const double tx = t->x, ty = t->y, tw = t->width, th = t->height;
        // Gives the box as fractions of the turned picture, so at 90 and 270 sourceWidth scales
        // the box's y and height. At 90, x 0.1, y 0.3, width 0.2, height 0.4 become left 0.3,
        // right 0.7, top 0.7, bottom 0.9.
        switch (rotation) {
        case 0: left = tx; right = tx + tw; top = ty; bottom = ty + th; break;
        case 90: left = ty; right = ty + th; top = 1 - tx - tw; bottom = 1 - tx; break;
        case 180: left = 1 - tx - tw; right = 1 - tx; top = 1 - ty - th; bottom = 1 - ty; break;
        default: left = 1 - ty - th; right = 1 - ty; top = tx; bottom = tx + tw; break;
        }
        // With sourceWidth 1920, a view from 480 to 1440 and a picture 640 wide, left 0.5 lands at
        // (960 - 480) * 640 / 960 = 320.
        int32_t x1 = TruncToInt32((sourceWidth * left - view.Left) * pw / vw);
        int32_t x2 = TruncToInt32((sourceWidth * right - view.Left) * pw / vw);
        int32_t y1 = TruncToInt32((sourceHeight * top - view.Top) * ph / vh);
        int32_t y2 = TruncToInt32((sourceHeight * bottom - view.Top) * ph / vh);
        // Must come before the clamping, which would turn a box wholly outside into a line on the
        // picture's edge. The clamping in turn is what keeps put, which checks nothing, inside the
        // rows.
        if (!(x2 >= 0 && x1 < pw && y2 >= 0 && y1 < ph))
            continue;
        x1 = std::clamp(x1, 0, pw - 1);
        x2 = std::clamp(x2, 0, pw - 1);
        y1 = std::clamp(y1, 0, ph - 1);
        y2 = std::clamp(y2, 0, ph - 1);
        for (int32_t x = x1; x < x2; ++x) {
            put(x, y1);
            put(x, y2);
        }
        for (int32_t y = y1; y < y2; ++y) {
            put(x1, y);
            put(x2, y);
        }
    }
}

bool TQuorvinData::Save(TDeviceDataStorage* storage, double at)
{
    if (!storage)
        return false;
    // The record's own time wins, and the caller's serves only when that is zero.
    return storage->SaveData("Quorvin", 1, TDateTime(time != 0.0 ? time : at), record.data(),
                             static_cast<int32_t>(record.size()), true);
}

void TQuorvinData::Send(TNVPacket* packet)
{
    if (packet)
        packet->WriteParameter(0x40060001u, record.data(), static_cast<int32_t>(record.size()), 2);
}
