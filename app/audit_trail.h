// The audit trail: every attempt to redeem an ID also goes to the system
// log as one line, which the system log dates. It names the node, the
// caller, the caller's user record, the ID as typed and the result:
//
//   node 1, caller "A CALLER", user record 1, ID "1000001": VALID $10
//
// The result is VALID $10, VALID $25, INVALID, or "refused" and why. Fields
// from outside are written as the log writes them (LoggedText).
#pragma once

#include <string>
#include <string_view>

// Opens the attempt of the run once the caller has typed the ID; the node,
// the caller and the user record come from the door session.
void BeginAttempt(std::string_view id);
// The attempt ended with a result text of the log: its line is written.
void FinishAttempt(std::string_view result);
// The attempt is refused before anything is spent: its line says why.
void RefuseAttempt(std::string_view why);
// For the exit handler: an attempt still open when the program stops is
// written with what stopped it (the file error and where it happened) and,
// when the log's line for it was begun but not written, that the log lacks
// it. Does nothing when no attempt is open.
void CloseAttemptOnStop();

// The line of an attempt, as it goes to the system log.
std::string AttemptLine(int node, std::string_view caller, int userRecord, std::string_view id,
                        std::string_view result);
