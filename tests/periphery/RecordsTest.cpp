/*
 * Checks what the record classes release when they are destroyed, in which order, and how often.
 * Three means are used: destructors that log their names, a count of live heap blocks kept by
 * replaced global allocation functions, and fully filled records whose faults a sanitizer build
 * reports. The remaining tests cover request buffers, text splitting, the libjpeg holder and the
 * library constants. The block count belongs to the whole program, so a test compares it before
 * and after instead of expecting a fixed number.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "lib/periphery/ClientRecords.h"
#include "lib/periphery/DatabaseImage.h"
#include "lib/periphery/DeviceRecords.h"
#include "lib/periphery/LibraryConstants.h"
#include "lib/periphery/SignalRecords.h"
#include "lib/periphery/UserRecords.h"

// Live heap blocks of this program, counted by the replaced global allocation functions
// below, so that a test sees what a record allocates and releases. A sanitizer build brings
// its own allocation functions: there the counting tests are skipped.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define LUMO_SANITIZER_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define LUMO_SANITIZER_ALLOCATOR 1
#endif

// Atomic because allocations on other threads pass through the same operators.
std::atomic<long> gLiveBlocks{0};

// The replaced operators below pair malloc with free; gcc, seeing them inlined, takes each
// delete for a free of memory from new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#ifdef LUMO_SANITIZER_ALLOCATOR
// Without the operators below the counter stays at 0: leak checks would pass without testing
// anything, and checks for a rise would fail. Counting tests therefore ask this flag first.
constexpr bool kCountsBlocks = false;
#else
constexpr bool kCountsBlocks = true;

// malloc may answer a size of 0 with null, which would look like a failure here, while operator
// new must return a distinct pointer. At least 1 byte is therefore requested. The block is counted
// after the null check, so a failed allocation leaves the count alone.
void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    ++gLiveBlocks;
    return p;
}
// Deleting null is legal and must not lower the count, since no block was counted for it.
void operator delete(void* p) noexcept
{
    if (p) {
        --gLiveBlocks;
        std::free(p);
    }
}
// The sized and array forms all forward to the two operators above, so a block is counted once on
// the way in and once on the way out, whichever form the caller uses.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#endif

namespace {

// Filled by the destructors below in the order they run; a test clears it before use.
std::vector<std::string> gLog;

// A derived destructor's body runs before the base class releases its members, so an object logs
// its name ahead of anything its base part owns.
struct LoggedRouting : TRoutingItem {
    ~LoggedRouting() override { gLog.push_back("routing"); }
};
struct LoggedSettings : TDeviceSettings {
    ~LoggedSettings() override { gLog.push_back("settings"); }
};
struct LoggedProcess : TProcessSettings {
    ~LoggedProcess() override { gLog.push_back("process"); }
};
struct LoggedDome : TDomeBase {
    ~LoggedDome() override { gLog.push_back("dome"); }
};
struct LoggedTimer : TLumoTimer {
    LoggedTimer() : TLumoTimer(true) {}
    ~LoggedTimer() override { gLog.push_back("timer"); }
};
// The number tells the five options apart in the log, so their order can be checked as well.
struct LoggedOption : TDomeOption {
    explicit LoggedOption(int i) : i(i) {}
    ~LoggedOption() override { gLog.push_back("option" + std::to_string(i)); }
    int i;
};

// The device releases its routing items, settings, process settings and dome in that order. The
// dome logs itself first, then its base part releases the timer and the options from index 0 to 4.
// Reordering these members in the records would change the expected list.
TEST(Records, DeviceReleasesInOrder)
{
    gLog.clear();
    auto device = std::make_unique<TDevice>();
    device->routing = std::make_unique<TRoutingList>(true);
    device->routing->Add(new LoggedRouting);
    device->settings = std::make_unique<LoggedSettings>();
    device->processSettings = std::make_unique<LoggedProcess>();
    // Timer and options are attached while the dome is still held here; the device then takes it
    // over whole.
    auto dome = std::make_unique<LoggedDome>();
    dome->timer = std::make_unique<LoggedTimer>();
    dome->options = std::make_unique<TDomeOptions>();
    for (int i = 0; i < 5; ++i)
        dome->options->options[i] = std::make_unique<LoggedOption>(i + 1);
    device->dome = std::move(dome);
    device.reset();
    EXPECT_EQ(gLog, (std::vector<std::string>{"routing", "settings", "process", "dome", "timer", "option1", "option2",
                                              "option3", "option4", "option5"}));
}

// Heap blocks that a record leaves behind once it is gone (0: it released all it held).
template <class T, class... Args>
long BlocksLeftBy(Args... args)
{
    // The record lives in an inner scope, so its destructor has finished before the second
    // reading. A positive result is a leak; a negative one means more blocks were released than
    // allocated.
    const long before = gLiveBlocks;
    { T record(args...); }
    return gLiveBlocks - before;
}

TEST(Records, EmptyRecordsReleaseOnlyTheirTexts)
{
    if (!kCountsBlocks)
        GTEST_SKIP() << "heap blocks are not counted in a sanitizer build";
    // Empty records own no objects: their destructors release their texts and nothing
    // more, so nothing is left and nothing is released twice.
    const std::pair<const char*, long> cases[] = {
        {"TDevice", BlocksLeftBy<TDevice>()},
        {"TDomeBase", BlocksLeftBy<TDomeBase>()},
        {"TDomeOptions", BlocksLeftBy<TDomeOptions>()},
        {"TDeviceDescription", BlocksLeftBy<TDeviceDescription>()},
        {"TAdamIOSettings", BlocksLeftBy<TAdamIOSettings>()},
        {"TDisplayContextItem", BlocksLeftBy<TDisplayContextItem>()},
        {"TDatabaseImage", BlocksLeftBy<TDatabaseImage>()},
        {"TLumoSignal", BlocksLeftBy<TLumoSignal>()},
        {"TLumoAction", BlocksLeftBy<TLumoAction>()},
        {"TLumoMacro", BlocksLeftBy<TLumoMacro>()},
        {"TLumoMatch", BlocksLeftBy<TLumoMatch>()},
        {"TUser", BlocksLeftBy<TUser>()},
        {"TUserGroup", BlocksLeftBy<TUserGroup>()},
        {"TPerson", BlocksLeftBy<TPerson>()},
        {"TProfile", BlocksLeftBy<TProfile>()},
        {"TStatusInfo", BlocksLeftBy<TStatusInfo>()},
        {"TFTPItem", BlocksLeftBy<TFTPItem>()},
        {"TIPClient", BlocksLeftBy<TIPClient>()},
        {"TOrvantaClientItem", BlocksLeftBy<TOrvantaClientItem>()},
        {"TPlaybackRequest", BlocksLeftBy<TPlaybackRequest>()},
        {"IntercomSettings", BlocksLeftBy<IntercomSettings>()},
        {"TProcessStatistics", BlocksLeftBy<TProcessStatistics>()},
        {"TTranscodeStatistics", BlocksLeftBy<TTranscodeStatistics>()},
        {"TNetworkAdapterList", BlocksLeftBy<TNetworkAdapterList>(true)},
        {"TLumoDirectories", BlocksLeftBy<TLumoDirectories>()},
    };
    // The name is printed on failure because all records share this one check.
    for (const auto& [name, left] : cases)
        EXPECT_EQ(left, 0) << name;
}

TEST(Records, FullRecordsReleaseEverythingOnce)
{
    // Under ASan a leak or a double release of any member shows here.
    auto image = std::make_unique<TDatabaseImage>();
    // Each owned member gets a real object, so that its release path runs; a null member would
    // pass through the destructor unnoticed.
    image->encoded = std::make_unique<TQelMemoryStream>();
    image->decoder = std::make_unique<TVideoDecoder>();
    // The compressor comes from its own factory, and its owner has to release it in the matching
    // way, libjpeg state included.
    image->compressor.reset(NewJpegCompressObject());
    image->picture = std::make_unique<TQelBitmap>(true);
    image->picture->SetSize(16, 16, false);
    image->thumbnail = std::make_unique<TQelBitmap>(true);
    image->analytics = std::make_unique<TProcessDataList>(true);
    image->analytics->Add(new TProcessData);
    image->scratch = std::make_unique<TQelMemoryStream>();
    image.reset();

    auto settings = std::make_unique<TDeviceSettings>();
    settings->data = std::make_unique<uint8_t[]>(8);
    // The image list and the parameters are used without being created here: the settings object
    // provides them itself.
    settings->images->Add(new TDatabaseImage);
    settings->Params()->Add(new TDVParam("list", "a, b,,c"));
    // This pointer refers to a parameter that the list already owns, so the settings must not
    // delete it a second time.
    settings->valueParam = settings->Params()->Get(0);
    // The parameter's text is split at its commas and trimmed, which gives a, b, an empty piece
    // and c. CommaText writes the empty piece as a pair of quotes.
    EXPECT_EQ(settings->GetValueList()->CommaText(), "a,b,\"\",c");
    settings.reset();

    auto macro = std::make_unique<TLumoMacro>();
    macro->signals = std::make_unique<TLumoSignalList>(true);
    auto* signal = new TLumoSignal;
    signal->param = std::make_unique<TDVParam>();
    // Reached through the macro's signal list, this entry checks that release goes down several
    // levels: macro, list, signal, then its parameters.
    signal->parameters["x"] = {"x", "1"};
    macro->signals->Add(signal);
    macro->actions = std::make_unique<TLumoActionList>(true);
    macro->actions->Add(new TLumoAction);
    macro->onStart = std::make_unique<TLumoAction>();
    macro->devices = std::make_unique<TStringList>();
    macro.reset();

    auto client = std::make_unique<TIPClient>();
    client->pending = std::make_unique<TVideoRequestList>(true);
    auto* request = new TVideoRequest;
    request->first = std::make_unique<uint8_t[]>(4);
    client->pending->Add(request);
    client->channels = std::make_unique<TLumoIntList>(true);
    // The list holds pointers to int, so even a plain number is a heap block that the owning list
    // must delete.
    client->channels->Add(new int(3));
    client->statistics = std::make_unique<TTranscodeStatisticsList>(true);
    auto* stats = new TTranscodeStatistics;
    stats->series[1] = std::make_unique<TStatisticsSeries>();
    // An array allocated with new[] needs the array form of delete, which the unique_ptr<double[]>
    // selects.
    stats->series[1]->samples = std::make_unique<double[]>(4);
    client->statistics->Add(stats);
    client.reset();

    auto intercom = std::make_unique<IntercomSettings>();
    intercom->stations = std::make_unique<IntercomStationList>(true);
    intercom->stations->Add(new IntercomStation{"door", "10.0.0.1", "12"});
    intercom.reset();

    auto status = std::make_unique<TStatusInfo>();
    status->children = std::make_unique<TStatusInfoList>(true);
    // A status owns further statuses through this list, so its destructor is entered again for the
    // child.
    status->children->Add(new TStatusInfo);
    status->texts = std::make_unique<TtsStringList>(true);
    status->texts->Add(new AnsiString("x"));
    status.reset();

    auto playback = std::make_unique<TPlaybackRequest>();
    playback->block = std::make_unique<TPlaybackRequest::Block>();
    playback->block->data = std::make_unique<uint8_t[]>(4);
    playback->query = std::make_unique<TQueryLumo>();
    playback->channels = std::make_unique<TtsIntList>(true);
    playback.reset();

    auto adapters = std::make_unique<TNetworkAdapterList>(true);
    adapters->Add(new TNetworkAdapterInfo{"eth0", "10.0.0.2"});
    // The names belong to the list object itself, not to its items, and must go with it.
    adapters->names = std::make_unique<Lumo::TStringList>();
    adapters->names->push_back("eth0");
    adapters.reset();
}

TEST(Records, VideoRequestBuffers)
{
    // A request is released when it has a size above 0 or any buffer: then both buffers go,
    // its size becomes 0 and it is marked released; otherwise nothing changes.
    const struct {
        const char* what;
        int32_t size;
        bool buffers;
        bool released;
    } cases[] = {
        {"a size and buffers", 16, true, true},
        {"buffers under size 0", 0, true, true},
        {"buffers under a negative size", -3, true, true},
        {"a size and no buffer", 5, false, true},
        {"size 0 and no buffer", 0, false, false},
        {"a negative size and no buffer", -3, false, false},
    };
    for (const auto& c : cases) {
        TVideoRequest request;
        request.size = c.size;
        // The buffers are 16 bytes whatever the request's size says, so the cases can set size and
        // buffers independently.
        if (c.buffers) {
            request.first = std::make_unique<uint8_t[]>(16);
            request.second = std::make_unique<uint8_t[]>(16);
        }
        request.FreeBuffers();
        EXPECT_FALSE(request.first || request.second) << c.what;
        EXPECT_EQ(request.released, c.released) << c.what;
        // A negative size without buffers stays as it was: -3 remains -3 and the request is not
        // marked released.
        EXPECT_EQ(request.size, c.released ? 0 : c.size) << c.what;
    }
}

// Pieces lose blanks and control characters at both ends, and empty pieces are kept: "," gives
// two, and an empty text gives one. In the last case the literal is split after \x01 because the b
// would otherwise be read as another hex digit.
TEST(Records, SplitText)
{
    const struct {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a, b,,c", {"a", "b", "", "c"}},
        {"", {""}},
        {"x", {"x"}},
        {" a , b ", {"a", "b"}},
        {",", {"", ""}},
        {"\ta\r\n,\x01" "b", {"a", "b"}},
    };
    for (const auto& c : cases) {
        TStringList list;
        list.Add("kept");
        TDVParam::SplitText(c.text, &list, ',');
        std::vector<std::string> got;
        // Index 0 holds the entry that was there before the split, so the pieces start at 1.
        for (int i = 1; i < list.Count(); ++i)
            got.push_back(list[i]);
        EXPECT_EQ(got, c.pieces) << c.text;
        EXPECT_EQ(list[0], "kept");   // pieces are appended
    }
}

// The second argument decides whether the holder's memory is freed along with the libjpeg state.
// The test passes both values and follows the block count back to where it began.
TEST(Records, JpegCompressObject)
{
    if (!kCountsBlocks)
        GTEST_SKIP() << "heap blocks are not counted in a sanitizer build";
    const long before = gLiveBlocks;
    // Null is accepted and does nothing.
    DeleteJpegCompressObject(nullptr, true);
    j_compress_ptr kept = NewJpegCompressObject();
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept->err, nullptr);          // an error manager of its own
    EXPECT_NE(kept->mem, nullptr);          // a created libjpeg object
    EXPECT_EQ(kept->global_state, 100);     // ready to start compressing
    EXPECT_GT(gLiveBlocks, before);
    DeleteJpegCompressObject(kept, false);  // libjpeg state gone, memory kept
    // Reading through the pointer is still valid here because the call above left the memory
    // allocated.
    EXPECT_EQ(kept->mem, nullptr);
    EXPECT_EQ(kept->global_state, 0);
    EXPECT_GT(gLiveBlocks, before);         // the holder is still allocated
    // A new base line: the kept holder is still counted, so the next pair of calls must return to
    // this number and not to the first one.
    const long withKept = gLiveBlocks;
    DeleteJpegCompressObject(NewJpegCompressObject(), true);
    EXPECT_EQ(gLiveBlocks, withKept);       // created and freed whole
    // The memory of the first is still ours to free: release it as the holder it came in.
    jpeg_create_compress(kept);
    // The holder has a live libjpeg state again at this point, so this call can destroy that and
    // then free the memory.
    DeleteJpegCompressObject(kept, true);
    EXPECT_EQ(gLiveBlocks, before);
}

TEST(Records, LibraryConstants)
{
    EXPECT_EQ(SoftwareVersionText, "The software version is <b>");
    EXPECT_EQ(LineBreak, "\r\n");
    EXPECT_EQ(MissedText, "MISSED");
    EXPECT_EQ(UnknownText, "UNKNOWN");
    EXPECT_EQ(VersionOne, "1.0");
    EXPECT_EQ(VersionTwo, "2.0");
    // Time constants are fractions of a day: a second is 1/86400, and six hours are 6/24 = 0.25.
    EXPECT_DOUBLE_EQ(OneSecond * 86400, 1.0);
    EXPECT_DOUBLE_EQ(SixHours, 0.25);
    EXPECT_DOUBLE_EQ(FiveSeconds, 5.0 / 86400);
    EXPECT_DOUBLE_EQ(TenSeconds, 2 * FiveSeconds);
    EXPECT_DOUBLE_EQ(OneMillisecond * 86400000, 1.0);
}

}  // namespace
