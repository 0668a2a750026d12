#pragma once
// Blocks for pictures and their records. From kPictureBlockBytes on they come from the
// large-block layer, which keeps freed blocks for the next decoder: a decoder made afresh (one
// per conversion run, another at each change of format) then writes into pages already mapped,
// where the C library's own heap hands big blocks back to the system when they are freed and
// every page of the next ones costs a page fault and its zeroing again.
#include <cstddef>
#include <cstdint>

namespace UMC {

// The C library maps blocks from this size on apart from its heap (its first threshold).
// The sanitizer builds keep new[], whose bounds they check.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kPictureBlockBytes = SIZE_MAX;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr size_t kPictureBlockBytes = SIZE_MAX;
#else
constexpr size_t kPictureBlockBytes = size_t(128) << 10;
#endif
#else
constexpr size_t kPictureBlockBytes = size_t(128) << 10;
#endif

// A block of `bytes`, nullptr when none is left; `large` tells DeletePictureBlock where it came
// from. A large block starts on a page, from half a large page on on a large page.
// With zeroed the block comes filled with zeros: a block mapped afresh already is, and its pages
// are left untouched (a decoder's records of a large picture would otherwise all be faulted in at
// once by the thread that takes in the stream, before any decoding thread needs them).
uint8_t* NewPictureBlock(size_t bytes, bool& large, bool zeroed = false);
// bytes and large: as given to and set by NewPictureBlock; nullptr is accepted.
void DeletePictureBlock(uint8_t* block, size_t bytes, bool large);

} // namespace UMC
