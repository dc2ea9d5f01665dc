// A host may start the door with standard input, output or error closed.
// The door must not let a file it opens take that number: a report meant
// for standard error would then be written into the file. Each case closes
// one of the three and runs into a file error while USERS.DAT is open (a
// user file of no whole number of records). With standard error closed the
// caller is on standard input and output, as a BBS hands a caller over;
// with one of those closed the caller is on a serial line (a
// pseudo-terminal), which leaves the other two to the door.
#include <unistd.h>

#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

// Where the caller is.
enum class Link { Stdio, Serial };

TEST_F(DoorTest, AClosedStandardDescriptorNeverLetsAReportIntoAFile) {
  const struct {
    const char* what;
    int closed;
    Link link;
  } cases[] = {
      {"standard input closed", STDIN_FILENO, Link::Serial},
      {"standard output closed", STDOUT_FILENO, Link::Serial},
      {"standard error closed", STDERR_FILENO, Link::Stdio},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    // A record and a half: the caller's record cannot be read.
    const std::string users = bbs.UsersBytes().substr(0, kUserRecordSize + kUserRecordSize / 2);
    ASSERT_TRUE(WriteBytes(bbs.UsersDat(), users));
    DoorOnLink door;
    door.StartWithout(c.closed);
    if (c.link == Link::Serial) door.UseSerialLine();
    ASSERT_TRUE(door.Start(Launch({TestBbs::kDoorArgument}, {"FOSSIL_COM1=stdio"})));
    ASSERT_TRUE(door.WaitFor(kContinueQuestion)) << door.Received() << door.Errors();
    ASSERT_TRUE(door.Send("\r"));
    ASSERT_TRUE(door.WaitFor(kIdPrompt)) << door.Received();
    ASSERT_TRUE(door.Send("1000001\r"));
    EXPECT_EQ(door.Finish(), 0);
    EXPECT_EQ(FirstDifference(ReadBytes(bbs.UsersDat()), users), "");
    EXPECT_NE(door.Received().find(kClosingLines), std::string::npos) << door.Received();
    if (c.closed != STDERR_FILENO) {
      EXPECT_NE(door.Errors().find("File error 100 at USERS.DAT"), std::string::npos) << door.Errors();
    }
    ExpectListsUnchanged();
  }
}

}  // namespace
}  // namespace e2e
