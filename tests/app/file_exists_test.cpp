// FileExists: a file counts, whatever its attributes; a directory does not.
#include <gtest/gtest.h>

#include <string>

#include "app/validation_run.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace doortest;

TEST(FileExists, AnswersForFilesOnlyRelativeToTheCurrentDirectory) {
  ScratchDir dir;
  // The table's names are relative, so the scratch directory must be current before any lookup;
  // the check below stops the test otherwise.
  InDirectory here(dir.Path());
  ASSERT_TRUE(here.Entered());
  ASSERT_TRUE(WriteBytes(dir.File("ZUNA10.TXT"), "1000004\r\n"));
  ASSERT_TRUE(WriteBytes(dir.File("EMPTY.TXT"), ""));
  ASSERT_TRUE(WriteBytes(dir.File("LOCKED.TXT"), "x"));
  // Comes after the write, which a read-only file could refuse.
  ASSERT_TRUE(MakeReadOnly(dir.File("LOCKED.TXT")));
  ASSERT_TRUE(MakeDirectories(dir.File("ZUNA25.TXT")));
  ASSERT_TRUE(MakeDirectories(dir.File("SUB")));
  ASSERT_TRUE(WriteBytes(dir.File("SUB/INNER.TXT"), "x"));
  struct Case {
    const char* name;
    bool exists;
  };
  // Lookups ignore case and take a backslash as separator: zuna10.txt finds ZUNA10.TXT, and
  // SUB\INNER.TXT finds the file created as SUB/INNER.TXT.
  const Case cases[] = {
      {"ZUNA10.TXT", true},   {"zuna10.txt", true},   {"EMPTY.TXT", true},   {"LOCKED.TXT", true},
      {"ZUNA25.TXT", false},  // a directory of that name
      {"SUB", false},         {"SUB\\INNER.TXT", true}, {"MISSING.TXT", false}, {"SUB\\NONE.TXT", false},
      {"", false},
  };
  // The quotes keep the empty name visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << '"' << c.name << '"';
}

}  // namespace
