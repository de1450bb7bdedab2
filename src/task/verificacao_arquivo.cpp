#include "common/aux_types.h"
#include "common/file_version.h"
#include "common/folders.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "task/agendamento.h"
#include "task/data_tarefa.h"
#include "task/verificacao.h"
#include "task/verificacao_comum.h"

namespace velkor {
namespace {

// Versions are the integers formed by all their digits (1.4.2.17 is 14217), as everywhere
// the suite compares executables; an empty text is 0. Compared as digit texts, so the twenty
// digits of four large version numbers do not overflow.
int ComparaVersoes(const std::string& a, const std::string& b) {
  auto normal = [](const std::string& v) {
    std::size_t inicio = v.find_first_not_of('0');
    return inicio == std::string::npos ? std::string() : v.substr(inicio);
  };
  std::string x = normal(a), y = normal(b);
  if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
  return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
}

std::string VersaoNaPasta(const std::string& FPasta, const std::string& FArquivo) {
  return VersaoExe(CaminhoDoExecutavel(FPasta, FArquivo), true);
}

std::string VersaoRegistrada(Verificacao& v, const std::string& FArquivo) {
  std::optional<Dataset> row =
      SelectSQL(v.DataTarefa().ConDADOS(),
                "SELECT VERSAO FROM SISTEMA_ARQUIVOS WHERE ARQUIVO LIKE " + QuotedStr(FArquivo) + ";");
  if (!row || row->IsEmpty()) return {};
  row->First();
  return OnlyDigits(row->FieldByName("VERSAO").AsString());
}

AgendamentoProcurado AgendamentoDoArquivo(TComando FComando, const std::string& FArquivo) {
  return {TTipoTarefa::ttaArquivo, FComando, TTipoAgendamento::tagDiario, false,
          CondicaoDoDia(CondicaoDoParametro("ARQUIVO", FArquivo))};
}

bool VerificaAtualizacoes(Verificacao& v) {
  v.Log().Step("Verifica", "Atualização de arquivo(s)");
  for (const std::string& arquivo : FExecList) {
    v.Log().Detail("Arquivo", arquivo);
    v.Log().Detail("Versão execução", VersaoNaPasta(PastaExec(), arquivo));
    if (!v.RegistraSeNaoExiste(AgendamentoDoArquivo(TComando::cmdArquivoVerificar, arquivo),
                               kDataZero, {{"ARQUIVO", arquivo}, {"VERSAO", std::string()}}))
      return false;
  }
  return true;
}

bool VerificaInstalacoes(Verificacao& v) {
  v.Log().Step("Verifica", "Instalação de arquivo(s)");
  for (const std::string& arquivo : FExecList) {
    std::string execucao = VersaoNaPasta(PastaExec(), arquivo);
    std::string download = VersaoNaPasta(PastaExecTempDownload(), arquivo);
    std::string registro = VersaoRegistrada(v, arquivo);
    v.Log().Detail("Arquivo", arquivo);
    v.Log().Detail("Versão execução", execucao);
    v.Log().Detail("Versão download", download);
    v.Log().Detail("Versão registro", registro);
    if (ComparaVersoes(execucao, download) >= 0 && ComparaVersoes(execucao, registro) >= 0) {
      v.Log().Detail("Instalação não necessária para o arquivo", arquivo);
      continue;
    }
    const std::string versao = ComparaVersoes(download, registro) < 0 ? registro : download;
    if (!v.RegistraSeNaoExiste(AgendamentoDoArquivo(TComando::cmdArquivoInstalar, arquivo),
                               kDataZero, {{"ARQUIVO", arquivo}, {"VERSAO", versao}}))
      return false;
  }
  return true;
}

bool VerificaLimpezaDeLog(Verificacao& v) {
  v.Log().Step("Verifica", "Limpeza de log diária");
  v.Log().Detail("Dia", FormatDateTime("dd/MM/yyyy", Now()));
  return v.RegistraSeNaoExiste({TTipoTarefa::ttaArquivo, TComando::cmdArquivoLimparLog,
                                TTipoAgendamento::tagDiario, true, CondicaoDoDia()},
                               Now());
}

}  // namespace

// Runs on every machine: each keeps its own executables.
bool VerificaTarefasArquivo(TDataTarefa& FDataTarefa) {
  const DefinicaoDaRegra regra{"VerificaTarefasArquivo",
                               {{"TarefaAtualizacaoSistemaVerificar", 1}},
                               EquipamentoDaRegra::Todos};
  return ExecutaRegra(FDataTarefa, regra, [](Verificacao& v) {
    return VerificaAtualizacoes(v) && VerificaInstalacoes(v) && VerificaLimpezaDeLog(v);
  });
}

}  // namespace velkor
