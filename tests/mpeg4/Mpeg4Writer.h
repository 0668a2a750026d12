#pragma once
// Test support: a bit writer and the layer and VOP headers of hand-built MPEG-4 streams,
// for what no encoder here makes.
#include <cstdint>
#include <vector>

namespace mpeg4test {

class BitWriter {
public:
    void Put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (used == 0)
                bytes.push_back(0);
            if ((value >> i) & 1)
                bytes.back() |= static_cast<uint8_t>(0x80 >> used);
            used = (used + 1) & 7;
        }
    }
    // A code given as a string of '0' and '1'.
    void Bits(const char* code)
    {
        for (; *code; ++code)
            Put(*code == '1', 1);
    }
    void Marker() { Put(1, 1); }
    void Align()
    {
        // Stuffing: a 0 and then 1s.
        Put(0, 1);
        while (used)
            Put(1, 1);
    }
    void StartCode(uint8_t value)
    {
        while (used)
            Put(0, 1);
        Put(0x000001, 24);
        Put(value, 8);
    }
    size_t BitCount() const { return bytes.size() * 8 - (used ? 8 - used : 0); }
    std::vector<uint8_t> bytes;
    int used = 0;
};

struct VolSpec {
    int shape = 0;
    int resolution = 25;
    int width = 64, height = 48;
    int interlaced = 0;
    int spriteEnable = 0; // verid 2 layers carry two bits
    int warpPoints = 0;
    int warpAccuracy = 0;
    int not8bit = 0;
    int newpred = 0;
    int scalability = 0;
    int quantType = 0;
    int obmcDisable = 1;
    int spriteWidth = 0, spriteHeight = 0, spriteLeft = 0, spriteTop = 0; // static sprite when set
    int brightnessChange = 0;
    // Complexity estimation (method 0) when set: the flags of the four groups in header
    // order (shape 6, texture 1 4, texture 2 4, motion 6); a group of all 0 is disabled.
    bool estimation = false;
    uint8_t estimationFlags[20] = {};
    int resyncMarkerDisable = 1;
    int dataPartitioned = 0;
    int reversibleVlc = 0;
};

// A version-2 VOL with the given fields (and everything else off).
inline void WriteVol(BitWriter& w, const VolSpec& v)
{
    w.StartCode(0x20);
    w.Put(0, 1);    // random_accessible_vol
    w.Put(17, 8);   // video_object_type_indication
    w.Put(1, 1);    // is_object_layer_identifier
    w.Put(2, 4);    // verid 2
    w.Put(1, 3);    // priority
    w.Put(1, 4);    // aspect_ratio_info
    w.Put(0, 1);    // vol_control_parameters
    w.Put(v.shape, 2);
    w.Marker();
    w.Put(v.resolution, 16);
    w.Marker();
    w.Put(0, 1); // fixed_vop_rate
    w.Marker();
    w.Put(v.width, 13);
    w.Marker();
    w.Put(v.height, 13);
    w.Marker();
    w.Put(v.interlaced, 1);
    w.Put(v.obmcDisable, 1);
    w.Put(v.spriteEnable, 2);
    if (v.spriteEnable == 1) {
        w.Put(v.spriteWidth, 13);
        w.Marker();
        w.Put(v.spriteHeight, 13);
        w.Marker();
        w.Put(v.spriteLeft & 0x1FFF, 13);
        w.Marker();
        w.Put(v.spriteTop & 0x1FFF, 13);
        w.Marker();
        w.Put(v.warpPoints, 6);
        w.Put(v.warpAccuracy, 2);
        w.Put(v.brightnessChange, 1);
        w.Put(0, 1); // low-latency sprites
    } else if (v.spriteEnable == 2) {
        w.Put(v.warpPoints, 6);
        w.Put(v.warpAccuracy, 2);
        w.Put(0, 1); // brightness change
    }
    w.Put(v.not8bit, 1);
    w.Put(v.quantType, 1);
    if (v.quantType) {
        w.Put(0, 1);
        w.Put(0, 1);
    }
    w.Put(0, 1); // quarter_sample
    w.Put(v.estimation ? 0 : 1, 1); // complexity_estimation_disable
    if (v.estimation) {
        w.Put(0, 2); // estimation_method
        const int groups[4][2] = {{0, 6}, {6, 4}, {10, 4}, {14, 6}};
        for (int g = 0; g < 4; ++g) {
            bool any = false;
            for (int i = 0; i < groups[g][1]; ++i)
                any = any || v.estimationFlags[groups[g][0] + i];
            w.Put(any ? 0 : 1, 1);
            if (any)
                for (int i = 0; i < groups[g][1]; ++i)
                    w.Put(v.estimationFlags[groups[g][0] + i], 1);
            if (g == 1 || g == 3)
                w.Marker();
        }
    }
    w.Put(v.resyncMarkerDisable, 1);
    w.Put(v.dataPartitioned, 1);
    if (v.dataPartitioned)
        w.Put(v.reversibleVlc, 1);
    w.Put(v.newpred, 1);
    w.Put(0, 1); // reduced resolution
    w.Put(v.scalability, 1);
    w.Align();
}

// The VOP header up to and including vop_coded (time increment of `incrementBits` bits).
inline void WriteVopStart(BitWriter& w, int type, int increment, int incrementBits, bool coded = true)
{
    w.StartCode(0xB6);
    w.Put(type, 2);
    w.Put(0, 1); // modulo_time_base
    w.Marker();
    w.Put(increment, incrementBits);
    w.Marker();
    w.Put(coded ? 1 : 0, 1); // vop_coded
}

// The sprite trajectory of an S-VOP: per warping point the horizontal and vertical
// differences, each as dmv_length, the value (negative ones less 2^length - 1) and a marker.
inline void WriteSpriteTrajectory(BitWriter& w, int points, const int du[4], const int dv[4])
{
    static const char* const kLength[15] = {"00",       "010",       "011",        "100",         "101",
                                            "110",      "1110",      "11110",      "111110",      "1111110",
                                            "11111110", "111111110", "1111111110", "11111111110", "111111111110"};
    for (int i = 0; i < points; ++i)
        for (int v : {du[i], dv[i]}) {
            const int m = v < 0 ? -v : v;
            int length = 0;
            while ((m >> length) != 0)
                ++length;
            w.Bits(kLength[length]);
            if (length)
                w.Put(static_cast<uint32_t>(v > 0 ? v : v + (1 << length) - 1), length);
            w.Marker();
        }
}

// brightness_change_factor (-112 to -1, 1 to 1648) by its five code classes.
inline void WriteBrightnessChange(BitWriter& w, int f)
{
    if (f >= -16 && f <= 16) {
        w.Bits("0");
        w.Put(static_cast<uint32_t>(f < 0 ? f + 16 : f + 15), 5);
    } else if (f >= -48 && f <= 48) {
        w.Bits("10");
        w.Put(static_cast<uint32_t>(f < 0 ? f + 48 : f + 15), 6);
    } else if (f >= -112 && f <= 112) {
        w.Bits("110");
        w.Put(static_cast<uint32_t>(f < 0 ? f + 112 : f + 15), 7);
    } else if (f <= 624) {
        w.Bits("1110");
        w.Put(static_cast<uint32_t>(f - 113), 9);
    } else {
        w.Bits("1111");
        w.Put(static_cast<uint32_t>(f - 625), 10);
    }
}

} // namespace mpeg4test
