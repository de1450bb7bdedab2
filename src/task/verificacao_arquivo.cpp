/*
 * Verification rule of the file kind. For each executable in FExecList it leaves a daily
 * version-check row, and an install row when the download folder or the SISTEMA_ARQUIVOS
 * registration holds a newer version than the executables folder. It then leaves one daily
 * log-cleanup row. The three steps run in order on the Verificacao given by ExecutaRegra, and the
 * first registration that fails stops the rest.
 */
#include "arquivo/executaveis.h"
#include "common/file_version.h"
#include "common/folders.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "queue/agendamento.h"
#include "task/data_tarefa.h"
#include "task/verificacao.h"
#include "task/verificacao_comum.h"

namespace velkor {
namespace {

// Versions are kept as found (dotted for executables, as typed for registrations) and
// compared by ComparaVersoes; the log and the install row show their digits.
std::string VersaoNaPasta(const std::string& FPasta, const std::string& FArquivo) {
  return VersaoExe(CaminhoDoExecutavel(FPasta, FArquivo), false);
}

std::string VersaoRegistrada(Verificacao& v, const std::string& FArquivo) {
  std::optional<Dataset> row =
      SelectSQL(v.DataTarefa().ConDADOS(),
                "SELECT VERSAO FROM SISTEMA_ARQUIVOS WHERE ARQUIVO LIKE " + QuotedStr(FArquivo) + ";");
  // A failed select, or no row for the file, gives an empty version.
  if (!row || row->IsEmpty()) return {};
  row->First();
  return Trim(row->FieldByName("VERSAO").AsString());
}

// The lookup matches the day's rows of this command whose ARQUIVO parameter names this file, so an
// existing row keeps a second one from being written.
AgendamentoProcurado AgendamentoDoArquivo(TComando FComando, const std::string& FArquivo) {
  return {TTipoTarefa::ttaArquivo, FComando, TTipoAgendamento::tagDiario, false,
          CondicaoDoDia(CondicaoDoParametro("ARQUIVO", FArquivo))};
}

bool VerificaAtualizacoes(Verificacao& v) {
  v.Log().Step("Verifica", "Atualização de arquivo(s)");
  for (const std::string& arquivo : FExecList) {
    v.Log().Detail("Arquivo", arquivo);
    v.Log().Detail("Versão execução", OnlyDigits(VersaoNaPasta(PastaExec(), arquivo)));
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
    v.Log().Detail("Versão execução", OnlyDigits(execucao));
    v.Log().Detail("Versão download", OnlyDigits(download));
    v.Log().Detail("Versão registro", OnlyDigits(registro));
    if (ComparaVersoes(execucao, download) >= 0 && ComparaVersoes(execucao, registro) >= 0) {
      v.Log().Detail("Instalação não necessária para o arquivo", arquivo);
      continue;
    }
    const std::string versao =
        OnlyDigits(ComparaVersoes(download, registro) < 0 ? registro : download);
    if (!v.RegistraSeNaoExiste(AgendamentoDoArquivo(TComando::cmdArquivoInstalar, arquivo),
                               kDataZero, {{"ARQUIVO", arquivo}, {"VERSAO", versao}}))
      return false;
  }
  return true;
}

bool VerificaLimpezaDeLog(Verificacao& v) {
  v.Log().Step("Verifica", "Limpeza de log diária");
  v.Log().Detail("Dia", FormatDateTime("dd/MM/yyyy", Now()));
  // Unlike the per-file rows, this one is timed Now() and carries no parameters.
  return v.RegistraSeNaoExiste({TTipoTarefa::ttaArquivo, TComando::cmdArquivoLimparLog,
                                TTipoAgendamento::tagDiario, true, CondicaoDoDia()},
                               Now());
}

}  // namespace

// Runs on every machine: each keeps its own executables.
Resultado VerificaTarefasArquivo(TDataTarefa& FDataTarefa) {
  const DefinicaoDaRegra regra{"VerificaTarefasArquivo",
                               {{"TarefaAtualizacaoSistemaVerificar", 1}},
                               EquipamentoDaRegra::Todos};
  return ExecutaRegra(FDataTarefa, regra, [](Verificacao& v) {
    // The && keeps the order of the steps and stops at the first one that returns false.
    return VerificaAtualizacoes(v) && VerificaInstalacoes(v) && VerificaLimpezaDeLog(v);
  });
}

}  // namespace velkor
