/*
 * Instantiates the locked list of database pictures and releases a picture's parts in a fixed
 * order.
 */
#include "lib/periphery/DatabaseImage.h"

template class TtsTypedList<TDatabaseImage>;

TDatabaseImage::~TDatabaseImage()
{
    scratch.reset();
    thumbnail.reset();
    analytics.reset();
    image.reset();
    bitmap.reset();
    picture.reset();
    compressor.reset();
    decoder.reset();
    encoded.reset();
}
