#pragma once
// State of the MPEG-4 Part 2 decoder core: the bit reader, the parsed headers, the
// per-layer working arrays and the frame records. The core is a set of plain functions
// over this record.
#include <cstdint>

#include "platform/ipp/VideoCodingBits.h"
#include "platform/ipp/VideoCodingInterpolate.h"
#include "platform/ipp/VideoCodingVlc.h"
#include "umc/core/MemoryAllocator.h"

namespace UMC {

// Frames larger than this (in either direction) are refused from VOL and sprite headers.
constexpr int kMpeg4MaxDimension = 4096;

enum Mpeg4CodingType { MPEG4_I_VOP = 0, MPEG4_P_VOP = 1, MPEG4_B_VOP = 2, MPEG4_S_VOP = 3 };

enum Mpeg4MbType : uint8_t {
    MB_INTER = 0,
    MB_INTER_Q = 1,
    MB_INTER4V = 2,
    MB_INTRA = 3,
    MB_INTRA_Q = 4,
    MB_STUFFING = 255,
};

// Decoder-core results.
constexpr int MPEG4_OK = 0;
constexpr int MPEG4_ERROR = -5;      // a bitstream error that was concealed
constexpr int MPEG4_REFUSED = -4;    // a header that is refused
constexpr int MPEG4_NOT_VIDEO = -3;
// A B-VOP whose time lies outside its two references': one of the anchors it was coded on was
// lost, so it is not decoded (on the anchors held it would show another moment).
constexpr int MPEG4_LOST_ANCHOR = -6;

struct Mpeg4Frame {
    uint8_t* yBase = nullptr;
    uint8_t* uBase = nullptr;
    uint8_t* vBase = nullptr;
    int yPitch = 0;
    int vPitch = 0;
    int uPitch = 0;
    uint8_t* y = nullptr; // picture origins inside the border
    uint8_t* u = nullptr;
    uint8_t* v = nullptr;
    int codingType = 0;
    int64_t time = 0;
    double stamp = -1.0;   // the time stamp of the input that coded the picture; -1 = none
    int mbColumns = 0;
    int mbRows = 0;
    MemID memId = 0;
};

struct Mpeg4Vector {
    int16_t x;
    int16_t y;
};

struct Mpeg4MacroblockInfo {
    Mpeg4Vector mv[4];
    uint8_t predictorValid;
    uint8_t mbType;
    uint8_t notCoded;
    uint8_t fieldFlags; // bit 0 field prediction, bit 1 top-field ref, bit 2 bottom-field ref
};

// One block entry of the intra DC/AC predictor records.
struct Mpeg4IntraBlock {
    Mpeg4IntraBlock* a = nullptr; // left
    Mpeg4IntraBlock* b = nullptr; // above-left
    Mpeg4IntraBlock* c = nullptr; // above
    int16_t column[7] = {};       // first-column levels, rows 1..7
    int16_t row[7] = {};          // first-row levels, columns 1..7
    int16_t dc = -1;              // reconstructed DC; negative = not available
};

struct Mpeg4IntraPredictor {
    Mpeg4IntraBlock block[6];
};

struct Mpeg4PartitionRecord {
    int16_t dc[6];
    uint8_t mbType;
    uint8_t unused;
    uint8_t mcsel;
    uint8_t acPredFlag;
    uint8_t cbp; // cbpc | cbpy << 2
    uint8_t quant;
};

// Complexity-estimation definition of a layer: which estimates its VOPs carry. The flags
// are indexed by Mpeg4Estimate; the last VOP's values are kept and used by nothing.
enum Mpeg4Estimate {
    EST_OPAQUE, EST_TRANSPARENT, EST_INTRA_CAE, EST_INTER_CAE, EST_NO_UPDATE, EST_UPSAMPLING,
    EST_INTRA_BLOCKS, EST_INTER_BLOCKS, EST_INTER4V_BLOCKS, EST_NOT_CODED_BLOCKS,
    EST_DCT_COEFS, EST_DCT_LINES, EST_VLC_SYMBOLS, EST_VLC_BITS,
    EST_APM, EST_NPM, EST_INTERPOLATE_MC_Q, EST_FORW_BACK_MC_Q, EST_HALFPEL2, EST_HALFPEL4,
    EST_SADCT, EST_QUARTERPEL, EST_COUNT
};

struct Mpeg4ComplexityEstimation {
    uint8_t enabled[EST_COUNT] = {};
    uint8_t value[EST_COUNT] = {}; // dcecs_* of the last VOP
};

struct Mpeg4DecoderState {
    int streamKind = 0;
    int kindFlag = 0;

    // Bit reader over the caller's data.
    const uint8_t* bufferStart = nullptr;
    uint32_t bufferSize = 0;
    IppBitReader bits;
    bool resyncStuffingFF = false; // the last resync search found a 0xFF stuffing byte

    int profile_and_level_indication = 0;

    int is_visual_object_identifier = 0, visual_object_verid = 1, visual_object_priority = 0;
    int visual_object_type = 0, video_signal_type = 0, video_format = 0, video_range = 0;
    int colour_description = 0, colour_primaries = 0, transfer_characteristics = 0, matrix_coefficients = 0;

    int video_object_layer_id = 0, short_video_header = 0, random_accessible_vol = 0;
    int video_object_type_indication = 0, is_object_layer_identifier = 0, video_object_layer_verid = 1;
    int video_object_layer_priority = 0, aspect_ratio_info = 0, par_width = 0, par_height = 0;
    int vol_control_parameters = 0, chroma_format = 1, low_delay = 0, vbv_parameters = 0;
    int video_object_layer_shape = 0;
    int vop_time_increment_resolution = 0, timeIncrementBits = 1, fixed_vop_rate = 0, fixed_vop_time_increment = 0;
    int video_object_layer_width = 0, video_object_layer_height = 0;
    int interlaced = 0, obmc_disable = 1, sprite_enable = 0;
    int sprite_width = 0, sprite_height = 0, sprite_left_coordinate = 0, sprite_top_coordinate = 0;
    int no_of_sprite_warping_points = 0, sprite_warping_accuracy = 0, sprite_brightness_change = 0;
    int low_latency_sprite_enable = 0;
    int not_8_bit = 0, quant_precision = 5, bits_per_pixel = 8;
    int quant_type = 0, load_intra_quant_mat = 0, load_nonintra_quant_mat = 0;
    uint8_t intraMatrix[64] = {};
    uint8_t nonIntraMatrix[64] = {};
    int quarter_sample = 0, complexity_estimation_disable = 1, estimation_method = 0;
    Mpeg4ComplexityEstimation estimation;
    int resync_marker_disable = 1, data_partitioned = 0, reversible_vlc = 0;
    int newpred_enable = 0, reduced_resolution_vop_enable = 0, scalability = 0;

    int64_t govTime = 0;
    int closed_gov = 0, broken_link = 0;

    int vop_coding_type = 0, modulo_time_base = 0, vop_time_increment = 0, vop_coded = 1;
    int vop_rounding_type = 0, intra_dc_vlc_thr = 0, top_field_first = 0, alternate_vertical_scan_flag = 0;
    int32_t spriteTrajectoryX[4] = {}, spriteTrajectoryY[4] = {};
    int brightness_change_factor = 0, vop_quant = 1, vop_fcode_forward = 1, vop_fcode_backward = 1;

    int quant_scale = 0, macroblock_number = 0;

    int temporal_reference = 0, split_screen_indicator = 0, document_camera_indicator = 0;
    int full_picture_freeze_release = 0, source_format = 0, picture_coding_type = 0, pquant = 0;
    int gob_number = 0, num_gobs_in_vop = 0, num_macroblocks_in_gob = 0, gobHeaderMissing = 0;
    int gob_frame_id = 0, gquant = 0, num_rows_in_gob = 0;

    int vopCount = 0, mbColumns = 0, mbRows = 0, mbCount = 0, mbNumberBits = 1;

    Mpeg4MacroblockInfo* mbInfo = nullptr;
    uint8_t* columnQuant = nullptr;
    Mpeg4IntraBlock aboveLeftDc[6];
    Mpeg4IntraPredictor* intraPredictors = nullptr;
    Mpeg4PartitionRecord* partitionBuffer = nullptr;
    IppQuantSpec intraQuantSpec;
    IppQuantSpec interQuantSpec;
    int futureInSlot3 = 0;
    int64_t framePeriod = 0;
    Mpeg4Vector* fieldVectors = nullptr; // two per macroblock: top, bottom
    int64_t trb = 0, trd = 0;
    int64_t prevRefTime = 0, lastRefTime = 0, timeBase = 0, bTimeBase = 0;
    double inputStamp = -1.0;   // the time stamp of the input being decoded; -1 = none
    uint8_t* skipMap = nullptr;
    int skipMapClear = 0;

    Mpeg4Frame spriteFrame, currentFrame, pastFrame, futureFrame;
    Mpeg4Frame* outputFrame = nullptr;
};

// Bit reading and searches.
inline uint32_t Mpeg4PeekBits(const Mpeg4DecoderState& s, int n) { return ippPeekBits(s.bits, n); }
inline uint32_t Mpeg4ReadBits(Mpeg4DecoderState& s, int n) { return ippReadBits(s.bits, n); }
inline void Mpeg4SkipBits(Mpeg4DecoderState& s, int n) { ippSkipBits(s.bits, n); }
inline uint32_t Mpeg4ReadBit(Mpeg4DecoderState& s) { return ippReadBit(s.bits); }
inline bool Mpeg4ReadFlag(Mpeg4DecoderState& s) { return ippReadBit(s.bits) != 0; }
inline uint32_t Mpeg4NextBit(const Mpeg4DecoderState& s) { return ippPeekBits(s.bits, 1); }
void Mpeg4AlignByte(Mpeg4DecoderState& s);
uint32_t Mpeg4PeekBitsAligned(const Mpeg4DecoderState& s, int n);
void Mpeg4SetInput(Mpeg4DecoderState& s, const uint8_t* data, uint32_t size);
const uint8_t* Mpeg4DataEnd(const Mpeg4DecoderState& s);
int Mpeg4NextStartCode(Mpeg4DecoderState& s);
int Mpeg4NextHeaderStart(Mpeg4DecoderState& s);
int Mpeg4NextShortStart(Mpeg4DecoderState& s);
int Mpeg4FindStartCode(Mpeg4DecoderState& s, int value);
int Mpeg4FindResyncMarker(Mpeg4DecoderState& s);
int Mpeg4FindGobStart(Mpeg4DecoderState& s);
int Mpeg4ResyncMarkerLength(const Mpeg4DecoderState& s);

// Headers.
int Mpeg4ParseVosHeader(Mpeg4DecoderState& s);
int Mpeg4ParseVoHeader(Mpeg4DecoderState& s);
int Mpeg4ParseVolHeader(Mpeg4DecoderState& s);
int Mpeg4ParseGovHeader(Mpeg4DecoderState& s);
int Mpeg4ParseVopHeader(Mpeg4DecoderState& s);
int Mpeg4ParseVideoPacketHeader(Mpeg4DecoderState& s, int& found);
int Mpeg4ParseGobHeader(Mpeg4DecoderState& s);
int Mpeg4ReadQuantMatrix(Mpeg4DecoderState& s, uint8_t* matrix);
int Mpeg4ParseSpriteTrajectory(Mpeg4DecoderState& s);

// Core.
int Mpeg4InitLayer(Mpeg4DecoderState& s);
int Mpeg4FreeLayer(Mpeg4DecoderState& s);
void Mpeg4SetupQuant(Mpeg4DecoderState& s);
void Mpeg4ResetFrames(Mpeg4DecoderState& s);
int Mpeg4DecodePlane(Mpeg4DecoderState& s);
void Mpeg4PadPlane(uint8_t* start, int width, int height, int pitch, int border);
void Mpeg4PadFrame(Mpeg4DecoderState& s);
void Mpeg4ConcealMacroblocks(const Mpeg4Frame& src, Mpeg4Frame& dst, int mbColumns, int mbRows, int count,
                             int column, int row);
int Mpeg4ReadMcbpcIntra(Mpeg4DecoderState& s, int& mbType, int& cbpc);
int Mpeg4ReadMcbpcInter(Mpeg4DecoderState& s, int& mbType, int& cbpc);
int Mpeg4ReadCbpy(Mpeg4DecoderState& s, int mbType, int& cbpy);
int16_t Mpeg4Median(int16_t a, int16_t b, int16_t c);
Mpeg4Vector Mpeg4ChromaVector(Mpeg4Vector v, bool quarter);
Mpeg4Vector Mpeg4ChromaVector4(const Mpeg4Vector* v, bool quarter);
// The vector clipped so that the n x n block at (bx, by) stays inside the w x h area at (x0, y0).
// Inline: it runs for every predicted block.
inline Mpeg4Vector Mpeg4ClipVector(Mpeg4Vector v, int x0, int y0, int w, int h, int n, int bx, int by, bool quarter)
{
    const int k = quarter ? 4 : 2;
    int x = v.x, y = v.y;
    const int xmin = k * (x0 - bx), xmax = k * (x0 + w - bx - n);
    const int ymin = k * (y0 - by), ymax = k * (y0 + h - by - n);
    x = x < xmin ? xmin : (x > xmax ? xmax : x);
    y = y < ymin ? ymin : (y > ymax ? ymax : y);
    return {static_cast<int16_t>(x), static_cast<int16_t>(y)};
}
int Mpeg4Log2(int n);
int Mpeg4ApplyDquant(const Mpeg4DecoderState& s, int quant, int code);
int Mpeg4ClampQuant(const Mpeg4DecoderState& s, int quant);
void Mpeg4ResetIntraPredictors(Mpeg4DecoderState& s);

// Blocks.
struct Mpeg4BlockTargets {
    uint8_t* dst[6];
    int pitch[6];
};
int Mpeg4DecodeIntraMacroblock(Mpeg4DecoderState& s, int column, int cbp, const Mpeg4BlockTargets& t, int acPred,
                               bool useDcVlc, int quant, const int16_t* partitionDc = nullptr, bool partitioned = false);
int Mpeg4DecodeShortIntraMacroblock(Mpeg4DecoderState& s, int cbp, int quant, const Mpeg4BlockTargets& t);
// `reversible`: the reversible codes of data-partitioned texture (the VOL's reversible_vlc).
int Mpeg4DecodeInterResidual(Mpeg4DecoderState& s, int16_t* coef, int quant, bool alternate, int cbp,
                             bool reversible = false);
int Mpeg4DecodeInterBlock(Mpeg4DecoderState& s, int16_t* coef, int quant, bool alternate, bool reversible = false);
void Mpeg4InvalidateIntraColumn(Mpeg4DecoderState& s, int column);
bool Mpeg4UseIntraDcVlc(const Mpeg4DecoderState& s, int quant);
int Mpeg4DcScaler(int quant, bool chroma);

// Motion vectors.
int Mpeg4ReadMvDifference(Mpeg4DecoderState& s, int fcode, int& dx, int& dy);
int Mpeg4DecodeMv(Mpeg4DecoderState& s, Mpeg4Vector& v, int fcode);
int Mpeg4PredictDecodeMv(Mpeg4DecoderState& s, Mpeg4MacroblockInfo* mb, int row, int column);
int Mpeg4PredictDecodeMv4(Mpeg4DecoderState& s, Mpeg4MacroblockInfo* mb, int row, int column);
int Mpeg4PredictDecodeFieldMv(Mpeg4DecoderState& s, Mpeg4MacroblockInfo* mb, int row, int column, Mpeg4Vector* field);
int Mpeg4PredictDecodeShortMv(Mpeg4DecoderState& s, Mpeg4MacroblockInfo* mb, int gobFirstRow, int row, int column);
void Mpeg4ObmcMacroblock(Mpeg4DecoderState& s, const Mpeg4MacroblockInfo* mb, const Mpeg4Vector* clipped, int row,
                         int column, uint8_t* cur, int curPitch, const uint8_t* ref, int refPitch, int cbpy,
                         const int16_t* residual, bool fieldDct);

// Prediction helpers: fetch a block at a (clipped) vector from a reference plane. Inline: it
// runs for every predicted block.
inline void Mpeg4Fetch(const uint8_t* ref, int refPitch, uint8_t* dst, int dstPitch, int w, int h, Mpeg4Vector v,
                       bool quarter, int rounding)
{
    if (quarter) {
        const uint8_t* src = ref + (v.y >> 2) * refPitch + (v.x >> 2);
        ippiCopyQpel_8u(src, refPitch, dst, dstPitch, w, h, ((v.y & 3) << 2) | (v.x & 3), rounding);
    } else {
        const uint8_t* src = ref + (v.y >> 1) * refPitch + (v.x >> 1);
        ippiCopyHalfpel_8u(src, refPitch, dst, dstPitch, w, h, ((v.y & 1) << 1) | (v.x & 1), rounding);
    }
}

// VOP decoders.
int Mpeg4DecodeIVop(Mpeg4DecoderState& s);
int Mpeg4DecodePVop(Mpeg4DecoderState& s);
int Mpeg4DecodeBVop(Mpeg4DecoderState& s);
int Mpeg4DecodeSVop(Mpeg4DecoderState& s);

} // namespace UMC
