/*
 * Turns encoder command lines into stream recipes, packs the streams into recordings by running
 * lumo-pack in a shell, and then damages or rearranges those recordings and streams. The damage
 * works on two levels. Some functions touch only the index entries or flip and cut bytes in place.
 * Others load whole records with ReadRecords, change the list in memory and hand it to
 * WriteRecords, which lays out data and index afresh. The last functions work on raw H.264 and
 * MPEG-4 streams before packing, so their result still has to go through one of the packing calls.
 */
#include "tests/references/CorpusMaterial.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include "tests/e2e/Lumo2AviRunner.h"
#include "tests/h264/support/H264Damage.h"
#include "tests/support/TestFiles.h"

namespace refs {

namespace {

// WriteRecords keeps the same number of bytes at the front of the data file, so the first record
// it writes starts at offset 8.
constexpr int kIndexHeader = 8;   // "LUMO" and the version
constexpr int kEntry = 20;        // time, data offset, size
constexpr int kRecordHeader = 12; // the data record's time and size, before its payload
constexpr int kFrameHeader = 12;  // the payload's frame header
constexpr double kStartDays = 45292.0; // 2024-01-01 00:00:00 as days since 1899-12-30

// Times are day numbers with the fraction as time of day. Twelve decimals are finer than a double
// can hold at this size (about 0.6 microseconds), so printing loses nothing that matters. Negative
// ms give a time before the start day.
std::string Days(long long ms)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.12f", kStartDays + static_cast<double>(ms) / 86400000.0);
    return text;
}

std::string Source(const std::string& source, const std::string& size, const std::string& filter)
{
    // In lavfi syntax the first option follows '=' and later ones ':'. So "testsrc2" becomes
    // "testsrc2=size=176x144:rate=25", while a source that already has options, such as
    // "color=c=red", goes on with ":size=".
    const char joint = source.find('=') == std::string::npos ? '=' : ':';
    return "-f lavfi -i " + e2e::Quote(source + joint + "size=" + size + ":rate=25" + (filter.empty() ? "" : "," + filter));
}

// An entry takes 20 bytes in the file, but the compiler may pad this struct to 24. That is why it
// is read and written field by field and never copied as a whole.
struct Entry {
    double time;
    int64_t offset;
    int32_t size;
};

// Hands back the header bytes too, so that WriteEntries can put them back unchanged. Throws on a
// file shorter than the header.
std::vector<Entry> ReadEntries(const fs::path& index, Bytes& header)
{
    const Bytes bytes = lumo_test::ReadFile(index.string());
    if (bytes.size() < kIndexHeader)
        throw std::runtime_error("no index header in " + index.string());
    header.assign(bytes.begin(), bytes.begin() + kIndexHeader);
    std::vector<Entry> entries;
    // Only whole entries count: an index of 8 + 3 * 20 + 10 bytes gives three entries, and the
    // half entry that CutIndex leaves is ignored.
    for (size_t at = kIndexHeader; at + kEntry <= bytes.size(); at += kEntry) {
        Entry e {};
        std::copy_n(bytes.data() + at, 8, reinterpret_cast<uint8_t*>(&e.time));
        std::copy_n(bytes.data() + at + 8, 8, reinterpret_cast<uint8_t*>(&e.offset));
        std::copy_n(bytes.data() + at + 16, 4, reinterpret_cast<uint8_t*>(&e.size));
        entries.push_back(e);
    }
    return entries;
}

// Replaces the whole index file; `header` must be the one ReadEntries gave for it.
void WriteEntries(const fs::path& index, const Bytes& header, const std::vector<Entry>& entries)
{
    Bytes bytes = header;
    for (const Entry& e : entries) {
        const auto* t = reinterpret_cast<const uint8_t*>(&e.time);
        const auto* o = reinterpret_cast<const uint8_t*>(&e.offset);
        const auto* s = reinterpret_cast<const uint8_t*>(&e.size);
        bytes.insert(bytes.end(), t, t + 8);
        bytes.insert(bytes.end(), o, o + 8);
        bytes.insert(bytes.end(), s, s + 4);
    }
    if (!lumo_test::WriteFile(index.string(), bytes))
        throw std::runtime_error("could not write " + index.string());
}

// `arguments` goes to the shell unquoted, because it holds several options; only the paths are
// quoted. A caller that puts a path or free text into it must quote that itself.
Packed Packing(const fs::path& base, const std::string& arguments, const fs::path& stream)
{
    const std::string packer = (fs::path(LUMO_BINARY_DIR) / "bin" / "lumo-pack").string();
    const e2e::RunResult r = e2e::Shell(e2e::Quote(packer) + " -o " + e2e::Quote(base.string()) + " " + arguments + " "
                                        + e2e::Quote(stream.string()) + " >/dev/null");
    Packed p {base.string() + ".Video.index"};
    // Both tests are needed: an index left by an earlier run under the same base name would pass
    // the existence test even when the packer failed.
    if (r.status != 0 || !fs::exists(p.index))
        throw std::runtime_error("could not pack " + stream.string() + " as " + base.string());
    return p;
}

} // namespace

// Declaring makes no stream: KeptStream runs only when the returned function is called. The
// function holds its own copy of the recipe, so it stays usable after the table is gone. A
// repeated name is recorded again, not refused.
StreamOf StreamTable::Declare(StreamRecipe recipe)
{
    declared.push_back(recipe);
    return [recipe] { return KeptStream(recipe); };
}

StreamOf StreamTable::X264(const std::string& name, int frames, const std::string& params, const std::string& size,
                           const std::string& filter, const std::string& source)
{
    // x264 numbers its frame threads by the processors: one thread gives one stream everywhere.
    return Declare({name + ".264",
                    "ffmpeg -nostdin -v error -y " + Source(source, size, filter) + " -frames:v " + std::to_string(frames)
                        + " -threads 1 -c:v libx264 -pix_fmt yuv420p -x264-params "
                        + e2e::Quote("threads=1" + (params.empty() ? "" : ":" + params)) + " -f h264 {out}",
                    {"ffmpeg", "libx264-164"}});
}

StreamOf StreamTable::Encoded(const std::string& name, const std::string& extension, int frames,
                              const std::string& encode, const std::string& size, const std::string& filter)
{
    // The list depends on the text of `encode`, so an option string that names another external
    // encoder needs its own test here to have that encoder listed.
    std::vector<std::string> encoders {"ffmpeg", "libavcodec59"};
    if (encode.find("libx264") != std::string::npos)
        encoders.push_back("libx264-164");
    if (encode.find("libxvid") != std::string::npos)
        encoders.push_back("libxvidcore4");
    return Declare({name + "." + extension,
                    "ffmpeg -nostdin -v error -y " + Source("testsrc2", size, filter) + " -frames:v " + std::to_string(frames)
                        + " -threads 1 -flags +bitexact -fflags +bitexact " + encode + " {out}",
                    encoders});
}

// The source stands in the command as its file name in braces, like {out}, so the recipe holds no
// path of this machine.
StreamOf StreamTable::From(const std::string& name, const std::string& extension, const std::string& from,
                           const std::string& input, const std::string& options)
{
    return Declare({name + "." + extension,
                    "ffmpeg -nostdin -v error -y " + input + (input.empty() ? "" : " ") + "-i {" + from + "} "
                        + options + " -fflags +bitexact {out}",
                    {"ffmpeg", "libavformat59"}});
}

fs::path Rewritten(const std::string& name, const fs::path& from, const std::function<Bytes(const Bytes&)>& rewrite)
{
    const fs::path folder = fs::path(LUMO_TEST_DATA_DIR) / "references" / "rewritten";
    fs::create_directories(folder);
    const fs::path path = folder / (name + "-" + Md5Of(from) + from.extension().string());
    // Written under a name of this process's own and then renamed within the folder, so that a
    // test process running at the same time finds either the old file or the whole new one, never
    // a half-written one.
    const fs::path part = path.string() + ".part" + std::to_string(::getpid());
    if (!lumo_test::WriteFile(part.string(), rewrite(lumo_test::ReadFile(from.string()))))
        throw std::runtime_error("could not write " + part.string());
    fs::rename(part, path);
    return path;
}

// Unlike Rewritten, the file name carries no checksum, so two callers that use one name and
// extension for different bytes replace each other's file.
fs::path Written(const std::string& name, const std::string& extension, const Bytes& bytes)
{
    const fs::path folder = fs::path(LUMO_TEST_DATA_DIR) / "references" / "rewritten";
    fs::create_directories(folder);
    const fs::path path = folder / (name + extension);
    const fs::path part = path.string() + ".part" + std::to_string(::getpid());
    if (!lumo_test::WriteFile(part.string(), bytes))
        throw std::runtime_error("could not write " + part.string());
    fs::rename(part, path);
    return path;
}

fs::path SourceData(const std::string& relative) { return fs::path(LUMO_SOURCE_DIR) / "tests" / relative; }

uint64_t Seeded::Next()
{
    // The state moves by a fixed step, wrapping at 64 bits, and the mixing below works on a copy.
    // The numbers thus depend on the seed and the count of calls alone: one more draw in a damage
    // function changes all the damage after it, and with it the references.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

fs::path Packed::Data() const { return e2e::DataOf(index); }

Packed PackPictures(const fs::path& base, const fs::path& stream, int first, int count, int stepMs, long long startMs,
                    const std::string& extra)
{
    std::string pictures;
    // Without a range the option is left out and the packer takes the whole stream. An open end
    // after a skipped start is given as a very large count: first 10 with count -1 becomes
    // "10:1073741824".
    if (first > 0 || count >= 0)
        pictures = " --pictures " + std::to_string(first) + ":" + std::to_string(count < 0 ? 1 << 30 : count);
    return Packing(base, "--start " + Days(startMs) + " --step-ms " + std::to_string(stepMs) + pictures + " " + extra,
                   stream);
}

Packed PackFile(const fs::path& base, const fs::path& file) { return Packing(base, "--start " + Days(0), file); }

// The earliest time becomes the start and the others are offsets from it, so none is negative and
// their order stays as given: 120, 40, 80 gives a start of 40 ms and the times "80,0,40".
// `timesMs` must hold at least one time.
Packed PackAt(const fs::path& base, const fs::path& stream, const std::vector<long long>& timesMs, const std::string& extra)
{
    const long long start = *std::min_element(timesMs.begin(), timesMs.end());
    std::string times;
    for (long long t : timesMs)
        times += (times.empty() ? "" : ",") + std::to_string(t - start);
    // As many pictures as times, unless told which: lumo-pack takes one time a picture.
    const std::string pictures =
        extra.find("--pictures") == std::string::npos ? " --pictures 0:" + std::to_string(timesMs.size()) : "";
    return Packing(base, "--start " + Days(start) + " --times-ms " + times + pictures + " " + extra, stream);
}

Packed CopyRecording(const fs::path& base, const fs::path& index)
{
    Packed p {base.string() + ".Video.index"};
    fs::copy_file(index, p.index, fs::copy_options::overwrite_existing);
    fs::copy_file(e2e::DataOf(index), p.Data(), fs::copy_options::overwrite_existing);
    // Copies of read-only sources must be writable, to be packed over on the next run.
    fs::permissions(p.index, fs::perms::owner_write, fs::perm_options::add);
    fs::permissions(p.Data(), fs::perms::owner_write, fs::perm_options::add);
    return p;
}

// Counts index entries, not what the data file holds, so it falls after DropEntries and stays the
// same after CutData.
int Records(const Packed& r)
{
    Bytes header;
    return static_cast<int>(ReadEntries(r.index, header).size());
}

void SpoilPayloads(const Packed& r, uint64_t seed, int records, int bytes, bool headers)
{
    Bytes header;
    const std::vector<Entry> entries = ReadEntries(r.index, header);
    Bytes data = lumo_test::ReadFile(r.Data().string());
    Seeded random(seed);
    // Records are drawn with repeats, so one may be hit twice and fewer than `records` differ in
    // the end. A record with nothing past the skipped bytes uses up its turn.
    for (int k = 0; k < records && !entries.empty(); ++k) {
        const Entry& e = entries[random.Below(entries.size())];
        const int skip = headers ? 0 : kFrameHeader;
        if (e.size <= skip)
            continue;
        for (int b = 0; b < bytes; ++b) {
            // The entry's offset points at the record header, so that is passed over first. With
            // offset 8 and size 112, and the frame header spared, the positions run from 32 to
            // 131, the record's last byte.
            const size_t at = static_cast<size_t>(e.offset) + kRecordHeader + skip + random.Below(e.size - skip);
            // The mask is 1 to 255, never 0, so each hit changes the byte, though a second hit on
            // the same byte can undo the first. Positions past the end of a data file already cut
            // are passed over.
            if (at < data.size())
                data[at] ^= static_cast<uint8_t>(1 + random.Below(255));
        }
    }
    lumo_test::WriteFile(r.Data().string(), data);
}

void DropEntries(const Packed& r, uint64_t seed, int count)
{
    Bytes header;
    std::vector<Entry> entries = ReadEntries(r.index, header);
    Seeded random(seed);
    // Entry 0 is never taken out, and at least one entry stays however large `count` is. With five
    // entries, Below(4) gives 0 to 3 and so picks entries 1 to 4.
    for (int k = 0; k < count && entries.size() > 1; ++k)
        entries.erase(entries.begin() + static_cast<long>(1 + random.Below(entries.size() - 1)));
    WriteEntries(r.index, header, entries);
}

// Unlike DropEntries this may take out the first entry, and it throws when there is no entry k.
void DropRecord(const Packed& r, int k)
{
    Bytes header;
    std::vector<Entry> entries = ReadEntries(r.index, header);
    if (k < 0 || static_cast<size_t>(k) >= entries.size())
        throw std::runtime_error(r.index.string() + " has no record " + std::to_string(k));
    entries.erase(entries.begin() + k);
    WriteEntries(r.index, header, entries);
}

void CutData(const Packed& r, int percent)
{
    // Multiplied before dividing, and rounded down: 10001 bytes at 50 percent leave 5000. The
    // percentage must not pass 100, as resize_file would then lengthen the file with zeros.
    fs::resize_file(r.Data(), fs::file_size(r.Data()) * static_cast<uintmax_t>(percent) / 100);
}

void CutIndex(const Packed& r, int entry)
{
    // For entry 3 the length is 8 + 60 + 10 = 78: entries 0 to 2 stay whole, and entry 3 keeps its
    // time and two bytes of its offset. The entry must exist, or the file grows instead.
    fs::resize_file(r.index, static_cast<uintmax_t>(kIndexHeader + entry * kEntry + kEntry / 2));
}

namespace {

// A record in memory: the payload starts with the frame header. The 12-byte record header is left
// out, since WriteRecords makes it again from the time and the payload's length.
struct Record {
    double time;
    Bytes payload;
};

// Goes by the index, in its order, so data whose entry was dropped is not loaded and is gone for
// good once WriteRecords has run.
std::vector<Record> ReadRecords(const Packed& r)
{
    Bytes header;
    const Bytes data = lumo_test::ReadFile(r.Data().string());
    std::vector<Record> records;
    for (const Entry& e : ReadEntries(r.index, header)) {
        const size_t at = static_cast<size_t>(e.offset) + kRecordHeader;
        // Refusing payloads shorter than a frame header lets the functions below use the first 12
        // bytes without a test of their own.
        if (e.offset < 0 || e.size < kFrameHeader || at + static_cast<size_t>(e.size) > data.size())
            throw std::runtime_error("a record of " + r.index.string() + " lies outside its data");
        records.push_back({e.time, Bytes(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at) + e.size)});
    }
    return records;
}

// The data file's header kept, the records written anew one after the other, and their index.
void WriteRecords(const Packed& r, const std::vector<Record>& records)
{
    Bytes header;
    ReadEntries(r.index, header);
    const Bytes old = lumo_test::ReadFile(r.Data().string());
    Bytes data(old.begin(), old.begin() + std::min<size_t>(old.size(), kIndexHeader));
    std::vector<Entry> entries;
    for (const Record& rec : records) {
        // The offset is the data's length before the record is added. With a first payload of 100
        // bytes, record 0 lies at 8 and record 1 at 8 + 12 + 100 = 120.
        const Entry e {rec.time, static_cast<int64_t>(data.size()), static_cast<int32_t>(rec.payload.size())};
        entries.push_back(e);
        const auto* t = reinterpret_cast<const uint8_t*>(&e.time);
        const auto* s = reinterpret_cast<const uint8_t*>(&e.size);
        data.insert(data.end(), t, t + 8);
        data.insert(data.end(), s, s + 4);
        data.insert(data.end(), rec.payload.begin(), rec.payload.end());
    }
    if (!lumo_test::WriteFile(r.Data().string(), data))
        throw std::runtime_error("could not write " + r.Data().string());
    WriteEntries(r.index, header, entries);
}

// Gives 0 where fewer than four bytes are left, so a prefix cut short reads as an empty set or as
// no sets.
int32_t Int32At(const Bytes& b, size_t at)
{
    int32_t v = 0;
    if (at + 4 <= b.size())
        std::copy_n(b.data() + at, 4, reinterpret_cast<uint8_t*>(&v));
    return v;
}

// Where an H.264 payload's parameter sets' prefix ends: its count, then each set's length and bytes.
size_t PrefixEnd(const Bytes& payload)
{
    // With two sets of 10 and 4 bytes, the count is at 12, the first length at 16, the second at
    // 30, and the prefix ends at 38. A negative length counts as 0, and the result never passes
    // the payload's end, so callers can use it as an iterator offset.
    size_t at = kFrameHeader;
    const int32_t n = Int32At(payload, at);
    at += 4;
    for (int32_t k = 0; k < n && at + 4 <= payload.size(); ++k)
        at += 4 + static_cast<size_t>(std::max(0, Int32At(payload, at)));
    return std::min(at, payload.size());
}

void CheckRecord(const std::vector<Record>& records, int k, const Packed& r)
{
    if (k < 0 || static_cast<size_t>(k) >= records.size())
        throw std::runtime_error(r.index.string() + " has no record " + std::to_string(k));
}

} // namespace

void JoinRecords(const Packed& r, int k)
{
    std::vector<Record> records = ReadRecords(r);
    // It is the record after k that must exist, so the last record cannot be joined to anything.
    CheckRecord(records, k + 1, r);
    // The next access unit as it stood in the stream: its parameter sets behind start codes,
    // then its other units.
    const Bytes& next = records[static_cast<size_t>(k) + 1].payload;
    Bytes unit;
    const bool h264 = next[0] == 7 || next[0] == 8;   // the frame type: the others carry no prefix
    const size_t end = h264 ? PrefixEnd(next) : kFrameHeader;
    // Starts after the count and drops only the four length bytes of each set. No start code is
    // added, so the stored sets must bring their own. For other codecs `end` is 12 and the loop
    // does not run.
    for (size_t at = kFrameHeader + 4; at + 4 <= end;) {
        const size_t length = static_cast<size_t>(std::max(0, Int32At(next, at)));
        unit.insert(unit.end(), next.begin() + static_cast<long>(at + 4),
                    next.begin() + static_cast<long>(std::min(end, at + 4 + length)));
        at += 4 + length;
    }
    unit.insert(unit.end(), next.begin() + static_cast<long>(end), next.end());
    // Record k keeps its own time and frame header; those of the record joined to it are lost.
    Bytes& into = records[static_cast<size_t>(k)].payload;
    into.insert(into.end(), unit.begin(), unit.end());
    records.erase(records.begin() + k + 1);
    WriteRecords(r, records);
}

namespace {

// The picture structure of an MPEG-2 record's first picture: 1 top field, 2 bottom field, 3 a
// frame (also where the record holds no picture or its extension is cut short).
int FirstStructure(const Bytes& payload)
{
    bool picture = false;
    for (size_t at = kFrameHeader; at + 6 < payload.size(); ++at) {
        // Looks for start codes byte by byte. Code 0x00 opens a picture, and 0xB5 with the
        // identifier 8 is its picture coding extension, whose third byte has the structure in its
        // low two bits. Extensions before the first picture header, such as the sequence's, are
        // passed over.
        if (payload[at] != 0 || payload[at + 1] != 0 || payload[at + 2] != 1)
            continue;
        const uint8_t code = payload[at + 3];
        if (code == 0x00)
            picture = true;
        else if (picture && code == 0xB5 && (payload[at + 4] >> 4) == 8)
            return payload[at + 6] & 3;
    }
    return 3;
}

} // namespace

void JoinFieldPairs(const Packed& r)
{
    std::vector<Record> records = ReadRecords(r);
    int open = 0;   // the parity of a first field whose pair is open
    for (size_t k = 0; k < records.size(); ++k) {
        const int structure = FirstStructure(records[k].payload);
        // Only a field of the other parity closes a pair. Structures 1, 2, 1, 2 become two
        // records; in 1, 1, 2 the second record starts a new pair and takes the third; a frame
        // record ends an open pair unjoined.
        if (structure != 3 && open != 0 && structure != open && k > 0) {
            Bytes& into = records[k - 1].payload;
            into.insert(into.end(), records[k].payload.begin() + kFrameHeader, records[k].payload.end());
            records.erase(records.begin() + static_cast<long>(k));
            // The next record has moved into place k, so the loop's step must come back to it.
            --k;
            open = 0;
            continue;
        }
        open = structure == 3 ? 0 : structure;
    }
    WriteRecords(r, records);
}

void LoseRecord(const Packed& r, int k)
{
    std::vector<Record> records = ReadRecords(r);
    CheckRecord(records, k, r);
    records.erase(records.begin() + k);
    WriteRecords(r, records);
}

void HeadersOnly(const Packed& r, int k)
{
    std::vector<Record> records = ReadRecords(r);
    CheckRecord(records, k, r);
    Bytes& payload = records[static_cast<size_t>(k)].payload;
    // The shorter length reaches both the record header and the index through WriteRecords. The
    // prefix is read as H.264, so the record must be one that carries it.
    payload.resize(PrefixEnd(payload));
    WriteRecords(r, records);
}

void HeadersRecordAfter(const Packed& r, int k, double laterMs)
{
    std::vector<Record> records = ReadRecords(r);
    CheckRecord(records, k, r);
    const Record& before = records[static_cast<size_t>(k)];
    const Bytes& first = records.front().payload;
    // The time is in days, hence the division: 40 ms later adds 40 / 86400000. `before` and
    // `first` point into `records`, so the new record is finished before the insert, which may
    // move them.
    Record headers {before.time + laterMs / 86400000.0, Bytes(before.payload.begin(), before.payload.begin() + kFrameHeader)};
    headers.payload.insert(headers.payload.end(), first.begin() + kFrameHeader, first.begin() + static_cast<long>(PrefixEnd(first)));
    // The frame header repeats the time in its bytes 4 to 11. Copied from record k, it still holds
    // k's time and must be made to agree with the index.
    std::copy_n(reinterpret_cast<const uint8_t*>(&headers.time), 8, headers.payload.begin() + 4);
    records.insert(records.begin() + k + 1, headers);
    WriteRecords(r, records);
}

Bytes FirstSliceLast(const Bytes& stream, const std::vector<int>& pictures)
{
    Bytes out;
    Bytes held;   // the first slice of a picture chosen, until its picture's last slice
    int picture = -1;
    for (const auto& [unit, slice] : h264_test::UnitsWithSliceIndex(stream)) {
        // A picture's held slice goes out at the next picture's first slice or at a unit that is
        // no slice. With picture 1 chosen, its slices 0, 1, 2 come out as 1, 2, 0; a picture of
        // one slice stays as it was.
        if (slice < 0 || slice == 0) {
            out.insert(out.end(), held.begin(), held.end());
            held.clear();
        }
        // The picture number goes up only when slice is 0, as the right side of && is not
        // evaluated otherwise.
        if (slice == 0 && std::count(pictures.begin(), pictures.end(), ++picture) > 0) {
            held = unit;
            continue;
        }
        out.insert(out.end(), unit.begin(), unit.end());
    }
    out.insert(out.end(), held.begin(), held.end());
    return out;
}

namespace {

// Bits of a byte string read in order; zeros past its end.
class Bits {
public:
    // Keeps a reference, so the bytes must outlive the reader. The position counts bits from the
    // start of the byte string, not from `byte`.
    Bits(const Bytes& b, size_t byte) : bytes(b), at(byte * 8) {}
    uint32_t Get(int n)
    {
        uint32_t v = 0;
        // The highest bit comes first: from 0xB0, Get(2) gives 2 and the next Get(2) gives 3. More
        // than 32 bits may be asked for to skip them, as with the 79 bits of vbv_parameters; only
        // the last 32 are kept.
        for (int k = 0; k < n; ++k, ++at)
            v = (v << 1) | (at / 8 < bytes.size() ? (bytes[at / 8] >> (7 - at % 8)) & 1u : 0u);
        return v;
    }
    size_t Position() const { return at; }

private:
    const Bytes& bytes;
    size_t at;
};

// The bits of vop_time_increment, from a video object layer header (after its start code).
int VopTimeBits(const Bytes& d, size_t from)
{
    Bits r(d, from);
    // The fields must be read in this order, optional ones included: one missed shifts the
    // resolution read at the end, and so the width of the time in each VOP.
    r.Get(1 + 8);   // random_accessible_vol, video_object_type_indication
    int verid = 1;
    if (r.Get(1)) {
        verid = static_cast<int>(r.Get(4));
        r.Get(3);
    }
    if (r.Get(4) == 15)   // aspect_ratio_info: extended
        r.Get(16);
    if (r.Get(1)) {   // vol_control_parameters
        r.Get(3);
        if (r.Get(1))
            r.Get(79);   // vbv_parameters
    }
    const uint32_t shape = r.Get(2);
    if (shape == 3 && verid != 1)
        r.Get(4);
    r.Get(1);
    const uint32_t resolution = r.Get(16);
    // The smallest width, at least 1, that holds 0 to resolution - 1: 25 gives 5 bits, 30000 gives
    // 15, and 1 still gives 1.
    int bits = 1;
    while (bits < 16 && (1u << bits) < resolution)
        ++bits;
    return bits;
}

} // namespace

Bytes VopsNotCoded(const Bytes& stream, const std::vector<int>& vops)
{
    Bytes out;
    int timeBits = 0, vop = -1;
    size_t copied = 0;
    for (size_t i = 0; i + 3 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1)
            continue;
        const uint8_t code = stream[i + 3];
        // A video object layer header; its width holds for the VOPs after it until the next such
        // header.
        if (code >= 0x20 && code <= 0x2F)
            timeBits = VopTimeBits(stream, i + 4);
        // The VOP number goes up at each VOP start code (0xB6) and at no other code, whether or
        // not the VOP is chosen.
        if (code != 0xB6 || std::count(vops.begin(), vops.end(), ++vop) == 0)
            continue;
        if (timeBits == 0)
            throw std::runtime_error("a VOP before any layer header");
        // The header as it is up to vop_time_increment's marker, then vop_coded 0 and stuffing.
        Bits r(stream, i + 4);
        r.Get(2);
        // modulo_time_base is a run of ones ended by a zero, one for each whole second passed.
        // Bits past the stream's end read as zero, so the loop ends on a cut stream too.
        while (r.Get(1) == 1) {
        }
        // A marker, the time increment and a second marker. At 25 ticks a second, with no whole
        // second passed, the header is 2 + 1 + 1 + 5 + 1 = 10 bits; with vop_coded and the
        // stuffing it fills two bytes.
        r.Get(1 + static_cast<int>(timeBits) + 1);
        const size_t headerBits = r.Position() - (i + 4) * 8;
        out.insert(out.end(), stream.begin() + static_cast<long>(copied), stream.begin() + static_cast<long>(i + 4));
        Bits header(stream, i + 4);
        uint32_t byte = 0;
        int filled = 0;
        const auto put = [&](uint32_t bit) {
            byte = (byte << 1) | bit;
            if (++filled == 8) {
                out.push_back(static_cast<uint8_t>(byte));
                byte = 0;
                filled = 0;
            }
        };
        for (size_t k = 0; k < headerBits; ++k)
            put(header.Get(1));
        put(0);   // vop_coded
        put(0);   // stuffing: a zero, then ones to the byte's end
        // If the stuffing's zero already ended a byte, no ones follow.
        while (filled != 0)
            put(1);
        size_t next = i + 4;
        while (next + 2 < stream.size() && !(stream[next] == 0 && stream[next + 1] == 0 && stream[next + 2] == 1))
            ++next;
        // The rest of the VOP is dropped up to the next start code, or to the stream's end if none
        // follows. Setting i one before it makes the loop's step land on that start code, so that
        // it is examined as well.
        copied = next + 2 < stream.size() ? next : stream.size();
        i = copied - 1;
    }
    out.insert(out.end(), stream.begin() + static_cast<long>(std::min(copied, stream.size())), stream.end());
    return out;
}

} // namespace refs
