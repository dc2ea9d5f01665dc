// The install: the build's install rules run into a scratch prefix with
// `cmake --install --prefix`, and staged under a scratch DESTDIR, and the
// installed programs run: the door on a BBS whose door directory is a copy
// of the installed example, with the example's own drop files, and on the
// tree that the installed demo maker writes.
#include <elf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

const char* const kScreenNames[] = {"TITLE", "VALID10", "VALID25", "INVALID"};
const char* const kScreenForms[] = {".ANS", ".AVT", ".ASC"};
const char* const kDemoTexts[] = {"ACTIVE10.DAT", "ACTIVE25.DAT", "DOOR.SYS", "DOOR-REMOTE.SYS", "ZUNA10.TXT"};

// The build folder: the door is built at its top.
fs::path BuildFolder() { return fs::path(MORVEN_BINARY).parent_path(); }

// The source tree: tests/data is two levels below it.
fs::path SourceFolder() { return fs::path(MORVEN_TEST_DATA).parent_path().parent_path(); }

// A text as one word of a shell command line.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command line; its exit status, or -1. Its standard output
// goes into `output` when one is given.
int RunShell(const std::string& command, std::string* output = nullptr) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    if (output != nullptr) output->append(buffer, got);
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the build's install rules into the prefix, staged under `stage` when
// it is not empty, as `make install` and a package build do.
::testing::AssertionResult InstallTo(const fs::path& prefix, const fs::path& stage, const fs::path& log) {
  const std::string destdir = stage.empty() ? "" : "DESTDIR=" + Quoted(stage.string()) + " ";
  const int status = RunShell(destdir + "cmake --install " + Quoted(BuildFolder().string()) + " --prefix " +
                              Quoted(prefix.string()) + " > " + Quoted(log.string()) + " 2>&1");
  if (status == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "cmake --install ended with " << status << ":\n" << ReadBytes(log.string());
}

// The lines of a DOS text, without their CR LF ends; false in `crlf` when
// a line lacks one.
std::vector<std::string> DosLines(const std::string& text, bool& crlf) {
  std::vector<std::string> lines;
  crlf = true;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    if (stop == start || text[stop - 1] != '\r' || end == std::string::npos) crlf = false;
    lines.push_back(text.substr(start, stop > start && text[stop - 1] == '\r' ? stop - 1 - start : stop - start));
    start = stop + 1;
  }
  return lines;
}

// The names of the sections of a 64-bit ELF file; empty when it is none.
std::vector<std::string> SectionNames(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  Elf64_Ehdr header{};
  if (bytes.size() < sizeof header || bytes.compare(0, SELFMAG, ELFMAG) != 0 || bytes[EI_CLASS] != ELFCLASS64) {
    return {};
  }
  std::memcpy(&header, bytes.data(), sizeof header);
  auto section = [&](size_t index, Elf64_Shdr& out) {
    const size_t at = header.e_shoff + index * header.e_shentsize;
    if (header.e_shentsize < sizeof out || at + sizeof out > bytes.size()) return false;
    std::memcpy(&out, bytes.data() + at, sizeof out);
    return true;
  };
  Elf64_Shdr names{};
  if (!section(header.e_shstrndx, names)) return {};
  std::vector<std::string> found;
  for (size_t index = 0; index < header.e_shnum; ++index) {
    Elf64_Shdr entry{};
    const size_t at = names.sh_offset + (section(index, entry) ? entry.sh_name : bytes.size());
    if (at >= bytes.size()) return {};
    found.emplace_back(bytes.c_str() + at);
  }
  return found;
}

// The program that a start script runs: the path of its exec line.
std::string ExecTarget(const std::string& script) {
  const size_t exec = script.find("exec \"");
  if (exec == std::string::npos) return "";
  return script.substr(exec + 6, script.find('"', exec + 6) - exec - 6);
}

class Install : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    scratch_ = fs::path(bbs.DriveC()).parent_path();
    prefix_ = scratch_ / "installed";
    ASSERT_TRUE(InstallTo(prefix_, {}, scratch_ / "install.log"));
  }

  fs::path Share() const { return prefix_ / "share" / "morven"; }
  fs::path Program(const char* name) const { return prefix_ / "bin" / name; }

  // The door directory as the sysop makes it: a copy of the installed
  // example, with the test BBS's configuration, records and lists.
  void DoorDirectoryFromTheExample() {
    std::error_code error;
    fs::copy(Share() / "example", bbs.DoorDir(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_TRUE(bbs.WriteDoorConfig(TestDoorConfig("C:\\RG\\", 'B', 'C', 200)));
    ASSERT_TRUE(WriteBytes(bbs.RenegadeDat(), RecordBytes(bbs.Renegade())));
    ASSERT_TRUE(WriteBytes(bbs.UsersDat(), bbs.UsersBytes()));
    ASSERT_TRUE(WriteBytes(bbs.DoorFile("ACTIVE10.DAT"), kActive10));
    ASSERT_TRUE(WriteBytes(bbs.DoorFile("ACTIVE25.DAT"), kActive25));
    fs::remove(bbs.DoorFile("ZUNA_LOG.TXT"));
  }

  fs::path scratch_;
  fs::path prefix_;
};

TEST_F(Install, PutsTheProgramsTheDocumentsAndTheDemosFilesUnderThePrefix) {
  for (const char* program : {"morven", "morven-demo-bbs"}) {
    struct stat installed {};
    ASSERT_EQ(stat(Program(program).c_str(), &installed), 0) << program;
    EXPECT_NE(installed.st_mode & S_IXUSR, 0u) << program;
  }
  EXPECT_EQ(ReadBytes((prefix_ / "share" / "man" / "man1" / "morven.1").string()).rfind(".TH MORVEN 1", 0), 0u);
  // The manual page's SEE ALSO points at the installed README.
  EXPECT_NE(ReadBytes((prefix_ / "share" / "man" / "man1" / "morven.1").string()).find("share/doc/morven/README.md"),
            std::string::npos);
  EXPECT_EQ(ReadBytes((prefix_ / "share" / "doc" / "morven" / "README.md").string()),
            ReadBytes((SourceFolder() / "README.md").string()));
  for (const char* text : kDemoTexts) {
    EXPECT_EQ(ReadBytes((Share() / "demo" / text).string()), ReadBytes((SourceFolder() / "demo" / text).string()))
        << text;
  }

  // The demo's door directory, from the same generator.
  const std::string demoDrive = (scratch_ / "demo").string();
  ASSERT_EQ(RunShell(Quoted((BuildFolder() / "make_demo_bbs").string()) + " " +
                     Quoted((SourceFolder() / "demo").string()) + " " + Quoted(demoDrive) + " > /dev/null"),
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
  // Its drop files are DOS texts of the lengths a BBS writes.
  const struct {
    const char* name;
    size_t lines;
  } dropFiles[] = {{"DOOR.SYS", 52}, {"DOOR32.SYS", 11}};
  for (const auto& dropFile : dropFiles) {
    bool crlf = false;
    EXPECT_EQ(DosLines(ReadBytes((Share() / "example" / dropFile.name).string()), crlf).size(), dropFile.lines)
        << dropFile.name;
    EXPECT_TRUE(crlf) << dropFile.name << ": every line ends with CR LF";
  }
}

TEST_F(Install, TheInstalledProgramsCarryNoSymbolsOrDebugInformation) {
  // The build's own door keeps its symbols, as the tests and a debugger
  // want them.
  const std::vector<std::string> built = SectionNames(MORVEN_BINARY);
  ASSERT_FALSE(built.empty()) << MORVEN_BINARY << " is no ELF file";
  EXPECT_NE(std::find(built.begin(), built.end(), ".symtab"), built.end());
  for (const char* program : {"morven", "morven-demo-bbs"}) {
    SCOPED_TRACE(program);
    const std::vector<std::string> sections = SectionNames(Program(program).string());
    ASSERT_FALSE(sections.empty()) << "no ELF file";
    EXPECT_NE(std::find(sections.begin(), sections.end(), ".text"), sections.end());
    for (const std::string& name : sections) {
      EXPECT_NE(name, ".symtab");
      EXPECT_NE(name.rfind(".debug", 0), 0u) << name;
    }
  }
  // Stripped, the door still runs.
  std::string version;
  EXPECT_EQ(RunShell(Quoted(Program("morven").string()) + " --version", &version), 0);
  EXPECT_EQ(version.rfind("MORVEN Version 1.2\n", 0), 0u) << version;
}

TEST_F(Install, TheStartScriptAndTheExampleReadmeNameThePrefixOfTheInstall) {
  const fs::path script = Share() / "example" / "start-door.sh";
  struct stat scriptStat {};
  ASSERT_EQ(stat(script.c_str(), &scriptStat), 0);
  EXPECT_NE(scriptStat.st_mode & S_IXUSR, 0u);
  EXPECT_EQ(fs::path(ExecTarget(ReadBytes(script.string()))), Program("morven")) << ReadBytes(script.string());
  // It runs that door, in its own directory, wherever it is started from.
  std::string version;
  EXPECT_EQ(RunShell("cd / && " + Quoted(script.string()) + " --version", &version), 0);
  EXPECT_EQ(version.rfind("MORVEN Version 1.2\n", 0), 0u) << version;

  const std::string readme = ReadBytes((Share() / "example" / "README").string());
  EXPECT_NE(readme.find("cp -r " + (Share() / "example").string() + " "), std::string::npos) << readme;
  EXPECT_NE(readme.find(Program("morven").string() + " 'C:\\DOORS\\MORVEN'"), std::string::npos) << readme;
  EXPECT_EQ(readme.find('@'), std::string::npos) << "a name left unfilled\n" << readme;
}

TEST_F(Install, AStagedInstallNamesItsPrefixAndNeverTheStage) {
  const fs::path stage = scratch_ / "stage";
  const fs::path prefix = "/opt/morven-staged";
  ASSERT_TRUE(InstallTo(prefix, stage, scratch_ / "staged.log"));
  const fs::path staged = stage / prefix.relative_path();
  ASSERT_TRUE(PathExists((staged / "bin" / "morven").string()));
  EXPECT_EQ(ExecTarget(ReadBytes((staged / "share" / "morven" / "example" / "start-door.sh").string())),
            (prefix / "bin" / "morven").string());
  EXPECT_NE(ReadBytes((staged / "share" / "morven" / "example" / "README").string())
                .find("cp -r " + (prefix / "share" / "morven" / "example").string() + " "),
            std::string::npos);
  // No file of the install holds the stage's name.
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(stage)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    EXPECT_EQ(ReadBytes(entry.path().string()).find(stage.string()), std::string::npos) << entry.path();
  }
  EXPECT_GT(files, 30u);
  // The staged demo maker finds the demo's texts beside itself.
  std::string door;
  EXPECT_EQ(RunShell(Quoted((staged / "bin" / "morven-demo-bbs").string()) + " " +
                         Quoted((scratch_ / "staged-demo").string()),
                     &door),
            0);
  EXPECT_EQ(ReadBytes((scratch_ / "staged-demo" / "DOORS" / "MORVEN" / "DOOR.SYS").string()),
            ReadBytes((SourceFolder() / "demo" / "DOOR.SYS").string()));
}

TEST_F(Install, TheInstalledDoorRedeemsADeliveredIdOnABbsMadeFromTheExample) {
  // The sysop copies the example, configures the door and delivers IDs.
  ASSERT_NO_FATAL_FAILURE(DoorDirectoryFromTheExample());
  ASSERT_TRUE(bbs.WriteDropFile(DropFile{}, bbs.DoorDir()));
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ACTIVE10.DAT"), ""));
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ACTIVE25.DAT"), ""));
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA10.TXT"), "1000009\r\n1000010\r\n"));

  const uint32_t expiryFrom = ExpiryAfter(0);
  DoorOnLink door;
  ASSERT_TRUE(door.Start(DoorLaunch{Program("morven").string(), bbs.DoorDir(),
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

// The example's drop files are a local caller at the sysop's console: the
// installed door serves that caller from the lines the example's README
// names, DOOR32.SYS where there is no DOOR.SYS.
TEST_F(Install, TheExamplesDropFilesAreALocalCallerThatTheInstalledDoorServes) {
  const struct {
    const char* file;
    size_t nameLine;    // counted from 1
    size_t recordLine;
  } cases[] = {{"DOOR.SYS", 10, 26}, {"DOOR32.SYS", 6, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_NO_FATAL_FAILURE(DoorDirectoryFromTheExample());
    if (std::strcmp(c.file, "DOOR32.SYS") == 0) {
      ASSERT_TRUE(fs::remove(bbs.DoorFile("DOOR.SYS")));
    }
    bool crlf = false;
    const std::vector<std::string> lines = DosLines(DoorFile(c.file), crlf);
    ASSERT_GE(lines.size(), c.recordLine);
    const std::string name = lines[c.nameLine - 1];
    const int record = std::atoi(lines[c.recordLine - 1].c_str());
    ASSERT_GE(record, 1);
    ASSERT_LT(static_cast<size_t>(record), bbs.Users().size());

    const uint32_t expiryFrom = ExpiryAfter(0);
    DoorOnTerminal door;
    // The drop-file directory as a Linux path: the door directory itself.
    ASSERT_TRUE(door.Start(DoorLaunch{Program("morven").string(), bbs.DoorDir(),
                                      {bbs.DoorDir() + "/"}, {"DOS_DRIVE_C=" + bbs.DriveC()}}));
    // The sysop's level, from the file, is offered the editor.
    ASSERT_TRUE(door.WaitForScreen(kEditQuestion.substr(0, kEditQuestion.size() - 1))) << door.Screen().Dump();
    ASSERT_TRUE(door.Type("N"));
    ASSERT_TRUE(door.WaitForScreen(kContinueQuestion.substr(0, kContinueQuestion.size() - 1)))
        << door.Screen().Dump();
    ASSERT_TRUE(door.Type("\r"));
    ASSERT_TRUE(door.WaitForScreen(kIdPrompt.substr(0, kIdPrompt.size() - 1))) << door.Screen().Dump();
    // The status line names the caller, at the local console.
    EXPECT_EQ(door.Screen().Row(25).rfind(" " + name + " ", 0), 0u) << door.Screen().Dump();
    EXPECT_NE(door.Screen().Row(25).find("Local"), std::string::npos) << door.Screen().Dump();
    ASSERT_TRUE(door.Type("1000001\r"));
    EXPECT_EQ(door.Finish(), 0);

    EXPECT_EQ(DoorFile("ZUNA_LOG.TXT"), kLogHeader + LogLine(name, "1000001", "VALID    $10"));
    EXPECT_EQ(DoorFile("ACTIVE10.DAT"), "1000002\r\n2222222\r\n");
    ExpectUsers({{record, &kLevelB}}, expiryFrom, ExpiryAfter(0));
  }
}

// The sysop tries the door before the BBS is set up: the installed demo
// maker writes a BBS from the installed texts, and the installed door
// serves its caller at the console.
TEST_F(Install, TheInstalledDemoMakerWritesABbsOnWhichTheInstalledDoorRedeemsAnId) {
  const fs::path drive = scratch_ / "tried";
  std::string printed;
  ASSERT_EQ(RunShell("cd / && " + Quoted(Program("morven-demo-bbs").string()) + " " + Quoted(drive.string()),
                     &printed),
            0);
  const fs::path doorDir = drive / "DOORS" / "MORVEN";
  EXPECT_EQ(printed, doorDir.string() + "\n");
  const std::string freshUsers = ReadBytes((drive / "RG" / "DATA" / "USERS.DAT").string());
  ASSERT_EQ(freshUsers.size() % kUserRecordSize, 0u);
  ASSERT_GE(freshUsers.size(), 2 * kUserRecordSize);

  DoorOnTerminal door;
  ASSERT_TRUE(door.Start(DoorLaunch{Program("morven").string(), doorDir.string(), {"C:\\DOORS\\MORVEN"},
                                    {"DOS_DRIVE_C=" + drive.string()}}));
  ASSERT_TRUE(door.WaitForScreen(kContinueQuestion.substr(0, kContinueQuestion.size() - 1)))
      << door.Screen().Dump();
  ASSERT_TRUE(door.Type("\r"));
  ASSERT_TRUE(door.WaitForScreen(kIdPrompt.substr(0, kIdPrompt.size() - 1))) << door.Screen().Dump();
  // An ID of the demo's delivery, merged as the door started.
  ASSERT_TRUE(door.Type("1000004\r"));
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_NE(door.Screen().RowOf("Your $10 subscription is now active."), 0) << door.Screen().Dump();

  const std::string log = ReadBytes((doorDir / "ZUNA_LOG.TXT").string());
  EXPECT_EQ(log, kLogHeader + LogLine("DEMO CALLER", "1000004", "VALID    $10"));
  const std::string active = ReadBytes((doorDir / "ACTIVE10.DAT").string());
  EXPECT_EQ(active.find("1000004"), std::string::npos) << active;
  EXPECT_NE(active.find("1000005\r\n"), std::string::npos) << active;
  EXPECT_FALSE(PathExists((doorDir / "ZUNA10.TXT").string()));
  // The demo caller's record (1) took level B, "SUB10"; no other changed.
  const std::string users = ReadBytes((drive / "RG" / "DATA" / "USERS.DAT").string());
  ASSERT_EQ(users.size(), freshUsers.size());
  for (size_t record = 0; record < users.size() / kUserRecordSize; ++record) {
    const size_t start = record * kUserRecordSize;
    const bool same = users.compare(start, kUserRecordSize, freshUsers, start, kUserRecordSize) == 0;
    EXPECT_EQ(same, record != 1) << "record " << record;
  }
  UserRecord upgraded;
  std::memcpy(&upgraded, users.data() + kUserRecordSize, sizeof upgraded);
  EXPECT_EQ(upgraded.tag.Text(), "SUB10");

  // "remote" writes the demo's DOOR.SYS of a caller on COM1.
  const fs::path remote = scratch_ / "tried-remote";
  ASSERT_EQ(RunShell(Quoted(Program("morven-demo-bbs").string()) + " " + Quoted(remote.string()) + " remote" +
                     " > /dev/null"),
            0);
  EXPECT_EQ(ReadBytes((remote / "DOORS" / "MORVEN" / "DOOR.SYS").string()),
            ReadBytes((Share() / "demo" / "DOOR-REMOTE.SYS").string()));

  // Moved away from the install's texts, it says so and writes nothing.
  const fs::path lonely = scratch_ / "lonely";
  fs::create_directories(lonely);
  fs::copy_file(Program("morven-demo-bbs"), lonely / "morven-demo-bbs");
  std::string said;
  EXPECT_EQ(RunShell(Quoted((lonely / "morven-demo-bbs").string()) + " " + Quoted((lonely / "drive").string()) +
                         " 2>&1",
                     &said),
            1);
  EXPECT_NE(said.find("give their folder"), std::string::npos) << said;
  EXPECT_FALSE(PathExists((lonely / "drive").string()));
}

}  // namespace
}  // namespace e2e
