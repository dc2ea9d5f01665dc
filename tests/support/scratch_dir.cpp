// The scratch directory and raw access to the bytes of files.
#include "tests/support/scratch_dir.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "tools/bbs_tree.h"

namespace doortest {

namespace {

// A directory a test left without permissions is opened up first, so that
// the walk that removes its entries can read and change it.
int OpenUpDirectory(const char* name, const struct stat* info, int kind, struct FTW*) {
  if (kind == FTW_D || kind == FTW_DNR) ::chmod(name, (info->st_mode & 07777) | 0700);
  return 0;
}

int RemoveEntry(const char* name, const struct stat*, int, struct FTW*) {
  // A read-only file inside still goes: removal needs the directory's
  // permission, not the file's.
  remove(name);
  return 0;
}

}  // namespace

ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/morven_test_XXXXXX";
  if (mkdtemp(pattern) != nullptr) path_ = pattern;
}

ScratchDir::~ScratchDir() {
  if (path_.empty()) return;
  nftw(path_.c_str(), OpenUpDirectory, 16, FTW_PHYS);
  nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string ScratchDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

namespace {

// The current directory, or "" when it cannot be had.
std::string CurrentDirectory() {
  std::string cwd(PATH_MAX, '\0');
  if (getcwd(cwd.data(), cwd.size()) == nullptr) return "";
  cwd.resize(std::strlen(cwd.c_str()));
  return cwd;
}

}  // namespace

InDirectory::InDirectory(const std::string& path) {
  previous_ = CurrentDirectory();
  if (previous_.empty()) return;
  entered_ = chdir(path.c_str()) == 0;
}

InDirectory::~InDirectory() {
  if (entered_ && chdir(previous_.c_str()) != 0) {
    // Nothing better to do: the next test makes its own directory current.
  }
}

void ScratchDirTest::SetUp() {
  ASSERT_TRUE(scratch_.Made());
  previous_ = CurrentDirectory();
  ASSERT_FALSE(previous_.empty());
  ASSERT_EQ(chdir(scratch_.Path().c_str()), 0);
}

void ScratchDirTest::TearDown() {
  if (!previous_.empty()) {
    EXPECT_EQ(chdir(previous_.c_str()), 0);
  }
}

bool WriteBytes(const std::string& name, std::string_view bytes) { return bbs_tree::WriteWholeFile(name, bytes); }

std::string ReadBytes(const std::string& name) {
  std::string bytes;
  // Nothing read and a failure: the file could not be opened.
  if (!bbs_tree::ReadWholeFile(name, bytes) && bytes.empty()) return "<missing>";
  return bytes;
}

bool PathExists(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0;
}

bool MakeDirectories(const std::string& path) { return bbs_tree::MakeFolders(path); }

bool MakeReadOnly(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0 && ::chmod(name.c_str(), info.st_mode & ~0222) == 0;
}

std::string::size_type CountOf(std::string_view text, std::string_view part) {
  if (part.empty()) return 0;
  std::string::size_type count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

std::vector<std::string> TextLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace doortest
