// Reading an upgrade's trace on a user record.
#include "accounts/upgrade_trace.h"

#include <cstring>

namespace {

// Flag numbers the door manages; 10 to 19 belong to the BBS alone.
bool IsManagedNumberFlag(int n) { return n <= 9 || n >= 20; }

// One field as the three records hold it.
struct Mark {
  bool changed = false;   // the upgrade changed it
  bool asWritten = false;  // the stored record holds the upgrade's value
  bool asRead = false;     // the stored record holds the value before it
};

// The callback compares two records by index: 0 is the record before the upgrade, 1 the record as
// the upgrade writes it, 2 the stored one. A grade going from 10 to 20 and stored as 20 is changed
// and asWritten; stored as 30 it is changed alone.
template <typename Same>
Mark MarkOf(Same same) {
  Mark mark;
  mark.changed = !same(0, 1);
  mark.asWritten = same(2, 1);
  mark.asRead = same(2, 0);
  return mark;
}

// The votes of a group of fields.
struct Votes {
  int changed = 0;
  int written = 0;
  int read = 0;
  int neither = 0;

  void Add(const Mark& mark) {
    // A field with the same value before and after the upgrade cannot tell the two apart, so it
    // casts no vote.
    if (!mark.changed) return;
    ++changed;
    if (mark.asWritten) {
      ++written;
    } else if (mark.asRead) {
      ++read;
    } else {
      ++neither;
    }
  }
  // The votes must be unanimous: two fields written and one matching neither record give Unclear.
  // No votes at all give Unclear too, so WeighUpgrade asks only when something changed.
  UpgradeEvidence Verdict() const {
    if (written > 0 && read == 0 && neither == 0) return UpgradeEvidence::Written;
    if (read > 0 && written == 0 && neither == 0) return UpgradeEvidence::NotWritten;
    return UpgradeEvidence::Unclear;
  }
};

// Compares only the characters the tag's length covers; leftover bytes after them do not count.
bool SameTag(const UserRecord& a, const UserRecord& b) {
  const int length = a.tag.Length();
  return a.tag.length == b.tag.length &&
         std::memcmp(a.tag.chars, b.tag.chars, static_cast<size_t>(length)) == 0;
}

bool SameManagedFlags(const UserRecord& a, const UserRecord& b) {
  for (int n = 0; n <= kLastNumberFlag; ++n) {
    if (IsManagedNumberFlag(n) && HasNumberFlag(a.numberFlags, n) != HasNumberFlag(b.numberFlags, n)) return false;
  }
  for (int code = kFirstLetterFlag; code <= 'Z'; ++code) {
    if (HasLetterFlag(a.letterFlags, code) != HasLetterFlag(b.letterFlags, code)) return false;
  }
  return true;
}

// The fields other than the tallies, as marks.
void AddFieldMarks(const UserRecord* const records[3], Votes& votes) {
  auto by = [records](auto same) {
    return MarkOf([&](int a, int b) { return same(*records[a], *records[b]); });
  };
  votes.Add(by([](const UserRecord& a, const UserRecord& b) { return a.firstGrade == b.firstGrade; }));
  votes.Add(by([](const UserRecord& a, const UserRecord& b) { return a.secondGrade == b.secondGrade; }));
  votes.Add(by([](const UserRecord& a, const UserRecord& b) { return a.expiryGrade == b.expiryGrade; }));
  votes.Add(by([](const UserRecord& a, const UserRecord& b) {
    return LittleEndianValue(a.expiryDate) == LittleEndianValue(b.expiryDate);
  }));
  votes.Add(by(SameTag));
  // The managed flags cast a single vote together. If the upgrade sets two flags and the stored
  // record has just one of them, the set matches neither record.
  votes.Add(by(SameManagedFlags));
}

void AddTallyMarks(const UserRecord* const records[3], Votes& votes) {
  auto by = [records](auto same) {
    return MarkOf([&](int a, int b) { return same(*records[a], *records[b]); });
  };
  votes.Add(by([](const UserRecord& a, const UserRecord& b) {
    return LittleEndianValue(a.wordTally) == LittleEndianValue(b.wordTally);
  }));
  votes.Add(by([](const UserRecord& a, const UserRecord& b) {
    return LittleEndianValue(a.longTally) == LittleEndianValue(b.longTally);
  }));
}

}  // namespace

UpgradeEvidence WeighUpgrade(const UserRecord& before, const UserRecord& after, const UserRecord& stored) {
  const UserRecord* const records[3] = {&before, &after, &stored};
  Votes fields;
  AddFieldMarks(records, fields);
  // Tallies are consulted only when no other field changed, so a tally that has moved on since
  // does not disturb a verdict the fields can give.
  if (fields.changed > 0) return fields.Verdict();
  Votes tallies;
  AddTallyMarks(records, tallies);
  if (tallies.changed > 0) return tallies.Verdict();
  // The upgrade changed nothing that is compared, so the stored record has no trace to show and
  // its contents do not matter.
  return UpgradeEvidence::Written;
}

// Without the earlier record there is no voting: one differing field or managed flag gives
// NotWritten, and Unclear is never answered. The tallies are not compared.
UpgradeEvidence WeighUpgradeWithoutBefore(const UserRecord& after, const UserRecord& stored) {
  const bool held = stored.firstGrade == after.firstGrade && stored.secondGrade == after.secondGrade &&
                    stored.expiryGrade == after.expiryGrade &&
                    LittleEndianValue(stored.expiryDate) == LittleEndianValue(after.expiryDate) &&
                    SameTag(stored, after) && SameManagedFlags(stored, after);
  return held ? UpgradeEvidence::Written : UpgradeEvidence::NotWritten;
}
