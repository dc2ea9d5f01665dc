// File systems that other machines may change behind this one's back: a
// network file system (NFS, SMB, Ceph, 9P...) or a FUSE one (GlusterFS,
// SSHFS...). Their clients keep pages and sizes of a file that another
// machine may have changed since, so what the door reads there under a lock
// has to be read afresh.
#pragma once

#include <sys/types.h>

#include <string>

namespace platform {

// True when the open descriptor is on such a file system. Asked once for
// each device, then remembered: the answer costs a call to the file
// system's server.
bool OnSharedFileSystem(int fd, dev_t device);

// The type of the file system that holds the host path, as the mount table
// names it ("nfs4", "cifs", "fuse.glusterfs"), when it is such a file
// system; empty when it is a local one or cannot be told.
std::string SharedFileSystemType(const std::string& hostPath);

// Drops the pages the kernel cached of the descriptor's file, so that the
// next read asks the file system for the bytes as they stand now.
void DropCachedPages(int fd);

}  // namespace platform
