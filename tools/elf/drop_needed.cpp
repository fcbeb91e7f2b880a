// Build tool: takes named libraries off an ELF64 executable's list of needed libraries, in
// place, so that the dynamic loader no longer maps them at start; the program loads them itself
// (dlopen with RTLD_GLOBAL) before its first call into them, which lazy binding then resolves.
// Usage: drop_needed <executable> <soname>... Names the executable does not need are ignored.
#include <elf.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

int failed(const std::string& why) {
  std::fprintf(stderr, "drop_needed: %s\n", why.c_str());
  return 1;
}

// The file offset of a virtual address, through the loadable segments.
bool file_offset(const std::vector<Elf64_Phdr>& segments, std::uint64_t address, std::uint64_t& out) {
  for (const Elf64_Phdr& p : segments)
    if (p.p_type == PT_LOAD && address >= p.p_vaddr && address < p.p_vaddr + p.p_filesz) {
      out = address - p.p_vaddr + p.p_offset;
      return true;
    }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: drop_needed <executable> <soname>...\n");
    return 2;
  }
  const std::string path = argv[1];
  const std::set<std::string> dropped(argv + 2, argv + argc);
  std::vector<char> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return failed("cannot read " + path);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const auto fits = [&](std::uint64_t offset, std::uint64_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
  };
  Elf64_Ehdr header;
  if (!fits(0, sizeof header)) return failed(path + " is not an ELF file");
  std::memcpy(&header, bytes.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr) ||
      !fits(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr)))
    return failed(path + " is not a 64-bit ELF file");
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  std::memcpy(segments.data(), bytes.data() + header.e_phoff, segments.size() * sizeof(Elf64_Phdr));

  const Elf64_Phdr* dynamic = nullptr;
  for (const Elf64_Phdr& p : segments)
    if (p.p_type == PT_DYNAMIC) dynamic = &p;
  if (!dynamic || !fits(dynamic->p_offset, dynamic->p_filesz))
    return failed(path + " has no dynamic section");
  std::vector<Elf64_Dyn> entries(dynamic->p_filesz / sizeof(Elf64_Dyn));
  std::memcpy(entries.data(), bytes.data() + dynamic->p_offset, entries.size() * sizeof(Elf64_Dyn));

  std::uint64_t strings = 0;
  for (const Elf64_Dyn& d : entries)
    if (d.d_tag == DT_STRTAB && !file_offset(segments, d.d_un.d_ptr, strings))
      return failed("the string table of " + path + " is outside its segments");
  if (strings == 0) return failed(path + " has no dynamic string table");

  std::vector<Elf64_Dyn> kept;
  for (const Elf64_Dyn& d : entries) {
    if (d.d_tag == DT_NULL) break;
    if (d.d_tag == DT_NEEDED) {
      const std::uint64_t at = strings + d.d_un.d_val;
      if (!fits(at, 1)) return failed("a needed library's name is outside " + path);
      const std::string name(bytes.data() + at, strnlen(bytes.data() + at, bytes.size() - at));
      if (dropped.count(name)) continue;
    }
    kept.push_back(d);
  }
  // The entries left move up; the rest of the section ends the list.
  kept.resize(entries.size(), Elf64_Dyn{DT_NULL, {0}});
  std::memcpy(bytes.data() + dynamic->p_offset, kept.data(), kept.size() * sizeof(Elf64_Dyn));

  std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!out) return failed("cannot write " + path);
  out.seekp(static_cast<std::streamoff>(dynamic->p_offset));
  out.write(bytes.data() + dynamic->p_offset, static_cast<std::streamsize>(dynamic->p_filesz));
  if (!out) return failed("cannot write " + path);
  return 0;
}
