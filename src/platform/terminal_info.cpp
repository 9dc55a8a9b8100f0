/*
 * Gathers the machine facts for the report: host name and effective user from the C library, the
 * first non-loopback IPv4 address from getifaddrs together with a hardware address read from
 * sysfs, a Samba workgroup or else a DNS domain, and the fixed-disk mount points through the mount
 * table parser of drives.h. A lookup that fails leaves the TerminalInfo default or an empty string
 * in place, so GetTerminalInfo fills a record without reporting errors. FormatIpAddress,
 * CleanMacAddress, SambaWorkgroup and FixedDiskMounts take plain bytes or text, so they can be
 * exercised apart from the live system.
 */
#include "platform/terminal_info.h"

#include "platform/drives.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace kensora::platform {

namespace {

// Returns empty when the file cannot be opened; otherwise at most `limit` bytes, because each read
// asks for no more than what is left (limit 64 means one read of at most 64 bytes).
std::string ReadFile(const std::string& path, std::size_t limit = 1 << 20) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  // Read in pieces: these files are small, the limit only guards against huge ones.
  std::string data;
  char piece[16384];
  while (data.size() < limit) {
    in.read(piece, static_cast<std::streamsize>(std::min(sizeof piece, limit - data.size())));
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    data.append(piece, static_cast<std::size_t>(got));
  }
  return data;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' ||
                        s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' ||
                        s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ComputerName() {
  char buf[256] = {};
  // Only sizeof buf - 1 bytes are offered, so the zeroed last byte keeps a truncated name
  // terminated.
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "UnKnown";
  return buf;
}

std::string UserName() {
  // sysconf gives -1 when there is no suggested size, hence the 16384 fallback; getpwuid_r returns
  // 0 with a null result when the user has no entry, so both are checked.
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &result) != 0 || !result ||
      !result->pw_name || !*result->pw_name) {
    return "UnKnown";
  }
  return result->pw_name;
}

std::string InterfaceMac(const std::string& name) {
  // A name with '/' or a leading '.' is refused so the path stays one entry under /sys/class/net.
  // An empty address file still comes back as "000000000000" through the padding of
  // CleanMacAddress, which is why callers test for that text as well as for empty.
  if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') return {};
  return CleanMacAddress(Trim(ReadFile("/sys/class/net/" + name + "/address", 64)));
}

std::string DnsDomain(const std::string& host) {
  const auto dot = host.find('.');
  // "pc1.example.org" gives "example.org"; "pc1." has nothing after the dot and falls through to
  // the first "domain" line of resolv.conf.
  if (dot != std::string::npos && dot + 1 < host.size()) return host.substr(dot + 1);
  std::istringstream in(ReadFile("/etc/resolv.conf"));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key, value;
    if (words >> key >> value && key == "domain") return value;
  }
  return {};
}

}  // namespace

std::string FormatIpAddress(const std::array<std::uint8_t, 4>& b) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%03u.%03u.%03u.%03u", b[0], b[1], b[2], b[3]);
  return buf;
}

std::string CleanMacAddress(std::string_view raw) {
  static constexpr std::string_view kRemove = ":;.,*_-+/!()<>^~|\\%$#&'\" ";
  std::string out;
  for (char c : raw) {
    if (kRemove.find(c) != std::string_view::npos) continue;
    out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // "12:34" becomes "1234" and is padded to "123400000000"; longer input is cut to 12.
  out.resize(12, '0');
  return out;
}

std::string SambaWorkgroup(std::string_view smbConf) {
  std::istringstream in{std::string(smbConf)};
  bool global = false;
  for (std::string line; std::getline(in, line);) {
    std::string_view l = Trim(line);
    if (l.empty() || l[0] == '#' || l[0] == ';') continue;
    // Headers compare lower-cased, so "[Global]" matches; any other header ends the global
    // section, and lines before the first header are ignored because `global` starts false.
    if (l.front() == '[') {
      global = Lower(l) == "[global]";
      continue;
    }
    if (!global) continue;
    const auto eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    // The first workgroup key of the section wins, matched case-insensitively: "WorkGroup = HOME"
    // gives "HOME".
    if (Lower(Trim(l.substr(0, eq))) == "workgroup") return std::string(Trim(l.substr(eq + 1)));
  }
  return {};
}

std::string FixedDiskMounts(const std::string& mountinfo) {
  std::string out;
  for (const MountEntry& m : ParseMountInfo(mountinfo)) {
    // Each mount point is followed by a space, e.g. "/ /home ".
    if (DriveTypeOf(m) == kKindFixed) out += m.mountPoint + " ";
  }
  return out;
}

TerminalInfo GetTerminalInfo() {
  TerminalInfo info;
  info.computerName = ComputerName();
  info.userName = UserName();

  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    std::string ipInterface;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
      if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
      if (a->ifa_flags & IFF_LOOPBACK) continue;
      const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      // s_addr is in network byte order, so p[0] is the first octet.
      const auto* p = reinterpret_cast<const std::uint8_t*>(&sin->sin_addr.s_addr);
      info.ipAddress = FormatIpAddress({p[0], p[1], p[2], p[3]});
      ipInterface = a->ifa_name ? a->ifa_name : "";
      break;
    }
    // With no IPv4 address ipInterface is empty, InterfaceMac returns empty and the fallback scan
    // runs.
    std::string mac = InterfaceMac(ipInterface);
    if (mac.empty() || mac == "000000000000") {
      // The first adapter of the system's list that has an address.
      std::set<std::string> seen;
      for (ifaddrs* a = list; a; a = a->ifa_next) {
        // getifaddrs lists an interface once per address family, so names already tried are
        // skipped.
        if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK) || !seen.insert(a->ifa_name).second)
          continue;
        mac = InterfaceMac(a->ifa_name);
        if (!mac.empty() && mac != "000000000000") break;
      }
    }
    if (!mac.empty()) info.macAddress = mac;
    ::freeifaddrs(list);
  }

  // The Samba workgroup is preferred; the DNS domain is used only when it is empty.
  info.domain = SambaWorkgroup(ReadFile("/etc/samba/smb.conf"));
  if (info.domain.empty()) info.domain = DnsDomain(info.computerName);
  info.localDisks = FixedDiskMounts(ReadFile("/proc/self/mountinfo", 4 << 20));
  return info;
}

}  // namespace kensora::platform
