// morven --check through the built door, from the door's directory with
// the argument a run gets: on a sound BBS it says a redemption would work;
// on a BBS with any one thing wrong it names that thing with what mends it
// and ends with code 1. Either way it changes nothing in the whole tree: no
// lock file is made, no journal settled, no link removed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/check_tool.h"
#include "e2e_fixture.h"
#include "journal_fixture.h"
#include "tests/support/held_lock.h"
#include "tool_run.h"

namespace e2e {
namespace {

// Stands in the output exactly when the check ends with code 0: ExpectCheck tests both directions,
// so a case that fails need not say that this line is absent.
constexpr const char* kSound = "No problems: a redemption would work.";
// The end of the heading above the list of problems. Placed in a case's texts, it makes the texts
// after it match in that list and not in the report above it, as the search only moves forward.
constexpr const char* kProblems = "each with what mends it:\n";

// The text with {door} and {c} put in for the door's directory and drive C.
std::string Placed(std::string text, const TestBbs& bbs) {
  for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{door}", bbs.DoorDir()},
                                    std::pair<std::string, std::string>{"{c}", bbs.DriveC()}}) {
    // The search goes on behind the text just put in, so a value is not scanned for its own mark
    // and the loop ends whatever the directory is called. With a mark at 4 and a value of 10
    // characters, the next search starts at 14.
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

// The DOOR.SYS text with one line (counted from 1) in place of its own.
std::string DropFileWithLine(int number, const std::string& line) {
  // Starts from the text of the default caller's drop file, so the case differs from the sound one
  // in a single line.
  std::vector<std::string> lines = TextLines(DropFileText(DropFile{}));
  lines.at(static_cast<size_t>(number - 1)) = line;
  std::string text;
  // Each line gets its CR LF back, so an emptied line still counts as a line and those after it
  // keep their numbers.
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// The journal a redemption of 1000001 by record 1 leaves when it is killed
// once its grant's line is logged, at the stage where the record decides.
bool WriteWaitingRedemption(const TestBbs& bbs) {
  // The two lists are ACTIVE10.DAT before and after the redemption: the second is the first
  // without 1000001, so 27 bytes become 18. The result is false when the state could not be
  // written, which stops the case that asked for it.
  return WriteKilledRedemption(bbs, ListKind::Ten, "1000001", JournalStage::Upgrading, std::string(kActive10),
                               "1000002\r\n2222222\r\n");
}

// One row of the table: what to change in a sound tree, and what the check then has to print and
// return. Check's test body runs the same steps for each row, so a new case needs only a new row.
struct CheckCase {
  // Also the last part of the test's name, so it has to be unique and made of letters, digits and
  // underscores; googletest refuses other names.
  const char* what;
  // Runs after WriteAll. It returns false when the tree could not be changed, and the test then
  // stops rather than check a tree that is not the one meant.
  std::function<bool(TestBbs&)> make;  // from the sound BBS
  // 0 demands the kSound line in the output, and any other value demands its absence.
  int exitCode;
  // Only these pieces are compared, so a text may stop before a part that is not pinned, such as
  // the size of DOOR.SYS.
  std::vector<std::string> shown;  // each in the output, in order, with {door} and {c} put in
  // Environment entries as NAME=value, passed beside the one for drive C. Empty by default, so a
  // row may leave them out.
  std::vector<std::string> settings = {};
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CheckCase. Without it a failure would show the row as raw bytes.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.what; }

// Changes nothing: for the sound tree itself, and for a case whose fault lies in the environment
// alone.
bool Sound(TestBbs&) { return true; }

// The sizes pinned below follow from the fixture's files: an ID takes 7 digits and CR LF, 9 bytes,
// so 3 IDs make 27 bytes and 4 make 36. A change to the fixture's lists or user records has to be
// carried into these texts.
const CheckCase kCases[] = {
    {"SoundTree", Sound, 0,
     {"Drop file\n  DOOR.SYS      {door}/DOOR.SYS: found, ",
      " (the run reads it)\n  DOOR32.SYS    {door}/DOOR32.SYS: missing (not read: DOOR.SYS is there)\n",
      "  MORVEN.DAT    {door}/MORVEN.DAT: found, 45 bytes\n", "  RENEGADE.DAT  {c}/RG/RENEGADE.DAT: found, 9471 bytes\n",
      "  $10 IDs grant level B: Ten dollar subscriber (option B)\n",
      "  $25 IDs grant level C: Twenty-five dollar member (option C)\n",
      "  name: A CALLER\n  user record: 1\n  security level: 50\n  node: 1, remote, at 19200 bps\n",
      "  offered the configuration editor: no (sysop level 200)\n",
      "  USERS.DAT     {c}/RG/DATA/USERS.DAT: found, 8 records\n",
      "  ACTIVE10.DAT  {door}/ACTIVE10.DAT: found, 27 bytes, 3 IDs\n",
      "  ZUNA10.TXT    {door}/ZUNA10.TXT: missing (nothing to merge)\n",
      "  ACTIVE25.DAT  {door}/ACTIVE25.DAT: found, 36 bytes, 4 IDs\n",
      "  ACTIVE10.LCK  {door}/ACTIVE10.LCK: missing\n",
      "  ZUNA_LOG.TXT  {door}/ZUNA_LOG.TXT: missing (the first attempt makes it)\n",
      "Journals waiting\n  none\n",
      "Locks held now\n  USERS.DAT     {c}/RG/DATA/USERS.DAT: the caller's record 1: free\n",
      "  ACTIVE10.LCK  {door}/ACTIVE10.LCK: free (no lock file yet; the first run makes it)\n",
      "Other doors on this node\n  MORVEN.LCK    {door}/MORVEN.LCK: node 1: free (no lock file yet; the first run "
      "makes it)\n  no other door process for this drop file\n",
      kSound}},
    {"CallerAtTheSysopLevel",
     [](TestBbs& b) {
       // Exactly the sysop level of the configuration, 200: the boundary case, which has to count
       // as reaching it. The default caller has 50 and is not offered the editor.
       DropFile caller;
       caller.securityLevel = 200;
       return b.WriteDropFile(caller, b.DoorDir());
     },
     0, {"  security level: 200\n", "  offered the configuration editor: yes (sysop level 200)\n", kSound}},
    {"Door32SysInPlaceOfDoorSys",
     [](TestBbs& b) {
       return std::remove(b.DoorFile("DOOR.SYS").c_str()) == 0 &&
              WriteBytes(b.DoorFile("DOOR32.SYS"),
                         "0\r\n0\r\n0\r\nRenegade\r\n2\r\nNODE TWO\r\nTWO\r\n60\r\n60\r\n1\r\n3\r\n");
     },
     0,
     {"  DOOR.SYS      {door}/DOOR.SYS: missing\n", "  DOOR32.SYS    {door}/DOOR32.SYS: found, ",
      " (the run reads it)\n", "  name: NODE TWO\n  user record: 2\n  security level: 60\n", kSound}},
    {"NoDropFile", [](TestBbs& b) { return std::remove(b.DoorFile("DOOR.SYS").c_str()) == 0; }, 1,
     {"Caller\n  not known: no drop file can be read\n", kProblems,
      "  No drop file can be read in {door}/; mend: give the directory of DOOR.SYS as the BBS writes it"}},
    {"DropFileNamesNoUser",
     [](TestBbs& b) { return WriteBytes(b.DoorFile("DOOR.SYS"), DropFileWithLine(26, "")); }, 1,
     {"  user record: none given\n", kProblems, "  The drop file names no user record (DOOR.SYS line 26"}},
    {"RecordBeyondUsersDat",
     [](TestBbs& b) {
       // Records count from 0 in USERS.DAT, so its 8 records are 0 to 7 and 40 lies well beyond
       // the end.
       DropFile caller;
       caller.userRecord = 40;
       return b.WriteDropFile(caller, b.DoorDir());
     },
     1, {kProblems, "  The caller's user record 40 is not in USERS.DAT, which holds 8 records; mend: "}},
    {"NoMorvenDat", [](TestBbs& b) { return std::remove(b.DoorFile("MORVEN.DAT").c_str()) == 0; }, 1,
     {"  MORVEN.DAT    {door}/MORVEN.DAT: missing\n",
      "  offered the configuration editor: no, and the caller is told the door is not configured\n", kProblems,
      "  MORVEN.DAT is missing, so the door is not configured; mend: start the door once at the local console"}},
    {"NoMorvenDatForTheSysopAtTheLocalConsole",
     [](TestBbs& b) {
       // Port 0 makes the caller a local one. The missing configuration is still a problem with
       // exit code 1, but the editor now opens by itself, where a remote caller is only told that
       // the door is not configured.
       DropFile local;
       local.comPort = 0;
       local.baudRate = 0;
       return std::remove(b.DoorFile("MORVEN.DAT").c_str()) == 0 && b.WriteDropFile(local, b.DoorDir());
     },
     1,
     {"  node: 1, at the local console\n",
      "  offered the configuration editor: it opens by itself, as there is no configuration\n", kProblems,
      "  MORVEN.DAT is missing, so the door is not configured; mend: "}},
    {"MorvenDatCutShort",
     [](TestBbs& b) { return WriteBytes(b.DoorFile("MORVEN.DAT"), std::string(20, 'x')); }, 1,
     {"  offered the configuration editor: no: the run stops on MORVEN.DAT\n", kProblems,
      "  MORVEN.DAT holds 20 bytes instead of 45; mend: "}},
    {"LevelNotSet", [](TestBbs& b) { return b.WriteDoorConfig(TestDoorConfig("C:\\RG\\", 0, 'C', 200)); }, 1,
     {"  $10 IDs: no level set (option B)\n", "  $25 IDs grant level C: Twenty-five dollar member (option C)\n",
      kProblems, "  No validation level is set for the $10 kind; mend: set option B in the configuration editor."}},
    {"NoRenegadeDat", [](TestBbs& b) { return std::remove(b.RenegadeDat().c_str()) == 0; }, 1,
     {"  RENEGADE.DAT  {c}/RG/RENEGADE.DAT: missing\n", kProblems,
      "  RENEGADE.DAT is not at {c}/RG/RENEGADE.DAT; mend: set option A"}},
    {"UsersDatReadOnly", [](TestBbs& b) { return MakeReadOnly(b.UsersDat()); }, 1,
     {"  USERS.DAT     {c}/RG/DATA/USERS.DAT: read-only, found, 8 records\n", kProblems,
      "  USERS.DAT at {c}/RG/DATA/USERS.DAT is read-only, and the door must change it; mend: "}},
    {"ListReadOnly", [](TestBbs& b) { return MakeReadOnly(b.DoorFile("ACTIVE10.DAT")); }, 1,
     {"  ACTIVE10.DAT  {door}/ACTIVE10.DAT: read-only, found, 27 bytes, 3 IDs\n", kProblems,
      "  ACTIVE10.DAT at {door}/ACTIVE10.DAT is read-only, and the door must change it; mend: "}},
    {"ListWithLetterCaseTwins",
     [](TestBbs& b) {
       // The rename takes the exact name away and the write adds a second spelling, so two files
       // differ only in letter case and neither is ACTIVE25.DAT. This needs a file system that
       // tells letter case apart; elsewhere the write would land on the renamed file.
       return std::rename(b.DoorFile("ACTIVE25.DAT").c_str(), b.DoorFile("active25.dat").c_str()) == 0 &&
              WriteBytes(b.DoorFile("Active25.DAT"), kActive25);
     },
     1,
     {"letter-case twins, no exact name: {door}/Active25.DAT and {door}/active25.dat\n",
      "  ACTIVE25.DAT: not looked for, as the list's name is refused\n", kProblems,
      "  ACTIVE25.DAT has letter-case twins and no exact name ({door}/Active25.DAT and {door}/active25.dat), and "
      "the door refuses it; mend: keep one of them under the name ACTIVE25.DAT."}},
    {"ListLinkedToASharedFile",
     [](TestBbs& b) {
       // The list's real file lies outside the door's directory. The journal and the lock file are
       // then expected beside that file, in SHARED, and not beside the link. A linked list is no
       // problem in itself, hence exit code 0.
       const std::string shared = b.DriveC() + "/SHARED";
       return MakeDirectories(shared) && WriteBytes(shared + "/ACTIVE10.DAT", kActive10) &&
              std::remove(b.DoorFile("ACTIVE10.DAT").c_str()) == 0 &&
              symlink((shared + "/ACTIVE10.DAT").c_str(), b.DoorFile("ACTIVE10.DAT").c_str()) == 0;
     },
     0,
     {"  ACTIVE10.DAT  {door}/ACTIVE10.DAT: a symbolic link to {c}/SHARED/ACTIVE10.DAT: found, 27 bytes, 3 IDs\n",
      "  ACTIVE10.JNL  {c}/SHARED/ACTIVE10.JNL: missing\n", "  ACTIVE10.LCK  {c}/SHARED/ACTIVE10.LCK: missing\n",
      kSound}},
    {"DeliveryReadOnly",
     [](TestBbs& b) {
       // Written first and made read-only afterwards, as the other order could make the write
       // fail.
       return WriteBytes(b.DoorFile("ZUNA10.TXT"), "1000004\r\n") && MakeReadOnly(b.DoorFile("ZUNA10.TXT"));
     },
     1,
     {"  ZUNA10.TXT    {door}/ZUNA10.TXT: read-only, found, 9 bytes, 1 ID, not merged\n", kProblems,
      "  ZUNA10.TXT at {door}/ZUNA10.TXT is read-only: the door could not delete it once merged, so it waits "
      "unmerged; mend: "}},
    {"DeliveryWithLetterCaseTwins",
     [](TestBbs& b) {
       // Neither spelling is the exact name ZUNA25.TXT, so the check can't tell which delivery is
       // meant and has to name both.
       return WriteBytes(b.DoorFile("zuna25.txt"), "2500009\r\n") && WriteBytes(b.DoorFile("Zuna25.TXT"), "x\r\n");
     },
     1,
     {kProblems, "  ZUNA25.TXT has letter-case twins and no exact name ({door}/Zuna25.TXT and {door}/zuna25.txt); "
                 "neither is merged; mend: keep one of them under the name ZUNA25.TXT."}},
    {"DeliveryWaiting", [](TestBbs& b) { return WriteBytes(b.DoorFile("ZUNA25.TXT"), "2500009\r\n2500010"); }, 0,
     {"  ZUNA25.TXT    {door}/ZUNA25.TXT: found, 16 bytes, 2 IDs, merged by the next run\n", kSound}},
    {"LogReadOnly",
     [](TestBbs& b) { return WriteBytes(b.DoorFile("ZUNA_LOG.TXT"), "x\r\n") && MakeReadOnly(b.DoorFile("ZUNA_LOG.TXT")); },
     1, {kProblems, "  ZUNA_LOG.TXT at {door}/ZUNA_LOG.TXT is read-only, and the door must change it; mend: "}},
    {"NoIdAnywhere",
     [](TestBbs& b) { return WriteBytes(b.DoorFile("ACTIVE10.DAT"), "") && WriteBytes(b.DoorFile("ACTIVE25.DAT"), "\r\n"); },
     1,
     {kProblems, "  No ID can be redeemed: the lists and the deliveries hold none; mend: put the IDs you sell into "
                 "ZUNA10.TXT and ZUNA25.TXT."}},
    {"BackupNoJournalExplains", [](TestBbs& b) { return WriteBytes(b.DoorFile("ACTIVE25.BAK"), kActive25); }, 1,
     {"Journals waiting\n  ACTIVE25.BAK: a backup that no journal explains\n", kProblems,
      "  {door}/ACTIVE25.BAK is left from an update that did not finish, and stops redemptions from ACTIVE25.DAT; "
      "mend: compare it with ACTIVE25.DAT and delete the wrong one."}},
    {"JournalWaiting", WriteWaitingRedemption, 0,
     {"Journals waiting\n  ACTIVE10.JNL: a redemption of 1000001 by A CALLER (user record 1), whose upgrade may have "
      "reached the record; the next start reads the record and settles it (stage upgrading)\n",
      kSound}},
    {"JournalDamaged",
     [](TestBbs& b) {
       // The damage is done to a journal that is otherwise whole; without one there is nothing to
       // damage and the case stops.
       if (!WriteWaitingRedemption(b)) return false;
       std::string journal = ReadBytes(b.DoorFile("ACTIVE10.JNL"));
       // Flipping one bit changes the byte whatever it holds (0x31 becomes 0x71) and keeps the
       // file's length, so the damage can't be told from the size. The journal has to be at least
       // 100 bytes long: the subtraction is unsigned and would wrap for a shorter one.
       journal[journal.size() - 100] = static_cast<char>(journal[journal.size() - 100] ^ 0x40);
       return WriteBytes(b.DoorFile("ACTIVE10.JNL"), journal);
     },
     1,
     {"Journals waiting\n  ACTIVE10.JNL: damaged (", kProblems,
      "  {door}/ACTIVE10.JNL is damaged (", "), so the door refuses ACTIVE10.DAT; mend: where {door}/ACTIVE10.BAK is "
      "there it holds the list as it stood before the change; put the right list in place, then delete the "
      "journal."}},
    {"JournalNeverPutInPlace", [](TestBbs& b) { return WriteBytes(b.DoorFile("ACTIVE25.JNT"), "half"); }, 0,
     {"  ACTIVE25.JNT: a journal never put in place; the next run removes it\n", kSound}},
    {"LinkAtALockFile",
     [](TestBbs& b) { return symlink((b.DriveC() + "/elsewhere").c_str(), b.DoorFile("ACTIVE25.LCK").c_str()) == 0; },
     0,
     {"  ACTIVE25.LCK  {door}/ACTIVE25.LCK: a symbolic link (never followed: the next run removes it)\n",
      "  ACTIVE25.LCK  {door}/ACTIVE25.LCK: not tried: a symbolic link stands there (the next run removes it)\n",
      kSound}},
    // The door would give it its write permission back; the check leaves
    // it as it is.
    {"ReadOnlyLockFile",
     [](TestBbs& b) { return WriteBytes(b.DoorFile("ACTIVE10.LCK"), "") && MakeReadOnly(b.DoorFile("ACTIVE10.LCK")); },
     0,
     {"  ACTIVE10.LCK  {door}/ACTIVE10.LCK: read-only, found, 0 bytes\n",
      "  ACTIVE10.LCK  {door}/ACTIVE10.LCK: not tried: the file is read-only (the door gives it its write permission "
      "back)\n",
      kSound}},
    {"DriveSettingThatNamesNoDirectory", Sound, 1, {kProblems, "DOS_DRIVE_D"}, {"DOS_DRIVE_D=/nonexistent/drive"}},
};

// Shared by the table's cases and the live ones: RunCheck starts the tool, and ExpectCheck judges
// its output, its exit code and the tree it leaves. The tree has to be written before either is
// called.
class CheckTest : public DoorTest {
 protected:
  ToolRun RunCheck(const std::vector<std::string>& settings = {}) const {
    // Drive C has to be mapped to the test's own tree, as the configuration names its directories
    // in DOS form (C:\RG\).
    std::vector<std::string> environment = {"DOS_DRIVE_C=" + bbs.DriveC()};
    environment.insert(environment.end(), settings.begin(), settings.end());
    return RunTool(bbs.DoorDir(), {"--check", TestBbs::kDoorArgument}, environment);
  }

  // The check's output holds every text, in order, and the tree is as it was.
  void ExpectCheck(const std::vector<std::string>& shown, int exitCode, const std::vector<std::string>& settings = {}) {
    // Taken right before the run, after the case has made its changes and taken its locks, so a
    // difference found at the end arose while the check ran.
    const auto before = TreePicture(bbs.DriveC());
    const ToolRun run = RunCheck(settings);
    EXPECT_EQ(run.exitCode, exitCode) << run.out;
    std::vector<std::string> placed;
    // Filled in only now, as the directories are known only once the fixture has its tree.
    for (const std::string& text : shown) placed.push_back(Placed(text, bbs));
    // Where the next search starts. Each match moves it to its own end, so a text found at 40 with
    // 12 characters lets the next one start at 52 at the earliest. A text that is missing leaves
    // it as it is, so the later ones are still looked for and one failure does not hide the
    // others.
    size_t at = 0;
    for (const std::string& text : placed) {
      const size_t found = run.out.find(text, at);
      EXPECT_NE(found, std::string::npos) << "not found in order: " << text << "\n" << run.out;
      if (found != std::string::npos) at = found + text.size();
    }
    // Ties the closing line to the exit code in both directions, also for a case that does not
    // list kSound.
    EXPECT_EQ(run.out.find(kSound) != std::string::npos, exitCode == 0) << run.out;
    // Problems found are the check's result and belong to standard output; standard error stays
    // empty even with exit code 1.
    EXPECT_EQ(run.err, "");
    // An empty difference means that the two pictures agree. On a mismatch the text itself tells
    // what changed.
    EXPECT_EQ(PictureDifference(before, TreePicture(bbs.DriveC())), "");
  }
};

// Adds the table's row to the shared fixture. It is a class of its own because the live tests use
// the same fixture without a parameter.
class Check : public CheckTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(Check, TellsWhatARunWouldMeetAndChangesNothing) {
  const CheckCase& c = GetParam();
  // The sound tree comes first and the row's change second: the other way round WriteAll could put
  // back what the change took away.
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  ASSERT_TRUE(c.make(bbs));
  ExpectCheck(std::vector<std::string>(c.shown.begin(), c.shown.end()), c.exitCode, c.settings);
}

// Names each test after its row, as in
// Trees/Check.TellsWhatARunWouldMeetAndChangesNothing/SoundTree, so a single case can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Trees, Check, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.what; });

using CheckLive = CheckTest;

// The locks can't be rows of the table, as they have to be held while the check runs. Each one is
// taken, checked and let go in turn, so a problem reported belongs to that lock alone.
TEST_F(CheckLive, LocksHeldByAnotherProcessAreToldAndLeftAlone) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  // A lock on length bytes of the file from start on, and the texts the check has to print while
  // it is held.
  struct Held {
    std::string file;
    off_t start;
    off_t length;
    std::vector<std::string> shown;
  };
  const Held cases[] = {
      {bbs.DoorFile("ACTIVE10.LCK"), 0, 1,
       {"  ACTIVE10.LCK  {door}/ACTIVE10.LCK: held by another process\n", kProblems,
        "  ACTIVE10.LCK is held by another process, and a redemption from ACTIVE10.DAT waits for it; mend: "}},
      {bbs.DoorFile("ZUNA_LOG.LCK"), 0, 1,
       {"  ZUNA_LOG.LCK  {door}/ZUNA_LOG.LCK: held by another process\n", kProblems,
        "  ZUNA_LOG.LCK is held by another process, and every attempt's log line waits for it; mend: "}},
      // The caller's record only: record 1 of the 1567-byte records.
      {bbs.UsersDat(), kUserRecordSize, kUserRecordSize,
       {"  USERS.DAT     {c}/RG/DATA/USERS.DAT: the caller's record 1: held by another process\n", kProblems,
        "  The caller's record 1 in USERS.DAT is held by another process, and the caller's upgrade waits for it; "
        "mend: "}},
  };
  for (const Held& held : cases) {
    SCOPED_TRACE(held.file);
    doortest::HeldLock lock(held.file, held.start, held.length);
    // If the lock were not held, the check would be right to call the file free, and its output
    // would prove nothing.
    ASSERT_TRUE(lock.Held());
    ExpectCheck(held.shown, kCheckProblemsExit);
    // Let go before the next case takes its own lock, so two are not reported at once.
    lock.LetGo();
  }
  // Another caller's record held is not this caller's.
  doortest::HeldLock other(bbs.UsersDat(), 2 * kUserRecordSize, kUserRecordSize);
  // Record 1 takes bytes 1567 to 3133 and record 2 bytes 3134 to 4700. The two ranges touch
  // without overlapping, so a check that tried one byte too many would report the caller's record
  // as held.
  ASSERT_TRUE(other.Held());
  ExpectCheck({"  USERS.DAT     {c}/RG/DATA/USERS.DAT: the caller's record 1: free\n", kSound}, 0);
}

// Another door can be found in two ways: by its process, when it was given this drop file, and by
// its hold on the node's byte of MORVEN.LCK. The three doors started here show neither sign, then
// both, then the hold alone.
TEST_F(CheckLive, AnotherDoorOnTheSameNodeIsFoundAndADoorOnAnotherIsNot) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  DropFile second;
  // The name has to be the one of user record 2, so that the second caller's drop file agrees with
  // USERS.DAT.
  second.name = TestUserNames().at(2);
  second.userRecord = 2;
  second.node = 2;
  ASSERT_TRUE(bbs.WriteDropFile(second, bbs.DriveC() + "/NODES/2"));
  // A door for node 2 waits at its first question.
  DoorOnLink otherNode;
  ASSERT_TRUE(otherNode.Start(Launch({"C:\\NODES\\2"})));
  // Waiting for the question makes sure that the door has come through its start; checking earlier
  // would race with it.
  ASSERT_TRUE(otherNode.WaitFor(kContinueQuestion)) << otherNode.Received();
  // The line ends at "free", without the remark on a missing lock file, because the running door
  // has already made MORVEN.LCK. Its hold on node 2 must not count against node 1.
  ExpectCheck({"Other doors on this node\n  MORVEN.LCK    {door}/MORVEN.LCK: node 1: free\n"
               "  no other door process for this drop file\n",
               kSound},
              0);
  // A door for this node, given the same directory in Linux form.
  DoorOnLink sameNode;
  // The check itself gets the door's usual argument, so the two arguments may be spelled
  // differently and still have to be known as the same directory.
  ASSERT_TRUE(sameNode.Start(Launch({bbs.DoorDir()})));
  ASSERT_TRUE(sameNode.WaitFor(kContinueQuestion)) << sameNode.Received();
  // Known only at run time, and needed for the expected process line and the kill command.
  const std::string pid = std::to_string(sameNode.Pid());
  ExpectCheck({"Other doors on this node\n  MORVEN.LCK    {door}/MORVEN.LCK: node 1: held: a door is running on node 1\n"
               "  process " + pid + ": morven {door}, in {door}\n",
               kProblems,
               "  Another door (process " + pid + ") is running for this node's drop file; mend: let it end with "
               "its caller, or end it (kill " + pid + ")"},
              kCheckProblemsExit);
  // This door has to be gone before the next part: it would still show as a process for this drop
  // file and hold node 1, and the texts expected there deny the first.
  sameNode.Send("n");
  sameNode.Finish();
  // A node given the same number in a drop file of its own is found by
  // its hold on the number.
  DropFile sameNumber = second;
  // Only the number clashes now: the drop file lies in NODES/3, so no process is found for the
  // caller's own drop file and the held byte is the one sign left.
  sameNumber.node = 1;
  ASSERT_TRUE(bbs.WriteDropFile(sameNumber, bbs.DriveC() + "/NODES/3"));
  DoorOnLink thirdNode;
  ASSERT_TRUE(thirdNode.Start(Launch({"C:\\NODES\\3"})));
  ASSERT_TRUE(thirdNode.WaitFor(kContinueQuestion)) << thirdNode.Received();
  ExpectCheck({"  MORVEN.LCK    {door}/MORVEN.LCK: node 1: held: a door is running on node 1\n"
               "  no other door process for this drop file\n",
               kProblems,
               "  A door is running on node 1 now (it holds the node's byte of MORVEN.LCK), and a run started beside "
               "it is warned of it; mend: let the call on node 1 end, or give every node a number of its own in its "
               "drop file"},
              kCheckProblemsExit);
  // Both doors are answered first and waited for afterwards; the door on node 2 has been running
  // since the first part.
  thirdNode.Send("n");
  otherNode.Send("n");
  thirdNode.Finish();
  otherNode.Finish();
}

// No tree is written here: the arguments have to be refused on their own, whatever state the BBS
// is in.
TEST_F(CheckLive, WrongArgumentsAreAUsageError) {
  // The four lists are --check with no directory and with two, and --report with an unknown option
  // and with one argument too many. The first is spelled with its full type, from which the
  // compiler deduces the type of the others.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--check"}, {"--check", "C:\\A\\", "C:\\B\\"}, {"--report", "--xml"},
        {"--report", "--json", "more"}}) {
    const ToolRun run = RunTool(bbs.DoorDir(), arguments, {"DOS_DRIVE_C=" + bbs.DriveC()});
    // 64 is EX_USAGE of sysexits.h, distinct from the 1 that stands for problems found, so a
    // script can tell a wrong call from an unsound BBS.
    EXPECT_EQ(run.exitCode, 64) << arguments[0];
    EXPECT_EQ(run.out, "");
    // rfind with position 0 can match only at the very start, so this tests a prefix: for the
    // first list, "morven: --check takes ". What follows is left open.
    EXPECT_EQ(run.err.rfind("morven: " + arguments[0] + " takes ", 0), 0u) << run.err;
  }
}

}  // namespace
}  // namespace e2e
