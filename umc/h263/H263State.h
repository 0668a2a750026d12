#pragma once
// The H.263 core's state: frame descriptors, per-macroblock records, the advanced intra
// predictor store and the decoder state record the picture decoders share.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/ipp/VideoCodingBits.h"
#include "umc/core/MemoryAllocator.h"

namespace UMC {

// Results of the core's functions.
enum H263Result : int {
    H263_OK = 0,
    H263_FAIL = -1,
    H263_BAD_HEADER = -4,
    H263_DAMAGED = -5,
    H263_UNSUPPORTED = -6, // a picture header or slice asking for what the decoder does not do
};

// Slice structure submodes (SSS): rectangular slices, arbitrary slice order.
constexpr uint32_t kH263RectangularSlices = 2;
constexpr uint32_t kH263ArbitrarySliceOrder = 1;

enum H263PictureType : uint32_t {
    H263_I = 0,
    H263_P = 1,
    H263_IMPROVED_PB = 2,
    H263_B = 3,
    H263_EI = 4,
    H263_EP = 5,
    H263_PB = 6,
};

// Largest picture the decoder accepts: what the custom format fields can say.
constexpr int kH263MaxWidth = 2048;
constexpr int kH263MaxHeight = 2048;
constexpr int kH263ClockRate = 1800000;

struct H263Frame {
    uint8_t* yBase = nullptr;
    uint8_t* cbBase = nullptr;
    uint8_t* crBase = nullptr;
    int32_t yPitch = 0;
    int32_t crPitch = 0;
    int32_t cbPitch = 0;
    uint8_t* y = nullptr;
    uint8_t* cb = nullptr;
    uint8_t* cr = nullptr;
    uint32_t type = 0;
    int64_t time = 0;
    double stamp = -1.0;   // the time stamp of the input that coded the picture; -1 = none
    int32_t mbWidth = 0;
    int32_t mbHeight = 0;
    int32_t width = 0;
    int32_t height = 0;
    MemID memId = 0;

    // Planes present, and a picture no bigger than its macroblocks: a frame that would
    // describe more than it holds is never read from, written to or shown.
    bool Usable() const
    {
        return y != nullptr && mbWidth > 0 && mbHeight > 0 && width <= 16 * mbWidth && height <= 16 * mbHeight;
    }
};

struct H263PictureOptions {
    uint8_t umv = 0;           // unrestricted vectors with reversible codes (Annex D)
    uint8_t sac = 0;           // arithmetic coding (Annex E), not decoded
    uint8_t ap = 0;            // advanced prediction (Annex F)
    uint8_t aic = 0;           // advanced intra coding (Annex I)
    uint8_t deblocking = 0;    // deblocking filter (Annex J)
    uint8_t sliceStructured = 0;
    uint8_t rps = 0;
    uint8_t isd = 0;
    uint8_t aiv = 0;           // alternative inter VLC (Annex S)
    uint8_t modifiedQuant = 0; // Annex T
};

struct H263LayerFormat {
    int32_t parCode = 0;
    uint32_t parWidth = 0;
    uint32_t parHeight = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t layerScaling = 0;
};

struct H263Vector {
    int16_t x = 0;
    int16_t y = 0;
};

struct H263MacroblockInfo {
    H263Vector mv[4];
    uint8_t mode = 0xFF; // 0xFF not coded; MB type, +0x80 for intra when four vectors are allowed
    uint8_t quant = 0;
};

// One block's data for advanced intra prediction.
struct H263IntraPredictor {
    int16_t column[7] = {}; // coefficients 8, 16, ..., 56
    int16_t row[7] = {};    // coefficients 1 .. 7
    int16_t dc = -1;        // < 0: not available
};

// The frames of an enhancement layer (2 to 15): a its current picture, b its previous
// one, c the reference-layer picture upsampled to the layer's size, d reserved for a
// resampled previous picture.
struct H263LayerFrames {
    H263Frame a, b, c, d;
    int32_t pictureCount = 0;
    const H263Frame* upward = nullptr; // the reference-layer picture in use
    H263Vector warp[4];                // warping vectors of the layer's last resampling header
};

struct H263DecoderState {
    // Compressed data of the call.
    const uint8_t* bufferStart = nullptr;
    uint32_t bufferSize = 0;
    IppBitReader bits;

    H263Frame current, reference, bFrame, spare, resampled;
    // The later reference of a B picture resampled to the picture's size, when its size is
    // another.
    H263Frame resampledLater;
    H263Frame* outputFrame = nullptr;
    H263Frame* predictionRef = nullptr;

    int32_t tr = 0;
    uint32_t splitScreen = 0, documentCamera = 0, freezeRelease = 0;
    uint32_t pictureType = 0;
    int32_t plusType = 0;
    uint32_t prevTr = 0;
    uint32_t umv = 0, sac = 0, advancedPrediction = 0, pbFrames = 0, rpr = 0, rru = 0;
    H263PictureOptions options;
    int32_t parCode = 0;
    uint32_t parWidth = 0, parHeight = 0;
    int32_t customWidth = 0, customHeight = 0;
    int32_t layerScaling = 0;
    int32_t width = 0, height = 0;
    int32_t mbWidth = 0, mbHeight = 0;
    int32_t ufep = 0;
    uint32_t customPcf = 0, prevCustomPcf = 0;
    uint32_t roundingType = 0;
    uint32_t cpm = 0, psbi = 0;
    int32_t quant = 0;
    int32_t gobNumber = 0;
    int32_t gobCount = 0, mbRowsPerGob = 1;
    int32_t gsbi = 0, gfid = 0;
    int32_t sliceAddress = 0; // first macroblock of the slice whose header was read last
    int32_t clockConversion = 0, clockDivisor = 0, prevClockConversion = 0, prevClockDivisor = 0;
    int32_t uui = 0;
    uint32_t sss = 0;
    // Slice headers of 1584-macroblock pictures: whether SEPB2 follows the address, for the
    // current picture and as an earlier picture of the stream settled it (0 not known).
    int8_t sliceFormOfPicture = 0, sliceFormOfStream = 0;
    int32_t layer = 1, refLayer = 0;
    int32_t rpsmf = 0;
    uint32_t trp = 0;
    uint32_t trb = 0, dbquant = 0;
    int32_t sizeChanged = 0;
    int32_t warpAccuracy = 0;
    H263Vector warp[4];
    uint32_t fillMode = 0;
    uint32_t fillY = 0, fillCb = 0, fillCr = 0;
    H263Vector baseWarp[4]; // the base layer's last warping vectors (for EP pictures of layer 2)
    // The last resampling done: a B picture whose parameters are the same reuses its result.
    H263Vector prevWarp[4];
    uint32_t prevFillMode = 3;
    uint32_t prevFill[3] = {};
    int32_t prevAccuracy = -1; // -1: no resampling yet
    H263PictureOptions layerOptions[16];
    H263LayerFormat layerFormat[16];
    uint32_t lastType[16] = {};
    uint32_t refLayerOf[16] = {};
    uint32_t bRefLayer[16] = {};

    std::unique_ptr<H263LayerFrames> layerFrames[16]; // layers 2 to 15, made on first use

    std::vector<H263MacroblockInfo> mbInfo;
    int32_t clockRate = kH263ClockRate;
    int32_t pictureCount = 0;
    // (mbWidth + 1) groups of six blocks; group 0 stands left of the picture.
    std::vector<H263IntraPredictor> intraPredictors;
    // One entry per MB row: 0 filter the top edge, 1 the row starts a GOB with a header,
    // 127 the row was lost.
    std::vector<uint8_t> rowFlags;

    int32_t heldOutput = 0;
    int32_t heldReference = 0;
    int64_t baseRefTimes[2] = {};
    int64_t currentTime = 0;
    int64_t bPartTime = 0;
    int64_t pictureTimes[2] = {};
    uint32_t refTr[2] = {};
    double inputStamp = -1.0;   // the time stamp of the input being decoded; -1 = none
    // Data of the picture being decoded was lost (damaged or out of order) and what it
    // covered concealed, though decoding went on after it.
    bool dataLost = false;
};

} // namespace UMC
