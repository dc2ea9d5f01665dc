// Text files through the real file service in a temporary directory: the
// line ends and the Ctrl-Z on reading, the cut before appending, the bytes
// written, and the failures that stop the program.
#include "common/text_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "tests/common/console_dump.h"
#include "tests/common/file_stand_in.h"
#include "tests/common/text_file_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using TextFiles = TextFileTest;

using Lines = std::vector<std::string>;

// Bytes and the lines they read as.
struct ReadCase {
  // Shown by SCOPED_TRACE when a row fails, so the message names the row.
  const char* what;
  // Held with its length, so a row may contain a NUL byte.
  std::string bytes;
  // Handed through to ReadTextLine: true keeps the first 255 characters of a line and drops the
  // rest up to its line end.
  bool cutAt255;
  Lines lines;
};

}  // namespace

// A line end closes a line and does not begin another, so "a\rb\r" gives two lines, not three. An
// LF is swallowed only directly after a CR: "a\r\n\nb" has an empty line in the middle, and in
// "a\n\rb" the CR is a line end of its own. The last row gives its length, 5, because its NUL
// would otherwise end the literal after "a".
TEST_F(TextFiles, ReadsLinesEndingAtCrCrLfOrALoneLf) {
  const ReadCase cases[] = {
      {"empty file", "", false, {}},
      {"no final line end", "abc", false, {"abc"}},
      {"CR", "a\rb\r", false, {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", false, {"a", "b"}},
      {"lone LF", "a\nb\n", false, {"a", "b"}},
      {"mixed", "a\r\nb\nc\rd", false, {"a", "b", "c", "d"}},
      {"LF CR is two line ends", "a\n\rb", false, {"a", "", "b"}},
      {"CR CR", "a\r\rb", false, {"a", "", "b"}},
      {"CR LF LF", "a\r\n\nb", false, {"a", "", "b"}},
      {"only a line end", "\r\n", false, {""}},
      {"empty lines", "\r\n\r\n", false, {"", ""}},
      {"final CR", "ab\r", false, {"ab"}},
      {"other control bytes kept", std::string("a\0b\t\xFF", 5), false, {std::string("a\0b\t\xFF", 5)}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadAll(c.bytes, c.cutAt255), c.lines);
  }
}

// Text before the Ctrl-Z still counts as a line without a line end, as "cd" does, but a Ctrl-Z
// directly after a line end adds no empty line. Between CR and LF it is met while looking for the
// LF, and the LF behind it is no longer data. The literals are split after \x1A because a
// following "e" or "c" would be taken as more hex digits.
TEST_F(TextFiles, CtrlZEndsTheData) {
  const ReadCase cases[] = {
      {"in a line", "ab\r\ncd\x1A" "ef\r\ngh\r\n", false, {"ab", "cd"}},
      {"after a line end", "ab\r\n\x1A", false, {"ab"}},
      {"first byte", "\x1A" "ab\r\n", false, {}},
      {"between CR and LF", "ab\r\x1A\ncd", false, {"ab"}},
      {"after a lone LF", "ab\n\x1A" "cd", false, {"ab"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadAll(c.bytes, c.cutAt255), c.lines);
  }
}

// The rows are sized from the buffer so that the byte that matters lands on its edge: buffer - 1
// characters put the CR in the last place and the LF first in the next filling. A reader that
// forgot the CR when refilling would return an extra empty line there. With the cut, skipping must
// also go on across a refill and must consume the line end, or the next line would come back
// wrong.
TEST_F(TextFiles, LinesAcrossTheBufferAndTheCutAt255) {
  const size_t buffer = kTextBufferSize;
  // The longest line the cut leaves whole; one more character is already dropped.
  const std::string a255(255, 'a');
  const ReadCase cases[] = {
      {"CR last in the buffer, LF first in the next", std::string(buffer - 1, 'x') + "\r\ny", false,
       {std::string(buffer - 1, 'x'), "y"}},
      {"LF first in the next buffer", std::string(buffer, 'x') + "\ny", false, {std::string(buffer, 'x'), "y"}},
      {"Ctrl-Z first in the next buffer", std::string(buffer, 'x') + "\x1A" "tail\r\n", false,
       {std::string(buffer, 'x')}},
      {"long line kept whole", std::string(3 * buffer, 'q') + "\r\nb", false, {std::string(3 * buffer, 'q'), "b"}},
      {"cut skips the rest of the line", a255 + std::string(800, 'b') + "\r\nnext", true, {a255, "next"}},
      {"cut of a line of exactly 255", a255 + "\r\nnext\r\n", true, {a255, "next"}},
      {"cut with the rest past the buffer", a255 + std::string(buffer, 'b') + "\r\n\r\nz", true, {a255, "", "z"}},
      {"cut of a line without line end", a255 + "bbb", true, {a255}},
      {"cut of the line ended by a Ctrl-Z", a255 + "bbb\x1A" "c", true, {a255}},
      {"no cut", a255 + "bbb\r\n", false, {a255 + "bbb"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadAll(c.bytes, c.cutAt255), c.lines);
  }
}

// A failed open comes back as a code, and the reader must then still be usable: it gives no line
// and can be closed. Opening for appending does not create the file either, which the last check
// confirms.
TEST_F(TextFiles, MissingFileIsTheCallersToHandle) {
  TextReader reader;
  EXPECT_EQ(OpenTextForReading(reader, folder.File("NONE.TXT").c_str()), platform::kDosFileNotFound);
  std::string line;
  EXPECT_FALSE(ReadTextLine(reader, line));
  CloseTextReader(reader);
  TextWriter writer;
  EXPECT_EQ(OpenTextForAppending(writer, folder.File("NONE.TXT").c_str()), platform::kDosFileNotFound);
  EXPECT_EQ(doortest::ReadBytes(folder.File("NONE.TXT")), "<missing>");
}

TEST_F(TextFiles, OpensReadOnlyToReadAndReadWriteToAppend) {
  ScriptedFiles files;
  platform::InstallFileService(&files);
  const std::string name = folder.File("ZUNA_LOG.TXT");
  ASSERT_TRUE(doortest::WriteBytes(name, "x\r\n"));
  TextReader reader;
  ASSERT_EQ(OpenTextForReading(reader, name.c_str()), platform::kDosOk);
  // Checked before the writer opens the file, because lastOpenMode holds just the latest open.
  EXPECT_EQ(files.lastOpenMode, platform::kOpenRead | platform::kShareCompatibility);
  CloseTextReader(reader);
  TextWriter writer;
  ASSERT_EQ(OpenTextForAppending(writer, name.c_str()), platform::kDosOk);
  // Appending needs reading as well as writing, since the end of the file is searched for a Ctrl-Z
  // before text is added.
  EXPECT_EQ(files.lastOpenMode, platform::kOpenReadWrite | platform::kOpenAppending | platform::kShareCompatibility);
  CloseTextWriter(writer);
}

TEST_F(TextFiles, AppendingToAReadOnlyFileFailsForTheCaller) {
  const std::string name = folder.File("ZUNA_LOG.TXT");
  ASSERT_TRUE(doortest::WriteBytes(name, "x\r\n"));
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  TextWriter writer;
  EXPECT_EQ(OpenTextForAppending(writer, name.c_str()), platform::kDosAccessDenied);
  EXPECT_EQ(doortest::ReadBytes(name), "x\r\n");
}

namespace {

// A file before appending, the file after one line "new" is appended, and
// whether the last line was open when the file was opened.
struct AppendCase {
  const char* what;
  std::string before;
  std::string after;
  bool lastLineOpen;
};

}  // namespace

// The edge is exact: a Ctrl-Z followed by 127 bytes is the first of the last 128 and is cut, while
// one followed by 128 bytes lies outside and stays. lastLineOpen is judged on what the cut leaves:
// "ab\r\n" is closed, "abc" is open, and new text then joins it as "abcnew".
TEST_F(TextFiles, AppendingCutsAtTheFirstCtrlZOfTheLast128Bytes) {
  const std::string x127(127, 'x');
  const std::string x128(128, 'x');
  const std::string x200(200, 'x');
  const AppendCase cases[] = {
      {"empty file", "", "new\r\n", false},
      {"ends with CR LF", "abc\r\n", "abc\r\nnew\r\n", false},
      {"ends with CR", "abc\r", "abc\rnew\r\n", false},
      {"ends with LF", "abc\n", "abc\nnew\r\n", false},
      {"last line open", "abc", "abcnew\r\n", true},
      {"Ctrl-Z after an open line", "abc\x1A", "abcnew\r\n", true},
      {"Ctrl-Z and more after a line end", "abc\r\n\x1A\x1Ajunk", "abc\r\nnew\r\n", false},
      {"only a Ctrl-Z", "\x1A", "new\r\n", false},
      {"first of two Ctrl-Z in the tail", x200 + "\x1A" "yy\x1A" "zz", x200 + "new\r\n", true},
      {"Ctrl-Z before the tail is kept", "q\x1A" + x128, "q\x1A" + x128 + "new\r\n", true},
      {"Ctrl-Z before and in the tail", "q\x1A" + x200 + "\x1A" "r", "q\x1A" + x200 + "new\r\n", true},
      {"Ctrl-Z 129 bytes from the end is kept", "abc\x1A" + x128, "abc\x1A" + x128 + "new\r\n", true},
      {"Ctrl-Z 128 bytes from the end, after a line end", "ab\r\n\x1A" + x127, "ab\r\nnew\r\n", false},
      {"Ctrl-Z 128 bytes from the end, after an open line", "abc\x1A" + x127, "abcnew\r\n", true},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.what);
    TextWriter writer;
    std::string name;
    // An ASSERT inside the helper returns from the helper alone; this wrapper ends the test too,
    // so no row goes on with a writer that failed to open.
    ASSERT_NO_FATAL_FAILURE(OpenForAppending(c.before, writer, name));
    // Read before anything is written, because each write can change the flag.
    EXPECT_EQ(writer.lastLineOpen, c.lastLineOpen);
    WriteTextLine(writer, "new");
    CloseTextWriter(writer);
    EXPECT_EQ(doortest::ReadBytes(name), c.after);
  }
}

TEST_F(TextFiles, CutHoldsEvenWhenNothingIsAppended) {
  const std::string name = folder.File("ACTIVE25.DAT");
  ASSERT_TRUE(doortest::WriteBytes(name, "abc\r\n\x1A\x1A\x1A"));
  TextWriter writer;
  ASSERT_EQ(OpenTextForAppending(writer, name.c_str()), platform::kDosOk);
  CloseTextWriter(writer);
  EXPECT_EQ(doortest::ReadBytes(name), "abc\r\n");
}

TEST_F(TextFiles, CreateReplacesAnyFileAndWritesExactlyThePieces) {
  const std::string name = folder.File("ACTIVE10.DAT");
  ASSERT_TRUE(doortest::WriteBytes(name, "old contents that must go\r\n"));
  TextWriter writer;
  CreateTextFile(writer, name.c_str());
  EXPECT_FALSE(writer.lastLineOpen);

  // Enough lines to pass through the buffer several times.
  std::string expected;
  // The 300 lines come to 1990 bytes: 10 of 5, 90 of 6 and 200 of 7, line ends included.
  for (int number = 0; number < 300; ++number) {
    const std::string id = "ID" + std::to_string(number);
    WriteTextLine(writer, id);
    expected += id + "\r\n";
  }
  // An empty piece has no last character, so the flag stays as the line before left it.
  WriteTextPiece(writer, "");
  EXPECT_FALSE(writer.lastLineOpen);
  WriteTextPiece(writer, "tail");
  EXPECT_TRUE(writer.lastLineOpen);
  // A single piece larger than the buffer must come out whole and in order.
  WriteTextPiece(writer, std::string(2 * kTextBufferSize, 'p'));
  WriteTextPiece(writer, "\r\n");
  EXPECT_FALSE(writer.lastLineOpen);
  // A CR alone at the end of a piece closes the line as well.
  WriteTextPiece(writer, "x\r");
  EXPECT_FALSE(writer.lastLineOpen);
  expected += "tail" + std::string(2 * kTextBufferSize, 'p') + "\r\nx\r";
  CloseTextWriter(writer);
  EXPECT_EQ(doortest::ReadBytes(name), expected);
}

TEST_F(TextFiles, CommitPutsTheBufferedTextInTheFile) {
  const std::string name = folder.File("ZUNA_LOG.TXT");
  ASSERT_TRUE(doortest::WriteBytes(name, "first\r\n"));
  TextWriter writer;
  ASSERT_EQ(OpenTextForAppending(writer, name.c_str()), platform::kDosOk);
  WriteTextPiece(writer, "name id");
  CommitTextFile(writer, "ZUNA_LOG.TXT");
  // The writer is still open here, so the text can have reached the file through the commit alone.
  EXPECT_EQ(doortest::ReadBytes(name), "first\r\nname id");
  WriteTextLine(writer, " valid");
  CloseTextWriter(writer);
  EXPECT_EQ(doortest::ReadBytes(name), "first\r\nname id valid\r\n");
}

// Each block runs in a child process, so the failing service never reaches the other tests. The
// error number becomes the exit code; 200 means the open itself was refused, and 201 that the
// failure went unnoticed.
TEST_F(TextFiles, FailuresAfterTheOpenStopTheProgramNamingTheFile) {
  const std::string name = folder.File("ACTIVE10.DAT");
  ASSERT_TRUE(doortest::WriteBytes(name, "abc\r\n"));
  const std::string report = "File error 32 at " + name + "\\.";
  EXPECT_EXIT(
      {
        UseScreenDump();
        static ScriptedFiles files;
        files.failing = kCallRead;
        files.error = 32;
        platform::InstallFileService(&files);
        TextReader reader;
        if (OpenTextForReading(reader, name.c_str()) != platform::kDosOk) _Exit(200);
        std::string line;
        ReadTextLine(reader, line);
        _Exit(201);
      },
      ::testing::ExitedWithCode(32), report);
  EXPECT_EXIT(
      {
        UseScreenDump();
        static ScriptedFiles files;
        files.failing = kCallClose;
        files.error = 32;
        platform::InstallFileService(&files);
        TextWriter writer;
        if (OpenTextForAppending(writer, name.c_str()) != platform::kDosOk) _Exit(200);
        CloseTextWriter(writer);
        _Exit(201);
      },
      ::testing::ExitedWithCode(32), report);
  // The text may wait in the buffer, so the failure may show at the write or at the close; either
  // must stop the program.
  EXPECT_EXIT(
      {
        UseScreenDump();
        static ScriptedFiles files;
        files.failing = kCallWrite;
        files.error = 32;
        platform::InstallFileService(&files);
        TextWriter writer;
        if (OpenTextForAppending(writer, name.c_str()) != platform::kDosOk) _Exit(200);
        WriteTextLine(writer, "new");
        CloseTextWriter(writer);
        _Exit(201);
      },
      ::testing::ExitedWithCode(32), report);
}

// The service reports no error here, only fewer bytes written than asked, and the writer turns
// that into error 101. The message holds the bare name given to CommitTextFile, not the path used
// to create the file.
TEST_F(TextFiles, ShortWriteIsADiskFull) {
  const std::string name = folder.File("ACTIVE10.DAT");
  EXPECT_EXIT(
      {
        UseScreenDump();
        static ScriptedFiles files;
        files.shortWrites = true;
        platform::InstallFileService(&files);
        TextWriter writer;
        CreateTextFile(writer, name.c_str());
        WriteTextLine(writer, "new");
        CommitTextFile(writer, "ACTIVE10.DAT");
        _Exit(201);
      },
      ::testing::ExitedWithCode(101), "File error 101 at ACTIVE10\\.DAT\\.");
}

// Unlike the two open calls, CreateTextFile returns no code, so even a failure to create the file
// ends the program.
TEST_F(TextFiles, CreateInAMissingDirectoryStops) {
  const std::string name = folder.File("NODIR/ACTIVE10.DAT");
  EXPECT_EXIT(
      {
        setenv("DOOR_CONSOLE", "none", 1);
        TextWriter writer;
        CreateTextFile(writer, name.c_str());
        _Exit(201);
      },
      ::testing::ExitedWithCode(platform::kDosPathNotFound), "File error 3 at .*NODIR/ACTIVE10\\.DAT\\.");
}
