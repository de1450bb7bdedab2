#pragma once
// The file data module of the file service: keeps the suite's executables up to date on
// this machine and trims the log folder.

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/trace.h"
#include "queue/agendamento.h"
#include "session/padrao.h"

namespace velkor {

// The content of the update command in both directions.
struct AtualizaSistema {
  std::string Arquivo, Versao, URL;
};

// The web API's answer to the update command: its "Conteudo", a JSON text (or, from a
// lenient server, the object itself). A malformed answer raises nlohmann::json::exception
// (not JSON) or std::runtime_error.
AtualizaSistema LeAtualizacao(const std::string& FResposta);

// How a file is fetched (parameter DownloadModo): every method in turn until one succeeds,
// or one of them alone.
enum class TDownloadModo { DowModTodos = 0, DowModRede = 1, DowModHTTP = 2, DowModNavegador = 3 };
using ModosDeDownload = std::set<TDownloadModo>;

class TDataArquivo : public TDataPadrao {
 public:
  explicit TDataArquivo(TDataSession& session);

  // Asks the maker's web API which version of FArquivo is current (the content enciphered
  // with INSTALACAO/WebKey) and, when it is newer than the installed one, schedules its
  // download. An answer naming no file, a file outside the managed list, or a name with a
  // path in it is refused. On success the day's execution marker is recorded, also when
  // nothing was scheduled. FVersao is only traced.
  [[nodiscard]] bool ComandoVerificaAtualizacaoArquivo(const std::string& FArquivo,
                                                       const std::string& FVersao);

  // Fetches FArquivo (a bare name of the managed list) into the download folder: by the
  // methods of FDownloadModos when given, else by the parameter DownloadModo: the central's
  // shared Exec folder (INSTALACAO/CompartilhamentoExec, tried with the central's name, then
  // its IPv4), HTTP, and the user's browser (only in a desktop session), each with the
  // file's signature ("<file>.sig") beside it. An HTTP or browser address must lie below
  // INSTALACAO/RepositorioUrl or the site of INSTALACAO/ApiWebUrl; a file over
  // INSTALACAO/DownloadTamanhoMaximo is refused. A fetched file without a valid signature
  // (verificacao_assinatura.h) is removed (false, no row); one signed as not newer than the
  // installed executable is removed (true). Otherwise it is installed at once; when it cannot
  // be, a cmdArquivoInstalar row is left for a later turn. The packaged host's own file is
  // never fetched (true).
  [[nodiscard]] bool ComandoExecutaDownloadArquivo(const std::string& FArquivo,
                                                   const std::string& FCaminho,
                                                   const ModosDeDownload& FDownloadModos);

  // Installs FArquivo from the download folder: a package ("Zemor.zip"), or an executable
  // fetched by itself, is taken only with a valid signature naming it and a version newer
  // than the installed one, checked before anything is extracted or run (refused: removed,
  // false; older: removed, true), and the executable must carry the signed version. A
  // package is extracted there first and kept only when its executable is newer than the
  // installed one. The file
  // then takes the installed one's place (the previous kept as ".old" in the download
  // folder) after the programs running it were asked to end (SIGTERM to the installation
  // owner's processes of that name, up to four times a second apart). The host's own file
  // goes through the installer or the host's own replacement (substituicao_host.h), which
  // set FFinalizar. Only names of the managed list (or their packages) are taken; a
  // downloaded executable whose version cannot be read is refused, an older one discarded
  // (true). FVersao is only traced.
  [[nodiscard]] bool ComandoExecutaInstalacaoArquivo(const std::string& FArquivo,
                                                     const std::string& FVersao, bool& FFinalizar);

  // Deletes every "*.log" file of the log folder but this executable's logs of today and
  // the seven days before. Only regular files directly in the folder are deleted, through
  // the folder's descriptor: a link (also one named like a log, or the folder itself) is
  // never followed. A file that cannot be deleted is logged and left. True, also without a
  // log folder; a folder that cannot be read raises.
  [[nodiscard]] bool ComandoExecutaLimpezaLog();

 private:
  [[nodiscard]] bool Baixa(TDownloadModo FModo, const std::string& FArquivo,
                           const std::string& FCaminho);
  [[nodiscard]] bool BaixaPelosModos(const ModosDeDownload& FModos, const std::string& FArquivo,
                                     const std::string& FCaminho);
  [[nodiscard]] bool BaixaPeloParametro(const std::string& FArquivo, const std::string& FCaminho);
  [[nodiscard]] bool DownloadArquivoRede(const std::string& FArquivo);
  // The file on the central's share, empty (with log lines) when it cannot be reached there.
  std::string OrigemNaRede(const std::string& FArquivo, const Trace& trace);
  [[nodiscard]] bool DownloadArquivoNavegador(const std::string& FArquivo,
                                              const std::string& FCaminho);
  // Opens the address in the browser and waits for FBaixado to appear.
  [[nodiscard]] bool AbreNoNavegador(const std::string& FUrl, const std::string& FBaixado,
                                     const Trace& trace);
  [[nodiscard]] bool DownloadArquivoHTTP(const std::string& FArquivo, const std::string& FCaminho);
  [[nodiscard]] bool PreparaPastaDeDownload(const std::string& FArquivo, const Trace& trace);
  // FVersoesAssinadas: the versions the signatures of its package allow; empty for an
  // executable downloaded by itself, which must carry its own signature.
  [[nodiscard]] bool InstalaExecutavel(const std::string& FArquivo,
                                       std::vector<std::string> FVersoesAssinadas, bool& FFinalizar,
                                       const Trace& trace);
  [[nodiscard]] bool SubstituiExecutavel(const std::string& FArquivo, const std::string& FNovo,
                                         const Trace& trace);
  // The row a file operation leaves for a later turn of the file service (download,
  // installation): a single row for this machine, written through the queue. False when
  // not written (logged).
  [[nodiscard]] bool Agenda(TComando FComando, const ParametrosDoAgendamento& FParametros);

  std::string downloadFile_;  // the file fetched by the last download method
};

}  // namespace velkor
