// The -P options that make strace meet the calls on some files. strace
// compares a call's path as the call gave it, and the door names a file near
// its current directory by the way from there ("ACTIVE10.DAT",
// "../../RG/DATA/USERS.DAT"), so such a file is given both ways.
#pragma once

#include <limits.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace doortest {

// The path with every link in it followed, as strace and /proc name files.
// A name that does not stand yet is put beside its resolved folder.
inline std::string StraceRealPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return resolved;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return path;
  if (realpath(path.substr(0, slash).c_str(), resolved) == nullptr) return path;
  return std::string(resolved) + path.substr(slash);
}

// The way from the directory `here` to the path when the two share a
// directory below the root, as the door names such a file; empty otherwise.
inline std::string WayFrom(const std::string& here, const std::string& path) {
  if (here.size() < 2 || path.empty() || path[0] != '/') return "";
  if (path == here) return ".";
  size_t shared = 0;
  for (size_t at = 1; at <= here.size(); ++at) {
    if ((at == here.size() || here[at] == '/') && path.size() > at && path[at] == '/' &&
        path.compare(0, at, here, 0, at) == 0) {
      shared = at;
    }
  }
  if (shared == 0) return "";
  std::string way;
  for (size_t at = shared; at < here.size(); ++at) {
    if (here[at] == '/') way += "../";
  }
  return way + path.substr(shared + 1);
}

// "-P path" for each file, and "-P way" too for the way to it from
// `directory`, the door's current directory.
inline std::vector<std::string> StracePathOptions(const std::vector<std::string>& paths,
                                                  const std::string& directory) {
  const std::string here = StraceRealPath(directory);
  std::vector<std::string> options;
  for (const std::string& path : paths) {
    const std::string real = StraceRealPath(path);
    options.push_back("-P");
    options.push_back(real);
    const std::string way = WayFrom(here, real);
    if (!way.empty()) {
      options.push_back("-P");
      options.push_back(way);
    }
  }
  return options;
}

}  // namespace doortest
