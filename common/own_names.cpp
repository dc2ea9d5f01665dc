// Files at the door's own names.
#include "common/own_names.h"

#include <string>

#include "common/local_message.h"
#include "platform/system_log.h"

uint16_t ClearLinkAt(const char* name, platform::NameKind& kind) {
  platform::FileService& files = platform::Files();
  uint16_t error = files.Inspect(name, kind);
  if (error != platform::kDosOk || kind != platform::NameKind::Link) return error;
  error = files.DeleteOwn(name);
  // Another node may have cleared it first.
  if (error != platform::kDosOk && error != platform::kDosFileNotFound) return error;
  const std::string text = "A symbolic link stood at " + platform::ShownName(name) +
                           ", a name of the door's own; it was removed, not followed.";
  WriteLocalMessage(text, MessageStart::OwnLine);
  platform::WriteSystemLog(platform::LogSeverity::Warning, text);
  return files.Inspect(name, kind);
}

uint16_t RemoveLinkAt(const char* name, bool& removed) {
  removed = false;
  platform::NameKind kind = platform::NameKind::None;
  const uint16_t error = platform::Files().Inspect(name, kind);
  if (error != platform::kDosOk || kind != platform::NameKind::Link) return error;
  removed = true;
  return ClearLinkAt(name, kind);
}

uint16_t CreateOwnFile(const char* name, platform::DosHandle& handle) {
  handle = -1;
  // The create itself finds what stands at the name (it never follows a
  // link); only then is the name looked at, and a link there cleared.
  const uint16_t error = platform::Files().CreateNew(name, handle);
  if (error != platform::kDosFileExists) return error;
  bool removed = false;
  if (const uint16_t looked = RemoveLinkAt(name, removed)) return looked;
  return removed ? platform::Files().CreateNew(name, handle) : error;
}

uint16_t RemoveOwnFile(const char* name) {
  const uint16_t error = platform::Files().DeleteOwn(name);
  return error == platform::kDosFileNotFound ? uint16_t{platform::kDosOk} : error;
}
