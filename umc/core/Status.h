#pragma once
// Outcome of every media-framework operation: 0 success, negative numbers for failures.
// The numbers are part of the interface; callers compare against them.
namespace UMC {

using Status = int;

enum StatusCode : int {
    UMC_OK = 0,
    UMC_ERR_FAILED = -999,
    UMC_ERR_NOT_INITIALIZED = -998,
    UMC_ERR_NOT_ENOUGH_DATA = -996,
    UMC_ERR_NULL_PTR = -995,
    UMC_ERR_TIMEOUT = -987,
    UMC_ERR_INIT = -899,
    UMC_ERR_SYNC = -897,
    UMC_ERR_NOT_ENOUGH_BUFFER = -896,
    UMC_ERR_END_OF_STREAM = -895,
    UMC_ERR_ALLOC = -883,
    UMC_ERR_INVALID_STREAM = -882,
    UMC_ERR_UNSUPPORTED = -879,
    UMC_ERR_NOT_IMPLEMENTED = -878,
    UMC_ERR_INVALID_PARAMS = -876,
};

} // namespace UMC
