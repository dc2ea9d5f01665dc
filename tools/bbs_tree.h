// A Renegade BBS on disk as the door meets it: the folder that stands for
// drive C holds Renegade's directory RG (RENEGADE.DAT) with its data
// directory RG/DATA (USERS.DAT), and the door directory DOORS/MORVEN
// (MORVEN.DAT, DOOR.SYS, the ID lists, the screens, ...). The door finds
// them through DOS_DRIVE_C=<drive C>. The demo generator and the tests
// write every BBS they make through here, each with its own records.
//
// Files are written with plain POSIX calls, not the door's own file code.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bbs_tree {

// Names inside drive C, and the DOS names that the records give them.
inline constexpr std::string_view kDoorFolder = "DOORS/MORVEN";
inline constexpr std::string_view kRenegadeFile = "RG/RENEGADE.DAT";
inline constexpr std::string_view kDataFolder = "RG/DATA";
inline constexpr std::string_view kUsersFile = "RG/DATA/USERS.DAT";
inline constexpr const char* kDosDoorFolder = "C:\\DOORS\\MORVEN";
inline constexpr const char* kDosRenegadeFolder = "C:\\RG\\";
inline constexpr const char* kDosDataFolder = "C:\\RG\\DATA\\";

// Everything one BBS holds, as the bytes of each file.
struct BbsFiles {
  std::string renegadeDat;
  std::string usersDat;
  std::string morvenDat;
  std::string doorSys;
  // The door directory's other files, by name, written in this order.
  std::vector<std::pair<std::string, std::string>> doorFiles;
};

// The bytes of a fixed-layout record as they go into a file.
template <typename Record>
std::string RecordBytes(const Record& record) {
  return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// <drive C>/DOORS/MORVEN.
std::string DoorFolder(const std::string& driveC);

// Makes the folders and writes every file under drive C; false when
// something could not be made or written.
bool WriteBbs(const std::string& driveC, const BbsFiles& files);

// The whole file; false when it cannot be opened or read to its end.
bool ReadWholeFile(const std::string& path, std::string& bytes);
// Writes the bytes as the whole file, replacing it; false when that fails.
bool WriteWholeFile(const std::string& path, std::string_view bytes);
// Makes the folder and every missing one above it; true when it is there.
bool MakeFolders(const std::string& path);

}  // namespace bbs_tree
