// The program's start and end: the command line, DOOR.SYS, the link with the
// status line on row 25, and the closing lines on every way out.
#pragma once

// Runs the door; never returns.
[[noreturn]] void RunDoor();
// Writes the closing lines and ends the door session.
void DoorExitHandler();

// The version line of the closing lines and of --version.
inline constexpr const char* kVersionLine = "MORVEN Version 1.2";
// The notice line after the version line.
inline constexpr const char* kNoticeLine = "Subscription validation for Renegade BBS, native Linux edition.";
