// The configuration editor and the level picker, typed at the local
// keyboard: what MORVEN.DAT holds after Q, byte for byte, what the option
// lines show, the picker's two columns, the stop when the picker finds no
// RENEGADE.DAT, and who is offered the editor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/door_config.h"
#include "app/door_entry.h"
#include "common/stop_program.h"
#include "door/door_session.h"
#include "platform/console.h"
#include "tests/support/bbs_files.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_session.h"

namespace {

using namespace doortest;

using platform::CellAttribute;
using platform::CellCharacter;
using platform::ScreenRowText;

// The rows of the editor's screen.
constexpr int kTitleRow = 1;
constexpr int kPathRow = 3;
constexpr int kLevel10Row = 4;
constexpr int kLevel25Row = 5;
constexpr int kSysopRow = 6;
constexpr int kSelectRow = 8;

// Each test edits the global doorConfig with keys queued beforehand, then reads the screen and the
// saved file. Members are built in the order declared, so the scratch directory exists before here
// enters it, and the session ends before either of them.
class ConfigEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the editor does not write
    // MORVEN.DAT into the directory the tests were started from.
    ASSERT_TRUE(here.Entered());
    // Both records are globals that outlive a test; without the reset, a path or level from an
    // earlier test would show up in the bytes compared.
    doorConfig = DoorConfig{};
    renegadeConfig = RenegadeConfig{};
  }
  std::string MorvenDat() const { return ReadBytes(dir.File("MORVEN.DAT")); }
  // Puts the test RENEGADE.DAT into a folder of the scratch directory.
  bool PutRenegadeDat(const std::string& folder) const {
    return MakeDirectories(dir.File(folder)) &&
           WriteBytes(dir.File(folder + "/RENEGADE.DAT"), RecordBytes(*TestRenegadeConfig("C:\\RG\\DATA\\")));
  }

  ScratchDir dir;
  InDirectory here{dir.Path()};
  StandInSession session{CallerKind::Local};
};

TEST_F(ConfigEditor, QAtOnceOnAFirstRunWritesNoPathNoLevelsAndSysopLevel255) {
  // SetUp left the record all zeros, so the 255 expected below can only come from this call.
  StartNewDoorConfig();
  session.Type("Q");
  EditDoorConfig();
  // The record is 45 bytes: a length byte and 40 path characters, two level letters, then the
  // sysop level low byte first. So 43 zeros are followed by FF 00, which is 255.
  EXPECT_EQ(MorvenDat(), std::string(43, '\0') + "\xff" + std::string(1, '\0'));
  EXPECT_EQ(ScreenRowText(kTitleRow), "Renegade ZUNA v1.2 Configuration");
  EXPECT_EQ(CellAttribute(1, kTitleRow), 0x0E);
  EXPECT_EQ(ScreenRowText(kPathRow), "A. Path to RENEGADE.DAT :");
  // Only the 26 characters of the label are compared; what stands after it for a level not yet
  // chosen is left open.
  EXPECT_EQ(ScreenRowText(kLevel10Row).substr(0, 26), "B. $10 Upgrade Level    : ");
  EXPECT_EQ(ScreenRowText(kLevel25Row).substr(0, 26), "C. $25 Upgrade Level    : ");
  EXPECT_EQ(ScreenRowText(kSysopRow), "D. Sysop Security Level : 255");
  EXPECT_EQ(CellAttribute(1, kPathRow), 0x03);
  EXPECT_EQ(ScreenRowText(kSelectRow), "Select [A-D, Q/Quit]: Q");
  EXPECT_EQ(CellAttribute(1, kSelectRow), 0x09);
}

TEST_F(ConfigEditor, QWritesTheRecordInPlaceOfAnyFileOfThatName) {
  // 90 bytes are two records' worth, so a save that wrote over the start without shortening the
  // file would leave 45 bytes of EE behind.
  ASSERT_TRUE(WriteBytes(dir.File("MORVEN.DAT"), std::string(90, '\xEE')));
  doorConfig = TestDoorConfig("C:\\RG\\", 'B', 'C', 300);
  // The x is no option and must be passed over. The level 300 set above is 2C 01 in the file, so
  // it needs both of its bytes.
  session.Type("xQ");
  EditDoorConfig();
  EXPECT_EQ(MorvenDat(), RecordBytes(TestDoorConfig("C:\\RG\\", 'B', 'C', 300)));
}

TEST_F(ConfigEditor, OptionAStoresThePathUpperCasedWithItsBackslash) {
  const std::string forty = "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ";
  struct Case {
    std::string typed;
    std::string stored;
  };
  const Case cases[] = {
      {"c:\\rg", "C:\\RG\\"},
      {"C:\\RG\\", "C:\\RG\\"},
      {"", "\\"},
      {"d:\\bbs\\renegade", "D:\\BBS\\RENEGADE\\"},
      // The backslash added to 39 characters still fits, to 40 it does not.
      {forty.substr(0, 39), forty.substr(0, 39) + "\\"},
      {forty, forty},
      // The field takes no 41st character.
      {forty + "K", forty},
  };
  for (const Case& c : cases) {
    doorConfig = DoorConfig{};
    // The first Enter ends the path field, and the Q then leaves the editor and saves.
    session.Type("A" + c.typed + "\rQ");
    EditDoorConfig();
    EXPECT_EQ(doorConfig.renegadePath.Text(), c.stored) << c.typed;
    EXPECT_EQ(ScreenRowText(kPathRow), "A. Path to RENEGADE.DAT : " + c.stored) << c.typed;
    const std::string file = MorvenDat();
    // substr(1) throws on an empty string, so a missing file has to end the test here.
    ASSERT_EQ(file.size(), 45u);
    EXPECT_EQ(static_cast<uint8_t>(file[0]), c.stored.size()) << c.typed;
    EXPECT_EQ(file.substr(1, c.stored.size()), c.stored) << c.typed;
    EXPECT_EQ(RenegadeFileName(), c.stored + "RENEGADE.DAT");
  }
}

TEST_F(ConfigEditor, AShorterPathLeavesTheTailOfTheLongerOneInTheRecord) {
  struct Case {
    std::string earlier;  // the 41 bytes of the path field before
    std::string typed;
    std::string stored;  // the 41 bytes after
  };
  // The length 16 stands in a string of its own because the C after it would be read as one more
  // digit of the hex escape. Typing c:\rg stores 6 characters over "C:\REN", which leaves
  // "EGADE\BBS\" standing behind them.
  const std::string longPath = std::string("\x10") + "C:\\RENEGADE\\BBS\\" + std::string(24, '\0');
  const Case cases[] = {
      {longPath, "c:\\rg", std::string("\x06") + "C:\\RG\\EGADE\\BBS\\" + std::string(24, '\0')},
      // Enter at once: a lone backslash over the first character.
      {longPath, "", std::string("\x01") + "\\:\\RENEGADE\\BBS\\" + std::string(24, '\0')},
      // A longer path covers the old one; past it the bytes stay as they were.
      {std::string("\x02") + "AB" + std::string(38, 'z'), "c:\\bbs", std::string("\x07") + "C:\\BBS\\" +
                                                                           std::string(33, 'z')},
      // A new configuration has zeros there.
      {std::string(41, '\0'), "x", std::string("\x02") + "X\\" + std::string(38, '\0')},
  };
  for (const Case& c : cases) {
    doorConfig = TestDoorConfig("", 'B', 'C', 7);
    // The field is filled raw because the bytes past its length are what is tested. Each earlier
    // value must be a full 41 bytes, or the copy would read past its end.
    std::memcpy(&doorConfig.renegadePath, c.earlier.data(), 41);
    session.Type("A" + c.typed + "\rQ");
    EditDoorConfig();
    const std::string file = MorvenDat();
    ASSERT_EQ(file.size(), 45u);
    EXPECT_EQ(file.substr(0, 41), c.stored) << c.typed;
    EXPECT_EQ(file.substr(41), RecordBytes(TestDoorConfig("", 'B', 'C', 7)).substr(41)) << c.typed;
  }
}

// A sysop level other than 0 admits any caller whose level is at least that, compared signed,
// whatever the baud rate. Level 0 compares the same way but needs baud rate 0 as well: 100 gets in
// locally, 255 at 2400 does not, and -1 not even locally.
TEST(EditorOffer, FromTheSysopLevelUpAndForLevelZeroOnlyAtTheLocalKeyboard) {
  struct Case {
    int16_t sysopLevel;
    int32_t securityLevel;
    int32_t baudRate;  // 0: the sysop's own keyboard
    bool offered;
  };
  const Case cases[] = {
      {200, 200, 19200, true}, {200, 199, 19200, false}, {200, 200, 0, true}, {200, 199, 0, false},
      // A level never set (or typed as no number) is no invitation to callers.
      {0, 0, 19200, false},    {0, 255, 2400, false},    {0, 0, 0, true},     {0, 100, 0, true},
      {0, -1, 0, false},
      // A level below 0 is the sysop's own choice and counts as it is.
      {-5, -5, 19200, true},   {-5, -6, 19200, false},   {1, 1, 19200, true},
  };
  for (const Case& c : cases) {
    doorConfig = TestDoorConfig("C:\\RG\\", 'B', 'C', c.sysopLevel);
    EXPECT_EQ(EditorOfferedTo(c.securityLevel, c.baudRate), c.offered)
        << c.sysopLevel << " " << c.securityLevel << " " << c.baudRate;
  }
}

TEST_F(ConfigEditor, OptionDStoresTheFieldsNumberAndShowsItUnsigned) {
  struct Case {
    const char* typed;
    int16_t stored;
    const char* shown;
  };
  // The field holds three characters, so 1234 is cut to 123. A blank after the digits makes 25 no
  // number, hence 0. -5 is stored as FFFB, which reads 65531 unsigned.
  const Case cases[] = {
      {"250", 250, "250"}, {"abc", 0, "0"}, {"", 0, "0"},     {"-5", -5, "65531"},
      {"1234", 123, "123"}, {"$1F", 31, "31"}, {"25 ", 0, "0"},
  };
  for (const Case& c : cases) {
    // No case expects 7, so a result of 0 shows that the old level was really overwritten.
    StoreLittleEndian(doorConfig.sysopLevel, 7);
    session.Type(std::string("D") + c.typed + "\rQ");
    EditDoorConfig();
    EXPECT_EQ(SysopLevel(), c.stored) << c.typed;
    EXPECT_EQ(ScreenRowText(kSysopRow), std::string("D. Sysop Security Level : ") + c.shown) << c.typed;
    const std::string file = MorvenDat();
    ASSERT_EQ(file.size(), 45u);
    // The level is made unsigned before it is split: -5 gives FB here and FF in the next byte,
    // where a signed shift would give -1 and never match.
    EXPECT_EQ(static_cast<uint8_t>(file[43]), static_cast<uint16_t>(c.stored) & 0xFF) << c.typed;
    EXPECT_EQ(static_cast<uint8_t>(file[44]), static_cast<uint16_t>(c.stored) >> 8) << c.typed;
  }
}

TEST_F(ConfigEditor, ThePickerListsTheLevelsInTwoColumnsFromTheNewPath) {
  ASSERT_TRUE(PutRenegadeDat("LEVELS"));
  std::vector<std::string> pickerRows;
  std::vector<uint8_t> rightColumn;
  uint8_t titleAttribute = 0;
  // The option list is drawn over the picker before EditDoorConfig returns, so the picker's rows
  // are copied while it waits for a key. Only then are the keys that end it typed.
  session.console.onIdle = [&] {
    // The hook may run again; a second pass would add more rows and queue the keys twice.
    if (!pickerRows.empty()) return;
    for (int row = 1; row <= 24; ++row) pickerRows.push_back(ScreenRowText(row));
    for (int row = 3; row <= 15; ++row) rightColumn.push_back(CellCharacter(31, row));
    titleAttribute = CellAttribute(1, 1);
    // Keys that are no letters are passed over; a small letter counts.
    session.Type("1?\rcQ");
  };
  // The path changed under A is where B reads RENEGADE.DAT from.
  session.Type("Alevels\rB");
  EditDoorConfig();

  // If the hook never ran, the vectors are empty and the indexing below would be out of bounds.
  ASSERT_EQ(pickerRows.size(), 24u);
  EXPECT_EQ(pickerRows[0], "Select Validation Level");
  EXPECT_EQ(titleAttribute, 0x0E);
  EXPECT_EQ(pickerRows[1], "");
  // Pair 0 is A and B on screen row 3, pair 12 is Y and Z on row 15; row n is held at index n - 1,
  // hence 2 + pair.
  for (int pair = 0; pair < 13; ++pair) {
    const char left = static_cast<char>('A' + 2 * pair);
    const char right = static_cast<char>(left + 1);
    std::string leftColumn = std::string(1, left) + ". " + LevelDescription(left);
    // Padding to 30 puts the right letter in column 31, the cell that rightColumn was read from.
    leftColumn.resize(30, ' ');
    std::string row = leftColumn + right + ". " + LevelDescription(right);
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(pickerRows[static_cast<size_t>(2 + pair)], row) << left << right;
    EXPECT_EQ(rightColumn[static_cast<size_t>(pair)], right);
  }
  EXPECT_EQ(pickerRows[15], "");
  EXPECT_EQ(pickerRows[16], "Select Level:");

  EXPECT_EQ(doorConfig.level10, 'C');
  EXPECT_EQ(ScreenRowText(kLevel10Row), "B. $10 Upgrade Level    : C - " + LevelDescription('C'));
  EXPECT_EQ(MorvenDat(), RecordBytes(TestDoorConfig("LEVELS\\", 'C', 0, 0)));
  EXPECT_EQ(renegadeConfig.levels[25].description.Text(), LevelDescription('Z'));
}

TEST_F(ConfigEditor, OptionCPicksTheTwentyFiveDollarLevel) {
  // The path is still empty after SetUp, so RENEGADE.DAT is looked for in the working directory
  // itself.
  ASSERT_TRUE(PutRenegadeDat("."));
  session.Type("CzQ");
  EditDoorConfig();
  EXPECT_EQ(doorConfig.level25, 'Z');
  EXPECT_EQ(doorConfig.level10, 0);
  EXPECT_EQ(ScreenRowText(kLevel25Row), "C. $25 Upgrade Level    : Z - " + LevelDescription('Z'));
  EXPECT_EQ(MorvenDat(), RecordBytes(TestDoorConfig("", 0, 'Z', 0)));
}

TEST(ConfigEditorStop, APickerWithoutRenegadeDatStopsWithTheClosingLinesAndSavesNothing) {
  ScratchDir dir;
  InDirectory here(dir.Path());
  ASSERT_TRUE(here.Entered());
  const DoorConfig earlier = TestDoorConfig("C:\\RG\\", 'B', 'C', 200);
  // The run with a saved file comes first and removes it at its end, so the second run starts with
  // none.
  for (const bool hadConfig : {true, false}) {
    if (hadConfig) {
      ASSERT_TRUE(WriteBytes(dir.File("MORVEN.DAT"), RecordBytes(earlier)));
    }
    // The stop ends the program, so it happens in a child; the parent reads the screen, the sent
    // bytes and the files afterwards.
    const ChildEnd end = RunInChild(CallerKind::Remote, EmulationMode::Ansi, [&](StandInSession& session) {
      RegisterExitHandler(DoorExitHandler);
      doorConfig = earlier;
      session.Type("Anowhere\rB");
      EditDoorConfig();
    });
    ASSERT_TRUE(end.consoleClosed) << hadConfig;
    EXPECT_EQ(end.exitCode, 0);
    const int row = end.RowOf("Error Reading RENEGADE.DAT.");
    // RowOf gives 0 when no row holds the text, and the rows below are counted from this one.
    ASSERT_GT(row, 0);
    EXPECT_EQ(end.Row(row), "Error Reading RENEGADE.DAT.");
    EXPECT_EQ(end.Attribute(1, row), 0x0C);
    EXPECT_EQ(end.Row(row + 2), "MORVEN Version 1.2");
    EXPECT_EQ(end.Attribute(1, row + 2), 0x03);
    EXPECT_EQ(end.Row(row + 3), kNoticeLine);
    // The caller reads the same, in light red, then the closing lines.
    EXPECT_NE(end.sent.find("\x1b[1;31;40mError Reading RENEGADE.DAT.\r\n"
                            "\x1b[0;36;40m\r\nMORVEN Version 1.2\r\n" +
                            std::string(kNoticeLine) + "\r\n"),
              std::string::npos);
    // The picker's title never went out, so the file is read before anything of the picker is
    // drawn.
    EXPECT_EQ(end.sent.find("Select Validation Level"), std::string::npos);
    if (hadConfig) {
      // The path typed under A changed only the record in memory; without a Q the file keeps its
      // earlier bytes.
      EXPECT_EQ(ReadBytes(dir.File("MORVEN.DAT")), RecordBytes(earlier));
      ASSERT_EQ(remove(dir.File("MORVEN.DAT").c_str()), 0);
    } else {
      EXPECT_FALSE(PathExists(dir.File("MORVEN.DAT")));
    }
  }
}

}  // namespace
