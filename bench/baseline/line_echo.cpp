// The baseline of the key-to-echo and idle figures: a program blocked in
// read() on its standard input that writes every key straight back, with
// a backspace rubbed out as "\b \b" as a line editor does. It ends when the
// caller hangs up.
#include <unistd.h>

int main() {
  char key = 0;
  while (read(0, &key, 1) == 1) {
    const bool rubOut = key == '\b';
    const char* echo = rubOut ? "\b \b" : &key;
    const size_t length = rubOut ? 3 : 1;
    if (write(1, echo, length) != static_cast<ssize_t>(length)) return 1;
  }
  return 0;
}
