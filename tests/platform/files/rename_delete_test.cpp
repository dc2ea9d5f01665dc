// Rename, which never replaces a name that exists in any letter case, and
// delete, with their DOS error numbers.
#include <string>

#include "file_test_directory.h"
#include "platform/dos_files.h"

using namespace platform;

using RenameAndDelete = FileTestDirectory;

TEST_F(RenameAndDelete, RenameMovesTheFileUnderItsNewNameAsWritten) {
  MakeFile("rg/old.txt", "content");
  MakeDirectory("rg/sub");
  EXPECT_EQ(Files().Rename("T:\\RG\\OLD.TXT", "T:\\RG\\SUB\\New.Txt"), kDosOk);
  EXPECT_EQ(Entries("rg"), std::vector<std::string>{"sub"});
  EXPECT_EQ(Entries("rg/sub"), std::vector<std::string>{"New.Txt"});
  EXPECT_EQ(Content("rg/sub/New.Txt"), "content");
}

// A plain host rename would replace an exact match and would put a second file beside one that
// differs only in letter case. Both must be refused here, with every file and its content left as
// it was.
TEST_F(RenameAndDelete, RenameNeverReplacesAnExistingName) {
  MakeFile("active10.dat", "list");
  MakeFile("ACTIVE10.BAK", "backup");
  MakeFile("zuna10.txt", "delivered");
  // ACTIVE10.BAK and zuna10.txt are spelled as on disk; Zuna10.Txt differs from zuna10.txt in
  // letter case alone, so only a search without regard to case finds the clash.
  const char* const targets[] = {"T:\\ACTIVE10.BAK", "T:\\Zuna10.Txt", "T:\\zuna10.txt"};
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    EXPECT_EQ(Files().Rename("T:\\ACTIVE10.DAT", target), kDosAccessDenied);
  }
  // The names are expected in byte order, where capitals sort before small letters.
  EXPECT_EQ(Entries(), (std::vector<std::string>{"ACTIVE10.BAK", "active10.dat", "zuna10.txt"}));
  EXPECT_EQ(Content("active10.dat"), "list");
  EXPECT_EQ(Content("ACTIVE10.BAK"), "backup");
  EXPECT_EQ(Content("zuna10.txt"), "delivered");
}

// The new name does exist when letter case is ignored, but it is the source file itself, so the
// rule against replacing must let it through.
TEST_F(RenameAndDelete, RenameToTheSameNameInAnotherLetterCaseTakesTheNewSpelling) {
  MakeFile("old.txt", "content");
  EXPECT_EQ(Files().Rename("T:\\OLD.TXT", "T:\\Old.Txt"), kDosOk);
  EXPECT_EQ(Entries(), std::vector<std::string>{"Old.Txt"});
  // With source and target spelled the same, the rename succeeds and changes nothing.
  EXPECT_EQ(Files().Rename("T:\\Old.Txt", "T:\\Old.Txt"), kDosOk);
  EXPECT_EQ(Entries(), std::vector<std::string>{"Old.Txt"});
}

TEST_F(RenameAndDelete, RenameErrors) {
  MakeFile("rg/file.dat", "x");
  struct RenameCase {
    const char* from;
    const char* to;
    uint16_t result;
  };
  // A missing file in a directory that exists gives "file not found"; a missing directory gives
  // "path not found", whether it stands in the old name or the new one. In the last case the
  // source exists, so the error can only come from the target.
  const RenameCase cases[] = {
      {"T:\\RG\\MISSING.DAT", "T:\\RG\\NEW.DAT", kDosFileNotFound},
      {"T:\\NODIR\\FILE.DAT", "T:\\RG\\NEW.DAT", kDosPathNotFound},
      {"T:\\RG\\FILE.DAT", "T:\\NODIR\\NEW.DAT", kDosPathNotFound},
  };
  for (const RenameCase& c : cases) {
    SCOPED_TRACE(c.from);
    EXPECT_EQ(Files().Rename(c.from, c.to), c.result);
  }
  EXPECT_EQ(Entries("rg"), std::vector<std::string>{"file.dat"});
}

TEST_F(RenameAndDelete, DeleteFindsTheFileInAnyLetterCase) {
  MakeFile("rg/old.bak");
  MakeFile("rg/keep.dat");
  EXPECT_EQ(Files().Delete("T:\\RG\\OLD.BAK"), kDosOk);
  EXPECT_EQ(Entries("rg"), std::vector<std::string>{"keep.dat"});
}

// Refused deletes must leave the directory as it was, which the listing at the end checks.
TEST_F(RenameAndDelete, DeleteErrors) {
  MakeFile("rg/file.dat");
  MakeFile("rg/locked.dat");
  MakeReadOnly("rg/locked.dat");
  MakeDirectory("rg/sub");
  struct DeleteCase {
    const char* name;
    uint16_t result;
  };
  // FILE.DAT\X uses a plain file as a directory, which counts as a missing path, not a missing
  // file. LOCKED.DAT is read-only rather than range-locked; the host's unlink looks at the
  // directory's permissions and not the file's, so the refusal has to come from the service.
  const DeleteCase cases[] = {
      {"T:\\RG\\MISSING.DAT", kDosFileNotFound},
      {"T:\\NODIR\\FILE.DAT", kDosPathNotFound},
      {"T:\\RG\\FILE.DAT\\X", kDosPathNotFound},
      {"T:\\RG\\LOCKED.DAT", kDosAccessDenied},
      {"T:\\RG\\SUB", kDosAccessDenied},
  };
  for (const DeleteCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Files().Delete(c.name), c.result);
  }
  EXPECT_EQ(Entries("rg"), (std::vector<std::string>{"file.dat", "locked.dat", "sub"}));
}

TEST_F(RenameAndDelete, AttributesOfFilesDirectoriesAndMissingNames) {
  MakeFile("rg/file.dat");
  MakeFile("rg/locked.dat");
  MakeReadOnly("rg/locked.dat");
  MakeDirectory("rg/sub");
  struct AttributeCase {
    const char* name;
    uint16_t result;
    uint16_t attributes;
  };
  // A read-only file keeps its archive bit and gains the read-only one, while a directory reports
  // the directory bit alone.
  const AttributeCase cases[] = {
      {"T:\\RG\\FILE.DAT", kDosOk, kAttrArchive},
      {"T:\\RG\\LOCKED.DAT", kDosOk, kAttrArchive | kAttrReadOnly},
      {"T:\\RG\\SUB", kDosOk, kAttrDirectory},
      {"T:\\RG\\MISSING.DAT", kDosFileNotFound, 0},
      {"T:\\NODIR\\FILE.DAT", kDosPathNotFound, 0},
  };
  for (const AttributeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with all bits set, so that the failing cases prove the call itself stores 0.
    uint16_t attributes = 0xFFFF;
    EXPECT_EQ(Files().GetAttributes(c.name, attributes), c.result);
    EXPECT_EQ(attributes, c.attributes);
  }
}

// A file renamed while open keeps its handles, and a failure on one of them
// names the file by its new name.
TEST_F(RenameAndDelete, AHandleOfARenamedFileIsReportedUnderItsNewName) {
  MakeFile("OLD.DAT", "x");
  DosHandle holder = -1;
  DosHandle other = -1;
  ASSERT_EQ(Files().Open("T:\\OLD.DAT", kOpenReadWrite, holder), kDosOk);
  ASSERT_EQ(Files().Open("T:\\OLD.DAT", kOpenReadWrite, other), kDosOk);
  // The lock belongs to this one open of the file, so the second handle is shut out even though
  // both are in the same process.
  ASSERT_EQ(Files().TryLockRange(holder, 0, 1), kDosOk);
  ASSERT_EQ(Files().Rename("T:\\OLD.DAT", "T:\\NEW.DAT"), kDosOk);
  // The lock is tried after the rename on a handle opened before it, so the path kept from the
  // open would still say OLD.DAT.
  EXPECT_EQ(Files().TryLockRange(other, 0, 1), kDosLockViolation);
  const std::string reported = LastFileFailure().path;
  // Only the part after the last slash is compared, as the directory before it is the test's own;
  // with no slash, rfind gives npos, adding 1 wraps to 0 and the whole text is compared.
  EXPECT_EQ(reported.substr(reported.rfind('/') + 1), "NEW.DAT") << reported;
  EXPECT_EQ(Files().Close(other), kDosOk);
  EXPECT_EQ(Files().Close(holder), kDosOk);
}
