// The figures file.
#include "figures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace reliability {

// Only the exact value "full" asks for full sweeps; an unset variable or other text means the
// reduced ones.
bool FullSweep() {
  const char* sweep = std::getenv("MORVEN_RELIABILITY_SWEEP");
  return sweep != nullptr && std::strcmp(sweep, "full") == 0;
}

void RecordFigures(std::initializer_list<std::string> fields) {
  const char* name = std::getenv("MORVEN_RELIABILITY_FIGURES");
  if (name == nullptr || *name == '\0') return;
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += '|';
    line += field;
  }
  line += '\n';
  // The finished line is appended to what earlier tests wrote; if the file cannot be opened, the
  // figures are dropped and the test goes on.
  if (FILE* file = std::fopen(name, "a")) {
    std::fputs(line.c_str(), file);
    std::fclose(file);
  }
}

}  // namespace reliability
