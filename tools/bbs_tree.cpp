// Writing a BBS's folders and files.
#include "tools/bbs_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bbs_tree {

std::string DoorFolder(const std::string& driveC) { return driveC + "/" + std::string(kDoorFolder); }

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[65536];
  // A short read just loops again. The loop ends on 0 at the end of the file or on -1 for an
  // error, and the return value tells these apart; after an error, bytes keeps what was read so
  // far.
  ssize_t got = 0;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<size_t>(got));
  ::close(fd);
  return got == 0;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A short write continues from done; an error or a write of nothing leaves done below the
    // size, which the return reports as failure.
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  // close comes first so that the descriptor is released even after a short write.
  return ::close(fd) == 0 && done == bytes.size();
}

bool MakeFolders(const std::string& path) {
  // Starting at 1 skips a leading slash. "/srv/c" makes "/srv" at i = 4, then "/srv/c" at i = 6.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
  }
  // mkdir also fails for a folder that already exists, so its results are ignored and this check
  // decides. An empty path gives false.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteBbs(const std::string& driveC, const BbsFiles& files) {
  const std::string door = DoorFolder(driveC);
  // Making RG/DATA also makes RG, which RENEGADE.DAT needs.
  if (!MakeFolders(door) || !MakeFolders(driveC + "/" + std::string(kDataFolder))) return false;
  bool ok = WriteWholeFile(driveC + "/" + std::string(kRenegadeFile), files.renegadeDat) &&
            WriteWholeFile(driveC + "/" + std::string(kUsersFile), files.usersDat) &&
            WriteWholeFile(door + "/MORVEN.DAT", files.morvenDat) &&
            WriteWholeFile(door + "/DOOR.SYS", files.doorSys);
  // After the first failure nothing more is written, but files already written stay.
  for (const auto& [name, bytes] : files.doorFiles) ok = ok && WriteWholeFile(door + "/" + name, bytes);
  return ok;
}

}  // namespace bbs_tree
