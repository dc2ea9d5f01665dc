// What stands at one of the names a run of the door reads, for the sysop's
// tools: the Linux path, whether anything is there, letter-case twins, where
// a link leads, read-only, the size. Looking changes nothing: no file is
// opened for writing, made or removed, and no link is removed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_files.h"

struct FileSurvey {
  std::string name;      // as the door names it, a DOS name or a resolved one
  std::string path;      // the Linux path of the name itself
  std::string twins;     // two names that differ only in letter case, when the name has no exact match
  std::string resolved;  // the file the name finally stands for, to read; empty with twins
  bool link = false;     // a symbolic link stands at the name itself
  std::string target;    // the Linux path it finally leads to (a DOS name's link only)
  platform::NameKind kind = platform::NameKind::None;  // what stands there, at the link's end
  bool readOnly = false;
  uint32_t size = 0;     // of a file that could be opened for reading
  uint16_t error = 0;    // a look that failed: the file service's error
};

// Looks at the name.
FileSurvey SurveyFile(const std::string& name);

// True when a file stands there (through a link or not) that could be read.
bool FileFound(const FileSurvey& survey);

// The state as one text: "found, 45 bytes", "missing", "read-only, found,
// ...", "letter-case twins: A and B", "a symbolic link to T: ...", "a
// directory", "cannot be read (error 5)". The size is left to the caller
// when it counts records or lines instead.
std::string SurveyState(const FileSurvey& survey, bool withSize = true);

// The absolute Linux path of a DOS name, as a report names it.
std::string ReportPath(const std::string& name);
