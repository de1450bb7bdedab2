/*
 * Asks the web API for a file's latest version and schedules its download when the installed copy
 * is older. ComandoVerificaAtualizacaoArquivo encrypts the request with the configured web key,
 * sends it through TDataVelkorID, reads the answer with LeAtualizacao, checks the returned name
 * with ArquivoAceito, compares versions and calls Agenda, then records the day's check.
 */
#include "arquivo/data_arquivo.h"

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "arquivo/executaveis.h"
#include "common/cipher.h"
#include "common/clock.h"
#include "common/config_ini.h"
#include "common/file_version.h"
#include "common/folders.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "messaging/velkor_id.h"
#include "session/auxiliar.h"
#include "session/session.h"

namespace velkor {
namespace {

std::string TextoDoMembro(const nlohmann::json& objeto, const char* nome) {
  auto membro = objeto.find(nome);
  // A missing member or one that is not a string gives "", so a numeric Versao reads as empty.
  return membro != objeto.end() && membro->is_string() ? membro->get<std::string>() : "";
}

}  // namespace

AtualizaSistema LeAtualizacao(const std::string& FResposta) {
  // Malformed JSON raises nlohmann::json::exception out of this function and out of the command
  // method.
  const nlohmann::json resposta = nlohmann::json::parse(FResposta);
  auto conteudo = resposta.find("Conteudo");
  if (conteudo == resposta.end()) throw std::runtime_error("Resposta sem conteúdo");
  // Conteudo may hold the object itself or a JSON text of it, as in
  // {"Conteudo":"{\"Arquivo\":\"x.zip\"}"}, which is parsed a second time.
  const nlohmann::json atualizacao =
      conteudo->is_string() ? nlohmann::json::parse(conteudo->get<std::string>()) : *conteudo;
  if (!atualizacao.is_object()) throw std::runtime_error("Conteúdo da resposta não é um objeto");
  return {Trim(TextoDoMembro(atualizacao, "Arquivo")), Trim(TextoDoMembro(atualizacao, "Versao")),
          Trim(TextoDoMembro(atualizacao, "URL"))};
}

TDataArquivo::TDataArquivo(TDataSession& session) : TDataPadrao(session, "DataArquivo") {}

bool TDataArquivo::Agenda(TComando FComando, const ParametrosDoAgendamento& FParametros) {
  return RegistraAgendamentoUnico(Sessao(), TTipoTarefa::ttaArquivo, FComando, kDataZero,
                                  FParametros);
}

bool TDataArquivo::ComandoVerificaAtualizacaoArquivo(const std::string& FArquivo,
                                                     const std::string& FVersao) {
  Trace trace(Method("ComandoVerificaAtualizacaoArquivo"));
  trace.Detail("FArquivo", FArquivo);
  trace.Detail("FVersao", FVersao);
  const std::string chave = TDataAuxiliar::FWebKey();
  // A key of only blanks counts as not configured.
  if (Trim(chave).empty()) {
    trace.Note("Chave web não configurada " + OndeParametroIni("INSTALACAO", "WebKey"));
    trace.Result(false);
    return false;
  }
  // Only Arquivo is filled; ordered_json keeps the members in this order in the dumped text.
  const nlohmann::ordered_json pedido{{"Arquivo", FArquivo}, {"Versao", ""}, {"URL", ""}};
  std::string resposta;
  if (!TDataVelkorID(Sessao()).EnviaComando(TApiWeb::TComando::cmdAtualizaSistema,
                                            CriptografaByte(chave, pedido.dump()), resposta)) {
    trace.Note("Comando não enviado");
    trace.Result(false);
    return false;
  }
  const AtualizaSistema atualizacao = LeAtualizacao(resposta);
  if (atualizacao.Arquivo.empty()) {
    trace.Note("Nenhum nome de arquivo retornado para atualização");
    trace.Result(false);
    return false;
  }
  if (!ArquivoAceito(atualizacao.Arquivo, trace)) {
    trace.Result(false);
    return false;
  }
  // The installed version is read from the executable for the requested FArquivo, not for the name
  // the answer returned.
  const std::string instalada = VersaoExe(CaminhoDoExecutavel(PastaExec(), FArquivo), false);
  trace.Detail("Versão instalada", instalada);
  trace.Detail("Versão disponível", atualizacao.Versao);
  // A comparison of zero or more counts as up to date, so no download is scheduled.
  if (ComparaVersoes(instalada, atualizacao.Versao) >= 0) {
    trace.Note("Arquivo já atualizado");
  } else {
    trace.Note("Agendar download");
    if (!Agenda(TComando::cmdArquivoBaixar,
                {{"ARQUIVO", atualizacao.Arquivo}, {"URL", atualizacao.URL}})) {
      trace.Result(false);
      return false;
    }
  }
  // The day's register, with the date appended as in EXECATUALIZACAOARQUIVOS20240105, is written
  // whether or not a download was scheduled; its result is ignored.
  static_cast<void>(TDataAuxiliar(Sessao()).Registro(
      "EXECATUALIZACAOARQUIVOS" + FormatDateTime("yyyyMMdd", Now()), true));
  trace.Result(true);
  return true;
}

}  // namespace velkor
