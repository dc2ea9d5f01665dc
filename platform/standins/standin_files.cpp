// The fault-injecting file service for tests.
#include "platform/standins/standin_files.h"

#include "platform/linux/linux_files.h"

namespace platform {
namespace {

// The letter in upper case when it is an ASCII letter, else unchanged.
char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// True when the text occurs in the name, ASCII letter case ignored.
bool HoldsIgnoringCase(const std::string& name, const std::string& text) {
  if (text.size() > name.size()) return false;
  for (size_t at = 0; at + text.size() <= name.size(); ++at) {
    size_t i = 0;
    while (i < text.size() && UpperAscii(name[at + i]) == UpperAscii(text[i])) ++i;
    if (i == text.size()) return true;
  }
  return false;
}

}  // namespace

// The table is indexed by the enumerator's number, so its entries must stand in the order in which
// FileOperation numbers them; a new operation needs its name at the same place. A value past the
// end gives "?".
const char* FileOperationName(FileOperation operation) {
  static const char* const kNames[] = {
      "Open",   "Create",        "Read",   "Write",           "Seek",      "Close",      "Rename",
      "Delete", "GetAttributes", "Commit", "CommitDirectory", "LockRange", "UnlockRange",
      "TryLockRange", "Inspect", "CreateNew", "OpenOwn", "DeleteOwn",
  };
  const size_t index = static_cast<size_t>(operation);
  return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "?";
}

FaultyFileService::FaultyFileService() : inner_(LinuxFiles()) {}

FaultyFileService::FaultyFileService(FileService& inner) : inner_(inner) {}

// Arms a single fault, counted from the operations already begun: with count_ at 5, n = 2 sets
// failAt_ to 7, the second operation from now. Zero or a negative n disarms it, as 0 in failAt_
// means no fault is pending. A second call replaces the first.
void FaultyFileService::FailOperation(int n, uint16_t error) {
  failAt_ = n > 0 ? count_ + n : 0;
  failError_ = error;
}

// Unlike the single fault, a rule goes on failing each matching operation until ClearFaults.
void FaultyFileService::FailWhere(FileOperation operation, const std::string& nameText,
                                  uint16_t error) {
  rules_.push_back(FailRule{operation, nameText, error});
}

// The count, the log and the names of open handles stay, so a later FailOperation still counts
// from the right place and open files can still be matched by name.
void FaultyFileService::ClearFaults() {
  failAt_ = 0;
  failError_ = 0;
  rules_.clear();
}

// Reads the log, so operations that an injected fault stopped are counted too.
int FaultyFileService::countOf(FileOperation operation) const {
  int count = 0;
  for (const FileOperationRecord& record : log_) {
    if (record.operation == operation) ++count;
  }
  return count;
}

// The first half of each operation: counts it and answers the error to inject, or kDosOk to let it
// through. The single fault goes before the rules, and among the rules the first one added that
// matches decides. A rule whose own error is kDosOk therefore lets its operation through and
// shields it from later rules.
uint16_t FaultyFileService::Begin(FileOperation operation, const std::string& name) {
  ++count_;
  if (failAt_ != 0 && count_ == failAt_) {
    // Disarmed before it is reported, so a retry of the same operation goes through unless a rule
    // stops it.
    failAt_ = 0;
    return failError_;
  }
  for (const FailRule& rule : rules_) {
    if (rule.operation == operation && HoldsIgnoringCase(name, rule.nameText)) return rule.error;
  }
  return kDosOk;
}

// The second half of each operation: records the result the caller is about to get, injected or
// real, and hands it back.
uint16_t FaultyFileService::Finish(FileOperation operation, const std::string& name,
                                   DosHandle handle, uint16_t result, const std::string& newName) {
  log_.push_back(FileOperationRecord{operation, name, newName, handle, result});
  return result;
}

// Looks up without adding an entry; a handle not opened through this service gets an empty name.
std::string FaultyFileService::NameOf(DosHandle handle) const {
  const auto found = names_.find(handle);
  return found != names_.end() ? found->second : std::string();
}

uint16_t FaultyFileService::Open(const char* name, uint8_t mode, DosHandle& handle) {
  // Set before anything can fail, so after an injected fault both the caller and the log hold -1.
  handle = -1;
  uint16_t result = Begin(FileOperation::Open, name);
  if (result == kDosOk) {
    result = inner_.Open(name, mode, handle);
    // Remembered because later calls bring only the handle, while the rules match on names. A
    // handle number used again takes the new file's name.
    if (result == kDosOk) names_[handle] = name;
  }
  return Finish(FileOperation::Open, name, handle, result);
}

uint16_t FaultyFileService::Create(const char* name, uint16_t attributes, DosHandle& handle) {
  handle = -1;
  uint16_t result = Begin(FileOperation::Create, name);
  if (result == kDosOk) {
    result = inner_.Create(name, attributes, handle);
    if (result == kDosOk) names_[handle] = name;
  }
  return Finish(FileOperation::Create, name, handle, result);
}

uint16_t FaultyFileService::Read(DosHandle handle, void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  const std::string name = NameOf(handle);
  uint16_t result = Begin(FileOperation::Read, name);
  if (result == kDosOk) result = inner_.Read(handle, buffer, count, done);
  return Finish(FileOperation::Read, name, handle, result);
}

uint16_t FaultyFileService::Write(DosHandle handle, const void* buffer, uint16_t count,
                                  uint16_t& done) {
  done = 0;
  const std::string name = NameOf(handle);
  // An injected fault stops the whole write: the inner service is not called and done stays 0, so
  // no part of the buffer is written.
  uint16_t result = Begin(FileOperation::Write, name);
  if (result == kDosOk) result = inner_.Write(handle, buffer, count, done);
  return Finish(FileOperation::Write, name, handle, result);
}

uint16_t FaultyFileService::Seek(DosHandle handle, int32_t offset, SeekOrigin origin,
                                 uint32_t& position) {
  const std::string name = NameOf(handle);
  uint16_t result = Begin(FileOperation::Seek, name);
  if (result == kDosOk) result = inner_.Seek(handle, offset, origin, position);
  return Finish(FileOperation::Seek, name, handle, result);
}

uint16_t FaultyFileService::Close(DosHandle handle) {
  const std::string name = NameOf(handle);
  const uint16_t fault = Begin(FileOperation::Close, name);
  // Closed even when a fault is injected, so that the test does not leak the inner handle; the
  // caller still sees the fault, which goes before the real result.
  const uint16_t result = inner_.Close(handle);
  names_.erase(handle);
  return Finish(FileOperation::Close, name, handle, fault != kDosOk ? fault : result);
}

uint16_t FaultyFileService::Rename(const char* from, const char* to) {
  // Rules are matched against the old name only; the new one just goes into the log.
  uint16_t result = Begin(FileOperation::Rename, from);
  if (result == kDosOk) result = inner_.Rename(from, to);
  // A file open under the old name is the file of the new one now.
  if (result == kDosOk) {
    // Several handles may be open on the same file, so all are checked. The comparison is of the
    // whole name, letter case included, unlike that of the rules.
    for (auto& [handle, name] : names_) {
      if (name == from) name = to;
    }
  }
  return Finish(FileOperation::Rename, from, -1, result, to);
}

uint16_t FaultyFileService::Delete(const char* name) {
  uint16_t result = Begin(FileOperation::Delete, name);
  if (result == kDosOk) result = inner_.Delete(name);
  return Finish(FileOperation::Delete, name, -1, result);
}

uint16_t FaultyFileService::GetAttributes(const char* name, uint16_t& attributes) {
  attributes = 0;
  uint16_t result = Begin(FileOperation::GetAttributes, name);
  if (result == kDosOk) result = inner_.GetAttributes(name, attributes);
  return Finish(FileOperation::GetAttributes, name, -1, result);
}

uint16_t FaultyFileService::Commit(DosHandle handle) {
  const std::string name = NameOf(handle);
  uint16_t result = Begin(FileOperation::Commit, name);
  if (result == kDosOk) result = inner_.Commit(handle);
  return Finish(FileOperation::Commit, name, handle, result);
}

uint16_t FaultyFileService::CommitDirectory(const char* name) {
  uint16_t result = Begin(FileOperation::CommitDirectory, name);
  if (result == kDosOk) result = inner_.CommitDirectory(name);
  return Finish(FileOperation::CommitDirectory, name, -1, result);
}

uint16_t FaultyFileService::LockRange(DosHandle handle, uint32_t offset, uint32_t length) {
  const std::string name = NameOf(handle);
  uint16_t result = Begin(FileOperation::LockRange, name);
  if (result == kDosOk) result = inner_.LockRange(handle, offset, length);
  return Finish(FileOperation::LockRange, name, handle, result);
}

uint16_t FaultyFileService::UnlockRange(DosHandle handle, uint32_t offset, uint32_t length) {
  const std::string name = NameOf(handle);
  // An injected fault leaves the range as it was in the inner service, so a lock held there stays
  // held.
  uint16_t result = Begin(FileOperation::UnlockRange, name);
  if (result == kDosOk) result = inner_.UnlockRange(handle, offset, length);
  return Finish(FileOperation::UnlockRange, name, handle, result);
}

uint16_t FaultyFileService::TryLockRange(DosHandle handle, uint32_t offset, uint32_t length) {
  const std::string name = NameOf(handle);
  uint16_t result = Begin(FileOperation::TryLockRange, name);
  if (result == kDosOk) result = inner_.TryLockRange(handle, offset, length);
  return Finish(FileOperation::TryLockRange, name, handle, result);
}

uint16_t FaultyFileService::Inspect(const char* name, NameKind& kind) {
  kind = NameKind::None;
  uint16_t result = Begin(FileOperation::Inspect, name);
  if (result == kDosOk) result = inner_.Inspect(name, kind);
  return Finish(FileOperation::Inspect, name, -1, result);
}

uint16_t FaultyFileService::CreateNew(const char* name, DosHandle& handle) {
  handle = -1;
  // Counted as an operation of its own: a rule for Create does not touch it, just as one for Open
  // does not touch OpenOwn.
  uint16_t result = Begin(FileOperation::CreateNew, name);
  if (result == kDosOk) {
    result = inner_.CreateNew(name, handle);
    if (result == kDosOk) names_[handle] = name;
  }
  return Finish(FileOperation::CreateNew, name, handle, result);
}

uint16_t FaultyFileService::OpenOwn(const char* name, uint8_t mode, DosHandle& handle) {
  handle = -1;
  uint16_t result = Begin(FileOperation::OpenOwn, name);
  if (result == kDosOk) {
    result = inner_.OpenOwn(name, mode, handle);
    if (result == kDosOk) names_[handle] = name;
  }
  return Finish(FileOperation::OpenOwn, name, handle, result);
}

uint16_t FaultyFileService::DeleteOwn(const char* name) {
  uint16_t result = Begin(FileOperation::DeleteOwn, name);
  if (result == kDosOk) result = inner_.DeleteOwn(name);
  return Finish(FileOperation::DeleteOwn, name, -1, result);
}

// The service in place is noted before the new one is installed, with null standing for the Linux
// files. Nested scopes must end in reverse order, or an earlier service is put back too soon.
ScopedFileService::ScopedFileService(FileService& service)
    : previous_(&Files() == &LinuxFiles() ? nullptr : &Files()) {
  InstallFileService(&service);
}

ScopedFileService::~ScopedFileService() { InstallFileService(previous_); }

}  // namespace platform
