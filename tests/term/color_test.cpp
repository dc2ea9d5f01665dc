// Colour changes as the caller's terminal receives them: the ANSI sequences
// with their reset, foreground-only-when-changed and blink rules, the
// AVATAR/0 codes, the plain emulation's refusal, and the two shortcuts'
// arithmetic. Each case starts from the start-up state unless it says
// otherwise, and the caller's bytes are those the FOSSIL driver was given.
#include <string>
#include <vector>

#include "term/color.h"
#include "term/output.h"
#include "tests/support/door_fixture.h"

namespace {

using door_test::DoorTest;
using door_test::Visible;

// One colour change and what it must leave behind.
struct Step {
  uint8_t attribute;
  std::string sent;
  uint8_t foreground;  // currentForeground after
  uint8_t background;  // currentBackground after
  bool blinking;       // blinkOn after
};

class Colour : public DoorTest {
 protected:
  // A remote caller in the emulation, from the start-up state.
  void Fresh(EmulationMode emulation) {
    platform::ResetConsole();
    InitDoorSession();
    StartRemote(emulation);
    ForgetRecords();
  }

  // Plays the steps one after the other.
  void Play(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      SCOPED_TRACE(static_cast<int>(step.attribute));
      fossil.transmitted.clear();
      SetColor(step.attribute);
      EXPECT_EQ(Visible(fossil.transmitted), Visible(step.sent));
      EXPECT_EQ(doorSession.currentForeground, step.foreground);
      EXPECT_EQ(doorSession.currentBackground, step.background);
      EXPECT_EQ(doorSession.blinkOn, step.blinking);
      EXPECT_EQ(platform::TextAttribute(), step.attribute) << "the console takes the attribute, blink and all";
      EXPECT_EQ(doorSession.status, SessionStatus::Ok);
      EXPECT_EQ(platform::ScreenRowText(1), "") << "no code reaches the local screen";
    }
  }
};

TEST_F(Colour, AnsiWorkedExampleInSequence) {
  Fresh(EmulationMode::Ansi);
  Play({
      {31, "\x1b[1;37;44m", 15, 1, false},
      {30, "\x1b[1;33;44m", 14, 1, false},
      {14, "\x1b[40m", 14, 0, false},
      {140, "\x1b[1;31;40;5m", 140, 0, true},
      {7, "\x1b[0;0;40m", 7, 0, false},
  });
}

TEST_F(Colour, AnsiFromTheStartUpState) {
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"light grey twice", {{7, "\x1b[0;40m", 7, 0, false}, {7, "\x1b[40m", 7, 0, false}}},
      {"blinking black", {{128, "\x1b[40;5m", 128, 0, true}}},
      {"black on blue", {{0x10, "\x1b[44m", 0, 1, false}}},
      // While blinking, the remembered foreground carries 128, so the same
      // attribute again resets and sends its foreground anew.
      {"blinking twice",
       {{140, "\x1b[1;31;40;5m", 140, 0, true}, {140, "\x1b[0;1;31;40;5m", 140, 0, true}}},
      {"blinking ends with a reset", {{0xCE, "\x1b[1;33;41;5m", 142, 4, true}, {0x4E, "\x1b[0;1;33;41m", 14, 4, false}}},
      {"the longest sequence", {{0xFF, "\x1b[1;37;47;5m", 143, 7, true}, {0x8C, "\x1b[0;1;31;40;5m", 140, 0, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh(EmulationMode::Ansi);
    Play(c.steps);
  }
}

TEST_F(Colour, AnsiColourTables) {
  const char* foregrounds[16] = {"0;30;", "0;34;", "0;32;", "0;36;", "0;31;", "0;35;", "0;33;", "0;",
                                 "1;30;", "1;34;", "1;32;", "1;36;", "1;31;", "1;35;", "1;33;", "1;37;"};
  for (uint8_t colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(static_cast<int>(colour));
    Fresh(EmulationMode::Ansi);
    doorSession.currentForeground = 99;  // something else, so the foreground is sent
    SetColor(colour);
    EXPECT_EQ(Visible(fossil.transmitted), Visible(std::string("\x1b[") + foregrounds[colour] + "40m"));
  }
  const char* backgrounds[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};
  for (uint8_t colour = 0; colour < 8; ++colour) {
    SCOPED_TRACE(static_cast<int>(colour));
    Fresh(EmulationMode::Ansi);
    SetColor(static_cast<uint8_t>(colour * 16));
    EXPECT_EQ(Visible(fossil.transmitted), Visible(std::string("\x1b[") + backgrounds[colour] + "m"));
  }
}

// A display file's own codes change the console's colour and blinkOn, not
// the remembered foreground: the next SetColor with the foreground of the
// last one sends only the background.
TEST_F(Colour, AnsiForegroundIsComparedWithTheLastSetColorNotTheConsole) {
  Fresh(EmulationMode::Ansi);
  SetColor(0x1E);
  platform::SetTextAttribute(0x4A);
  fossil.transmitted.clear();
  SetColor(0x0E);
  EXPECT_EQ(Visible(fossil.transmitted), Visible("\x1b[40m"));
}

TEST_F(Colour, AvatarSendsTheAttributeThenTheBlinkCode) {
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"blinking light red", {{140, std::string("\x16\x01\x0c\x16\x02", 5), 140, 0, true}}},
      {"white on blue, after blinking",
       {{140, std::string("\x16\x01\x0c\x16\x02", 5), 140, 0, true}, {31, std::string("\x16\x01\x1f", 3), 15, 1, false}}},
      {"black", {{0, std::string("\x16\x01\x00", 3), 0, 0, false}, {0, std::string("\x16\x01\x00", 3), 0, 0, false}}},
      {"every bit", {{0xFF, std::string("\x16\x01\x7f\x16\x02", 5), 143, 7, true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fresh(EmulationMode::Avatar);
    Play(c.steps);
  }
}

TEST_F(Colour, PlainEmulationRefusesAndSendsNothing) {
  for (bool lock : {true, false}) {
    SCOPED_TRACE(lock ? "locked" : "unlocked");
    Fresh(EmulationMode::Plain);
    doorSession.plainColorLock = lock;
    platform::SetTextAttribute(0x1E);
    doorSession.currentForeground = 3;
    doorSession.currentBackground = 2;
    for (uint8_t attribute : {uint8_t{12}, uint8_t{0x9F}}) {
      SetColor(attribute);
      EXPECT_EQ(doorSession.status, SessionStatus::WrongEmulation);
      EXPECT_EQ(fossil.transmitted, "");
      EXPECT_EQ(platform::TextAttribute(), lock ? 0x1E : attribute);
      EXPECT_EQ(doorSession.currentForeground, 3);
      EXPECT_EQ(doorSession.currentBackground, 2);
      EXPECT_FALSE(doorSession.blinkOn);
    }
    // The next operation passes the gate and is Ok again.
    WriteText("");
    EXPECT_EQ(doorSession.status, SessionStatus::Ok);
  }
}

TEST_F(Colour, UnknownEmulationChangesNothing) {
  Fresh(static_cast<EmulationMode>(3));
  platform::SetTextAttribute(0x1E);
  SetColor(0x9C);
  EXPECT_EQ(fossil.transmitted, "");
  EXPECT_EQ(platform::TextAttribute(), 0x1E);
  EXPECT_EQ(doorSession.currentForeground, 0);
  EXPECT_FALSE(doorSession.blinkOn);
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
}

TEST_F(Colour, ForegroundAndBackgroundShortcuts) {
  enum Shortcut { Foreground, Background };
  const struct {
    EmulationMode emulation;
    uint8_t before;  // SetColor first
    Shortcut shortcut;
    uint8_t colour;
    uint8_t attribute;  // what SetColor is given
    std::string sent;
  } cases[] = {
      {EmulationMode::Ansi, 0x1E, Foreground, 4, 0x14, "\x1b[0;31;44m"},
      {EmulationMode::Ansi, 0x1E, Background, 2, 0x2E, "\x1b[42m"},
      // The remembered foreground carries the blink: it stays.
      {EmulationMode::Ansi, 0x9E, Background, 3, 0xBE, "\x1b[0;1;33;46;5m"},
      // A background of 8 or more turns blinking on.
      {EmulationMode::Ansi, 0x07, Background, 8, 0x87, "\x1b[40;5m"},
      // Modulo 256.
      {EmulationMode::Ansi, 0x71, Foreground, 200, 0x38, "\x1b[1;30;46m"},
      {EmulationMode::Ansi, 0x07, Background, 20, 0x47, "\x1b[41m"},
      // A new foreground ends blinking, unless it has bit 7 itself.
      {EmulationMode::Ansi, 0x9C, Foreground, 2, 0x12, "\x1b[0;0;32;44m"},
      {EmulationMode::Ansi, 0x1E, Foreground, 0x8C, 0x9C, "\x1b[1;31;44;5m"},
      {EmulationMode::Avatar, 0x9E, Background, 3, 0xBE, std::string("\x16\x01\x3e\x16\x02", 5)},
      {EmulationMode::Avatar, 0x9E, Foreground, 1, 0x11, std::string("\x16\x01\x11", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + (c.shortcut == Foreground ? " foreground " : " background ") +
                 std::to_string(c.colour));
    Fresh(c.emulation);
    SetColor(c.before);
    fossil.transmitted.clear();
    if (c.shortcut == Foreground) {
      SetForeground(c.colour);
    } else {
      SetBackground(c.colour);
    }
    EXPECT_EQ(platform::TextAttribute(), c.attribute);
    EXPECT_EQ(Visible(fossil.transmitted), Visible(c.sent));
  }
}

}  // namespace
