// Rounds of door nodes on two machines sharing one tree.
#include "shared_rounds.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/door_config.h"
#include "app/door_entry.h"
#include "script_checks.h"
#include "sweep_runs.h"
#include "tests/support/bbs_files.h"

namespace reliability {

namespace {

// The screens' headings: what tells the caller's result apart.
constexpr const char* kValid10Heading = "Your $10 subscription is active.";
constexpr const char* kValid25Heading = "Your $25 subscription is active.";
constexpr const char* kInvalidHeading = "Subscription ID not found.";

// How long the files on the brick may take to settle after the last run
// (a default mount writes behind), and how often they are looked at.
constexpr int kSettleBoundMs = 6000;
// At 300 ms a step the bound of 6000 ms allows 20 looks after the first one.
constexpr int kSettleStepMs = 300;

// A byte of USERS.DAT before any upgrade: a pattern with no long runs, so
// that a byte moved or overwritten differs.
char UsersByte(size_t offset) {
  // The multiplication wraps in 32 bits, and its lowest byte alone would repeat every 256 offsets.
  // Folding in the bits from 13 upward lets the higher part of the offset count too, so that data
  // moved by 256 bytes still shows.
  uint32_t x = static_cast<uint32_t>(offset) * 2246822519u + 0x27D4EB2Fu;
  x ^= x >> 13;
  return static_cast<char>(x);
}

// Takes the IDs from index 0 on, one to a line; a count of 0 gives an empty list. Delivered IDs
// come from their own function, so the two lists of a kind are built apart.
std::string ListText(ListKind kind, int count, bool delivered) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (delivered ? DeliveredId(kind, i) : ActiveId(kind, i)) + "\r\n";
  return text;
}

// The heading stands in one piece between the colour codes, because ShownOutcome searches the
// received bytes for it as it is.
std::string Screen(const char* heading) { return "\x1b[2J\x1b[1;33;44m" + std::string(heading) + "\x1b[0m\r\n"; }

// Relative to drive C; NodeLaunch hands the door the same folder in its DOS form, so the two must
// be changed together.
std::string NodeFolder(int node) { return "RG/TEMP/NODE" + std::to_string(node); }

// The name and the user record follow the caller, not the node. Two nodes that serve one caller
// therefore differ in the node number alone and reach for the same record of USERS.DAT.
std::string DropFileFor(int node, int caller) {
  doortest::DropFile drop;
  drop.comPort = 1;
  drop.node = node;
  drop.baudRate = 38400;
  drop.name = CallerName(caller);
  drop.securityLevel = 100;
  drop.secondsLeft = 3600;
  drop.ansi = true;
  drop.userRecord = caller;
  return doortest::DropFileText(drop);
}

// Every file of the round's BBS, as written.
bbs_tree::BbsFiles RoundFiles(const RoundPlan& plan) {
  const auto renegade = std::make_unique<RenegadeConfig>();
  renegade->dataPath = bbs_tree::kDosDataFolder;
  for (int i = 0; i < kLevelCount; ++i) renegade->levels[i] = TestBbs::Level(static_cast<char>('A' + i));
  // Record 0 and the record after the last node's belong to no caller.
  std::string users((plan.Nodes() + 2) * kUserRecordSize, '\0');
  // With three nodes in all there are five records, 0 to 4, and callers 1 to 3 own the middle
  // ones. The outer two carry the pattern as well, so a write that strays past either end is seen.
  for (size_t i = 0; i < users.size(); ++i) users[i] = UsersByte(i);
  DoorConfig config{};
  config.renegadePath = bbs_tree::kDosRenegadeFolder;
  config.level10 = kLevel10;
  config.level25 = kLevel25;
  StoreLittleEndian(config.sysopLevel, kSysopLevel);

  bbs_tree::BbsFiles files;
  files.renegadeDat = bbs_tree::RecordBytes(*renegade);
  files.usersDat = users;
  files.morvenDat = bbs_tree::RecordBytes(config);
  // The door folder's own DOOR.SYS is node 1's; the nodes of a round are started with the folder
  // of their own copy instead.
  files.doorSys = DropFileFor(1, plan.CallerOf(1));
  files.doorFiles = {
      {"ACTIVE10.DAT", ListText(ListKind::Ten, plan.active10, false)},
      {"ACTIVE25.DAT", ListText(ListKind::TwentyFive, plan.active25, false)},
      {"ZUNA_LOG.TXT", "User Name                       ID#      Results  $$$\r\n" + std::string(53, '-') +
                           "\r\nEARLIER CALLER                  1000999  VALID    $10\r\n"},
      {"TITLE.ANS", Screen("Subscription Validation")},
      {"VALID10.ANS", Screen(kValid10Heading)},
      {"VALID25.ANS", Screen(kValid25Heading)},
      {"INVALID.ANS", Screen(kInvalidHeading)},
  };
  // An empty delivered list is not the same as none: the file would exist from the start and be
  // compared as such, so it is left out at a count of 0.
  if (plan.delivered10 > 0) files.doorFiles.emplace_back("ZUNA10.TXT", ListText(ListKind::Ten, plan.delivered10, true));
  if (plan.delivered25 > 0) {
    files.doorFiles.emplace_back("ZUNA25.TXT", ListText(ListKind::TwentyFive, plan.delivered25, true));
  }
  return files;
}

// MORVEN.DAT and DOOR.SYS join the other files of the door folder, since ReadState finds them
// there too. Were the names kept differently on the two sides, SameState could never be true.
BbsState StateOfFiles(const bbs_tree::BbsFiles& files) {
  BbsState state;
  state.doorFiles["MORVEN.DAT"] = files.morvenDat;
  state.doorFiles["DOOR.SYS"] = files.doorSys;
  for (const auto& [name, bytes] : files.doorFiles) state.doorFiles[name] = bytes;
  state.users = files.usersDat;
  state.renegade = files.renegadeDat;
  return state;
}

// The BBS's files under a drive C as they stand (lock files left out: they
// hold nothing).
BbsState ReadState(const std::string& driveC) {
  BbsState state;
  const std::string door = bbs_tree::DoorFolder(driveC);
  // A folder that cannot be opened gives a state with no door files rather than an error;
  // comparing it with the expected state then brings it to light.
  if (DIR* folder = opendir(door.c_str())) {
    while (const dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      struct stat st;
      // Folders and links are passed over, and so is a file removed between being listed and being
      // looked at, which may happen while a mount is still writing.
      if (lstat((door + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".LCK") == 0) continue;
      // Indexing the map makes the entry even for an empty file, which keeps such a file distinct
      // from one that is absent.
      ReadWholeFile(door + "/" + name, state.doorFiles[name]);
    }
    closedir(folder);
  }
  ReadWholeFile(driveC + "/" + std::string(bbs_tree::kUsersFile), state.users);
  ReadWholeFile(driveC + "/" + std::string(bbs_tree::kRenegadeFile), state.renegade);
  return state;
}

bool SameState(const BbsState& a, const BbsState& b) {
  return a.doorFiles == b.doorFiles && a.users == b.users && a.renegade == b.renegade;
}

// The brick's files once two looks a step apart agree.
BbsState SettledState(const std::string& driveC) {
  // The wait comes before each comparison, so even quiet files take one step of 300 ms. If they
  // never come to rest within the bound, the last look is returned as it is, and the caller's own
  // comparison must judge it.
  BbsState last = ReadState(driveC);
  for (int waited = 0; waited < kSettleBoundMs; waited += kSettleStepMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleStepMs));
    BbsState now = ReadState(driveC);
    if (SameState(now, last)) return now;
    last = std::move(now);
  }
  return last;
}

// The moment every caller of a round types: each node arrives at its ID
// prompt (or where it will never get further) and waits for the others.
class AllAtPrompt {
 public:
  // The count must be the number of nodes that will arrive, each exactly once. It is not reset, so
  // an object serves a single wave.
  explicit AllAtPrompt(size_t nodes) : waiting_(nodes) {}
  void ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The last node to arrive wakes the others and goes on at once.
    if (--waiting_ == 0) {
      arrived_.notify_all();
      return;
    }
    // The predicate guards against wakeups without cause and against a notification sent before
    // the wait. After the bound the node goes on alone, so one stuck start cannot hold up the
    // round.
    arrived_.wait_for(lock, std::chrono::milliseconds(kStepBoundMs), [this] { return waiting_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  size_t waiting_;
};

// The drive given here is what puts a node on a machine: both its folder and DOS_DRIVE_C lie under
// that machine's mount.
doortest::DoorLaunch NodeLaunch(const std::string& driveC, int node, NodePlan::Kill kill) {
  doortest::DoorLaunch launch;
  launch.binary = MORVEN_BINARY;
  launch.directory = bbs_tree::DoorFolder(driveC);
  launch.arguments = {"C:\\RG\\TEMP\\NODE" + std::to_string(node) + "\\"};
  launch.environment = {"DOS_DRIVE_C=" + driveC, "DOOR_CONSOLE=none", "FOSSIL_COM1=stdio"};
  const std::vector<std::string> users = {driveC + "/" + std::string(bbs_tree::kUsersFile)};
  // These two kills must fall on a particular call on USERS.DAT, which no delay could hit
  // reliably, so strace delivers the signal. For the other kinds the door is started plainly and
  // RunNode sends it.
  if (kill == NodePlan::Kill::AtRecordWrite) return UnderStrace(launch, users, kWriteCalls, "signal=KILL", 1);
  if (kill == NodePlan::Kill::AtRecordSync) return UnderStrace(launch, users, kSyncCalls, "signal=KILL", 1);
  return launch;
}

// Whether the run was killed is read from how the process ended, not from the plan: a kill that
// came after the door had finished leaves it unkilled, and RunRound then does not start that
// caller again. Ends below 0 are not exit codes and are noted as -1.
void NoteEnd(doortest::DoorOnLink& door, int end, NodeRun& run) {
  run.endedInBound = end != doortest::kKilledAtBound;
  run.exitCode = end >= 0 ? end : -1;
  run.killed = door.Process().EndSignal() == SIGKILL;
  run.endText = door.Process().EndText();
  run.shown = ShownOutcome(door.Received());
  run.errors = door.Errors();
}

// A node of a wave: its plan, its number and its caller.
struct WaveNode {
  // The number is carried along because a node's place in the second wave says nothing about it.
  NodePlan plan;
  int node = 0;
  int caller = 0;
};

// One node's start, in a wave that types together.
NodeRun RunNode(const std::string& driveC, const WaveNode& wave, AllAtPrompt& together) {
  // Takes the door through its questions up to the ID prompt, waits there for the rest of the
  // wave, types the ID and gathers what came of it. A step that fails leaves atPrompt false; the
  // node then types nothing but is still noted like the others.
  const NodePlan& plan = wave.plan;
  NodeRun run;
  run.node = wave.node;
  run.caller = wave.caller;
  run.machine = plan.machine;
  run.id = plan.id;
  doortest::DoorOnLink door;
  bool atPrompt = false;
  if (door.Start(NodeLaunch(driveC, wave.node, plan.kill))) {
    if (door.WaitForAfter(kContinueQuestion, 0, kStepBoundMs)) {
      door.Send("Y");
      if (plan.kill == NodePlan::Kill::InMerge) {
        door.Idle(plan.killAfterMs);
        // The open files are listed before the signal, as they can no longer be asked for once the
        // process is gone.
        run.openAtKill = door.OpenFileNames(driveC);
        door.Signal(SIGKILL);
      } else {
        atPrompt = door.WaitForAfter(kIdPrompt, 0, kStepBoundMs);
      }
    }
  }
  // Reached on each path, by nodes that failed to start or were killed in the merge as well. If
  // one stayed away, the others would sit at their prompts until the bound ran out.
  together.ArriveAndWait();
  if (atPrompt) {
    // Delays this node behind the common moment, for rounds in which one caller should type a
    // little after another.
    if (plan.typeAfterMs > 0) door.Idle(plan.typeAfterMs);
    door.Send(plan.id + "\r");
    if (plan.kill == NodePlan::Kill::AfterId) {
      door.Idle(plan.killAfterMs);
      run.openAtKill = door.OpenFileNames(driveC);
      door.Signal(SIGKILL);
    }
  }
  NoteEnd(door, door.Finish(kEndBoundMs + kStepBoundMs), run);
  return run;
}

}  // namespace

// DOOR.SYS gives the door this name and the checks look for it in the log, so both sides must take
// it from here.
std::string CallerName(int caller) { return "CALLER " + std::to_string(caller); }

const char* KillName(NodePlan::Kill kill) {
  switch (kill) {
    case NodePlan::Kill::Never: return "never";
    case NodePlan::Kill::InMerge: return "in the merge";
    case NodePlan::Kill::AfterId: return "after the ID";
    case NodePlan::Kill::AtRecordWrite: return "at the record's write";
    case NodePlan::Kill::AtRecordSync: return "at the record's fsync";
  }
  return "?";
}

// The result counts only from the checking line on, so earlier text cannot be mistaken for it.
// Without that line just a refusal or nothing is possible. Headings are tried before the problem
// line: a caller shown a grant and then a problem counts as granted.
Outcome ShownOutcome(const std::string& received) {
  const size_t checking = received.find(kChecking);
  if (checking == std::string::npos) {
    return received.find(kProblemLine) != std::string::npos ? Outcome::Problem : Outcome::NoResult;
  }
  if (received.find(kValid10Heading, checking) != std::string::npos) return Outcome::Granted10;
  if (received.find(kValid25Heading, checking) != std::string::npos) return Outcome::Granted25;
  if (received.find(kInvalidHeading, checking) != std::string::npos) return Outcome::Invalid;
  if (received.find(kProblemLine, checking) != std::string::npos) return Outcome::Problem;
  return Outcome::NoResult;
}

BbsState RoundStateBefore(const RoundPlan& plan) { return StateOfFiles(RoundFiles(plan)); }

// Numbers start at 1 and run on from the first wave into the later nodes: with three first nodes,
// node 4 is later[0]. The number must lie between 1 and Nodes(), as it is not checked.
const NodePlan& RoundPlan::Node(int node) const {
  const size_t i = static_cast<size_t>(node - 1);
  return i < nodes.size() ? nodes[i] : later[i - nodes.size()];
}

// A plan that names no caller stands for the caller of the node's own number; node 2 with caller 1
// serves caller 1, and with 0 caller 2.
int RoundPlan::CallerOf(int node) const {
  const int caller = Node(node).caller;
  return caller > 0 ? caller : node;
}

// Each ID appears once, in node order, even if the caller types it on several nodes. The later
// nodes are counted in.
std::vector<std::string> RoundPlan::IdsOf(int caller) const {
  std::vector<std::string> ids;
  for (int node = 1; node <= static_cast<int>(Nodes()); ++node) {
    const std::string& id = Node(node).id;
    if (CallerOf(node) == caller && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

namespace {

// One wave: all its nodes type together.
std::vector<NodeRun> RunWave(const std::string (&driveOn)[2], const std::vector<WaveNode>& nodes) {
  AllAtPrompt together(nodes.size());
  std::vector<NodeRun> runs(nodes.size());
  // As many workers as nodes, because they wait for each other at the prompt: with fewer, some
  // would not start until the waiting ones gave up. Each worker writes only its own element of
  // runs, so no lock is needed.
  RunSideBySide(
      nodes.size(), [&](size_t i) { runs[i] = RunNode(driveOn[nodes[i].plan.machine], nodes[i], together); },
      static_cast<int>(nodes.size()));
  return runs;
}

}  // namespace

// Writes the BBS through the first mount, runs the first wave, then a second one with the killed
// callers and the later nodes, and takes the files on the brick after each. A setup problem
// returns before any node is started, with no runs.
RoundResult RunRound(const SharedVolume& volume, const RoundPlan& plan, const std::string& folder) {
  RoundResult result;
  const std::string driveOn[2] = {volume.mount(0) + "/" + folder + "/drive_c",
                                  volume.mount(1) + "/" + folder + "/drive_c"};
  // The state is read from the brick itself, so that a mount's cache cannot hide what was really
  // stored.
  const std::string onBrick = volume.brick() + "/" + folder + "/drive_c";
  const bbs_tree::BbsFiles files = RoundFiles(plan);
  bool written = bbs_tree::WriteBbs(driveOn[0], files);
  for (int node = 1; node <= static_cast<int>(plan.Nodes()) && written; ++node) {
    const std::string folder = driveOn[0] + "/" + NodeFolder(node);
    written = bbs_tree::MakeFolders(folder) &&
              WriteWholeFile(folder + "/DOOR.SYS", DropFileFor(node, plan.CallerOf(node)));
  }
  result.before = StateOfFiles(files);
  if (!written) {
    result.setupProblem = "the BBS could not be written on " + driveOn[0];
    return result;
  }
  // No node may start before the written files stand whole on the brick; otherwise bytes still
  // under way would look like damage done by the door.
  if (!SameState(SettledState(onBrick), result.before)) {
    result.setupProblem = "the BBS written through the first mount never stood whole on the brick";
    return result;
  }

  std::vector<WaveNode> first;
  for (size_t i = 0; i < plan.nodes.size(); ++i) {
    const int node = static_cast<int>(i + 1);
    first.push_back({plan.nodes[i], node, plan.CallerOf(node)});
  }
  result.runs = RunWave(driveOn, first);
  // Taken before anyone starts again, so it shows what the kills left behind.
  result.between = SettledState(onBrick);

  // Each killed caller again, from the same node's DOOR.SYS on the other
  // machine, beside the later ones.
  std::vector<WaveNode> second;
  for (const NodeRun& run : result.runs) {
    if (!run.killed) continue;
    WaveNode again{NodePlan{}, run.node, run.caller};
    // Machine 0 becomes 1 and 1 becomes 0: what a killed start left must be settled from the other
    // side of the share.
    again.plan.machine = 1 - run.machine;
    again.plan.id = run.id;
    second.push_back(again);
  }
  for (size_t j = 0; j < plan.later.size(); ++j) {
    const int node = static_cast<int>(plan.nodes.size() + j + 1);
    WaveNode later{plan.later[j], node, plan.CallerOf(node)};
    // There is no third wave to settle another kill, so one asked for in a later node's plan is
    // dropped.
    later.plan.kill = NodePlan::Kill::Never;
    second.push_back(later);
  }
  std::vector<NodeRun> runs = RunWave(driveOn, second);
  // The starts made again were put into the wave first. With two of them and three later nodes, 5
  // - 3 = 2, so runs 0 and 1 are marked.
  for (size_t i = 0; i < runs.size(); ++i) runs[i].again = i < runs.size() - plan.later.size();
  result.runs.insert(result.runs.end(), runs.begin(), runs.end());
  result.after = SettledState(onBrick);
  return result;
}

}  // namespace reliability
