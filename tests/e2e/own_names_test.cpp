// Links at the door's own names (the journal and its temporary name, the
// backup, the lock files, the name a kept delivery takes) are never
// followed: a link there was never the door's, so it is removed and the
// sysop is told, and nothing is ever made or changed where it pointed,
// outside the BBS tree. The lists, the delivered lists and the log keep
// their own rule: a link there leads to the file the sysop meant.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_fixture.h"
#include "traced_door.h"

namespace e2e {
namespace {

class OwnNames : public DoorTest {};

TEST_F(OwnNames, ALinkAtANameOfTheDoorsOwnIsRemovedAndNeverFollowed) {
  ScratchDir outside;
  ASSERT_TRUE(outside.Made());
  const std::string victim = outside.File("victim");
  ASSERT_TRUE(WriteBytes(victim, "not the door's\n"));
  const struct {
    const char* name;  // in the door directory
    bool dangling;     // the link leads nowhere (else to a file outside)
    const char* id;    // what the caller types
    Shown shown;
    const char* delivered;  // a ZUNA10.TXT to merge first; nullptr: none
  } cases[] = {
      {"ACTIVE10.JNT", true, "1000001", Shown::Valid10, nullptr},
      {"ACTIVE10.JNT", false, "1000001", Shown::Valid10, nullptr},
      {"ACTIVE10.JNL", true, "1000001", Shown::Valid10, nullptr},
      {"ACTIVE10.JNL", false, "7777777", Shown::Invalid, nullptr},
      {"ACTIVE10.BAK", true, "1000001", Shown::Valid10, nullptr},
      {"ACTIVE10.LCK", true, "1000001", Shown::Valid10, nullptr},
      {"ACTIVE25.LCK", false, "2500001", Shown::Valid25, nullptr},
      {"ZUNA_LOG.LCK", true, "7777777", Shown::Invalid, nullptr},
      // A delivery with entries after its Ctrl-Z is kept under this name.
      {"ZUNA10.EOF", true, "1000009", Shown::Valid10, "1000009\r\n\x1A" "1000010\r\n"},
  };
  struct Run {
    std::unique_ptr<TestBbs> bbs;
    std::string target;
    CallEnd end;
  };
  std::vector<Run> runs;
  int n = 0;
  for (const auto& c : cases) {
    Run run;
    run.bbs = std::make_unique<TestBbs>();
    ASSERT_TRUE(run.bbs->WriteAll(DropFile{}));
    if (c.delivered != nullptr) {
      ASSERT_TRUE(WriteBytes(run.bbs->DoorFile("ZUNA10.TXT"), c.delivered));
    }
    run.target = c.dangling ? outside.File("none" + std::to_string(n++)) : victim;
    ASSERT_EQ(symlink(run.target.c_str(), run.bbs->DoorFile(c.name).c_str()), 0);
    runs.push_back(std::move(run));
  }
  std::vector<std::thread> workers;
  for (size_t i = 0; i < runs.size(); ++i) {
    workers.emplace_back([&, i] {
      const TestBbs& on = *runs[i].bbs;
      const DoorLaunch launch{MORVEN_BINARY, on.DoorDir(), {TestBbs::kDoorArgument}, {"DOS_DRIVE_C=" + on.DriveC()}};
      runs[i].end = RunRedemption(launch, cases[i].id);
    });
  }
  for (std::thread& worker : workers) worker.join();

  for (size_t i = 0; i < runs.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(std::string(c.name) + (c.dangling ? ", a link to nowhere" : ", a link to a file outside"));
    const TestBbs& on = *runs[i].bbs;
    const CallEnd& end = runs[i].end;
    EXPECT_EQ(end.end, 0);
    EXPECT_EQ(end.shown, c.shown) << ShownName(end.shown) << "\n" << end.errors;
    // Removed, and told; what it led to is untouched, nothing made there.
    const std::string name = on.DoorFile(c.name);
    struct stat st;
    EXPECT_FALSE(lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) << "the link is still there";
    EXPECT_NE(end.errors.find("A symbolic link stood at " + RealPath(on.DoorDir()) + "/" + c.name), std::string::npos)
        << end.errors;
    if (c.dangling) {
      EXPECT_FALSE(PathExists(runs[i].target)) << "a file was made outside the BBS tree";
    }
    EXPECT_EQ(ReadBytes(victim), "not the door's\n");
  }
  // The kept delivery took its name as a file of its own.
  const TestBbs& kept = *runs.back().bbs;
  EXPECT_EQ(ReadBytes(kept.DoorFile("ZUNA10.EOF")), "1000009\r\n\x1A" "1000010\r\n");
}

}  // namespace
}  // namespace e2e
