#pragma once
// The session's small read-mostly lookups on the main database: day markers, the machines
// of the installation, people with their addresses, phones and e-mails, the parties of a
// commercial operation, the archiver's path and whether the internet is reachable. Every
// lookup runs single statements and returns plain records; nothing is cached. A record
// that finds no row comes back empty (identifiers 0), an integer lookup gives 0 and a text
// lookup an empty text. Statement errors raise to the caller.

#include <optional>
#include <string>
#include <vector>

#include "session/registros.h"
#include "db/dataset.h"
#include "session/padrao.h"

namespace velkor {

// Whether the volume serial is one of the maker's web servers (INSTALACAO/SerialServidorWeb).
bool SerialServidorWeb(const std::string& volume);
// Whether the volume serial is the maker's support terminal (INSTALACAO/SerialTerminalSuporte).
bool SerialTerminalSuporte(const std::string& volume);

class TDataAuxiliar : public TDataPadrao {
 public:
  explicit TDataAuxiliar(TDataSession& session);

  // The key with which the content sent to the maker's web API is enciphered
  // (INSTALACAO/WebKey of Config.ini).
  static std::string FWebKey();

  // Whether a row of SISTEMA_REGISTRO matches the marker (LIKE, so "%" and "_" are
  // wildcards); with FGravar the marker is inserted as well, whether it existed or not.
  bool Registro(const std::string& FRegistro, bool FGravar);

  TEquipamentoPC EquipamentoPCFromId(int FIdEquipamento);
  int IdEquipamentoPCFromVolume(const std::string& FVolume);
  // The server-marked machine with the highest identifier, or 0.
  int IdEquipamentoPCServidor();
  // This machine as it is now, without touching its registration.
  TEquipamentoPC EquipamentoPCLocal();
  // The machine that holds the database, as registered.
  TEquipamentoPC EquipamentoPCCentral();

  std::string RazaoFromId(int FIdPessoa);
  // Searches the digits of the CNPJ only.
  std::string RazaoFromCNPJ(const std::string& FCNPJ);
  // Searches the text as given, punctuation included.
  int IdPessoaFromCNPJCPF(const std::string& FCNPJCPF);

  TPessoa PessoaFromId(int FIdPessoa);
  TEnderecos EnderecosFromPessoa(int FIdPessoa);
  TMunicipio MunicipioFromCodigo(int FIdMunicipio);
  TEstado EstadoFromCodigo(int FIdEstado);
  TPais PaisFromCodigo(int FIdPais);
  TPesEmails EmailsFromPessoa(int FIdPessoa);
  TPesEmitente PesEmitenteFromId(int FIdEmitente);
  TPesCliente PesClienteFromId(int FIdCliente);
  TPesUsuario PesUsuarioFromId(int FIdUsuario);

  // The person's phones, every number normalised as a WhatsApp number. An empty type set
  // gives every phone. A person of 0 or less has none (and no statement is run).
  TPesFones FonesFromPessoa(int FIdPessoa, const TFoneTipoOptions& FFoneTipoOptions = {});
  // The phones that carry the functions; FFuncaoCondicao ("AND" or "OR") joins them.
  TPesFones FonesFromPessoa(int FIdPessoa, const TFoneFuncaoOptions& FFoneFuncaoOptions,
                            const std::string& FFuncaoCondicao);

  int IdEmpresaFromOperacao(int FIdOperacao);
  int IdUsuarioFromOperacao(int FIdOperacao);
  int IdVendedorFromOperacao(int FIdOperacao);
  int IdPessoaFromOperacao(int FIdOperacao);

  // The phones of the operation's participant: a registered person's phones, or the
  // phone typed on the operation for a participant that is not registered.
  TPesFones FonesFromOperacaoPessoa(int FIdOperacao, const TFoneTipoOptions& FFoneTipoOptions = {});
  TPesFones FonesFromOperacaoPessoa(int FIdOperacao, const TFoneFuncaoOptions& FFoneFuncaoOptions,
                                    const std::string& FFuncaoCondicao);

  // The archiver's executable: Config.ini [INSTALACAO] BackupExecRAR, else Info-ZIP's zip of
  // the system (/usr/bin/zip, /usr/local/bin/zip). The parameter "BackupExecRAR" of the
  // shared database is kept in step and never names the program run.
  // Its trace keeps the suite's name, "CaminhoExecWinRAR".
  std::string CaminhoDoCompactador();

  TArquivo ArquivoFromNome(const std::string& FNomeArquivo);

  // True at once when parameter "VerificaInternet" is 1; otherwise whether the machine has
  // an internet connection.
  bool InternetOK(bool FShowIfFalse);

 private:
  // The statements take their values bound by position ("?"), never pasted into the text.
  // The column of the statement's first row as an integer, 0 when there is no row.
  int PrimeiroInteiro(const std::string& sql, const std::vector<Variant>& valores,
                      const std::string& coluna);
  // The column of the statement's first row as text, empty when there is no row.
  std::string PrimeiroTexto(const std::string& sql, const std::vector<Variant>& valores,
                            const std::string& coluna);
  // The statement's first row, nothing when there is no row.
  std::optional<Dataset> PrimeiraLinha(const std::string& sql, const std::vector<Variant>& valores);
  Dataset Consulta(const std::string& sql, const std::vector<Variant>& valores = {});
  // A record looked up by its key: the method's entry and key trace lines, the record
  // filled from the statement's first row (the key bound to its "?") by preenche(row,
  // record) when there is one, and the OK result line.
  template <typename Registro, typename Chave, typename Preenche>
  Registro RegistroPorChave(const std::string& metodo, std::string_view nomeChave,
                            const Chave& chave, const std::string& sql, Preenche preenche);

  // The person's phones with the filter already built ("AND (...) " or empty).
  TPesFones FonesFromPessoaFiltro(int FIdPessoa, const std::string& filtro);
  TPesFones FonesFromOperacaoPessoaFiltro(int FIdOperacao, const std::string& filtro);
  // A phone normalised with the session's default country and area codes.
  void AdicionaFone(TPesFones& fones, int IdPesFone, int IdPessoa, const std::string& numero,
                    const std::string& descricao);
  int IdFromOperacao(const std::string& metodo, const std::string& coluna, int FIdOperacao);
};

}  // namespace velkor
