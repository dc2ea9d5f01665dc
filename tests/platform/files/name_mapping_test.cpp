// DOS names to host paths: the cut to 79 characters, separators, drives with
// and without a setting, and letter case matched part by part.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "file_test_directory.h"
#include "platform/dos_files.h"
#include "platform/linux/dos_names.h"

using platform::HostPath;

namespace {

// One DOS name and the host path it must give; a path starting with "T" is
// under the test directory.
struct NameCase {
  std::string dosName;
  std::string hostPath;
};

// Checks a table of cases, with "T" at the start of an expected path standing
// for the test directory.
void CheckNames(const std::vector<NameCase>& cases, const std::string& root) {
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.dosName);
    const std::string expected =
        (!c.hostPath.empty() && c.hostPath[0] == 'T') ? root + c.hostPath.substr(1) : c.hostPath;
    EXPECT_EQ(HostPath(c.dosName.c_str()), expected);
  }
}

}  // namespace

using NameMapping = FileTestDirectory;

TEST_F(NameMapping, DrivesSeparatorsAndTheCut) {
  SavedSetting q("DOS_DRIVE_Q");
  SavedSetting s("DOS_DRIVE_S");
  unsetenv("DOS_DRIVE_Q");
  setenv("DOS_DRIVE_S", (root_ + "//").c_str(), 1);
  const std::string a76(76, 'A');
  const std::string b75(75, 'B');
  CheckNames(
      {
          {"T:\\RG\\DATA\\", "T/RG/DATA/"},
          {"t:\\RG\\DATA", "T/RG/DATA"},  // a lower-case drive letter reads the same setting
          {"T:FOO.DAT", "T/FOO.DAT"},     // drive-relative: from the drive's directory
          {"T:", "T/"},
          {"T:\\\\A\\\\B", "T/A/B"},
          {"S:\\X.DAT", "T/X.DAT"},  // slashes at the end of the setting are not doubled
          {"Q:\\NO_SUCH_MORVEN_DIR\\X.DAT", "/NO_SUCH_MORVEN_DIR/X.DAT"},
          {"q:NO_SUCH_MORVEN_DIR", "/NO_SUCH_MORVEN_DIR"},
          {"\\NO_SUCH_MORVEN_DIR\\X.DAT", "/NO_SUCH_MORVEN_DIR/X.DAT"},
          // The cut counts the DOS name, before the drive becomes a longer path.
          {"T:\\" + a76 + "CUT", "T/" + a76},
          {"T:\\" + b75 + "\\C", "T/" + b75 + "/"},
      },
      root_);
}

TEST_F(NameMapping, NamesWithoutDriveStayRelativeToTheCurrentDirectory) {
  MakeFile("rg/title.ans");
  const int previous = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(previous, 0);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  const std::string matched = HostPath("RG\\TITLE.ANS");
  const std::string unmatched = HostPath("NOPE\\X.DAT");
  const std::string notADrive = HostPath("1:X");
  EXPECT_EQ(fchdir(previous), 0);
  close(previous);
  EXPECT_EQ(matched, "rg/title.ans");
  EXPECT_EQ(unmatched, "NOPE/X.DAT");
  EXPECT_EQ(notADrive, "1:X");
}

TEST_F(NameMapping, EachPartMatchesWithoutRegardToLetterCase) {
  MakeFile("rg/title.ans");
  MakeDirectory("rg/data");
  MakeFile("rg/EXACT.TXT");
  MakeFile("rg/Exact.txt");
  MakeFile("rg/mixed.dat");
  MakeFile("rg/Mixed.dat");
  CheckNames(
      {
          {"T:\\RG\\TITLE.ANS", "T/rg/title.ans"},
          {"T:\\Rg\\Data\\", "T/rg/data/"},
          {"T:\\RG\\EXACT.TXT", "T/rg/EXACT.TXT"},  // the exact name wins
          {"T:\\RG\\Exact.txt", "T/rg/Exact.txt"},
          {"T:\\RG\\MIXED.DAT", "T/rg/Mixed.dat"},  // no exact name: first in byte order
          {"T:\\RG\\NEW.DAT", "T/rg/NEW.DAT"},      // nothing matches: as written
          {"T:\\NODIR\\TITLE.ANS", "T/NODIR/TITLE.ANS"},
          {"T:\\RG\\..\\RG\\TITLE.ANS", "T/rg/../rg/title.ans"},
      },
      root_);
}

TEST_F(NameMapping, TheDriveSettingIsAHostPathTakenAsWritten) {
  MakeFile("rg/title.ans");
  SavedSetting u("DOS_DRIVE_U");
  setenv("DOS_DRIVE_U", (root_ + "/RG").c_str(), 1);
  EXPECT_EQ(HostPath("U:\\TITLE.ANS"), root_ + "/RG/TITLE.ANS");
}

TEST_F(NameMapping, ANewNameKeepsItsLastPartAsWritten) {
  MakeFile("rg/title.ans");
  EXPECT_EQ(platform::HostPathForNewName("T:\\RG\\TITLE.ANS"), root_ + "/rg/TITLE.ANS");
}

TEST(HostParentDirectory, IsTheDirectoryHoldingThePath) {
  struct ParentCase {
    std::string path;
    std::string parent;
  };
  const ParentCase cases[] = {
      {"foo", "."},  {"", "."},       {"foo/", "."}, {"/", "/"},
      {"/a", "/"},   {"/a/b/", "/a"}, {"a//b", "a"}, {"/srv/c/RG/X.DAT", "/srv/c/RG"},
  };
  for (const ParentCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::HostParentDirectory(c.path), c.parent);
  }
}

TEST_F(NameMapping, ADriveSettingThatNamesNoDirectoryIsRefusedByName) {
  for (char letter = 'A'; letter <= 'Z'; ++letter) unsetenv((std::string("DOS_DRIVE_") + letter).c_str());
  EXPECT_EQ(platform::DriveSettingProblem(), "");
  setenv("DOS_DRIVE_C", root_.c_str(), 1);
  EXPECT_EQ(platform::DriveSettingProblem(), "");
  const std::string file = root_ + "/plain";
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0644));
  const struct {
    const char* value;
    bool usable;
  } cases[] = {{"/nonexistent/drive", false}, {"", false}, {nullptr, false}, {"/", true}};
  for (const auto& c : cases) {
    const std::string value = c.value != nullptr ? c.value : file;
    SCOPED_TRACE(value);
    setenv("DOS_DRIVE_R", value.c_str(), 1);
    const std::string problem = platform::DriveSettingProblem();
    if (c.usable) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find("DOS_DRIVE_R=" + value), std::string::npos) << problem;
    }
  }
  unsetenv("DOS_DRIVE_R");
  unsetenv("DOS_DRIVE_C");
}

// The path a system call is given: the way from the current directory
// wherever the two share a directory below the root, reaching the same file
// as the host path, links on the way included.
TEST_F(NameMapping, ACallNamesAFileByTheWayFromTheCurrentDirectory) {
  MakeFile("D/DOORS/MORVEN/A.DAT", "a");
  MakeFile("D/RG/DATA/USERS.DAT", "u");
  ASSERT_EQ(symlink("RG", Host("D/LINKED").c_str()), 0);
  char real[4096];
  ASSERT_NE(realpath(Host("D").c_str(), real), nullptr);
  const std::string d = real;
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir((d + "/DOORS/MORVEN").c_str()), 0);
  struct Case {
    std::string path;
    std::string call;  // empty: the path as it is
  };
  const std::vector<Case> cases = {
      {d + "/DOORS/MORVEN/A.DAT", "A.DAT"},
      {d + "/DOORS/MORVEN", "."},
      {d + "/DOORS", "../../DOORS"},
      {d + "/RG/DATA/USERS.DAT", "../../RG/DATA/USERS.DAT"},
      {d + "/LINKED/DATA/USERS.DAT", "../../LINKED/DATA/USERS.DAT"},
      {d + "/RG/../DOORS/MORVEN/A.DAT", ""},
      {d + "/DOORS/MORVEN/", ""},
      {"/dev/null", ""},
      {"A.DAT", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string call = platform::CallPath(c.path);
    EXPECT_EQ(call, c.call.empty() ? c.path : c.call);
    struct stat byPath {};
    struct stat byCall {};
    ASSERT_EQ(stat(c.path.c_str(), &byPath), 0);
    ASSERT_EQ(stat(call.c_str(), &byCall), 0);
    EXPECT_EQ(byCall.st_dev, byPath.st_dev);
    EXPECT_EQ(byCall.st_ino, byPath.st_ino);
  }
  ASSERT_EQ(chdir(before), 0);
}
