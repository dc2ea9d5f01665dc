// The journal's layout and its lasting writes.
#include "accounts/list_journal.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "accounts/little_endian.h"
#include "common/own_names.h"
#include "common/text_helpers.h"
#include "platform/dos_files.h"

namespace {

constexpr char kMagic[8] = {'M', 'O', 'R', 'V', 'J', 'N', 'L', '\x1a'};
constexpr uint8_t kVersion = 2;
// Linux paths are at most 4096 bytes with their end.
constexpr size_t kNameRoom = 4096;

// The block on disk. Every field is bytes, so the layout has no padding.
struct JournalBlock {
  char magic[8];           // 0
  uint8_t version;         // 8
  // The stage area, 9 to 19: changed in place by one write.
  uint8_t stage;           // 9
  uint8_t stagePad[2];     // 10
  Le32 logMark;            // 12
  Le32 stageSeal;          // 16: of the stage area and the block's checksum
  uint8_t operation;       // 20
  uint8_t kind;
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
  UserRecord before;
  UserRecord after;
  Le32 checksum;  // of every byte before it but the stage area
};

static_assert(sizeof(JournalBlock) == 20 + 4 + 7 + 36 + 16 + 2 + kNameRoom + 2 * kUserRecordSize + 4);
constexpr size_t kStageAreaStart = offsetof(JournalBlock, stage);
constexpr size_t kStageAreaEnd = offsetof(JournalBlock, operation);
static_assert(kStageAreaEnd <= 512, "the stage area lies in the first sector");

// The block an earlier version of the door wrote: no record as read, and a
// stage byte outside every check.
struct JournalBlockV1 {
  char magic[8];
  uint8_t version;
  uint8_t stage;
  uint8_t kind;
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

static_assert(sizeof(JournalBlockV1) == 5741);

// CRC-32 (the polynomial of zip and Ethernet), continued from `crc`; the
// bytes in [skipFrom, skipTo) count as 0.
uint32_t Crc32(const uint8_t* bytes, size_t count, size_t skipFrom = SIZE_MAX, size_t skipTo = SIZE_MAX,
               uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < count; ++i) {
    crc ^= (i >= skipFrom && i < skipTo) ? 0 : bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t ChecksumOf(const JournalBlock& block) {
  return Crc32(reinterpret_cast<const uint8_t*>(&block), offsetof(JournalBlock, checksum), kStageAreaStart,
               kStageAreaEnd);
}

// The seal of the stage area: its bytes up to the seal, then the checksum
// of the rest, so that a stage area is good only with the block it was
// written for.
uint32_t SealOf(const JournalBlock& block) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
  const uint32_t area = Crc32(bytes + kStageAreaStart, offsetof(JournalBlock, stageSeal) - kStageAreaStart);
  return Crc32(block.checksum.bytes, sizeof block.checksum.bytes, SIZE_MAX, SIZE_MAX, area);
}

// How much of a delivered list its fingerprint covers.
constexpr uint16_t kPrintPiece = 8192;

bool IsStage(uint8_t value) {
  for (const JournalStage stage : {JournalStage::Merging, JournalStage::Taken, JournalStage::Upgrading,
                                   JournalStage::Returning, JournalStage::Spending}) {
    if (value == static_cast<uint8_t>(stage)) return true;
  }
  return false;
}

// Writes the whole block at the file position.
uint16_t WriteAll(platform::DosHandle handle, const void* data, uint16_t size) {
  uint16_t done = 0;
  const uint16_t error = platform::Files().Write(handle, data, size, done);
  if (error != platform::kDosOk) return error;
  return done == size ? uint16_t{platform::kDosOk} : uint16_t{platform::kDosWriteFault};
}

// Closes the handle, keeping the first error.
uint16_t CloseKeeping(platform::DosHandle handle, uint16_t error) {
  const uint16_t closed = platform::Files().Close(handle);
  return error != platform::kDosOk ? error : closed;
}

// Why a journal that could not be opened is damaged.
std::string UnopenableWhy(const ListFiles& files, uint16_t error) {
  platform::NameKind kind = platform::NameKind::None;
  platform::Files().Inspect(files.journal.c_str(), kind);
  switch (kind) {
    case platform::NameKind::Directory: return "it is a directory";
    case platform::NameKind::Link: return "it is a symbolic link";
    case platform::NameKind::Other: return "it is no regular file";
    default: break;
  }
  return "it cannot be opened (error " + NumberText(error) + ")";
}

// The fields that a consume or a merge must hold together; empty when they
// do, else why not.
std::string InconsistencyOf(const Journal& journal) {
  if (journal.operation == JournalOperation::Merge) {
    if (journal.stage != JournalStage::Merging) return "a merge at a consume's stage";
    if (journal.method != MergeMethod::Append && journal.method != MergeMethod::Rewrite) return "a merge of no method";
    if (journal.fileName.empty() || !journal.id.empty()) return "a merge that names no delivered list";
    return "";
  }
  if (journal.stage == JournalStage::Merging) return "a consume at a merge's stage";
  if (journal.method != MergeMethod::None) return "a consume with a merge's method";
  if (journal.id.empty()) return "a consume of no ID";
  if ((journal.userRecord >= 0) != !journal.fileName.empty()) return "a consume whose caller's record is half named";
  return "";
}

// The fields both versions keep, in their own blocks.
template <typename Block>
JournalState ReadCommonFields(const Block& block, const ListFiles& files, Journal& journal, std::string& why) {
  const size_t nameLength = LittleEndianValue(block.fileNameLength);
  if (block.idLength > 7 || block.nameLength > 35 || nameLength >= kNameRoom) {
    why = "a length in it is out of range";
    return JournalState::Damaged;
  }
  if (block.kind != static_cast<uint8_t>(files.kind)) {
    why = "it is a journal of the $" + NumberText(block.kind) + " list";
    return JournalState::Damaged;
  }
  journal.kind = files.kind;
  journal.method = static_cast<MergeMethod>(block.method);
  journal.id.assign(block.id, block.idLength);
  journal.callerName.assign(block.callerName, block.nameLength);
  journal.userRecord = static_cast<int32_t>(LittleEndianValue(block.userRecord));
  journal.oldLength = LittleEndianValue(block.oldLength);
  journal.deliveredSize = LittleEndianValue(block.deliveredSize);
  journal.deliveredPrint = LittleEndianValue(block.deliveredPrint);
  journal.fileName.clear();
  if (nameLength > 0) {
    journal.fileName = platform::NameSeenFromBeside(std::string(block.fileName, nameLength), files.journal);
  }
  journal.after = block.after;
  journal.checksum = LittleEndianValue(block.checksum);
  return JournalState::Present;
}

JournalState DamagedBecause(std::string& why, std::string text) {
  why = std::move(text);
  return JournalState::Damaged;
}

JournalState ReadVersion2(const JournalBlock& block, const ListFiles& files, Journal& journal, std::string& why) {
  if (LittleEndianValue(block.checksum) != ChecksumOf(block)) return DamagedBecause(why, "its check fails");
  if (LittleEndianValue(block.stageSeal) != SealOf(block) || block.stagePad[0] != 0 || block.stagePad[1] != 0) {
    return DamagedBecause(why, "the check of its stage fails");
  }
  if (!IsStage(block.stage)) return DamagedBecause(why, "its stage is unknown");
  if (block.operation != static_cast<uint8_t>(JournalOperation::Consume) &&
      block.operation != static_cast<uint8_t>(JournalOperation::Merge)) {
    return DamagedBecause(why, "its operation is unknown");
  }
  if (ReadCommonFields(block, files, journal, why) != JournalState::Present) return JournalState::Damaged;
  journal.version = kVersion;
  journal.operation = static_cast<JournalOperation>(block.operation);
  journal.stage = static_cast<JournalStage>(block.stage);
  journal.logMark = LittleEndianValue(block.logMark);
  journal.before = block.before;
  const std::string inconsistent = InconsistencyOf(journal);
  if (!inconsistent.empty()) return DamagedBecause(why, "it describes " + inconsistent);
  return JournalState::Present;
}

// An earlier version's journal. Its stage byte had no check, so it is not
// read: the method tells a merge from a consume, and a redemption's record
// decides whether its upgrade was written.
JournalState ReadVersion1(const JournalBlockV1& block, const ListFiles& files, Journal& journal, std::string& why) {
  const uint32_t checksum = Crc32(reinterpret_cast<const uint8_t*>(&block), offsetof(JournalBlockV1, checksum),
                                  offsetof(JournalBlockV1, stage), offsetof(JournalBlockV1, stage) + 1);
  if (LittleEndianValue(block.checksum) != checksum) return DamagedBecause(why, "its check fails");
  if (block.method > 2) return DamagedBecause(why, "its method is unknown");
  if (ReadCommonFields(block, files, journal, why) != JournalState::Present) return JournalState::Damaged;
  journal.version = 1;
  journal.operation = journal.method == MergeMethod::None ? JournalOperation::Consume : JournalOperation::Merge;
  journal.before = block.after;
  // A consume paid for by a record may have reached it; one that pays for
  // nothing is undone.
  journal.stage = journal.operation == JournalOperation::Merge ? JournalStage::Merging
                  : journal.userRecord >= 0                    ? JournalStage::Upgrading
                                                               : JournalStage::Taken;
  const std::string inconsistent = InconsistencyOf(journal);
  if (!inconsistent.empty()) return DamagedBecause(why, "it describes " + inconsistent);
  return JournalState::Present;
}

}  // namespace

uint16_t FingerprintFile(const std::string& name, uint32_t& size, uint32_t& print) {
  size = 0;
  print = 0;
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  uint16_t error = service.Open(name.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle);
  if (error != platform::kDosOk) return error;
  error = service.Seek(handle, 0, platform::SeekOrigin::End, size);
  uint32_t position = 0;
  if (error == platform::kDosOk) error = service.Seek(handle, 0, platform::SeekOrigin::Start, position);
  uint8_t piece[kPrintPiece];
  uint16_t got = 0;
  uint16_t done = 0;
  while (error == platform::kDosOk && got < kPrintPiece) {
    error = service.Read(handle, piece + got, static_cast<uint16_t>(kPrintPiece - got), done);
    if (done == 0) break;
    got = static_cast<uint16_t>(got + done);
  }
  print = Crc32(piece, got);
  return CloseKeeping(handle, error);
}

uint16_t WriteJournal(const ListFiles& files, Journal& journal, platform::DosHandle* kept) {
  if (kept != nullptr) *kept = -1;
  // Named by the way from the journal's own directory, so that a node that
  // mounts the door's tree at another place still finds the file.
  const std::string fileName =
      journal.fileName.empty() ? std::string() : platform::NameFromBeside(journal.fileName, files.journal);
  if (fileName.size() >= kNameRoom) return platform::kDosPathNotFound;
  JournalBlock block{};
  std::memcpy(block.magic, kMagic, sizeof kMagic);
  block.version = kVersion;
  block.stage = static_cast<uint8_t>(journal.stage);
  StoreLittleEndian(block.logMark, journal.logMark);
  block.operation = static_cast<uint8_t>(journal.operation);
  block.kind = static_cast<uint8_t>(journal.kind);
  block.method = static_cast<uint8_t>(journal.method);
  block.idLength = static_cast<uint8_t>(journal.id.size() < 7 ? journal.id.size() : 7);
  std::memcpy(block.id, journal.id.data(), block.idLength);
  block.nameLength = static_cast<uint8_t>(journal.callerName.size() < 35 ? journal.callerName.size() : 35);
  std::memcpy(block.callerName, journal.callerName.data(), block.nameLength);
  StoreLittleEndian(block.userRecord, static_cast<uint32_t>(journal.userRecord));
  StoreLittleEndian(block.oldLength, journal.oldLength);
  StoreLittleEndian(block.deliveredSize, journal.deliveredSize);
  StoreLittleEndian(block.deliveredPrint, journal.deliveredPrint);
  StoreLittleEndian(block.fileNameLength, static_cast<uint16_t>(fileName.size()));
  std::memcpy(block.fileName, fileName.data(), fileName.size());
  block.before = journal.before;
  block.after = journal.after;
  StoreLittleEndian(block.checksum, ChecksumOf(block));
  StoreLittleEndian(block.stageSeal, SealOf(block));
  journal.version = kVersion;
  journal.checksum = LittleEndianValue(block.checksum);

  platform::FileService& service = platform::Files();
  // A temporary journal was never in force: a leftover is cleared.
  platform::DosHandle handle = -1;
  uint16_t error = CreateOwnFile(files.journalTemp.c_str(), handle);
  if (error == platform::kDosFileExists) {
    error = RemoveOwnFile(files.journalTemp.c_str());
    if (error == platform::kDosOk) error = CreateOwnFile(files.journalTemp.c_str(), handle);
  }
  if (error != platform::kDosOk) return error;
  error = WriteAll(handle, &block, sizeof block);
  if (error == platform::kDosOk) error = service.Commit(handle);
  // The open file stays the journal under its new name.
  if (error != platform::kDosOk || kept == nullptr) {
    error = CloseKeeping(handle, error);
    handle = -1;
  }
  if (error == platform::kDosOk) error = service.Rename(files.journalTemp.c_str(), files.journal.c_str());
  if (error == platform::kDosOk) error = service.CommitDirectory(files.journal.c_str());
  if (error != platform::kDosOk) {
    if (handle >= 0) service.Close(handle);
    service.DeleteOwn(files.journalTemp.c_str());
    return error;
  }
  if (kept != nullptr) *kept = handle;
  return platform::kDosOk;
}

uint16_t MarkJournalStage(const ListFiles& files, Journal& journal, JournalStage stage, uint32_t logMark,
                          platform::DosHandle kept) {
  JournalBlock block{};
  block.stage = static_cast<uint8_t>(stage);
  StoreLittleEndian(block.logMark, logMark);
  StoreLittleEndian(block.checksum, journal.checksum);
  StoreLittleEndian(block.stageSeal, SealOf(block));
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = kept;
  uint16_t error = platform::kDosOk;
  if (handle < 0) {
    error = service.OpenOwn(files.journal.c_str(), platform::kOpenReadWrite | platform::kShareDenyNone, handle);
    if (error != platform::kDosOk) return error;
  }
  uint32_t position = 0;
  error = service.Seek(handle, static_cast<int32_t>(kStageAreaStart), platform::SeekOrigin::Start, position);
  const auto* area = reinterpret_cast<const uint8_t*>(&block) + kStageAreaStart;
  if (error == platform::kDosOk) error = WriteAll(handle, area, kStageAreaEnd - kStageAreaStart);
  if (error == platform::kDosOk) error = service.Commit(handle);
  if (kept < 0) error = CloseKeeping(handle, error);
  if (error == platform::kDosOk) {
    journal.stage = stage;
    journal.logMark = logMark;
  }
  return error;
}

JournalState ReadJournal(const ListFiles& files, Journal& journal, uint16_t& error, std::string& why) {
  error = platform::kDosOk;
  why.clear();
  platform::FileService& service = platform::Files();
  platform::DosHandle handle = -1;
  error = service.OpenOwn(files.journal.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle);
  if (error == platform::kDosFileNotFound) {
    platform::NameKind kind = platform::NameKind::None;
    // A link to nowhere is no journal either, but still not the door's.
    if (service.Inspect(files.journal.c_str(), kind) == platform::kDosOk && kind == platform::NameKind::None) {
      error = platform::kDosOk;
      return JournalState::Absent;
    }
  }
  if (error != platform::kDosOk) return DamagedBecause(why, UnopenableWhy(files, error));
  // One byte more than the largest block, to see a file that is too long.
  static uint8_t bytes[sizeof(JournalBlock) + 1];
  uint16_t got = 0;
  uint16_t done = 0;
  do {
    error = service.Read(handle, bytes + got, static_cast<uint16_t>(sizeof bytes - got), done);
    got = static_cast<uint16_t>(got + done);
  } while (error == platform::kDosOk && done != 0 && got < sizeof bytes);
  error = CloseKeeping(handle, error);
  // Removed by another node, on another machine, since it was opened: its
  // work is done.
  platform::NameKind kind = platform::NameKind::File;
  if (error == platform::kDosFileNotFound && service.Inspect(files.journal.c_str(), kind) == platform::kDosOk &&
      kind == platform::NameKind::None) {
    error = platform::kDosOk;
    return JournalState::Absent;
  }
  if (error != platform::kDosOk) return DamagedBecause(why, "it cannot be read (error " + NumberText(error) + ")");
  if (got < sizeof kMagic + 1 || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
    return DamagedBecause(why, "it is no journal of the door's");
  }
  const uint8_t version = bytes[sizeof kMagic];
  const size_t expected = version == kVersion ? sizeof(JournalBlock) : version == 1 ? sizeof(JournalBlockV1) : 0;
  if (expected == 0) return DamagedBecause(why, "its version " + NumberText(version) + " is unknown");
  if (got != expected) {
    return DamagedBecause(why, "it holds " + NumberText(got) + " bytes instead of " +
                                   NumberText(static_cast<int32_t>(expected)));
  }
  if (version == kVersion) {
    JournalBlock block;
    std::memcpy(&block, bytes, sizeof block);
    return ReadVersion2(block, files, journal, why);
  }
  JournalBlockV1 block;
  std::memcpy(&block, bytes, sizeof block);
  return ReadVersion1(block, files, journal, why);
}

uint16_t DeleteJournal(const ListFiles& files) {
  const uint16_t error = RemoveOwnFile(files.journal.c_str());
  if (error != platform::kDosOk) return error;
  return platform::Files().CommitDirectory(files.journal.c_str());
}
