// The checked file operations: what they do on a real file, the open mode
// for record files, and that each failure stops the program with the
// error's number and a report naming where it happened.
#include "common/file_checks.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "tests/common/console_dump.h"
#include "tests/common/file_stand_in.h"
#include "tests/support/scratch_dir.h"

namespace {

// A temporary directory, and the Linux file service and the record open
// mode as they were at the end.
class FileChecks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.Made()); }
  void TearDown() override {
    platform::InstallFileService(nullptr);
    SetRecordOpenMode(platform::kOpenReadWrite | platform::kShareCompatibility);
  }
  doortest::ScratchDir folder;
};

}  // namespace

TEST_F(FileChecks, RecordOpenModeStartsAsReadWriteCompatibility) {
  // A fresh process, so that no earlier test's change is seen.
  EXPECT_EXIT(_Exit(RecordOpenMode()), ::testing::ExitedWithCode(0x02), "");
}

TEST_F(FileChecks, RecordFilesOpenInTheModeInForce) {
  const std::string name = folder.File("USERS.DAT");
  ASSERT_TRUE(doortest::WriteBytes(name, "record"));
  ScriptedFiles files;
  platform::InstallFileService(&files);
  for (uint8_t mode : {uint8_t{0x30}, uint8_t{0x42}, uint8_t{0x02}}) {
    SetRecordOpenMode(mode);
    EXPECT_EQ(RecordOpenMode(), mode);
    platform::DosHandle handle = -1;
    ASSERT_EQ(OpenRecordFile(name.c_str(), handle), platform::kDosOk);
    EXPECT_EQ(files.lastOpenMode, mode);
    CloseFile(handle, "USERS.DAT");
  }
  platform::DosHandle handle = -1;
  EXPECT_EQ(OpenRecordFile(folder.File("NONE.DAT").c_str(), handle), platform::kDosFileNotFound);
}

TEST_F(FileChecks, RecordsWrittenAndReadAtTheirOffsets) {
  const std::string name = folder.File("USERS.DAT");
  const platform::DosHandle created = CreateRecordFile(name.c_str(), "USERS.DAT");
  WriteRecord(created, "AAAABBBBCCCC", 12, "USERS.DAT");
  SeekFile(created, 4, "USERS.DAT");
  WriteRecord(created, "bbbb", 4, "USERS.DAT");
  WriteRecord(created, "", 0, "USERS.DAT");  // writes nothing and cuts nothing
  EXPECT_EQ(FileSize(created, "USERS.DAT"), 12u);
  CommitFile(created, "USERS.DAT");
  CloseFile(created, "USERS.DAT");
  EXPECT_EQ(doortest::ReadBytes(name), "AAAAbbbbCCCC");

  platform::DosHandle handle = -1;
  ASSERT_EQ(OpenRecordFile(name.c_str(), handle), platform::kDosOk);
  SeekFile(handle, 8, "USERS.DAT");
  // The size is read without moving the position.
  EXPECT_EQ(FileSize(handle, "USERS.DAT"), 12u);
  char record[5] = {};
  ReadRecord(handle, record, 4, "USERS.DAT");
  EXPECT_STREQ(record, "CCCC");
  CloseFile(handle, "USERS.DAT");
}

TEST_F(FileChecks, RenameAndDelete) {
  const std::string from = folder.File("ACTIVE10.DAT");
  const std::string to = folder.File("ACTIVE10.BAK");
  ASSERT_TRUE(doortest::WriteBytes(from, "list"));
  RenameFile(from.c_str(), to.c_str(), "ACTIVE10.DAT");
  CommitDirectoryEntry(to.c_str(), "ACTIVE10.BAK");
  EXPECT_EQ(doortest::ReadBytes(from), "<missing>");
  EXPECT_EQ(doortest::ReadBytes(to), "list");
  DeleteFile(to.c_str(), "ACTIVE10.BAK");
  EXPECT_EQ(doortest::ReadBytes(to), "<missing>");
}

TEST_F(FileChecks, ShortReadAndShortWriteStop) {
  const std::string name = folder.File("RENEGADE.DAT");
  ASSERT_TRUE(doortest::WriteBytes(name, "abc"));
  EXPECT_EXIT(
      {
        UseScreenDump();
        platform::DosHandle handle = -1;
        if (OpenRecordFile(name.c_str(), handle) != platform::kDosOk) _Exit(200);
        char record[4];
        ReadRecord(handle, record, sizeof record, "RENEGADE.DAT");
        _Exit(201);
      },
      ::testing::ExitedWithCode(100), "\\[screen:File error 100 at RENEGADE\\.DAT\\.\\|Nothing was spent\\.\\]");
  EXPECT_EXIT(
      {
        UseScreenDump();
        static ScriptedFiles files;
        files.shortWrites = true;
        platform::InstallFileService(&files);
        platform::DosHandle handle = -1;
        if (OpenRecordFile(name.c_str(), handle) != platform::kDosOk) _Exit(200);
        WriteRecord(handle, "wxyz", 4, "RENEGADE.DAT");
        _Exit(201);
      },
      ::testing::ExitedWithCode(101), "\\[screen:File error 101 at RENEGADE\\.DAT\\.\\|Nothing was spent\\.\\]");
}

namespace {

// One checked operation on the file "MORVEN.DAT" in the directory, which
// exists and holds a few bytes.
using CheckedCall = void (*)(const std::string& directory);

// A failing call of the file service and the operation that meets it.
struct FailureCase {
  const char* what;
  uint32_t failing;
  CheckedCall call;
};

// Opens MORVEN.DAT for the operation; the open itself never fails here.
platform::DosHandle OpenConfig(const std::string& directory) {
  platform::DosHandle handle = -1;
  if (OpenRecordFile((directory + "/MORVEN.DAT").c_str(), handle) != platform::kDosOk) _Exit(200);
  return handle;
}

}  // namespace

TEST_F(FileChecks, EachFailureStopsWithTheErrorAndReportsWhere) {
  const FailureCase cases[] = {
      {"create", kCallCreate, [](const std::string& d) { CreateRecordFile((d + "/NEW.DAT").c_str(), "AT"); }},
      {"read", kCallRead,
       [](const std::string& d) {
         char record[2];
         ReadRecord(OpenConfig(d), record, 2, "AT");
       }},
      {"write", kCallWrite, [](const std::string& d) { WriteRecord(OpenConfig(d), "ab", 2, "AT"); }},
      {"seek", kCallSeek, [](const std::string& d) { SeekFile(OpenConfig(d), 1, "AT"); }},
      {"size", kCallSeek, [](const std::string& d) { FileSize(OpenConfig(d), "AT"); }},
      {"close", kCallClose, [](const std::string& d) { CloseFile(OpenConfig(d), "AT"); }},
      {"commit", kCallCommit, [](const std::string& d) { CommitFile(OpenConfig(d), "AT"); }},
      {"rename", kCallRename,
       [](const std::string& d) { RenameFile((d + "/MORVEN.DAT").c_str(), (d + "/MORVEN.BAK").c_str(), "AT"); }},
      {"delete", kCallDelete, [](const std::string& d) { DeleteFile((d + "/MORVEN.DAT").c_str(), "AT"); }},
      {"directory entry", kCallCommitDirectory,
       [](const std::string& d) { CommitDirectoryEntry((d + "/MORVEN.DAT").c_str(), "AT"); }},
      {"any nonzero error", 0, [](const std::string&) { CheckFile(32, "AT"); }},
  };
  const std::string directory = folder.Path();
  ASSERT_TRUE(doortest::WriteBytes(directory + "/MORVEN.DAT", "config"));
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EXIT(
        {
          UseScreenDump();
          static ScriptedFiles files;
          files.failing = c.failing;
          files.error = 32;
          platform::InstallFileService(&files);
          c.call(directory);
          _Exit(201);
        },
        ::testing::ExitedWithCode(32), "\\[screen:File error 32 at AT\\.\\|Nothing was spent\\.\\]");
  }
  EXPECT_EQ(doortest::ReadBytes(directory + "/MORVEN.DAT"), "config");
}
