// Terminal information for the search report: computer name, user, network address,
// domain or workgroup and local fixed disks, with the fallback texts the report expects.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kensora::platform {

struct TerminalInfo {
  std::string computerName = "UnKnown";
  std::string userName = "UnKnown";
  std::string ipAddress;                  // "192.168.001.010", empty when unknown
  std::string macAddress = "000000000000";
  std::string domain;                     // domain or workgroup, may be empty
  std::string localDisks;                 // mount points of fixed disks, each + " "
};

// Gathers the information of this machine; never fails (fallbacks above).
TerminalInfo GetTerminalInfo();

// Each byte as three digits with leading zeros, joined by ".".
std::string FormatIpAddress(const std::array<std::uint8_t, 4>& bytes);

// Removes : ; . , * _ - + / ! ( ) < > ^ ~ | \ % $ # & ' " and spaces, upper-cases, and cuts
// or pads on the right with "0" to 12 characters.
std::string CleanMacAddress(std::string_view raw);

// The workgroup of a Samba configuration text ("workgroup = NAME" in [global]), or empty.
std::string SambaWorkgroup(std::string_view smbConf);

// Mount points of the fixed disks (drive type 3 of the drive list) in a mountinfo text, in
// mount order, each followed by one space.
std::string FixedDiskMounts(const std::string& mountinfo);

}  // namespace kensora::platform
