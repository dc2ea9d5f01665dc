// The operating system's file service, with the old platform's rules: names
// cut to 79 characters, backslashes, drive letters mapped to directories,
// letter case matched as the old file system did (a name whose part has no
// exact match and two or more that differ only in letter case is refused
// with error 2 or 3), rename that never overwrites, the read-only attribute, access modes, and DOS error numbers.
//
// Every operation returns 0 on success or a DOS error number. The service in
// force is the Linux one unless a test installs a stand-in in its place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// DOS error numbers as the door sees them.
enum DosError : uint16_t {
  kDosOk = 0,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosSharingViolation = 32,
  kDosReadFault = 100,   // read past the end, disk read error
  kDosWriteFault = 101,  // disk write error, disk full included
  kDosFileNotOpen = 103,
};

// Further DOS error numbers that the file service gives.
enum DosFileError : uint16_t {
  kDosInvalidAccess = 12,   // an open mode whose access or sharing code is unknown
  kDosNotSameDevice = 17,   // a rename from one file system to another
  kDosSeekError = 25,       // a seek to before the start or past 4 GiB
  kDosLockViolation = 33,   // a byte range lock the system could not take
  kDosFileExists = 80,      // a create of a new file where a name already stands
};

// What stands at a name itself, a symbolic link not followed.
enum class NameKind : uint8_t { None, File, Directory, Link, Other };

using DosHandle = int16_t;

// Which file a name or an open handle stands for: two are equal only for
// the same file.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Open mode byte: bits 0-2 the access, bits 4-6 the sharing mode.
enum DosOpenMode : uint8_t {
  kOpenRead = 0x00,
  kOpenWrite = 0x01,
  kOpenReadWrite = 0x02,
  kShareCompatibility = 0x00,
  kShareDenyAll = 0x10,
  kShareDenyWrite = 0x20,
  kShareDenyRead = 0x30,
  kShareDenyNone = 0x40,
  // Beyond the old platform (its reserved bit 3): every write of the open
  // file goes at the file's end as it stands on disk at that moment, never
  // at a position, so that appends by nodes on several machines never land
  // on each other's bytes, whatever a node's view of the size.
  kOpenAppending = 0x08,
};

// File attribute bits (INT 21h function 43h).
enum DosAttribute : uint16_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolumeLabel = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

enum class SeekOrigin : uint8_t { Start = 0, Current = 1, End = 2 };

// The file service. One instance is in force at a time.
class FileService {
 public:
  virtual ~FileService() = default;

  // Opens an existing file in the given open mode (access and sharing).
  virtual uint16_t Open(const char* name, uint8_t mode, DosHandle& handle) = 0;
  // Creates a new empty file, replacing one of the same name (letter case
  // matched as for open), and opens it for reading and writing.
  virtual uint16_t Create(const char* name, uint16_t attributes, DosHandle& handle) = 0;
  // Reads up to count bytes at the file position; done is 0 at the end.
  virtual uint16_t Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) = 0;
  // Writes count bytes at the file position. A count of 0 cuts the file at
  // the position, as on the old platform.
  virtual uint16_t Write(DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) = 0;
  // Moves the file position; position is the new offset from the start.
  virtual uint16_t Seek(DosHandle handle, int32_t offset, SeekOrigin origin, uint32_t& position) = 0;
  virtual uint16_t Close(DosHandle handle) = 0;
  // Renames a file; fails when the new name exists.
  virtual uint16_t Rename(const char* from, const char* to) = 0;
  virtual uint16_t Delete(const char* name) = 0;
  virtual uint16_t GetAttributes(const char* name, uint16_t& attributes) = 0;

  // Beyond the old platform's calls: lasting writes, and locks between the
  // door's copies on several nodes.

  // Puts the file's data and size on disk (the old platform's commit call).
  virtual uint16_t Commit(DosHandle handle) = 0;
  // Puts the directory entry of the named file on disk (after a create,
  // rename or delete in that directory).
  virtual uint16_t CommitDirectory(const char* name) = 0;
  // Takes an exclusive lock on a byte range of the open file, waiting for
  // another holder to let go. Once it is held, what any open file of the
  // door reads comes from the file as it stands then, never from pages a
  // network file system cached before the lock. The lock belongs to the open file and goes
  // when it is closed or the process ends; it is a POSIX record lock of the
  // open file description, which network file systems carry. The wait is
  // bounded (see lock_wait.h) and ends at once on a stop signal or a
  // hang-up of the caller; then the answer is error 33 and nothing is held.
  virtual uint16_t LockRange(DosHandle handle, uint32_t offset, uint32_t length) = 0;
  virtual uint16_t UnlockRange(DosHandle handle, uint32_t offset, uint32_t length) = 0;
  // LockRange without the wait: error 33 at once while another holds the range.
  virtual uint16_t TryLockRange(DosHandle handle, uint32_t offset, uint32_t length) = 0;

  // The door's own files (journals, backups, lock files, kept deliveries):
  // never reached through a symbolic link, and the door's to remove
  // whatever mode they took.

  // What stands at the name itself, a link not followed; None when nothing.
  virtual uint16_t Inspect(const char* name, NameKind& kind) = 0;
  // Makes a new empty file, open for reading and writing, where nothing
  // stands: error 80 when anything does, a link included (the old
  // platform's create-new call).
  virtual uint16_t CreateNew(const char* name, DosHandle& handle) = 0;
  // Opens an existing regular file as Open does, but never through a link:
  // a link, a directory or a device at the name is error 5. The read-only
  // attribute does not refuse it: the door's own files are its to write.
  virtual uint16_t OpenOwn(const char* name, uint8_t mode, DosHandle& handle) = 0;
  // Removes the name, a file or a link itself, whatever the file's mode; a
  // directory is refused with error 5.
  virtual uint16_t DeleteOwn(const char* name) = 0;
  // The file an open handle reads, and the file a name stands for now, so
  // that a reader that takes no lock can tell whether the file it read is
  // still the one under the name. A service that cannot tell answers error
  // 5, and its callers take the lock instead.
  virtual uint16_t IdentifyOpen(DosHandle /*handle*/, FileIdentity& identity) {
    identity = FileIdentity{};
    return kDosAccessDenied;
  }
  virtual uint16_t IdentifyName(const char* /*name*/, FileIdentity& identity) {
    identity = FileIdentity{};
    return kDosAccessDenied;
  }
};

// The last call of the Linux file service that failed, for the sysop's
// report: its error, the host path it was about, and the system's cause in
// words ("Permission denied", "the file is read-only"). error is 0 when no
// call has failed among the last few.
struct FileFailure {
  uint16_t error = 0;
  std::string path;
  std::string cause;
};
FileFailure LastFileFailure();

// The service in force.
FileService& Files();
// Installs a service in place of the one in force; nullptr puts the Linux
// service back. The caller keeps ownership.
void InstallFileService(FileService* service);

// Turns a DOS file name into the host path the Linux service uses: the cut
// to 79 characters, backslashes, the drive mapping (setting DOS_DRIVE_X, else
// the root), and each part matched without regard to letter case when the
// exact name does not exist. A part that matches nothing keeps its spelling.
std::string HostPath(const char* dosName);

// The host path of a DOS name as HostPath gives it, made absolute from the
// current directory: the path a sysop's report names.
std::string AbsoluteHostPath(const char* dosName);

// Resolves a DOS name once for a whole operation: the answer is the name of
// the file the DOS name stands for now, links followed to their final
// target, which every call of the file service then takes exactly as it
// is (no cut, no drive, no letter case matching), so that a file renamed
// away and made anew under that name is the same file again. A link whose
// target is missing resolves to the target, so that a create makes it.
// Error 2 or 3 when a part of the name has two or more matches that differ
// only in letter case; conflict, when given, then names two of them.
uint16_t ResolveFileName(const char* dosName, std::string& resolved, std::string* conflict = nullptr);

// The name of another file in the directory of a resolved name (a backup or
// a lock beside the file a link leads to); the leaf is taken as written.
std::string SiblingName(const std::string& resolved, std::string_view leaf);

// The host path of a resolved name, for reports; any other name as given.
std::string ShownName(const std::string& name);
// The resolved name of a host path that ShownName gave for one.
std::string AsResolvedName(const std::string& hostPath);

// A resolved name as a path from the directory of another resolved name
// (of a record kept beside it), and back: a record that names files by the
// way from its own directory still names them after the tree is mounted or
// restored at another place, as another machine of a BBS may mount it.
std::string NameFromBeside(const std::string& resolved, const std::string& beside);
std::string NameSeenFromBeside(const std::string& fromBeside, const std::string& beside);

// The type of file system that holds the named file (or, when it is not
// there, its directory) as the mount table gives it ("nfs4",
// "fuse.glusterfs"), when that is a network or FUSE file system that other
// machines may share; empty for a local one.
std::string SharedFileSystemOf(const char* dosName);

// The first drive setting (DOS_DRIVE_A to DOS_DRIVE_Z) that names no
// existing directory, as a message naming the setting; empty when every one
// that is set can be used.
std::string DriveSettingProblem();

}  // namespace platform
