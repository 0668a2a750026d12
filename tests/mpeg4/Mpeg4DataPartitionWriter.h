#pragma once
// Test support: writes data-partitioned VOPs (one video packet each) of random content
// with the ordinary or the reversible texture codes, for what no encoder here makes.
#include <cstdint>
#include <random>
#include <vector>

#include "platform/ipp/VideoCodingRvlc.h"
#include "tests/mpeg4/Mpeg4Writer.h"

namespace mpeg4test {

// Codes of the macroblock layer, from the standard's tables.
inline const char* IntraMcbpc(int cbpc) { static const char* c[4] = {"1", "001", "010", "011"}; return c[cbpc]; }
inline const char* InterMcbpc(int cbpc) { static const char* c[4] = {"1", "0011", "0010", "000101"}; return c[cbpc]; }
inline const char* IntraInPMcbpc(int cbpc)
{
    static const char* c[4] = {"00011", "00000100", "00000011", "0000011"};
    return c[cbpc];
}
// CBPY by the intra pattern; an inter pattern p is written as the code of 15 - p.
inline const char* Cbpy(int pattern)
{
    static const char* c[16] = {"0011", "00101", "00100", "1001", "00011", "0111", "000010", "1011",
                                "00010", "000011", "0101", "1010", "0100", "1000", "0110", "11"};
    return c[pattern];
}

// One texture event of a block.
struct Event {
    int last, run, level;
};

class PartitionedVopWriter {
public:
    PartitionedVopWriter(BitWriter& w, bool reversible, uint32_t seed) : w(w), reversible(reversible), rng(seed) {}

    int Random(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // A DC differential of the intra DC VLC.
    void Dc(int value, bool chroma)
    {
        static const char* luma[] = {"011", "11", "10", "010", "001", "0001", "00001", "000001"};
        static const char* chromaCodes[] = {"11", "10", "01", "001", "0001", "00001", "000001", "0000001"};
        int size = 0;
        for (int a = value < 0 ? -value : value; a; a >>= 1)
            ++size;
        w.Bits(chroma ? chromaCodes[size] : luma[size]);
        if (size)
            w.Put(static_cast<uint32_t>(value > 0 ? value : value + (1 << size) - 1), size);
    }

    // Random events of one block from scan index `start`, written with the reversible or
    // the ordinary codes (the ordinary ones as fixed-length escapes).
    void Block(bool intra, int start)
    {
        std::vector<Event> events;
        int pos = start;
        const int n = Random(1, 6);
        for (int k = 0; k < n && pos <= 63; ++k) {
            Event e{0, Random(0, 3) == 0 ? Random(0, 20) : Random(0, 3), 0};
            if (pos + e.run > 63)
                e.run = 63 - pos;
            const int kind = Random(0, 9);
            e.level = kind < 6 ? Random(1, 3) : (kind < 9 ? Random(4, 20) : Random(30, 60));
            if (intra && pos == 0)
                e.level = Random(1, 3); // an intra DC difference: keep the DC in range
            if (Random(0, 1))
                e.level = -e.level;
            pos += e.run + 1;
            events.push_back(e);
        }
        events.back().last = 1;
        for (const Event& e : events)
            Code(intra, e);
    }

    void Code(bool intra, const Event& e)
    {
        const int a = e.level < 0 ? -e.level : e.level;
        if (reversible) {
            int count = 0;
            const IppRvlcCode* codes = ippRvlcCodes(&count);
            for (int i = 0; i < count; ++i) {
                const auto& m = intra ? codes[i].intra : codes[i].inter;
                if (m.last == e.last && m.run == e.run && m.level == a) {
                    w.Bits(codes[i].bits);
                    w.Put(e.level < 0, 1);
                    return;
                }
            }
            w.Bits("00001");
            w.Put(e.last, 1);
            w.Put(e.run, 6);
            w.Marker();
            w.Put(a, 11);
            w.Marker();
            w.Bits("0000");
            w.Put(e.level < 0, 1);
            return;
        }
        // Ordinary codes: escape mode 3 (fixed length) for every event.
        w.Bits("0000011");
        w.Bits("11");
        w.Put(e.last, 1);
        w.Put(e.run, 6);
        w.Marker();
        w.Put(static_cast<uint32_t>(e.level) & 0xFFF, 12);
        w.Marker();
    }

    BitWriter& w;
    bool reversible;
    std::mt19937 rng;
};

struct Mb {
    bool notCoded = false, intra = false;
    int cbpc = 0, cbpy = 0, acPred = 0;
    int mvd[2] = {0, 0};
    int dc[6] = {};
};

// The macroblocks of a data-partitioned I-VOP (intra) or P-VOP after its header, one
// packet; intra DCs go with the first partitions when `dcVlc`, else with the texture.
inline void WritePartitionedMacroblocks(PartitionedVopWriter& p, const std::vector<Mb>& mbs, bool pVop, bool dcVlc)
{
    BitWriter& w = p.w;
    auto mvd = [&](int d) {
        static const char* c[] = {"1", "01", "001", "0001"};
        w.Bits(c[d < 0 ? -d : d]);
        if (d)
            w.Put(d < 0, 1);
    };
    auto dcs = [&](const Mb& m) {
        for (int b = 0; dcVlc && b < 6; ++b)
            p.Dc(m.dc[b], b >= 4);
    };
    for (const Mb& m : mbs) {
        if (!pVop) {
            w.Bits(IntraMcbpc(m.cbpc));
            dcs(m);
            continue;
        }
        w.Put(m.notCoded, 1);
        if (m.notCoded)
            continue;
        w.Bits(m.intra ? IntraInPMcbpc(m.cbpc) : InterMcbpc(m.cbpc));
        if (!m.intra) {
            mvd(m.mvd[0]);
            mvd(m.mvd[1]);
        }
    }
    w.Bits(pVop ? "11111000000000001" : "1101011000000000001"); // motion or DC marker
    for (const Mb& m : mbs) {
        if (m.notCoded)
            continue;
        if (m.intra)
            w.Put(m.acPred, 1);
        w.Bits(Cbpy(m.intra ? m.cbpy : 15 - m.cbpy));
        if (pVop && m.intra)
            dcs(m);
    }
    for (const Mb& m : mbs) {
        if (m.notCoded)
            continue;
        const int cbp = m.cbpy * 4 + m.cbpc;
        for (int b = 0; b < 6; ++b) {
            if (!(cbp & (32 >> b)))
                continue;
            p.Block(m.intra, m.intra && dcVlc ? 1 : 0);
        }
    }
}

} // namespace mpeg4test
