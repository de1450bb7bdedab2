#include "common/machine.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/folders.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t kSerialDigits = 8;
constexpr const char* kUuidFolder = "/dev/disk/by-uuid";

std::string FormatSerial(std::uint32_t serial) {
  char text[kSerialDigits + 1];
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
  for (std::size_t at = 0; at < digits.size(); at += kSerialDigits)
    serial ^= static_cast<std::uint32_t>(std::stoul(digits.substr(at, kSerialDigits), nullptr, 16));
  return serial;
}

// The UUID of the block device whose number is the given one, from the udev links.
std::optional<std::uint32_t> SerialFromDeviceUuid(dev_t device) {
  std::error_code ec;
  for (fs::directory_iterator it(kUuidFolder, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat target {};
    if (stat(it->path().c_str(), &target) != 0 || !S_ISBLK(target.st_mode)) continue;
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
  std::memcpy(words, &info.f_fsid, sizeof words);
  std::uint32_t serial =
      static_cast<std::uint32_t>(words[0]) ^ static_cast<std::uint32_t>(words[1]);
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
  if (!(entry.ifa_flags & IFF_UP) || (entry.ifa_flags & IFF_LOOPBACK)) return false;
  const auto* address = reinterpret_cast<const sockaddr_in*>(entry.ifa_addr);
  return (ntohl(address->sin_addr.s_addr) >> 24) != 127;
}

std::string DottedIPv4(const ifaddrs& entry) {
  const auto* address = reinterpret_cast<const sockaddr_in*>(entry.ifa_addr);
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) ? text : "";
}

// One line of /proc/net/route: "Iface Destination Gateway Flags ..." in hex.
bool IsDefaultRoute(const std::string& line) {
  std::istringstream fields(line);
  std::string iface, destination, gateway, flags;
  if (!(fields >> iface >> destination >> gateway >> flags)) return false;
  if (destination != "00000000") return false;
  try {
    return (std::stoul(flags, nullptr, 16) & RTF_UP) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string SerialVolume(const std::string& /*driveLetter*/) {
  auto serial = SerialOfFolder(PastaExec());
  return serial ? FormatSerial(*serial) : std::string();
}

std::string NomeMaquina() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::string IPv4Maquina() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string result;
  for (const ifaddrs* entry = list; entry && result.empty(); entry = entry->ifa_next)
    if (IsUsableIPv4(*entry)) result = DottedIPv4(*entry);
  freeifaddrs(list);
  return result;
}

bool ConexaoInternetAtiva() {
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // column titles
  while (std::getline(routes, line))
    if (IsDefaultRoute(line)) return true;
  return false;
}

}  // namespace velkor
