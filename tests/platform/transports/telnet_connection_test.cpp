// The telnet layer on its own: the caller's byte streams to the keys the
// door gets, the answers to the client's option requests, and the wire form
// of the door's output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/telnet.h"

namespace {

using platform::TelnetConnection;
namespace telnet = platform::telnet;

// The commands are std::string objects, so + joins them into byte streams. The strings hold raw
// bytes and may contain NUL.
const std::string IAC = "\xff";
const std::string WILL = "\xfb";
const std::string WONT = "\xfc";
const std::string DO = "\xfd";
const std::string DONT = "\xfe";
const std::string SB = "\xfa";
const std::string SE = "\xf0";
// Built by count, since a "\0" literal taken as a C string would be empty and the NUL would be
// lost from the stream.
const std::string NUL(1, '\0');
// Option numbers are char, so adding one to a string appends that single byte.
constexpr char kNaws = 31;
constexpr char kTerminalType = 24;
constexpr char kLinemode = 34;

// Feeds the reads one after another; returns the keys, and the answers in
// answers.
std::string Feed(TelnetConnection& link, const std::vector<std::string>& reads,
                 std::string& answers) {
  // Keys of all the reads gather in one string, while the link itself carries a half-read command
  // or a pending CR from one Receive to the next. The caller's answers string is appended to and
  // not cleared here.
  std::string keys;
  for (const std::string& read : reads) {
    link.Receive(reinterpret_cast<const uint8_t*>(read.data()), read.size(), keys, answers);
  }
  return keys;
}

// A connection that has sent its opening, as on a new connection.
TelnetConnection Opened() {
  // The opening's bytes are thrown away, but Start must still run: it leaves the door's offers
  // outstanding, so a later DO ECHO counts as the client's agreement and gets no answer. Without
  // it the same bytes would be a fresh request.
  TelnetConnection link;
  std::string opening;
  link.Start(opening);
  return link;
}

TEST(TelnetOpening, AsksForCharacterModeWithEightBitDataBothWays) {
  TelnetConnection link;
  std::string opening;
  link.Start(opening);
  // Five commands of three bytes each. Option 0 is added as the character '\0', because a string
  // literal would end at the NUL and leave the command one byte short.
  EXPECT_EQ(opening, IAC + WILL + "\x01" + IAC + WILL + "\x03" + IAC + WILL + '\0' + IAC + DO +
                         '\0' + IAC + DO + "\x03");
  EXPECT_FALSE(link.LocalEnabled(telnet::kEcho)) << "offered, not yet agreed";
}

// What the caller sent, in reads as they arrived, and the keys the door gets.
struct InputCase {
  const char* what;
  // Each element is handed over in a Receive call of its own, so the place where a case is split
  // is the place where the parser must remember its state.
  std::vector<std::string> reads;
  std::string keys;
};

TEST(TelnetInput, CommandsAreStrippedAndLineEndsReadAsOneCr) {
  // Some literals are broken after \xff because a hex escape would swallow a following b as
  // another digit. CR gives its key at once and a NUL or LF right after it is dropped. A command
  // in between does not end that wait, so CR, IAC F1h, NUL gives one CR. A CR inside a
  // subnegotiation does not start the wait, so the LF after that SE is a key.
  const InputCase cases[] = {
      {"plain text", {"abc"}, "abc"},
      {"eight-bit data", {"\x80\xfe\x01"}, "\x80\xfe\x01"},
      {"IAC IAC is one 255", {"a" + IAC + IAC + "b"}, "a\xff" "b"},
      {"IAC IAC split", {"a" + IAC, IAC + "b"}, "a\xff" "b"},
      {"CR NUL", {"\r" + NUL}, "\r"},
      {"CR LF", {"\r\n"}, "\r"},
      {"CR NUL split", {"x\r", NUL + "y"}, "x\ry"},
      {"CR LF split", {"x\r", "\ny"}, "x\ry"},
      {"lone CR", {"\rz"}, "\rz"},
      {"CR at the end", {"\r"}, "\r"},
      {"CR CR LF", {"\r\r\n"}, "\r\r"},
      {"LF alone", {"a\nb"}, "a\nb"},
      {"NUL alone", {NUL + "q"}, NUL + "q"},
      {"CR then a command then NUL", {"\r" + IAC + "\xf1" + NUL}, "\r"},
      {"CR then IAC IAC", {"\r" + IAC + IAC}, "\r\xff"},
      {"option request", {"a" + IAC + WILL + kNaws + "b"}, "ab"},
      {"option request split at every byte", {"a" + IAC, WILL, std::string(1, kNaws), "b"}, "ab"},
      {"every one-byte command",
       {IAC + "\xf1" + IAC + "\xf2" + IAC + "\xf3" + IAC + "\xf4" + IAC + "\xf5" + IAC + "\xf6" +
        IAC + "\xf7" + IAC + "\xf8" + IAC + "\xf9" + "k"},
       "k"},
      {"subnegotiation", {"x" + IAC + SB + kNaws + NUL + "\x50" + NUL + "\x19" + IAC + SE + "y"}, "xy"},
      {"subnegotiation with 255 inside, split",
       {IAC + SB + kTerminalType + NUL + "vt" + IAC, IAC + "ab" + IAC, SE + "z"},
       "z"},
      {"subnegotiation with CR inside", {IAC + SB + kTerminalType + "\r\n" + IAC + SE + "\n"}, "\n"},
      {"subnegotiation cut short by a request",
       {IAC + SB + kNaws + "\x01\x02" + IAC + WILL + "\x03" + "k"},
       "k"},
      {"stray SE", {IAC + SE + "m"}, "m"},
  };
  for (const InputCase& c : cases) {
    // A new link for each case, since a pending CR or unfinished command would spill into the next
    // one.
    TelnetConnection link = Opened();
    std::string answers;
    EXPECT_EQ(Feed(link, c.reads, answers), c.keys) << c.what;
  }
}

// What the client sent after the door's opening, and the door's answers.
struct NegotiationCase {
  const char* what;
  std::string request;
  std::string answer;
};

TEST(TelnetNegotiation, RequestsAreAnsweredOnceAndAnswersNever) {
  // Each request meets a link whose opening offers still stand. DO 1 alone settles the echo offer
  // in silence. DONT 1 refuses it, also in silence, so a DO 1 after that is a new request and is
  // answered WILL 1. The client's own echo is refused because the door never asked for it.
  const NegotiationCase cases[] = {
      {"agreement to the door's echo", IAC + DO + "\x01", ""},
      {"agreement to binary both ways", IAC + DO + '\0' + IAC + WILL + '\0', ""},
      {"refusal of the door's echo", IAC + DONT + "\x01", ""},
      {"refusal of the client's go-ahead suppression", IAC + WONT + "\x03", ""},
      {"window size offered", IAC + WILL + kNaws, IAC + DONT + kNaws},
      {"terminal type asked for", IAC + DO + kTerminalType, IAC + WONT + kTerminalType},
      {"linemode asked for", IAC + DO + kLinemode, IAC + WONT + kLinemode},
      {"the client's own echo", IAC + WILL + "\x01", IAC + DONT + "\x01"},
      {"DONT for an option never on", IAC + DONT + kNaws, ""},
      {"WONT for an option never on", IAC + WONT + kNaws, ""},
      {"echo agreed twice", IAC + DO + "\x01" + IAC + DO + "\x01", ""},
      {"echo agreed, then turned off", IAC + DO + "\x01" + IAC + DONT + "\x01", IAC + WONT + "\x01"},
      {"echo turned off, then asked for again",
       IAC + DONT + "\x01" + IAC + DO + "\x01", IAC + WILL + "\x01"},
      {"client binary agreed, then withdrawn", IAC + WILL + '\0' + IAC + WONT + '\0',
       IAC + DONT + '\0'},
      {"client binary refused, then offered", IAC + WONT + '\0' + IAC + WILL + '\0', IAC + DO + '\0'},
  };
  for (const NegotiationCase& c : cases) {
    TelnetConnection link = Opened();
    std::string answers;
    // Negotiation must leave no byte among the keys.
    EXPECT_EQ(Feed(link, {c.request}, answers), "") << c.what;
    EXPECT_EQ(answers, c.answer) << c.what;
  }
}

TEST(TelnetNegotiation, AgreementsAndRefusalsSetTheOptionsInForce) {
  TelnetConnection link = Opened();
  std::string answers;
  Feed(link, {IAC + DO + "\x01" + IAC + DONT + '\0' + IAC + WILL + "\x03"}, answers);
  EXPECT_TRUE(link.LocalEnabled(telnet::kEcho));
  EXPECT_FALSE(link.LocalEnabled(telnet::kBinary));
  EXPECT_TRUE(link.RemoteEnabled(telnet::kSuppressGoAhead));
  // The same option number has a separate state for each direction: DO 1 turned on the door's
  // echo, not the client's.
  EXPECT_FALSE(link.RemoteEnabled(telnet::kEcho));
}

// A client that answers every request of the door with its mirror image, as
// a careless client would: the exchange must still come to rest.
TEST(TelnetNegotiation, AnExchangeWithAMirroringClientComesToRest) {
  for (bool agree : {true, false}) {
    TelnetConnection link;
    std::string fromDoor;
    link.Start(fromDoor);
    int rounds = 0;
    // The bound makes an endless exchange fail the count below instead of hanging the test.
    for (; !fromDoor.empty() && rounds < 10; ++rounds) {
      std::string fromClient;
      // Steps over whole commands of three bytes: IAC, verb, option. WILL and WONT are replied to
      // with DO or DONT, and DO and DONT with WILL or WONT.
      for (size_t i = 0; i + 3 <= fromDoor.size(); i += 3) {
        const uint8_t verb = static_cast<uint8_t>(fromDoor[i + 1]);
        const bool doorOffers = verb == telnet::kWill || verb == telnet::kWont;
        const std::string reply = doorOffers ? (agree ? DO : DONT) : (agree ? WILL : WONT);
        fromClient += IAC + reply + fromDoor[i + 2];
      }
      // Cleared before Feed, which appends; old commands left here would be answered again and the
      // loop would not end by itself.
      fromDoor.clear();
      Feed(link, {fromClient}, fromDoor);
    }
    // One round carries the replies to the opening; the door answers none of them, so fromDoor
    // stays empty.
    EXPECT_EQ(rounds, 1) << (agree ? "agreeing" : "refusing") << " client";
    EXPECT_EQ(link.LocalEnabled(telnet::kEcho), agree);
    EXPECT_EQ(link.RemoteEnabled(telnet::kBinary), agree);
  }
}

// The door's output, whether the client agreed to binary input, and the
// wire form.
struct OutputCase {
  const char* what;
  std::string output;
  bool binary;
  std::string wire;
};

TEST(TelnetOutput, Every255IsDoubledAndABareCrKeepsTheNetworkRule) {
  const OutputCase cases[] = {
      {"plain", "ab", false, "ab"},
      {"255", "a\xff" "b", false, "a\xff\xff" "b"},
      {"two 255s", "\xff\xff", true, "\xff\xff\xff\xff"},
      {"CR LF", "x\r\ny", false, "x\r\ny"},
      {"bare CR", "\rx", false, "\r" + NUL + "x"},
      {"CR at the end of the piece", "x\r", false, "x\r" + NUL},
      {"bare CR in binary", "\rx", true, "\rx"},
      {"NUL and LF pass", NUL + "\n", false, NUL + "\n"},
  };
  for (const OutputCase& c : cases) {
    TelnetConnection link = Opened();
    std::string answers;
    // The client's DO 0 agrees to the door sending binary, which stops the NUL after a bare CR.
    if (c.binary) Feed(link, {IAC + DO + '\0'}, answers);
    const std::string_view wire =
        link.OutputPiece(reinterpret_cast<const uint8_t*>(c.output.data()), c.output.size());
    EXPECT_EQ(wire, c.wire) << c.what;
    // OutputSent takes wire bytes and returns output bytes: for a, 255, b it is given 4 and
    // returns 3.
    EXPECT_EQ(link.OutputSent(wire.size()), c.output.size()) << c.what;
  }
}

// Sends the output through pieces that the link cuts after at most `cut`
// wire bytes each, as a full socket does; returns what reached the wire.
std::string SendInCuts(TelnetConnection& link, const std::string& output, size_t cut) {
  std::string wire;
  // Counts the output bytes that have wholly left, despite its name.
  size_t left = 0;
  for (int turn = 0; left < output.size() && turn < 10000; ++turn) {
    // All the remaining output is offered, so that the link sees the LF after a CR; a piece ending
    // at the CR would get a NUL there.
    const std::string_view piece = link.OutputPiece(
        reinterpret_cast<const uint8_t*>(output.data()) + left, output.size() - left);
    const size_t sent = piece.size() < cut ? piece.size() : cut;
    wire.append(piece.substr(0, sent));
    // When the cut falls inside a pair, the byte is not counted and is offered again, and the next
    // piece starts with its second half. With a cut of 1, a 255 takes two turns: the first adds 0,
    // the second 1.
    left += link.OutputSent(sent);
  }
  return wire;
}

TEST(TelnetOutput, ASendCutAnywhereNeitherRepeatsNorLosesHalfOfAPair) {
  const std::string output = "a\xff\xff\rb\xff\r\n\r";
  const std::string whole = "a\xff\xff\xff\xff\r" + NUL + "b\xff\xff\r\n\r" + NUL;
  // Runs from one wire byte at a time up to all 14 in one send, so a cut falls inside the doubled
  // 255s and the CR NUL pairs.
  for (size_t cut = 1; cut <= whole.size(); ++cut) {
    TelnetConnection link = Opened();
    EXPECT_EQ(SendInCuts(link, output, cut), whole) << "cut after " << cut;
    EXPECT_TRUE(link.OutputBetweenBytes()) << "cut after " << cut;
  }
}

TEST(TelnetOutput, AHalfSentByteIsCountedOnlyOnceItsSecondHalfLeaves) {
  TelnetConnection link = Opened();
  const uint8_t output[] = {0xFF, 'x'};
  EXPECT_EQ(link.OutputPiece(output, 2), "\xff\xff" "x");
  EXPECT_EQ(link.OutputSent(1), 0u);
  EXPECT_FALSE(link.OutputBetweenBytes());
  EXPECT_EQ(link.OutputPiece(output, 2), "\xff" "x") << "only the second half is left";
  EXPECT_EQ(link.OutputSent(1), 1u);
  // True although x has not been sent: it tells that no pair is half sent, not that the output is
  // finished.
  EXPECT_TRUE(link.OutputBetweenBytes());
}

}  // namespace

namespace {

// A client that repeats a request the door refuses, without reading, is
// owed the refusal once until the replies have left; then once again.
TEST(TelnetRefusals, ARepeatedRefusedRequestIsAnsweredOnceWhileItsAnswerWaits) {
  const struct {
    std::string request;
    std::string refusal;
  } cases[] = {{IAC + DO + "\x63", IAC + WONT + "\x63"}, {IAC + WILL + "\x63", IAC + DONT + "\x63"},
               {IAC + DO + "\x18", IAC + WONT + "\x18"}};
  for (const auto& c : cases) {
    // The cast through uint8_t shows the verb as 253 or 251 rather than as a negative number where
    // char is signed.
    SCOPED_TRACE(static_cast<int>(static_cast<uint8_t>(c.request[1])));
    TelnetConnection link = Opened();
    std::string answers;
    std::string flood;
    for (int i = 0; i < 1000; ++i) flood += c.request;
    // Two reads of 1000 requests each: the second shows that the waiting refusal is remembered
    // across Receive calls.
    EXPECT_EQ(Feed(link, {flood, flood}, answers), "");
    EXPECT_EQ(answers, c.refusal);
    // Tells the link that its replies have left, which lets the same request earn one more
    // refusal. Emptying answers alone only resets the test's own copy.
    link.RepliesSent();
    answers.clear();
    EXPECT_EQ(Feed(link, {c.request, c.request}, answers), "");
    EXPECT_EQ(answers, c.refusal);
  }
  // Requests the door agrees to are answered as their state changes, each.
  TelnetConnection link = Opened();
  std::string answers;
  // WONT 0 refuses the opening's DO 0 in silence, WILL 0 is then a new offer answered DO 0, and
  // the last WONT 0 withdraws it and gets DONT 0. Both answers come without RepliesSent in
  // between.
  Feed(link, {IAC + WONT + std::string(1, '\0'), IAC + WILL + std::string(1, '\0'), IAC + WONT + std::string(1, '\0')},
       answers);
  EXPECT_EQ(answers, IAC + DO + std::string(1, '\0') + IAC + DONT + std::string(1, '\0'));
}

}  // namespace
