/*
 * Tests the terminal-information helpers. IP addresses come out as four zero-padded three-digit
 * groups. MAC addresses are reduced to exactly twelve upper-case characters. The Samba workgroup
 * and the fixed-disk mount list are parsed from text passed in. The record gathered from the
 * running machine is checked only for shape, since its values differ from host to host.
 */
#include <gtest/gtest.h>

#include "platform/terminal_info.h"

namespace kensora::platform {
namespace {

TEST(TerminalInfo, AddressFormats) {
  EXPECT_EQ(FormatIpAddress({192, 168, 1, 10}), "192.168.001.010");
  EXPECT_EQ(FormatIpAddress({0, 0, 0, 0}), "000.000.000.000");
  // Punctuation and separators are dropped and letters upper-cased, and the result is forced to
  // twelve characters: longer input is cut and shorter input padded with '0'. The last case keeps
  // only a, b and c from a run of symbols, giving ABC plus nine zeros.
  const std::pair<const char*, const char*> macs[] = {
      {"00:1a:2b:3c:4d:5e", "001A2B3C4D5E"},
      {"00-1A-2B-3C-4D-5E-66-77", "001A2B3C4D5E"},  // cut to 12
      {"ab.cd", "ABCD00000000"},                      // padded with 0
      {"", "000000000000"},
      {" (a)<b>^~|\\%$#&'\"!+/*_;,c", "ABC000000000"},
  };
  for (const auto& [raw, want] : macs) EXPECT_EQ(CleanMacAddress(raw), want) << raw;
}

TEST(TerminalInfo, WorkgroupAndFixedDisks) {
  EXPECT_EQ(SambaWorkgroup("[global]\n  # comment\n   workgroup = OFFICE \n[homes]\n"), "OFFICE");
  EXPECT_EQ(SambaWorkgroup("[homes]\nworkgroup = NO\n"), "");
  EXPECT_EQ(SambaWorkgroup(""), "");

  const char* mountinfo =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "23 22 0:5 / /proc rw - proc proc rw\n"
      "25 22 8:2 / /home/my\\040data rw - xfs /dev/sda2 rw\n"
      "26 22 0:40 / /run rw - tmpfs tmpfs rw\n"
      "27 22 0:41 / /mnt/share rw - nfs4 server:/x rw\n"
      "garbage line\n";
  // Only the ext4 and xfs mounts are kept, each followed by a space. The escaped \040 in the mount
  // point becomes a real space, and the malformed line is ignored.
  EXPECT_EQ(FixedDiskMounts(mountinfo), "/ /home/my data ");
}

TEST(TerminalInfo, GatheredFromThisMachine) {
  const TerminalInfo t = GetTerminalInfo();
  EXPECT_FALSE(t.computerName.empty());
  EXPECT_FALSE(t.userName.empty());
  EXPECT_EQ(t.macAddress.size(), 12u);
  // An empty address is accepted; a present one must have the fifteen-character padded form.
  if (!t.ipAddress.empty()) {
    EXPECT_EQ(t.ipAddress.size(), 15u);
  }
}

}  // namespace
}  // namespace kensora::platform
