// The display of a large ANSI file and a large plain one to a remote
// caller, against `cat` of the same file into the same kind of socket, at
// 1 MB and 10 MB.
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_child.h"
#include "bench/report.h"
#include "door/door_session.h"
#include "door/link.h"
#include "platform/console.h"
#include "term/display_file.h"

namespace {

constexpr const char* kTitle = "Display of 1 MB and 10 MB ANSI and plain files against cat";
constexpr const char* kMethod =
    "The door is the built binary, started as a Linux BBS starts a native door: a demo BBS made by "
    "make_demo_bbs with the remote caller's DOOR.SYS, current directory the door's, the caller on a socket "
    "pair as standard input and output, no sysop's screen (DOOR_CONSOLE=none). Its title screen, TITLE.ANS, "
    "is replaced by the generated ANSI file (colour changes, cursor moves, clears, code page 437 box and shade "
    "characters), so the door interprets every code of it on its local screen and hands every byte to its "
    "FOSSIL driver. For the plain figures TITLE.ANS is taken away and TITLE.ASC is a generated plain file "
    "(lines of 78 characters, code page 437 box and shade characters among the letters, CR LF line ends), "
    "which the door shows as plain text, as it does for a caller when a screen has no ANSI form. `cat` of the same file runs with its standard output on a socket pair of its own. Both "
    "sides are timed the same way, by the same reader: from the moment the file's first byte reaches the "
    "caller to the moment its last byte does, so neither pays for its start-up (the door's includes the "
    "link's designed one-second pause) and both pay for the same socket and the same reads. The bytes the "
    "caller received are compared with the file after each run, outside the time. Each run is a fresh "
    "process; door and cat runs alternate. The local caller's figure is the same display in this program's "
    "process for a local caller (the door's display code with the local screen alone, no driver): the local "
    "screen's share of the remote figure.";
constexpr const char* kGoals =
    "the door within 2 times cat, first byte to last, at 1 MB and at 10 MB, for the ANSI file and the plain one.";

using bench::Clock;

constexpr int kRuns = 7;
constexpr int kBoundMs = bench::kBoundMs;
// Bytes at the file's start that find it in what the door sends.
constexpr size_t kMarkLength = 64;

bench::DemoBbs bbs;

// An ANSI screen's worth of lines, repeated to the size: colour changes,
// cursor moves, clears, code page 437 box and shade characters, CR LF line
// ends. The first line is marked so that the caller can find its start.
std::string AnsiFile(size_t size) {
  std::string file = "\x1b[0m\x1b[2J\x1b[HMORVEN DISPLAY BENCHMARK START MARK 0123456789 ABCDEFGHIJKLMNOP\r\n";
  for (int line = 0; file.size() < size; ++line) {
    std::string text = "\x1b[" + std::to_string(line % 2) + ";3" + std::to_string(line % 8) + ";4" +
                       std::to_string((line / 8) % 8) + "m";
    if (line % 25 == 0) text += "\x1b[2J\x1b[H";
    text += "\xBA ";
    for (int i = 0; i < 12; ++i) {
      text += "\x1b[1;3" + std::to_string((line + i) % 8) + "m";
      text += static_cast<char>(0xB0 + i % 3);
      text += "Subscription ";
    }
    text += "\x1b[K\x1b[" + std::to_string(line % 24 + 1) + ";70H\xBA\r\n";
    file += text;
  }
  file.resize(size - 2);
  file += "\r\n";
  return file;
}

// Lines of plain text, code page 437 box and shade characters among the
// letters, CR LF line ends, to the size. The first line is marked as the
// ANSI file's is.
std::string PlainFile(size_t size) {
  std::string file = "MORVEN DISPLAY BENCHMARK START MARK 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefgh\r\n";
  for (int line = 0; file.size() < size; ++line) {
    std::string text = "\xBA ";
    for (int i = 0; text.size() < 76; ++i) {
      text += static_cast<char>(0xB0 + (line + i) % 3);
      text += " Subscription " + std::to_string(line % 1000) + " ";
    }
    text.resize(77);
    text += "\xBA\r\n";
    file += text;
  }
  file.resize(size - 2);
  file += "\r\n";
  return file;
}

// The two forms of the title screen.
enum class Form { Ansi, Plain };

// What one reader saw: the file's bytes, and when the first and the last
// of them arrived.
struct Reception {
  std::string bytes;
  Clock::time_point first;
  Clock::time_point last;
  bool complete = false;
};

// Reads fd until the whole file has come after its first bytes (found by
// the mark); anything before the mark is dropped. Both sides are read by
// this one function.
Reception Receive(int fd, const std::string& file) {
  Reception r;
  const std::string_view mark(file.data(), kMarkLength);
  std::string before;
  bool started = false;
  std::vector<char> buffer(1 << 17);
  const Clock::time_point bound = Clock::now() + std::chrono::milliseconds(kBoundMs);
  r.bytes.reserve(file.size());
  while (r.bytes.size() < file.size()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(bound - Clock::now()).count();
    if (left <= 0) return r;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = read(fd, buffer.data(), buffer.size());
    if (n <= 0) return r;
    const Clock::time_point now = Clock::now();
    if (!started) {
      before.append(buffer.data(), static_cast<size_t>(n));
      const size_t at = before.find(mark);
      if (at == std::string::npos) continue;
      started = true;
      r.first = now;
      r.bytes.assign(before, at);
    } else {
      r.bytes.append(buffer.data(), static_cast<size_t>(n));
    }
    if (r.bytes.size() >= file.size()) r.last = now;
  }
  r.bytes.resize(file.size());
  r.complete = r.bytes == file;
  return r;
}

// The title screen's file of the form: written as the door's title, the
// other form taken away, and kept in memory for the reader.
std::string TitleFile(Form form) { return bbs.Door(form == Form::Ansi ? "TITLE.ANS" : "TITLE.ASC"); }

std::string Prepare(Form form, size_t size) {
  std::string file = form == Form::Ansi ? AnsiFile(size) : PlainFile(size);
  unlink(bbs.Door("TITLE.ANS").c_str());
  unlink(bbs.Door("TITLE.ASC").c_str());
  if (!bench::WriteFile(TitleFile(form), file)) file.clear();
  return file;
}

// One side, remote: the door or cat as a fresh process on a fresh socket
// pair; the ms from the file's first byte to its last at the caller, or a
// negative value when the caller did not get the whole file.
double Remote(bool door, Form form, const std::string& file) {
  const std::vector<std::string> cat = {"/bin/cat", TitleFile(form)};
  bench::Caller caller = bench::Connect([&](int link) {
    return door ? bench::StartDoor(link, bbs) : bench::StartOnLink(link, "", cat, "");
  });
  const Reception r = caller.pid > 0 ? Receive(caller.fd, file) : Reception{};
  // The door's caller hangs up at the prompt after the title.
  const int code = bench::HangUp(caller);
  if (!r.complete || code < 0 || (!door && code != 0)) return -1;
  return bench::Milliseconds(r.last - r.first);
}

// The same display for a local caller, in this process: the local screen
// alone, no driver. The ms of each run.
std::vector<double> Local(int runs) {
  InitDoorSession();
  StartLink(1, 0, "SYSOP", "SYSOP", 3600, EmulationMode::Ansi, 0);
  platform::StartScreenView();
  const std::string name = bbs.Door("TITLE");
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    DisplayFile(name);
    const double ms = bench::Milliseconds(Clock::now() - start);
    if (doorSession.status != SessionStatus::Ok) return {};
    times.push_back(ms);
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("DOOR_CONSOLE", "none", 1);
  unsetenv("FOSSIL_COM1");
  bench::Describe(kTitle, kMethod, kGoals);
  bench::WorkFolder work("morven-display");
  if (!bench::MakeDemoBbsIn(work, bbs, "display_file")) return 1;
  struct Kind {
    Form form;
    const char* id;    // before the size in a figure's name
    const char* what;  // after the size in a figure's title
  };
  const Kind kinds[] = {{Form::Ansi, "", ""}, {Form::Plain, "plain_", " plain"}};
  for (const Kind& kind : kinds) {
    for (const int megabytes : {1, 10}) {
      const std::string file = Prepare(kind.form, static_cast<size_t>(megabytes) << 20);
      if (file.empty()) {
        std::fprintf(stderr, "display_file: cannot write the file\n");
        return 1;
      }
      std::vector<double> door, cat;
      for (int run = 0; run < kRuns; ++run) {
        const double c = Remote(false, kind.form, file), d = Remote(true, kind.form, file);
        if (c < 0 || d < 0) {
          std::fprintf(stderr, "display_file: the caller did not get the whole%s file of %d MB\n", kind.what,
                       megabytes);
          return 1;
        }
        cat.push_back(c);
        door.push_back(d);
      }
      const std::string size = std::to_string(megabytes);
      bench::Publish(bench::Figure::Of(std::string(kind.id) + "door_to_caller/" + size,
                                       "Door, " + size + " MB" + kind.what + " to a remote caller", "ms", door)
                         .Beside("cat into the same socket", cat)
                         .Aim(bench::Goal::RatioAtMost, 2, "within 2 times"));
    }
  }
  // Last, since it starts a door session in this process.
  for (const Kind& kind : kinds) {
    for (const int megabytes : {1, 10}) {
      if (Prepare(kind.form, static_cast<size_t>(megabytes) << 20).empty()) return 1;
      const std::string size = std::to_string(megabytes);
      bench::Figure f =
          bench::Figure::Of(std::string(kind.id) + "local_caller/" + size,
                            "Door, " + size + " MB" + kind.what + " to a local caller, in this process", "ms", Local(kRuns));
      if (f.samples.empty()) f.Note("the file was not shown");
      bench::Publish(f);
    }
  }
  return bench::RunPublished(argc, argv);
}
