// The maker's web API answer bodies: the envelope's content, the update command's answer,
// and the envelope rewritten for the log and for numbering. Malformed answers raise
// nlohmann::json::exception or std::runtime_error.

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "arquivo/data_arquivo.h"
#include "fuzz_support.h"
#include "messaging/api_web.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string corpo = fuzz::Texto(data, size);
  try {
    const TConteudoResposta conteudo = LeConteudoResposta(corpo);
    static_cast<void>(LeAtualizacao(conteudo.Conteudo));
  } catch (const nlohmann::json::exception&) {
  } catch (const std::runtime_error&) {
  }
  try {
    static_cast<void>(LeAtualizacao(corpo));
  } catch (const nlohmann::json::exception&) {
  } catch (const std::runtime_error&) {
  }
  static_cast<void>(EnvelopeSemToken(corpo));
  try {
    static_cast<void>(NumeraRequisicao(corpo, 42));
  } catch (const nlohmann::json::exception&) {
  }
  return 0;
}
