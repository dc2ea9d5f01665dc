// The table of transport kinds and the reading of the FOSSIL_COMn settings.
#include "platform/fossil_transport.h"

#include <cstdlib>
#include <string>

#include "platform/linux/transport_makers.h"

namespace platform {

namespace {

// The kind that serves a socket the host opened for the door.
constexpr char kHandedSocketKind[] = "fd";

// Every kind a FOSSIL_COMn value may name; "stdio" serves an empty value.
constexpr FossilTransportKind kTransportKinds[] = {
    {"stdio", MakeStdioTransport},
    {"none", MakeNoneTransport},
    {"serial", MakeSerialTransport},
    {"listen", MakeListenTransport},
    {kHandedSocketKind, MakeDescriptorTransport},
};

constexpr int kPortCount = 8;
// Settings that the drop file gave, in place of FOSSIL_COMn; empty: none.
std::string portSettings[kPortCount];

}  // namespace

std::unique_ptr<FossilTransport> MakeFossilTransport(std::string_view setting,
                                                     std::string& problem) {
  problem.clear();
  if (setting.empty()) return MakeStdioTransport({});
  std::string_view name = setting;
  std::string_view argument;
  // Only the first colon splits, so "fd:3:4" gives the name "fd" and the argument "3:4". Without a
  // colon the whole setting is the name and the argument stays empty.
  if (size_t colon = setting.find(':'); colon != std::string_view::npos) {
    name = setting.substr(0, colon);
    argument = setting.substr(colon + 1);
  }
  for (const FossilTransportKind& kind : kTransportKinds) {
    // The match is exact, letter case included: "Serial" is unknown, and so is ":x", whose name is
    // empty.
    if (name == kind.name) return kind.make(argument);
  }
  problem = "unknown transport \"" + std::string(setting) + "\"";
  return MakeNoneTransport({});
}

void SetPortTransport(int port, std::string_view setting) {
  if (port >= 0 && port < kPortCount) portSettings[port] = std::string(setting);
}

std::string HandedSocketTransport(std::string_view handle) {
  return std::string(kHandedSocketKind) + ":" + std::string(handle);
}

std::unique_ptr<FossilTransport> MakeFossilTransportForPort(int port, std::string& problem) {
  if (port >= 0 && port < kPortCount && !portSettings[port].empty()) {
    std::unique_ptr<FossilTransport> transport = MakeFossilTransport(portSettings[port], problem);
    if (!problem.empty()) problem = "the drop file's link: " + problem;
    return transport;
  }
  std::string variable = "FOSSIL_COM" + std::to_string(port + 1);
  const char* value = std::getenv(variable.c_str());
  std::unique_ptr<FossilTransport> transport =
      MakeFossilTransport(value != nullptr ? value : "", problem);
  if (!problem.empty()) problem = variable + ": " + problem;
  return transport;
}

}  // namespace platform
