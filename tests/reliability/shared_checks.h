// What must hold after a round of nodes on two machines sharing one tree
// (shared_rounds.h), whatever the kills did: the invariants of the crash
// sweeps, taken over every caller of the round at once.
//
// - Every ID of the BBS is granted to exactly one caller and stands
//   nowhere, or is granted to none and stands once (in its list, or its
//   delivered list); no entry appears that was never there; a caller told
//   INVALID for an ID of a list was told so because another caller got it.
// - USERS.DAT keeps its size; each caller's record is as it was or wholly
//   upgraded once to the level of the kind of ID the caller typed, and holds
//   the upgrade when the caller was shown the grant (or a start of theirs
//   was killed); every other record is as it was. A caller served on two
//   nodes at once, typing a different ID on each, has a record as the
//   upgrades of the grants that the log keeps leave it, each on top of the
//   one before in the log's order: one upgrade lost, or written over the
//   record as it stood before the other, breaks this. A start refused with
//   the problem line spent nothing: its ID stands, and neither its upgrade
//   nor a VALID line of it is there.
// - ZUNA_LOG.TXT keeps every earlier byte, and what it gained is whole
//   lines, each of a caller of the round with an ID they typed: per caller
//   and ID one VALID line standing (not undone by a RETURNED line after it)
//   per grant, an INVALID line for each start that showed INVALID, a RETURNED
//   or SPENT line only for a start that was killed, a SPENT line only with
//   the VALID line it keeps, and no line overwritten or torn.
// - Every start that was not killed ended by itself within its bound with
//   exit code 0 and showed its caller a result.
// - No list backup or delivered list is left (a kill is settled by the next
//   start), and the files the door only reads are unchanged.
#pragma once

#include <string>

#include "invariants.h"
#include "script_checks.h"
#include "shared_rounds.h"

namespace reliability {

Verdict CheckRound(const RoundPlan& plan, const RoundResult& result, const RunDays& days);

// True when the caller's record in `state` holds the upgrade of the kind of
// the ID, alone or among upgrades of the other IDs typed for the caller
// (for the figures).
bool UpgradedIn(const RoundPlan& plan, const BbsState& before, const BbsState& state, int caller,
                const std::string& id, const RunDays& days);

// The callers granted in a round, by their records (for the figures).
int GrantedCallers(const RoundPlan& plan, const RoundResult& result, const RunDays& days);

// The grants a caller had in a round, by the record: a caller served on two
// nodes may have two (for the figures).
int GrantsOf(const RoundPlan& plan, const RoundResult& result, const RunDays& days, int caller);

}  // namespace reliability
