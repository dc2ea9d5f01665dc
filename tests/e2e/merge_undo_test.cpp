// A merge that a kill left unfinished is undone by the next start, which
// cuts the list back to the length its journal recorded, but only when
// what follows that length is the delivered list's own lines. A node on a
// machine whose view of a shared list was behind may have recorded a
// length short of lines another node had already merged: those are never
// cut away, and the list is refused until the sysop has looked.
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "journal_fixture.h"

namespace e2e {
namespace {

class MergeUndo : public DoorTest {};

struct UndoCase {
  const char* what;
  std::string listBefore;  // the list as the merge found it, by its journal's length
  std::string listNow;     // the list as the kill left it
  std::string delivered;
  bool undone;             // the merge is undone and made again
  std::string listAfter;   // after the next start, when undone
};

TEST_F(MergeUndo, CutsBackOnlyTheDeliveredLinesItAppended) {
  const std::string active(kActive10);
  const std::string open = "1000001\r\n1000002\r\n2222222";
  const UndoCase cases[] = {
      {"the merge's lines, the last cut short", active, active + "3000001\r\n30000", "3000001\r\n3000002\r\n", true,
       active + "3000001\r\n3000002\r\n"},
      {"a last line without its end, closed by the merge", open, open + "\r\n3000001\r\n", "3000001\r\n3000002\r\n",
       true, open + "\r\n3000001\r\n3000002\r\n"},
      {"a delivery with a byte-order mark and Linux line ends", active, active + "3000001\r\n",
       "\xEF\xBB\xBF" "3000001\n3000002\n", true, active + "3000001\r\n3000002\r\n"},
      {"lines another node wrote after a length seen short", "1000001\r\n", active + "3000001\r\n",
       "3000001\r\n3000002\r\n", false, ""},
      {"another delivery's lines after the length", active, active + "4000001\r\n", "3000001\r\n3000002\r\n", false,
       ""},
  };
  // Each case on a BBS of its own, side by side.
  struct Run {
    std::unique_ptr<TestBbs> on;
    std::string users;
    CallEnd end;
  };
  std::vector<Run> runs;
  for (const UndoCase& c : cases) {
    Run run;
    run.on = std::make_unique<TestBbs>();
    ASSERT_TRUE(run.on->Made());
    ASSERT_TRUE(run.on->WriteAll(DropFile{}));
    ASSERT_TRUE(WriteKilledMerge(*run.on, static_cast<uint32_t>(c.listBefore.size()), c.delivered, c.listNow));
    run.users = ReadBytes(run.on->UsersDat());
    runs.push_back(std::move(run));
  }
  std::vector<std::thread> workers;
  for (Run& run : runs) {
    workers.emplace_back([&run] {
      DoorLaunch launch{MORVEN_BINARY, run.on->DoorDir(), {TestBbs::kDoorArgument}, {"DOS_DRIVE_C=" + run.on->DriveC()}};
      run.end = RunRedemption(launch, "3000002");
    });
  }
  for (std::thread& worker : workers) worker.join();

  for (size_t i = 0; i < runs.size(); ++i) {
    const UndoCase& c = cases[i];
    const TestBbs& on = *runs[i].on;
    const CallEnd& run = runs[i].end;
    SCOPED_TRACE(c.what);
    const std::string list = ReadBytes(on.DoorFile("ACTIVE10.DAT"));
    if (c.undone) {
      EXPECT_EQ(run.shown, Shown::Valid10) << run.errors;
      // Every delivered ID once, the one redeemed apart.
      std::string expected = c.listAfter;
      expected.erase(expected.find("3000002\r\n"), 9);
      EXPECT_EQ(list, expected);
      EXPECT_FALSE(PathExists(on.DoorFile("ZUNA10.TXT")));
      EXPECT_FALSE(PathExists(on.DoorFile("ACTIVE10.JNL")));
    } else {
      // Nothing is cut, merged or spent; the sysop is told where and why.
      EXPECT_EQ(run.shown, Shown::Problem) << run.received;
      EXPECT_EQ(list, c.listNow);
      EXPECT_EQ(ReadBytes(on.DoorFile("ZUNA10.TXT")), c.delivered);
      EXPECT_TRUE(PathExists(on.DoorFile("ACTIVE10.JNL")));
      EXPECT_NE(run.errors.find("that the merge of"), std::string::npos) << run.errors;
      EXPECT_NE(run.errors.find("did not write"), std::string::npos) << run.errors;
      EXPECT_TRUE(ReadBytes(on.UsersDat()) == runs[i].users) << "no record changed";
    }
  }
}

}  // namespace
}  // namespace e2e
