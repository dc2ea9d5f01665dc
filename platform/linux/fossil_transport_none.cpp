// The "none" transport's maker; the transport itself is all in its header.
#include "platform/linux/fossil_transport_none.h"

namespace platform {

std::unique_ptr<FossilTransport> MakeNoneTransport(std::string_view) {
  return std::make_unique<NoneTransport>();
}

}  // namespace platform
