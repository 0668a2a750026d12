/*
 * Instantiates the locked lists for the record types of the server side and gives the types that
 * hold owning pointers their destructors. The destructors reset those pointers by hand in a chosen
 * order; left to the language, members would go in reverse order of declaration. Resetting an
 * empty pointer does nothing, so a partly filled record can be destroyed too.
 */
#include "lib/periphery/ClientRecords.h"

template class TtsTypedList<TStatusInfo>;
template class TtsTypedList<TFTPItem>;
template class TtsTypedList<TVideoRequest>;
template class TtsTypedList<TTranscodeStatistics>;
template class TtsTypedList<TProcessStatistics>;
template class TtsTypedList<TIPClient>;
template class TtsTypedList<TOrvantaClientItem>;
template class TtsTypedList<TProxyClientInfo>;
template class TtsTypedList<TPlaybackRequest>;
template class TtsTypedList<IntercomStation>;
template class TtsTypedList<IntercomSettings>;

TStatusInfo::~TStatusInfo()
{
    texts.reset();
    children.reset();
    lines.reset();
    lock.reset();
    history.reset();
}

TFTPItem::~TFTPItem() { data.reset(); }

void TVideoRequest::FreeBuffers()
{
    // A request with a size is released even without buffers; buffers set under a size of 0
    // or below are released too, where they would leak.
    if (size <= 0 && !first && !second)
        return;
    second.reset();
    first.reset();
    size = 0;
    released = true;
}

TVideoRequest::~TVideoRequest() { FreeBuffers(); }

TStatisticsSeries::~TStatisticsSeries()
{
    samples.reset();
    sync.reset();
}

TProcessStatistics::~TProcessStatistics()
{
    for (int i = 6; i >= 0; --i)
        series[i].reset();
}

TTranscodeStatistics::~TTranscodeStatistics()
{
    for (int i = 2; i >= 0; --i)
        series[i].reset();
}

TIPClient::~TIPClient()
{
    // The order follows the bracketed numbers beside the members in the header. The two list locks
    // go before their lists, so no other thread may still be using the client by now.
    statistics.reset();
    pendingLock.reset();
    doneLock.reset();
    channels.reset();
    pending.reset();
    done.reset();
    readLock.reset();
    sendLock.reset();
    buffer.reset();
}

TOrvantaClientItem::~TOrvantaClientItem()
{
    data.reset();
    frame.reset();
    stream.reset();
}

TPlaybackRequest::~TPlaybackRequest()
{
    channels.reset();
    query.reset();
    data.reset();
    block.reset();
}

IntercomSettings::~IntercomSettings()
{
    if (stations)
        stations->Clear();
    stations.reset();
}

TNetworkAdapterList::~TNetworkAdapterList() { names.reset(); }
