// The validation run.
#include "app/validation_run.h"

#include <string>
#include <string_view>

#include "accounts/account_upgrade.h"
#include "accounts/id_lists.h"
#include "accounts/list_lookup.h"
#include "accounts/list_recovery.h"
#include "accounts/renegade_records.h"
#include "app/audit_trail.h"
#include "app/door_config.h"
#include "app/prompts.h"
#include "app/recovery_report.h"
#include "app/run_end.h"
#include "app/shared_tree.h"
#include "app/validation_log.h"
#include "common/file_checks.h"
#include "common/file_presence.h"
#include "common/local_message.h"
#include "common/stop_program.h"
#include "door/door_session.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/system_log.h"
#include "term/color.h"
#include "term/display_file.h"
#include "term/output.h"

namespace {

constexpr const char* kNotConfigured = "This door is not configured yet. Please tell the sysop.";
constexpr const char* kNoUserRecord = "Your user record cannot be found. Please tell the sysop.";
// Shown while the delivered lists are merged, and while the ID is looked
// up; each is erased again by its length.
constexpr std::string_view kUpdating = "Updating SID's...";
constexpr std::string_view kChecking = "Checking Subscription ID...";

// Erases a text just written at the cursor.
void EraseText(std::string_view text) { EraseChars(static_cast<int16_t>(text.size())); }

// Loads MORVEN.DAT; false when it cannot be opened.
bool LoadDoorConfig() {
  platform::DosHandle handle = -1;
  if (OpenRecordFile(kConfigName, handle) != 0) return false;
  ReadRecord(handle, &doorConfig, kDoorConfigSize, kConfigName);
  CloseFile(handle, kConfigName);
  return true;
}

// Tells the caller why the run stops here, in light red, and stops. The
// sysop reads it on the local screen, or on standard error when headless.
[[noreturn]] void StopWithMessage(const char* text) {
  SetForeground(12);
  WithLocalMessageEcho([text] { WriteLine(text, 1); });
  StopProgram(1);
}

// Where the editor comes up, for the sysop's copy of a refusal.
constexpr const char* kWhereTheEditorIs =
    "the configuration editor comes up for a caller at the local console, whose drop file gives COM0: as its port";

// A door that is not set up yet stops without touching anything. The
// caller reads the short line; the sysop, on the local screen (standard
// error when headless) and in the system log, where MORVEN.DAT was looked
// for, what is missing, and where the editor comes up.
[[noreturn]] void StopNotConfigured(const std::string& why) {
  const std::string text = "The door is not configured: " + why + "; " + kWhereTheEditorIs + ".";
  WriteLocalMessage(text, MessageStart::OwnLine);
  platform::WriteSystemLog(platform::LogSeverity::Warning, text);
  RefuseAttempt("the door is not configured");
  NoteRunEnd("refused, the door is not configured");
  StopWithMessage(kNotConfigured);
}

bool IsLevelLetter(char letter) { return letter >= 'A' && letter <= 'Z'; }

// The levels and the drop file's record are checked before the ID is
// spent, so that a paid ID never goes without its upgrade.
void CheckRedemptionPossible() {
  if (doorSession.userRecordUnknown) {
    // The drop file named no record: record 0 must not be upgraded instead.
    EraseText(kChecking);
    NoteRunEnd("refused, the drop file " + doorSession.dropFile + " names no user record");
    StopWithMessage(kNoUserRecord);
  }
  if (!IsLevelLetter(doorConfig.level10) || !IsLevelLetter(doorConfig.level25)) {
    // The message takes the place of "Checking Subscription ID...", as a
    // result screen would.
    EraseText(kChecking);
    StopNotConfigured(platform::AbsoluteHostPath(kConfigName) +
                      " sets no validation level for the $10 or the $25 kind (options B and C)");
  }
}

// What the caller's record becomes for an ID of the kind.
Redeemer RedeemerFor(const HeldUserRecord& record, char letter) {
  Redeemer redeemer;
  redeemer.callerName = std::string(doorSession.callerName.View());
  redeemer.userRecord = record.number;
  redeemer.usersFile = record.fileName;
  redeemer.before = record.user;
  redeemer.after = UpgradedRecord(*LevelOfLetter(renegadeConfig, letter), record.user);
  return redeemer;
}

// Logs the grant, upgrades the caller and shows the result screen of a
// found ID. The ID is spent only once the upgrade is on disk: should the
// log or the upgrade fail, the journal decides, from the record.
void GrantId(HeldUserRecord& record, const Redeemer& redeemer, std::string_view result, const char* screen) {
  NoteSpent("the ID was taken from its list; it goes back to it unless its upgrade reached the caller's record");
  NoteGrantLogged();
  EndLogEntry(result);
  WriteUpgradeAndSettle(record, redeemer.after);
  NoteSpent("the ID was granted and the caller's record written");
  ReleaseUserRecord(record);
  FinishAttempt(result);
  EraseText(kChecking);
  DisplayFile(screen);
}

// Logs a refused ID and shows the invalid screen.
void RefuseId() {
  EndLogEntry(kResultInvalid);
  FinishAttempt(kResultInvalid);
  EraseText(kChecking);
  WriteText("\a");
  DisplayFile("INVALID");
}

// Merges the kind's delivered list when there is one. Two files whose
// names differ from it only in letter case, and none that is exact, are
// told to the sysop and left alone.
void MergeIfDelivered(ListKind kind) {
  const std::string name = DeliveredFileName(kind);
  std::string resolved;
  std::string twins;
  if (platform::ResolveFileName(name.c_str(), resolved, &twins) != platform::kDosOk && !twins.empty()) {
    LeaveDeliveryTwins(kind, name, twins);
    return;
  }
  if (FileExists(name)) MergeDeliveredList(name, kind);
}

}  // namespace

void RunValidation() {
  InstallRecoveryReports();
  // Whatever a kill or a power cut left half done is put right first.
  RecoverIdLists();
  if (!LoadDoorConfig()) {
    // Only the sysop at the local keyboard may set the door up.
    if (doorSession.baudRate != 0) {
      const std::string cause = platform::LastFileFailure().cause;
      StopNotConfigured(platform::AbsoluteHostPath(kConfigName) + " cannot be opened" +
                        (cause.empty() ? "" : " (" + cause + ")"));
    }
    StartNewDoorConfig();
    EditDoorConfig();
  }
  if (LoadRenegadeConfig(RenegadeFileName(), renegadeConfig) != 0) {
    WriteLocalMessage("Error Reading RENEGADE.DAT.");
    platform::ReportTriedPaths("Error Reading RENEGADE.DAT.", {RenegadeFileName()});
    NoteRunEnd("RENEGADE.DAT cannot be read at " + platform::AbsoluteHostPath(RenegadeFileName()),
               platform::LogSeverity::Error);
    StopProgram(1);
  }
  NoteSharedTree(UserFileName(renegadeConfig));
  ClearScreen();
  DisplayFile("TITLE");
  RepeatEarlyNotices();
  if (EditorOfferedTo(doorSession.securityLevel, doorSession.baudRate) &&
      AskYesNo("Do you wish to edit the configuration? [Yes]: ")) {
    EditDoorConfig();
  }
  if (!AskYesNo("Do you wish to continue the process? [Yes]: ")) {
    NoteRunEnd("the caller chose not to continue", platform::LogSeverity::Notice);
    StopProgram(1);
  }
  SetForeground(14);
  WriteLine("", 1);
  WriteText(kUpdating);
  MergeIfDelivered(ListKind::Ten);
  MergeIfDelivered(ListKind::TwentyFive);
  EraseText(kUpdating);
  SetForeground(9);
  WriteText("Please enter your 7-digit Subscription ID: ");
  const SubscriptionId id(ReadField(7));
  BeginAttempt(id.View());
  SetForeground(14);
  WriteLine("", 1);
  WriteText(kChecking);
  CheckRedemptionPossible();
  // An ID that neither list holds spends nothing, so it waits for no other
  // node: not for a list's lock, and not for the caller's record, which the
  // same caller on another node may hold.
  ListLookup ten;
  ListLookup twentyFive;
  LookUpActiveId(ListKind::Ten, id, ten);
  if (ten.answer == LookAnswer::Absent) LookUpActiveId(ListKind::TwentyFive, id, twentyFive);
  if (ten.answer == LookAnswer::Absent && twentyFive.answer == LookAnswer::Absent) {
    CheckUnmergedDeliveries(id);
    BeginLogEntry(doorSession.callerName.View(), id.View());
    RefuseId();
    return;
  }
  // The caller's record is held from before anything is spent for it until
  // its upgrade is written; one that cannot be had stops the run here. A
  // journal that names it, on either list, is settled first.
  HeldUserRecord record;
  HoldUserRecord(renegadeConfig, doorSession.userRecordNumber, doorSession.shareLoaded, record);
  const ListFiles* const resolved[2] = {&ten.files, &twentyFive.files};
  SettleJournalsNaming(record.fileName, record.number, resolved);
  const Redeemer for10 = RedeemerFor(record, doorConfig.level10);
  const Redeemer for25 = RedeemerFor(record, doorConfig.level25);
  BeginLogEntry(doorSession.callerName.View(), id.View());
  if (TakeActiveId(ten, &for10)) {
    EndLookup(twentyFive);
    GrantId(record, for10, kResultValid10, "VALID10");
    return;
  }
  if (twentyFive.id.empty()) LookUpActiveId(ListKind::TwentyFive, id, twentyFive);
  if (TakeActiveId(twentyFive, &for25)) {
    GrantId(record, for25, kResultValid25, "VALID25");
    return;
  }
  ReleaseUserRecord(record);
  CheckUnmergedDeliveries(id);
  RefuseId();
}
