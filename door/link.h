// The start of the link to the caller and every end of the door session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/door_session.h"

// Records how the caller is connected, brings up the FOSSIL driver for a
// remote caller (its progress shown on the status row), sets the caller's
// time and starts the door session clock. status becomes NoFossilDriver when
// no driver answers.
void StartLink(int32_t comPort, int32_t baudRate, std::string_view name, std::string_view alias,
               int32_t timeLeft, EmulationMode emulation, uint8_t statusRow);
// StartLink with what the drop file gave.
void StartLinkFromDropFile(uint8_t statusRow);
// Lets the last output reach the caller, releases the port, clears the
// status line and stops the program with exitCode.
[[noreturn]] void EndDoorSession();
// The ends the key wait detects, each with its message.
[[noreturn]] void LostCarrier();
[[noreturn]] void InactivityTimeout();
[[noreturn]] void TimeLimitExceeded();
// timeLeft as [-]HH:MM:SS.
std::string TimeText();
