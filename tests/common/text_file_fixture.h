// A temporary directory for the tests of the text files, with the Linux
// file service back in force at the end, and the steps those tests share.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/text_files.h"
#include "platform/dos_files.h"
#include "tests/support/scratch_dir.h"

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.Made()); }
  void TearDown() override { platform::InstallFileService(nullptr); }

  // Every line of a file of these bytes as ReadTextLine gives them.
  std::vector<std::string> ReadAll(std::string_view bytes, bool cutAt255) {
    const std::string name = folder.File("LIST.DAT");
    EXPECT_TRUE(doortest::WriteBytes(name, bytes));
    TextReader reader;
    EXPECT_EQ(OpenTextForReading(reader, name.c_str()), platform::kDosOk);
    std::vector<std::string> lines;
    std::string line = "stale";
    while (ReadTextLine(reader, line, cutAt255)) {
      lines.push_back(line);
      if (lines.size() > 100) break;  // a reader that never ends is caught, not waited for
    }
    EXPECT_EQ(line, "");
    // No line comes back once the data has ended.
    EXPECT_FALSE(ReadTextLine(reader, line, cutAt255));
    CloseTextReader(reader);
    return lines;
  }

  // Writes ACTIVE10.DAT with the bytes and opens it for appending.
  void OpenForAppending(const std::string& before, TextWriter& writer, std::string& name) {
    name = folder.File("ACTIVE10.DAT");
    ASSERT_TRUE(doortest::WriteBytes(name, before));
    ASSERT_EQ(OpenTextForAppending(writer, name.c_str()), platform::kDosOk);
  }

  doortest::ScratchDir folder;
};
