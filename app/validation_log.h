// ZUNA_LOG.TXT: one line per attempt to validate a subscription ID, in fixed
// columns: the caller's name (1-32), the ID as typed (33-41), the result.
#pragma once

#include <string_view>

// The three result texts.
inline constexpr std::string_view kResultValid10 = "VALID    $10";
inline constexpr std::string_view kResultValid25 = "VALID    $25";
inline constexpr std::string_view kResultInvalid = "INVALID";

// Makes sure the log can be written (creating it with its two header lines
// when it cannot be opened) and holds the name and ID half of the entry.
void BeginLogEntry(std::string_view name, std::string_view id);
// Appends the whole entry, name, ID and result, as one line at the end of
// the log, and closes it.
void EndLogEntry(std::string_view result);
