// A text file of any bytes (see ShiftedToBufferEnd), read through the
// door's buffered line reader
// with and without the cut at 255 characters, then appended to twice. The
// lines must be those of the reference reading; each append must keep the
// file up to the Ctrl-Z it cuts (if any among the last 128 bytes) and add
// exactly what was written, and tell rightly whether the kept data ends in
// an open line.
#include <string>
#include <vector>

#include "common/text_files.h"
#include "fuzz/targets/reference.h"
#include "fuzz/targets/support.h"
#include "fuzz/targets/targets.h"

namespace text_files_fuzz {

// Every line the reader gives, in order. A reader that never ends would
// give more lines than the file has bytes, and is stopped there.
std::vector<std::string> ReadAllLines(const std::string& name, size_t size, bool cutAt255) {
  TextReader reader;
  FUZZ_CHECK(OpenTextForReading(reader, name.c_str()) == 0);
  std::vector<std::string> lines;
  std::string line;
  while (ReadTextLine(reader, line, cutAt255)) {
    lines.push_back(line);
    FUZZ_CHECK(lines.size() <= size);
  }
  // Once at the end, it stays there.
  FUZZ_CHECK(!ReadTextLine(reader, line, cutAt255) && line.empty());
  CloseTextReader(reader);
  return lines;
}

// Opens the file for appending, writes the piece (when not empty) and the
// line "X", and checks the file afterwards against what was there before.
void AppendAndCheck(const std::string& name, const std::string& piece) {
  const std::string old = fuzz::HostFile(name);
  const std::string kept = fuzz::ReferenceAppendKeeps(old);
  TextWriter writer;
  FUZZ_CHECK(OpenTextForAppending(writer, name.c_str()) == 0);
  FUZZ_CHECK(writer.lastLineOpen == fuzz::ReferenceOpenedLastLineOpen(kept));
  WriteTextPiece(writer, piece);
  FUZZ_CHECK(writer.lastLineOpen == fuzz::ReferenceLastLineOpen(kept + piece));
  WriteTextLine(writer, "X");
  FUZZ_CHECK(!writer.lastLineOpen);
  CloseTextWriter(writer);
  FUZZ_CHECK(fuzz::HostFile(name) == kept + piece + "X\r\n");
}

}  // namespace text_files_fuzz

int FuzzTextFiles(const uint8_t* data, size_t size) {
  using namespace text_files_fuzz;
  fuzz::PrepareProcess();
  const std::string name = fuzz::ScratchDirectory() + "TEXT.TXT";
  const std::string bytes = fuzz::ShiftedToBufferEnd(data, size);
  fuzz::WriteHostFile(name, bytes);

  FUZZ_CHECK(ReadAllLines(name, bytes.size(), false) == fuzz::ReferenceLines(bytes, false));
  const std::vector<std::string> cut = ReadAllLines(name, bytes.size(), true);
  FUZZ_CHECK(cut == fuzz::ReferenceLines(bytes, true));
  for (const std::string& line : cut) FUZZ_CHECK(line.size() <= 255);

  // The first append adds one line; the second adds the input itself as a
  // piece, which may cross the writer's buffer, before its line.
  AppendAndCheck(name, "");
  AppendAndCheck(name, bytes);
  return 0;
}
