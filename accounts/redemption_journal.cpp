// The redemption journal's layout and its lasting writes.
#include "accounts/redemption_journal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "accounts/little_endian.h"
#include "platform/dos_files.h"

namespace {

constexpr char kMagic[8] = {'M', 'O', 'R', 'V', 'J', 'N', 'L', '\x1a'};
constexpr uint8_t kVersion = 1;
// Linux paths are at most 4096 bytes with their end.
constexpr size_t kNameRoom = 4096;

// The record on disk. Every field is bytes, so the layout has no padding.
struct JournalBlock {
  char magic[8];
  uint8_t version;
  uint8_t stage;  // left out of the checksum: it changes in place
  uint8_t kind;
  // Kept as the number of its enum value, like stage and kind, so renumbering those enums would
  // change what journals already on disk mean.
  uint8_t method;
  uint8_t idLength;
  char id[7];
  uint8_t nameLength;
  char callerName[35];
  Le32 userRecord;
  Le32 oldLength;
  Le32 deliveredSize;
  Le32 deliveredPrint;
  Le16 fileNameLength;
  char fileName[kNameRoom];
  UserRecord after;
  Le32 checksum;
};

// The fields before the file name take 74 bytes, so the block is 74 + 4096 + 1567 + 4 = 5741
// bytes, which still fits the 16-bit counts used to read and write it.
static_assert(sizeof(JournalBlock) == 8 + 4 + 8 + 36 + 4 + 4 + 8 + 2 + kNameRoom + kUserRecordSize + 4);
// Comes to 9, after the eight magic bytes and the version. MarkJournalStage writes at this offset
// and ChecksumOf skips it, so both must use the same constant.
constexpr uint32_t kStageOffset = offsetof(JournalBlock, stage);
constexpr size_t kCheckedLength = offsetof(JournalBlock, checksum);

// CRC-32 (the polynomial of zip and Ethernet); the byte at `skip`, if any,
// counts as 0.
uint32_t Crc32(const uint8_t* bytes, size_t count, size_t skip = SIZE_MAX) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    // A skipped byte still goes through the eight shifts below as a 0, so every later byte keeps
    // its place in the sum whatever the stage holds.
    crc ^= i == skip ? 0 : bytes[i];
    // The mask 0 - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the
    // polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The checksum of the block but its stage.
uint32_t ChecksumOf(const JournalBlock& block) {
  return Crc32(reinterpret_cast<const uint8_t*>(&block), kCheckedLength, kStageOffset);
}

// How much of a delivered list its fingerprint covers.
constexpr uint16_t kPrintPiece = 8192;

// The checksum says nothing about the stage, so this range, the values of JournalStage, is the
// only test that byte gets.
bool ValidStage(uint8_t stage) { return stage >= 1 && stage <= 3; }

// Writes the whole block at the file position.
uint16_t WriteAll(platform::DosHandle handle, const void* data, uint16_t size) {
  uint16_t done = 0;
  const uint16_t error = platform::Files().Write(handle, data, size, done);
  if (error != platform::kDosOk) return error;
  // A write can take fewer bytes than asked without an error, as DOS does on a full disk; that
  // counts as a write fault here.
  return done == size ? uint16_t{platform::kDosOk} : uint16_t{platform::kDosWriteFault};
}

// Closes the handle, keeping the first error.
uint16_t CloseKeeping(platform::DosHandle handle, uint16_t error) {
  // Closes even after a failure, so no handle is left open; the close's own error counts only when
  // nothing failed before it.
  const uint16_t closed = platform::Files().Close(handle);
  return error != platform::kDosOk ? error : closed;
}

}  // namespace

uint16_t FingerprintFile(const std::string& name, uint32_t& size, uint32_t& print) {
  size = 0;
  print = 0;
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  uint16_t error = service.Open(name.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle);
  if (error != platform::kDosOk) return error;
  // The position reached by seeking to the end is the file's size; the next seek goes back so that
  // the piece is read from byte 0.
  error = service.Seek(handle, 0, platform::SeekOrigin::End, size);
  uint32_t position = 0;
  if (error == platform::kDosOk) error = service.Seek(handle, 0, platform::SeekOrigin::Start, position);
  uint8_t piece[kPrintPiece];
  uint16_t got = 0;
  uint16_t done = 0;
  while (error == platform::kDosOk && got < kPrintPiece) {
    error = service.Read(handle, piece + got, static_cast<uint16_t>(kPrintPiece - got), done);
    // End of file before the piece is full: a 100-byte file is summed over its 100 bytes, and an
    // empty one gives size 0 and print 0.
    if (done == 0) break;
    got = static_cast<uint16_t>(got + done);
  }
  print = Crc32(piece, got);
  return CloseKeeping(handle, error);
}

uint16_t WriteJournal(const ListFiles& files, const Journal& journal) {
  // Named by the way from the journal's own directory, so that a node that
  // mounts the door's tree at another place still finds the file.
  const std::string fileName =
      journal.fileName.empty() ? std::string() : platform::NameFromBeside(journal.fileName, files.journal);
  // Checked before any file is touched. It leaves at most 4095 characters, which fit both the
  // field and its 16-bit length, and ReadJournal accepts no more than that.
  if (fileName.size() >= kNameRoom) return platform::kDosPathNotFound;
  // Zeroed because the checksum also covers the unused ends of the text fields: the ID "ABC" is
  // stored as length 3, its letters and four zero bytes.
  JournalBlock block{};
  std::memcpy(block.magic, kMagic, sizeof kMagic);
  block.version = kVersion;
  block.stage = static_cast<uint8_t>(journal.stage);
  block.kind = static_cast<uint8_t>(journal.kind);
  block.method = static_cast<uint8_t>(journal.method);
  // Longer text is cut to the field, here 7 characters and below 35, so the copy can't run into
  // the next field.
  block.idLength = static_cast<uint8_t>(journal.id.size() < 7 ? journal.id.size() : 7);
  std::memcpy(block.id, journal.id.data(), block.idLength);
  block.nameLength = static_cast<uint8_t>(journal.callerName.size() < 35 ? journal.callerName.size() : 35);
  std::memcpy(block.callerName, journal.callerName.data(), block.nameLength);
  Store(block.userRecord, static_cast<uint32_t>(journal.userRecord));
  Store(block.oldLength, journal.oldLength);
  Store(block.deliveredSize, journal.deliveredSize);
  Store(block.deliveredPrint, journal.deliveredPrint);
  Store(block.fileNameLength, static_cast<uint16_t>(fileName.size()));
  std::memcpy(block.fileName, fileName.data(), fileName.size());
  block.after = journal.after;
  // Has to come after every other field is stored, since it sums all the bytes before it except
  // the stage.
  Store(block.checksum, ChecksumOf(block));

  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  uint16_t error = service.Create(files.journalTemp.c_str(), 0, handle);
  if (error != platform::kDosOk) return error;
  error = WriteAll(handle, &block, sizeof block);
  // The bytes must be on disk before the rename, or a power cut could leave the real name on an
  // incomplete block.
  if (error == platform::kDosOk) error = service.Commit(handle);
  error = CloseKeeping(handle, error);
  if (error == platform::kDosOk) error = service.Rename(files.journalTemp.c_str(), files.journal.c_str());
  if (error != platform::kDosOk) {
    // The delete's result is dropped so that the caller gets the error that stopped the write.
    service.Delete(files.journalTemp.c_str());
    return error;
  }
  // An error from here comes after the rename, so the journal already stands under its real name
  // although the call failed.
  return service.CommitDirectory(files.journal.c_str());
}

uint16_t MarkJournalStage(const ListFiles& files, JournalStage stage) {
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  uint16_t error = service.Open(files.journal.c_str(), platform::kOpenReadWrite | platform::kShareDenyNone, handle);
  if (error != platform::kDosOk) return error;
  uint32_t position = 0;
  error = service.Seek(handle, static_cast<int32_t>(kStageOffset), platform::SeekOrigin::Start, position);
  const uint8_t byte = static_cast<uint8_t>(stage);
  // One byte is either the old stage or the new one after a cut, and the checksum stays valid
  // without being rewritten.
  if (error == platform::kDosOk) error = WriteAll(handle, &byte, 1);
  if (error == platform::kDosOk) error = service.Commit(handle);
  return CloseKeeping(handle, error);
}

JournalState ReadJournal(const ListFiles& files, Journal& journal, uint16_t& error) {
  error = platform::kDosOk;
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  error = service.Open(files.journal.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle);
  // Only a missing file means no journal; another open error says nothing about its contents and
  // is answered as Damaged.
  if (error == platform::kDosFileNotFound) {
    error = platform::kDosOk;
    return JournalState::Absent;
  }
  if (error != platform::kDosOk) return JournalState::Damaged;
  JournalBlock block;
  uint16_t got = 0;
  uint16_t done = 0;
  auto* bytes = reinterpret_cast<char*>(&block);
  do {
    error = service.Read(handle, bytes + got, static_cast<uint16_t>(sizeof block - got), done);
    got = static_cast<uint16_t>(got + done);
  } while (error == platform::kDosOk && done != 0 && got < sizeof block);
  error = CloseKeeping(handle, error);
  if (error != platform::kDosOk) return JournalState::Damaged;
  const size_t nameLength = Value(block.fileNameLength);
  if (got != sizeof block || std::memcmp(block.magic, kMagic, sizeof kMagic) != 0 || block.version != kVersion ||
      !ValidStage(block.stage) || Value(block.checksum) != ChecksumOf(block) || block.idLength > 7 ||
      block.nameLength > 35 || nameLength >= kNameRoom || (block.kind != 10 && block.kind != 25)) {
    // The reads went well but the contents don't hold, so an error is set here: Damaged then comes
    // with a nonzero error on every path.
    error = platform::kDosReadFault;
    return JournalState::Damaged;
  }
  // The caller's journal is changed only from here on, once all checks have passed.
  journal.stage = static_cast<JournalStage>(block.stage);
  journal.kind = static_cast<ListKind>(block.kind);
  journal.method = static_cast<MergeMethod>(block.method);
  journal.id.assign(block.id, block.idLength);
  journal.callerName.assign(block.callerName, block.nameLength);
  // The cast brings back the sign: -1 is stored as FF FF FF FF and returns as -1.
  journal.userRecord = static_cast<int32_t>(Value(block.userRecord));
  journal.oldLength = Value(block.oldLength);
  journal.deliveredSize = Value(block.deliveredSize);
  journal.deliveredPrint = Value(block.deliveredPrint);
  journal.fileName.clear();
  // Turns the stored name, relative to the journal's directory, back into one this node can open;
  // an empty name stays empty.
  if (nameLength > 0) journal.fileName = platform::NameSeenFromBeside(std::string(block.fileName, nameLength), files.journal);
  journal.after = block.after;
  return JournalState::Present;
}

uint16_t DeleteJournal(const ListFiles& files) {
  const uint16_t error = platform::Files().Delete(files.journal.c_str());
  if (error != platform::kDosOk) return error;
  // Until the directory is on disk, a power cut could bring the deleted journal back, and the next
  // start would act on it again.
  return platform::Files().CommitDirectory(files.journal.c_str());
}
