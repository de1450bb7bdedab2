/*
 * Works out this machine's identity: a volume serial, the equipment code, its name and addresses,
 * whether a host names it, and whether a default route exists. SerialVolume tries the udev UUID
 * link of PastaExec's block device and falls back to the statfs identifier. CodigoEquipamento
 * prefers a valid Config.ini code and otherwise uses that serial. HostDestaMaquina caches per
 * trimmed host the verdict of DecideHostDestaMaquina, which compares against the name, then a
 * literal address, then resolved addresses, using EnderecosMaquina for the local set.
 */
#include "common/machine.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "common/config_ini.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/utf8.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// Eight hex digits hold 32 bits; this is both the folding chunk size and the width of the
// formatted serial.
constexpr std::size_t kSerialDigits = 8;
constexpr const char* kUuidFolder = "/dev/disk/by-uuid";

std::string FormatSerial(std::uint32_t serial) {
  char text[kSerialDigits + 1];
  // Zero-padded upper case, so 0xABC becomes "00000ABC"; the buffer has one extra byte for the
  // terminator.
  std::snprintf(text, sizeof text, "%08X", serial);
  return text;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A filesystem UUID as 32 bits: a FAT-style "ABCD-1234" is already the volume serial;
// longer ones are XOR-folded eight digits at a time. Empty for a UUID that is not hex.
std::optional<std::uint32_t> SerialFromUuid(const std::string& uuid) {
  std::string digits;
  for (char c : uuid) {
    if (c == '-') continue;
    if (!IsHexDigit(c)) return std::nullopt;
    digits += c;
  }
  if (digits.empty()) return std::nullopt;
  std::uint32_t serial = 0;
  // "ABCD-1234" becomes "ABCD1234", one chunk, so 0xABCD1234; a 32-digit UUID gives four chunks
  // XORed together. A shorter last chunk is parsed as is, and no chunk can exceed 32 bits.
  for (std::size_t at = 0; at < digits.size(); at += kSerialDigits)
    serial ^= static_cast<std::uint32_t>(std::stoul(digits.substr(at, kSerialDigits), nullptr, 16));
  return serial;
}

// The UUID of the block device whose number is the given one, from the udev links.
std::optional<std::uint32_t> SerialFromDeviceUuid(dev_t device) {
  std::error_code ec;
  // An error opening or advancing the folder ends the scan quietly; stat follows each link to its
  // device node.
  for (fs::directory_iterator it(kUuidFolder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat target {};
    if (stat(it->path().c_str(), &target) != 0 || !S_ISBLK(target.st_mode)) continue;
    // The first link whose device equals the folder's decides, even when its name is not hex and
    // gives no serial.
    if (target.st_rdev == device) return SerialFromUuid(it->path().filename().string());
  }
  return std::nullopt;
}

// Filesystems without a block device of their own (overlay, tmpfs, network) still report
// an identifier through statfs.
std::optional<std::uint32_t> SerialFromFsid(const std::string& folder) {
  struct statfs info {};
  if (statfs(folder.c_str(), &info) != 0) return std::nullopt;
  int words[2];
  static_assert(sizeof words == sizeof info.f_fsid);
  // f_fsid is copied by bytes into two ints; the static_assert keeps the copy within its size.
  std::memcpy(words, &info.f_fsid, sizeof words);
  std::uint32_t serial =
      static_cast<std::uint32_t>(words[0]) ^ static_cast<std::uint32_t>(words[1]);
  // A zero identifier counts as none.
  if (serial == 0) return std::nullopt;
  return serial;
}

std::optional<std::uint32_t> SerialOfFolder(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return std::nullopt;
  if (auto serial = SerialFromDeviceUuid(info.st_dev)) return serial;
  return SerialFromFsid(folder);
}

bool IsUsableIPv4(const ifaddrs& entry) {
  if (!entry.ifa_addr || entry.ifa_addr->sa_family != AF_INET) return false;
  // Interfaces that are down or loopback are skipped, and any 127.x.x.x address on another
  // interface is rejected by its top octet.
  if (!(entry.ifa_flags & IFF_UP) || (entry.ifa_flags & IFF_LOOPBACK)) return false;
  const auto* address = reinterpret_cast<const sockaddr_in*>(entry.ifa_addr);
  return (ntohl(address->sin_addr.s_addr) >> 24) != 127;
}

std::string DottedIPv4(const ifaddrs& entry) {
  const auto* address = reinterpret_cast<const sockaddr_in*>(entry.ifa_addr);
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) ? text : "";
}

std::string AddressText(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) ? text : "";
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) ? text : "";
  }
  return {};
}

// An address given as text in its usual form ("::1" for "0:0:0:0:0:0:0:1"), or empty when
// the text is not an address.
std::string NormalisedAddress(const std::string& text) {
  std::string bare = text;
  // "[::1]" becomes "::1"; "[]" keeps its brackets and then fails to parse.
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
    bare = bare.substr(1, bare.size() - 2);
  in_addr v4{};
  in6_addr v6{};
  char out[INET6_ADDRSTRLEN] = {};
  // Parsing and printing again gives the canonical text, the same form AddressText produces, so
  // plain string equality can compare them.
  if (inet_pton(AF_INET, bare.c_str(), &v4) == 1)
    return inet_ntop(AF_INET, &v4, out, sizeof out) ? out : "";
  if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1)
    return inet_ntop(AF_INET6, &v6, out, sizeof out) ? out : "";
  return {};
}

bool IsLoopback(const std::string& address) {
  // Loopback is judged on the normalised text alone: "::1" or any dotted 127/8 address.
  return address == "::1" || address.rfind("127.", 0) == 0;
}

bool IsLocalAddress(const std::string& address, const std::vector<std::string>& locais) {
  return IsLoopback(address) || std::find(locais.begin(), locais.end(), address) != locais.end();
}

std::vector<std::string> Resolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<std::string> addresses;
  // A failed lookup gives an empty list, which DecideHostDestaMaquina treats as "another machine".
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next)
    if (std::string text = AddressText(entry->ai_addr); !text.empty()) addresses.push_back(text);
  freeaddrinfo(found);
  return addresses;
}

std::string DecideHostDestaMaquina(const std::string& host) {
  // Cheap name checks come first; a literal address decides without any resolver call.
  if (SameTextIgnoringCase(host, "localhost")) return "localhost";
  if (SameTextIgnoringCase(host, NomeMaquina())) return "nome da máquina";
  const std::vector<std::string> locais = EnderecosMaquina();
  if (std::string address = NormalisedAddress(host); !address.empty())
    return IsLocalAddress(address, locais) ? address : std::string();
  for (const std::string& address : Resolve(host))
    if (IsLocalAddress(address, locais)) return "resolve para " + address;
  return {};
}

bool IsValidCode(const std::string& code) {
  // At most 8 characters, the length CodigoEquipamento's header gives for the column.
  if (code.empty() || code.size() > 8) return false;
  return std::all_of(code.begin(), code.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

// One line of /proc/net/route: "Iface Destination Gateway Flags ..." in hex.
bool IsDefaultRoute(const std::string& line) {
  std::istringstream fields(line);
  std::string iface, destination, gateway, flags;
  if (!(fields >> iface >> destination >> gateway >> flags)) return false;
  // Destination 00000000 is the default route; flags must parse fully as hex and carry RTF_UP.
  if (destination != "00000000") return false;
  unsigned long bits = 0;
  auto [end, ec] = std::from_chars(flags.data(), flags.data() + flags.size(), bits, 16);
  return ec == std::errc() && end == flags.data() + flags.size() && (bits & RTF_UP) != 0;
}

}  // namespace

std::string SerialVolume(const std::string& /*driveLetter*/) {
  // The drive letter is ignored: the serial is always that of PastaExec's filesystem.
  auto serial = SerialOfFolder(PastaExec());
  return serial ? FormatSerial(*serial) : std::string();
}

std::string CodigoEquipamento() {
  std::string configurado = Trim(ParametroIni("INSTALACAO", "CodigoEquipamento", "", false));
  // A blank key falls back silently; only a non-blank invalid one is logged.
  if (configurado.empty()) return SerialVolume("C");
  if (IsValidCode(configurado)) return configurado;
  AdicionaLog("-Código do equipamento inválido " + OndeParametroIni("INSTALACAO", "CodigoEquipamento") +
              ": de 1 a 8 letras, dígitos, '-' ou '_'; usado o do volume;");
  return SerialVolume("C");
}

std::string NomeMaquina() {
  char name[256] = {};
  // Passing one byte less than the zeroed buffer keeps the name terminated even when it is
  // truncated.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string IPv4Maquina() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string result;
  // The loop stops at the first usable entry, in the order getifaddrs lists them.
  for (const ifaddrs* entry = list; entry && result.empty(); entry = entry->ifa_next)
    if (IsUsableIPv4(*entry)) result = DottedIPv4(*entry);
  freeifaddrs(list);
  return result;
}

std::vector<std::string> EnderecosMaquina() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    std::string text = AddressText(entry->ifa_addr);
    // An address can appear on several entries; the linear search keeps each once.
    if (!text.empty() && std::find(addresses.begin(), addresses.end(), text) == addresses.end())
      addresses.push_back(text);
  }
  freeifaddrs(list);
  return addresses;
}

std::string HostDestaMaquina(const std::string& host) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kValidade = std::chrono::minutes(5);
  struct Decisao {
    std::string motivo;
    Clock::time_point quando;
  };
  static std::mutex guarda;
  static std::map<std::string, Decisao> decisoes;
  // The key is trimmed, so " host" and "host" share one entry; empty verdicts are cached too.
  const std::string chave = Trim(host);
  {
    std::lock_guard<std::mutex> lock(guarda);
    auto it = decisoes.find(chave);
    // Entries are never removed, only replaced once older than five minutes.
    if (it != decisoes.end() && Clock::now() - it->second.quando < kValidade)
      return it->second.motivo;
  }
  // Two threads missing the cache together may both decide; the later store wins.
  std::string motivo = DecideHostDestaMaquina(chave);  // unlocked: a resolver may take time
  std::lock_guard<std::mutex> lock(guarda);
  decisoes[chave] = Decisao{motivo, Clock::now()};
  return motivo;
}

bool ConexaoInternetAtiva() {
  std::ifstream routes("/proc/net/route");
  std::string line;
  // A missing or unreadable file makes every getline fail, giving false.
  std::getline(routes, line);  // column titles
  while (std::getline(routes, line))
    if (IsDefaultRoute(line)) return true;
  return false;
}

}  // namespace velkor
