// File operations whose failure the caller does not test. Each one that
// fails is an unexpected file error: the program stops with the error's
// number, reporting it with `where` (the file or the operation).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_files.h"

// Stops the program when error is nonzero.
void CheckFile(uint16_t error, std::string_view where);

// The program-wide open mode for record files; starts as 0x02 (read/write,
// compatibility mode) and stays until the next change.
uint8_t RecordOpenMode();
void SetRecordOpenMode(uint8_t mode);

// Opens an existing record file in RecordOpenMode(). The caller tests the
// result.
uint16_t OpenRecordFile(const char* name, platform::DosHandle& handle);
// Creates a new empty file in place of any of that name, open for reading
// and writing; the open mode for record files does not apply to it.
platform::DosHandle CreateRecordFile(const char* name, std::string_view where);

// Reads exactly size bytes at the file position; a short read is error 100.
void ReadRecord(platform::DosHandle h, void* data, uint16_t size, std::string_view where);
// Writes exactly size bytes at the file position; a short write is error 101.
void WriteRecord(platform::DosHandle h, const void* data, uint16_t size, std::string_view where);
// Moves the file position to offset bytes from the start.
void SeekFile(platform::DosHandle h, uint32_t offset, std::string_view where);
// The size of the open file; the file position is left where it was.
uint32_t FileSize(platform::DosHandle h, std::string_view where);
void CloseFile(platform::DosHandle h, std::string_view where);
// Puts the file's data and size on disk.
void CommitFile(platform::DosHandle h, std::string_view where);
// Renames; fails (and stops) when the new name exists.
void RenameFile(const char* from, const char* to, std::string_view where);
void DeleteFile(const char* name, std::string_view where);
// Puts the directory entry of the named file on disk, after a create,
// rename or delete that must outlast a crash.
void CommitDirectoryEntry(const char* name, std::string_view where);
