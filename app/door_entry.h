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

// The caller's line when a file error ends the run, and the one for a lock
// that could not be had in time (another node holds it too long).
inline constexpr const char* kProblemLine = "Sorry, the door had a problem. The sysop has been told.";
inline constexpr const char* kBusyLine = "The door is busy. Please try again later.";
