#pragma once
// Records of the server side: status, transfers, IP clients and their requests, statistics,
// intercom settings, network adapters and folders.
#include <memory>
#include <string>
#include <vector>

#include "lib/containers/TypedList.h"
#include "lib/recording/QelMemoryStream.h"
#include "lib/recording/VideoDataStream.h"
#include "platform/vcl/SyncObjs.h"

using TtsStringList = TtsTypedList<AnsiString>;
using TtsIntList = TtsTypedList<int>;

class TLumoIntList : public TTypedList<int> {
public:
    explicit TLumoIntList(bool ownsItems) : TTypedList<int>(ownsItems) {}
};

struct TStatusInfo;
using TStatusInfoList = TtsTypedList<TStatusInfo>;

struct TStatusInfo {
    // Text list, nested records, strings, lock, second text list: in that order.
    ~TStatusInfo();
    AnsiString name;
    std::unique_ptr<TStringList> lines;
    std::unique_ptr<TtsStringList> texts;
    std::unique_ptr<TCriticalSection> lock;
    std::unique_ptr<TtsStringList> history;
    std::unique_ptr<TStatusInfoList> children;
};

class TFTPItem : public TObject {
public:
    ~TFTPItem() override;
    std::unique_ptr<TStream> data;
    AnsiString fileName;
};

// A picture request of an IP client. Its two buffers are released whenever they are set.
struct TVideoRequest {
    ~TVideoRequest();
    // Releases the buffers that are set; size becomes 0 and released true when the size was
    // above 0 or any buffer was set. Otherwise nothing changes.
    void FreeBuffers();

    int32_t size = 0;
    std::unique_ptr<uint8_t[]> first;
    std::unique_ptr<uint8_t[]> second;
    bool released = false;
};

class TVideoRequestList : public TtsTypedList<TVideoRequest> {
public:
    explicit TVideoRequestList(bool ownsItems) : TtsTypedList<TVideoRequest>(ownsItems) {}
};

// A run of statistics samples.
struct TStatisticsSeries {
    ~TStatisticsSeries();
    std::unique_ptr<double[]> samples;
    int32_t count = 0, capacity = 0, next = 0;
    std::unique_ptr<TMultiReadExclusiveWriteSynchronizer> sync;
};

struct TProcessStatistics {
    // The series are released last-declared first.
    ~TProcessStatistics();
    AnsiString name, device;
    std::unique_ptr<TStatisticsSeries> series[7];
};

struct TTranscodeStatistics {
    ~TTranscodeStatistics();
    std::unique_ptr<TStatisticsSeries> series[3];
};
using TTranscodeStatisticsList = TtsTypedList<TTranscodeStatistics>;

class TIPClient : public TObject {
public:
    ~TIPClient() override;
    AnsiString name;
    std::unique_ptr<TVideoRequestList> pending;    // [5]
    std::unique_ptr<TVideoRequestList> done;       // [6]
    AnsiString address;
    std::unique_ptr<TLumoIntList> channels;        // [4]
    AnsiString user;
    std::unique_ptr<TCriticalSection> sendLock;    // [8]
    std::unique_ptr<TCriticalSection> readLock;    // [7]
    AnsiString password;
    std::unique_ptr<TQelMemoryStream> buffer;      // [9]
    std::unique_ptr<TCriticalSection> pendingLock; // [2]
    std::unique_ptr<TCriticalSection> doneLock;    // [3]
    std::unique_ptr<TTranscodeStatisticsList> statistics;   // [1]
};

struct TOrvantaClientItem {
    ~TOrvantaClientItem();
    AnsiString name, address;
    std::unique_ptr<uint8_t[]> data;
    std::unique_ptr<TQelMemoryStream> stream;
    std::unique_ptr<TVideoDataStream> frame;
};

struct TProxyClientInfo {
    AnsiString name, address;
};

class TQueryLumo : public TObject {
public:
    AnsiString query;
};

// A playback request: its request block owns an array of its own.
struct TPlaybackRequest {
    struct Block {
        int32_t kind = 0;
        std::unique_ptr<uint8_t[]> data;
    };
    ~TPlaybackRequest();
    std::unique_ptr<uint8_t[]> data;        // [3]
    std::unique_ptr<Block> block;           // [4]
    std::unique_ptr<TtsIntList> channels;   // [1]
    std::unique_ptr<TQueryLumo> query;      // [2]
};

struct IntercomStation {
    std::string name, address, number;
};
using IntercomStationList = TtsTypedList<IntercomStation>;

struct IntercomSettings {
    // Empties the station list before it deletes it.
    ~IntercomSettings();
    std::unique_ptr<IntercomStationList> stations;
    std::string texts[8];
};

namespace Lumo {
class TStringList : public std::vector<std::string> {
public:
    std::string name, separator;
};
}  // namespace Lumo

struct TNetworkAdapterInfo {
    AnsiString name, address;
};

class TNetworkAdapterList : public TTypedList<TNetworkAdapterInfo> {
public:
    explicit TNetworkAdapterList(bool ownsItems) : TTypedList<TNetworkAdapterInfo>(ownsItems) {}
    ~TNetworkAdapterList() override;
    AnsiString host, domain;
    std::unique_ptr<Lumo::TStringList> names;
};

struct TLumoDirectories {
    AnsiString folders[24];
    std::string root;
};
