// Whole redemptions of the door program killed at a file-changing call, and
// the pictures of the disk that a power cut would leave, for the crash
// tests.
//
// The door runs under a preloaded shim (tests/reliability/shim) that counts
// every call by which it changes a regular file of its BBS and can end it
// with SIGKILL at the call of a given number, before the call is made. A
// clean run under the shim gives the list of calls, and with it the copies
// of each file at each of its fsyncs and of each folder's entries at each
// folder fsync, from which the disk after a power cut is drawn.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "invariants.h"
#include "test_bbs.h"

namespace reliability {

// A whole redemption to be killed: the BBS and what the caller types.
struct CrashScenario {
  std::string name;  // "$10 ID", ...
  BbsPlan plan;
  std::string id;
};

// A $10 ID, a $25 ID, an ID in no list, and a delivery of 10^4 $10 IDs
// merged before its last ID is redeemed.
std::vector<CrashScenario> CrashScenarios();

// One call the shim counted.
struct FileCall {
  long number = 0;
  std::string call;    // "write", "rename", "fsync", ...
  std::string path;    // absolute
  std::string second;  // the new name of a rename or link
};

// "rename DOORS/MORVEN/ACTIVE10.DAT -> DOORS/MORVEN/ACTIVE10.BAK", with
// paths relative to drive C.
std::string FileCallText(const FileCall& call, const std::string& driveC);

// What the caller was shown at the end of a run: a result screen, the
// line that tells of a problem the sysop was told of (nothing spent), or
// nothing.
enum class Outcome { Granted10, Granted25, Invalid, Problem, NoResult };
const char* OutcomeName(Outcome outcome);

// One run of the door in which the caller answers the continue question
// and types the ID.
struct DoorRun {
  bool started = false;
  bool endedInBound = false;
  bool exited = false;
  int exitCode = -1;
  int signal = 0;
  std::string endText;
  std::string received;
  std::string errors;
  Outcome outcome = Outcome::NoResult;
};

// Settings for the shim: count the calls on drive C, die at `killAt` (0:
// never), write the calls to `callsFile` and the fsync copies to the folder
// `snapshots` (each left out when empty).
std::vector<std::string> ShimEnvironment(const TestBbs& bbs, long killAt, const std::string& callsFile,
                                         const std::string& snapshots);

DoorRun RunRedemption(const TestBbs& bbs, const std::string& id, const std::vector<std::string>& environment = {});
// The same with the door started as given (under strace, say).
DoorRun RunRedemptionOn(const doortest::DoorLaunch& launch, const std::string& id);

// A run as the invariants of a recovery take it, with the files it left.
RunAfterCut AfterCutOf(const DoorRun& run, const TestBbs& bbs);

// The door started again and again on the BBS with the caller typing the
// ID, until a run shows anything but a grant (at most `most` runs): the
// runs that follow a cut. `made` counts the runs.
std::vector<RunAfterCut> RunsUntilNoGrant(const TestBbs& bbs, const std::string& id, int& made, int most = 3);

// The door's files and USERS.DAT that a cut made, changed or removed, with
// their sizes: "ACTIVE10.BAK new (81 bytes), ZUNA10.TXT gone".
std::string ChangedFiles(const BbsState& before, const BbsState& after);

std::vector<FileCall> ReadFileCalls(const std::string& file);

// Which file a name stands for: its inode and its birth time, so that an
// inode number used again for a later file is not taken for the old one.
struct FileIdentity {
  uint64_t inode = 0;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// The folders of a BBS (relative to drive C) with their files, by the file
// each name stands for, and the bytes of each file.
struct DiskPicture {
  std::map<std::string, std::map<std::string, FileIdentity>> folders;
  std::map<FileIdentity, std::string> bytes;
};

// The door directory, Renegade's directory and its data directory as they
// are now.
DiskPicture TakeDiskPicture(const TestBbs& bbs);

// What the shim kept at one fsync.
struct SyncRecord {
  long number = 0;
  bool folder = false;
  std::string path;  // relative to drive C
  FileIdentity identity;                                   // a file
  std::string dataFile;                                    // a file: its bytes then
  std::vector<std::pair<std::string, FileIdentity>> entries;  // a folder: its entries then
};

// The records of the folder `snapshots`; paths made relative to `driveC`.
std::vector<SyncRecord> ReadSyncRecords(const std::string& snapshots, const std::string& driveC);

// What durable storage holds after the syncs numbered up to `through`:
// each folder's entries as at its last fsync (as at the start when it had
// none), each file's bytes as at its last fsync (as at the start when it
// had none; empty when it was made in the run).
DiskPicture DurableAfter(const DiskPicture& start, const std::vector<SyncRecord>& syncs, long through);

// Puts the picture's files in place of every file of its folders on the
// BBS; false when a file could not be written.
bool WriteDiskPicture(const DiskPicture& picture, const TestBbs& bbs);

// USERS.DAT as the upgrade of each kind leaves it on the days the runs may
// have seen.
Baseline MakeCrashBaseline(const BbsState& before);

}  // namespace reliability
