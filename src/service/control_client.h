#pragma once
// The client side of the service host's control socket: one request line out, one answer
// line back.

#include <optional>
#include <string>

namespace velkor {

// Connects to the host's control socket, sends the request (a line end is added) and waits
// up to timeoutMs for the answer line, returned without its line end. Nothing when no host
// listens on the path, or when the host does not answer in time.
std::optional<std::string> EnviaPedidoControle(const std::string& socketPath,
                                               const std::string& request, int timeoutMs);

// Waits up to timeoutMs until a host accepts connections on the socket (it may still be
// starting). True as soon as one does.
bool AguardaHostControle(const std::string& socketPath, int timeoutMs);

// Path of the host's control socket.
std::string CaminhoSocketControle();

// Asks the service host listening in PastaExec to stop one service: sends "stop NAME"
// and waits up to 2 seconds for the answer line, which is ignored. Only the local machine
// (empty name) is served; with no host listening nothing happens.
void ServiceStop(const std::string& machine, const std::string& service);

}  // namespace velkor
