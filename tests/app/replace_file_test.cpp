#include "app/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "file_faults.h"
#include "temp_root.h"

using namespace kensora::app;
using kensora::testing::CountNamesWith;
using kensora::testing::FileSizeLimit;
using kensora::testing::ReadAll;
using kensora::testing::TempRoot;
using kensora::testing::WriteAll;

namespace {
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
}  // namespace

TEST(ReplaceFile, ModesAndLinks) {
  TempRoot root;
  const mode_t mask = ::umask(022);
  const struct {
    const char* name;
    FileAccess access;
    mode_t existing;  // 0: no file before
    mode_t expected;
  } cases[] = {
      {"new-shared", FileAccess::Shared, 0, 0644},
      {"old-shared", FileAccess::Shared, 0600, 0644},
      {"private", FileAccess::Private, 0644, 0600},
      {"keep", FileAccess::KeepMode, 0640, 0640},
      {"keep-new", FileAccess::KeepMode, 0, 0644},
  };
  for (const auto& c : cases) {
    const std::string path = root / c.name;
    if (c.existing != 0) {
      WriteAll(path, "old");
      ::chmod(path.c_str(), c.existing);
    }
    ASSERT_TRUE(ReplaceFileContents(path, "new", {c.access}).ok()) << c.name;
    EXPECT_EQ(ReadAll(path), "new") << c.name;
    EXPECT_EQ(ModeOf(path), c.expected) << c.name;
  }
  ::umask(mask);

  // A link is replaced by the file, or, when asked, the file it names is replaced.
  WriteAll(root / "real", "old");
  std::filesystem::create_symlink(root / "real", root / "link");
  ASSERT_TRUE(ReplaceFileContents(root / "link", "through", {FileAccess::KeepMode, true}).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(root / "link"));
  EXPECT_EQ(ReadAll(root / "real"), "through");
  ASSERT_TRUE(ReplaceFileContents(root / "link", "over").ok());
  EXPECT_FALSE(std::filesystem::is_symlink(root / "link"));
  EXPECT_EQ(ReadAll(root / "real"), "through");
  EXPECT_EQ(CountNamesWith(root.path(), ".part-"), 0);
}

TEST(ReplaceFile, AFailureKeepsThePreviousFileAndLeavesNothingBeside) {
  TempRoot root;
  const std::string path = root / "data.txt";
  WriteAll(path, "previous content");
  Status written;
  {
    FileSizeLimit limit(64);
    written = ReplaceFileContents(path, std::string(200, 'x'));
  }
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.message().rfind("write: " + path + ": ", 0), 0u) << written.message();
  EXPECT_EQ(ReadAll(path), "previous content");

  // A replacement that is not committed is removed; one in a missing folder says so.
  {
    FileReplacement pending(path);
    ASSERT_TRUE(pending.Write("abandoned").ok());
    EXPECT_TRUE(std::filesystem::exists(pending.newFile()));
  }
  EXPECT_EQ(ReadAll(path), "previous content");
  EXPECT_EQ(CountNamesWith(root.path(), ".part-"), 0);
  const Status missing = ReplaceFileContents(root / "no/such/file", "x");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("cannot create a file beside"), std::string::npos);

  // A file written by another writer is committed, or removed when the rename fails.
  WriteAll(root / "made", "made elsewhere");
  ASSERT_TRUE(CommitWrittenFile(root / "made", path).ok());
  EXPECT_EQ(ReadAll(path), "made elsewhere");
  std::filesystem::create_directories(root / "folder/inside");
  WriteAll(root / "made2", "x");
  EXPECT_FALSE(CommitWrittenFile(root / "made2", root / "folder").ok());
  EXPECT_FALSE(std::filesystem::exists(root / "made2"));
}

TEST(ReplaceFile, WritesOverRoomLeftEarlierAndAppendsAfterTheEnd) {
  TempRoot root;
  const std::string path = root / "log.bin";
  WriteAll(path, "previous content");
  FileReplacement file(path);
  ASSERT_TRUE(file.Write(std::string(4, '\0')).ok());
  ASSERT_TRUE(file.Write("payload").ok());
  // The room at the start is filled in, a byte inside the payload changed, and the next
  // append still goes to the end rather than after the bytes written over.
  ASSERT_TRUE(file.WriteAt(0, "HEAD").ok());
  ASSERT_TRUE(file.WriteAt(5, "A").ok());
  ASSERT_TRUE(file.Write("+tail").ok());
  EXPECT_EQ(ReadAll(path), "previous content");  // untouched until the commit
  ASSERT_TRUE(file.Commit().ok());
  EXPECT_EQ(ReadAll(path), "HEADpAyload+tail");
}
