// The "none" transport: a COM port on which no driver answers.
#pragma once

#include <memory>
#include <string_view>

#include "platform/fossil_transport.h"
#include "platform/linux/transport_makers.h"

namespace platform {

// A link that never opens, so initialise answers without the signature.
class NoneTransport : public FossilTransport {
 public:
  bool Open() override { return false; }
  void Close() override {}
  const char* Description() const override { return "no driver"; }
  int InputDescriptor() const override { return -1; }
  int OutputDescriptor() const override { return -1; }
  long Receive(uint8_t*, size_t) override { return kTransferGone; }
  long Send(const uint8_t*, size_t) override { return kTransferGone; }
  bool LineCarrier() override { return false; }
};

}  // namespace platform
