// How the sysop hears of the lists' repairs: a line on the local screen, an
// entry in the system log, and, for a redemption put right, a line in
// ZUNA_LOG.TXT in the log's own columns, on disk before the repair's
// journal goes.
#pragma once

#include <string_view>

// The log's result texts of a redemption put right.
inline constexpr std::string_view kResultReturned10 = "RETURNED $10";
inline constexpr std::string_view kResultReturned25 = "RETURNED $25";
inline constexpr std::string_view kResultSpent10 = "SPENT    $10";
inline constexpr std::string_view kResultSpent25 = "SPENT    $25";

// Puts the reporter in force.
void InstallRecoveryReports();
