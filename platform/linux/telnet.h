// The telnet protocol of the listen: and fd: transports (RFC 854, with the options of
// RFC 855, 856, 857 and 858). The door asks the caller's client for
// character-at-a-time mode: it offers to echo and to suppress go-ahead, and
// binary transmission in both directions. Every other option is refused.
//
// The layer only turns bytes into bytes, so that it can be driven without a
// socket: the caller's stream becomes the keys the door reads plus the
// answers owed to the client, and the door's output becomes its wire form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Telnet command bytes (RFC 854) and the option codes the door speaks of.
namespace telnet {
constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;
}  // namespace telnet

// Telnet on one connection, from the server's side.
class TelnetConnection {
 public:
  // Appends the door's opening offers and requests to replies.
  void Start(std::string& replies);

  // Takes bytes the client sent. The caller's data bytes are appended to
  // keys, with every command and subnegotiation removed and CR NUL or CR LF
  // read as one CR; answers owed to the client are appended to replies. A
  // sequence may be split anywhere between two calls.
  void Receive(const uint8_t* data, size_t size, std::string& keys, std::string& replies);
  // Every reply handed out so far has reached the client. Until then a
  // refusal is not repeated: a client that asks for a refused option
  // again and again, and reads nothing, is owed it once.
  void RepliesSent();

  // The wire form of the next piece of output (at most kOutputPiece of the
  // size bytes offered): 255 doubled, and, until the client has agreed to
  // binary input, a CR that is not followed by LF in the piece sent as CR
  // NUL. What of the first byte's wire form has left already is not in it.
  // The view lasts until the next call.
  std::string_view OutputPiece(const uint8_t* data, size_t size);
  // Counts sent bytes of the last piece's wire form as gone; returns how
  // many of the offered bytes have now left whole. A byte whose wire form
  // left only in part counts on the next piece, which must start with it.
  size_t OutputSent(size_t sent);
  // False while a byte's wire form has left only in part: nothing else may
  // go between its halves.
  bool OutputBetweenBytes() const { return partOfFirst_ == 0; }

  // The most output bytes one piece holds.
  static constexpr size_t kOutputPiece = 4096;

  // True when the option is in force on the door's side (WILL agreed), or on
  // the client's side (DO agreed).
  bool LocalEnabled(uint8_t option) const { return local_[option] == kYes; }
  bool RemoteEnabled(uint8_t option) const { return remote_[option] == kYes; }

 private:
  // Where the reading of the client's stream stands.
  enum class Reading : uint8_t { kData, kCommand, kOption, kSubnegotiation, kSubnegotiationIac };
  // The state of one option on one side: off, asked for by the door, on.
  enum : uint8_t { kNo = 0, kWantYes = 1, kYes = 2 };

  // A data byte of the caller, with the CR rule applied.
  void DataByte(uint8_t byte, std::string& keys);
  // The byte after IAC.
  void CommandByte(uint8_t byte, std::string& keys);
  // Appends the wire form of size output bytes to wire; ends[i] receives
  // the length of wire once byte i is in it.
  void Encode(const uint8_t* data, size_t size, std::string& wire, size_t* ends) const;
  // An option request (WILL, WONT, DO, DONT) and its answer.
  void OptionRequest(uint8_t verb, uint8_t option, std::string& replies);

  // The handlers of the four option verbs.
  void OnWill(uint8_t option, std::string& replies);
  void OnWont(uint8_t option, std::string& replies);
  void OnDo(uint8_t option, std::string& replies);
  void OnDont(uint8_t option, std::string& replies);

  // A verb and the handler that answers it.
  struct VerbHandler {
    uint8_t verb;
    void (TelnetConnection::*handle)(uint8_t option, std::string& replies);
  };
  static const VerbHandler kVerbHandlers[4];

  Reading reading_ = Reading::kData;
  uint8_t verb_ = 0;         // the verb whose option byte is awaited
  bool afterCr_ = false;     // the last data byte was CR: a NUL or LF next is part of it
  uint8_t local_[256] = {};  // options on the door's side
  uint8_t remote_[256] = {}; // options on the client's side
  bool wontOwed_[256] = {};  // a WONT of the option waits among the replies
  bool dontOwed_[256] = {};  // a DONT of the option waits among the replies
  bool refusalOwed_ = false; // one of the two above is set
  size_t partOfFirst_ = 0;   // of the next byte's wire form, this much has left
  size_t skipped_ = 0;       // the same, as taken off the last piece
  std::string wire_;         // the last piece's wire form
  std::vector<size_t> ends_; // where each byte's wire form ends in wire_
};

}  // namespace platform
