#pragma once
// The program's version, as built into the executable from the project's version.
#include <cstdint>

#include "platform/vcl/AnsiString.h"

class TVersion {
public:
    // The executable's own version.
    TVersion();
    // A file version "major.minor.release.build" (missing parts count 0).
    explicit TVersion(const AnsiString& fileVersion);

    // major.minor.release, or all four numbers when release is 0.
    static AnsiString Text(int32_t major, int32_t minor, int32_t release, int32_t build);

    AnsiString versionString;
    int32_t major = 0;
    int32_t minor = 0;
    int32_t release = 0;
    int32_t build = 0;
};
