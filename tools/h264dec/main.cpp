// lumo-h264dec INPUT OUTPUT [--threads N] [--alpha FILE] [--damaged FILE]: decodes an Annex B
// H.264 file with the framework decoder, fed one access unit at a time as the wrapper feeds
// recorded frames and then drained, and writes every output picture in output order as raw
// planes. With --alpha, the alpha plane of every output picture that has one (an auxiliary
// picture decoded with it) goes to FILE. With --damaged, FILE lists the output pictures the
// decoder marked as damaged, by number from 0 in output order, one a line.
// Exit 0 when the input was read to its end, 1 on a fatal error.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/h264dec/AccessUnits.h"
#include "tools/h264dec/RawPlaneWriter.h"

namespace {

// The input, mapped rather than read: the decoder copies each unit's payload anyway, and a
// copy of a large file costs as much as decoding its first pictures.
class InputFile {
public:
    explicit InputFile(const char* name)
    {
        const int fd = open(name, O_RDONLY);
        if (fd < 0)
            return;
        struct stat info {};
        if (fstat(fd, &info) == 0 && info.st_size > 0) {
            void* p = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (p != MAP_FAILED) {
                mapped = static_cast<const uint8_t*>(p);
                size = static_cast<size_t>(info.st_size);
                ok = true;
            }
        }
        if (!ok)
            ok = ReadAll(fd);
        close(fd);
    }
    ~InputFile()
    {
        if (mapped)
            munmap(const_cast<uint8_t*>(mapped), size);
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool Ok() const { return ok; }
    const uint8_t* Data() const { return mapped ? mapped : bytes.data(); }
    size_t Size() const { return mapped ? size : bytes.size(); }

private:
    // Files that cannot be mapped (empty ones, pipes).
    bool ReadAll(int fd)
    {
        uint8_t buffer[1 << 16];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n == 0)
                return true;
            if (n < 0)
                return false;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
    }

    const uint8_t* mapped = nullptr;
    size_t size = 0;
    std::vector<uint8_t> bytes;
    bool ok = false;
};

bool WriteNumbers(const char* name, const std::vector<int>& numbers)
{
    std::FILE* file = std::fopen(name, "w");
    if (!file) {
        std::fprintf(stderr, "lumo-h264dec: cannot write %s\n", name);
        return false;
    }
    bool ok = true;
    for (int n : numbers)
        ok = std::fprintf(file, "%d\n", n) > 0 && ok;
    return std::fclose(file) == 0 && ok;
}

int Usage()
{
    std::fprintf(stderr, "usage: lumo-h264dec INPUT OUTPUT [--threads N] [--alpha FILE] [--damaged FILE]\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    int threads = 1;
    const char* alphaName = nullptr;
    const char* damagedName = nullptr;
    for (int i = 3; i < argc; i += 2) {
        if (i + 1 >= argc)
            return Usage();
        if (std::strcmp(argv[i], "--threads") == 0) {
            char* end = nullptr;
            const long n = std::strtol(argv[i + 1], &end, 10);
            if (!end || *end || n < 0 || n > 64)
                return Usage();
            threads = static_cast<int>(n);
        } else if (std::strcmp(argv[i], "--alpha") == 0) {
            alphaName = argv[i + 1];
        } else if (std::strcmp(argv[i], "--damaged") == 0) {
            damagedName = argv[i + 1];
        } else {
            return Usage();
        }
    }
    const InputFile stream(argv[1]);
    if (!stream.Ok()) {
        std::fprintf(stderr, "lumo-h264dec: cannot read %s\n", argv[1]);
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::fprintf(stderr, "lumo-h264dec: cannot write %s\n", argv[2]);
        return 1;
    }
    std::FILE* alpha = alphaName ? std::fopen(alphaName, "wb") : nullptr;
    if (alphaName && !alpha) {
        std::fprintf(stderr, "lumo-h264dec: cannot write %s\n", alphaName);
        std::fclose(out);
        return 1;
    }
    lumo::h264dec::RawPlaneWriter writer(out, alpha);
    const bool decoded = lumo::h264dec::DecodeStream(stream.Data(), stream.Size(), threads, writer);
    bool failed = writer.Failed() || std::fclose(out) != 0;
    if (alpha)
        failed = std::fclose(alpha) != 0 || failed;
    if (damagedName)
        failed = !WriteNumbers(damagedName, writer.DamagedPictures()) || failed;
    if (!decoded) {
        std::fprintf(stderr, "lumo-h264dec: decoder initialisation failed\n");
        return 1;
    }
    return failed ? 1 : 0;
}
