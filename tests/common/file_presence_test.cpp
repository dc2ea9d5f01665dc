// FileExists and NameExists: a file counts for both, whatever its
// attributes; a directory or a volume label counts only for NameExists.
#include "common/file_presence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/dos_files.h"
#include "platform/standins/standin_files.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace doortest;

// The Linux file service, except that some names report attributes that no
// Linux file carries (a volume label, hidden, system) on top of their own.
class AttributedFiles : public platform::FaultyFileService {
 public:
  std::map<std::string, uint16_t> extra;

  uint16_t GetAttributes(const char* name, uint16_t& attributes) override {
    const uint16_t result = FaultyFileService::GetAttributes(name, attributes);
    const auto found = extra.find(name);
    if (result == platform::kDosOk && found != extra.end()) attributes |= found->second;
    return result;
  }
};

TEST(FilePresence, FilesCountForBothDirectoriesAndLabelsOnlyForNameExists) {
  ScratchDir dir;
  InDirectory here(dir.Path());
  ASSERT_TRUE(here.Entered());
  ASSERT_TRUE(WriteBytes(dir.File("ZUNA10.TXT"), "1000004\r\n"));
  ASSERT_TRUE(WriteBytes(dir.File("EMPTY.TXT"), ""));
  ASSERT_TRUE(WriteBytes(dir.File("LOCKED.TXT"), "x"));
  ASSERT_TRUE(MakeReadOnly(dir.File("LOCKED.TXT")));
  ASSERT_TRUE(WriteBytes(dir.File("HIDDEN.TXT"), "x"));
  ASSERT_TRUE(WriteBytes(dir.File("LABEL"), ""));
  ASSERT_TRUE(MakeDirectories(dir.File("ZUNA25.TXT")));
  ASSERT_TRUE(MakeDirectories(dir.File("SUB")));
  ASSERT_TRUE(WriteBytes(dir.File("SUB/INNER.TXT"), "x"));
  AttributedFiles files;
  files.extra["HIDDEN.TXT"] = platform::kAttrHidden | platform::kAttrSystem | platform::kAttrArchive;
  files.extra["LABEL"] = platform::kAttrVolumeLabel;
  platform::ScopedFileService inForce(files);
  struct Case {
    const char* name;
    bool file;   // FileExists
    bool named;  // NameExists
  };
  const Case cases[] = {
      {"ZUNA10.TXT", true, true},
      {"zuna10.txt", true, true},
      {"EMPTY.TXT", true, true},
      {"LOCKED.TXT", true, true},
      {"HIDDEN.TXT", true, true},
      {"LABEL", false, true},
      {"ZUNA25.TXT", false, true},  // a directory of that name
      {"SUB", false, true},
      {"SUB\\INNER.TXT", true, true},
      {"MISSING.TXT", false, false},
      {"SUB\\NONE.TXT", false, false},
      {"NONE\\INNER.TXT", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExists(c.name), c.file) << '"' << c.name << '"';
    EXPECT_EQ(NameExists(c.name), c.named) << '"' << c.name << '"';
  }
}

}  // namespace
