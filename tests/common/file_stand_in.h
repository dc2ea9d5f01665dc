// A file service for tests that passes every call through to the Linux one,
// except those chosen to fail (answering with a set error) or to come up
// short; it also remembers the open mode it was last asked for.
#pragma once

#include <cstdint>

#include "platform/dos_files.h"
#include "platform/linux/linux_files.h"

// The calls of the file service, as bits for ScriptedFiles::failing.
enum FileCall : uint32_t {
  kCallOpen = 1u << 0,
  kCallCreate = 1u << 1,
  kCallRead = 1u << 2,
  kCallWrite = 1u << 3,
  kCallSeek = 1u << 4,
  kCallClose = 1u << 5,
  kCallRename = 1u << 6,
  kCallDelete = 1u << 7,
  kCallCommit = 1u << 8,
  kCallCommitDirectory = 1u << 9,
};

// Passes calls to the Linux service unless scripted otherwise.
class ScriptedFiles : public platform::FileService {
 public:
  uint32_t failing = 0;       // FileCall bits of the calls that fail
  uint16_t error = 0;         // what a failing call answers
  bool shortWrites = false;   // a write succeeds but writes one byte less
  uint8_t lastOpenMode = 0xFF;

  uint16_t Open(const char* name, uint8_t mode, platform::DosHandle& handle) override {
    lastOpenMode = mode;
    if (failing & kCallOpen) return error;
    return platform::LinuxFiles().Open(name, mode, handle);
  }
  uint16_t Create(const char* name, uint16_t attributes, platform::DosHandle& handle) override {
    if (failing & kCallCreate) return error;
    return platform::LinuxFiles().Create(name, attributes, handle);
  }
  uint16_t Read(platform::DosHandle handle, void* buffer, uint16_t count, uint16_t& done) override {
    if (failing & kCallRead) return error;
    return platform::LinuxFiles().Read(handle, buffer, count, done);
  }
  uint16_t Write(platform::DosHandle handle, const void* buffer, uint16_t count, uint16_t& done) override {
    if (failing & kCallWrite) return error;
    if (shortWrites && count > 0) return platform::LinuxFiles().Write(handle, buffer, count - 1, done);
    return platform::LinuxFiles().Write(handle, buffer, count, done);
  }
  uint16_t Seek(platform::DosHandle handle, int32_t offset, platform::SeekOrigin origin,
                uint32_t& position) override {
    if (failing & kCallSeek) return error;
    return platform::LinuxFiles().Seek(handle, offset, origin, position);
  }
  uint16_t Close(platform::DosHandle handle) override {
    if (failing & kCallClose) return error;
    return platform::LinuxFiles().Close(handle);
  }
  uint16_t Rename(const char* from, const char* to) override {
    if (failing & kCallRename) return error;
    return platform::LinuxFiles().Rename(from, to);
  }
  uint16_t Delete(const char* name) override {
    if (failing & kCallDelete) return error;
    return platform::LinuxFiles().Delete(name);
  }
  uint16_t GetAttributes(const char* name, uint16_t& attributes) override {
    return platform::LinuxFiles().GetAttributes(name, attributes);
  }
  uint16_t Commit(platform::DosHandle handle) override {
    if (failing & kCallCommit) return error;
    return platform::LinuxFiles().Commit(handle);
  }
  uint16_t CommitDirectory(const char* name) override {
    if (failing & kCallCommitDirectory) return error;
    return platform::LinuxFiles().CommitDirectory(name);
  }
  uint16_t LockRange(platform::DosHandle handle, uint32_t offset, uint32_t length) override {
    return platform::LinuxFiles().LockRange(handle, offset, length);
  }
  uint16_t UnlockRange(platform::DosHandle handle, uint32_t offset, uint32_t length) override {
    return platform::LinuxFiles().UnlockRange(handle, offset, length);
  }
  uint16_t TryLockRange(platform::DosHandle handle, uint32_t offset, uint32_t length) override {
    return platform::LinuxFiles().TryLockRange(handle, offset, length);
  }
  uint16_t Inspect(const char* name, platform::NameKind& kind) override {
    return platform::LinuxFiles().Inspect(name, kind);
  }
  uint16_t CreateNew(const char* name, platform::DosHandle& handle) override {
    if (failing & kCallCreate) return error;
    return platform::LinuxFiles().CreateNew(name, handle);
  }
  uint16_t OpenOwn(const char* name, uint8_t mode, platform::DosHandle& handle) override {
    lastOpenMode = mode;
    if (failing & kCallOpen) return error;
    return platform::LinuxFiles().OpenOwn(name, mode, handle);
  }
  uint16_t DeleteOwn(const char* name) override {
    if (failing & kCallDelete) return error;
    return platform::LinuxFiles().DeleteOwn(name);
  }
};
