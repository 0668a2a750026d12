#pragma once
// A small MPEG-2 video writer for tests: headers, slices and the macroblock forms that
// ffmpeg's encoder never makes (field pictures, 16x8 and dual-prime prediction), with
// DC-only intra blocks so that the decoded samples are known exactly.
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace mpeg2_test {

class BitWriter {
public:
    void Put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            current = static_cast<uint8_t>((current << 1) | ((value >> i) & 1));
            if (++count == 8) {
                bytes.push_back(current);
                current = 0;
                count = 0;
            }
        }
    }
    void Align()
    {
        while (count)
            Put(0, 1);
    }
    void StartCode(int code)
    {
        Align();
        Put(0x000001, 24);
        Put(static_cast<uint32_t>(code), 8);
    }
    std::vector<uint8_t> bytes;

private:
    uint8_t current = 0;
    int count = 0;
};

struct Picture {
    int type = 1;           // 1 I, 2 P, 3 B
    int structure = 3;      // 1 top field, 2 bottom field, 3 frame
    int topFieldFirst = 1;
    int framePredFrameDct = 0;
    int temporalReference = 0;
};

class Mpeg2Writer {
public:
    Mpeg2Writer(int width, int height) : width(width), height(height) {}

    void SequenceHeader()
    {
        w.StartCode(0xB3);
        w.Put(width, 12);
        w.Put(height, 12);
        w.Put(1, 4);       // square samples
        w.Put(3, 4);       // 25 frames per second
        w.Put(0x3FFFF, 18);
        w.Put(1, 1);
        w.Put(112, 10);
        w.Put(0, 1);       // constrained_parameters_flag
        w.Put(0, 1);
        w.Put(0, 1);
        w.StartCode(0xB5);
        w.Put(1, 4);
        w.Put(0x48, 8);    // main profile, main level
        w.Put(0, 1);       // interlaced sequence
        w.Put(1, 2);       // 4:2:0
        w.Put(0, 2);
        w.Put(0, 2);
        w.Put(0, 12);
        w.Put(1, 1);
        w.Put(0, 8);
        w.Put(0, 1);
        w.Put(0, 2);
        w.Put(0, 5);
        w.StartCode(0xB8);
        w.Put(0, 1);
        w.Put(0, 5);
        w.Put(0, 6);
        w.Put(1, 1);
        w.Put(0, 6);
        w.Put(0, 6);
        w.Put(1, 1);       // closed GOP
        w.Put(0, 1);
    }

    // MPEG-1: a sequence header without extension, and D pictures (DC coefficients only).
    void Mpeg1SequenceHeader()
    {
        w.StartCode(0xB3);
        w.Put(width, 12);
        w.Put(height, 12);
        w.Put(1, 4);
        w.Put(3, 4);
        w.Put(0x3FFFF, 18);
        w.Put(1, 1);
        w.Put(20, 10);
        w.Put(0, 1);
        w.Put(0, 1);
        w.Put(0, 1);
    }

    void Mpeg1DPictureHeader(int temporalReference)
    {
        w.StartCode(0x00);
        w.Put(temporalReference, 10);
        w.Put(4, 3);
        w.Put(0xFFFF, 16);
        w.Put(0, 1);
    }

    // One D-picture macroblock: type bit, six DC differentials, end_of_macroblock.
    void Mpeg1DMacroblock(const int values[6], int endOfMacroblock = 1)
    {
        w.Put(1, 1);   // address increment 1
        w.Put(1, 1);   // macroblock_type of a D picture
        for (int i = 0; i < 6; ++i) {
            const int comp = i < 4 ? 0 : i - 3;
            Dc(values[i] - dc[comp], comp != 0);
            dc[comp] = values[i];
        }
        w.Put(endOfMacroblock, 1);
    }

    void PictureHeader(const Picture& p)
    {
        pic = p;
        w.StartCode(0x00);
        w.Put(p.temporalReference, 10);
        w.Put(p.type, 3);
        w.Put(0xFFFF, 16);
        if (p.type >= 2) {
            w.Put(0, 1);
            w.Put(7, 3);
        }
        if (p.type == 3) {
            w.Put(0, 1);
            w.Put(7, 3);
        }
        w.Put(0, 1);
        w.StartCode(0xB5);
        w.Put(8, 4);
        const int f = p.type >= 2 ? 2 : 15;
        w.Put(f, 4);
        w.Put(f, 4);
        w.Put(p.type == 3 ? 2 : 15, 4);
        w.Put(p.type == 3 ? 2 : 15, 4);
        w.Put(0, 2);       // intra_dc_precision 8 bits
        w.Put(p.structure, 2);
        w.Put(p.structure == 3 ? p.topFieldFirst : 0, 1);
        w.Put(p.framePredFrameDct, 1);
        w.Put(0, 1);       // concealment_motion_vectors
        w.Put(0, 1);       // q_scale_type
        w.Put(0, 1);       // intra_vlc_format
        w.Put(0, 1);       // alternate_scan
        w.Put(0, 1);       // repeat_first_field
        w.Put(1, 1);       // chroma_420_type
        w.Put(0, 1);       // progressive_frame
        w.Put(0, 1);
    }

    void SliceStart(int row)
    {
        w.StartCode(row + 1);
        w.Put(4, 5);
        w.Put(0, 1);
        dc[0] = dc[1] = dc[2] = 128;
    }

    void SliceEnd() { w.Align(); }

    // The next macroblock comes after n skipped ones (n from 0 to 2).
    void SkipMacroblocks(int n) { increment = n + 1; }

    // Intra macroblock whose six blocks are flat: four luma values, Cb, Cr.
    void IntraMacroblock(const int values[6])
    {
        Increment();
        if (pic.type == 1)
            w.Put(1, 1);   // I: intra
        else
            w.Put(3, 5);   // P and B: 00011, intra
        if (pic.structure == 3 && !pic.framePredFrameDct)
            w.Put(0, 1);   // dct_type frame
        for (int i = 0; i < 6; ++i) {
            const int comp = i < 4 ? 0 : i - 3;
            Dc(values[i] - dc[comp], comp != 0);
            dc[comp] = values[i];
            w.Put(2, 2);   // end of block
        }
    }

    // Motion-compensated, not coded P macroblock. motionType in field pictures: 1 field,
    // 2 16x8, 3 dual prime; in frame pictures: 1 field, 2 frame, 3 dual prime.
    // selects: field selects (one, or two for 16x8 and field-in-frame); dmv: dual-prime dmvector.
    void PMacroblock(int motionType, int select0, int select1, int dmvX = 0, int dmvY = 0)
    {
        Increment();
        w.Put(1, 3);       // 001: motion compensated, not coded
        dc[0] = dc[1] = dc[2] = 128;
        if (pic.structure != 3 || !pic.framePredFrameDct)
            w.Put(motionType, 2);
        const bool field = pic.structure != 3;
        if (motionType == 3) {
            w.Put(1, 1);   // horizontal motion_code 0
            Dmv(dmvX);
            w.Put(1, 1);   // vertical motion_code 0
            Dmv(dmvY);
            return;
        }
        const bool two = field ? motionType == 2 : motionType == 1;
        const bool hasSelect = field || motionType == 1;
        if (hasSelect)
            w.Put(select0, 1);
        w.Put(1, 1);
        w.Put(1, 1);       // zero vector: motion_code 0 twice
        if (two) {
            w.Put(select1, 1);
            w.Put(1, 1);
            w.Put(1, 1);
        }
    }

    // B frame-picture macroblock, forward only, not coded, frame prediction with a zero vector.
    void BForwardMacroblock()
    {
        Increment();
        w.Put(2, 4);       // 0010: forward, not coded
        dc[0] = dc[1] = dc[2] = 128;
        if (!pic.framePredFrameDct)
            w.Put(2, 2);   // frame motion
        w.Put(1, 1);
        w.Put(1, 1);
    }

    std::vector<uint8_t> Finish()
    {
        w.StartCode(0xB7);
        return w.bytes;
    }

    BitWriter w;

private:
    void Increment()
    {
        static const char* codes[3] = {"1", "011", "010"};
        for (const char* b = codes[increment - 1]; *b; ++b)
            w.Put(*b == '1', 1);
        increment = 1;
    }

    void Dmv(int v)
    {
        if (v == 0)
            w.Put(0, 1);
        else
            w.Put(v > 0 ? 2 : 3, 2);
    }

    void Dc(int diff, bool chroma)
    {
        static const uint32_t lumaCode[12] = {4, 0, 1, 5, 6, 14, 30, 62, 126, 254, 510, 511};
        static const int lumaLen[12] = {3, 2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 9};
        static const uint32_t chromaCode[12] = {0, 1, 2, 6, 14, 30, 62, 126, 254, 510, 1022, 1023};
        static const int chromaLen[12] = {2, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10};
        int size = 0;
        for (int m = std::abs(diff); m; m >>= 1)
            ++size;
        w.Put(chroma ? chromaCode[size] : lumaCode[size], chroma ? chromaLen[size] : lumaLen[size]);
        if (size)
            w.Put(static_cast<uint32_t>(diff < 0 ? diff + (1 << size) - 1 : diff), size);
    }

    int width, height;
    Picture pic;
    int dc[3] = {128, 128, 128};
    int increment = 1;
};

}  // namespace mpeg2_test
