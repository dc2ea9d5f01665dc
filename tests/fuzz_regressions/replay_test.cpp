// Replays every seed of fuzz/corpus/<target>/ and every kept crash input of
// fuzz/regressions/<target>/ through the same target bodies the libFuzzer
// programs run, built here with the normal compiler and without libFuzzer.
// A target aborts on an input that breaks one of its rules, which fails the
// test of that input.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz/targets/display.cpp"
#include "fuzz/targets/drop_file.cpp"
#include "fuzz/targets/id_lists.cpp"
#include "fuzz/targets/line_editor.cpp"
#include "fuzz/targets/records.cpp"
#include "fuzz/targets/text_files.cpp"
#include "fuzz/targets/text_number.cpp"

namespace {

using TargetBody = int (*)(const uint8_t*, size_t);

struct Target {
  const char* name;
  TargetBody body;
};

constexpr Target kTargets[] = {
    {"drop_file", FuzzDropFile}, {"text_files", FuzzTextFiles}, {"text_number", FuzzTextNumber},
    {"id_lists", FuzzIdLists},   {"display", FuzzDisplay},      {"line_editor", FuzzLineEditor},
    {"records", FuzzRecords},
};

// Kept inputs that show a fault of the door's code not fixed yet: the
// target, the file under fuzz/regressions/<target>/, and the fault.
struct KnownFault {
  const char* target;
  const char* file;
  const char* fault;
};

const std::vector<KnownFault>& KnownFaults() {
  static const std::vector<KnownFault> faults = {};
  return faults;
}

// fuzz/ of the source tree; the test data folder is tests/data.
std::string FuzzFolder() {
  std::string path = MORVEN_TEST_DATA;
  for (int up = 0; up < 2; ++up) path.resize(path.rfind('/'));
  return path + "/fuzz";
}

bool KnownTarget(const std::string& name) {
  return std::any_of(std::begin(kTargets), std::end(kTargets),
                     [&](const Target& target) { return name == target.name; });
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The names in a folder but its hidden ones, sorted; none when it is missing.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.empty() || name[0] == '.') continue;
      names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct ReplayInput {
  const Target* target;
  std::string set;  // "corpus" or "regressions"
  std::string file;
};

std::vector<ReplayInput> AllInputs() {
  std::vector<ReplayInput> inputs;
  for (const Target& target : kTargets) {
    for (const char* set : {"corpus", "regressions"}) {
      for (const std::string& file : FilesIn(FuzzFolder() + "/" + set + "/" + target.name)) {
        inputs.push_back({&target, set, file});
      }
    }
  }
  return inputs;
}

// A test name of letters, digits and underscores.
std::string TestName(const ReplayInput& input) {
  std::string name = std::string(input.target->name) + "_" + input.set + "_" + input.file;
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) c = '_';
  }
  return name;
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(fuzz::ReadHostFile(path, bytes)) << path;
  return bytes;
}

class Replay : public ::testing::TestWithParam<ReplayInput> {};

TEST_P(Replay, KeepsEveryRule) {
  const ReplayInput& input = GetParam();
  for (const KnownFault& known : KnownFaults()) {
    if (input.set == "regressions" && input.target->name == std::string(known.target) && input.file == known.file) {
      GTEST_SKIP() << known.fault;
    }
  }
  const std::string path = FuzzFolder() + "/" + input.set + "/" + input.target->name + "/" + input.file;
  const std::string bytes = FileBytes(path);
  SCOPED_TRACE(path);
  EXPECT_EQ(input.target->body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Replay, ::testing::ValuesIn(AllInputs()),
                         [](const ::testing::TestParamInfo<ReplayInput>& info) { return TestName(info.param); });

// Every target has seeds to start from: a folder lost or emptied would leave
// a target fuzzing from nothing and this replay checking nothing.
TEST(ReplaySeeds, EveryTargetHasSeeds) {
  for (const Target& target : kTargets) {
    EXPECT_GE(FilesIn(FuzzFolder() + "/corpus/" + target.name).size(), 4u) << target.name;
  }
}

// Every input kept under fuzz/ is replayed. The replay finds inputs only in
// the folders of the targets it knows, so an input under a misspelt or
// retired target's folder, or a libFuzzer entry fuzz/<target>.cpp with no
// body here, would go unchecked without a word. The kept crash inputs are
// there (they are kept for good), and a known fault names one of them.
TEST(ReplaySeeds, EveryKeptInputIsReplayed) {
  for (const char* set : {"corpus", "regressions"}) {
    for (const std::string& name : FilesIn(FuzzFolder() + "/" + set)) {
      EXPECT_TRUE(KnownTarget(name) && IsFolder(FuzzFolder() + "/" + set + "/" + name))
          << "fuzz/" << set << "/" << name << " is not the folder of a target the replay knows";
    }
  }
  for (const std::string& name : FilesIn(FuzzFolder())) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.substr(dot) != ".cpp") continue;
    EXPECT_TRUE(KnownTarget(name.substr(0, dot))) << "fuzz/" << name << " is a fuzz target the replay does not run";
  }
  const std::vector<ReplayInput> inputs = AllInputs();
  EXPECT_TRUE(std::any_of(inputs.begin(), inputs.end(),
                          [](const ReplayInput& input) { return input.set == "regressions"; }))
      << "no kept crash input under fuzz/regressions/";
  for (const KnownFault& known : KnownFaults()) {
    const std::vector<std::string> kept = FilesIn(FuzzFolder() + "/regressions/" + known.target);
    EXPECT_NE(std::find(kept.begin(), kept.end(), known.file), kept.end()) << known.target << "/" << known.file;
  }
}

}  // namespace
