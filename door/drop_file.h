// The drop file readers: who the caller is and how the caller is connected,
// from DOOR.SYS or, where a BBS writes only that, DOOR32.SYS.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr const char* kDoorSysName = "DOOR.SYS";
inline constexpr const char* kDoor32SysName = "DOOR32.SYS";
// A drop file is read no further than this: every line the door uses lies
// well inside it, and a file that never ends costs no more.
inline constexpr uint32_t kDropFileBytes = 64 * 1024;

// Reads DOOR.SYS from the directory (a text that already ends with its
// separator, or empty for the current directory) into the door session;
// when the directory has no DOOR.SYS, its DOOR32.SYS. status becomes
// FileNotFound when neither can be opened.
//
// DOOR32.SYS: comm type 0 is a local caller; 1 a caller on the line that
// FOSSIL_COM1 names; 2 a telnet caller on the connected socket whose
// descriptor is the handle line, which COM1 then uses as fd:N. The record
// number, counted from 1, is taken as it is: Renegade keeps user n in
// record n, the number DOOR.SYS gives too. The time left is in minutes.
void ReadDropFile(std::string_view directory);
