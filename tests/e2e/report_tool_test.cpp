// morven --report through the built door, from the door's directory: the
// IDs left in each list, IDs that stand in both lists or twice in one,
// entries no caller can type, deliveries and journals waiting and the last
// redemptions of ZUNA_LOG.TXT, as plain text and as JSON that a strict
// reader takes. It changes nothing, and a list much larger than what it
// keeps costs it no more memory.
#include <cstdio>
#include <string>
#include <vector>

#include "app/report_tool.h"
#include "e2e_fixture.h"
#include "journal_fixture.h"
#include "json_reader.h"
#include "tool_run.h"

namespace e2e {
namespace {

class Report : public DoorTest {
 protected:
  // Runs the report, plain or JSON, and checks that it changed nothing and
  // that the JSON is JSON.
  std::string Run(bool json, rlim_t dataLimit = RLIM_INFINITY) {
    const auto before = TreePicture(bbs.DriveC());
    std::vector<std::string> arguments = {"--report"};
    if (json) arguments.push_back("--json");
    const ToolRun run = RunTool(bbs.DoorDir(), arguments, {"DOS_DRIVE_C=" + bbs.DriveC()}, dataLimit);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(PictureDifference(before, TreePicture(bbs.DriveC())), "");
    return run.out;
  }

  JsonValue RunJson() {
    const std::string out = Run(true);
    JsonValue value;
    std::string error;
    EXPECT_TRUE(JsonReader::Read(out, value, error)) << error << "\n" << out;
    return value;
  }

  std::string Placed(std::string text) const {
    for (size_t at = text.find("{door}"); at != std::string::npos; at = text.find("{door}", at)) {
      text.replace(at, 6, bbs.DoorDir());
    }
    return text;
  }

  void ExpectInOrder(const std::string& out, const std::vector<std::string>& parts) const {
    std::vector<std::string> placed;
    for (const std::string& part : parts) placed.push_back(Placed(part));
    size_t at = 0;
    for (const std::string& part : placed) {
      const size_t found = out.find(part, at);
      EXPECT_NE(found, std::string::npos) << "not found in order: " << part << "\n" << out;
      if (found != std::string::npos) at = found + part.size();
    }
  }
};

// Numbers of a JSON value, as the integers the report writes.
int Count(const JsonValue& value) { return static_cast<int>(value.number); }

TEST_F(Report, ASoundTree) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  ExpectInOrder(Run(false),
                {"morven --report: the door's files in {door}; nothing is changed.\n",
                 "ID lists\n  ACTIVE10.DAT  3 IDs        {door}/ACTIVE10.DAT: found, 27 bytes\n"
                 "  ACTIVE25.DAT  4 IDs        {door}/ACTIVE25.DAT: found, 36 bytes\n",
                 "IDs in both lists: 1\n  2222222\n", "IDs standing twice in one list: 0\n",
                 "Entries no caller can type: 0\n", "Deliveries waiting\n  none\n", "Journals waiting\n  none\n",
                 "Last redemptions (the last 10 attempts and repairs in {door}/ZUNA_LOG.TXT)\n  none: missing\n"});
  const JsonValue report = RunJson();
  EXPECT_EQ(report["directory"].text, bbs.DoorDir());
  EXPECT_EQ(report["lists"][0]["name"].text, "ACTIVE10.DAT");
  EXPECT_EQ(report["lists"][0]["kind"].text, "$10");
  EXPECT_EQ(report["lists"][0]["path"].text, bbs.DoorFile("ACTIVE10.DAT"));
  EXPECT_EQ(Count(report["lists"][0]["ids"]), 3);
  EXPECT_EQ(Count(report["lists"][1]["ids"]), 4);
  EXPECT_EQ(Count(report["inBothLists"]["count"]), 1);
  EXPECT_EQ(report["inBothLists"]["ids"][0].text, "2222222");
  EXPECT_EQ(report["deliveries"][0]["state"].text, "missing");
  EXPECT_EQ(Count(report["deliveries"][0]["ids"]), 0);
  EXPECT_TRUE(report["journals"].items.empty());
  EXPECT_TRUE(report["lastRedemptions"].items.empty());
}

TEST_F(Report, EveryKindOfFindingAsTextAndAsJson) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  // Lines end every way the door reads; nothing after a Ctrl-Z counts; an
  // entry is a line's first 7 characters, so "3000001 paid" stands in both
  // lists.
  const std::string list10 = "1000001\r\n1000002\r\n1000001\r\n2222222\r\nabc1234\r\n3000001 paid\r\n"
                             "\x01" "2\"\\\r\n\xE9" "t\xE9\r\n\r\n1000001\n\x1A" "9999999\r\n";
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ACTIVE10.DAT"), list10));
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA10.TXT"), "1000009\r\nlower01\r\n"));
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ACTIVE10.BAK"), "1000001\r\n"));
  // A redemption of 2500002 killed before its upgrade began.
  ASSERT_TRUE(WriteKilledRedemption(bbs, ListKind::TwentyFive, "2500002", JournalStage::Taken,
                                    "2222222\r\n3000001\r\n2500001\n2500001\r2500002\r\n",
                                    "2222222\r\n3000001\r\n2500001\n2500001\r"));
  // The log: its header, twelve attempts and repairs and a line written by
  // hand among them; the report shows the last ten.
  std::string log = kLogHeader;
  for (int i = 1; i <= 11; ++i) log += LogLine("CALLER " + std::to_string(i), "10000" + std::to_string(10 + i), "INVALID");
  log += "a note the sysop wrote\r\n";
  log += LogLine("A CALLER", "2500009", "RETURNED $25");
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ZUNA_LOG.TXT"), log));

  ExpectInOrder(Run(false),
                {"  ACTIVE10.DAT  9 IDs        {door}/ACTIVE10.DAT: found, ",
                 "  ACTIVE25.DAT  4 IDs        {door}/ACTIVE25.DAT: found, ",
                 "IDs in both lists: 2\n  2222222\n  3000001\n",
                 "IDs standing twice in one list: 2\n  ACTIVE10.DAT: 1000001, 3 times\n  ACTIVE25.DAT: 2500001, 2 times\n",
                 "Entries no caller can type: 5\n  ACTIVE10.DAT line 5: abc1234 (lower-case letters)\n"
                 "  ACTIVE10.DAT line 6: 3000001 paid (longer than 7 characters (12): only 3000001 is looked up)\n"
                 "  ACTIVE10.DAT line 7: \\x012\"\\ (control bytes)\n"
                 "  ACTIVE10.DAT line 8: \\xe9t\\xe9 (lower-case letters)\n"
                 "  ZUNA10.TXT line 2: lower01 (lower-case letters)\n",
                 "Deliveries waiting\n  ZUNA10.TXT    2 IDs        {door}/ZUNA10.TXT: found, 18 bytes\n",
                 "Journals waiting\n  ACTIVE10.BAK  {door}/ACTIVE10.BAK: a backup that no journal explains",
                 "  ACTIVE25.JNL  {door}/ACTIVE25.JNL: a redemption of 2500002 by A CALLER (user record 1), taken "
                 "before its upgrade was begun; the next start puts it back (stage taken)\n",
                 "Last redemptions", "\n  CALLER 3 ", "1000013  INVALID\n", "\n  CALLER 11 ", "1000021  INVALID\n",
                 "  A CALLER                         2500009  RETURNED $25\n"});

  const JsonValue report = RunJson();
  EXPECT_EQ(Count(report["lists"][0]["ids"]), 9);
  EXPECT_EQ(Count(report["lists"][1]["ids"]), 4);
  EXPECT_EQ(Count(report["inBothLists"]["count"]), 2);
  EXPECT_EQ(report["inBothLists"]["ids"][1].text, "3000001");
  const JsonValue& twice = report["twiceInOneList"];
  EXPECT_EQ(Count(twice["count"]), 2);
  EXPECT_EQ(twice["ids"][0]["list"].text, "ACTIVE10.DAT");
  EXPECT_EQ(twice["ids"][0]["id"].text, "1000001");
  EXPECT_EQ(Count(twice["ids"][0]["times"]), 3);
  const JsonValue& odd = report["untypable"];
  EXPECT_EQ(Count(odd["count"]), 5);
  ASSERT_EQ(odd["entries"].items.size(), 5u);
  // The file's bytes come back whole through the escapes: a control byte, a
  // quote, a backslash, bytes of the upper half.
  EXPECT_EQ(odd["entries"][2]["text"].text, "\x01" "2\"\\");
  EXPECT_EQ(odd["entries"][2]["why"][0].text, "control bytes");
  EXPECT_EQ(odd["entries"][3]["text"].text, "\xE9" "t\xE9");
  EXPECT_EQ(Count(odd["entries"][1]["length"]), 12);
  EXPECT_EQ(odd["entries"][1]["why"][0].text, "longer than 7");
  EXPECT_EQ(odd["entries"][4]["file"].text, "ZUNA10.TXT");
  EXPECT_EQ(Count(odd["entries"][4]["line"]), 2);
  EXPECT_EQ(Count(report["deliveries"][0]["ids"]), 2);
  const JsonValue& journals = report["journals"];
  ASSERT_EQ(journals.items.size(), 2u);
  EXPECT_EQ(journals[0]["state"].text, "backup");
  EXPECT_EQ(journals[1]["name"].text, "ACTIVE25.JNL");
  EXPECT_EQ(journals[1]["state"].text, "waiting");
  EXPECT_EQ(journals[1]["operation"].text, "redemption");
  EXPECT_EQ(journals[1]["stage"].text, "taken");
  EXPECT_EQ(journals[1]["id"].text, "2500002");
  EXPECT_EQ(journals[1]["caller"].text, "A CALLER");
  EXPECT_EQ(Count(journals[1]["userRecord"]), 1);
  const JsonValue& last = report["lastRedemptions"];
  ASSERT_EQ(last.items.size(), kReportLogLines);
  EXPECT_EQ(last[0]["caller"].text, "CALLER 3");
  EXPECT_EQ(last[0]["id"].text, "1000013");
  EXPECT_EQ(last[0]["result"].text, "INVALID");
  EXPECT_EQ(last[9]["result"].text, "RETURNED $25");
}

TEST_F(Report, ADamagedJournalAndARefusedListAreTold) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  ASSERT_TRUE(WriteKilledRedemption(bbs, ListKind::Ten, "1000001", JournalStage::Upgrading, std::string(kActive10),
                                    "1000002\r\n2222222\r\n"));
  std::string journal = ReadBytes(bbs.DoorFile("ACTIVE10.JNL"));
  journal.resize(journal.size() / 2);
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ACTIVE10.JNL"), journal));
  ASSERT_EQ(std::rename(bbs.DoorFile("ACTIVE25.DAT").c_str(), bbs.DoorFile("active25.dat").c_str()), 0);
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("Active25.DAT"), "2500001\r\n"));
  ExpectInOrder(Run(false),
                {"  ACTIVE25.DAT  not read     {door}/Active25.DAT: letter-case twins, no exact name: "
                 "{door}/Active25.DAT and {door}/active25.dat\n",
                 "IDs in both lists: 0\n", "  ACTIVE10.JNL  {door}/ACTIVE10.JNL: damaged (it holds ",
                 "): the door refuses ACTIVE10.DAT until the sysop puts it right\n",
                 "  ACTIVE25.JNL  {door}/Active25.DAT: not looked for: the list's name is refused\n"});
  const JsonValue report = RunJson();
  EXPECT_EQ(report["lists"][1]["ids"].kind, JsonValue::Kind::Null);
  EXPECT_EQ(report["journals"][0]["state"].text, "damaged");
  EXPECT_NE(report["journals"][0]["why"].text.find("bytes instead of"), std::string::npos);
  EXPECT_EQ(report["journals"][1]["state"].text, "refused");
}

TEST_F(Report, BeyondWhatItShowsItCounts) {
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  // 25 of each finding, where the report shows 20.
  std::string list10;
  std::string list25;
  char id[16];
  for (int i = 0; i < 25; ++i) {
    std::snprintf(id, sizeof id, "%07d\r\n", 4000000 + i);
    list10 += id;
    list10 += id;
    list25 += id;
    std::snprintf(id, sizeof id, "low%04d\r\n", i);
    list25 += id;
  }
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ACTIVE10.DAT"), list10));
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ACTIVE25.DAT"), list25));
  ExpectInOrder(Run(false), {"IDs in both lists: 25\n  4000000\n", "  4000019\n  and 5 more\n",
                             "IDs standing twice in one list: 25\n  ACTIVE10.DAT: 4000000, 2 times\n",
                             "  ACTIVE10.DAT: 4000019, 2 times\n  and 5 more\n",
                             "Entries no caller can type: 25\n  ACTIVE25.DAT line 2: low0000 (lower-case letters)\n",
                             "  ACTIVE25.DAT line 40: low0019 (lower-case letters)\n  and 5 more\n"});
  const JsonValue report = RunJson();
  EXPECT_EQ(Count(report["shownAtMost"]), static_cast<int>(kReportShown));
  for (const char* part : {"inBothLists", "twiceInOneList"}) {
    EXPECT_EQ(Count(report[part]["count"]), 25) << part;
    EXPECT_EQ(report[part]["ids"].items.size(), kReportShown) << part;
  }
  EXPECT_EQ(Count(report["untypable"]["count"]), 25);
  EXPECT_EQ(report["untypable"]["entries"].items.size(), kReportShown);
}

// A door built with AddressSanitizer maps its shadow memory as data, far
// beyond any bound on what the report keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kShadowMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kShadowMemory = true;
#else
constexpr bool kShadowMemory = false;
#endif
#else
constexpr bool kShadowMemory = false;
#endif

TEST_F(Report, AListFarLargerThanWhatItKeepsCostsNoMoreMemory) {
  if (kShadowMemory) GTEST_SKIP() << "the door is built with AddressSanitizer, whose shadow memory is data too";
  ASSERT_TRUE(bbs.WriteAll(DropFile{}));
  // 20 MB of lines of 1000 characters, read with a quarter of that for all
  // the program's data: each line's entry is kept as a key of 8 bytes, and
  // of the lines only the few it shows. A report that held the list would
  // fail its allocation and end without its output.
  std::string list;
  list.reserve(20000 * 1002);
  char id[16];
  for (int i = 0; i < 20000; ++i) {
    std::snprintf(id, sizeof id, "%07d", i);
    list += id + std::string(993, 'x') + "\r\n";
  }
  ASSERT_TRUE(WriteBytes(bbs.DoorFile("ACTIVE10.DAT"), list));
  list.clear();
  list.shrink_to_fit();
  ExpectInOrder(Run(true, 5 << 20), {"\"name\": \"ACTIVE10.DAT\"", "\"ids\": 20000}",
                                      "\"untypable\": {\"count\": 20000, "});
}

}  // namespace
}  // namespace e2e
