// The central server's answer to an event: the first byte picks the status (2xx or an
// error), the rest is the body; a successful answer's JsonData then goes through the
// phone list reader, which raises std::runtime_error for a list it refuses.

#include <stdexcept>

#include "fuzz_support.h"
#include "messaging/velkor_dw.h"
#include "net/rest_dw_client.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  RespostaHttp resposta;
  resposta.Codigo = data[0] < 0xC0 ? 200 : 500;
  resposta.StatusLinha = resposta.Codigo == 200 ? "HTTP/1.1 200 OK" : "HTTP/1.1 500 Erro";
  resposta.Corpo = fuzz::Texto(data + 1, size - 1);
  const RetornoEvento retorno = LeRetornoEvento(resposta);
  if (!retorno.Erro.empty()) return 0;
  static_cast<void>(ResultVerdadeiro(retorno.Parametros));
  try {
    static_cast<void>(LeFones(retorno.Parametros.contains("JsonData")
                                  ? retorno.Parametros["JsonData"]
                                  : nlohmann::json()));
  } catch (const std::runtime_error&) {
  }
  return 0;
}
