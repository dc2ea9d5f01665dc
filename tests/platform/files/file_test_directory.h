// A scratch directory for each file test, standing for drive T: through the
// setting DOS_DRIVE_T, with helpers that look at the files behind the service's
// back. Every handle still open when a test ends is closed, so a failed test
// leaves the handle table empty for the next.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "tests/support/scratch_dir.h"

// Keeps an environment setting as a test found it and puts it back afterwards.
class SavedSetting {
 public:
  explicit SavedSetting(const char* name) : name_(name) {
    const char* value = std::getenv(name);
    if (value != nullptr) value_ = value;
  }
  ~SavedSetting() {
    if (value_) {
      setenv(name_.c_str(), value_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  SavedSetting(const SavedSetting&) = delete;
  SavedSetting& operator=(const SavedSetting&) = delete;

 private:
  std::string name_;
  std::optional<std::string> value_;
};

// The fixture: a scratch directory as drive T:.
class FileTestDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::InstallFileService(nullptr);
    ASSERT_TRUE(scratch_.Made());
    root_ = scratch_.Path();
    setenv("DOS_DRIVE_T", root_.c_str(), 1);
  }

  void TearDown() override {
    for (platform::DosHandle handle = 0; handle < 100; ++handle) platform::Files().Close(handle);
  }

  // The host path of a name inside the directory.
  std::string Host(const std::string& relative) const { return scratch_.File(relative); }

  // Makes a file (and the directories above it) with the given content.
  void MakeFile(const std::string& relative, const std::string& content = "") const {
    const std::string path = Host(relative);
    ASSERT_TRUE(doortest::MakeDirectories(path.substr(0, path.rfind('/'))));
    ASSERT_TRUE(doortest::WriteBytes(path, content)) << relative;
  }

  // Makes a directory and those above it.
  void MakeDirectory(const std::string& relative) const {
    ASSERT_TRUE(doortest::MakeDirectories(Host(relative)));
  }

  // Takes every write bit off the file: the read-only attribute.
  void MakeReadOnly(const std::string& relative) const {
    ASSERT_TRUE(doortest::MakeReadOnly(Host(relative)));
  }

  // The content of a file as it is on disk.
  std::string Content(const std::string& relative) const { return doortest::ReadBytes(Host(relative)); }

  // True when the name is there, a link that leads nowhere too.
  bool Exists(const std::string& relative) const {
    struct stat st;
    return lstat(Host(relative).c_str(), &st) == 0;
  }

  // The names in a directory, in byte order.
  std::vector<std::string> Entries(const std::string& relative = "") const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Host(relative))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  SavedSetting savedDrive_{"DOS_DRIVE_T"};
  doortest::ScratchDir scratch_;
  std::string root_;
};
