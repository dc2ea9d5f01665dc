// The setting DOOR_LOCK_WAIT: a value the door cannot use stops it at the
// start, before it touches a file, with a message that names the setting;
// a usable value leaves the run as it is.
#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

TEST_F(DoorTest, AnUnusableLockWaitStopsTheDoorAtTheStart) {
  const struct {
    const char* value;
    bool usable;
  } cases[] = {
      {"0", true}, {"45", true}, {"3600", true}, {"3601", false}, {"abc", false}, {"", false}, {"-5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("DOOR_LOCK_WAIT=") + c.value);
    ASSERT_TRUE(bbs.WriteAll(DropFile{}));
    remove(bbs.DoorFile("ZUNA_LOG.TXT").c_str());
    DoorOnLink door;
    ASSERT_TRUE(door.Start(Launch({TestBbs::kDoorArgument}, {std::string("DOOR_LOCK_WAIT=") + c.value})));
    if (c.usable) {
      ContinueAndEnter(door, "9999999");
      EXPECT_EQ(door.Finish(), 0);
      EXPECT_NE(door.Received().find(ScreenFileText("INVALID", true)), std::string::npos) << door.Received();
      EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "9999999", "INVALID"));
    } else {
      EXPECT_EQ(door.Finish(), 0);
      const std::string message = std::string("The setting DOOR_LOCK_WAIT=") + c.value +
                                  " is not a number of seconds from 0 to 3600.\n";
      EXPECT_EQ(CountOf(door.Errors(), message), 1u) << door.Errors();
      EXPECT_EQ(door.Received(), "");
      EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA_LOG.TXT")));
    }
    ExpectListsUnchanged();
    ExpectUsersUnchanged();
  }
}

}  // namespace
}  // namespace e2e
