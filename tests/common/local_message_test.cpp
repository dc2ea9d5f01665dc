// Local messages: where their line begins on the local screen, that a
// headless console passes exactly them to standard error, and that the
// echo is off again afterwards.
#include "common/local_message.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/standins/console_for_tests.h"
#include "platform/standins/standin_console.h"

namespace {

// A headless console whose screen view has started: from here on only
// echoed text reaches the device's plain text, as it would reach standard
// error.
class LocalMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    console.headless = true;
    platform::InstallConsoleDevice(&console);
    platform::ResetConsole();
    platform::StartScreenView();
  }
  void TearDown() override {
    platform::ResetConsole();
    platform::InstallConsoleDevice(nullptr);
  }
  platform::ScriptedConsole console;
};

TEST_F(LocalMessage, StartsWhereAskedAndEchoesOnlyItself) {
  struct Case {
    MessageStart start;
    const char* before;  // written first, without the echo
    const char* row1;
    const char* row2;
    const char* echoed;
  };
  const Case cases[] = {
      {MessageStart::AtCursor, "", "Sysop", "", "Sysop\r\n"},
      {MessageStart::AtCursor, "ab", "abSysop", "", "Sysop\r\n"},
      {MessageStart::OwnLine, "", "Sysop", "", "Sysop\r\n"},
      {MessageStart::OwnLine, "ab", "ab", "Sysop", "\r\nSysop\r\n"},
      {MessageStart::AfterLineEnd, "", "", "Sysop", "\r\nSysop\r\n"},
      {MessageStart::AfterLineEnd, "ab", "ab", "Sysop", "\r\nSysop\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("before \"") + c.before + "\", start " + std::to_string(static_cast<int>(c.start)));
    platform::ResetConsole();
    platform::StartScreenView();
    console.plainText.clear();
    platform::ConsoleWriteText(c.before);
    WriteLocalMessage("Sysop", c.start);
    EXPECT_EQ(platform::ScreenRowText(1), c.row1);
    EXPECT_EQ(platform::ScreenRowText(2), c.row2);
    // The message ends its line: the cursor starts the next one.
    EXPECT_EQ(platform::CursorColumn(), 1);
    EXPECT_EQ(platform::CursorRow(), *c.row2 == 0 ? 2 : 3);
    platform::ConsoleWriteText("after");
    EXPECT_EQ(console.plainText, c.echoed);
  }
}

TEST_F(LocalMessage, EchoLastsForTheWriteAlone) {
  platform::ConsoleWriteText("before ");
  WithLocalMessageEcho([] { platform::ConsoleWriteText("inside"); });
  platform::ConsoleWriteText(" after");
  EXPECT_EQ(console.plainText, "inside");
  EXPECT_EQ(platform::ScreenRowText(1), "before inside after");
}

}  // namespace
