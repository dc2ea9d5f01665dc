// A fresh directory under /tmp for one test, removed with everything in it
// afterwards, and plain POSIX access to the bytes of files, so that what the
// door wrote is checked without the door's own file code. ctest runs tests
// in parallel: no two tests ever share a directory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace doortest {

// Owns one directory made by mkdtemp. Its path has no "." in it, since the
// door's file display cuts a name at its first ".".
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool Made() const { return !path_.empty(); }
  // The directory's absolute path, without a trailing slash.
  const std::string& Path() const { return path_; }
  // The full name of an entry of the directory.
  std::string File(std::string_view name) const;

 private:
  std::string path_;
};

// Makes the directory while the object lives the current one, and puts the
// old one back afterwards.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path);
  ~InDirectory();
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;
  bool Entered() const { return entered_; }

 private:
  std::string previous_;
  bool entered_ = false;
};

// Fixture: a fresh scratch directory as the current directory for the whole
// test, for code that names its files relative to the current directory.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The directory's absolute path.
  const std::string& path() const { return scratch_.Path(); }

 private:
  ScratchDir scratch_;
  std::string previous_;
};

// Writes the bytes as the whole file, replacing it; false when that fails.
bool WriteBytes(const std::string& name, std::string_view bytes);
// The whole file; "<missing>" when it cannot be opened.
std::string ReadBytes(const std::string& name);
// True when anything (a file or a directory) has that name.
bool PathExists(const std::string& name);
// Makes the directory and every missing one above it.
bool MakeDirectories(const std::string& path);
// Clears every write permission bit: the old platform's read-only attribute.
bool MakeReadOnly(const std::string& name);
// How often the part occurs in the text, the occurrences not overlapping.
std::string::size_type CountOf(std::string_view text, std::string_view part);
// The lines of a text, each without its CR LF; a last line without one
// counts too, and a text that ends in CR LF has no empty line after it.
std::vector<std::string> TextLines(std::string_view text);

}  // namespace doortest
