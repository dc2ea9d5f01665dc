// Bytes of the door's files as the sysop's tools print them: never a control
// code on a terminal, and JSON that gives a script the bytes back.
#include "app/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownText, PlainTextShowsEveryByteThatIsNoPrintableAsciiByItsValue) {
  const struct {
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"C:\\RG\\ 1000001 ~", "C:\\RG\\ 1000001 ~"},
      {"\x1B[2J", "\\x1b[2J"},
      {std::string("A\0B", 3), "A\\x00B"},
      {"\x7F\x80\x9B\xFF", "\\x7f\\x80\\x9b\\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownBytes(c.bytes), c.shown);
}

TEST(ShownText, JsonEscapesWhatJsonMustAndGivesTheBytesBack) {
  const struct {
    std::string bytes;
    bool keepUtf8;
    std::string json;
  } cases[] = {
      {"plain", false, "\"plain\""},
      {"a \"quote\" and a \\", false, "\"a \\\"quote\\\" and a \\\\\""},
      {"\x01\n\x1F\x7F", false, "\"\\u0001\\u000a\\u001f\\u007f\""},
      // A file's upper half is its bytes, whatever they would spell in UTF-8.
      {"\xC3\xA9\xE9", false, "\"\\u00c3\\u00a9\\u00e9\""},
      // A path keeps its well-formed UTF-8, and only that.
      {"/srv/caf\xC3\xA9/\xE2\x82\xAC", true, "\"/srv/caf\xC3\xA9/\xE2\x82\xAC\""},
      {"/bad\xC3(\xE9\xC0\xAF\xED\xA0\x80", true, "\"/bad\\u00c3(\\u00e9\\u00c0\\u00af\\u00ed\\u00a0\\u0080\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.bytes, c.keepUtf8), c.json) << c.bytes;
}

}  // namespace
