/*
 * Reads the four-part version stored inside an executable, and orders version texts. VersaoArquivo
 * looks at the first bytes and takes one of two paths. For PE it walks the headers, the section
 * table and the resource tree down to the fixed version block. For ELF it finds the note section
 * that this program embeds into itself below. Both parsers read only through FileReader, whose
 * bounded reads turn a truncated or corrupt offset into an empty optional, so each failure ends as
 * an empty string.
 */
#include "common/file_version.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "common/utf8.h"

// The executable's own version, as a note that VersaoArquivo can read back from the file.
// Layout of an ELF note: name size, descriptor size, type, "Velkor\0" padded to 4 bytes,
// then the four 16-bit numbers major, minor, release, build.
#define VELKOR_STR2(x) #x
// Two levels, so that the macro's value, not its name, becomes a string.
#define VELKOR_STR(x) VELKOR_STR2(x)
#define VELKOR_VERSION_SHORTS                                                  \
  VELKOR_STR(VELKOR_VERSION_MAJOR) ", " VELKOR_STR(VELKOR_VERSION_MINOR) ", " \
      VELKOR_STR(VELKOR_VERSION_PATCH) ", " VELKOR_STR(VELKOR_VERSION_TWEAK)
// An allocated note whose name size 7 and descriptor size 8 fit "Velkor" with its terminator and
// four 16-bit numbers; VersionInNote checks exactly these.
asm(".pushsection .note.velkor.version,\"a\",@note\n"
    ".balign 4\n"
    ".long 7\n"
    ".long 8\n"
    ".long 1\n"
    ".asciz \"Velkor\"\n"
    ".balign 4\n"
    ".short " VELKOR_VERSION_SHORTS "\n"
    ".balign 4\n"
    ".popsection\n");

namespace velkor {
namespace {

struct FixedVersion {
  std::uint16_t major, minor, release, build;
};

// Random access to a file's bytes; every read past the end fails instead of throwing.
class FileReader {
 public:
  // The size comes from seeking to the end; a file that does not open keeps size 0, so every Read
  // fails.
  explicit FileReader(const std::string& path) : in_(path, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = static_cast<std::uint64_t>(in_.tellg());
    }
  }
  bool ok() const { return static_cast<bool>(in_); }
  std::uint64_t size() const { return size_; }

  bool Read(std::uint64_t offset, void* out, std::size_t count) {
    // Compared as count > size - offset only after offset <= size holds, so no sum can wrap.
    if (offset > size_ || count > size_ - offset) return false;
    // A failed read leaves failbit set, which would make every later seek and read fail.
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<bool>(in_);
  }
  template <typename T>
  std::optional<T> Le(std::uint64_t offset) {  // little-endian integers
    unsigned char b[sizeof(T)];
    if (!Read(offset, b, sizeof(T))) return std::nullopt;
    std::uint64_t v = 0;
    // Builds the value from the last byte down: bytes 34 12 give 0x1234.
    for (std::size_t i = sizeof(T); i-- > 0;) v = (v << 8) | b[i];
    return static_cast<T>(v);
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

// ---- Windows executables: the fixed file version of the RT_VERSION resource ----

struct PeSection {
  std::uint32_t virtualAddress, virtualSize, rawSize, rawPointer;
};

constexpr std::uint32_t kResourceVersion = 16;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;

std::optional<std::uint64_t> RvaToOffset(const std::vector<PeSection>& sections,
                                         std::uint32_t rva) {
  for (const auto& s : sections) {
    // A section covers the larger of its loaded and stored sizes; subtracting first below avoids
    // overflowing the sum.
    std::uint32_t extent = std::max(s.virtualSize, s.rawSize);
    if (rva >= s.virtualAddress && rva - s.virtualAddress < extent)
      return static_cast<std::uint64_t>(s.rawPointer) + (rva - s.virtualAddress);
  }
  return std::nullopt;
}

// Entry of a resource directory: the first one whose id matches (any id when none given).
std::optional<std::uint32_t> ResourceEntry(FileReader& f, std::uint64_t resourceBase,
                                           std::uint32_t directory,
                                           std::optional<std::uint32_t> id) {
  // In the PE resource directory layout, the named and id entry counts sit at 12 and 14, and
  // 8-byte entries start at 16.
  auto named = f.Le<std::uint16_t>(resourceBase + directory + 12);
  auto ids = f.Le<std::uint16_t>(resourceBase + directory + 14);
  if (!named || !ids) return std::nullopt;
  std::uint32_t count = std::uint32_t(*named) + *ids;
  // At most 4096 entries, so a corrupt count cannot make the loop run long.
  for (std::uint32_t i = 0; i < count && i < 4096; ++i) {
    std::uint64_t entry = resourceBase + directory + 16 + 8ull * i;
    auto name = f.Le<std::uint32_t>(entry);
    auto target = f.Le<std::uint32_t>(entry + 4);
    if (!name || !target) return std::nullopt;
    // A name with the high bit set is a string reference and never matches an id; with no id the
    // first entry wins. The high bit of the target tells a subdirectory from a data entry.
    if (!id || (!(*name & 0x80000000u) && *name == *id)) return *target;
  }
  return std::nullopt;
}

std::optional<FixedVersion> FixedVersionInBlock(FileReader& f, std::uint64_t offset,
                                                std::uint32_t size) {
  // Scans 4-byte aligned positions, at most 4096 bytes in, for the signature. The file version's
  // high and low words follow at +8 and +12, each holding two 16-bit numbers, so ms 0x00020005
  // gives 2.5.
  for (std::uint32_t at = 0; at + 16 <= size && at < 4096; at += 4) {
    auto sig = f.Le<std::uint32_t>(offset + at);
    if (!sig) return std::nullopt;
    if (*sig != kFixedInfoSignature) continue;
    auto ms = f.Le<std::uint32_t>(offset + at + 8);
    auto ls = f.Le<std::uint32_t>(offset + at + 12);
    if (!ms || !ls) return std::nullopt;
    return FixedVersion{std::uint16_t(*ms >> 16), std::uint16_t(*ms & 0xFFFF),
                        std::uint16_t(*ls >> 16), std::uint16_t(*ls & 0xFFFF)};
  }
  return std::nullopt;
}

std::optional<FixedVersion> PeVersion(FileReader& f) {
  // 0x3C holds the offset of the PE signature; the 20-byte COFF header follows it, with the
  // section count at +2 and the optional header size at +16.
  auto peOffset = f.Le<std::uint32_t>(0x3C);
  char sig[4];
  if (!peOffset || !f.Read(*peOffset, sig, 4) || std::memcmp(sig, "PE\0\0", 4) != 0)
    return std::nullopt;
  std::uint64_t coff = *peOffset + 4ull;
  auto sectionCount = f.Le<std::uint16_t>(coff + 2);
  auto optionalSize = f.Le<std::uint16_t>(coff + 16);
  std::uint64_t optional = coff + 20;
  auto magic = f.Le<std::uint16_t>(optional);
  if (!sectionCount || !optionalSize || !magic) return std::nullopt;
  // 0x20b marks a PE32+ optional header, whose data directories start at 112 instead of 96; the
  // directory count is the 4 bytes before them.
  std::uint64_t directories = optional + (*magic == 0x20b ? 112 : 96);
  auto dirCount = f.Le<std::uint32_t>(directories - 4);
  // The resource table is directory 2, at 8 bytes per directory, so fewer than 3 directories means
  // there is none.
  if (!dirCount || *dirCount < 3) return std::nullopt;
  auto resourceRva = f.Le<std::uint32_t>(directories + 2 * 8);
  if (!resourceRva || *resourceRva == 0) return std::nullopt;

  std::vector<PeSection> sections;
  std::uint64_t table = optional + *optionalSize;
  for (std::uint16_t i = 0; i < *sectionCount; ++i) {
    std::uint64_t s = table + 40ull * i;
    auto vs = f.Le<std::uint32_t>(s + 8), va = f.Le<std::uint32_t>(s + 12);
    auto rs = f.Le<std::uint32_t>(s + 16), rp = f.Le<std::uint32_t>(s + 20);
    if (!vs || !va || !rs || !rp) return std::nullopt;
    sections.push_back({*va, *vs, *rs, *rp});
  }
  auto base = RvaToOffset(sections, *resourceRva);
  if (!base) return std::nullopt;

  // type RT_VERSION -> first name -> first language -> data entry
  auto byType = ResourceEntry(f, *base, 0, kResourceVersion);
  // The type and name levels must point to subdirectories, and the language level to a data entry
  // holding the block's address and size.
  if (!byType || !(*byType & 0x80000000u)) return std::nullopt;
  auto byName = ResourceEntry(f, *base, *byType & 0x7FFFFFFFu, std::nullopt);
  if (!byName || !(*byName & 0x80000000u)) return std::nullopt;
  auto byLanguage = ResourceEntry(f, *base, *byName & 0x7FFFFFFFu, std::nullopt);
  if (!byLanguage || (*byLanguage & 0x80000000u)) return std::nullopt;
  auto dataRva = f.Le<std::uint32_t>(*base + *byLanguage);
  auto dataSize = f.Le<std::uint32_t>(*base + *byLanguage + 4);
  if (!dataRva || !dataSize) return std::nullopt;
  auto data = RvaToOffset(sections, *dataRva);
  if (!data) return std::nullopt;
  return FixedVersionInBlock(f, *data, *dataSize);
}

// ---- ELF executables: the version note ----

constexpr const char* kNoteSection = ".note.velkor.version";

std::optional<FixedVersion> VersionInNote(FileReader& f, std::uint64_t offset,
                                          std::uint64_t size) {
  std::uint64_t end = offset + size;
  // Each note is a 12-byte header, then the name and the descriptor, each padded to 4 bytes: a
  // 7-byte name puts the descriptor 8 bytes after it.
  while (offset + 12 <= end) {
    auto nameSize = f.Le<std::uint32_t>(offset);
    auto descSize = f.Le<std::uint32_t>(offset + 4);
    if (!nameSize || !descSize) return std::nullopt;
    std::uint64_t name = offset + 12;
    std::uint64_t desc = name + ((*nameSize + 3ull) & ~3ull);
    char owner[7] = {};
    // Other owners' notes are skipped; ours needs at least 8 descriptor bytes for the four
    // numbers.
    if (*nameSize == 7 && *descSize >= 8 && f.Read(name, owner, 7) &&
        std::memcmp(owner, "Velkor", 7) == 0) {
      auto a = f.Le<std::uint16_t>(desc), b = f.Le<std::uint16_t>(desc + 2);
      auto c = f.Le<std::uint16_t>(desc + 4), d = f.Le<std::uint16_t>(desc + 6);
      if (a && b && c && d) return FixedVersion{*a, *b, *c, *d};
      return std::nullopt;
    }
    offset = desc + ((*descSize + 3ull) & ~3ull);
  }
  return std::nullopt;
}

std::optional<FixedVersion> ElfVersion(FileReader& f) {
  unsigned char ident[16];
  if (!f.Read(0, ident, 16) || ident[5] != 1) return std::nullopt;  // little-endian only
  // ident[4] is 2 for the 64-bit layout, otherwise the 32-bit one is read; the lambda reads a
  // field of the right width at that layout's offset.
  bool is64 = ident[4] == 2;
  auto word = [&](std::uint64_t at64, std::uint64_t at32) -> std::optional<std::uint64_t> {
    if (is64) return f.Le<std::uint64_t>(at64);
    auto v = f.Le<std::uint32_t>(at32);
    return v ? std::optional<std::uint64_t>(*v) : std::nullopt;
  };
  // The section header table's offset, entry size and count, and the index of the section-name
  // table.
  auto shoff = word(0x28, 0x20);
  auto shentsize = f.Le<std::uint16_t>(is64 ? 0x3A : 0x2E);
  auto shnum = f.Le<std::uint16_t>(is64 ? 0x3C : 0x30);
  auto shstrndx = f.Le<std::uint16_t>(is64 ? 0x3E : 0x32);
  if (!shoff || !shentsize || !shnum || !shstrndx || *shstrndx >= *shnum) return std::nullopt;

  auto sectionOffset = [&](std::uint64_t header) { return word(header + 0x18, header + 0x10); };
  auto sectionSize = [&](std::uint64_t header) { return word(header + 0x20, header + 0x14); };
  std::uint64_t namesHeader = *shoff + std::uint64_t(*shstrndx) * *shentsize;
  auto names = sectionOffset(namesHeader);
  if (!names) return std::nullopt;

  // The terminator is compared too, so a longer name that shares this prefix is no match.
  const std::size_t wanted = std::strlen(kNoteSection) + 1;
  for (std::uint16_t i = 0; i < *shnum; ++i) {
    std::uint64_t header = *shoff + std::uint64_t(i) * *shentsize;
    auto nameIndex = f.Le<std::uint32_t>(header);
    if (!nameIndex) return std::nullopt;
    std::vector<char> name(wanted, '\0');
    if (!f.Read(*names + *nameIndex, name.data(), wanted)) continue;
    if (std::memcmp(name.data(), kNoteSection, wanted) != 0) continue;
    auto offset = sectionOffset(header);
    auto size = sectionSize(header);
    if (!offset || !size) return std::nullopt;
    return VersionInNote(f, *offset, *size);
  }
  return std::nullopt;
}

std::string Format(const FixedVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
         std::to_string(v.release) + "." + std::to_string(v.build);
}

}  // namespace

std::string VersaoArquivo(const std::string& path) {
  try {
    FileReader f(path);
    if (!f.ok()) return {};
    char magic[4] = {};
    if (!f.Read(0, magic, 4)) return {};
    std::optional<FixedVersion> v;
    // "MZ" starts a Windows executable and the four ELF magic bytes an ELF file; anything else has
    // no version.
    if (magic[0] == 'M' && magic[1] == 'Z') v = PeVersion(f);
    if (std::memcmp(magic, "\x7F" "ELF", 4) == 0) v = ElfVersion(f);
    return v ? Format(*v) : std::string();
  } catch (...) {
    return {};
  }
}

std::string VersaoExe(const std::string& path, bool digitsOnly) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::string version = VersaoArquivo(path);
  return digitsOnly ? OnlyDigits(version) : version;
}

// /proc/self/exe is the running program's own file, so this reads the note embedded above.
std::string VersaoEmExecucao() { return VersaoExe("/proc/self/exe", true); }

std::string VersaoEmExecucaoComPontos() { return VersaoArquivo("/proc/self/exe"); }

namespace {

// The number of the text's digits, compared as digit texts so that no length overflows.
int ComparaNumeros(std::string_view a, std::string_view b) {
  // Leading zeros go, then the longer digit text is the larger number, and equal lengths compare
  // as text: "010" against "9" becomes "10" against "9", which gives 1. A text with no digits
  // counts as zero.
  auto semZerosAEsquerda = [](std::string_view v) {
    std::string digitos = OnlyDigits(v);
    std::size_t inicio = digitos.find_first_not_of('0');
    return inicio == std::string::npos ? std::string() : digitos.substr(inicio);
  };
  std::string x = semZerosAEsquerda(a), y = semZerosAEsquerda(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  int ordem = x.compare(y);
  return ordem < 0 ? -1 : (ordem > 0 ? 1 : 0);
}

// Splits at every dot and keeps empty parts: "1..2" gives "1", "", "2". At the last part, npos -
// inicio makes substr take the rest.
std::vector<std::string_view> Partes(std::string_view versao) {
  std::vector<std::string_view> partes;
  for (std::size_t inicio = 0;;) {
    std::size_t ponto = versao.find('.', inicio);
    partes.push_back(versao.substr(inicio, ponto - inicio));
    if (ponto == std::string_view::npos) return partes;
    inicio = ponto + 1;
  }
}

}  // namespace

int ComparaVersoes(std::string_view a, std::string_view b) {
  // When either side has no dot, both whole texts are compared as numbers.
  if (a.find('.') == std::string_view::npos || b.find('.') == std::string_view::npos)
    return ComparaNumeros(a, b);
  std::vector<std::string_view> x = Partes(a), y = Partes(b);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    // A missing part compares as empty, that is zero: "1.2" equals "1.2.0", and "1.10" is above
    // "1.9".
    int ordem = ComparaNumeros(i < x.size() ? x[i] : "", i < y.size() ? y[i] : "");
    if (ordem != 0) return ordem;
  }
  return 0;
}

std::string CaminhoDoExecutavel(const std::string& FPasta, const std::string& FArquivo) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // FPasta is joined without a separator, so it must end in one.
  std::string caminho = FPasta + FArquivo;
  if (fs::exists(caminho, ec)) return caminho;
  const std::string extensao = ".exe";
  // A name ending in ".exe" (checked by SameTextIgnoringCase) is also tried without it; when
  // neither exists, the path as given comes back.
  if (FArquivo.size() > extensao.size() &&
      SameTextIgnoringCase(FArquivo.substr(FArquivo.size() - extensao.size()), extensao)) {
    std::string semExtensao = FPasta + FArquivo.substr(0, FArquivo.size() - extensao.size());
    if (fs::exists(semExtensao, ec)) return semExtensao;
  }
  return caminho;
}

}  // namespace velkor
