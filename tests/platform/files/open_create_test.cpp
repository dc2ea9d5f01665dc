// Open and create: access modes, the read-only attribute (held for the
// superuser too), letter case on create, and the DOS error numbers of a
// missing file or directory.
#include <string>

#include "file_test_directory.h"
#include "platform/dos_files.h"

using namespace platform;

namespace {

// Writes text through the service; the error of the write.
uint16_t WriteText(DosHandle handle, const std::string& text) {
  uint16_t done = 0;
  // The length is passed as 16 bits, so text must stay below 65536 bytes. A string of 65537 bytes
  // would ask for 1 byte, and the comparison of done with the full size would then report
  // kDosWriteFault.
  const uint16_t result =
      Files().Write(handle, text.data(), static_cast<uint16_t>(text.size()), done);
  if (result != kDosOk) return result;
  // A write can succeed and still store fewer bytes than asked. Turning a short count into an
  // error lets the tests check one value instead of two.
  return done == text.size() ? uint16_t{kDosOk} : uint16_t{kDosWriteFault};
}

// Reads up to 100 bytes through the service; the error of the read.
uint16_t ReadText(DosHandle handle, std::string& text) {
  char buffer[100];
  uint16_t done = 0;
  const uint16_t result = Files().Read(handle, buffer, sizeof buffer, done);
  // The text is replaced even when the read failed. Since done starts at 0, a refused read gives
  // an empty string unless the service reports bytes, and the mode test checks exactly that.
  text.assign(buffer, done);
  return result;
}

}  // namespace

using OpenAndCreate = FileTestDirectory;

// Each row opens the file with one mode byte, then tries a read and a write through the handle, so
// the access granted is judged by what the handle can do and not only by the result of the open.
TEST_F(OpenAndCreate, OpenModeAccessIsEnforcedAndSharingNeverConflicts) {
  MakeFile("DATA.DAT", "abc");
  struct ModeCase {
    uint8_t mode;
    uint16_t openResult;
    bool reads;
    bool writes;
  };
  // Access sits in the low three bits and sharing in the three bits from 0x10 up. 0x03 and 0x07
  // are therefore access values past read-write (2), and 0x50 is sharing value 5, one past
  // deny-none (4).
  const ModeCase cases[] = {
      {kOpenRead, kDosOk, true, false},
      {kOpenWrite, kDosOk, false, true},
      {kOpenReadWrite, kDosOk, true, true},
      {kOpenRead | kShareDenyRead, kDosOk, true, false},
      {kOpenReadWrite | kShareDenyNone, kDosOk, true, true},
      {kOpenReadWrite | kShareDenyAll, kDosOk, true, true},
      {kOpenReadWrite | 0x80, kDosOk, true, true},  // the no-inherit bit
      {0x03, kDosInvalidAccess, false, false},
      {0x07, kDosInvalidAccess, false, false},
      {kOpenRead | 0x50, kDosInvalidAccess, false, false},
  };
  // A deny-all handle held open the whole time must not stand in the way.
  DosHandle holder = -1;
  ASSERT_EQ(Files().Open("T:\\DATA.DAT", kOpenReadWrite | kShareDenyAll, holder), kDosOk);
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    // A row that writes leaves the file changed, so the contents are put back each turn; the last
    // check of the loop compares against "abc".
    MakeFile("DATA.DAT", "abc");
    // 99 is a value no check expects, so finding -1 after a refused open proves that Open stored
    // it.
    DosHandle handle = 99;
    ASSERT_EQ(Files().Open("T:\\DATA.DAT", c.mode, handle), c.openResult);
    if (c.openResult != kDosOk) {
      EXPECT_EQ(handle, -1);
      continue;
    }
    std::string text;
    EXPECT_EQ(ReadText(handle, text), c.reads ? kDosOk : kDosAccessDenied);
    EXPECT_EQ(text, c.reads ? "abc" : "");
    // With read-write access the read before this has moved the position to the end, and the file
    // becomes "abcx". With write-only access the read was refused, the position is still 0, and
    // the file becomes "xbc".
    EXPECT_EQ(WriteText(handle, "x"), c.writes ? kDosOk : kDosAccessDenied);
    EXPECT_EQ(Files().Close(handle), kDosOk);
    // Works in both directions: an allowed write must reach the file, and a refused one must leave
    // it untouched.
    EXPECT_EQ(Content("DATA.DAT") != "abc", c.writes);
  }
  EXPECT_EQ(Files().Close(holder), kDosOk);
}

// Root passes the kernel's permission check, so the refusals here have to come from the service
// looking at the write bits itself.
TEST_F(OpenAndCreate, ReadOnlyFileRefusesWritingOpensCreateAndDelete) {
  // The suite runs as root as well, where the kernel would allow all of it.
  MakeFile("rg/locked.dat", "keep");
  MakeReadOnly("rg/locked.dat");
  DosHandle handle = -1;
  EXPECT_EQ(Files().Open("T:\\RG\\LOCKED.DAT", kOpenWrite, handle), kDosAccessDenied);
  EXPECT_EQ(Files().Open("T:\\RG\\LOCKED.DAT", kOpenReadWrite | kShareDenyNone, handle),
            kDosAccessDenied);
  // Create empties an existing file, so the refusal must come before the truncation. The check for
  // "keep" below would find an empty file if the order were wrong.
  EXPECT_EQ(Files().Create("T:\\RG\\LOCKED.DAT", 0, handle), kDosAccessDenied);
  EXPECT_EQ(Files().Delete("T:\\RG\\LOCKED.DAT"), kDosAccessDenied);
  EXPECT_EQ(Content("rg/locked.dat"), "keep");

  // Read-only blocks writing alone: a plain read open still works, also with a sharing mode added.
  ASSERT_EQ(Files().Open("T:\\RG\\LOCKED.DAT", kOpenRead | kShareDenyRead, handle), kDosOk);
  std::string text;
  EXPECT_EQ(ReadText(handle, text), kDosOk);
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(Files().Close(handle), kDosOk);

  uint16_t attributes = 0;
  EXPECT_EQ(Files().GetAttributes("T:\\RG\\LOCKED.DAT", attributes), kDosOk);
  // The comparison is exact, so a plain file must report the archive bit beside read-only and no
  // other bit.
  EXPECT_EQ(attributes, kAttrReadOnly | kAttrArchive);
}

TEST_F(OpenAndCreate, OneWriteBitForAnyoneMakesAFileWritable) {
  MakeFile("other.dat", "x");
  // 0442 is read for owner and group and write for others only. That one bit is enough for the
  // file not to count as read-only, though its owner has no write bit.
  ASSERT_EQ(chmod(Host("other.dat").c_str(), 0442), 0);
  DosHandle handle = -1;
  EXPECT_EQ(Files().Open("T:\\OTHER.DAT", kOpenReadWrite, handle), kDosOk);
  uint16_t attributes = 0;
  EXPECT_EQ(Files().GetAttributes("T:\\OTHER.DAT", attributes), kDosOk);
  EXPECT_EQ(attributes, kAttrArchive);
}

// The name differs from the one on disk in letter case only, so Create must reuse that file. A
// second USERS.DAT beside it would show up in the directory listing.
TEST_F(OpenAndCreate, CreateEmptiesAnExistingFileOfAnotherLetterCase) {
  MakeFile("rg/users.dat", "old contents");
  DosHandle handle = -1;
  ASSERT_EQ(Files().Create("T:\\RG\\USERS.DAT", 0, handle), kDosOk);
  // Checked before anything is written, so it is Create that emptied the file. Without the
  // truncation, writing "new" over "old contents" would leave "new contents".
  EXPECT_EQ(Content("rg/users.dat"), "");
  EXPECT_EQ(WriteText(handle, "new"), kDosOk);
  EXPECT_EQ(Files().Close(handle), kDosOk);
  EXPECT_EQ(Entries("rg"), std::vector<std::string>{"users.dat"});
  EXPECT_EQ(Content("rg/users.dat"), "new");
}

TEST_F(OpenAndCreate, CreateMakesAnUnmatchedNameAsWrittenInTheMatchedDirectory) {
  MakeDirectory("rg");
  DosHandle handle = -1;
  ASSERT_EQ(Files().Create("T:\\RG\\New.Dat", 0, handle), kDosOk);
  EXPECT_EQ(WriteText(handle, "abc"), kDosOk);
  EXPECT_EQ(Files().Close(handle), kDosOk);
  EXPECT_EQ(Entries("rg"), std::vector<std::string>{"New.Dat"});
  EXPECT_EQ(Content("rg/New.Dat"), "abc");
}

// The attribute takes effect for later opens, not for the handle that Create returned. A program
// can therefore create a read-only file and still fill it before closing.
TEST_F(OpenAndCreate, CreateReadOnlyStaysWritableOnItsOwnHandleOnly) {
  DosHandle handle = -1;
  ASSERT_EQ(Files().Create("T:\\SEALED.DAT", kAttrReadOnly, handle), kDosOk);
  EXPECT_EQ(WriteText(handle, "sealed"), kDosOk);
  EXPECT_EQ(Files().Close(handle), kDosOk);
  EXPECT_EQ(Content("SEALED.DAT"), "sealed");
  uint16_t attributes = 0;
  EXPECT_EQ(Files().GetAttributes("T:\\SEALED.DAT", attributes), kDosOk);
  EXPECT_EQ(attributes, kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(Files().Open("T:\\SEALED.DAT", kOpenWrite, handle), kDosAccessDenied);
}

TEST_F(OpenAndCreate, MissingFilesDirectoriesAndNonFilesGiveDosErrors) {
  MakeFile("rg/file.dat");
  MakeDirectory("rg/sub");
  struct ErrorCase {
    const char* name;
    uint16_t openError;
    uint16_t createError;
  };
  // A missing last part is "file not found" for Open and no error for Create, while a missing or
  // unusable directory earlier in the name is "path not found" for both.
  const ErrorCase cases[] = {
      {"T:\\RG\\MISSING.DAT", kDosFileNotFound, kDosOk},
      {"T:\\NODIR\\FILE.DAT", kDosPathNotFound, kDosPathNotFound},
      {"T:\\RG\\NODIR\\FILE.DAT", kDosPathNotFound, kDosPathNotFound},
      {"T:\\RG\\FILE.DAT\\X", kDosPathNotFound, kDosPathNotFound},  // a file used as a directory
      {"T:\\RG\\SUB", kDosAccessDenied, kDosAccessDenied},          // a directory
      {"T:\\RG", kDosAccessDenied, kDosAccessDenied},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    DosHandle handle = 99;
    // Open has to run before Create, because Create makes MISSING.DAT in the first row and a later
    // Open would find it.
    EXPECT_EQ(Files().Open(c.name, kOpenRead, handle), c.openError);
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(Files().Create(c.name, 0, handle), c.createError);
    if (c.createError == kDosOk) {
      EXPECT_EQ(Files().Close(handle), kDosOk);
    } else {
      EXPECT_EQ(handle, -1);
    }
  }
  // Only the one successful Create may leave a new entry. The list is in byte order, which puts
  // capitals before small letters.
  EXPECT_EQ(Entries("rg"), (std::vector<std::string>{"MISSING.DAT", "file.dat", "sub"}));
}
