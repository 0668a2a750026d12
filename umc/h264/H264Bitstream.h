#pragma once
// Bit reader of the H.264 decoder. It reads a NAL unit that the splitter has unescaped and
// packed into 32-bit words (the first of four stream bytes in bits 31..24), followed by zero
// padding. The position is (word pointer, bit offset 31..0). Reads past the data see the
// padding's zeros; reads past the padding see zeros too and do not move further, so damaged
// slices cannot walk out of the buffer. Header parsers live in H264HeaderParsing.cpp.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "umc/core/ClassIdentity.h"
#include "umc/core/Status.h"
#include "umc/h264/H264CabacEngine.h"
#include "umc/h264/H264Exception.h"

namespace UMC {

struct H264SeqParamSet;
struct H264SeqParamSetExtension;
struct H264PicParamSet;
struct H264SliceHeader;
struct RefListModificationCommands;
struct WeightTableEntry;
struct MemoryManagementCommands;
struct H264SEIPayLoad;
struct H264CavlcTables;

class H264Bitstream {
    UMC_ROOT_CLASS(H264Bitstream)
public:
    // Zero bytes the splitter writes after every unit; reads never leave data + padding.
    static constexpr size_t kPaddingBytes = 1024;

    H264Bitstream();
    H264Bitstream(const H264Bitstream&) = delete;
    H264Bitstream& operator=(const H264Bitstream&) = delete;
    virtual ~H264Bitstream();

    // buffer holds size data bytes plus kPaddingBytes of zeros, packed as described above.
    void Reset(const uint32_t* buffer, int32_t size);
    void ResetAt(const uint32_t* buffer, int32_t bitOffset, int32_t size);
    void GetState(const uint32_t** wordPointer, int32_t* bitOffset) const
    {
        *wordPointer = current;
        *bitOffset = offset;
    }
    void SetState(const uint32_t* wordPointer, int32_t bitOffset)
    {
        current = wordPointer;
        offset = bitOffset;
    }

    // The buffer's words were copied to base (with the padding): reading, and the arithmetic
    // decoder if started, go on from the same place there.
    void Rebase(const uint32_t* base)
    {
        if (!start)
            return;
        current = base + (current - start);
        limit = base + (limit - start);
        cabac.Rebase(base);
        start = base;
    }

    // Position by address, for the primitives that advance it themselves.
    const uint32_t** CurrentWordAddress() { return &current; }
    int32_t* BitOffsetAddress() { return &offset; }
    const uint32_t* Start() const { return start; }
    const uint32_t* Limit() const { return limit; }
    int32_t Size() const { return size; }
    // Whether the next bit is the data's last 1 bit, the stop bit of its trailing bits: the data
    // ends here, neither short of it nor past it (zero bytes may follow, from a four-byte start
    // code or stuffing).
    bool AtStopBit() const { return BitsRead() == stopBit; }
    // CABAC: where the arithmetic decoder stands against the data's stop bit. Encoders end the
    // arithmetic code within a few bits of it, on either side; more than kCabacEndSlack bits past
    // it the data ran out, and the code ending more than that short of it leaves data unread.
    static constexpr int64_t kCabacEndSlack = 16;
    bool CabacPastData() const { return cabac.BitsTaken() > stopBit + 1 + kCabacEndSlack; }
    bool CabacShortOfData() const { return stopBit + 1 - cabac.BitsTaken() > kCabacEndSlack; }

    // The standard code tables of CAVLC residual decoding, built once and shared by every reader.
    bool EnsureCAVLCTables();
    const H264CavlcTables* CavlcTables() const { return tables; }

    // n bits, 1..32, most significant first.
    uint32_t GetBits(int n)
    {
        const uint32_t w0 = Word(0);
        uint32_t value;
        offset -= n;
        if (offset >= 0) {
            value = (w0 >> offset) >> 1;
        } else {
            offset += 32;
            value = ((Word(1) >> offset) >> 1) | (w0 << (31 - offset));
            Advance();
        }
        return n >= 32 ? value : (value & ((1u << n) - 1u));
    }
    uint32_t Get1Bit()
    {
        const uint32_t bit = (Word(0) >> offset) & 1u;
        if (--offset < 0) {
            offset = 31;
            Advance();
        }
        return bit;
    }
    uint32_t PeekBits(int n)
    {
        const uint32_t* w = current;
        const int32_t o = offset;
        const uint32_t v = GetBits(n);
        current = w;
        offset = o;
        return v;
    }
    void SkipBits(int n)
    {
        while (n > 24) {
            GetBits(24);
            n -= 24;
        }
        GetBits(n);
    }
    // Unsigned and signed Exp-Golomb codes; a code longer than 32 bits throws. Codes of up to 31
    // bits are read here from the next two words, longer ones and positions near the end of the
    // buffer by ReadExpGolomb.
    uint32_t GetVLCElementU()
    {
        uint32_t codeNum;
        return ShortExpGolomb(codeNum) ? codeNum : static_cast<uint32_t>(ReadExpGolomb(false));
    }
    int32_t GetVLCElementS()
    {
        uint32_t codeNum;
        if (!ShortExpGolomb(codeNum))
            return ReadExpGolomb(true);
        const int32_t magnitude = static_cast<int32_t>((codeNum + 1) >> 1);
        return (codeNum & 1) ? magnitude : -magnitude;
    }
    // ue(v) that must not exceed max.
    uint32_t GetUE(uint32_t max)
    {
        const uint32_t v = GetVLCElementU();
        if (v > max)
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        return v;
    }
    int32_t GetSE(int32_t min, int32_t max)
    {
        const int32_t v = GetVLCElementS();
        if (v < min || v > max)
            throw h264_exception(UMC_ERR_INVALID_STREAM);
        return v;
    }

    void AlignPointerRight()
    {
        if ((offset & 7) != 7) {
            offset = (offset | 7) - 8;
            if (offset == -1) {
                offset = 31;
                Advance();
            }
        }
    }
    bool IsByteAligned() const { return (offset & 7) == 7; }
    // Bytes not yet fully read; a partly read byte counts as left.
    int32_t BytesLeft() const
    {
        return size - static_cast<int32_t>((current - start) * 4 + (31 - offset) / 8);
    }
    // Bits read so far from the start of the buffer.
    int64_t BitsRead() const { return static_cast<int64_t>(current - start) * 32 + (31 - offset); }

    Status GetNALUnitType(int32_t& nalUnitType, int32_t& nalRefIdc);
    // 1: standing after a start code; 0: no start code here (position kept); -1: end of data.
    int32_t MatchStartCode();
    Status AdvanceToNextStartCode();
    // more_rbsp_data().
    bool HasMoreRbspData();

    // Headers (H264HeaderParsing.cpp).
    Status GetSequenceParamSet(H264SeqParamSet& sps);
    Status GetSequenceParamSetExtension(H264SeqParamSetExtension& ext);
    Status GetPictureParamSetPart1(H264PicParamSet& pps);
    Status GetPictureParamSetPart2(H264PicParamSet& pps, const H264SeqParamSet& sps);
    Status GetSliceHeaderPart1(H264SliceHeader& hdr);
    Status GetSliceHeaderPart2(H264SliceHeader& hdr, const H264PicParamSet& pps, int32_t nalRefIdc,
                               const H264SeqParamSet& sps, bool idr);
    // Sets the counts of the lists it reads and writes every field of the entries they cover (the
    // entries of the active references for weights); what lies beyond is left as it was.
    Status GetSliceHeaderPart3(H264SliceHeader& hdr, WeightTableEntry* weightsL0, WeightTableEntry* weightsL1,
                               RefListModificationCommands& modL0, RefListModificationCommands& modL1,
                               MemoryManagementCommands& marking, const H264SeqParamSet& sps,
                               const H264PicParamSet& pps);
    // SEI (H264SeiParsing.cpp): parses one message into payload; returns the bytes it took.
    int32_t ParseSEI(const H264SeqParamSet* sps, H264SEIPayLoad& payload);

    // CABAC arithmetic decoding (H264CabacEngine.h/.cpp). Between Start and Finish no plain read
    // may be made: the engine reads ahead of the reader. Contexts are bytes (pStateIdx << 1) |
    // valMPS, by ctxIdx, in a table of 1024 the reader is given: the decoding thread's own, so
    // that a slice object does not carry one (a picture may have thousands of slices).
    void UseContexts(uint8_t* table) { contexts = table; }
    void StartArithmeticDecoding();
    void InitializeDecodingEngineCABAC() { StartArithmeticDecoding(); }
    // Back to plain reading at the first bit the engine has not taken, byte-aligned.
    void FinishArithmeticDecoding();
    void TerminateDecodingCABAC() { FinishArithmeticDecoding(); }
    uint32_t DecodeSingleBinCABAC(uint32_t ctxIdx) { return cabac.Decision(contexts[ctxIdx & 1023]); }
    uint32_t DecodeBinCABAC(uint32_t ctxIdx) { return DecodeSingleBinCABAC(ctxIdx); }
    uint32_t DecodeBypassCABAC() { return cabac.Bypass(); }
    uint32_t DecodeFinalBinCABAC() { return cabac.Terminate(); }
    static uint8_t ComputeContextState(int32_t m, int32_t n, int32_t sliceQp);
    void InitializeContextsISlice(int32_t sliceQp);
    void InitializeContextsPBSlice(int32_t sliceQp, int32_t cabacInitIdc);
    uint8_t* Contexts() { return contexts; }
    // The engine itself, for loops that keep a copy in locals and store it back.
    CabacEngine& Engine() { return cabac; }

private:
    // A code with fewer than 16 leading zeros while two words are left: its codeNum, and true.
    bool ShortExpGolomb(uint32_t& codeNum)
    {
        if (limit - current < 2)
            return false;
        const uint64_t window = ((uint64_t(current[0]) << 32) | current[1]) << (31 - offset);
        const uint32_t look = static_cast<uint32_t>(window >> 32);
        if (look < (1u << 16))
            return false;
        const int length = 2 * std::countl_zero(look) + 1;
        codeNum = (look >> (32 - length)) - 1;
        offset -= length;
        if (offset < 0) {
            offset += 32;
            ++current;
        }
        return true;
    }
    int32_t ReadExpGolomb(bool isSigned);
    uint32_t Word(int k) const { return current + k < limit ? current[k] : 0u; }
    void Advance()
    {
        if (current < limit)
            ++current;
    }
    Status GetVUIParam(H264SeqParamSet& sps);
    Status GetHRDParam(H264SeqParamSet& sps);
    void ReadScalingList(uint8_t* list, int n, const uint8_t* defaultList, uint8_t& kind);

    const uint32_t* current = nullptr;
    int32_t offset = 31;
    const uint32_t* start = nullptr;
    const uint32_t* limit = nullptr; // one past the last readable word (data and padding)
    int32_t size = 0;
    int64_t stopBit = -1; // where BitsRead finds the last 1 bit of the data (-1: none)
    const H264CavlcTables* tables = nullptr;
    uint8_t* contexts = nullptr;
    CabacEngine cabac;
};

} // namespace UMC
