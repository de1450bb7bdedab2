// A control request as a client sends it on the socket: the line up to the first line end
// (a CR before it dropped, longer than the limit refused), checked as the server takes
// it, then split into the host's verb and service. Nothing here may throw.

#include <string>

#include "fuzz_support.h"
#include "service/control_server.h"
#include "service/service_host.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string linha = fuzz::Texto(data, size);
  const std::size_t fim = linha.find('\n');
  if (fim != std::string::npos) {
    linha.resize(fim);
    if (!linha.empty() && linha.back() == '\r') linha.pop_back();
  }
  if (linha.size() > ControlServer::kMaxRequestLength) return 0;
  const PedidoControle pedido = InterpretaPedido(linha);
  if (pedido.recusa.empty()) static_cast<void>(LePedidoServico(pedido.texto));
  return 0;
}
