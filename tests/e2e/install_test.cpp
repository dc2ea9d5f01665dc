// The install: the build's install rules staged into a scratch DESTDIR, and
// the installed door run on a BBS whose door directory is a copy of the
// installed example, for a redemption from delivery to upgrade.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kScreenNames[] = {"TITLE", "VALID10", "VALID25", "INVALID"};
const char* const kScreenForms[] = {".ANS", ".AVT", ".ASC"};

// The build folder: the door is built at its top.
fs::path BuildFolder() { return fs::path(MORVEN_BINARY).parent_path(); }

// Runs a shell command line; its exit status, or -1.
int RunShell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The install prefix under the staging folder: where bin/morven landed.
fs::path FindPrefix(const fs::path& stage) {
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(stage, error)) {
    if (entry.path().filename() == "morven" && entry.path().parent_path().filename() == "bin") {
      return entry.path().parent_path().parent_path();
    }
  }
  return {};
}

class Install : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    stage_ = fs::path(bbs.DriveC()).parent_path() / "stage";
    const std::string log = (fs::path(bbs.DriveC()).parent_path() / "install.log").string();
    ASSERT_EQ(RunShell("DESTDIR='" + stage_.string() + "' cmake --install '" + BuildFolder().string() + "' > '" +
                  log + "' 2>&1"),
              0)
        << ReadBytes(log);
    prefix_ = FindPrefix(stage_);
    ASSERT_FALSE(prefix_.empty()) << "no bin/morven under " << stage_;
  }

  fs::path Share() const { return prefix_ / "share" / "morven"; }

  fs::path stage_;
  fs::path prefix_;
};

TEST_F(Install, PutsTheDoorItsManualPageAndTheDemosScreensUnderThePrefix) {
  struct stat door {};
  ASSERT_EQ(stat((prefix_ / "bin" / "morven").c_str(), &door), 0);
  EXPECT_NE(door.st_mode & S_IXUSR, 0u);
  EXPECT_EQ(ReadBytes((prefix_ / "share" / "man" / "man1" / "morven.1").string()).rfind(".TH MORVEN 1", 0), 0u);

  // The demo's door directory, from the same generator.
  const std::string demoDrive = (fs::path(bbs.DriveC()).parent_path() / "demo").string();
  const std::string demoTexts = (fs::path(MORVEN_TEST_DATA).parent_path().parent_path() / "demo").string();
  ASSERT_EQ(RunShell("'" + (BuildFolder() / "make_demo_bbs").string() + "' '" + demoTexts + "' '" + demoDrive +
                "' > /dev/null"),
            0);
  for (const char* name : kScreenNames) {
    for (const char* form : kScreenForms) {
      const std::string file = std::string(name) + form;
      SCOPED_TRACE(file);
      const std::string installed = ReadBytes((Share() / "screens" / file).string());
      EXPECT_GT(installed.size(), 100u);
      EXPECT_EQ(installed, ReadBytes(demoDrive + "/DOORS/MORVEN/" + file)) << "the demo shows the same screen";
      EXPECT_EQ(installed, ReadBytes((Share() / "example" / file).string()));
    }
  }
  // The example's lists start empty: a copy grants nothing by itself.
  EXPECT_EQ(ReadBytes((Share() / "example" / "ACTIVE10.DAT").string()), "");
  EXPECT_EQ(ReadBytes((Share() / "example" / "ACTIVE25.DAT").string()), "");
  EXPECT_FALSE(PathExists((Share() / "example" / "MORVEN.DAT").string()));

  // The start script runs the door where the install put it.
  const fs::path script = Share() / "example" / "start-door.sh";
  struct stat scriptStat {};
  ASSERT_EQ(stat(script.c_str(), &scriptStat), 0);
  EXPECT_NE(scriptStat.st_mode & S_IXUSR, 0u);
  const std::string text = ReadBytes(script.string());
  const size_t exec = text.find("exec \"");
  ASSERT_NE(exec, std::string::npos) << text;
  const std::string target = text.substr(exec + 6, text.find('"', exec + 6) - exec - 6);
  EXPECT_TRUE(PathExists(stage_.string() + target)) << target;
  EXPECT_EQ(fs::path(target), fs::path("/") / fs::relative(prefix_, stage_) / "bin" / "morven");
}

TEST_F(Install, TheInstalledDoorRedeemsADeliveredIdOnABbsMadeFromTheExample) {
  // The sysop copies the example, configures the door and delivers IDs.
  std::error_code error;
  fs::copy(Share() / "example", bbs.DoorDir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing,
           error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_TRUE(bbs.WriteDropFile(DropFile{}, bbs.DoorDir()));
  ASSERT_TRUE(bbs.WriteDoorConfig(TestDoorConfig("C:\\RG\\", 'B', 'C', 200)));
  ASSERT_TRUE(WriteBytes(bbs.RenegadeDat(), RecordBytes(bbs.Renegade())));
  ASSERT_TRUE(WriteBytes(bbs.UsersDat(), bbs.UsersBytes()));
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA10.TXT"), "1000009\r\n1000010\r\n"));

  const uint32_t expiryFrom = ExpiryAfter(0);
  DoorOnLink door;
  ASSERT_TRUE(door.Start(DoorLaunch{(prefix_ / "bin" / "morven").string(), bbs.DoorDir(),
                                    {TestBbs::kDoorArgument}, {"DOS_DRIVE_C=" + bbs.DriveC()}}));
  ContinueAndEnter(door, "1000009");
  EXPECT_EQ(door.Finish(), 0);
  const std::string& got = door.Received();
  EXPECT_EQ(MissingInOrder(got, {ReadBytes((Share() / "screens" / "TITLE.ANS").string()),
                                 ReadBytes((Share() / "screens" / "VALID10.ANS").string()), kClosingLines}),
            "")
      << got;
  EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine("A CALLER", "1000009", "VALID    $10"));
  EXPECT_EQ(DoorFile("ACTIVE10.DAT"), "1000010\r\n");
  EXPECT_EQ(DoorFile("ACTIVE25.DAT"), "");
  EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA10.TXT")));
  ExpectUsers({{1, &kLevelB}}, expiryFrom, ExpiryAfter(0));
}

}  // namespace
}  // namespace e2e
