// The per-test scratch directory and raw file helpers.
#include "scratch_directory.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Removes one entry of the tree being deleted.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

}  // namespace

void ScratchDirectory::SetUp() {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Each field is set only once its step has worked; a failed assertion returns early, and
  // TearDown skips whatever is still empty.
  previous_ = cwd;
  char pattern[] = "/tmp/morven-accounts-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  path_ = pattern;
  ASSERT_EQ(chdir(path_.c_str()), 0);
}

void ScratchDirectory::TearDown() {
  if (!previous_.empty()) {
    EXPECT_EQ(chdir(previous_.c_str()), 0);
  }
  // FTW_DEPTH hands over the contents before their directory, since remove() takes only an empty
  // one, and FTW_PHYS keeps a symbolic link from being followed out of the tree.
  if (!path_.empty()) nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

void WriteFileBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << name;
}

std::string ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream bytes;
  // An empty file sets the failbit of the string stream here, but str() still returns an empty
  // string.
  bytes << in.rdbuf();
  return bytes.str();
}

bool FileIsThere(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0;
}

void MakeReadOnly(const std::string& name) {
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0) << name;
  // A mode of 0644 becomes 0444, for example; the read and execute bits stay.
  ASSERT_EQ(chmod(name.c_str(), st.st_mode & ~0222), 0) << name;
}
