// Looking at the door's names.
#include "app/file_survey.h"

#include <unistd.h>

#include <string>

#include "common/text_helpers.h"

namespace {

// The working directory, for names a report shows relative to it.
std::string WorkingDirectory() {
  char buffer[4096];
  if (getcwd(buffer, sizeof buffer) == nullptr) return "";
  return buffer;
}

// The size of a file, opened for reading only; 0 and the error when it
// cannot be had.
uint16_t SizeOf(const std::string& resolved, uint32_t& size) {
  platform::FileService& files = platform::Files();
  platform::DosHandle handle = -1;
  size = 0;
  if (const uint16_t error = files.Open(resolved.c_str(), platform::kOpenRead | platform::kShareDenyNone, handle)) {
    return error;
  }
  const uint16_t error = files.Seek(handle, 0, platform::SeekOrigin::End, size);
  files.Close(handle);
  return error;
}

// The two names of letter-case twins ("a and b") as absolute paths: the file
// service names those of a relative name from the working directory.
std::string AbsoluteTwins(const std::string& twins) {
  const size_t separator = twins.find(" and ");
  if (twins.empty() || twins[0] == '/' || separator == std::string::npos) return twins;
  const std::string here = WorkingDirectory();
  return here + "/" + twins.substr(0, separator) + " and " + here + "/" + twins.substr(separator + 5);
}

}  // namespace

std::string ReportPath(const std::string& name) {
  if (platform::ShownName(name) != name) return platform::ShownName(name);
  const std::string path = platform::HostPath(name.c_str());
  if (!path.empty() && path[0] == '/') return path;
  const std::string here = WorkingDirectory();
  return here.empty() ? path : here + "/" + path;
}

FileSurvey SurveyFile(const std::string& name) {
  FileSurvey survey;
  survey.name = name;
  survey.path = ReportPath(name);
  platform::FileService& files = platform::Files();
  std::string twins;
  const uint16_t resolved = platform::ResolveFileName(name.c_str(), survey.resolved, &twins);
  if (resolved != platform::kDosOk) {
    survey.resolved.clear();
    survey.twins = AbsoluteTwins(twins);
    if (twins.empty()) survey.error = resolved;
    return survey;
  }
  platform::NameKind here = platform::NameKind::None;
  if (const uint16_t error = files.Inspect(name.c_str(), here)) {
    survey.error = error;
    return survey;
  }
  survey.link = here == platform::NameKind::Link;
  if (survey.link) {
    survey.target = platform::ShownName(survey.resolved);
    // A link at a name of the door's own is never followed, and the file
    // service does not follow it either to say where it leads.
    if (survey.target == survey.path) survey.target.clear();
    if (const uint16_t error = files.Inspect(survey.resolved.c_str(), survey.kind)) survey.error = error;
    if (survey.target.empty()) survey.kind = platform::NameKind::Link;
  } else {
    survey.kind = here;
  }
  if (survey.kind == platform::NameKind::File) {
    uint16_t attributes = 0;
    if (files.GetAttributes(survey.resolved.c_str(), attributes) == platform::kDosOk) {
      survey.readOnly = (attributes & platform::kAttrReadOnly) != 0;
    }
    survey.error = SizeOf(survey.resolved, survey.size);
  }
  return survey;
}

bool FileFound(const FileSurvey& survey) {
  return survey.kind == platform::NameKind::File && survey.error == platform::kDosOk;
}

std::string SurveyState(const FileSurvey& survey, bool withSize) {
  if (!survey.twins.empty()) return "letter-case twins, no exact name: " + survey.twins;
  std::string text;
  if (survey.link) {
    if (survey.target.empty()) return "a symbolic link";
    text = "a symbolic link to " + survey.target + ": ";
  }
  switch (survey.kind) {
    case platform::NameKind::None: return text + (survey.link ? "which is missing" : "missing");
    case platform::NameKind::Directory: return text + "a directory";
    case platform::NameKind::Other: return text + "no regular file (a pipe, a socket or a device)";
    case platform::NameKind::Link: return text + "a symbolic link";
    case platform::NameKind::File: break;
  }
  if (survey.readOnly) text += "read-only, ";
  if (survey.error != platform::kDosOk) return text + "found, cannot be read (error " + NumberText(survey.error) + ")";
  text += "found";
  if (withSize) text += ", " + std::to_string(survey.size) + " bytes";
  return text;
}
