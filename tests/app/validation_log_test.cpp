// ZUNA_LOG.TXT: the header of a new or empty log, the columns of an entry,
// control bytes of a field, the append rules for an existing log, and an
// entry that stays one whole line when another node appends while the
// lookup runs.
#include "app/validation_log.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_dir.h"

namespace {

using namespace doortest;

const std::string kHeaderLines = "User Name                       ID#      Results  $$$\r\n" + std::string(53, '-') + "\r\n";

class ValidationLog : public ::testing::Test {
 protected:
  std::string Log() const { return ReadBytes(dir.File("ZUNA_LOG.TXT")); }
  bool PutLog(const std::string& bytes) const { return WriteBytes(dir.File("ZUNA_LOG.TXT"), bytes); }

  ScratchDir dir;
  InDirectory here{dir.Path()};
};

TEST_F(ValidationLog, FirstEntryCreatesTheLogWithItsTwoHeaderLines) {
  ASSERT_TRUE(here.Entered());
  BeginLogEntry("A CALLER", "1234567");
  EndLogEntry(kResultValid10);
  // A CALLER, 24 blanks, the ID, 2 blanks, VALID, 4 blanks, $10.
  EXPECT_EQ(Log(), kHeaderLines + "A CALLER" + std::string(24, ' ') + "1234567  VALID    $10\r\n");
  const std::string header = TextLines(Log()).at(0);
  EXPECT_EQ(header.size(), 53u);
  EXPECT_EQ(header.find("ID#"), 32u);
  EXPECT_EQ(header.find("Results"), 41u);
  EXPECT_EQ(header.find("$$$"), 50u);
}

TEST_F(ValidationLog, EntriesKeepTheirColumnsWhateverTheNameAndId) {
  ASSERT_TRUE(here.Entered());
  struct Entry {
    std::string name;
    std::string id;
    std::string_view result;
    std::string line;
  };
  const std::string name35 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678";
  const Entry entries[] = {
      // A 35-character name keeps its first 32; the ID still starts in column 33.
      {name35, "1000001", kResultValid25, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345" "1000001  VALID    $25"},
      // A short name is padded to 32, a short ID to 9.
      {"BO", "12", kResultInvalid, "BO" + std::string(30, ' ') + "12" + std::string(7, ' ') + "INVALID"},
      // An empty ID is 9 blanks.
      {"A CALLER", "", kResultInvalid, "A CALLER" + std::string(24, ' ') + std::string(9, ' ') + "INVALID"},
      // An empty name is 32 blanks.
      {"", "ABC1234", kResultValid10, std::string(32, ' ') + "ABC1234  VALID    $10"},
  };
  std::string expected = kHeaderLines;
  for (const Entry& entry : entries) {
    BeginLogEntry(entry.name, entry.id);
    EndLogEntry(entry.result);
    expected += entry.line + "\r\n";
  }
  EXPECT_EQ(Log(), expected);
  const std::vector<std::string> lines = TextLines(Log());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[2].size(), 53u) << "a VALID line";
  EXPECT_EQ(lines[3].size(), 48u) << "an INVALID line";
  EXPECT_EQ(lines[4].substr(32, 9), std::string(9, ' '));
}

TEST_F(ValidationLog, ControlBytesOfANameOrIdAreWrittenAsQuestionMarks) {
  ASSERT_TRUE(here.Entered());
  struct Case {
    std::string name;
    std::string id;
    std::string line;  // the entry before its result
  };
  const Case cases[] = {
      // An escape sequence and a bell would run in the sysop's terminal.
      {"A \x1b[2JCALLER\a", "1000001", "A ?[2JCALLER?" + std::string(19, ' ') + "1000001  "},
      {std::string("\x00\x01\x1f\x7f", 4), "12\t4", "????" + std::string(28, ' ') + "12?4     "},
      // Code page 437's upper half is the PC's own lettering and stays.
      {"J\x81RGEN \x80\xe1\xff", "\xfe", "J\x81RGEN \x80\xe1\xff" + std::string(22, ' ') + "\xfe        "},
      // A control byte past column 32 is cut off with the rest of the name.
      {std::string(32, 'N') + "\x1b", "1", std::string(32, 'N') + "1        "},
  };
  std::string expected = kHeaderLines;
  for (const Case& c : cases) {
    BeginLogEntry(c.name, c.id);
    EndLogEntry(kResultInvalid);
    expected += c.line + "INVALID\r\n";
  }
  EXPECT_EQ(Log(), expected);
}

TEST_F(ValidationLog, AnExistingLogIsAppendedToWithoutANewHeader) {
  ASSERT_TRUE(here.Entered());
  const std::string entry = "A CALLER" + std::string(24, ' ') + "7654321  INVALID\r\n";
  const std::string longLine = std::string(200, 'x') + "\r\n";
  struct Case {
    const char* what;
    std::string before;
    std::string kept;  // what stays of the old log in front of the entry
  };
  const Case cases[] = {
      {"a log without header lines", "SOMEONE ELSE\r\n", "SOMEONE ELSE\r\n"},
      // A log of 0 bytes (a full disk leaves one) holds no header yet; nor
      // does one that held only an end-of-file mark.
      {"an empty log", "", kHeaderLines},
      {"a lone end-of-file mark", "\x1a", kHeaderLines},
      {"an end-of-file mark at the end", kHeaderLines + "OLD\r\n\x1a", kHeaderLines + "OLD\r\n"},
      {"a mark with bytes after it", "OLD\r\n\x1aJUNK\r\n", "OLD\r\n"},
      {"a mark before the last 128 bytes", "\x1a" + longLine, "\x1a" + longLine},
      // The entry is a whole line even after a last line without its end.
      {"a last line without its line end", "OLD", "OLD\r\n"},
      {"a mark right after an open last line", "OLD\x1a", "OLD\r\n"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(PutLog(c.before));
    BeginLogEntry("A CALLER", "7654321");
    EndLogEntry(kResultInvalid);
    EXPECT_EQ(Log(), c.kept + entry) << c.what;
  }
}

TEST_F(ValidationLog, AnotherNodesLineWrittenDuringTheLookupStaysWhole) {
  ASSERT_TRUE(here.Entered());
  BeginLogEntry("A CALLER", "1000001");
  // The log exists from the first half on; another node's whole entry
  // lands while this one looks its ID up.
  ASSERT_EQ(Log(), kHeaderLines);
  const std::string other = "NODE TWO" + std::string(24, ' ') + "2500001  VALID    $25\r\n";
  ASSERT_TRUE(PutLog(kHeaderLines + other));
  EndLogEntry(kResultValid10);
  EXPECT_EQ(Log(), kHeaderLines + other + "A CALLER" + std::string(24, ' ') + "1000001  VALID    $10\r\n");
}

}  // namespace
