// The dictionary builder's actions on a temporary data root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../app/temp_root.h"
#include "app/data_root.h"
#include "app/protected_file.h"
#include "rules/dictionary_builder.h"

namespace kensora::rules {
namespace {

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the deciphered bytes beside the file as path.plain through SetFileCrypt with false, then
// returns them. EXPECT rather than ASSERT lets a failed decipher be recorded while the comparison
// still runs.
std::string Decipher(const app::DataRoot& root, const std::string& path) {
  const std::string plain = path + ".plain";
  EXPECT_TRUE(app::SetFileCrypt(root, path, plain, false));
  return Read(plain);
}

class DictionaryBuilder : public ::testing::Test {
 protected:
  // ASSERT inside SetUp stops the test before its body if the work folders can't be created under
  // the temporary root.
  void SetUp() override { ASSERT_TRUE(app::CreateWorkFolders(root_)); }
  std::string System(const std::string& name) { return root_ / ("SYSTEM/" + name); }
  testing::TempRoot root_;
  std::vector<BuilderLogEntry> log_;
};

TEST_F(DictionaryBuilder, SystemDictionaryIsInvertedIntoItsStoredForm) {
  // With no KENSORA.TXT the build fails and logs a single "no data" entry naming the missing
  // input, not the output.
  EXPECT_FALSE(SetSystemDicMake(root_, log_));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].status, "no data");
  EXPECT_EQ(log_[0].path, System("KENSORA.TXT"));

  // The stale 100-byte output checks that the new result replaces it whole: only the three
  // inverted bytes may remain.
  Write(System("KENSORA_CV.TXT"), std::string(100, 'x'));  // an older, longer output
  Write(System("KENSORA.TXT"), std::string("\x00\xFF\x41", 3));
  EXPECT_TRUE(SetSystemDicMake(root_, log_));
  EXPECT_EQ(log_.back().status, "complete");
  EXPECT_EQ(log_.back().path, System("KENSORA_CV.TXT"));
  // Each byte is inverted: 0x00 becomes 0xFF, 0xFF becomes 0x00 and 0x41 becomes 0xBE.
  EXPECT_EQ(Read(System("KENSORA_CV.TXT")), std::string("\xFF\x00\xBE", 3));
  // The log text is each entry's status line then its path line, each ending in CRLF, in the order
  // logged.
  EXPECT_EQ(FormatBuilderLog(log_), "no data\r\n" + System("KENSORA.TXT") + "\r\ncomplete\r\n" +
                                        System("KENSORA_CV.TXT") + "\r\n");
}

TEST_F(DictionaryBuilder, SettingFilesStopAtTheFirstMissingInput) {
  Write(System("FILE_EXC.TXT"), "THUMBS.DB\r\n");
  Write(System("EXT_EXC.TXT"), ".EXE\r\n");
  // FILE_EXC is made, then FLDR_EXC is missing and the run stops. EXT_EXC is never reached
  // although its text exists, so no EXT_EXC.PID appears.
  EXPECT_FALSE(SetSettingFileMake(root_, log_));
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0].status, "crpt true");
  EXPECT_EQ(log_[0].path, System("FILE_EXC.PID"));
  EXPECT_EQ(log_[1].status, "no data");
  EXPECT_EQ(log_[1].path, System("FLDR_EXC.TXT"));
  EXPECT_EQ(Decipher(root_, System("FILE_EXC.PID")), "THUMBS.DB\r\n");
  EXPECT_FALSE(std::filesystem::exists(System("EXT_EXC.PID")));

  Write(System("FLDR_EXC.TXT"), "/TMP/\r\n");
  log_.clear();
  EXPECT_FALSE(SetSettingFileMake(root_, log_));
  ASSERT_EQ(log_.size(), 4u);
  // The missing EXT_INC entry carries a Japanese status message, not the "no data" text of the
  // earlier inputs.
  EXPECT_EQ(log_[3].status, "設定ファイルデータが存在しません。");
  EXPECT_EQ(log_[3].path, System("EXT_INC.TXT"));

  Write(System("EXT_INC.TXT"), ".TXT\r\n");
  log_.clear();
  EXPECT_TRUE(SetSettingFileMake(root_, log_));
  ASSERT_EQ(log_.size(), 4u);
  EXPECT_EQ(log_[3].status, "crpt true");
  EXPECT_EQ(Decipher(root_, System("EXT_INC.PID")), ".TXT\r\n");
}

TEST_F(DictionaryBuilder, UserDictionariesAreEncipheredUnderUpperCaseNames) {
  const std::string dir = root_ / "USERDIC/";
  Write(dir + "sales.txt", "顧客A\r\n");
  Write(dir + "Staff.TXT", "社員B\r\n");
  Write(dir + "notes.csv", "x\r\n");
  std::filesystem::create_directory(dir + "folder.txt");
  // Only regular files ending in .txt, in any case, become upper-cased .UDC files. notes.csv and
  // the directory named folder.txt are skipped. The test expects STAFF.UDC to be logged before
  // SALES.UDC.
  EXPECT_TRUE(SetUserDicMake(root_, log_));
  ASSERT_EQ(log_.size(), 2u);
  EXPECT_EQ(log_[0].status, "true");
  EXPECT_EQ(log_[0].path, dir + "STAFF.UDC");
  EXPECT_EQ(log_[1].path, dir + "SALES.UDC");
  EXPECT_EQ(Decipher(root_, dir + "SALES.UDC"), "顧客A\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir + "NOTES.UDC"));
}

// An empty or blank stored setting falls back to the twelve-character default. A stored setting is
// compared after trimming surrounding spaces and then replaces the default entirely. An empty
// candidate never matches.
TEST(MaintenanceCode, StoredSettingOverridesTheBuiltInDefault) {
  const std::string def = GetDefaultMaintenanceCode();
  EXPECT_EQ(def.size(), 12u);
  EXPECT_TRUE(IsMaintenanceCode(def, ""));
  EXPECT_TRUE(IsMaintenanceCode(def, "  "));
  EXPECT_FALSE(IsMaintenanceCode("", ""));
  EXPECT_FALSE(IsMaintenanceCode("wrong", ""));
  EXPECT_TRUE(IsMaintenanceCode("site-code-01", " site-code-01 "));
  EXPECT_FALSE(IsMaintenanceCode(def, "site-code-01"));
}

}  // namespace
}  // namespace kensora::rules
