#pragma once
// The documents of one step of a closing written into their groups' folders a batch at a
// time. A month holds thousands of them: the XML of a batch comes from the archive in one
// statement instead of one per document, each file takes its name whole but waits for the
// closing's one sync of the package (SyncFileSystemOf) instead of two syncs of its own, and the
// log names only the documents that stay out of the package, each with its reason, since a
// dozen lines for each document that went in cost more than reading it. Those are counted.

#include <cstddef>
#include <string>
#include <vector>

#include "contabil/pacote_fechamento.h"

namespace velkor {

class Trace;
class TDataOperacao;

class LoteFechamento {
 public:
  LoteFechamento(TDataOperacao& operacao, PacoteFechamento pacote)
      : operacao_(operacao), pacote_(std::move(pacote)) {}

  // The archived XML of FChave as FChave + sufixo in the group's folder, made now, with its
  // printout beside it when `pdf` is set (the settings configured last in `operacao`).
  // `identificacao` is the log line that names the document should it stay out. Written by
  // the next Grava, at the latest when the batch is full. False only when the folder
  // cannot be made.
  [[nodiscard]] bool Adiciona(const std::string& FChave, const std::string& FGrupo,
                              const std::string& sufixo, bool pdf, std::string identificacao);
  // Writes the documents added since the last call; a file that cannot be written raises.
  void Grava();
  // What the step put in the package and what it left out, one line each.
  void RegistraTotais(const Trace& trace) const;

 private:
  struct Documento {
    std::string chave, arquivo, identificacao;
    bool pdf;
  };
  void GravaDocumento(const Documento& documento, const std::string& xml);
  void Imprime(const Documento& documento);
  // The lines that let an operator find a document left out: its identification, and its
  // archive key when that does not name it.
  static void Identifica(const Documento& documento);
  void Ausente(const Documento& documento, const std::string& motivo);

  TDataOperacao& operacao_;
  PacoteFechamento pacote_;
  std::vector<Documento> pendentes_;
  std::size_t gravados_ = 0, impressos_ = 0, naoImpressos_ = 0, ausentes_ = 0;
  bool imprime_ = false;  // some document asked for its printout
};

}  // namespace velkor
