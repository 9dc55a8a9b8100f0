// The component as the program uses it: registered with its own registration
// entry point, found by its programmatic identifier, run in its surrogate
// process. A surrogate that hangs or crashes fails only that document.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/component_registry.h"
#include "platform/sandboxed_process.h"
#include "pullwords/filter.h"

namespace {

namespace fs = std::filesystem;
using namespace kensora::platform;

// The folder holding the sample documents the tests extract.
const std::string kFixtures = std::string(KENSORA_SOURCE_DIR) + "/tests/fixtures/documents/";
constexpr const char* kClsid = "{E5070C86-C142-4199-B17B-5AA76CBA3BF2}";

// Each test gets a fresh temporary folder, and KENSORA_COMPONENT_REGISTRY points the registry root
// inside it; TearDown clears the variable and removes the folder.
class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pwcompXXXXXX";
    dir_ = ::mkdtemp(tmpl);
    root_ = dir_ + "/registry";
    ::setenv("KENSORA_COMPONENT_REGISTRY", root_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("KENSORA_COMPONENT_REGISTRY");
    fs::remove_all(dir_);
  }
  // Returns the exit code of the registration tool: with -u and the library path it unregisters,
  // otherwise it registers quietly.
  int RegSvr(bool unregister) {
    // Registration as the run script does it (the library next to the tool),
    // unregistration naming the library.
    std::vector<std::string> argv{PULLWORDS_REGISTER};
    if (unregister) {
      argv.push_back("-u");
      argv.push_back(PULLWORDS_LIBRARY);
    } else {
      argv.push_back("--quiet");
    }
    return RunProcess(argv, {}).exitCode;
  }
  // Reads a key's values by name, with the unnamed value under @; a missing key fails the test and
  // gives an empty map.
  std::map<std::string, std::string> Key(const std::string& key) {
    std::map<std::string, std::string> v;
    EXPECT_TRUE(ReadComponentKey(root_, key, &v)) << key;
    return v;
  }
  std::string dir_, root_;
};

TEST_F(ComponentTest, RegistrationWritesAndRemovesTheEntries) {
  ASSERT_EQ(RegSvr(false), 0);
  EXPECT_EQ(Key("PullWords.TextExtractor.1")["@"], "TextExtractor Class");
  EXPECT_EQ(Key("PullWords.TextExtractor.1/CLSID")["@"], kClsid);
  EXPECT_EQ(Key("PullWords.TextExtractor")["@"], "TextExtractor Class");
  EXPECT_EQ(Key("PullWords.TextExtractor/CurVer")["@"], "PullWords.TextExtractor.1");
  const std::string cls = std::string("CLSID/") + kClsid;
  EXPECT_EQ(Key(cls)["@"], "TextExtractor Class");
  EXPECT_EQ(Key(cls + "/ProgID")["@"], "PullWords.TextExtractor.1");
  EXPECT_EQ(Key(cls + "/VersionIndependentProgID")["@"], "PullWords.TextExtractor");
  // Programmable is only required to exist, because Key fails the test when it is missing.
  Key(cls + "/Programmable");
  auto inproc = Key(cls + "/InprocServer32");
  // Canonical paths are compared so that a relative or linked library path still matches.
  EXPECT_EQ(fs::canonical(inproc["@"]), fs::canonical(PULLWORDS_LIBRARY));
  EXPECT_EQ(inproc["ThreadingModel"], "Apartment");
  EXPECT_EQ(Key(cls + "/TypeLib")["@"], "{B0CC2CCA-2C86-473b-86DB-7DCC501F4934}");

  ComponentClass found;
  ASSERT_EQ(FindComponentClass("PullWords.TextExtractor", &found, root_), kStatusOk);
  EXPECT_EQ(found.clsid, kClsid);
  // Registration must also name a surrogate program that hosts the library.
  EXPECT_FALSE(found.surrogate.empty());

  ASSERT_EQ(RegSvr(true), 0);
  // After unregistering, the name no longer resolves and the class key is gone, while the shared
  // CLSID folder stays.
  EXPECT_EQ(FindComponentClass("PullWords.TextExtractor", &found, root_), kInvalidClassString);
  EXPECT_FALSE(fs::exists(root_ + "/" + cls));
  EXPECT_TRUE(fs::is_directory(root_ + "/CLSID"));  // never the CLSID key itself

  // An unregistered component: the call fails like an unregistered server.
  const PullWordsResult r = CallPullWords("PullWords.TextExtractor", kFixtures + "sample.odt", 67108864);
  EXPECT_EQ(r.status, kInvalidClassString);
  EXPECT_TRUE(r.text.empty());
}

TEST_F(ComponentTest, DocumentsAreExtractedThroughTheSurrogate) {
  ASSERT_EQ(RegSvr(false), 0);
  // A name that is not UTF-8 (Shift_JIS bytes, as unpacked from an old archive).
  const std::string odd = dir_ + "/\x8e\x52\x93\x63.odt";
  // The sample is copied under a name that is not UTF-8, so the path must reach the surrogate
  // unchanged.
  fs::copy_file(kFixtures + "sample.odt", odd);
  // Each document must extract successfully; the text comes back as UTF-16 and is converted before
  // the search.
  for (const std::string& path : {kFixtures + "sample.doc", kFixtures + "sample.pdf", odd}) {
    SCOPED_TRACE(path);
    const PullWordsResult r = CallPullWords("PullWords.TextExtractor", path, 67108864);
    ASSERT_EQ(r.status, kStatusOk) << r.description;
    EXPECT_NE(pullwords::Utf16ToUtf8(r.text).find("山田太郎"), std::string::npos);
  }

  // A limit of 5 ends the extraction early with kStatusFalse while keeping the partial text; the
  // versioned name resolves as well.
  const PullWordsResult cut = CallPullWords("PullWords.TextExtractor.1", kFixtures + "sample.odt", 5);
  EXPECT_EQ(cut.status, kStatusFalse);
  EXPECT_FALSE(cut.text.empty());

  // A failure carries its status, a description prefixed by the failing step, the class identifier
  // and the versioned name as its source.
  const PullWordsResult locked = CallPullWords("PullWords.TextExtractor", kFixtures + "locked.pdf", 0);
  EXPECT_EQ(locked.status, static_cast<std::int32_t>(0x8004170Bu));
  EXPECT_EQ(locked.description,
            "Init: Access has been denied because of password protection or similar security "
            "measures.");
  EXPECT_EQ(locked.guid, kClsid);
  EXPECT_EQ(locked.source, "PullWords.TextExtractor.1");
  EXPECT_TRUE(locked.text.empty());

  // A file that does not exist fails in the LoadIFilter step with the status and text the test
  // gives.
  const PullWordsResult none = CallPullWords("PullWords.TextExtractor", dir_ + "/nothing.jtd", 0);
  EXPECT_EQ(none.status, static_cast<std::int32_t>(0x80004005u));
  EXPECT_EQ(none.description, "LoadIFilter: Unknown error.");
}

TEST_F(ComponentTest, AHangingOrCrashingSurrogateFailsOnlyItsDocument) {
  ASSERT_EQ(RegSvr(false), 0);
  // Writes a shell script and points DllSurrogate in the class's AppID values at it, so later
  // calls run that script instead.
  auto useSurrogate = [&](const std::string& script) {
    const std::string path = dir_ + "/surrogate.sh";
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    ::chmod(path.c_str(), 0755);
    std::ofstream(root_ + "/AppID/" + kClsid + "/values") << "DllSurrogate=" << path << "\n";
  };
  ExtractionLimits limits;
  limits.timeout = std::chrono::milliseconds(500);
  useSurrogate("exec sleep 30");
  // sleep outlasts the 500 ms timeout and gives kTimeout; a SIGSEGV and a reply of garbage both
  // give kServerFault.
  EXPECT_EQ(CallPullWords("PullWords.TextExtractor", kFixtures + "sample.odt", 0, limits).status, kTimeout);
  useSurrogate("kill -SEGV $$");
  EXPECT_EQ(CallPullWords("PullWords.TextExtractor", kFixtures + "sample.odt", 0, limits).status, kServerFault);
  useSurrogate("echo garbage");
  EXPECT_EQ(CallPullWords("PullWords.TextExtractor", kFixtures + "sample.odt", 0, limits).status, kServerFault);
  // With the stop flag already set, the call ends as kAborted even though the surrogate would
  // sleep.
  std::atomic<bool> stop{true};
  limits.stop = &stop;
  limits.timeout = std::chrono::milliseconds(0);
  useSurrogate("exec sleep 30");
  EXPECT_EQ(CallPullWords("PullWords.TextExtractor", kFixtures + "sample.odt", 0, limits).status, kAborted);
}

TEST(SandboxedProcess, LimitsAndOutput) {
  ProcessLimits capture;
  capture.captureOutput = true;
  // The captured output holds only stdout bytes, with no added newline, and the exit code is
  // reported as it was.
  ProcessResult r = RunProcess({"sh", "-c", "printf 'a b'; exit 3"}, capture);
  EXPECT_EQ(r.end, ProcessEnd::Exited);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.output, "a b");

  // The address-space limit reaches the child: a large allocation fails there.
  ProcessLimits memory;
  memory.memoryBytes = std::uint64_t{256} << 20;
  // A 1 << 30 byte array is more than the 256 << 20 byte limit, while 1 << 20 fits.
  r = RunProcess({"python3", "-c", "bytearray(1 << 30)"}, memory);
  EXPECT_FALSE(r.Succeeded());
  EXPECT_TRUE(RunProcess({"python3", "-c", "bytearray(1 << 20)"}, memory).Succeeded());

  ProcessLimits big;
  big.captureOutput = true;
  big.maxOutputBytes = 1000;
  // yes writes without end, so the run ends once the output passes 1000 bytes.
  EXPECT_EQ(RunProcess({"sh", "-c", "yes"}, big).end, ProcessEnd::OutputTooLarge);

  EXPECT_EQ(RunProcess({"/no/such/program"}, {}).end, ProcessEnd::StartFailed);
  // A descriptor the program holds open does not reach the child.
  const int fd = ::open("/dev/null", O_RDONLY);
  // Descriptors 0 to 2 are the standard streams, so an fd of 3 or more shows whether extra
  // descriptors reach the child.
  ASSERT_GE(fd, 3);
  r = RunProcess({"sh", "-c", "test -e /proc/self/fd/" + std::to_string(fd) + " && echo leaked || echo closed"}, capture);
  ::close(fd);
  EXPECT_EQ(r.output, "closed\n");
  // The child starts with the caller's signal mask, and the caller keeps it: nothing
  // blocked while the child was started stays blocked on either side.
  const auto blocked = [](const std::string& status) {
    // Extracts the SigBlk line from a status text, or none when there is no such line.
    const auto at = status.find("SigBlk:");
    return at == std::string::npos ? std::string("none") : status.substr(at, status.find('\n', at) - at);
  };
  std::ifstream self("/proc/self/status");
  const std::string before((std::istreambuf_iterator<char>(self)), {});
  // cat prints its own status, so the output shows the child's mask.
  r = RunProcess({"cat", "/proc/self/status"}, capture);
  EXPECT_EQ(blocked(r.output), blocked(before));
  std::ifstream again("/proc/self/status");
  EXPECT_EQ(blocked(std::string((std::istreambuf_iterator<char>(again)), {})), blocked(before));
  ProcessLimits quick;
  quick.timeout = std::chrono::milliseconds(200);
  // sleep 5 outlasts the 200 ms timeout.
  EXPECT_EQ(RunProcess({"sleep", "5"}, quick).end, ProcessEnd::TimedOut);
  // Arguments are passed as they are, never through a shell.
  r = RunProcess({"printf", "%s", "$(touch /tmp/never); a b"}, capture);
  // $(...) reaches printf as a literal argument; no shell expands it.
  EXPECT_EQ(r.output, "$(touch /tmp/never); a b");
}

}  // namespace
