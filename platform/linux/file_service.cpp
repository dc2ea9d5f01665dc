// The Linux file service's handle table, and the calls on an open handle
// that read, write, move and close it.
#include "platform/linux/file_service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/linux/file_errors.h"
#include "platform/linux/linux_files.h"
#include "platform/linux/shared_file_systems.h"

namespace platform {
namespace {

constexpr uint32_t kLargestPosition = 0xFFFFFFFFu;

}  // namespace

OpenFile* LinuxFileService::Find(DosHandle handle) {
  if (handle < kFirstHandle || handle >= kFirstHandle + kHandleCount) return nullptr;
  OpenFile& file = files_[handle - kFirstHandle];
  if (file.fd < 0) return nullptr;
  Calling(file.path);
  return &file;
}

bool LinuxFileService::HasRoom() const {
  for (const OpenFile& file : files_) {
    if (file.fd < 0) return true;
  }
  return false;
}

uint16_t LinuxFileService::Enter(int fd, uint8_t access, bool regular, const struct stat* st,
                                 DosHandle& handle) {
  const bool shared = regular && st != nullptr && OnSharedFileSystem(fd, st->st_dev);
  if (shared) DropCachedPages(fd);
  for (int i = 0; i < kHandleCount; ++i) {
    if (files_[i].fd < 0) {
      files_[i] = OpenFile{};
      files_[i].fd = fd;
      files_[i].access = access;
      files_[i].regular = regular;
      files_[i].shared = shared;
      files_[i].path = CallingPath();
      if (st != nullptr) {
        files_[i].identified = true;
        files_[i].identity = FileIdentity{static_cast<uint64_t>(st->st_dev), static_cast<uint64_t>(st->st_ino)};
        files_[i].sizeFresh = regular;
        files_[i].size = st->st_size;
      }
      handle = static_cast<DosHandle>(kFirstHandle + i);
      return kDosOk;
    }
  }
  close(fd);
  return Refused(kDosTooManyOpenFiles, "the door has too many files open");
}

void LinuxFileService::ReadAfresh() {
  for (OpenFile& file : files_) {
    file.sizeFresh = false;
    file.atEnd = false;
    if (file.fd >= 0 && file.shared) DropCachedPages(file.fd);
  }
}

uint16_t LinuxFileService::Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  file->sizeFresh = false;
  if (file->access == kOpenWrite) return kDosAccessDenied;
  if (file->atEnd) return kDosOk;
  char* bytes = static_cast<char*>(buffer);
  size_t total = 0;
  // A device answers what it has; a regular file is read until the count or its end.
  while (total < count) {
    const ssize_t got = read(file->fd, bytes + total, count - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      done = static_cast<uint16_t>(total);
      return DosErrorFor(errno, kDosReadFault);
    }
    total += static_cast<size_t>(got);
    file->atEnd = got == 0 && file->regular;
    if (got == 0 || !file->regular) break;
  }
  done = static_cast<uint16_t>(total);
  return kDosOk;
}

uint16_t LinuxFileService::Write(DosHandle handle, const void* buffer, uint16_t count,
                                 uint16_t& done) {
  done = 0;
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  file->sizeFresh = false;
  file->atEnd = false;
  if (file->access == kOpenRead) return kDosAccessDenied;
  if (count == 0) {
    if (!file->regular) return kDosOk;
    const off_t at = lseek(file->fd, 0, SEEK_CUR);
    if (at < 0 || ftruncate(file->fd, at) != 0) return DosErrorFor(errno, kDosWriteFault);
    return kDosOk;
  }
  const char* bytes = static_cast<const char*>(buffer);
  size_t total = 0;
  while (total < count) {
    const ssize_t put = write(file->fd, bytes + total, count - total);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      done = static_cast<uint16_t>(total);
      return put < 0 ? DosErrorFor(errno, kDosWriteFault) : uint16_t{kDosWriteFault};
    }
    total += static_cast<size_t>(put);
  }
  done = static_cast<uint16_t>(total);
  return kDosOk;
}

uint16_t LinuxFileService::Seek(DosHandle handle, int32_t offset, SeekOrigin origin,
                                uint32_t& position) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  off_t base = 0;
  file->atEnd = false;
  if (origin == SeekOrigin::Current) {
    base = lseek(file->fd, 0, SEEK_CUR);
    if (base < 0) return kDosSeekError;
  } else if (origin == SeekOrigin::End && file->sizeFresh) {
    base = file->size;
  } else if (origin == SeekOrigin::End) {
    struct stat st;
    if (fstat(file->fd, &st) != 0) return kDosSeekError;
    base = st.st_size;
  }
  const off_t target = base + offset;
  if (target < 0 || target > static_cast<off_t>(kLargestPosition)) return kDosSeekError;
  if (lseek(file->fd, target, SEEK_SET) < 0) return kDosSeekError;
  position = static_cast<uint32_t>(target);
  return kDosOk;
}

uint16_t LinuxFileService::Close(DosHandle handle) {
  OpenFile* file = Find(handle);
  if (file == nullptr) return kDosInvalidHandle;
  const int fd = file->fd;
  *file = OpenFile{};
  // Linux frees the descriptor even when close reports an error, so EINTR
  // must not lead to a second close.
  if (close(fd) != 0 && errno != EINTR) return DosErrorFor(errno, kDosWriteFault);
  return kDosOk;
}

FileService& LinuxFiles() {
  // Never destroyed, so that a file call made while the process ends still works.
  static LinuxFileService* const service = new LinuxFileService;
  return *service;
}

}  // namespace platform
