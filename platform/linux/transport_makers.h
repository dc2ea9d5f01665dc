// The makers of the Linux transports, one for each kind a port setting
// names. The transport table of the FOSSIL service holds them; this header
// names them without the system headers that the transports themselves need.
#pragma once

#include <memory>
#include <string_view>

#include "platform/fossil_transport.h"

namespace platform {

std::unique_ptr<FossilTransport> MakeStdioTransport(std::string_view argument);
std::unique_ptr<FossilTransport> MakeNoneTransport(std::string_view argument);
std::unique_ptr<FossilTransport> MakeSerialTransport(std::string_view argument);
std::unique_ptr<FossilTransport> MakeListenTransport(std::string_view argument);
std::unique_ptr<FossilTransport> MakeDescriptorTransport(std::string_view argument);

}  // namespace platform
