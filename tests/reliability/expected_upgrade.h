// USERS.DAT as an upgrade of the test caller's record must leave it, worked
// out from the record layout and the level alone, for checking the door's
// result.
#pragma once

#include <string>

#include "accounts/renegade_records.h"

namespace reliability {

// The user file `before` with the caller's record upgraded to the level on
// the given local date. The test levels keep no flags they lack, so every
// flag the door manages takes the level's value.
std::string ExpectedUsers(const std::string& before, const ValidationLevel& level, int year, int month, int day);

// Today's local date, as the door reads it.
void LocalToday(int& year, int& month, int& day);

}  // namespace reliability
