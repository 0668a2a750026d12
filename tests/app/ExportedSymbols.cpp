/*
 * Loads a whole program file into memory and walks its ELF section headers to collect the names it
 * defines for dynamic linking. Each dynamic symbol section leads through its link field to the
 * string table holding its names. Headers and symbols are copied out through one bounds-checked
 * reader, so a truncated file ends in an exception.
 */
#include "ExportedSymbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

namespace exports {
namespace {

using Bytes = std::vector<char>;

// A record of type T at offset within the file, or an error when it does not fit.
template <typename T>
T At(const Bytes& file, uint64_t offset)
{
    // Subtracting after the first test avoids the overflow that offset + sizeof(T) could have: in
    // a 100-byte file, offset 90 leaves 10 bytes, too few for a 64-byte header.
    if (offset > file.size() || file.size() - offset < sizeof(T))
        throw std::runtime_error("ELF record outside the file");
    T record;
    // Copied because the offset may not be aligned for T.
    std::memcpy(&record, file.data() + offset, sizeof(T));
    return record;
}

std::string Demangled(const char* name)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter. A name that is
    // not mangled, such as main, fails here and is returned unchanged.
    std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                                    &std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

}  // namespace

std::set<std::string> DefinedDynamicSymbols(const std::filesystem::path& program)
{
    std::ifstream in(program, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + program.string());
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const auto header = At<Elf64_Ehdr>(file, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof(Elf64_Shdr))
        throw std::runtime_error(program.string() + " is no 64-bit little-endian ELF file");

    auto section = [&](uint64_t index) {
        if (index >= header.e_shnum)
            throw std::runtime_error("ELF section index out of range");
        return At<Elf64_Shdr>(file, header.e_shoff + index * sizeof(Elf64_Shdr));
    };

    std::set<std::string> names;
    for (uint64_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM)
            continue;
        const Elf64_Shdr strings = section(symbols.sh_link);
        // The closing zero byte guarantees that a name starting inside the table also ends inside
        // it.
        if (strings.sh_offset > file.size() || file.size() - strings.sh_offset < strings.sh_size ||
            strings.sh_size == 0 || file[strings.sh_offset + strings.sh_size - 1] != '\0')
            throw std::runtime_error("ELF string table outside the file or unterminated");
        for (uint64_t s = 0; s < symbols.sh_size / sizeof(Elf64_Sym); ++s) {
            const auto symbol = At<Elf64_Sym>(file, symbols.sh_offset + s * sizeof(Elf64_Sym));
            // Undefined entries are imports, which the program needs from elsewhere.
            if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size)
                continue;
            // The set merges symbols that demangle alike, such as the complete and base variants
            // of one constructor.
            names.insert(Demangled(file.data() + strings.sh_offset + symbol.st_name));
        }
    }
    return names;
}

}  // namespace exports
