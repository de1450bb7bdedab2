#pragma once
// The record of the running executable: its file name, folder and version.

#include "session/registros.h"
#include "session/padrao.h"

namespace velkor {

class TDataSessionAplicativo : public TDataPadrao {
 public:
  explicit TDataSessionAplicativo(TDataSession& session);

  const TArquivo& Executavel() const { return executavel_; }

  // Always true; DataHora and File64 stay empty.
  bool DadosAplicativo();

 private:
  TArquivo executavel_;
};

}  // namespace velkor
