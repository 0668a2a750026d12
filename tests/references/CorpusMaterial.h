#pragma once
// What the reference corpus is made of: streams from Debian's encoders, made once (one encoder
// thread, ffmpeg's bit-exact flags) and kept in the source tree, streams rewritten from them by
// our own test code, the fixed files kept there, and recordings packed from them and damaged by
// fixed seeds. Rewritten streams and recordings are made anew by each case.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/references/ReferenceStreams.h"

namespace refs {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using StreamOf = std::function<fs::path()>;

// The corpus's kept streams (ReferenceStreams.h), each declared once by name and recipe and
// reused: Declared() keeps every declaration, so that a name declared with two recipes is
// found.
class StreamTable {
public:
    // `frames` pictures of ffmpeg's test pattern (or `source`, a lavfi source with its
    // options) at `size`, through the lavfi `filter` when given, coded by x264 with its
    // parameters (one thread added). Raw Annex B.
    StreamOf X264(const std::string& name, int frames, const std::string& params, const std::string& size = "176x144",
                  const std::string& filter = "", const std::string& source = "testsrc2");
    // The same through one of ffmpeg's encoders: `encode` holds its options and output format;
    // the format goes by the extension where it names none.
    StreamOf Encoded(const std::string& name, const std::string& extension, int frames, const std::string& encode,
                     const std::string& size = "176x144", const std::string& filter = "");
    // Made by ffmpeg from the kept stream `from` (its file name): `input` goes before "-i",
    // `options` after it.
    StreamOf From(const std::string& name, const std::string& extension, const std::string& from,
                  const std::string& input, const std::string& options);

    const std::vector<StreamRecipe>& Declared() const { return declared; }

private:
    StreamOf Declare(StreamRecipe recipe);
    std::vector<StreamRecipe> declared;
};

// `from` rewritten by our own test code, made anew by each call into a folder of the test data
// named by the rewrite and the MD5 of what it rewrites (never served for another source).
fs::path Rewritten(const std::string& name, const fs::path& from, const std::function<Bytes(const Bytes&)>& rewrite);

// A stream our own test code writes (no source to rewrite), made anew by each call into the
// folder as the rewritten ones, under `name`, which the bytes' recipe is kept under alone.
fs::path Written(const std::string& name, const std::string& extension, const Bytes& bytes);

// A file of the source tree's test data (tests/<relative>).
fs::path SourceData(const std::string& relative);

// Splitmix64: the same numbers from a seed on every machine and library.
class Seeded {
public:
    explicit Seeded(uint64_t seed) : state(seed) {}
    uint64_t Next();
    // In [0, n), n > 0.
    uint64_t Below(uint64_t n) { return Next() % n; }

private:
    uint64_t state;
};

// Recordings: a base name's Video index and data files, as the packer writes them.
struct Packed {
    fs::path index;
    fs::path Data() const;
};

// Pictures [first, first + count) of the stream in stream order (count -1: to the end), one
// every stepMs from `start` (ms after 2024-01-01 00:00:00, negative allowed); `extra` goes to
// the packer.
Packed PackPictures(const fs::path& base, const fs::path& stream, int first, int count, int stepMs, long long startMs,
                    const std::string& extra = "");
// A video file packed whole, each picture at the time the file gives it.
Packed PackFile(const fs::path& base, const fs::path& file);
// The stream's first pictures, one for each of the given times (ms after 2024-01-01 00:00:00).
Packed PackAt(const fs::path& base, const fs::path& stream, const std::vector<long long>& timesMs,
              const std::string& extra = "");
// A recording made elsewhere (index and data), copied in under the base name.
Packed CopyRecording(const fs::path& base, const fs::path& index);

// The number of records in the index.
int Records(const Packed& r);

// Damage by a seed, as a recorder's disk or network gives it.
// `bytes` bytes of each of `records` records' payloads (past the 12-byte frame header unless
// `headers`) set to other values.
void SpoilPayloads(const Packed& r, uint64_t seed, int records, int bytes, bool headers = false);
// `count` index entries taken out (their data stays).
void DropEntries(const Packed& r, uint64_t seed, int count);
// Index entry k taken out (its data stays).
void DropRecord(const Packed& r, int k);
// The data file cut to `percent` of its length (the index still names what was there).
void CutData(const Packed& r, int percent);
// The index cut inside entry `entry`.
void CutIndex(const Packed& r, int entry);

// Records rewritten as a recorder that mixes them up writes them (H.264 payloads as lumo-pack
// stores them: the frame header, the parameter sets' prefix, the other NAL units).
// Record k+1's access unit (its picture, in the other codings) appended to record k, and record
// k+1 taken out.
void JoinRecords(const Packed& r, int k);
// Each MPEG-2 record that holds the second field of the pair the record before began appended
// to that record (its frame header left out), and taken out: a field pair a record.
void JoinFieldPairs(const Packed& r);
// Record k taken out of the index and of the data, as a recorder loses one.
void LoseRecord(const Packed& r, int k);
// Record k keeps its frame header and parameter sets, and loses its picture.
void HeadersOnly(const Packed& r, int k);
// A record of record 0's parameter sets alone, typed and timed as record k, put in after it
// `laterMs` after its time.
void HeadersRecordAfter(const Packed& r, int k, double laterMs);

// An H.264 stream with the first slice of each picture whose number (in stream order)
// `pictures` holds sent after its last one.
Bytes FirstSliceLast(const Bytes& stream, const std::vector<int>& pictures);

// An MPEG-4 stream with the VOPs whose numbers (in stream order) `vops` holds not coded: each
// keeps its type and time, its vop_coded cleared and the rest of the VOP left out.
Bytes VopsNotCoded(const Bytes& stream, const std::vector<int>& vops);

} // namespace refs
