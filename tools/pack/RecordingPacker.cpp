/*
 * Turns pictures in memory into the index and data files of one recorded stream. PackRecording
 * takes each picture in turn, works out its time and frame type, builds its payload (H.264
 * regrouped, then a frame header where the version has one) and hands it to a TRecordWriter, which
 * wraps the recording library's output. The writer must be closed before the index is read back to
 * count what was kept, or rewritten without its header. Failures come back as false with a reason,
 * and those of writing or closing say which records survived.
 */
#include "tools/pack/RecordingPacker.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "lib/recording/DeviceDataStorage.h"
#include "lib/recording/IndexFile.h"
#include "lib/recording/VideoDataStream.h"
#include "platform/vcl/DateTime.h"
#include "platform/vcl/SysUtils.h"

namespace Lumo::Pack {
namespace {

void Append(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

void AppendNal(std::vector<uint8_t>& out, const std::vector<uint8_t>& nal)
{
    static const uint8_t startCode[4] = {0, 0, 0, 1};
    Append(out, startCode, 4);
    Append(out, nal.data(), nal.size());
}

// How many records the index of a stream kept (the writer cuts it back to the records that
// reached the data file whole); 0 when it cannot be read.
int KeptRecords(const std::string& baseName, const std::string& streamName)
{
    TIndexFile index;
    index.Open(::IndexFileName(baseName, streamName));
    const int kept = index.isOpen ? index.count : 0;
    index.Close();
    return kept;
}

// What a recording that lost records keeps: their count and the last of them, numbered as its
// index counts them.
std::string KeptWhole(int kept)
{
    if (kept == 0)
        return "the recording keeps no record";
    if (kept == 1)
        return "the recording keeps 1 record written whole, record 0";
    return "the recording keeps " + std::to_string(kept) + " records written whole, records 0 to " +
           std::to_string(kept - 1);
}

}  // namespace

double DefaultStartTime()
{
    return EncodeDate(2024, 1, 1);
}

uint16_t MakeFlags(int rotation, bool key, bool doubleFields, bool doubleLines)
{
    // An angle other than these three sets no rotation bit; PackRecording refuses odd angles
    // before it gets here.
    uint16_t f = rotation == 90 ? vfRotate90 : rotation == 180 ? vfRotate180 : rotation == 270 ? vfRotate270 : 0;
    if (key)
        f |= vfKeyFrame;
    if (doubleFields)
        f |= vfDoubleFields;
    if (doubleLines)
        f |= vfDoubleLines;
    return f;
}

std::vector<uint8_t> MakeFramePayload(uint8_t frameType, uint16_t flags, double time, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> out;
    out.reserve(TVideoDataStream::FrameHeaderSize + data.size());
    // The type is widened to two bytes, so the header is 2 + 2 + 8 = 12 bytes, in the machine's
    // own byte order.
    const int16_t type = frameType;
    Append(out, &type, 2);
    Append(out, &flags, 2);
    Append(out, &time, 8);
    Append(out, data.data(), data.size());
    return out;
}

std::vector<uint8_t> MakeH264Payload(const std::vector<uint8_t>& accessUnit)
{
    const auto nals = SplitNalUnits(accessUnit);
    int sps = -1, pps = -1;
    for (size_t i = 0; i < nals.size(); ++i) {
        // The low five bits of a NAL unit's first byte are its type: 0x67 gives 7 (SPS), 0x68
        // gives 8 (PPS). A later set replaces an earlier one here, and the earlier one is then
        // written with the other units below.
        const int type = nals[i][0] & 0x1F;
        if (type == 7)
            sps = static_cast<int>(i);
        else if (type == 8)
            pps = static_cast<int>(i);
    }
    std::vector<uint8_t> out;
    // Each comparison adds 0 or 1, so n is 0, 1 or 2 and matches the entries the loop below
    // writes, SPS before PPS.
    const int32_t n = (sps >= 0) + (pps >= 0);
    Append(out, &n, 4);
    for (int i : {sps, pps}) {
        if (i < 0)
            continue;
        // The length covers the four start code bytes too: a 10-byte SPS is stored with length 14.
        const int32_t length = static_cast<int32_t>(nals[i].size() + 4);
        Append(out, &length, 4);
        AppendNal(out, nals[i]);
    }
    for (size_t i = 0; i < nals.size(); ++i) {
        if (static_cast<int>(i) != sps && static_cast<int>(i) != pps)
            AppendNal(out, nals[i]);
    }
    return out;
}

bool ReadFile(const std::string& fileName, std::vector<uint8_t>& data)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool StripIndexHeader(const std::string& indexFileName)
{
    std::vector<uint8_t> data;
    // The whole file is in memory before the same name is opened for truncation. One that is too
    // short or does not begin with the magic is left untouched.
    if (!ReadFile(indexFileName, data) || data.size() < IndexHeaderSize ||
        std::memcmp(data.data(), RecordingMagic, 4) != 0)
        return false;
    std::ofstream out(indexFileName, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()) + IndexHeaderSize,
              static_cast<std::streamsize>(data.size() - IndexHeaderSize));
    return static_cast<bool>(out);
}

TRecordWriter::TRecordWriter(const std::string& baseName, const std::string& streamName, int version, bool overwrite)
    : output_(std::make_unique<TDeviceDataOutput>(streamName, version))
{
    // Old files have to go before the output is given the base name they are stored under.
    if (overwrite) {
        DeleteFile(::IndexFileName(baseName, streamName));
        DeleteFile(::DataFileName(baseName, streamName));
    }
    output_->SetBaseName(baseName);
}

// Defined here, where TDeviceDataOutput is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
TRecordWriter::~TRecordWriter() = default;

bool TRecordWriter::Write(double time, const void* data, int32_t size)
{
    const bool ok = output_->WriteRecord(data, size, time);
    // One failed record keeps ok_ false for good, so Close reports the loss even when later writes
    // and the closing succeed.
    ok_ = ok_ && ok;
    return ok;
}

bool TRecordWriter::Close()
{
    const bool closed = output_->CloseFiles();
    ok_ = ok_ && closed;
    return ok_;
}

std::vector<double> RecordOffsetsMs(const TPackOptions& options, const std::vector<TPicture>& pictures)
{
    std::vector<double> offsets;
    offsets.reserve(pictures.size());
    size_t shown = 0;
    for (size_t i = 0; i < pictures.size(); ++i) {
        // A second field shares the time of the field before it: at a 40 ms step, two field pairs
        // get 0, 0, 40, 40. The first picture is at 0 whatever it is.
        if (i > 0 && !pictures[i].secondField)
            ++shown;
        // A picture beyond a given list gets 0 as a filler, to keep one offset per picture;
        // PackRecording stops before it reads one.
        offsets.push_back(i < options.timesMs.size()    ? options.timesMs[i]
                          : options.timesMs.empty()     ? options.stepMs * static_cast<double>(shown)
                                                        : 0.0);
    }
    return offsets;
}

bool PackRecording(const TPackOptions& options, const std::vector<TPicture>& pictures, std::string* error,
                   std::vector<TPackedRecord>* written)
{
    // The writer has cut both files back to the records written whole.
    static const std::string kFull = " (the disk is full or the file size limit is reached): ";
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (options.baseName.empty())
        return fail("no output base name");
    if (options.rotation != 0 && options.rotation != 90 && options.rotation != 180 && options.rotation != 270)
        return fail("rotation must be 0, 90, 180 or 270");
    // With explicit times the shorter of the two lists decides how many records are written.
    const size_t count = options.timesMs.empty() ? pictures.size() : std::min(pictures.size(), options.timesMs.size());
    TRecordWriter writer(options.baseName, options.streamName, options.version, options.overwrite);
    const std::vector<double> offsetsMs = RecordOffsetsMs(options, pictures);
    for (size_t i = 0; i < count; ++i) {
        const TPicture& picture = pictures[i];
        const double time = options.startTime + offsetsMs[i] / MSecsPerDay;
        int type = picture.key ? options.keyFrameType : options.deltaFrameType;
        // A negative type, the default, leaves the choice to the codec; key and delta pictures can
        // be overridden separately.
        if (type < 0)
            type = DefaultFrameType(options.codec, picture);
        const std::vector<uint8_t> data = options.codec == TCodec::H264 && options.h264ParameterSetPrefix
                                              ? MakeH264Payload(picture.bytes)
                                              : picture.bytes;
        std::vector<uint8_t> payload;
        // Version 1 and Raw payloads carry no frame header, so rotation, key and doubling flags
        // are not stored for them, and the time goes to the writer alone.
        if (options.version >= 2 && options.codec != TCodec::Raw) {
            const uint16_t flags = MakeFlags(options.rotation, options.keyFlag && picture.key, options.doubleFields,
                                             options.doubleLines);
            payload = MakeFramePayload(static_cast<uint8_t>(type), flags, time, data);
        } else {
            payload = data;
        }
        if (!writer.Write(time, payload)) {
            // Closing comes first, because the index is cut back to the whole records then and can
            // be read only after that. With 5 kept, records 0 to 4 stand and the message names
            // record 5.
            writer.Close();
            // Records before it that were still buffered are lost with it: the first record
            // lost is the first the index does not keep.
            const int kept = KeptRecords(options.baseName, options.streamName);
            return fail("could not write record " + std::to_string(kept) + " to " + options.baseName + kFull +
                        KeptWhole(kept));
        }
        if (written)
            written->push_back({time, static_cast<uint8_t>(type), picture.key, static_cast<uint32_t>(payload.size())});
    }
    if (!writer.Close()) {
        const int kept = KeptRecords(options.baseName, options.streamName);
        // Fewer kept than packed means a record is missing and can be named; otherwise the records
        // are all there and it was the completing of the files that failed.
        if (static_cast<size_t>(kept) < count)
            return fail("could not write record " + std::to_string(kept) + " to " + options.baseName + kFull +
                        KeptWhole(kept));
        return fail("could not complete " + options.baseName + kFull + KeptWhole(kept));
    }
    if (count == 0) {
        // No record: still leave an (empty) stream behind, as a recorder would.
        TCachedFile index, data;
        for (auto* f : {&index, &data}) {
            const AnsiString name = f == &index ? ::IndexFileName(options.baseName, options.streamName)
                                                : ::DataFileName(options.baseName, options.streamName);
            f->SetBufferSize(64);
            if (!f->CreateFile(name))
                return fail("could not create " + name);
            // Magic and version make up the 8 header bytes, so StripIndexHeader accepts this index
            // as well and leaves it with no bytes at all.
            const int32_t version = options.version;
            f->Write(RecordingMagic, 4);
            f->Write(&version, 4);
            f->Close();
        }
    }
    // Done last, on a closed index, since the rewrite replaces the file under its own name; the
    // data file is not touched.
    if (!options.indexHeader && !StripIndexHeader(::IndexFileName(options.baseName, options.streamName)))
        return fail("could not rewrite the index without its header");
    return true;
}

}  // namespace Lumo::Pack
