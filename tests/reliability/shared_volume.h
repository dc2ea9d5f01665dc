// One BBS tree shared by two machines over a network filesystem, for whole
// runs of the door: a GlusterFS volume on loopback mounted twice, each
// mount one machine's view (tools/shared_tree.sh). The volume is up while
// the object lives and taken down with it, leaving nothing mounted or
// running.
#pragma once

#include <string>

#include "tests/support/scratch_dir.h"

namespace reliability {

// How the two clients cache what they read (the script's modes).
enum class MountMode { Default, CachesOff, DirectIo };

// "default", "caches-off", "direct-io": the script's names, and the
// figures'.
const char* MountModeName(MountMode mode);

// Why a shared volume cannot be had on this machine (not root, no
// /dev/fuse, GlusterFS not installed, no network namespace); empty when it
// can.
std::string SharedVolumeProblem();

class SharedVolume {
 public:
  explicit SharedVolume(MountMode mode);
  ~SharedVolume();
  SharedVolume(const SharedVolume&) = delete;
  SharedVolume& operator=(const SharedVolume&) = delete;

  // Empty when the volume is up; else what the script said.
  const std::string& problem() const { return problem_; }
  MountMode mode() const { return mode_; }
  // The two machines' mount points: 0 and 1.
  const std::string& mount(int machine) const { return machine == 0 ? mountA_ : mountB_; }
  // The brick: the volume's files as the server holds them, read without
  // either client's caches.
  std::string brick() const { return folder_ + "/brick"; }
  // Takes the volume down; what the script said when something was left
  // mounted or running (empty when nothing was). Done by the destructor
  // too.
  std::string Down();

 private:
  MountMode mode_;
  doortest::ScratchDir scratch_;
  std::string folder_;
  std::string mountA_;
  std::string mountB_;
  std::string problem_;
  bool up_ = false;
};

// The output and exit status of a shell command line, its standard error
// with it.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult RunCommand(const std::string& line);

// The script's path in the source tree.
std::string SharedTreeScript();

}  // namespace reliability
