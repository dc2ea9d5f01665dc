// The command line's options through the built door: a single argument that
// starts with "--" is an option and never a drop-file directory; anything
// else still runs the door.
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "e2e_fixture.h"

namespace e2e {
namespace {

struct OptionCase {
  const char* what;
  std::string arguments;  // as the shell gets them
  int exitCode;
  std::string output;  // the start of standard output
  std::string errors;  // the start of standard error
};

void PrintTo(const OptionCase& c, std::ostream* out) { *out << c.what; }

const OptionCase kCases[] = {
    {"Help", "--help", 0, "Usage: morven DIRECTORY\n", ""},
    {"Version", "--version", 0, "MORVEN Version 1.2\n" + std::string(kNoticeLine) + "\n", ""},
    {"UnknownOption", "--frobnicate", 64, "", "morven: unknown option '--frobnicate'\nTry 'morven --help'.\n"},
    {"BareDoubleDash", "--", 64, "", "morven: unknown option '--'\n"},
    {"OptionWithAValue", "--help=all", 64, "", "morven: unknown option '--help=all'\n"},
    // Not a single argument: the door's own syntax message.
    {"OptionAmongTwoArguments", "--help extra", 0, "", "\nSyntax: MORVEN.EXE <Path and to DOOR.SYS>\n"},
    // A directory of such a name, given as a path: the door looks there.
    {"DirectoryNamedLikeAnOption", "./--help", 0, "", "\nERROR: Drop file not found.\n"},
};

class CommandOption : public DoorTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(CommandOption, AnswersOrRunsTheDoor) {
  const OptionCase& c = GetParam();
  const std::string out = bbs.DoorFile("stdout.txt");
  const std::string err = bbs.DoorFile("stderr.txt");
  const std::string command = "cd '" + bbs.DoorDir() + "' && DOOR_CONSOLE=none '" + std::string(MORVEN_BINARY) +
                              "' " + c.arguments + " < /dev/null > '" + out + "' 2> '" + err + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
  const std::string output = ReadBytes(out);
  const std::string errors = ReadBytes(err);
  // An empty expectation means nothing at all.
  EXPECT_EQ(c.output.empty() ? output : output.substr(0, c.output.size()), c.output);
  EXPECT_EQ(c.errors.empty() ? errors : errors.substr(0, c.errors.size()), c.errors);
  // An option touches no file of the door.
  EXPECT_FALSE(PathExists(bbs.DoorFile("ZUNA_LOG.TXT")));
}

INSTANTIATE_TEST_SUITE_P(Options, CommandOption, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) { return info.param.what; });

}  // namespace
}  // namespace e2e
