// The libvterm emulator. The header gives the types; the library itself is
// opened with dlopen, so that no link setting is needed and a machine
// without it skips the tests instead of failing to build them.
#include "terminal_emulator.h"

#include <dlfcn.h>
#include <iconv.h>

// Whether libvterm's header is there is settled when the build is
// configured (tests/CMakeLists.txt), so that installing it later and
// configuring again rebuilds this file with it.
#if MORVEN_HAVE_VTERM
#include <vterm.h>
#endif

namespace clients_test {

#if MORVEN_HAVE_VTERM

// The functions of libvterm that the tests use.
struct TerminalEmulator::Library {
  decltype(&vterm_new) make = nullptr;
  decltype(&vterm_free) free = nullptr;
  decltype(&vterm_set_utf8) setUtf8 = nullptr;
  decltype(&vterm_input_write) write = nullptr;
  decltype(&vterm_obtain_screen) screen = nullptr;
  decltype(&vterm_screen_reset) reset = nullptr;
  decltype(&vterm_screen_get_cell) cell = nullptr;
  std::string problem;
};

namespace {

// Finds one symbol; false when it is missing.
template <typename Function>
bool Find(void* handle, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(handle, name));
  return function != nullptr;
}

// libvterm, loaded once.
const TerminalEmulator::Library& Loaded() {
  static const TerminalEmulator::Library library = [] {
    TerminalEmulator::Library l;
    void* handle = dlopen("libvterm.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      l.problem = "libvterm cannot be loaded (install Debian's libvterm-dev): ";
      l.problem += dlerror();
      return l;
    }
    const bool all = Find(handle, "vterm_new", l.make) && Find(handle, "vterm_free", l.free) &&
                     Find(handle, "vterm_set_utf8", l.setUtf8) &&
                     Find(handle, "vterm_input_write", l.write) &&
                     Find(handle, "vterm_obtain_screen", l.screen) &&
                     Find(handle, "vterm_screen_reset", l.reset) &&
                     Find(handle, "vterm_screen_get_cell", l.cell);
    if (!all) l.problem = "libvterm.so.0 lacks a function the tests use";
    return l;
  }();
  return library;
}

// Code page 437 in UTF-8; every byte has a character there, so nothing
// is lost.
std::string FromCp437(std::string_view bytes) {
  static iconv_t converter = iconv_open("UTF-8", "CP437");
  std::string text;
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
  for (char byte : bytes) {
    char in[1] = {byte};
    char out[8];
    char* from = in;
    char* to = out;
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    if (iconv(converter, &from, &inLeft, &to, &outLeft) == static_cast<size_t>(-1)) {
      text.push_back('?');
    } else {
      text.append(out, static_cast<size_t>(to - out));
    }
  }
  return text;
}

// The PC colour of an ANSI colour number 0 to 7.
constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The PC colour of a cell's colour; defaults give the fallback.
uint8_t PcColor(const VTermColor& color, uint8_t fallback) {
  if (!VTERM_COLOR_IS_INDEXED(&color)) return fallback;
  const uint8_t index = color.indexed.idx;
  if (index < 8) return kAnsiToPc[index];
  if (index < 16) return static_cast<uint8_t>(kAnsiToPc[index - 8] + 8);
  return fallback;
}

}  // namespace

bool TerminalEmulator::Available(std::string& why) {
  why = Loaded().problem;
  return why.empty();
}

TerminalEmulator::TerminalEmulator(int rows, int columns, Charset charset)
    : rows_(rows), columns_(columns), charset_(charset) {
  const Library& l = Loaded();
  if (!l.problem.empty()) return;
  library_ = &l;
  VTerm* vt = l.make(rows, columns);
  l.setUtf8(vt, 1);
  VTermScreen* screen = l.screen(vt);
  l.reset(screen, 1);
  terminal_ = vt;
  screen_ = screen;
}

TerminalEmulator::~TerminalEmulator() {
  if (library_ != nullptr) library_->free(static_cast<VTerm*>(terminal_));
}

void TerminalEmulator::Feed(std::string_view bytes) {
  if (library_ == nullptr || bytes.empty()) return;
  std::string text(bytes);
  if (charset_ == Charset::kCp437) text = FromCp437(bytes);
  library_->write(static_cast<VTerm*>(terminal_), text.data(), text.size());
}

EmulatedCell TerminalEmulator::Cell(int row, int column) const {
  EmulatedCell result;
  if (library_ == nullptr || row < 1 || row > rows_ || column < 1 || column > columns_) {
    return result;
  }
  VTermScreenCell cell{};
  library_->cell(static_cast<const VTermScreen*>(screen_), VTermPos{row - 1, column - 1}, &cell);
  result.character = cell.chars[0] == 0 ? ' ' : cell.chars[0];
  uint8_t foreground = PcColor(cell.fg, 7);
  const uint8_t background = PcColor(cell.bg, 0);
  // Bold is how the door's colour codes ask for the bright half.
  if (cell.attrs.bold) foreground |= 8;
  result.attribute = static_cast<uint8_t>(background << 4 | foreground);
  return result;
}

#else

// Stands in for the library when its header was missing at build time.
struct TerminalEmulator::Library {};

bool TerminalEmulator::Available(std::string& why) {
  why = "libvterm-dev was not installed when the tests were built (tools/install_test_clients.sh)";
  return false;
}

TerminalEmulator::TerminalEmulator(int rows, int columns, Charset charset)
    : rows_(rows), columns_(columns), charset_(charset) {}
TerminalEmulator::~TerminalEmulator() = default;
void TerminalEmulator::Feed(std::string_view) {}
EmulatedCell TerminalEmulator::Cell(int, int) const { return {}; }

#endif

std::string TerminalEmulator::Text(int row, int column, int count) const {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const uint32_t c = Cell(row, column + i).character;
    text.push_back(c < 256 ? static_cast<char>(c) : '?');
  }
  return text;
}

std::string TerminalEmulator::Row(int row) const {
  std::string text = Text(row, 1, columns_);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool TerminalEmulator::Shows(std::string_view text) const {
  for (int row = 1; row <= rows_; ++row) {
    if (Row(row).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string TerminalEmulator::Dump() const {
  std::string dump;
  for (int row = 1; row <= rows_; ++row) {
    std::string number = std::to_string(row);
    dump += (number.size() < 2 ? " " : "") + number + "|" + Row(row) + "\n";
  }
  return dump;
}

}  // namespace clients_test
