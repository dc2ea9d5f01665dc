// A file service for tests: every call goes on to another service (the Linux
// one unless told otherwise), is counted and logged, and can be made to fail
// with a chosen DOS error, so that tests can reach the door's handling of
// file errors that real files seldom give.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/dos_files.h"

namespace platform {

// The calls of the file service, as the stand-in counts and logs them.
enum class FileOperation : uint8_t {
  Open,
  Create,
  Read,
  Write,
  Seek,
  Close,
  Rename,
  Delete,
  GetAttributes,
  Commit,
  CommitDirectory,
  LockRange,
  UnlockRange,
  TryLockRange,
  Inspect,
  CreateNew,
  OpenOwn,
  DeleteOwn,
};

// The name of a call ("Open", "Write"), for test messages.
const char* FileOperationName(FileOperation operation);

// One call as the stand-in saw it.
struct FileOperationRecord {
  FileOperation operation = FileOperation::Open;
  // The file name; for a call on a handle, the name the handle was opened
  // with; for a rename, the old name.
  std::string name;
  std::string newName;    // a rename's new name; else empty
  DosHandle handle = -1;  // the handle used or given out; -1 when none
  uint16_t result = 0;    // what the call returned
};

// Passes file calls through, counting and logging them, and fails those it
// was told to fail. A failed call does not reach the service below, with one
// exception: a failed Close still closes the handle there, so that no file
// stays open behind the test's back.
class FaultyFileService : public FileService {
 public:
  FaultyFileService();  // on top of LinuxFiles()
  explicit FaultyFileService(FileService& inner);
  // Not copied: a copy would share the handles below without their names.
  // To stack one stand-in on another, pass it as a FileService&.
  FaultyFileService(const FaultyFileService&) = delete;
  FaultyFileService& operator=(const FaultyFileService&) = delete;

  // The n-th call from now (1 the next one) fails with the error; 0 never.
  void FailOperation(int n, uint16_t error);
  // Every call of that kind whose name holds the text (ASCII letter case
  // ignored; the empty text holds in every name) fails with the error, until
  // ClearFaults().
  void FailWhere(FileOperation operation, const std::string& nameText, uint16_t error);
  // Forgets every failure still to come.
  void ClearFaults();

  // Calls made since the start, failed ones included.
  int operationCount() const { return count_; }
  // The calls of one kind in the log.
  int countOf(FileOperation operation) const;
  // Every call since the start or the last ClearLog(), oldest first.
  const std::vector<FileOperationRecord>& log() const { return log_; }
  void ClearLog() { log_.clear(); }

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

 private:
  // A standing order to fail calls of one kind on matching names.
  struct FailRule {
    FileOperation operation;
    std::string nameText;
    uint16_t error;
  };

  // Counts a call and gives the error it is to fail with, or 0.
  uint16_t Begin(FileOperation operation, const std::string& name);
  // Logs a finished call and hands its result back.
  uint16_t Finish(FileOperation operation, const std::string& name, DosHandle handle,
                  uint16_t result, const std::string& newName = "");
  // The name a handle was opened with; empty for one the stand-in did not open.
  std::string NameOf(DosHandle handle) const;

  FileService& inner_;
  int count_ = 0;
  int failAt_ = 0;  // the count of the call to fail; 0 none
  uint16_t failError_ = 0;
  std::vector<FailRule> rules_;
  std::vector<FileOperationRecord> log_;
  std::map<DosHandle, std::string> names_;
};

// Puts a file service in force for the life of the object and the one that
// was in force before back afterwards.
class ScopedFileService {
 public:
  explicit ScopedFileService(FileService& service);
  ~ScopedFileService();
  ScopedFileService(const ScopedFileService&) = delete;
  ScopedFileService& operator=(const ScopedFileService&) = delete;

 private:
  FileService* previous_;
};

}  // namespace platform
