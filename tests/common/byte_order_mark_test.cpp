// A UTF-8 byte-order mark at the start of a text file is no part of its
// data: the first line reads whole, a mark anywhere else is kept as bytes
// of its line, and a file that is only the mark reads and appends as an
// empty one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text_files.h"
#include "platform/dos_files.h"
#include "tests/common/text_file_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::string kMark = "\xEF\xBB\xBF";

using ByteOrderMark = TextFileTest;

using Lines = std::vector<std::string>;

TEST_F(ByteOrderMark, IsSkippedAtTheStartOnly) {
  const std::string longFirst(kTextBufferSize, '1');
  const struct {
    const char* what;
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"before the first line", kMark + "1000001\r\n1000002\r\n", {"1000001", "1000002"}},
      {"before a first line without line end", kMark + "1000001", {"1000001"}},
      {"before an empty first line", kMark + "\r\n1000001\r\n", {"", "1000001"}},
      {"only the mark", kMark, {}},
      {"the mark and a Ctrl-Z", kMark + "\x1A" "1000001\r\n", {}},
      {"twice: the second is data", kMark + kMark + "A\r\n", {kMark + "A"}},
      {"on the second line: data", "A\r\n" + kMark + "B\r\n", {"A", kMark + "B"}},
      {"a part of the mark: data", "\xEF\xBB" "A\r\n", {"\xEF\xBB" "A"}},
      {"a first line longer than the buffer", kMark + longFirst + "\r\nB\r\n", {longFirst.substr(0, 255), "B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadAll(c.bytes, true), c.lines);
  }
}

TEST_F(ByteOrderMark, AFileOfOnlyTheMarkHasNoOpenLineToAppendTo) {
  const struct {
    const char* what;
    std::string before;
    bool lastLineOpen;
  } cases[] = {
      {"only the mark", kMark, false},
      {"the mark and a cut Ctrl-Z", kMark + "\x1A", false},
      {"the mark and an open line", kMark + "A", true},
      {"a part of the mark", "\xEF\xBB", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TextWriter writer;
    std::string name;
    ASSERT_NO_FATAL_FAILURE(OpenForAppending(c.before, writer, name));
    EXPECT_EQ(writer.lastLineOpen, c.lastLineOpen);
    CloseTextWriter(writer);
  }
}

}  // namespace
