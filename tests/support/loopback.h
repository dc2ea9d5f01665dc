// TCP connections on the loopback address, as a telnet caller makes them.
#pragma once

namespace doortest {

// A socket connected to the port on 127.0.0.1, or -1.
int ConnectToLoopback(int port);

// A caller's TCP connection on loopback: the caller's end and the end a
// host accepted, to hand to the door. False when either cannot be had.
bool ConnectedPair(int& caller, int& host);

}  // namespace doortest
