// The door's shared files on a network or FUSE file system: nodes on other
// machines may share them there, which is safe only with the client
// settings the README gives, so the sysop is told at each start and by
// morven --check.
#pragma once

#include <string>
#include <vector>

// The README's section on a BBS tree that several machines share.
inline constexpr const char* kSharedTreeSection = "A BBS tree shared by several machines";

// A place of the door's shared files and the type of file system it is on.
struct SharedPlace {
  std::string what;  // "The ID lists and the log", "USERS.DAT"
  bool several = false;  // what names more than one file
  std::string path;  // the Linux directory or file
  std::string type;  // as the mount table names it: "nfs4", "fuse.glusterfs"
};

// The places of the lists and the log (the door's directory) and of the
// user file that stand on a network or FUSE file system; none when all are
// local.
std::vector<SharedPlace> SharedPlaces(const std::string& usersFile);

// What the sysop is told of one place.
std::string SharedPlaceText(const SharedPlace& place);

// At a run's start: a notice on the sysop's screen and in the system log
// for each shared place.
void NoteSharedTree(const std::string& usersFile);
