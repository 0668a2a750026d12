#pragma once
// The libjpeg compression object the library's image records hold.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

// A compression object with its error manager, ready for libjpeg's compress calls; released
// with DeleteJpegCompressObject(object, true).
j_compress_ptr NewJpegCompressObject();
// Destroys the libjpeg state of the object and, when free is set, releases the object made by
// NewJpegCompressObject. Nothing for NULL.
void DeleteJpegCompressObject(j_compress_ptr object, bool free);
