// Nodes of a demo BBS for the benchmarks that run many at once: each node
// has a DOOR.SYS of its own in C:\NODES\n, naming node n and user record n,
// and USERS.DAT a record for each, a copy of the demo caller's.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "accounts/renegade_records.h"
#include "bench/bench_child.h"

namespace bench {

// The lines of DOOR.SYS that hold the node number and the user record
// number, counted from 0.
constexpr size_t kDoorSysNodeLine = 3;
constexpr size_t kDoorSysRecordLine = 25;

// The folder, inside drive C, of node n's drop file.
inline std::string NodeFolder(int node) { return "NODES/" + std::to_string(node); }

// The door's argument for node n: the DOS name of its drop file's folder.
inline std::string NodeArgument(int node) {
  std::string argument = "C:\\" + NodeFolder(node);
  for (char& c : argument) c = c == '/' ? '\\' : c;
  return argument;
}

// Makes the folder and the missing ones above it; true when it is there.
inline bool MakeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  struct stat st {};
  return (mkdir(path.c_str(), 0755) == 0 || errno == EEXIST) && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Gives nodes 1 to `nodes` their drop files and records.
inline bool WriteNodes(const DemoBbs& bbs, int nodes) {
  const std::string usersPath = bbs.driveC + "/RG/DATA/USERS.DAT";
  std::string users = ReadFile(usersPath);
  if (users.size() < 2u * kUserRecordSize) return false;
  const std::string caller = users.substr(kUserRecordSize, kUserRecordSize);
  users.resize(kUserRecordSize * (users.size() / kUserRecordSize));
  while (users.size() < static_cast<size_t>(nodes + 1) * kUserRecordSize) users += caller;
  if (!WriteFile(usersPath, users)) return false;

  const std::string doorSys = ReadFile(bbs.Door("DOOR.SYS"));
  std::vector<std::string> lines;
  for (size_t at = 0; at < doorSys.size();) {
    const size_t end = doorSys.find("\r\n", at);
    if (end == std::string::npos) break;
    lines.push_back(doorSys.substr(at, end - at));
    at = end + 2;
  }
  if (lines.size() <= kDoorSysRecordLine) return false;
  for (int node = 1; node <= nodes; ++node) {
    lines[kDoorSysNodeLine] = std::to_string(node);
    lines[kDoorSysRecordLine] = std::to_string(node);
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    const std::string folder = bbs.driveC + "/" + NodeFolder(node);
    if (!MakeFolders(folder) || !WriteFile(folder + "/DOOR.SYS", text)) return false;
  }
  return true;
}

}  // namespace bench
