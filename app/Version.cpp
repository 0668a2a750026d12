/*
 * Splits a dotted file version into four numbers and builds the version text from those numbers,
 * so the text follows what was parsed and not the input's spelling.
 */
#include "app/Version.h"

#include <cstdio>

#include "platform/vcl/SysUtils.h"

#ifndef LUMO_FILE_VERSION
#define LUMO_FILE_VERSION ""
#endif

TVersion::TVersion() : TVersion(AnsiString(LUMO_FILE_VERSION)) {}

TVersion::TVersion(const AnsiString& fileVersion)
{
    int32_t parts[4] = {0, 0, 0, 0};
    int n = 0;
    size_t start = 0;
    // The bound includes size() so that a trailing dot still yields one last empty part, read as
    // 0; whatever follows a fourth number's dot is ignored.
    while (n < 4 && start <= fileVersion.size()) {
        const size_t dot = fileVersion.find('.', start);
        const AnsiString part = fileVersion.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Each number is a 16-bit half of the fixed file version.
        parts[n++] = static_cast<int32_t>(static_cast<uint32_t>(StrToIntDef(part, 0)) & 0xFFFF);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    major = parts[0];
    minor = parts[1];
    release = parts[2];
    build = parts[3];
    versionString = Text(major, minor, release, build);
}

AnsiString TVersion::Text(int32_t major, int32_t minor, int32_t release, int32_t build)
{
    if (release > 0)
        return Format("%d.%d.%d", major, minor, release);
    return Format("%d.%d.%d.%d", major, minor, release, build);
}
