#pragma once
// Base of the analytics records that draw themselves onto a picture ("Mivex" faces,
// "Quorvin" objects).
//
// Draw contract: stored coordinates are fractions (0..1) of the source picture the analytics
// looked at, sourceWidth x sourceHeight pixels; `view` is the part of it, in source pixels, that
// `picture` shows. Fraction f maps to column trunc((sourceWidth f - view.Left) x picture width /
// view width) and likewise for rows. `rotation` is how far `picture` is turned against the source.
#include <cstdint>

#include "lib/video/QelBitmap.h"
#include "platform/vcl/Classes.h"
#include "platform/vcl/Rect.h"

class TDeviceDataStorage;
class TNVPacket;

class TProcessData : public TObject {
public:
    TProcessData() = default;
    ~TProcessData() override = default;

    virtual void Draw(TQelBitmap* picture, int32_t sourceWidth, TRect view, int32_t sourceHeight, int32_t rotation,
                      int32_t spare) {}
    virtual bool Save(TDeviceDataStorage* storage, double time) { return false; }
    virtual void Send(TNVPacket* packet) {}
    virtual uint8_t* Data() { return nullptr; }
    virtual int64_t Size() { return 0; }
    virtual int32_t Reserved() { return 0; }

    bool flag = false;
    int32_t color = 0x00A9FF;   // 0x00BBGGRR: red 255, green 169, blue 0
    int32_t further[2] = {0, 0};
    double time = 0.0;          // the record's own time (TDateTime); 0 when not known
    bool secondFlag = false;

protected:
    uint8_t Red() const { return static_cast<uint8_t>(color & 0xFF); }
    uint8_t Green() const { return static_cast<uint8_t>((color >> 8) & 0xFF); }
    uint8_t Blue() const { return static_cast<uint8_t>((color >> 16) & 0xFF); }
};
