// The door session record: who the caller is, how the caller is connected,
// whether the link is up, the caller's time, the status line, and what the
// terminal output is doing. One instance lives for the whole run and is read
// and written directly by the door session layer and the terminal I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bounded_text.h"

// Outcome of the last door session or terminal operation.
enum class SessionStatus : uint8_t {
  Ok = 0,
  NotStarted = 1,
  NoFossilDriver = 2,
  FileNotFound = 9,
  WrongEmulation = 10,
  BadDirection = 11,
  // The drop file is there but does not say what the door needs (a line
  // that must hold a number does not); dropFileProblem tells which.
  BadDropFile = 12,
};

// How the door session layer ended the door session, for the run's record
// in the system log.
enum class SessionEnd : uint8_t { None, LostCarrier, StopSignal, Inactivity, TimeLimit };

// The caller's terminal emulation.
enum class EmulationMode : uint8_t { Plain = 0, Ansi = 1, Avatar = 2 };

// The multitasker found at start-up.
enum class Multitasker : uint8_t { None = 0, DESQview = 1, OS2 = 2, Windows = 3 };

// Procedures the application may replace. A key filter returns the key to
// use; code 0 stands for no key. carrierLostHandler is what the key wait
// runs when the carrier goes or a stop signal comes; while none is set, as
// after InitDoorSession, the key wait ends the door session with
// LostCarrier. The session record lies below the link and its ends, so the
// default is the key wait's to give, not this record's.
struct SessionHooks {
  char (*localKeyFilter)(char key);
  char (*remoteKeyFilter)(char key);
  void (*carrierLostHandler)();
  void (*linkStartHook)();
  void (*shutdownHook)();
  std::string (*displayLineFilter)(std::string_view line);
};

// The process-wide door session record.
struct DoorSession {
  BoundedText<35> callerName;
  BoundedText<35> callerAlias;
  int32_t securityLevel = 0;
  int32_t userRecordNumber = 0;
  // The drop file named no user record: its record number line was blank,
  // no number, out of range or missing. userRecordNumber is 0 then, which
  // must not be taken for record 0.
  bool userRecordUnknown = false;
  int32_t timeLeft = 0;  // seconds; may go negative
  EmulationMode emulation = EmulationMode::Plain;
  int32_t comPort = 0;   // counted from 1; the FOSSIL port is comPort - 1
  int32_t baudRate = 0;  // 0: a local caller, the FOSSIL driver is left alone
  int32_t nodeNumber = 0;  // the BBS node the caller is on, for the system log
  bool linkStarted = false;
  bool online = false;
  SessionStatus status = SessionStatus::Ok;
  // The drop file that was read ("/srv/bbs/node1/DOOR.SYS"), and what is
  // wrong with it when status is BadDropFile.
  std::string dropFile;
  std::string dropFileProblem;
  SessionEnd ended = SessionEnd::None;
  bool localOutput = true;
  bool remoteOutput = true;
  bool localBell = true;
  Multitasker multitasker = Multitasker::None;
  bool shareLoaded = false;
  bool monochrome = false;
  uint8_t statusRow = 25;
  uint8_t statusRowShown = 0;
  uint8_t exitCode = 0;
  int32_t lastClock = 0;
  int32_t idleSeconds = 0;
  bool minuteWarned = false;
  uint16_t lineCount = 1;
  bool plainColorLock = true;
  uint8_t currentForeground = 0;
  uint8_t currentBackground = 0;
  bool blinkOn = false;
  bool boldOn = false;
  uint8_t savedColumn = 1;
  uint8_t savedRow = 1;
  char echoChar = 0;
  BoundedText<80> presetInput;
  BoundedText<255> validChars;

  // Status line colours (text attribute bytes), set by the display type.
  uint8_t colorStatus = 27;
  uint8_t colorLabels = 25;
  uint8_t colorTimeLeft = 27;
  uint8_t colorTimeUp = 28;
  uint8_t colorIdle = 27;
  uint8_t colorIdleWarning = 154;
  uint8_t colorName = 30;
  uint8_t colorAlias = 31;
  uint8_t colorBaud = 25;
  uint8_t colorMultitasker = 25;
  uint8_t colorEmulation = 25;

  SessionHooks hooks;
};

// The one door session of the run.
extern DoorSession doorSession;

// Sets the defaults, detects the multitasker, SHARE and the display type,
// and installs the default hooks. Run once, before the program's own start-up.
void InitDoorSession();

// The gate of every terminal operation: NotStarted until the link is up;
// redraws the status line when its row has changed.
void CheckReady();

// The default hooks.
SessionHooks DefaultSessionHooks();
// The default displayLineFilter: the line as it is.
std::string PassDisplayLine(std::string_view line);

// The name shown in the credits of the door session layer.
inline constexpr const char* kDoorKitAuthor = "The morven project";
