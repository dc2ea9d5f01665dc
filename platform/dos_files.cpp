// The file service's entry points: the service in force (the Linux one of
// platform/linux/file_service.h, unless a test installs another), a DOS
// name resolved once for a whole operation, and the names made from a
// resolved one (a file beside it, the path a report shows, the way from a
// record's directory), which need no look at the disk.
#include "platform/dos_files.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/dos_names.h"
#include "platform/linux/linux_files.h"

namespace platform {
namespace {

FileService* installedService = nullptr;

}  // namespace

uint16_t ResolveFileName(const char* dosName, std::string& resolved, std::string* conflict) {
  resolved.clear();
  if (dosName[0] == kResolvedNameMark) {
    resolved = dosName;
    return kDosOk;
  }
  std::string path;
  std::string twins;
  const uint16_t error = ResolveHostName(dosName, path, twins);
  if (conflict != nullptr) *conflict = twins;
  if (error != kDosOk) return error;
  resolved = std::string(1, kResolvedNameMark) + path;
  return kDosOk;
}

std::string SiblingName(const std::string& resolved, std::string_view leaf) {
  const size_t slash = resolved.rfind('/');
  if (resolved.empty() || resolved[0] != kResolvedNameMark || slash == std::string::npos) {
    return std::string(leaf);
  }
  return resolved.substr(0, slash + 1) + std::string(leaf);
}

std::string ShownName(const std::string& name) {
  return !name.empty() && name[0] == kResolvedNameMark ? name.substr(1) : name;
}

std::string AsResolvedName(const std::string& hostPath) { return std::string(1, kResolvedNameMark) + hostPath; }

namespace {

// The directories of an absolute host path, the leaf left out.
std::vector<std::string> DirectoryParts(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 1;
  for (size_t slash = path.find('/', start); slash != std::string::npos; slash = path.find('/', start)) {
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

}  // namespace

std::string NameFromBeside(const std::string& resolved, const std::string& beside) {
  const std::string target = ShownName(resolved);
  const std::string here = ShownName(beside);
  if (target.empty() || target[0] != '/' || here.empty() || here[0] != '/') return target;
  const std::vector<std::string> from = DirectoryParts(here);
  const std::vector<std::string> to = DirectoryParts(target);
  size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
  std::string way;
  for (size_t i = common; i < from.size(); ++i) way += "../";
  for (size_t i = common; i < to.size(); ++i) way += to[i] + "/";
  return way + target.substr(target.rfind('/') + 1);
}

std::string NameSeenFromBeside(const std::string& fromBeside, const std::string& beside) {
  // An absolute path was written as it was: by an earlier record, say.
  if (!fromBeside.empty() && fromBeside[0] == '/') return AsResolvedName(fromBeside);
  const std::string here = ShownName(beside);
  const size_t slash = here.rfind('/');
  if (here.empty() || here[0] != '/' || slash == std::string::npos) return fromBeside;
  // The directories on both ends were found with their links followed, so
  // a ".." steps back over a real directory and can be taken off by hand.
  std::vector<std::string> parts = DirectoryParts(here);
  size_t start = 0;
  for (size_t slash = fromBeside.find('/'); slash != std::string::npos; slash = fromBeside.find('/', start)) {
    const std::string part = fromBeside.substr(start, slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = slash + 1;
  }
  std::string path;
  for (const std::string& part : parts) path += "/" + part;
  return AsResolvedName(path + "/" + fromBeside.substr(start));
}

FileService& Files() { return installedService != nullptr ? *installedService : LinuxFiles(); }

void InstallFileService(FileService* service) { installedService = service; }

}  // namespace platform
