// The Linux file service: DOS file calls answered with POSIX calls.
//
// Handles are small numbers from 5 upwards, as the old platform gave them
// after its five standard handles, kept in a table of 60 open files. Every
// descriptor is opened close-on-exec. What the old platform decided by its
// file attributes is decided here by the permission bits: a file without any
// write bit is read-only, and that is checked by the service itself, because
// the superuser would otherwise write and delete it regardless. Sharing modes
// are accepted and never conflict; LockRange gives the real exclusion.
//
// Deviations chosen where the old platform had no clear answer: a seek to a
// position before the start or past 4 GiB fails with error 25 and leaves the
// position alone; a write that cannot be completed reports the bytes that did
// go out and the error; LockRange needs write access (error 5 otherwise) and
// a lock of length 0 takes nothing; an unknown access or sharing code in the
// open mode gives error 12.
//
// Nodes may run on several machines sharing the BBS tree over a network or
// FUSE file system, whose clients keep pages of a file that another machine
// has changed since. A file there is read afresh: its cached pages are
// dropped when it is opened and whenever the door takes a lock, so that
// what is read under a lock is the file as it stands once the lock is held.
// A stale handle (ESTALE, a file another machine removed or replaced) is a
// missing file, error 2.
//
// The service's calls are kept in files by what they do: the handle table
// with reading and writing (file_service.cpp), opens and creates
// (file_open.cpp), the names' entries (file_entries.cpp), commits
// (file_commit.cpp) and locks (file_locks.cpp).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/dos_files.h"

namespace platform {

constexpr DosHandle kFirstHandle = 5;
constexpr int kHandleCount = 60;

// One entry of the handle table.
struct OpenFile {
  int fd = -1;           // -1 while the entry is free
  uint8_t access = 0;    // kOpenRead, kOpenWrite or kOpenReadWrite
  bool regular = false;  // a regular file, not a device
  bool shared = false;   // on a network or FUSE file system, read afresh under a lock
  std::string path;      // the host path it was opened by, for reports
  // What the open itself learnt of the file: its identity, which an open
  // file keeps, and its size, for a seek to the end straight after the open
  // (a read or a write of the file, or a lock taken, forgets it; a seek
  // does not). On a network file system each look costs a round trip.
  bool identified = false;
  FileIdentity identity;
  bool sizeFresh = false;
  off_t size = 0;
  // The last read met the file's end, and nothing was done to the file
  // since: a read straight after it answers the end again without asking.
  bool atEnd = false;
};

// The file service on top of Linux.
class LinuxFileService : public FileService {
 public:
  uint16_t Open(const char* name, uint8_t mode, DosHandle& handle) override;
  uint16_t Create(const char* name, uint16_t attributes, DosHandle& handle) override;
  uint16_t Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) override;
  uint16_t Write(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) override;
  uint16_t Seek(DosHandle handle, int32_t offset, SeekOrigin origin, uint32_t& position) override;
  uint16_t Close(DosHandle handle) override;
  uint16_t Rename(const char* from, const char* to) override;
  uint16_t Delete(const char* name) override;
  uint16_t GetAttributes(const char* name, uint16_t& attributes) override;
  uint16_t Commit(DosHandle handle) override;
  uint16_t CommitDirectory(const char* name) override;
  uint16_t LockRange(DosHandle handle, uint32_t offset, uint32_t length) override;
  uint16_t UnlockRange(DosHandle handle, uint32_t offset, uint32_t length) override;
  uint16_t TryLockRange(DosHandle handle, uint32_t offset, uint32_t length) override;
  uint16_t Inspect(const char* name, NameKind& kind) override;
  uint16_t CreateNew(const char* name, DosHandle& handle) override;
  uint16_t OpenOwn(const char* name, uint8_t mode, DosHandle& handle) override;
  uint16_t DeleteOwn(const char* name) override;
  uint16_t IdentifyOpen(DosHandle handle, FileIdentity& identity) override;
  uint16_t IdentifyName(const char* name, FileIdentity& identity) override;

 private:
  // The open file of a handle, or nullptr when the handle is not open.
  OpenFile* Find(DosHandle handle);
  // True while the table has room for one more file.
  bool HasRoom() const;
  // Enters an open descriptor in the first free entry; closes it when the
  // table is full. A regular file on a shared file system is read afresh
  // from the start: its cached pages may predate the lock that led here.
  // A file made new by this call has nothing cached to drop (st nullptr).
  uint16_t Enter(int fd, uint8_t access, bool regular, const struct stat* st, DosHandle& handle);
  // After a lock is taken: every open file on a shared file system is read
  // afresh, as it stands now that the lock is held.
  void ReadAfresh();
  // Open and OpenOwn.
  uint16_t OpenExistingFile(const char* name, uint8_t mode, bool own, DosHandle& handle);

  OpenFile files_[kHandleCount];
};

}  // namespace platform
