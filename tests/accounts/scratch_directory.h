// A fresh directory per test, made the current directory for the test's
// run, since the door names its lists relative to the current directory.
// ctest runs tests in parallel, so no two tests ever share one.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Fixture: a new temporary directory as the current directory.
class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The directory's absolute path.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

// Writes the bytes as the whole file, replacing it.
void WriteFileBytes(const std::string& name, const std::string& bytes);
// The whole file; empty when it is missing (see FileIsThere).
std::string ReadFileBytes(const std::string& name);
bool FileIsThere(const std::string& name);
// Clears every write permission bit: the old platform's read-only attribute.
void MakeReadOnly(const std::string& name);
