#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fileio/input_file.h"
#include "fileio/output_file.h"
#include "fileio/path_lookup.h"
#include "tests/support/faulty_file_ops.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace scrivlet {
namespace {

namespace fs = std::filesystem;
using testing::FaultyFileOps;
using testing::FileCall;
using testing::ReadFileBytes;

// A line as the procedure writer hands it over: its bytes, then CR LF.
std::string Line(std::string_view text) { return std::string(text) + "\r\n"; }

// What a step of the output tells: nothing when it went well, else its failure.
std::string Told(const std::optional<FileError>& failure) { return failure ? failure->Describe() : ""; }

// Each test works in its own directory under /tmp, which is also the
// current directory while it runs.
class FileLayerTest : public ::testing::Test {
 protected:
  void SetUp() override { old_umask_ = ::umask(022); }
  void TearDown() override { ::umask(old_umask_); }

  // A fresh directory for one case of a table, made the current one.
  void EnterCaseDirectory(const std::string& name) {
    fs::current_path(dir_.path());
    fs::create_directory(name);
    fs::current_path(name);
  }

  static void Put(const std::string& path, const std::string& content, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << content;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  }
  // Every name in `path`, hidden ones included, sorted.
  static std::vector<std::string> Names(const std::string& path = ".") {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A thread besides the main one runs with SIGINT and SIGTERM blocked
  // (bits 2 and 15 of SigBlk).
  static bool SignalBlockingThreadRuns() {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      if (task.path().filename() == std::to_string(::getpid())) continue;
      const std::string status = ReadFileBytes(task.path() / "status");
      const size_t at = status.find("SigBlk:\t");
      if (at != std::string::npos && (std::stoull(status.substr(at + 8, 16), nullptr, 16) & 0x4002) == 0x4002) {
        return true;
      }
    }
    return false;
  }
  // Whether the current directory's file system makes files without a name.
  static bool UnnamedFilesWorkHere() {
    const int fd = ::open(".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
  }
  // Where the temporary file of `output` stands: its name, or for one
  // without a name the directory the kernel shows it in ("DIR/#INODE (deleted)").
  static std::string WhereIsTemporary(const OutputFile& output) {
    if (!output.temporary_name().empty()) return output.temporary_name();
    std::error_code ignored;
    return fs::read_symlink("/proc/self/fd/" + std::to_string(output.descriptor()), ignored).string();
  }
  static std::string ReadAll(InputFile& input, FileError& error, bool& ok) {
    std::string all;
    std::string_view block;
    ok = false;
    while (input.ReadBlock(block, error)) {
      if (block.empty()) {
        ok = true;
        break;
      }
      all += block;
    }
    return all;
  }

  testing::TempDir dir_;
  mode_t old_umask_ = 022;
};

TEST_F(FileLayerTest, NameResolvesIgnoringAsciiCase) {
  struct Case {
    const char* what;
    std::vector<std::string> directories;
    std::vector<std::string> files;
    std::string name;
    std::string resolved;
  };
  const Case cases[] = {
      {"exact name wins", {}, {"art.ans", "ART.ANS"}, "ART.ANS", "ART.ANS"},
      {"lower case", {}, {"art.ans"}, "ART.ANS", "art.ans"},
      {"mixed case", {}, {"Art.Ans"}, "ART.ANS", "Art.Ans"},
      {"several: first in byte order", {}, {"art.ans", "Art.ans", "ART.ANs"}, "ART.ANS", "ART.ANs"},
      {"directory passed over", {"Art.ans"}, {"art.ans"}, "ART.ANS", "art.ans"},
      {"only a directory", {"art.ans"}, {}, "ART.ANS", "ART.ANS"},
      {"no match", {}, {"ART.AN", "ARTS.ANS", "ART.ANS.BAK"}, "ART.ANS", "ART.ANS"},
      {"only ASCII letters fold", {}, {"\xe4rt.ans"}, "\xc4RT.ANS", "\xc4RT.ANS"},
      {"within the name's directory", {"sub"}, {"sub/Art.prg", "aRT.PRG"}, "sub/ART.PRG", "sub/Art.prg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EnterCaseDirectory(c.what);
    for (const auto& directory : c.directories) fs::create_directory(directory);
    for (const auto& file : c.files) Put(file, "x");
    EXPECT_EQ(ResolveNameIgnoringCase(SystemFileOps(), c.name), c.resolved);
  }
  const std::string absolute = fs::current_path() / "sub";
  EXPECT_EQ(ResolveNameIgnoringCase(SystemFileOps(), absolute + "/ART.PRG"), absolute + "/Art.prg");
}

// A FIFO without a writer would hold a blocking open for ever; the watchdog
// lets the test fail instead of hanging.
TEST_F(FileLayerTest, InputRefusesAnythingButARegularFileWithoutWaiting) {
  fs::create_directory("ART.ANS");
  ASSERT_EQ(::mkfifo("PIPE.ANS", 0644), 0);
  const struct {
    std::string name;
    std::string failure;
  } cases[] = {
      {"MISSING.ANS", "open MISSING.ANS: No such file or directory"},
      {"ART.ANS", "open ART.ANS: Is a directory"},
      {"PIPE.ANS", "open PIPE.ANS: not a regular file"},
      {"/dev/null", "open /dev/null: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FileError error;
    auto opening =
        std::async(std::launch::async, [&] { return InputFile::Open(SystemFileOps(), c.name, error) == nullptr; });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      const int writer = ::open("PIPE.ANS", O_WRONLY | O_NONBLOCK);
      opening.wait();
      if (writer >= 0) ::close(writer);
      ADD_FAILURE() << "the open waited";
      continue;
    }
    EXPECT_TRUE(opening.get());
    EXPECT_EQ(error.Describe(), c.failure);
  }
}

TEST_F(FileLayerTest, InputGivesEveryByteInLargeBlocksAndAgainAfterRewind) {
  const size_t block = InputFile::kBlockSize;
  for (size_t size : {size_t{0}, size_t{1}, block, block + 1, 2 * block + 12345}) {
    SCOPED_TRACE(size);
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 % 256);  // 0, 13, 26 too
    Put("ART.ANS", content);
    FaultyFileOps ops;
    ops.FailCall(FileCall::kRead, 1, EINTR);  // retried, not a failure
    FileError error;
    auto input = InputFile::Open(ops, "art.ans", error);
    ASSERT_NE(input, nullptr) << error.Describe();
    EXPECT_EQ(input->name(), "ART.ANS");
    bool ok = false;
    EXPECT_EQ(ReadAll(*input, error, ok), content);
    ASSERT_TRUE(ok) << error.Describe();
    // One read per block and the interrupted one; the end is known from the
    // size at the open, without a read.
    EXPECT_EQ(ops.calls(FileCall::kRead), size == 0 ? 0 : static_cast<int>((size + block - 1) / block + 1));
    std::string_view after_end;
    EXPECT_TRUE(input->ReadBlock(after_end, error));
    EXPECT_TRUE(after_end.empty());
    ASSERT_TRUE(input->Rewind(error)) << error.Describe();
    EXPECT_EQ(ReadAll(*input, error, ok), content);
    EXPECT_TRUE(ok);
  }
}

// The last bytes read first (a SAUCE record's place), then every block
// from where the reading stood; a tail longer than the file is all of it.
TEST_F(FileLayerTest, InputTailIsReadWithoutMovingTheBlocks) {
  const size_t block = InputFile::kBlockSize;
  std::string content(2 * block + 300, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 256);
  Put("ART.ANS", content);
  FaultyFileOps ops;
  FileError error;
  auto input = InputFile::Open(ops, "ART.ANS", error);
  ASSERT_NE(input, nullptr) << error.Describe();
  std::string tail;
  ASSERT_TRUE(input->ReadTail(1000, tail, error)) << error.Describe();
  EXPECT_EQ(tail, content.substr(content.size() - 1000));
  std::string_view first;
  ASSERT_TRUE(input->ReadBlock(first, error));
  std::string all(first);
  ASSERT_TRUE(input->ReadTail(10 * block, tail, error)) << error.Describe();
  EXPECT_EQ(tail, content);
  bool ok = false;
  all += ReadAll(*input, error, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(all, content);

  ops.FailCall(FileCall::kSeek, 1, EIO);
  EXPECT_FALSE(input->ReadTail(10, tail, error));
  EXPECT_EQ(error.Describe(), "seek ART.ANS: Input/output error");
  ops.FailCall(FileCall::kRead, 1, EIO);
  EXPECT_FALSE(input->ReadTail(10, tail, error));
  EXPECT_EQ(error.Describe(), "read ART.ANS: Input/output error");
}

TEST_F(FileLayerTest, InputReadFailuresAndAShrunkSecondPassComeBack) {
  Put("ART.ANS", std::string(1000, 'a'));
  FaultyFileOps ops;
  ops.ShrinkOnSecondPass("ART.ANS", 10);
  FileError error;
  auto input = InputFile::Open(ops, "ART.ANS", error);
  ASSERT_NE(input, nullptr);
  bool ok = false;
  EXPECT_EQ(ReadAll(*input, error, ok).size(), 1000u);
  ASSERT_TRUE(input->Rewind(error));
  EXPECT_EQ(ReadAll(*input, error, ok).size(), 10u);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error.Describe(), "read ART.ANS: changed while being read");
  ASSERT_TRUE(input->Rewind(error));

  ops.FailCall(FileCall::kRead, 1, EIO);
  std::string_view block;
  EXPECT_FALSE(input->ReadBlock(block, error));
  EXPECT_EQ(error.Describe(), "read ART.ANS: Input/output error");
  ops.FailCall(FileCall::kSeek, 1, EIO);
  EXPECT_FALSE(input->Rewind(error));
  EXPECT_EQ(error.operation, "seek");
}

// A large input: every byte in order, again after a rewind (also one made
// half-way), and its failures well past the first blocks, a shrink
// included, told as at the start.
TEST_F(FileLayerTest, LargeInputLosesNothingAndTellsItsLaterFailures) {
  const size_t size = 4 * 1024 * 1024 + 12345;
  std::string content(size, '\0');
  for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>(i * 7 % 251);
  const struct {
    std::string what;
    std::function<void(FaultyFileOps&)> inject;
    std::string failure;  // of the first pass; empty: none
  } cases[] = {
      {"no fault", [](FaultyFileOps& ops) { ops.FailCall(FileCall::kRead, 6, EINTR); }, ""},
      {"a failed later read", [](FaultyFileOps& ops) { ops.FailCall(FileCall::kRead, 7, EIO); },
       "read ART.ANS: Input/output error"},
      {"truncated while read",
       [](FaultyFileOps& ops) {
         ops.AfterCall(FileCall::kRead, 6, [] { ASSERT_EQ(::truncate("ART.ANS", 1500000), 0); });
       },
       "read ART.ANS: changed while being read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnterCaseDirectory(c.what);
    Put("ART.ANS", content);
    FaultyFileOps ops;
    c.inject(ops);
    FileError error;
    auto input = InputFile::Open(ops, "ART.ANS", error);
    ASSERT_NE(input, nullptr) << error.Describe();
    std::string got;
    std::string_view block;
    while (input->ReadBlock(block, error) && !block.empty()) got.append(block);
    if (c.failure.empty()) {
      EXPECT_TRUE(got == content);
      // Half-way, then again from the start.
      ASSERT_TRUE(input->Rewind(error));
      for (int i = 0; i < 9; ++i) ASSERT_TRUE(input->ReadBlock(block, error));
      ASSERT_TRUE(input->Rewind(error));
      bool ok = false;
      EXPECT_TRUE(ReadAll(*input, error, ok) == content);
      EXPECT_TRUE(ok) << error.Describe();
    } else {
      EXPECT_EQ(error.Describe(), c.failure);
      EXPECT_LT(got.size(), size);
      EXPECT_TRUE(got == content.substr(0, got.size()));
    }
  }
}

// Where the file system makes files without a name, the output has none
// until its commit: complete, its mode set and synced, it takes a hidden name
// only to be renamed at once. Elsewhere it is a hidden file from the start.
TEST_F(FileLayerTest, NewOutputAppearsOnlyAtCommitWithTheUmaskMode) {
  ::umask(027);
  const std::string long_line(OutputFile::kBufferSize + 100, 'x');
  const struct {
    std::string what;
    std::optional<int> refusal;  // of files without a name
  } paths[] = {{"unnamed", std::nullopt},
               {"no unnamed files", EOPNOTSUPP},
               {"a kernel without them", EISDIR},
               {"unnamed files not taken", EINVAL}};
  for (const auto& path : paths) {
    SCOPED_TRACE(path.what);
    EnterCaseDirectory(path.what);
    if (!path.refusal && !UnnamedFilesWorkHere()) continue;
    FaultyFileOps ops;
    if (path.refusal) ops.RefuseUnnamedFiles(*path.refusal);
    FileError error;
    auto output = OutputFile::Create(ops, "ART.PRG", error);
    ASSERT_NE(output, nullptr) << error.Describe();
    EXPECT_EQ(output->name(), "ART.PRG");
    if (path.refusal) {
      // A hidden name of fixed length, so that it fits wherever the output's name does.
      EXPECT_EQ(output->temporary_name().rfind(".scrivlet-", 0), 0u) << output->temporary_name();
      EXPECT_EQ(output->temporary_name().size(), 16u) << output->temporary_name();
      EXPECT_EQ(Names(), std::vector<std::string>{output->temporary_name()});
    } else {
      EXPECT_EQ(output->temporary_name(), "");
      EXPECT_EQ(Names(), std::vector<std::string>{});
    }
    for (std::string_view line : {"HEADER", "", "*"}) ASSERT_TRUE(output->Write(Line(line), error));
    EXPECT_EQ(ops.calls(FileCall::kWrite), 0);  // short lines wait in the buffer
    ASSERT_TRUE(output->Write(Line(long_line), error));
    ASSERT_TRUE(output->Write(Line("RETURN"), error));
    ASSERT_EQ(Told(output->Seal()), "");
    ASSERT_EQ(Told(output->Sync()), "");
    if (!path.refusal) {
      EXPECT_EQ(Names(), std::vector<std::string>{});  // complete and synced, still no name
    }
    ASSERT_EQ(Told(output->Publish()), "");
    EXPECT_LE(ops.calls(FileCall::kWrite), 3);
    EXPECT_EQ(ops.calls(FileCall::kLinkAt), path.refusal ? 0 : 1);
    output.reset();
    EXPECT_EQ(Names(), std::vector<std::string>{"ART.PRG"});
    EXPECT_EQ(ReadFileBytes("ART.PRG"), "HEADER\r\n\r\n*\r\n" + long_line + "\r\nRETURN\r\n");
    EXPECT_EQ(ModeOf("ART.PRG"), 0640u);
  }
}

// An unnamed file that cannot be given a name (no /proc, links refused) is
// copied into a hidden one, which then takes its place as complete and with
// the same mode; a taken hidden name is passed over. A link that fails for
// the disk's sake, or a failed copy, fails the output with the old file
// kept and nothing left.
TEST_F(FileLayerTest, UnnamedOutputThatCannotBeLinkedIsCopiedOrFails) {
  // Over the first megabyte: written by the writer thread, copied in more
  // than one block.
  std::string content;
  for (int i = 0; content.size() < 3 * OutputFile::kWriteBehindAfter / 2; ++i) {
    content += "?? \"" + std::to_string(i * 7919) + "\"\r\n";
  }
  const struct {
    std::string what;
    std::vector<std::pair<FileCall, int>> faults;  // the first call of each from the commit on
    std::string failure;                           // empty: the new file in place
  } cases[] = {
      {"without proc", {{FileCall::kLinkAt, ENOENT}}, ""},
      {"links refused", {{FileCall::kLinkAt, EPERM}}, ""},
      {"hidden name taken", {{FileCall::kLinkAt, EEXIST}}, ""},
      {"link on a failing disk", {{FileCall::kLinkAt, EIO}}, "rename ART.PRG: Input/output error"},
      {"link on a full disk", {{FileCall::kLinkAt, ENOSPC}}, "rename ART.PRG: No space left on device"},
      {"copy not made", {{FileCall::kLinkAt, ENOENT}, {FileCall::kOpen, EACCES}}, "create ART.PRG: Permission denied"},
      {"copy not read", {{FileCall::kLinkAt, ENOENT}, {FileCall::kRead, EIO}}, "read ART.PRG: Input/output error"},
      {"copy not written",
       {{FileCall::kLinkAt, ENOENT}, {FileCall::kWrite, ENOSPC}},
       "write ART.PRG: No space left on device"},
      {"copy not synced", {{FileCall::kLinkAt, ENOENT}, {FileCall::kFsync, EIO}}, "fsync ART.PRG: Input/output error"},
      {"copy's mode",
       {{FileCall::kLinkAt, ENOENT}, {FileCall::kFchmod, EPERM}},
       "chmod ART.PRG: Operation not permitted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnterCaseDirectory(c.what);
    if (!UnnamedFilesWorkHere()) return;
    Put("ART.PRG", "old\r\n", 0604);
    FaultyFileOps ops;
    FileError error;
    auto output = OutputFile::Create(ops, "ART.PRG", error);
    ASSERT_NE(output, nullptr) << error.Describe();
    ASSERT_TRUE(output->Write(content, error)) << error.Describe();
    ASSERT_EQ(Told(output->Seal()), "");
    ASSERT_EQ(Told(output->Sync()), "");
    for (const auto& [call, errno_value] : c.faults) ops.FailCall(call, 1, errno_value);
    EXPECT_EQ(Told(output->Publish()), c.failure);
    output.reset();
    EXPECT_EQ(Names(), std::vector<std::string>{"ART.PRG"});
    EXPECT_TRUE(ReadFileBytes("ART.PRG") == (c.failure.empty() ? content : "old\r\n"));
    EXPECT_EQ(ModeOf("ART.PRG"), 0604u);
  }
}

// A file system that refuses a file without a name is no failure; any other
// refusal of it is told as the output's, with no named file tried after it.
TEST_F(FileLayerTest, UnnamedFileNotMadeForTheDisksSakeFailsTheOutput) {
  if (!UnnamedFilesWorkHere()) GTEST_SKIP() << "no unnamed files here";
  Put("ART.PRG", "old\r\n", 0640);
  FaultyFileOps ops;
  ops.FailCall(FileCall::kOpen, 1, ENOSPC);
  FileError error;
  EXPECT_EQ(OutputFile::Create(ops, "ART.PRG", error), nullptr);
  EXPECT_EQ(error.Describe(), "create ART.PRG: No space left on device");
  EXPECT_EQ(ops.calls(FileCall::kOpen), 1);
  EXPECT_EQ(Names(), std::vector<std::string>{"ART.PRG"});
}

TEST_F(FileLayerTest, ShortAndInterruptedWritesLoseNothing) {
  FaultyFileOps ops;
  ops.ShortenWrites(1000);
  ops.FailCall(FileCall::kWrite, 2, EINTR);
  std::string expected;
  FileError error;
  auto output = OutputFile::Create(ops, "ART.PRG", error);
  ASSERT_NE(output, nullptr);
  for (int i = 0; i < 30000; ++i) {
    const std::string line = "?? \"" + std::to_string(i) + "\"";
    ASSERT_TRUE(output->Write(Line(line), error)) << error.Describe();
    expected += line + "\r\n";
  }
  ASSERT_EQ(Told(output->Commit()), "");
  EXPECT_EQ(ReadFileBytes("ART.PRG"), expected);
}

// art.prg stands where ART.PRG is asked for: it is the one replaced, with
// its mode (and, as root, its owner), and no second file appears.
TEST_F(FileLayerTest, ExistingOutputIsReplacedKeepingModeAndOwner) {
  ::umask(077);
  Put("art.prg", "old and longer than the new content\r\n", 0604);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown("art.prg", 1234, 5678), 0);
  }
  FileError error;
  auto output = OutputFile::Create(SystemFileOps(), "ART.PRG", error);
  ASSERT_NE(output, nullptr) << error.Describe();
  EXPECT_EQ(output->name(), "art.prg");
  ASSERT_TRUE(output->Write(Line("new"), error));
  EXPECT_EQ(ReadFileBytes("art.prg"), "old and longer than the new content\r\n");
  ASSERT_EQ(Told(output->Commit()), "");
  EXPECT_EQ(Names(), std::vector<std::string>{"art.prg"});
  EXPECT_EQ(ReadFileBytes("art.prg"), "new\r\n");
  EXPECT_EQ(ModeOf("art.prg"), 0604u);
  struct stat info {};
  ASSERT_EQ(::stat("art.prg", &info), 0);
  if (root) {
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
  }
}

TEST_F(FileLayerTest, LinkedOutputReplacesTheLinkTargetAndKeepsTheLink) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporary" : "unnamed temporary");
    EnterCaseDirectory(named ? "named" : "unnamed");
    fs::create_directory("sub");
    Put("sub/real.prg", "old\r\n", 0640);
    fs::create_symlink("real.prg", "sub/hop");  // relative to its own directory
    fs::create_symlink("sub/hop", "ART.PRG");
    FaultyFileOps ops;
    if (named) ops.RefuseUnnamedFiles();
    FileError error;
    auto output = OutputFile::Create(ops, "ART.PRG", error);
    ASSERT_NE(output, nullptr) << error.Describe();
    EXPECT_EQ(output->name(), "sub/real.prg");
    // The temporary file is made in the directory of the file it replaces.
    const std::string temporary = WhereIsTemporary(*output);
    if (named) {
      EXPECT_EQ(temporary.rfind("sub/.scrivlet-", 0), 0u) << temporary;
    } else {
      EXPECT_EQ(temporary.rfind((fs::current_path() / "sub/#").string(), 0), 0u) << temporary;
    }
    ASSERT_TRUE(output->Write(Line("new"), error));
    ASSERT_EQ(Told(output->Commit()), "");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status("ART.PRG")));
    EXPECT_EQ(fs::read_symlink("ART.PRG"), "sub/hop");
    EXPECT_EQ(fs::read_symlink("sub/hop"), "real.prg");
    EXPECT_EQ(Names("sub"), (std::vector<std::string>{"hop", "real.prg"}));
    EXPECT_EQ(ReadFileBytes("sub/real.prg"), "new\r\n");
    EXPECT_EQ(ModeOf("sub/real.prg"), 0640u);
  }
}

// An output that is the opened input is never made, whichever look at the
// output's name fails on the way: a failed look is no licence to go on.
TEST_F(FileLayerTest, OutputThatIsTheInputIsRefusedWhateverLookFails) {
  const struct {
    std::string what;
    int (*link)(const char* input, const char* output);
  } links[] = {{"symbolic link", [](const char* in, const char* out) { return ::symlink(in, out); }},
               {"hard link", [](const char* in, const char* out) { return ::link(in, out); }}};
  for (const auto& l : links) {
    for (const NameMatch match : {NameMatch::kExact, NameMatch::kIgnoringCase}) {
      for (const FileCall call : {FileCall::kStat, FileCall::kLstat, FileCall::kReadLink}) {
        for (int nth = 0;; ++nth) {
          SCOPED_TRACE(l.what + (match == NameMatch::kExact ? ", exact" : ", ignoring case") + ", call " +
                       std::to_string(static_cast<int>(call)) + " #" + std::to_string(nth));
          EnterCaseDirectory(l.what + " " + std::to_string(static_cast<int>(match)) + " " +
                             std::to_string(static_cast<int>(call)) + " " + std::to_string(nth));
          Put("ART.ANS", "the art");
          ASSERT_EQ(l.link("ART.ANS", "ART.PRG"), 0);
          FileError error;
          const auto input = InputFile::Open(SystemFileOps(), "ART.ANS", error);
          ASSERT_NE(input, nullptr) << error.Describe();
          FaultyFileOps ops;
          if (nth > 0) ops.FailCall(call, nth, EIO);
          const auto output = OutputFile::Create(ops, "ART.PRG", error, OutputRules{match, input->identity()});
          EXPECT_TRUE(output == nullptr) << "made " << output->name();
          EXPECT_EQ(ReadFileBytes("ART.ANS"), "the art");
          EXPECT_EQ(Names(), (std::vector<std::string>{"ART.ANS", "ART.PRG"}));
          if (nth == 0) {
            EXPECT_EQ(error.Describe(), "create ART.PRG: the output would replace the input");
          }
          if (ops.calls(call) < nth) break;  // the run made fewer such calls: none is left to fail
        }
      }
    }
  }
}

// Nothing may be written, and nothing left behind, when the target could
// not be replaced.
TEST_F(FileLayerTest, OutputThatCannotReplaceItsTargetFailsAsCreate) {
  const struct {
    std::string what;
    void (*prepare)();
    std::optional<FileCall> fault;
    std::string failure;
  } cases[] = {
      {"read-only file", [] { Put("ART.PRG", "old", 0444); }, {}, "create ART.PRG: Permission denied"},
      {"directory", [] { fs::create_directory("ART.PRG"); }, {}, "create ART.PRG: Is a directory"},
      {"FIFO", [] { ::mkfifo("ART.PRG", 0644); }, {}, "create ART.PRG: not a regular file"},
      {"link to a directory",
       [] {
         fs::create_directory("sub");
         fs::create_symlink("sub", "ART.PRG");
       },
       {},
       "create sub: Is a directory"},
      {"unwritable directory", [] { Put("ART.PRG", "old"); }, FileCall::kAccessWritable,
       "create ART.PRG: Permission denied"},
      {"temporary not made", [] { Put("ART.PRG", "old"); }, FileCall::kOpen, "create ART.PRG: Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnterCaseDirectory(c.what);
    c.prepare();
    const std::vector<std::string> before = Names();
    const std::string old = fs::is_regular_file("ART.PRG") ? ReadFileBytes("ART.PRG") : "";
    FaultyFileOps ops;
    // The directory's check comes after the file's, hence the second call.
    if (c.fault) ops.FailCall(*c.fault, *c.fault == FileCall::kAccessWritable ? 2 : 1, EACCES);
    FileError error;
    EXPECT_EQ(OutputFile::Create(ops, "ART.PRG", error), nullptr);
    EXPECT_EQ(error.Describe(), c.failure);
    EXPECT_EQ(ops.calls(FileCall::kWrite), 0);
    EXPECT_EQ(Names(), before);
    if (fs::is_regular_file("ART.PRG")) {
      EXPECT_EQ(ReadFileBytes("ART.PRG"), old);
    }
  }
}

// Any failure on the way leaves the old file as it was and no temporary;
// only the directory's own sync comes after the new file is in place.
TEST_F(FileLayerTest, FailedOutputLeavesTheOldFileAndNoTemporary) {
  const struct {
    std::string what;
    FileCall call;
    int nth;
    int error;
    bool in_write;
    bool replaced;
    std::string failure;
  } cases[] = {
      {"first write", FileCall::kWrite, 1, ENOSPC, true, false, "write ART.PRG: No space left on device"},
      {"last write", FileCall::kWrite, 2, ENOSPC, false, false, "write ART.PRG: No space left on device"},
      {"mode", FileCall::kFchmod, 1, EPERM, false, false, "chmod ART.PRG: Operation not permitted"},
      {"file sync", FileCall::kFsync, 1, EIO, false, false, "fsync ART.PRG: Input/output error"},
      {"close", FileCall::kClose, 1, EIO, false, false, "close ART.PRG: Input/output error"},
      {"rename", FileCall::kRename, 1, EXDEV, false, false, "rename ART.PRG: Invalid cross-device link"},
      {"directory sync", FileCall::kFsync, 2, EIO, false, true, "fsync .: Input/output error"},
      {"directory open for its sync", FileCall::kOpen, 2, EIO, false, true, "fsync .: Input/output error"},
  };
  // One and a half buffers: one write on the way, the rest at Commit.
  const std::string line(99, 'x');
  const size_t lines = OutputFile::kBufferSize * 3 / 2 / (line.size() + 2);
  for (const bool named : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + (named ? ", named temporary" : ", unnamed temporary"));
      EnterCaseDirectory(c.what + (named ? " named" : " unnamed"));
      Put("ART.PRG", "old\r\n", 0640);
      FaultyFileOps ops;
      if (named) ops.RefuseUnnamedFiles();
      ops.FailCall(c.call, c.nth, c.error);
      FileError error;
      auto output = OutputFile::Create(ops, "ART.PRG", error);
      ASSERT_NE(output, nullptr) << error.Describe();
      bool written = true;
      for (size_t i = 0; i < lines && written; ++i) written = output->Write(Line(line), error);
      EXPECT_EQ(written, !c.in_write);
      if (!written) {
        EXPECT_EQ(error.Describe(), c.failure);
        EXPECT_FALSE(output->Write(Line(line), error));  // and every later one
      }
      EXPECT_EQ(Told(output->Commit()), c.failure);
      output.reset();
      EXPECT_EQ(Names(), std::vector<std::string>{"ART.PRG"});
      EXPECT_EQ(ReadFileBytes("ART.PRG").size(), c.replaced ? lines * (line.size() + 2) : 5u);
      EXPECT_EQ(ModeOf("ART.PRG"), 0640u);
    }
  }
}

// Past its first megabyte an output is written by a thread of its own while
// the next buffer fills. Every byte arrives in order through short and
// interrupted writes; a failed write there (and every write it was behind)
// fails the output, told by the next line or by Commit, the old file kept;
// a failed writeback hint is only a lost hint.
TEST_F(FileLayerTest, WriterThreadLosesNothingAndItsFailuresEndTheOutput) {
  const size_t lines = 4 * 1024 * 1024 / 80;
  const auto line_for = [](size_t i) { return "?? \"" + std::string(70, static_cast<char>('a' + i % 26)) + "\""; };
  const struct {
    std::string what;
    std::optional<FileCall> call;
    int nth;
    int error;
    bool fails;
  } cases[] = {
      {"no fault, short and interrupted writes", std::nullopt, 0, 0, false},
      {"a write on the thread", FileCall::kWrite, 9, EIO, true},
      {"the disk full from then on", FileCall::kWrite, 12, ENOSPC, true},
      {"a writeback hint", FileCall::kStartWriteback, 1, EIO, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EnterCaseDirectory(c.what);
    Put("ART.PRG", "old\r\n", 0640);
    FaultyFileOps ops;
    if (c.call) {
      ops.FailCall(*c.call, c.nth, c.error);
      // ENOSPC stays: every later write fails too.
      if (c.error == ENOSPC) {
        for (int k = 1; k < 40; ++k) ops.FailCall(*c.call, c.nth + k, c.error);
      }
    } else {
      ops.ShortenWrites(100000);
      ops.FailCall(FileCall::kWrite, 7, EINTR);
    }
    FileError error;
    auto output = OutputFile::Create(ops, "ART.PRG", error);
    ASSERT_NE(output, nullptr) << error.Describe();
    std::string expected;
    bool written = true;
    bool thread_seen = false;
    for (size_t i = 0; i < lines && written; ++i) {
      written = output->Write(Line(line_for(i)), error);
      expected += line_for(i) + "\r\n";
      if (!thread_seen && expected.size() > 2 * 1024 * 1024) {
        thread_seen = SignalBlockingThreadRuns();
        EXPECT_TRUE(thread_seen) << "no writer thread";
      }
    }
    if (!written) {
      EXPECT_TRUE(c.fails);
      EXPECT_EQ(error.operation, "write");
    }
    const std::string committed = Told(output->Commit());
    output.reset();
    EXPECT_EQ(Names(), std::vector<std::string>{"ART.PRG"});
    EXPECT_EQ(ModeOf("ART.PRG"), 0640u);
    if (c.fails) {
      EXPECT_EQ(committed, "write ART.PRG: " + std::string(std::strerror(c.error)));
      EXPECT_EQ(ReadFileBytes("ART.PRG"), "old\r\n");
    } else {
      EXPECT_EQ(committed, "");
      EXPECT_TRUE(ReadFileBytes("ART.PRG") == expected);
      EXPECT_GE(ops.calls(FileCall::kStartWriteback), 1);
    }
  }
}

// Only a directory this user may not read goes without its sync.
TEST_F(FileLayerTest, UnreadableDirectoryGoesWithoutItsSync) {
  FaultyFileOps ops;
  ops.FailCall(FileCall::kOpen, 2, EACCES);
  FileError error;
  auto output = OutputFile::Create(ops, "ART.PRG", error);
  ASSERT_NE(output, nullptr) << error.Describe();
  ASSERT_TRUE(output->Write(Line("RETURN"), error));
  EXPECT_EQ(Told(output->Commit()), "");
  EXPECT_EQ(ops.calls(FileCall::kFsync), 1);
  EXPECT_EQ(ReadFileBytes("ART.PRG"), "RETURN\r\n");
}

// An output that may replace nothing keeps whatever holds its name: found
// at the start, made while it was written (the commit links instead of
// renaming), or, on a file system without hard links, seen just before the
// rename. A free name gets the complete file and no temporary stays.
TEST_F(FileLayerTest, OutputKeepingExistingFilesNeverReplacesOne) {
  const OutputRules keep{NameMatch::kExact, std::nullopt, true};
  FileError error;
  Put("ART.ANS", "the art\r\n");
  fs::create_symlink("gone", "LINK.ANS");
  for (const std::string name : {"ART.ANS", "LINK.ANS"}) {
    EXPECT_EQ(OutputFile::Create(SystemFileOps(), name, error, keep), nullptr) << name;
    EXPECT_EQ(error.Describe(), "create " + name + ": it already exists");
  }

  const struct {
    std::string what;
    bool named;      // the temporary file has a name from the start
    int link_error;  // 0: the real link
  } cases[] = {{"made meanwhile", false, 0},
               {"made meanwhile, unnamed file copied", false, ENOENT},
               {"made meanwhile, named temporary", true, 0},
               {"made meanwhile, no hard links", true, EPERM}};
  for (const auto& c : cases) {
    EnterCaseDirectory(c.what);
    FaultyFileOps ops;
    if (c.named) ops.RefuseUnnamedFiles();
    const FileCall link = c.named ? FileCall::kLink : FileCall::kLinkAt;
    if (c.link_error != 0) ops.FailCall(link, 1, c.link_error);
    auto output = OutputFile::Create(ops, "NEW.ANS", error, keep);
    ASSERT_NE(output, nullptr) << c.what << ": " << error.Describe();
    ASSERT_TRUE(output->Write("decoded", error));
    Put("NEW.ANS", "made by someone else");
    EXPECT_EQ(Told(output->Commit()), "create NEW.ANS: it already exists") << c.what;
    output.reset();
    EXPECT_EQ(Names(), std::vector<std::string>{"NEW.ANS"}) << c.what;
    EXPECT_EQ(ReadFileBytes("NEW.ANS"), "made by someone else") << c.what;

    ASSERT_EQ(::unlink("NEW.ANS"), 0);
    if (c.link_error != 0) ops.FailCall(link, 1, c.link_error);
    output = OutputFile::Create(ops, "NEW.ANS", error, keep);
    ASSERT_NE(output, nullptr) << c.what << ": " << error.Describe();
    ASSERT_TRUE(output->Write("decoded", error));
    ASSERT_EQ(Told(output->Commit()), "") << c.what;
    output.reset();
    EXPECT_EQ(Names(), std::vector<std::string>{"NEW.ANS"}) << c.what;
    EXPECT_EQ(ReadFileBytes("NEW.ANS"), "decoded") << c.what;
  }
}

TEST_F(FileLayerTest, OutputDroppedWithoutCommitLeavesNothing) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named temporaries" : "unnamed temporaries");
    EnterCaseDirectory(named ? "named" : "unnamed");
    FaultyFileOps ops;
    if (named) ops.RefuseUnnamedFiles();
    FileError error;
    {
      auto first = OutputFile::Create(ops, "NEW.PRG", error);
      auto second = OutputFile::Create(ops, "NEW.PRG", error);
      ASSERT_NE(first, nullptr);
      ASSERT_NE(second, nullptr);
      if (named) {
        EXPECT_NE(first->temporary_name(), second->temporary_name());
        EXPECT_EQ(Names().size(), 2u);
      } else {
        EXPECT_EQ(Names().size(), 0u);
      }
      ASSERT_TRUE(first->Write(Line("lost"), error));
      ASSERT_EQ(Told(first->Seal()), "");
      ASSERT_EQ(Told(first->Sync()), "");  // complete, and still dropped
    }
    EXPECT_TRUE(Names().empty());

    Put("ART.PRG", "old\r\n");
    try {
      auto output = OutputFile::Create(ops, "ART.PRG", error);
      ASSERT_NE(output, nullptr);
      output->Write(Line("lost"), error);
      throw std::runtime_error("the run gave up");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"ART.PRG"});
    EXPECT_EQ(ReadFileBytes("ART.PRG"), "old\r\n");
  }
}

// Every descriptor and directory stream the layer opens has one owner:
// whichever call fails, on each way a temporary is made, nothing is left open.
TEST_F(FileLayerTest, NothingLeftOpenWhicheverCallFails) {
  EnterCaseDirectory("owners");
  Put("ART.ANS", "art");
  Put("ART.PRG", "old");
  const auto open_descriptors = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  const auto before = open_descriptors();
  enum class Way { kUnnamed, kNamed, kCopied };
  for (const Way way : {Way::kUnnamed, Way::kNamed, Way::kCopied}) {
    for (int call = 0; call < static_cast<int>(FileCall::kCount); ++call) {
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE("way " + std::to_string(static_cast<int>(way)) + ", call " + std::to_string(call) + " #" +
                     std::to_string(nth));
        FaultyFileOps ops;
        if (way == Way::kNamed) ops.RefuseUnnamedFiles();
        if (way == Way::kCopied) ops.FailCall(FileCall::kLinkAt, 1, ENOENT);  // as without /proc
        ops.FailCall(static_cast<FileCall>(call), nth, EIO);
        {
          FileError error;
          // A name of another case: the directory is listed too.
          const auto input = InputFile::Open(ops, "art.ans", error);
          const std::optional<FileIdentity> identity =
              input ? std::optional<FileIdentity>(input->identity()) : std::nullopt;
          const auto output =
              OutputFile::Create(ops, "art.prg", error, OutputRules{NameMatch::kIgnoringCase, identity});
          if (output && output->Write(Line("new"), error)) output->Commit();
        }
        EXPECT_EQ(open_descriptors(), before);
        if (ops.calls(static_cast<FileCall>(call)) < nth) break;
      }
    }
  }
}

}  // namespace
}  // namespace scrivlet
