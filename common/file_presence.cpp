// Whether a name stands for a file, or for anything.
#include "common/file_presence.h"

#include <string>

#include "platform/dos_files.h"

namespace {

// The name's attributes; false when the file service finds nothing.
bool AttributesOf(std::string_view name, uint16_t& attributes) {
  const std::string text(name);
  return platform::Files().GetAttributes(text.c_str(), attributes) == platform::kDosOk;
}

}  // namespace

bool FileExists(std::string_view name) {
  uint16_t attributes = 0;
  if (!AttributesOf(name, attributes)) return false;
  return (attributes & (platform::kAttrDirectory | platform::kAttrVolumeLabel)) == 0;
}

bool NameExists(std::string_view name) {
  uint16_t attributes = 0;
  return AttributesOf(name, attributes);
}
