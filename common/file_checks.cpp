// The checked file operations and the open mode for record files.
#include "common/file_checks.h"

#include "common/stop_program.h"

namespace {

// Starts as read/write in compatibility mode; the drop file reader, the file
// display and the account upgrade change it when SHARE is there.
uint8_t recordOpenMode = platform::kOpenReadWrite | platform::kShareCompatibility;

}  // namespace

// The other checked operations pass their result through here, so after a call to one of them its
// caller can go on as if it had succeeded.
void CheckFile(uint16_t error, std::string_view where) {
  if (error != platform::kDosOk) StopOnFileError(error, where);
}

uint8_t RecordOpenMode() { return recordOpenMode; }

void SetRecordOpenMode(uint8_t mode) { recordOpenMode = mode; }

// The error is returned rather than checked, so a caller can handle a file that is absent or held
// by another node. The mode is the one set at the moment of the call; files already open keep
// theirs.
uint16_t OpenRecordFile(const char* name, platform::DosHandle& handle) {
  return platform::Files().Open(name, recordOpenMode, handle);
}

platform::DosHandle CreateRecordFile(const char* name, std::string_view where) {
  platform::DosHandle handle = -1;
  CheckFile(platform::Files().Create(name, 0, handle), where);
  return handle;
}

void ReadRecord(platform::DosHandle h, void* data, uint16_t size, std::string_view where) {
  uint16_t done = 0;
  CheckFile(platform::Files().Read(h, data, size, done), where);
  // A read that meets the file's end may report no error and a smaller count: 100 bytes of a
  // 128-byte record. The count is therefore tested separately, and a partial record stops the
  // program.
  if (done != size) StopOnFileError(platform::kDosReadFault, where);
}

void WriteRecord(platform::DosHandle h, const void* data, uint16_t size, std::string_view where) {
  // A write of 0 bytes would cut the file; writing nothing must not.
  if (size == 0) return;
  uint16_t done = 0;
  CheckFile(platform::Files().Write(h, data, size, done), where);
  // A short write can also come without an error code, so the count is compared here as well.
  if (done != size) StopOnFileError(platform::kDosWriteFault, where);
}

void SeekFile(platform::DosHandle h, uint32_t offset, std::string_view where) {
  uint32_t position = 0;
  // The service takes a signed offset, so offsets up to 2147483647 pass through the cast
  // unchanged.
  CheckFile(platform::Files().Seek(h, static_cast<int32_t>(offset), platform::SeekOrigin::Start, position),
            where);
}

uint32_t FileSize(platform::DosHandle h, std::string_view where) {
  platform::FileService& files = platform::Files();
  uint32_t position = 0;
  uint32_t size = 0;
  // A seek by 0 from the current position moves nothing and only reports where the file stands.
  CheckFile(files.Seek(h, 0, platform::SeekOrigin::Current, position), where);
  // The end's position is the size. The file position really moves there, so the seek back below
  // is needed before the next read or write.
  CheckFile(files.Seek(h, 0, platform::SeekOrigin::End, size), where);
  uint32_t back = 0;
  CheckFile(files.Seek(h, static_cast<int32_t>(position), platform::SeekOrigin::Start, back), where);
  return size;
}

void CloseFile(platform::DosHandle h, std::string_view where) { CheckFile(platform::Files().Close(h), where); }

void CommitFile(platform::DosHandle h, std::string_view where) { CheckFile(platform::Files().Commit(h), where); }

void RenameFile(const char* from, const char* to, std::string_view where) {
  CheckFile(platform::Files().Rename(from, to), where);
}

void DeleteFile(const char* name, std::string_view where) { CheckFile(platform::Files().Delete(name), where); }

void CommitDirectoryEntry(const char* name, std::string_view where) {
  CheckFile(platform::Files().CommitDirectory(name), where);
}
