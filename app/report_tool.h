// morven --report [--json]: run from the door's directory, it tells the
// sysop how the ID lists stand: the IDs left in each list, IDs that stand
// in both lists or twice in one, entries no caller can type, deliveries and
// journals waiting, and the last redemptions in ZUNA_LOG.TXT. Plain text by
// default, JSON for scripts. It changes nothing.
//
// The lists are streamed: what is kept in memory is one 8-byte key for each
// entry of a list, to find the IDs that stand twice, and the few lines that
// are shown.
#pragma once

#include <cstddef>

// How many IDs or entries of each kind the report shows; the rest are
// counted.
inline constexpr size_t kReportShown = 20;
// How many of the log's last attempts and repairs it shows.
inline constexpr size_t kReportLogLines = 10;

// Prints the report on standard output; answers 0, or 1 when it could not
// be written.
int RunReport(bool json);
