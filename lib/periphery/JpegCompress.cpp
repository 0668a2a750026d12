/*
 * Allocates a libjpeg compressor and its error manager as one block, so that a single pointer is
 * enough to release both.
 */
#include "lib/periphery/JpegCompress.h"

#include <new>
#include <type_traits>

namespace {
// The object comes first, so its address is the holder's.
struct JpegCompressHolder {
    jpeg_compress_struct object;
    jpeg_error_mgr errors;
};
static_assert(std::is_standard_layout_v<JpegCompressHolder>);
}  // namespace

j_compress_ptr NewJpegCompressObject()
{
    auto* holder = new JpegCompressHolder {};
    // The error manager is set before jpeg_create_compress because that call already reports its
    // failures through err.
    holder->object.err = jpeg_std_error(&holder->errors);
    jpeg_create_compress(&holder->object);
    return &holder->object;
}

void DeleteJpegCompressObject(j_compress_ptr object, bool free)
{
    if (!object)
        return;
    jpeg_destroy_compress(object);
    if (free)
        delete reinterpret_cast<JpegCompressHolder*>(object);
}
