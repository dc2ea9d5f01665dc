// Which drop-file directory a door's argument stands for, as another
// process's command line, working directory and settings give it: two
// doors are on one node when theirs are the same directory, however the
// argument is spelled.
#include "app/running_doors.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_dir.h"

namespace {

using namespace doortest;

TEST(RunningDoors, AnArgumentStandsForTheDirectoryARunWouldRead) {
  ScratchDir root;
  ASSERT_TRUE(MakeDirectories(root.File("c/RG/NODE1")));
  const std::string node = root.File("c/RG/NODE1");
  const std::string drive = std::string("DOS_DRIVE_C=") + root.File("c") + '\0';
  const struct {
    const char* what;
    std::string argument;
    std::string workingDirectory;
    std::string environment;
    std::string directory;
  } cases[] = {
      {"DOS form through the drive setting", "C:\\RG\\NODE1\\", "/", drive, node},
      {"a lower-case drive letter", "c:\\RG\\NODE1", "/", "OTHER=1" + std::string(1, '\0') + drive, node},
      {"a Linux path with its slashes doubled", root.File("c//RG/NODE1/"), "/", "", node},
      {"a path relative to the door's directory", "../NODE1", root.File("c/RG/NODE1"), "", node},
      {"through a link", root.File("link/NODE1"), "/", "", node},
      // Another drive, or one without a setting, is another directory.
      {"a drive without a setting is the root", "C:\\RG\\NODE1\\", "/", "", "/RG/NODE1"},
      {"another drive's setting", "D:\\RG\\NODE1\\", "/", drive, "/RG/NODE1"},
  };
  ASSERT_EQ(symlink(root.File("c/RG").c_str(), root.File("link").c_str()), 0);
  for (const auto& c : cases) {
    EXPECT_EQ(DropDirectoryOf(c.argument, c.workingDirectory, c.environment), c.directory) << c.what;
  }
}

}  // namespace
