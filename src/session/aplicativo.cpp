#include "session/aplicativo.h"

#include "common/file_version.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/trace.h"

namespace velkor {

TDataSessionAplicativo::TDataSessionAplicativo(TDataSession& session)
    : TDataPadrao(session, "DataSessionAplicativo", ParteDaSessao{}) {}

bool TDataSessionAplicativo::DadosAplicativo() {
  Trace trace(Method("DadosAplicativo"));
  executavel_ = TArquivo{};
  // The executable on Linux has no extension: its name is the whole file name.
  executavel_.Nome = NomeExecutavel();
  executavel_.Caminho = PastaExec();
  // The version of the program that runs, also when PastaExec was moved elsewhere.
  executavel_.Versao = VersaoEmExecucao();
  AdicionaLog("Nome = " + executavel_.Nome + ";");
  AdicionaLog("Caminho = " + executavel_.Caminho + ";");
  AdicionaLog("Versao = " + executavel_.Versao + ";");
  trace.Result(true);
  return true;
}

}  // namespace velkor
