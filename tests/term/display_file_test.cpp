// Display files: which file is shown for each emulation and in which kind,
// how a file is cut into pieces at its line ends and at the 255-character
// limit with a code carried whole into the next piece, what the caller
// receives, what the local screen shows, and the file handling around it.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "common/file_checks.h"
#include "platform/console.h"
#include "platform/standins/console_for_tests.h"
#include "platform/standins/standin_files.h"
#include "screen_check.h"
#include "term/display_file.h"
#include "term_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using term_test::Bytes;
using term_test::ScreenIs;
using term_test::TermTest;
using term_test::Visible;

#define ESC "\x1b"


// Printable characters in a run that shows a lost, doubled or moved one.
std::string CharacterRun(size_t length, int offset = 0) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    text.push_back(static_cast<char>('0' + (static_cast<int>(i) + offset) % 75));
  }
  return text;
}

// The pieces as the line filter sees them, in order.
std::vector<std::string> sentPieces;
std::string RecordPiece(std::string_view piece) {
  sentPieces.emplace_back(piece);
  return std::string(piece);
}

// The name part of a path.
std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

class DisplayTest : public TermTest {
 protected:
  void SetUp() override {
    TermTest::SetUp();
    ASSERT_TRUE(dir.Made());
    sentPieces.clear();
  }

  // Starts the link with the line filter recording the pieces.
  void StartRecording(EmulationMode emulation) {
    Start(emulation);
    doorSession.hooks.displayLineFilter = RecordPiece;
  }

  // The files the display opened, in order, a file opened twice in a row
  // (the length probe, then the text) counted once.
  std::vector<std::string> Tried() const {
    std::vector<std::string> names;
    for (const platform::FileOperationRecord& r : files.log()) {
      if (r.operation != platform::FileOperation::Open) continue;
      const std::string name = BaseName(r.name);
      if (names.empty() || names.back() != name) names.push_back(name);
    }
    return names;
  }

  // Opens that succeeded minus closes: what was left open.
  int LeftOpen() const {
    int open = 0;
    for (const platform::FileOperationRecord& r : files.log()) {
      if (r.operation == platform::FileOperation::Open && r.result == 0) ++open;
      if (r.operation == platform::FileOperation::Close) --open;
    }
    return open;
  }

  // Writes a display file into the scratch directory; false when that fails.
  bool Put(std::string_view name, std::string_view bytes) const {
    return doortest::WriteBytes(dir.File(name), bytes);
  }

  doortest::ScratchDir dir;
  platform::FaultyFileService files;
  platform::ScopedFileService useFiles{files};
};

// --------------------------------------------------------- fallbacks

// Each file holds the same text with an ANSI colour code and an AVATAR
// colour code in it, so the local screen tells in which kind it was shown.
std::string MarkedContent(const std::string& extension) {
  return extension + ":" ESC "[1;31mR" + Bytes({22, 1, 0x1E}) + "V\r\n";
}

struct FallbackCase {
  const char* name;
  EmulationMode emulation;
  std::vector<std::string> present;  // extensions of the files that exist
  std::vector<std::string> tried;    // extensions opened, in order
  std::string shown;                 // extension shown; empty for none
};

const FallbackCase kFallbackCases[] = {
    {"PlainOnlyMsg", EmulationMode::Plain, {"MSG"}, {"ASC", "MSG"}, "MSG"},
    {"PlainTakesAscFirst", EmulationMode::Plain, {"ASC", "MSG", "ANS", "AVT"}, {"ASC"}, "ASC"},
    {"PlainNeverRich", EmulationMode::Plain, {"ANS", "AVT"}, {"ASC", "MSG"}, ""},
    {"AnsiOnlyMsg", EmulationMode::Ansi, {"MSG"}, {"ANS", "ASC", "MSG"}, "MSG"},
    {"AnsiFallsToAsc", EmulationMode::Ansi, {"ASC", "MSG"}, {"ANS", "ASC"}, "ASC"},
    {"AnsiTakesAns", EmulationMode::Ansi, {"ANS", "ASC", "MSG", "AVT"}, {"ANS"}, "ANS"},
    {"AnsiNeverAvt", EmulationMode::Ansi, {"AVT"}, {"ANS", "ASC", "MSG"}, ""},
    {"AvatarOnlyMsg", EmulationMode::Avatar, {"MSG"}, {"AVT", "ASC", "MSG"}, "MSG"},
    {"AvatarTakesAvt", EmulationMode::Avatar, {"AVT", "ANS", "ASC"}, {"AVT"}, "AVT"},
    {"AvatarNeverAns", EmulationMode::Avatar, {"ANS"}, {"AVT", "ASC", "MSG"}, ""},
};

class FallbackTest : public DisplayTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackTest, TriesInOrderAndShowsInItsKind) {
  const FallbackCase& c = GetParam();
  for (const std::string& extension : c.present) {
    ASSERT_TRUE(Put("TITLE." + extension, MarkedContent(extension)));
  }
  Start(c.emulation);
  files.ClearLog();
  DisplayFile(dir.File("TITLE"));

  std::vector<std::string> tried;
  for (const std::string& extension : c.tried) tried.push_back("TITLE." + extension);
  EXPECT_EQ(Tried(), tried);
  EXPECT_EQ(LeftOpen(), 0);
  if (c.shown.empty()) {
    EXPECT_EQ(doorSession.status, SessionStatus::FileNotFound);
    EXPECT_EQ(Sent(), "");
    EXPECT_EQ(platform::ScreenRowText(1), "");
    return;
  }
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
  EXPECT_EQ(Visible(Sent()), Visible(MarkedContent(c.shown)));
  const std::string prefix = c.shown + ":";
  const int r = static_cast<int>(prefix.size()) + 1;  // the column of the first code
  if (c.shown == "ANS") {
    // The colour code acted on, the AVATAR bytes shown as characters.
    EXPECT_EQ(Visible(platform::ScreenRowText(1)), Visible(prefix + "R" + Bytes({22, 1, 0x1E}) + "V"));
    EXPECT_EQ(platform::CellAttribute(r, 1), 12);
  } else if (c.shown == "AVT") {
    EXPECT_EQ(Visible(platform::ScreenRowText(1)), Visible(prefix + ESC "[1;31mRV"));
    EXPECT_EQ(platform::CellAttribute(r + 7, 1), 7);
    EXPECT_EQ(platform::CellAttribute(r + 8, 1), 0x1E);
  } else {
    // Plain: every byte is a character, the colours stay.
    EXPECT_EQ(Visible(platform::ScreenRowText(1)), Visible(prefix + ESC "[1;31mR" + Bytes({22, 1, 0x1E}) + "V"));
    EXPECT_EQ(platform::CellAttribute(r + 7, 1), 7);
    EXPECT_EQ(platform::CellAttribute(r + 11, 1), 7);
  }
  EXPECT_EQ(term_test::CursorText(), "1,2");
}

INSTANTIATE_TEST_SUITE_P(Emulations, FallbackTest, ::testing::ValuesIn(kFallbackCases),
                         [](const ::testing::TestParamInfo<FallbackCase>& info) {
                           return std::string(info.param.name);
                         });

using DisplayFileTest = DisplayTest;

// An emulation value beyond the known ones tries nothing.
TEST_F(DisplayFileTest, UnknownEmulationTriesNothing) {
  ASSERT_TRUE(Put("TITLE.ASC", "TEXT\r\n"));
  ASSERT_TRUE(Put("TITLE.ANS", "TEXT\r\n"));
  Start(EmulationMode::Ansi);
  doorSession.emulation = static_cast<EmulationMode>(3);
  files.ClearLog();
  DisplayFile(dir.File("TITLE"));
  EXPECT_TRUE(files.log().empty());
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
}

// A name's own extension is dropped: the emulation's extensions are tried.
TEST_F(DisplayFileTest, NameIsCutAtItsFirstDot) {
  ASSERT_TRUE(Put("TITLE.TXT", "WRONG\r\n"));
  ASSERT_TRUE(Put("TITLE.ASC", "RIGHT\r\n"));
  Start(EmulationMode::Plain);
  files.ClearLog();
  DisplayFile(dir.File("TITLE.TXT"));
  EXPECT_EQ(Tried(), (std::vector<std::string>{"TITLE.ASC"}));
  EXPECT_EQ(Sent(), "RIGHT\r\n");

  files.ClearLog();
  fossil.ClearRecord();
  DisplayFile(dir.File("TITLE.ANS.OLD"));
  EXPECT_EQ(Tried(), (std::vector<std::string>{"TITLE.ASC"}));
  EXPECT_EQ(Sent(), "RIGHT\r\n");
}

// A "." in the directory part cuts the name there too: the file looked for
// is the directory's own name with the display extensions.
TEST_F(DisplayFileTest, DotInDirectoryCutsThere) {
  ASSERT_TRUE(doortest::MakeDirectories(dir.File("BBS.DIR")));
  ASSERT_TRUE(Put("BBS.DIR/TITLE.ASC", "INSIDE\r\n"));
  Start(EmulationMode::Plain);
  files.ClearLog();
  DisplayFile(dir.File("BBS.DIR/TITLE"));
  EXPECT_EQ(doorSession.status, SessionStatus::FileNotFound);
  EXPECT_EQ(Tried(), (std::vector<std::string>{"BBS.ASC", "BBS.MSG"}));
  EXPECT_EQ(Sent(), "");

  ASSERT_TRUE(Put("BBS.MSG", "BESIDE\r\n"));
  DisplayFile(dir.File("BBS.DIR/TITLE"));
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
  EXPECT_EQ(Sent(), "BESIDE\r\n");
}

// An empty file is found and shows nothing; the fallbacks are not tried.
TEST_F(DisplayFileTest, EmptyFileIsFoundAndShowsNothing) {
  ASSERT_TRUE(Put("TITLE.ANS", ""));
  ASSERT_TRUE(Put("TITLE.ASC", "PLAIN\r\n"));
  Start(EmulationMode::Ansi);
  term_test::FillWithPattern();
  platform::SetCursor(40, 12);
  files.ClearLog();
  DisplayFile(dir.File("TITLE"));
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
  EXPECT_EQ(Tried(), (std::vector<std::string>{"TITLE.ANS"}));
  EXPECT_EQ(LeftOpen(), 0);
  EXPECT_EQ(Sent(), "");
  EXPECT_TRUE(ScreenIs({}, {}));
  EXPECT_EQ(term_test::CursorText(), "40,12");
}

// Before the link is started nothing is opened or shown.
TEST_F(DisplayFileTest, NotStartedOpensNothing) {
  ASSERT_TRUE(Put("TITLE.ASC", "TEXT\r\n"));
  ASSERT_TRUE(Put("TITLE.MSG", "TEXT\r\n"));
  term_test::FillWithPattern();
  files.ClearLog();
  DisplayFile(dir.File("TITLE"));
  EXPECT_EQ(doorSession.status, SessionStatus::NotStarted);
  EXPECT_TRUE(files.log().empty());
  EXPECT_TRUE(fossil.transmitted.empty());
  EXPECT_TRUE(ScreenIs({}, {}));
}

// The length probe opens in the record open mode: with SHARE that becomes
// read access with deny-read (48) and stays so after the display, missing
// file or not; without SHARE the mode in force is used as it is.
TEST_F(DisplayFileTest, OpenModeIs48AfterDisplayWithShare) {
  ASSERT_TRUE(Put("TITLE.ASC", "TEXT\r\n"));
  Start(EmulationMode::Plain);
  ASSERT_TRUE(doorSession.shareLoaded);
  ASSERT_EQ(RecordOpenMode(), term_test::kStartOpenMode);
  DisplayFile(dir.File("TITLE"));
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
  EXPECT_EQ(RecordOpenMode(), 48);

  SetRecordOpenMode(term_test::kStartOpenMode);
  DisplayFile(dir.File("NOSUCH"));
  EXPECT_EQ(doorSession.status, SessionStatus::FileNotFound);
  EXPECT_EQ(RecordOpenMode(), 48);
}

TEST_F(DisplayFileTest, OpenModeStaysWithoutShare) {
  multiplex.int2fAnswers[0x1000] = 0x00;
  InitDoorSession();
  ASSERT_FALSE(doorSession.shareLoaded);
  ASSERT_TRUE(Put("TITLE.ASC", "TEXT\r\n"));
  Start(EmulationMode::Plain);
  DisplayFile(dir.File("TITLE"));
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
  EXPECT_EQ(RecordOpenMode(), term_test::kStartOpenMode);
  EXPECT_EQ(Sent(), "TEXT\r\n");
}

// A read-only display file: the probe in the read/write mode of a run
// without SHARE cannot open it, so it counts as missing; with SHARE the
// probe reads and the file is shown.
TEST_F(DisplayFileTest, ReadOnlyFileNeedsTheShareMode) {
  ASSERT_TRUE(Put("TITLE.ASC", "LOCKED\r\n"));
  ASSERT_TRUE(doortest::MakeReadOnly(dir.File("TITLE.ASC")));
  multiplex.int2fAnswers[0x1000] = 0x00;
  InitDoorSession();
  Start(EmulationMode::Plain);
  files.ClearLog();
  DisplayFile(dir.File("TITLE"));
  EXPECT_EQ(doorSession.status, SessionStatus::FileNotFound);
  EXPECT_EQ(LeftOpen(), 0);
  EXPECT_EQ(Sent(), "");

  multiplex.int2fAnswers[0x1000] = 0xFF;
  InitDoorSession();
  Start(EmulationMode::Plain);
  DisplayFile(dir.File("TITLE"));
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
  EXPECT_EQ(Sent(), "LOCKED\r\n");
}

// One open serves the length and the text: a screen shown opens its file
// once, and that open refused leaves nothing open, the next name tried.
TEST_F(DisplayFileTest, OneOpenServesLengthAndText) {
  ASSERT_TRUE(Put("TITLE.ANS", "ANSI\r\n"));
  ASSERT_TRUE(Put("TITLE.ASC", "PLAIN\r\n"));
  Start(EmulationMode::Ansi);
  files.ClearLog();
  DisplayFile(dir.File("TITLE"));
  int opens = 0;
  int firstOpen = 0;
  for (size_t i = 0; i < files.log().size(); ++i) {
    if (files.log()[i].operation != platform::FileOperation::Open) continue;
    if (++opens == 1) firstOpen = static_cast<int>(i) + 1;
  }
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(Sent(), "ANSI\r\n");
  ASSERT_GT(firstOpen, 0);

  files.ClearLog();
  fossil.ClearRecord();
  files.FailOperation(firstOpen, 5);
  DisplayFile(dir.File("TITLE"));
  EXPECT_EQ(Tried(), (std::vector<std::string>{"TITLE.ANS", "TITLE.ASC"}));
  EXPECT_EQ(LeftOpen(), 0);
  EXPECT_EQ(Sent(), "PLAIN\r\n");
}

// ------------------------------------------------------------ pieces

struct PieceCase {
  const char* name;
  EmulationMode emulation;
  std::string file;
  std::vector<std::string> pieces;
  std::string sent;  // empty: the file's bytes unchanged
};

std::string X(size_t n) { return std::string(n, 'x'); }
std::string Y(size_t n) { return std::string(n, 'y'); }

const PieceCase kPieceCases[] = {
    // A line of 300 characters without codes: 255, then 45.
    {"Ansi300", EmulationMode::Ansi, CharacterRun(300), {CharacterRun(255), CharacterRun(45, 255)}, ""},
    {"Plain300", EmulationMode::Plain, CharacterRun(300), {CharacterRun(255), CharacterRun(45, 255)}, ""},
    {"Avatar300", EmulationMode::Avatar, CharacterRun(300), {CharacterRun(255), CharacterRun(45, 255)}, ""},
    // ESC [ at character 230 goes whole into the next piece.
    {"AnsiEscAt230", EmulationMode::Ansi, X(229) + ESC "[1;31m" + Y(64), {X(229), ESC "[1;31m" + Y(64)}, ""},
    {"AnsiEscAt230FileEndsThere", EmulationMode::Ansi, X(229) + ESC "[1;31m" + Y(19),
     {X(229), ESC "[1;31m" + Y(19)}, ""},
    {"AnsiEscAt200", EmulationMode::Ansi, X(199) + ESC "[0m" + Y(96), {X(199), ESC "[0m" + Y(96)}, ""},
    {"AnsiEscAt199NotInTail", EmulationMode::Ansi, X(198) + ESC "[0m" + Y(97),
     {X(198) + ESC "[0m" + Y(53), Y(44)}, ""},
    {"AnsiFirstCodeOfTwo", EmulationMode::Ansi, X(210) + ESC "[0m" + X(20) + ESC "[1m" + Y(62),
     {X(210), ESC "[0m" + X(20) + ESC "[1m" + Y(62)}, ""},
    {"AnsiEscLastOfPiece", EmulationMode::Ansi, X(254) + ESC "[0mZ", {X(254) + ESC, "[0mZ"}, ""},
    {"AnsiEscWithoutBracket", EmulationMode::Ansi, X(229) + ESC "X" + Y(69), {X(229) + ESC "X" + Y(24), Y(45)},
     ""},
    {"AnsiCtrlVIsNoCode", EmulationMode::Ansi, X(229) + Bytes({22, 1, 30}) + Y(68),
     {X(229) + Bytes({22, 1, 30}) + Y(23), Y(45)}, ""},
    {"PlainNeverSplit", EmulationMode::Plain, X(229) + ESC "[1;31m" + Y(64),
     {X(229) + ESC "[1;31m" + Y(19), Y(45)}, ""},
    // AVATAR codes: Ctrl-V with a command from 1 to 8.
    {"AvatarCtrlVAt230", EmulationMode::Avatar, X(229) + Bytes({22, 1, 30}) + Y(68),
     {X(229), Bytes({22, 1, 30}) + Y(68)}, ""},
    {"AvatarCtrlV9IsNoCode", EmulationMode::Avatar, X(229) + Bytes({22, 9}) + Y(69),
     {X(229) + Bytes({22, 9}) + Y(24), Y(45)}, ""},
    {"AvatarRepeatIsNoCode", EmulationMode::Avatar, X(229) + Bytes({25, '-', 5}) + Y(68),
     {X(229) + Bytes({25, '-', 5}) + Y(23), Y(45)}, ""},
    {"AvatarEscIsNoCode", EmulationMode::Avatar, X(229) + ESC "[0m" + Y(67),
     {X(229) + ESC "[0m" + Y(22), Y(45)}, ""},
    // Line ends: CR LF and LF CR, both sent as CR LF; lone CR and LF stay.
    {"LineEndsBothWays", EmulationMode::Plain, "ONE\r\nTWO\n\rTHREE\n\r", {"ONE", "TWO", "THREE"},
     "ONE\r\nTWO\r\nTHREE\r\n"},
    {"LoneCrAndLfStay", EmulationMode::Plain, "A\rB\r\nC\nD", {"A\rB", "C\nD"}, ""},
    {"LfCrThenLf", EmulationMode::Plain, "A\n\r\nB", {"A", "\nB"}, "A\r\n\nB"},
    {"CrThenCrLf", EmulationMode::Plain, "A\r\r\nB", {"A\r", "B"}, ""},
    {"AnsiLfCr", EmulationMode::Ansi, ESC "[1mA\n\rB", {ESC "[1mA", "B"}, ESC "[1mA\r\nB"},
    {"LastLineWithoutLineEnd", EmulationMode::Plain, "ONE\r\nTWO", {"ONE", "TWO"}, ""},
    {"FileEndsWithLineEnd", EmulationMode::Plain, "ONE\r\n", {"ONE"}, ""},
    {"BlankLines", EmulationMode::Plain, "\r\n\r\nA\r\n", {"", "", "A"}, ""},
    // A line end is taken before the length limit: 253 + CR LF is no full piece.
    {"LineOf253NotSplit", EmulationMode::Ansi, X(229) + ESC "[1m" + Y(20) + "\r\nZ",
     {X(229) + ESC "[1m" + Y(20), "Z"}, ""},
    // A CR LF cut by the length limit is no line end.
    {"LineEndCutByLimit", EmulationMode::Plain, X(254) + "\r\nZ", {X(254) + "\r", "\nZ"}, ""},
    // AVATAR operands that look like a line end.
    {"AvatarPositionRow13Column10", EmulationMode::Avatar, "AB" + Bytes({22, 8, 13, 10}) + "CD\r\nEF",
     {"AB" + Bytes({22, 8, 13, 10}) + "CD", "EF"}, ""},
    {"AvatarPositionRow10Column13", EmulationMode::Avatar, "AB" + Bytes({22, 8, 10, 13}) + "CD\n\rEF",
     {"AB" + Bytes({22, 8, 10, 13}) + "CD", "EF"}, "AB" + Bytes({22, 8, 10, 13}) + "CD\r\nEF"},
    {"AvatarShortPieceIsLineEnd", EmulationMode::Avatar, Bytes({22, 13, 10}) + "X", {Bytes({22}), "X"}, ""},
    {"AnsiSameBytesAreLineEnd", EmulationMode::Ansi, "AB" + Bytes({22, 8, 13, 10}) + "CD",
     {"AB" + Bytes({22, 8}), "CD"}, ""},
    // Every byte counts, a Ctrl-Z too: the length ends the file.
    {"CtrlZInsideAndAtEnd", EmulationMode::Plain, "A\x1A" "B\r\n\x1A", {"A\x1A" "B", "\x1A"}, ""},
    {"CtrlZAnsi", EmulationMode::Ansi, "\x1A" ESC "[1mA\x1A", {"\x1A" ESC "[1mA\x1A"}, ""},
};

const char* ExtensionOf(EmulationMode emulation) {
  switch (emulation) {
    case EmulationMode::Ansi: return "SCREEN.ANS";
    case EmulationMode::Avatar: return "SCREEN.AVT";
    case EmulationMode::Plain: break;
  }
  return "SCREEN.ASC";
}

class PieceTest : public DisplayTest, public ::testing::WithParamInterface<PieceCase> {};

TEST_P(PieceTest, PiecesAndCallerBytes) {
  const PieceCase& c = GetParam();
  ASSERT_TRUE(Put(ExtensionOf(c.emulation), c.file));
  StartRecording(c.emulation);
  DisplayFile(dir.File("SCREEN"));
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
  ASSERT_EQ(sentPieces.size(), c.pieces.size());
  for (size_t i = 0; i < sentPieces.size(); ++i) {
    EXPECT_EQ(Visible(sentPieces[i]), Visible(c.pieces[i])) << "piece " << i + 1;
  }
  EXPECT_EQ(Visible(Sent()), Visible(c.sent.empty() ? c.file : c.sent));
  EXPECT_EQ(LeftOpen(), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PieceTest, ::testing::ValuesIn(kPieceCases),
                         [](const ::testing::TestParamInfo<PieceCase>& info) {
                           return std::string(info.param.name);
                         });

// ------------------------------------------------- the local screen

// The long line fills the rows one after the other, every character once.
TEST_F(DisplayFileTest, LongLineShowsEveryCharacterOnce) {
  const std::string line = CharacterRun(300);
  ASSERT_TRUE(Put("SCREEN.ANS", line));
  Start(EmulationMode::Ansi);
  DisplayFile(dir.File("SCREEN"));
  EXPECT_EQ(platform::ScreenRowText(1), line.substr(0, 80));
  EXPECT_EQ(platform::ScreenRowText(2), line.substr(80, 80));
  EXPECT_EQ(platform::ScreenRowText(3), line.substr(160, 80));
  EXPECT_EQ(platform::ScreenRowText(4), line.substr(240));
  EXPECT_EQ(term_test::CursorText(), "61,4");
}

// The carried code acts locally at its place: no part of it shows.
TEST_F(DisplayFileTest, CarriedCodeActsLocally) {
  ASSERT_TRUE(Put("SCREEN.ANS", X(229) + ESC "[1;31m" + Y(19)));
  Start(EmulationMode::Ansi);
  DisplayFile(dir.File("SCREEN"));
  EXPECT_EQ(platform::ScreenRowText(3), X(69) + Y(11));
  EXPECT_EQ(platform::ScreenRowText(4), Y(8));
  EXPECT_EQ(platform::CellAttribute(69, 3), 7);
  EXPECT_EQ(platform::CellAttribute(70, 3), 12);
  EXPECT_EQ(platform::CellAttribute(8, 4), 12);
  EXPECT_EQ(platform::TextAttribute(), 12);
}

// The AVATAR position with row 13, column 10 moves the cursor and the
// line goes on there; the real line end follows.
TEST_F(DisplayFileTest, AvatarPositionIsNoLineEndLocally) {
  ASSERT_TRUE(Put("SCREEN.AVT", "AB" + Bytes({22, 8, 13, 10}) + "CD\r\nEF"));
  Start(EmulationMode::Avatar);
  DisplayFile(dir.File("SCREEN"));
  EXPECT_EQ(platform::ScreenRowText(1), "AB");
  EXPECT_EQ(platform::ScreenRowText(13), "         CD");
  EXPECT_EQ(platform::ScreenRowText(14), "EF");
  EXPECT_EQ(term_test::CursorText(), "3,14");
}

// Ctrl-Z and the other bytes show as characters; a last line without a line
// end leaves the cursor after it.
TEST_F(DisplayFileTest, EveryByteIsShown) {
  ASSERT_TRUE(Put("SCREEN.ASC", "A\x1A" "B\r\n\x1A\x01\xDB"));
  Start(EmulationMode::Plain);
  DisplayFile(dir.File("SCREEN"));
  EXPECT_EQ(platform::ScreenRowText(1), "A\x1A" "B");
  EXPECT_EQ(platform::ScreenRowText(2), "\x1A\x01\xDB");
  EXPECT_EQ(term_test::CursorText(), "4,2");
}

// A file larger than the read buffer comes through whole, codes that cross
// the buffer's edges included.
TEST_F(DisplayFileTest, FileLargerThanTheBuffer) {
  std::string file;
  for (int line = 0; file.size() < 23000; ++line) {
    file += ESC "[" + std::to_string(31 + line % 7) + "m" + CharacterRun(static_cast<size_t>(40 + line % 200), line);
    file += line % 5 == 0 ? "\n\r" : "\r\n";
  }
  std::string sent;
  for (size_t i = 0; i < file.size(); ++i) {
    if (file.compare(i, 2, "\n\r") == 0) {
      sent += "\r\n";
      ++i;
    } else {
      sent.push_back(file[i]);
    }
  }
  ASSERT_TRUE(Put("BIG.ANS", file));
  StartRecording(EmulationMode::Ansi);
  DisplayFile(dir.File("BIG"));
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
  EXPECT_TRUE(Sent() == sent) << "sent " << Sent().size() << " bytes of " << sent.size();
  for (const std::string& piece : sentPieces) EXPECT_LE(piece.size(), 255u);
  EXPECT_EQ(LeftOpen(), 0);
}

// A file that ends inside a code: the caller gets every byte, the local
// screen shows the text before the code and nothing of the code.
TEST_F(DisplayFileTest, CodeCutByTheEndOfTheFile) {
  ASSERT_TRUE(Put("SCREEN.ANS", "AB" ESC "[1;3"));
  ASSERT_TRUE(Put("SCREEN.AVT", "CD" + Bytes({22, 8, 5})));
  Start(EmulationMode::Ansi);
  DisplayFile(dir.File("SCREEN"));
  EXPECT_EQ(Visible(Sent()), Visible("AB" ESC "[1;3"));
  EXPECT_EQ(platform::ScreenRowText(1), "AB");
  EXPECT_EQ(term_test::CursorText(), "3,1");

  InitDoorSession();
  platform::ResetConsole();
  Start(EmulationMode::Avatar);
  DisplayFile(dir.File("SCREEN"));
  EXPECT_EQ(Visible(Sent()), Visible("CD" + Bytes({22, 8, 5})));
  EXPECT_EQ(platform::ScreenRowText(1), "CD");
  EXPECT_EQ(term_test::CursorText(), "3,1");
}

// A code whose ESC is the last character of a full piece is not carried:
// the caller still gets it whole, but the local screen, which sees it cut,
// shows the ESC and the rest of the code as characters.
TEST_F(DisplayFileTest, EscAtTheEndOfAFullPieceShowsCut) {
  ASSERT_TRUE(Put("SCREEN.ANS", X(254) + ESC "[1;31mZ"));
  Start(EmulationMode::Ansi);
  DisplayFile(dir.File("SCREEN"));
  EXPECT_EQ(Visible(Sent()), Visible(X(254) + ESC "[1;31mZ"));
  EXPECT_EQ(Visible(platform::ScreenRowText(4)), Visible(X(14) + ESC "[1;31mZ"));
  EXPECT_EQ(platform::CellAttribute(22, 4), 7);
}

// ------------------------------------------------- the line filter

std::string Bracket(std::string_view piece) { return "[" + std::string(piece) + "]"; }

TEST_F(DisplayFileTest, FilteredPieceIsWhatIsShown) {
  ASSERT_TRUE(Put("SCREEN.ASC", "ONE\r\nTWO"));
  Start(EmulationMode::Plain);
  doorSession.hooks.displayLineFilter = Bracket;
  DisplayFile(dir.File("SCREEN"));
  EXPECT_EQ(Sent(), "[ONE]\r\n[TWO]");
  EXPECT_EQ(platform::ScreenRowText(1), "[ONE]");
  EXPECT_EQ(platform::ScreenRowText(2), "[TWO]");
}

// The display stops after the piece in hand once the caller is off line.
std::string GoOffLine(std::string_view piece) {
  doorSession.online = false;
  return std::string(piece);
}

TEST_F(DisplayFileTest, StopsWhenOffLine) {
  ASSERT_TRUE(Put("SCREEN.ANS", "ONE\r\nTWO\r\nTHREE\r\n"));
  Start(EmulationMode::Ansi);
  doorSession.hooks.displayLineFilter = GoOffLine;
  files.ClearLog();
  DisplayFile(dir.File("SCREEN"));
  EXPECT_EQ(Sent(), "ONE\r\n");
  EXPECT_EQ(platform::ScreenRowText(2), "");
  EXPECT_EQ(LeftOpen(), 0);
}

// A local caller sees the file on the local screen alone.
TEST_F(DisplayFileTest, LocalCallerNeedsNoDriver) {
  ASSERT_TRUE(Put("SCREEN.ANS", ESC "[1;32mGREEN\r\n"));
  StartLink(0, 0, "SYSOP", "SYSOP", 3600, EmulationMode::Ansi, 0);
  fossil.ClearRecord();
  DisplayFile(dir.File("SCREEN"));
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
  EXPECT_TRUE(fossil.calls.empty());
  EXPECT_EQ(platform::ScreenRowText(1), "GREEN");
  EXPECT_EQ(platform::CellAttribute(1, 1), 10);
}

}  // namespace
