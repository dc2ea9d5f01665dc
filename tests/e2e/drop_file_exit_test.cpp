// The exit status of a start whose drop file fails, through the built door:
// a DOOR.SYS that is missing, a directory, a loop of links or unreadable
// ends the door with status 0 and "Drop file not found", and a DOOR32.SYS
// beside one that is there but cannot be opened is not taken in its place;
// a DOOR.SYS that opens but whose read fails ends it with the error's
// number. Either way the caller gets nothing and no file is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// A DOOR32.SYS of a caller on line, which the door would serve if it read it.
const std::string kDoor32 = "2\r\n0\r\n38400\r\nRenegade\r\n1\r\nA CALLER\r\nA CALLER\r\n50\r\n60\r\n1\r\n1\r\n";

enum class Make { kNothing, kDirectory, kLinkLoop, kUnreadable, kUnreadableData };

TEST_F(DoorTest, ADropFileThatFailsEndsTheStartWithTheDocumentedStatus) {
  struct Case {
    const char* what;
    Make make;
    int exitCode;
    std::string message;  // a line of standard error
  };
  std::vector<Case> cases = {
      {"no DOOR.SYS", Make::kNothing, 0, "ERROR: Drop file not found.\n"},
      {"DOOR.SYS is a directory", Make::kDirectory, 0, "ERROR: Drop file not found.\n"},
      {"DOOR.SYS is a link to itself", Make::kLinkLoop, 0, "ERROR: Drop file not found.\n"},
      // Opened, and the first read fails: error 100, a read fault.
      {"DOOR.SYS reads fail", Make::kUnreadableData, 100, "File error 100 at "},
  };
  // The permission bits hold back every user but root.
  if (geteuid() != 0) {
    cases.push_back({"DOOR.SYS is unreadable", Make::kUnreadable, 0, "ERROR: Drop file not found.\n"});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    const std::string doorSys = bbs.DoorFile("DOOR.SYS");
    ASSERT_EQ(unlink(doorSys.c_str()), 0);
    switch (c.make) {
      case Make::kNothing: break;
      case Make::kDirectory: ASSERT_EQ(mkdir(doorSys.c_str(), 0755), 0); break;
      case Make::kLinkLoop: ASSERT_EQ(symlink("DOOR.SYS", doorSys.c_str()), 0); break;
      case Make::kUnreadable:
        ASSERT_TRUE(WriteBytes(doorSys, DropFileText(DropFile{})));
        ASSERT_EQ(chmod(doorSys.c_str(), 0), 0);
        break;
      case Make::kUnreadableData: ASSERT_EQ(symlink("/proc/self/mem", doorSys.c_str()), 0); break;
    }
    // Only a DOOR.SYS that is not there at all lets DOOR32.SYS stand in.
    if (c.make != Make::kNothing) {
      ASSERT_TRUE(WriteBytes(bbs.DoorFile("DOOR32.SYS"), kDoor32));
    }

    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch()));
    EXPECT_EQ(door.Finish(), c.exitCode);
    EXPECT_NE(door.Errors().find(c.message), std::string::npos) << door.Errors();
    EXPECT_EQ(door.Received(), "");
    EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA_LOG.TXT")));
    ExpectListsUnchanged();
    ExpectUsersUnchanged();

    // The next case starts from a BBS without these.
    if (c.make == Make::kDirectory) {
      ASSERT_EQ(rmdir(doorSys.c_str()), 0);
    } else if (c.make != Make::kNothing) {
      ASSERT_EQ(unlink(doorSys.c_str()), 0);
    }
    unlink(bbs.DoorFile("DOOR32.SYS").c_str());
  }
}

}  // namespace
}  // namespace e2e
