// ZUNA_LOG.TXT: one line per attempt to validate a subscription ID, in fixed
// columns: the caller's name (1-32), the ID as typed (33-41), the result.
#pragma once

#include <string>
#include <string_view>

// The log, and the lock file beside it that takes turns between nodes.
inline constexpr const char* kLogName = "ZUNA_LOG.TXT";
inline constexpr const char* kLogLockName = "ZUNA_LOG.LCK";

// The three result texts.
inline constexpr std::string_view kResultValid10 = "VALID    $10";
inline constexpr std::string_view kResultValid25 = "VALID    $25";
inline constexpr std::string_view kResultInvalid = "INVALID";

// Makes sure the log can be written (creating it with its two header lines
// when it cannot be opened, and giving an empty one its header) and holds
// the name and ID half of the entry.
void BeginLogEntry(std::string_view name, std::string_view id);
// Appends the whole entry, name, ID and result, as one line at the end of
// the log, and closes it.
void EndLogEntry(std::string_view result);

// True from BeginLogEntry until EndLogEntry has written the line: an
// attempt that the program stops in between is not in the log.
bool LogEntryPending();
// The result given to EndLogEntry for the entry last begun, whether or not
// its line reached the file; empty before EndLogEntry.
std::string_view EntryResult();
// Forgets the entry last begun: a new attempt has none yet.
void ForgetLogEntry();

// Where the log ends now: its size, 0 when it is missing or cannot be read.
uint32_t LogEnd();
// Appends one whole entry line, name, ID and result, under the log's lock
// and on disk before it returns, unless the same line already stands in the
// log after `since` (a repair stopped after writing it and before its
// journal went). A failure is an unexpected file error.
void AppendLogEntryOnce(std::string_view name, std::string_view id, std::string_view result, uint32_t since);

// A field from outside (the caller's name, the typed ID) as the door's logs
// write it: each byte 0-31 or 127 becomes "?", so that no control code
// reaches a sysop's terminal through a log; code page 437's upper half stays.
std::string LoggedText(std::string_view field);
