// How the sysop hears of the lists' repairs: a line on the local screen, an
// entry in the system log, and, for a redemption put right, a line in
// ZUNA_LOG.TXT in the log's own columns.
#pragma once

#include <string_view>

// The log's result texts of a redemption put right at a later start.
inline constexpr std::string_view kResultReturned10 = "RETURNED $10";
inline constexpr std::string_view kResultReturned25 = "RETURNED $25";
inline constexpr std::string_view kResultSpent10 = "SPENT    $10";
inline constexpr std::string_view kResultSpent25 = "SPENT    $25";

// Puts the reporter in force.
void InstallRecoveryReports();

// While the run's own log entry is open, log lines of repairs wait, and they
// are written when the hold ends.
void HoldRecoveryLogLines(bool hold);
