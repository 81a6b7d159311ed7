/*
 * Lists an ELF file's section names for tests. It reads the file header, then the section table
 * the header points to, then the string table that holds the names; a failed read on the way gives
 * an empty list.
 */
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tamblor::test {

// The names of an ELF file's sections (empty when it isn't a 64-bit ELF file), read from its
// headers alone.
inline std::vector<std::string> sectionNames(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const auto readAt = [&in](std::uint64_t at, void* into, std::size_t size) {
        // A short read leaves the stream failed, and seekg would then fail too, so the state is
        // reset first.
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        return static_cast<bool>(in.read(static_cast<char*>(into), static_cast<std::streamsize>(size)));
    };
    Elf64_Ehdr header{};
    if (!readAt(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (sections.empty() || header.e_shstrndx >= sections.size()
        || !readAt(header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
        return {};
    std::string names(sections[header.e_shstrndx].sh_size, '\0');
    if (!readAt(sections[header.e_shstrndx].sh_offset, names.data(), names.size()))
        return {};
    std::vector<std::string> found;
    // sh_name is an offset into the string table, where each name ends at a NUL. The customary
    // null section at index 0 appears as an empty name.
    for (const Elf64_Shdr& section : sections)
        if (section.sh_name < names.size())
            found.emplace_back(names.c_str() + section.sh_name);
    return found;
}

} // namespace tamblor::test
