// The telnet protocol of the listen: and fd: transports. Options are
// negotiated as RFC 1143 advises, reduced to what a server that never
// withdraws an option needs: each side of each option is off, asked for or
// on, and an answer is sent only when a request changes that state or is
// refused. So the door never answers an answer, and two parties cannot
// drive each other into a loop. A refusal still waiting to be sent is not
// queued again, so a client that repeats a refused request cannot pile up
// answers.
#include "platform/linux/telnet.h"

#include <algorithm>
#include <iterator>

namespace platform {

namespace {

using namespace telnet;

// The options the door takes part in: whether it performs the option itself
// (answers DO with WILL) and whether it lets the client perform it (answers
// WILL with DO). The client's own echo is refused, since it would echo
// every key a second time beside the door's echo.
struct SupportedOption {
  uint8_t option;
  bool onDoorSide;
  bool onClientSide;
};

constexpr SupportedOption kSupportedOptions[] = {
    {kBinary, true, true},
    {kEcho, true, false},
    {kSuppressGoAhead, true, true},
};

// The door's opening, in the order it is sent: character-at-a-time mode
// with eight-bit data both ways.
struct OpeningRequest {
  uint8_t verb;
  uint8_t option;
};

constexpr OpeningRequest kOpening[] = {
    {kWill, kEcho}, {kWill, kSuppressGoAhead}, {kWill, kBinary},
    {kDo, kBinary}, {kDo, kSuppressGoAhead},
};

// The entry of an option in the table, or null when the door refuses it.
const SupportedOption* FindOption(uint8_t option) {
  for (const SupportedOption& entry : kSupportedOptions) {
    if (entry.option == option) return &entry;
  }
  return nullptr;
}

// True when the door performs the option on its own side.
bool DoorPerforms(uint8_t option) {
  const SupportedOption* entry = FindOption(option);
  return entry != nullptr && entry->onDoorSide;
}

// True when the door lets the client perform the option.
bool ClientMayPerform(uint8_t option) {
  const SupportedOption* entry = FindOption(option);
  return entry != nullptr && entry->onClientSide;
}

// Appends IAC verb option.
void Send(std::string& replies, uint8_t verb, uint8_t option) {
  replies.push_back(static_cast<char>(kIac));
  replies.push_back(static_cast<char>(verb));
  replies.push_back(static_cast<char>(option));
}

}  // namespace

const TelnetConnection::VerbHandler TelnetConnection::kVerbHandlers[4] = {
    {kWill, &TelnetConnection::OnWill},
    {kWont, &TelnetConnection::OnWont},
    {kDo, &TelnetConnection::OnDo},
    {kDont, &TelnetConnection::OnDont},
};

void TelnetConnection::Start(std::string& replies) {
  for (const OpeningRequest& request : kOpening) {
    uint8_t* side = request.verb == kWill ? local_ : remote_;
    if (side[request.option] != kNo) continue;
    side[request.option] = kWantYes;
    Send(replies, request.verb, request.option);
  }
}

void TelnetConnection::Receive(const uint8_t* data, size_t size, std::string& keys,
                            std::string& replies) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    switch (reading_) {
      case Reading::kData:
        if (byte == kIac) {
          reading_ = Reading::kCommand;
        } else {
          DataByte(byte, keys);
        }
        break;
      case Reading::kCommand: CommandByte(byte, keys); break;
      case Reading::kOption:
        reading_ = Reading::kData;
        OptionRequest(verb_, byte, replies);
        break;
      case Reading::kSubnegotiation:
        if (byte == kIac) reading_ = Reading::kSubnegotiationIac;
        break;
      case Reading::kSubnegotiationIac:
        if (byte == kSe) {
          reading_ = Reading::kData;
        } else if (byte == kIac) {
          reading_ = Reading::kSubnegotiation;  // a 255 inside the parameters
        } else {
          // IAC and anything but SE or IAC: the client cut the
          // subnegotiation short. Reading the byte as a command keeps a
          // faulty client from swallowing all later input.
          CommandByte(byte, keys);
        }
        break;
    }
  }
}

void TelnetConnection::RepliesSent() {
  if (!refusalOwed_) return;
  refusalOwed_ = false;
  std::fill(std::begin(wontOwed_), std::end(wontOwed_), false);
  std::fill(std::begin(dontOwed_), std::end(dontOwed_), false);
}

void TelnetConnection::DataByte(uint8_t byte, std::string& keys) {
  if (afterCr_) {
    afterCr_ = false;
    if (byte == 0 || byte == '\n') return;  // the second half of the CR
  }
  afterCr_ = byte == '\r';
  keys.push_back(static_cast<char>(byte));
}

void TelnetConnection::CommandByte(uint8_t byte, std::string& keys) {
  reading_ = Reading::kData;
  if (byte == kIac) {
    DataByte(byte, keys);
  } else if (byte == kSb) {
    reading_ = Reading::kSubnegotiation;
  } else if (byte >= kWill) {
    verb_ = byte;
    reading_ = Reading::kOption;
  }
  // NOP, data mark, break, interrupt, abort output, are-you-there, erase
  // character, erase line and go-ahead carry nothing a door acts on.
}

void TelnetConnection::OptionRequest(uint8_t verb, uint8_t option, std::string& replies) {
  for (const VerbHandler& handler : kVerbHandlers) {
    if (handler.verb == verb) (this->*handler.handle)(option, replies);
  }
}

void TelnetConnection::OnWill(uint8_t option, std::string& replies) {
  uint8_t& state = remote_[option];
  if (state == kYes) return;
  if (state == kWantYes) {
    state = kYes;  // the answer to the door's DO
  } else if (ClientMayPerform(option)) {
    state = kYes;
    Send(replies, kDo, option);
  } else if (!dontOwed_[option]) {
    dontOwed_[option] = refusalOwed_ = true;
    Send(replies, kDont, option);
  }
}

void TelnetConnection::OnWont(uint8_t option, std::string& replies) {
  uint8_t& state = remote_[option];
  if (state == kYes) Send(replies, kDont, option);
  state = kNo;  // from asked-for: the client refused the door's DO
}

void TelnetConnection::OnDo(uint8_t option, std::string& replies) {
  uint8_t& state = local_[option];
  if (state == kYes) return;
  if (state == kWantYes) {
    state = kYes;  // the answer to the door's WILL
  } else if (DoorPerforms(option)) {
    state = kYes;
    Send(replies, kWill, option);
  } else if (!wontOwed_[option]) {
    wontOwed_[option] = refusalOwed_ = true;
    Send(replies, kWont, option);
  }
}

void TelnetConnection::OnDont(uint8_t option, std::string& replies) {
  uint8_t& state = local_[option];
  if (state == kYes) Send(replies, kWont, option);
  state = kNo;  // from asked-for: the client refused the door's WILL
}

void TelnetConnection::Encode(const uint8_t* data, size_t size, std::string& wire,
                           size_t* ends) const {
  // Without binary mode the network's line ending rules hold (RFC 854): a
  // bare CR goes as CR NUL. A CR at the end of the piece cannot see its
  // next byte and goes as CR NUL too, which a terminal shows the same.
  const bool binary = local_[kBinary] == kYes;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t byte = data[i];
    wire.push_back(static_cast<char>(byte));
    if (byte == kIac) {
      wire.push_back(static_cast<char>(kIac));
    } else if (byte == '\r' && !binary && (i + 1 == size || data[i + 1] != '\n')) {
      wire.push_back('\0');
    }
    ends[i] = wire.size();
  }
}

std::string_view TelnetConnection::OutputPiece(const uint8_t* data, size_t size) {
  const size_t count = size < kOutputPiece ? size : kOutputPiece;
  wire_.clear();
  ends_.resize(count);
  if (count == 0) return {};
  Encode(data, count, wire_, ends_.data());
  // A CR whose LF is now in view may have shrunk to one byte, which has
  // left already.
  skipped_ = partOfFirst_ < ends_[0] ? partOfFirst_ : ends_[0];
  return std::string_view(wire_).substr(skipped_);
}

size_t TelnetConnection::OutputSent(size_t sent) {
  const size_t reached = skipped_ + sent;
  size_t whole = 0;
  while (whole < ends_.size() && ends_[whole] <= reached) ++whole;
  partOfFirst_ = reached - (whole > 0 ? ends_[whole - 1] : 0);
  skipped_ = 0;
  return whole;
}

}  // namespace platform
