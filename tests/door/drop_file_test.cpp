// The DOOR.SYS reader on real files: a full 52-line drop file as a BBS
// writes it, the same cut to 31 lines, a short one, every rule of the lines
// the door uses, line ends and the end of data, the record-file open mode
// with SHARE, and a drop file that is not there.
#include "door/drop_file.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/door_fixture.h"
#include "platform/fossil_transport.h"
#include "platform/linux/fossil_transport_fd.h"
#include "tests/support/scratch_dir.h"

namespace {

using door_test::DoorTest;
using door_test::kStartingOpenMode;

// The 52 lines of a drop file as a BBS writes it for a caller on COM2.
const std::vector<std::string> kFullDropFile = {
    "COM2:",          // 1 port
    "38400",          // 2 speed
    "8",              // 3 data bits
    "1",              // 4 node
    "38400",          // 5 locked speed
    "Y",              // 6 screen
    "Y",              // 7 printer
    "Y",              // 8 page bell
    "Y",              // 9 caller alarm
    "Bob Smith",      // 10 name
    "Anytown, USA",   // 11 location
    "555-555-0100",   // 12 home phone
    "555-555-0101",   // 13 work phone
    "SECRET",         // 14 password
    "100",            // 15 security level
    "27",             // 16 times on
    "01/14/24",       // 17 last call
    "3540",           // 18 seconds left
    "59",             // 19 minutes left
    "GR",             // 20 graphics
    "24",             // 21 screen length
    "Y",              // 22 expert
    "ABCDEFG",        // 23 conferences
    "1",              // 24 conference
    "01/01/25",       // 25 expiry
    "7",              // 26 user record
    "Y",              // 27 protocol
    "12",             // 28 uploads
    "40",             // 29 downloads
    "0",              // 30 kilobytes today
    "9999",           // 31 kilobyte limit
    "01/01/70",       // 32 birthday
    "C:\\RG\\DATA\\", "C:\\RG\\MSGS\\", "Sysop Name", "Bobby", "00:05", "Y", "Y", "Y", "14",
    "0", "01/14/24", "12:00", "12:30", "32768", "0", "100", "200", "Comment", "0", "100",
};

std::string Joined(const std::vector<std::string>& lines, size_t count, const std::string& end) {
  std::string text;
  for (size_t i = 0; i < count && i < lines.size(); ++i) text += lines[i] + end;
  return text;
}

// The caller fields of the door session, to compare two readings whole.
std::string CallerFields() {
  const DoorSession& session = doorSession;
  return "port=" + std::to_string(session.comPort) + " baud=" + std::to_string(session.baudRate) + " name=[" +
         session.callerName.Text() + "] alias=[" + session.callerAlias.Text() +
         "] level=" + std::to_string(session.securityLevel) + " left=" + std::to_string(session.timeLeft) +
         " emulation=" + std::to_string(static_cast<int>(session.emulation)) +
         " record=" + std::to_string(session.userRecordNumber);
}

class DropFile : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    ASSERT_TRUE(scratch_.Made());
    folder_ = scratch_.Path();
  }

  // The directory as the door is given it, with its separator.
  std::string Directory() const { return folder_ + "/"; }

  void Write(const std::string& bytes) const { ASSERT_TRUE(doortest::WriteBytes(folder_ + "/DOOR.SYS", bytes)); }

  // Reads a drop file of the full file's lines with some of them replaced.
  void ReadWith(const std::vector<std::pair<int, std::string>>& changes) {
    std::vector<std::string> lines = kFullDropFile;
    for (const auto& [number, text] : changes) lines[static_cast<size_t>(number - 1)] = text;
    Write(Joined(lines, lines.size(), "\r\n"));
    InitDoorSession();
    ReadDropFile(Directory());
  }

  doortest::ScratchDir scratch_;
  std::string folder_;
};

TEST_F(DropFile, FullDropFileGivesTheCallerAndTheLink) {
  Write(Joined(kFullDropFile, 52, "\r\n") + "\x1a");
  ReadDropFile(Directory());
  EXPECT_EQ(doorSession.status, SessionStatus::Ok);
  EXPECT_EQ(CallerFields(),
            "port=2 baud=38400 name=[Bob Smith] alias=[Bob Smith] level=100 left=3540 emulation=1 record=7");
  EXPECT_FALSE(doorSession.linkStarted) << "reading the drop file starts nothing";
}

TEST_F(DropFile, ThirtyOneLinesAndFiftyTwoLinesReadAlike) {
  Write(Joined(kFullDropFile, 52, "\r\n"));
  ReadDropFile(Directory());
  const std::string full = CallerFields();

  InitDoorSession();
  Write(Joined(kFullDropFile, 31, "\r\n"));
  ReadDropFile(Directory());
  EXPECT_EQ(CallerFields(), full);

  // Lines past 31 do not count, whatever they hold.
  std::vector<std::string> lines = kFullDropFile;
  for (size_t i = 31; i < lines.size(); ++i) lines[i] = "COM9:";
  InitDoorSession();
  Write(Joined(lines, lines.size(), "\r\n"));
  ReadDropFile(Directory());
  EXPECT_EQ(CallerFields(), full);
}

TEST_F(DropFile, MissingLinesReadAsEmpty) {
  const struct {
    size_t lines;
    const char* fields;
  } cases[] = {
      {12, "port=2 baud=38400 name=[Bob Smith] alias=[Bob Smith] level=0 left=0 emulation=0 record=0"},
      {19, "port=2 baud=38400 name=[Bob Smith] alias=[Bob Smith] level=100 left=3540 emulation=0 record=0"},
      {5, "port=2 baud=38400 name=[] alias=[] level=0 left=0 emulation=0 record=0"},
      {1, "port=2 baud=0 name=[] alias=[] level=0 left=0 emulation=0 record=0"},
      {0, "port=0 baud=0 name=[] alias=[] level=0 left=0 emulation=0 record=0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    InitDoorSession();
    Write(Joined(kFullDropFile, c.lines, "\r\n"));
    ReadDropFile(Directory());
    EXPECT_EQ(doorSession.status, SessionStatus::Ok);
    EXPECT_EQ(CallerFields(), c.fields);
  }
}

TEST_F(DropFile, PortAndSpeedLines) {
  const struct {
    const char* port;
    const char* speed;
    int32_t comPort;
    int32_t baudRate;
  } cases[] = {
      {"COM2:", "2 400", 2, 2400},     {"COM1:", "38400 BPS", 1, 0}, {"COM0:", "38400", 0, 0},
      {"COM10:", "9600", 1, 9600},     {"COM4:", " 115200 ", 4, 115200}, {"COM", "2400", 0, 0},
      {"CO", "2400", 0, 0},           {"", "2400", 0, 0},            {"COMA:", "2400", 0, 0},
      {"COM3:", "$960", 3, 2400},     {"COM3:", "-1", 3, -1},        {"COM3:", "", 3, 0},
      {"COM3", "14400", 3, 14400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " / " + c.speed);
    ReadWith({{1, c.port}, {2, c.speed}});
    EXPECT_EQ(doorSession.comPort, c.comPort);
    EXPECT_EQ(doorSession.baudRate, c.baudRate);
  }
}

TEST_F(DropFile, NumberLinesLoseTheirBlanksAndOtherwiseReadAsZero) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"100", 100}, {" 1 0 0 ", 100}, {"-30", -30}, {"3600 secs", 0}, {"", 0}, {"+45", 45},
               {"99999999999", 0}, {"$1F", 31}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ReadWith({{15, c.text}, {18, c.text}, {26, c.text}});
    EXPECT_EQ(doorSession.securityLevel, c.value);
    EXPECT_EQ(doorSession.timeLeft, c.value);
    EXPECT_EQ(doorSession.userRecordNumber, c.value);
  }
}

TEST_F(DropFile, OnlyGrInEitherCaseMeansAnsi) {
  const struct {
    const char* text;
    EmulationMode emulation;
  } cases[] = {{"GR", EmulationMode::Ansi}, {"gr", EmulationMode::Ansi}, {"Gr", EmulationMode::Ansi},
               {"GR ", EmulationMode::Plain}, {" GR", EmulationMode::Plain}, {"NG", EmulationMode::Plain},
               {"7E", EmulationMode::Plain}, {"AVT", EmulationMode::Plain}, {"", EmulationMode::Plain}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ReadWith({{20, c.text}});
    EXPECT_EQ(doorSession.emulation, c.emulation);
  }
}

TEST_F(DropFile, NameKeepsItsBlanksAndItsFirst35Characters) {
  const std::string forty = "Bartholomew Maximilian Worthington-Smyt";
  const struct {
    std::string text;
    std::string kept;
  } cases[] = {{"  Bob Smith  ", "  Bob Smith  "}, {forty + "h", forty.substr(0, 35)}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ReadWith({{10, c.text}});
    EXPECT_EQ(doorSession.callerName.Text(), c.kept);
    EXPECT_EQ(doorSession.callerAlias.Text(), c.kept);
  }
}

TEST_F(DropFile, LineEndsAndTheEndOfData) {
  // Lines end at CR; an LF right after it belongs to the line end.
  Write(Joined(kFullDropFile, 52, "\r"));
  ReadDropFile(Directory());
  EXPECT_EQ(CallerFields(),
            "port=2 baud=38400 name=[Bob Smith] alias=[Bob Smith] level=100 left=3540 emulation=1 record=7");

  // A drop file written on Linux ends its lines with a lone LF; that ends a
  // line too, and so does any mix of the three line ends.
  std::string mixed;
  const char* ends[] = {"\n", "\r", "\r\n"};
  for (size_t i = 0; i < kFullDropFile.size(); ++i) mixed += kFullDropFile[i] + ends[i % 3];
  for (const std::string& bytes : {Joined(kFullDropFile, 52, "\n"), mixed}) {
    InitDoorSession();
    Write(bytes);
    ReadDropFile(Directory());
    EXPECT_EQ(CallerFields(),
              "port=2 baud=38400 name=[Bob Smith] alias=[Bob Smith] level=100 left=3540 emulation=1 record=7");
  }

  // A Ctrl-Z ends the data.
  InitDoorSession();
  Write(Joined(kFullDropFile, 12, "\r\n") + "\x1a" + Joined(kFullDropFile, 52, "\r\n").substr(60));
  ReadDropFile(Directory());
  EXPECT_EQ(CallerFields(), "port=2 baud=38400 name=[Bob Smith] alias=[Bob Smith] level=0 left=0 emulation=0 record=0");

  // A line of more than 255 characters keeps 255; its rest is skipped up to
  // its line end, so the next line is still line 2.
  std::vector<std::string> lines = kFullDropFile;
  lines[0] = "COM3:" + std::string(400, 'x');
  lines[9] = std::string(300, 'N');
  InitDoorSession();
  Write(Joined(lines, lines.size(), "\r\n"));
  ReadDropFile(Directory());
  EXPECT_EQ(doorSession.comPort, 3);
  EXPECT_EQ(doorSession.baudRate, 38400);
  EXPECT_EQ(doorSession.callerName.Text(), std::string(35, 'N'));
  EXPECT_EQ(doorSession.securityLevel, 100);
}

TEST_F(DropFile, WithShareTheRecordOpenModeBecomes48FoundOrNot) {
  const struct {
    bool share;
    bool fileThere;
    uint8_t mode;
  } cases[] = {{true, true, 48}, {true, false, 48}, {false, true, kStartingOpenMode},
               {false, false, kStartingOpenMode}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.share ? "SHARE" : "no SHARE") + (c.fileThere ? ", file" : ", no file"));
    multiplex.int2fAnswers[0x1000] = c.share ? 0xFF : 0x00;
    InitDoorSession();
    ASSERT_EQ(doorSession.shareLoaded, c.share);
    SetRecordOpenMode(kStartingOpenMode);
    if (c.fileThere) {
      Write(Joined(kFullDropFile, 52, "\r\n"));
    } else {
      unlink((folder_ + "/DOOR.SYS").c_str());
    }
    ReadDropFile(Directory());
    EXPECT_EQ(RecordOpenMode(), c.mode);
    EXPECT_EQ(doorSession.status, c.fileThere ? SessionStatus::Ok : SessionStatus::FileNotFound);
  }
}

TEST_F(DropFile, DropFileThatCannotBeOpenedChangesNoField) {
  const std::string missingDirectory = folder_ + "/nowhere/";
  for (const std::string& directory : {Directory(), missingDirectory}) {
    SCOPED_TRACE(directory);
    InitDoorSession();
    doorSession.comPort = 3;
    doorSession.baudRate = 2400;
    doorSession.callerName = "Before";
    doorSession.callerAlias = "Before";
    doorSession.securityLevel = 5;
    doorSession.timeLeft = 60;
    doorSession.emulation = EmulationMode::Avatar;
    doorSession.userRecordNumber = 9;
    ReadDropFile(directory);
    EXPECT_EQ(doorSession.status, SessionStatus::FileNotFound);
    EXPECT_EQ(CallerFields(), "port=3 baud=2400 name=[Before] alias=[Before] level=5 left=60 emulation=2 record=9");
  }
  // And from the start-up state, every field keeps its default.
  InitDoorSession();
  ReadDropFile(Directory());
  EXPECT_EQ(doorSession.status, SessionStatus::FileNotFound);
  EXPECT_EQ(CallerFields(), "port=0 baud=0 name=[] alias=[] level=0 left=0 emulation=0 record=0");
}

TEST_F(DropFile, StatusIsLeftAsItWasWhenTheFileIsRead) {
  Write(Joined(kFullDropFile, 52, "\r\n"));
  doorSession.status = SessionStatus::NotStarted;
  ReadDropFile(Directory());
  EXPECT_EQ(doorSession.status, SessionStatus::NotStarted);
}

TEST_F(DropFile, TheFourthLineIsTheNode) {
  const struct {
    const char* text;
    int32_t node;
  } cases[] = {{"1", 1}, {" 1 2 ", 12}, {"255", 255}, {"", 0}, {"node 3", 0}, {"$A", 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ReadWith({{4, c.text}});
    EXPECT_EQ(doorSession.nodeNumber, c.node);
    // The lines around it keep their meaning.
    EXPECT_EQ(doorSession.baudRate, 38400);
    EXPECT_EQ(doorSession.callerName.Text(), "Bob Smith");
  }
  // A drop file that ends before it has node 0.
  InitDoorSession();
  Write(Joined(kFullDropFile, 3, "\r\n"));
  ReadDropFile(Directory());
  EXPECT_EQ(doorSession.nodeNumber, 0);
}

}  // namespace

namespace {

// A record number line that is no number names no user record; only a text
// that spells zero is record 0.
TEST_F(DropFile, ARecordLineThatHoldsNoNumberNamesNoUserRecord) {
  const struct {
    const char* text;
    bool unknown;
    int32_t record;
  } cases[] = {{"", true, 0},      {"   ", true, 0},  {"abc", true, 0}, {"99999999999", true, 0},
               {"7 users", true, 0}, {"+", true, 0},  {"$", true, 0},   {"0", false, 0},
               {" 0 ", false, 0},  {"+0", false, 0}, {"$00", false, 0}, {"12", false, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("[") + c.text + "]");
    ReadWith({{26, c.text}});
    EXPECT_EQ(doorSession.userRecordUnknown, c.unknown);
    EXPECT_EQ(doorSession.userRecordNumber, c.record);
  }
  // A drop file that ends before line 26 names none either.
  InitDoorSession();
  Write(Joined(kFullDropFile, 20, "\r\n"));
  ReadDropFile(Directory());
  EXPECT_TRUE(doorSession.userRecordUnknown);
}

// Nothing past the first 64 KB of a drop file is read: a line 26 that lies
// beyond it is missing, one just inside is read.
TEST_F(DropFile, NothingPastTheFirst64KilobytesIsRead) {
  for (const bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "inside" : "beyond");
    // Line 25 pads the file so that line 26's one digit is its last byte
    // inside the bound, or the first byte after it.
    const std::string before = Joined(kFullDropFile, 24, "\r\n");
    const std::string padding(kDropFileBytes - before.size() - 3 + (inside ? 0 : 1), 'x');
    const std::string text = before + padding + "\r\n7\r\n";
    ASSERT_EQ(text.find('7', before.size() + padding.size()), kDropFileBytes - (inside ? 1 : 0));
    InitDoorSession();
    Write(text);
    ReadDropFile(Directory());
    EXPECT_EQ(doorSession.userRecordUnknown, !inside);
    EXPECT_EQ(doorSession.userRecordNumber, inside ? 7 : 0);
    EXPECT_EQ(doorSession.securityLevel, 100) << "the lines before are read";
  }
}

// DOOR32.SYS, read where the directory has no DOOR.SYS.
class Door32Sys : public DropFile {
 protected:
  void TearDown() override {
    platform::SetPortTransport(0, "");
    DropFile::TearDown();
  }
  void WriteDoor32(const std::vector<std::string>& lines) const {
    ASSERT_TRUE(doortest::WriteBytes(folder_ + "/DOOR32.SYS", Joined(lines, lines.size(), "\r\n")));
  }
};

const std::vector<std::string> kDoor32 = {"2", "5", "115200", "Test BBS", "9", "Bob Smith", "Bobby", "100",
                                          "59", "1", "3"};

TEST_F(Door32Sys, EveryLineTheDoorUsesIsTaken) {
  const struct {
    std::vector<std::pair<int, std::string>> changes;
    const char* fields;
  } cases[] = {
      {{}, "port=1 baud=115200 name=[Bob Smith] alias=[Bobby] level=100 left=3540 emulation=1 record=9"},
      // A local caller: comm type 0, or one the door does not know.
      {{{1, "0"}}, "port=0 baud=0 name=[Bob Smith] alias=[Bobby] level=100 left=3540 emulation=1 record=9"},
      {{{1, "7"}}, "port=0 baud=0 name=[Bob Smith] alias=[Bobby] level=100 left=3540 emulation=1 record=9"},
      {{{1, ""}}, "port=0 baud=0 name=[Bob Smith] alias=[Bobby] level=100 left=3540 emulation=1 record=9"},
      // A serial caller on COM1; a remote caller always has a speed.
      {{{1, "1"}, {3, "0"}},
       "port=1 baud=38400 name=[Bob Smith] alias=[Bobby] level=100 left=3540 emulation=1 record=9"},
      // Emulations: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP and 4 max graphics read as ANSI.
      {{{10, "0"}}, "port=1 baud=115200 name=[Bob Smith] alias=[Bobby] level=100 left=3540 emulation=0 record=9"},
      {{{10, "2"}}, "port=1 baud=115200 name=[Bob Smith] alias=[Bobby] level=100 left=3540 emulation=2 record=9"},
      {{{10, "3"}}, "port=1 baud=115200 name=[Bob Smith] alias=[Bobby] level=100 left=3540 emulation=1 record=9"},
      {{{10, "4"}}, "port=1 baud=115200 name=[Bob Smith] alias=[Bobby] level=100 left=3540 emulation=1 record=9"},
      {{{10, "9"}}, "port=1 baud=115200 name=[Bob Smith] alias=[Bobby] level=100 left=3540 emulation=0 record=9"},
      // Minutes become seconds, without overflow.
      {{{9, "-1"}}, "port=1 baud=115200 name=[Bob Smith] alias=[Bobby] level=100 left=-60 emulation=1 record=9"},
      {{{9, "99999999"}},
       "port=1 baud=115200 name=[Bob Smith] alias=[Bobby] level=100 left=2147483647 emulation=1 record=9"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = kDoor32;
    for (const auto& [number, text] : c.changes) lines[static_cast<size_t>(number - 1)] = text;
    SCOPED_TRACE(c.fields);
    InitDoorSession();
    WriteDoor32(lines);
    ReadDropFile(Directory());
    EXPECT_EQ(doorSession.status, SessionStatus::Ok);
    EXPECT_EQ(CallerFields(), c.fields);
    EXPECT_FALSE(doorSession.userRecordUnknown);
  }
}

// Line 11 is the node the caller is on, for the system log.
TEST_F(Door32Sys, TheNodeIsLineEleven) {
  for (const auto& [text, node] : std::vector<std::pair<std::string, int>>{{"3", 3}, {"12", 12}, {"", 0}}) {
    SCOPED_TRACE(text);
    std::vector<std::string> lines = kDoor32;
    lines[10] = text;
    InitDoorSession();
    WriteDoor32(lines);
    ReadDropFile(Directory());
    EXPECT_EQ(doorSession.status, SessionStatus::Ok);
    EXPECT_EQ(doorSession.nodeNumber, node);
  }
}

// A DOOR32.SYS that does not hold a number where the door reads one would
// make a caller of nothing (a local caller with no time left): it is
// refused, naming the line, and nothing of it is taken as the link.
TEST_F(Door32Sys, AFileWithoutItsNumbersIsRefusedNamingTheLine) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    const char* problem;
  } cases[] = {
      {"one line of words", {"garbage"}, "line 1 (the comm type) is \"garbage\", which is no number"},
      {"no security level", {"2", "5", "115200", "BBS", "9", "Bob", "Bob", "high", "59", "1", "3"},
       "line 8 (the security level) is \"high\""},
      {"cut short before the minutes left", {"0", "0", "0", "BBS", "9", "Bob", "Bob", "100"},
       "line 9 (the minutes left) is \"\""},
      {"a telnet caller without a socket handle", {"2", "none", "115200", "BBS", "9", "Bob", "Bob", "100", "59"},
       "line 2 (the socket handle) is \"none\""},
      {"a node that is no number", {"0", "0", "0", "BBS", "9", "Bob", "Bob", "100", "59", "1", "one"},
       "line 11 (the node number) is \"one\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InitDoorSession();
    WriteDoor32(c.lines);
    ReadDropFile(Directory());
    EXPECT_EQ(doorSession.status, SessionStatus::BadDropFile);
    EXPECT_NE(doorSession.dropFileProblem.find(c.problem), std::string::npos) << doorSession.dropFileProblem;
    EXPECT_EQ(doorSession.dropFile, folder_ + "/DOOR32.SYS");
    EXPECT_EQ(doorSession.comPort, 0);
  }
}

// Counted from 1 as Renegade counts its users, and taken as it is; below 1,
// or no number, it names no user.
TEST_F(Door32Sys, TheRecordNumberIsTakenAsItIsAndBelowOneNamesNoUser) {
  const struct {
    const char* text;
    bool unknown;
    int32_t record;
  } cases[] = {{"1", false, 1}, {"42", false, 42}, {"0", true, 0}, {"-3", true, 0}, {"", true, 0}, {"x", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> lines = kDoor32;
    lines[4] = c.text;
    InitDoorSession();
    WriteDoor32(lines);
    ReadDropFile(Directory());
    EXPECT_EQ(doorSession.userRecordUnknown, c.unknown);
    EXPECT_EQ(doorSession.userRecordNumber, c.record);
  }
}

TEST_F(Door32Sys, DoorSysWinsAndATelnetCallerMakesComOneAnFdTransport) {
  WriteDoor32(kDoor32);
  Write(Joined(kFullDropFile, 52, "\r\n"));
  ReadDropFile(Directory());
  EXPECT_EQ(CallerFields(),
            "port=2 baud=38400 name=[Bob Smith] alias=[Bob Smith] level=100 left=3540 emulation=1 record=7");
  std::string problem;
  EXPECT_EQ(dynamic_cast<platform::DescriptorTransport*>(platform::MakeFossilTransportForPort(0, problem).get()),
            nullptr)
      << "DOOR.SYS leaves the port to its setting";

  ASSERT_EQ(unlink((folder_ + "/DOOR.SYS").c_str()), 0);
  InitDoorSession();
  ReadDropFile(Directory());
  EXPECT_NE(dynamic_cast<platform::DescriptorTransport*>(platform::MakeFossilTransportForPort(0, problem).get()),
            nullptr);
  EXPECT_EQ(problem, "");

  // Neither file: nothing is read.
  ASSERT_EQ(unlink((folder_ + "/DOOR32.SYS").c_str()), 0);
  InitDoorSession();
  ReadDropFile(Directory());
  EXPECT_EQ(doorSession.status, SessionStatus::FileNotFound);
  EXPECT_EQ(CallerFields(), "port=0 baud=0 name=[] alias=[] level=0 left=0 emulation=0 record=0");
}

}  // namespace
