#pragma once
// Socket checks shared by the fixtures that start servers of their own.

namespace velkor::testing {

// Whether something accepts TCP connections on the loopback port.
bool LoopbackPortListening(int port);

}  // namespace velkor::testing
