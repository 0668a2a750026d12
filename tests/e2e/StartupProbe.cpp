// Preloaded into the program by StartupTest: runs in place of the program's main, once the
// start-up initialisers have run, writes what the signal-type table and the library's
// constants hold to standard output, and ends the process before the application starts.
// The program's own objects are found through its exported symbols.
#include <dlfcn.h>

#include <cstdio>

#include "lib/periphery/LibraryConstants.h"
#include "lib/periphery/SignalTypes.h"

namespace {

int Report(int, char**, char**)
{
    std::printf("entries %zu\n", SignalTypeMap.size());
    for (const auto& [name, value] : SignalTypeMap)
        std::printf("%s %d\n", name.c_str(), static_cast<int>(value));
    std::printf("MissedText %s\nUnknownText %s\n", MissedText.c_str(), UnknownText.c_str());
    return 0;
}

using StartMain = int (*)(int (*)(int, char**, char**), int, char**, void (*)(), void (*)(), void (*)(), void*);

}  // namespace

// The C library's start of a program: runs the initialisers, then main, then exit.
extern "C" int __libc_start_main(int (*main)(int, char**, char**), int argc, char** argv, void (*init)(),
                                 void (*fini)(), void (*rtldFini)(), void* stackEnd)
{
    const auto next = reinterpret_cast<StartMain>(dlsym(RTLD_NEXT, "__libc_start_main"));
    return next(Report, argc, argv, init, fini, rtldFini, stackEnd);
}
