// What destroys an item that an owning locked list takes out, for every element type whose
// list the program exports: the most-derived destructor of a class library object or of a
// plain class with a virtual destructor, the type's own destructor (releasing what it owns,
// strings included), or nothing beyond the storage.
#include <gtest/gtest.h>

#include <type_traits>

#include "lib/periphery/ClientRecords.h"
#include "lib/periphery/DVSettings.h"
#include "lib/periphery/DatabaseImage.h"
#include "lib/periphery/DeviceRecords.h"
#include "lib/periphery/ProcessThread.h"
#include "lib/periphery/ProxyClient.h"
#include "lib/periphery/SignalInfo.h"
#include "lib/periphery/SignalRecords.h"
#include "lib/periphery/TcpClient.h"
#include "lib/periphery/UserRecords.h"
#include "lib/periphery/VideoGetThread.h"
#include "lib/recording/DeviceDataBlockList.h"
#include "lib/recording/DeviceDataInput.h"
#include "lib/recording/DeviceDataStorage.h"
#include "lib/recording/QelMemoryStream.h"
#include "lib/video/MivexData.h"
#include "lib/video/ProcessData.h"
#include "lib/video/QelBitmapObject.h"
#include "platform/vcl/DateTime.h"

namespace {

// A class library object: derived from TObject, destroyed through its virtual destructor.
template <typename... T>
constexpr bool LibraryObjects = ((std::is_base_of_v<TObject, T> && std::has_virtual_destructor_v<T>) && ...);

// A plain class (not a class library object) with a virtual destructor.
template <typename... T>
constexpr bool PlainVirtual = ((!std::is_base_of_v<TObject, T> && std::has_virtual_destructor_v<T>) && ...);

// A plain class whose own, non-virtual destructor releases what it holds.
template <typename... T>
constexpr bool OwnDestructor =
    ((!std::has_virtual_destructor_v<T> && !std::is_trivially_destructible_v<T>) && ...);

// Nothing to release but the storage.
template <typename... T>
constexpr bool StorageOnly = (std::is_trivially_destructible_v<T> && ...);

static_assert(LibraryObjects<TAdamIOSettings, TDatabaseImage, TDevice, TDeviceDataStorage, TDeviceDescription,
                             TDeviceSettings, TDisplayContextItem, TFTPItem, TIPClient, TLumoAction, TLumoMacro,
                             TLumoMatch, TLumoTcpClient, TMivexData, TPerson, TProcessData, TProcessItem,
                             TProcessSettings, TProfile, TProxyClient, TQelMemoryStream, TRoutingItem, TUser,
                             TVideoGetThread>);
static_assert(PlainVirtual<TDeviceDataExport, TLumoSignal, TQelBitmapObject, TUserGroup>);
// Named destructors, and records of strings.
static_assert(OwnDestructor<IntercomSettings, TDeviceDataBlock, TDeviceDataInput, TDeviceDataOutput,
                            TOrvantaClientItem, TPlaybackRequest, TProcessStatistics, TProxyClientInfo, TStatusInfo,
                            TTranscodeStatistics, TVideoRequest, AnsiString>);
static_assert(OwnDestructor<IntercomStation, TDeviceNameLookup, TLumoServerInfo, TMivexMatchData, TSignalInfo,
                            TVideoTag>);
static_assert(StorageOnly<int, TDateTime>);

// A face record in an owning list goes through the record's own destructor chain.
class CountedFace : public TMivexData {
public:
    static inline int destroyed = 0;
    ~CountedFace() override { ++destroyed; }
};

TEST(ListElementTypes, AnOwningFaceRecordListDestroysTheMostDerivedRecord)
{
    CountedFace::destroyed = 0;
    {
        TtsTypedList<TMivexData> faces(true);
        faces.Add(new CountedFace);
        faces.Add(nullptr);
        faces.Add(new CountedFace);
        faces.Delete(0);
        EXPECT_EQ(CountedFace::destroyed, 1);
    }
    EXPECT_EQ(CountedFace::destroyed, 2);
}

}  // namespace
