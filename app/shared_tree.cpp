// Telling the sysop of shared file systems under the door's files.
#include "app/shared_tree.h"

#include "common/local_message.h"
#include "platform/dos_files.h"
#include "platform/system_log.h"

std::vector<SharedPlace> SharedPlaces(const std::string& usersFile) {
  std::vector<SharedPlace> places;
  std::string here = platform::AbsoluteHostPath(".");
  // Shows the directory without the "/." that comes from asking for ".".
  if (here.size() > 2 && here.compare(here.size() - 2, 2, "/.") == 0) here.resize(here.size() - 2);
  const std::string lists = platform::SharedFileSystemOf(".");
  if (!lists.empty()) places.push_back({"The ID lists and the log", true, here, lists});
  const std::string users = platform::SharedFileSystemOf(usersFile.c_str());
  if (!users.empty()) places.push_back({"USERS.DAT", false, platform::AbsoluteHostPath(usersFile.c_str()), users});
  return places;
}

// several picks the verb: "are" for the lists and the log, "is" for USERS.DAT.
std::string SharedPlaceText(const SharedPlace& place) {
  return place.what + " (" + place.path + ") " + (place.several ? "are" : "is") + " on a " + place.type +
         " file system, which other machines may share: nodes on several machines are safe there only with the "
         "client settings in the README's section \"" + kSharedTreeSection + "\".";
}

// Up to two notices, one for each place; none when nothing is shared.
void NoteSharedTree(const std::string& usersFile) {
  for (const SharedPlace& place : SharedPlaces(usersFile)) {
    const std::string text = SharedPlaceText(place);
    WriteEarlyNotice("NOTE: " + text);
    platform::WriteSystemLog(platform::LogSeverity::Notice, text);
  }
}
