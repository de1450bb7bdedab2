/*
 * Implements the backup now, list and restore commands on top of the backup module. Commands that
 * change the installation take the worker lock first and return kSaidaBackupRecusado when a host
 * or a tick holds it. Restore takes the lock only when it writes over the installation. Database
 * work goes through a SessaoDoComando, whose destructor stops the session however the command
 * leaves. Failed backup operations are explained by the thread's last log note, which is cleared
 * before each operation so that an older note is never shown.
 */
#include "service/comando_backup.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <exception>
#include <ostream>
#include <vector>

#include "backup/arquivos_backup.h"
#include "backup/data_backup.h"
#include "backup/pastas_backup.h"
#include "backup/progresso.h"
#include "backup/registro_verificacao.h"
#include "backup/restaura_instalacao.h"
#include "common/extenso.h"
#include "common/log.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "service/tabela_texto.h"
#include "service/worker_lock.h"
#include "session/empresa.h"
#include "session/parametro.h"
#include "session/session.h"

namespace velkor {
namespace {

// Closes the session's connections however the command ends.
struct SessaoDoComando {
  TDataSession session;
  bool iniciada = false;
  explicit SessaoDoComando(const std::string& nome) : session(nome) {}
  // Stops the session only if it started, so a failed start is never stopped.
  ~SessaoDoComando() {
    if (iniciada) session.SessionStop();
  }
  bool Inicia(std::string& erro) {
    iniciada = session.SessionStart();
    if (!iniciada) erro = "the session could not start (the database); the log tells why";
    return iniciada;
  }
};

// The daily rotation's folder now, and where it was before it named its installation.
std::vector<std::string> PastasDaRotacao(TDataSession& session) {
  const bool matriz = IsSwitchOn(session.Parametros().Parametro("MatrizBancoUnico", 1));
  const std::string empresa = session.Empresa().Nome();
  return {PastaDoBackupDiario(matriz, empresa), PastaAntigaDoBackupDiario(matriz, empresa)};
}

// The external folder of the first configuration that copies its backups.
std::string PastaDaCopiaConfigurada(TDataSession& session) {
  // Among rows with EXTERNO = 1 and a path that is not blank after trimming, the lowest
  // ID_CONFIGBACKUP wins. The result is empty when there is none.
  Dataset rows = session.ConDADOS().Select(
      "SELECT FIRST 1 EXTERNO_CAMINHO FROM CONFIG_BACKUP WHERE EXTERNO = 1 AND "
      "TRIM(COALESCE(EXTERNO_CAMINHO, '')) <> '' ORDER BY ID_CONFIGBACKUP");
  return rows.IsEmpty() ? "" : Trim(rows.Field(0).AsString());
}

// Why an operation of the backup module said no: the last line it logged.
std::string Porque() {
  // Relies on EsqueceUltimaNotaDaThread having run before the operation. With no note, it only
  // points at the log.
  const std::string nota = UltimaNotaDaThread();
  return nota.empty() ? "see the log" : nota + " (see the log)";
}

// Divides by 1024 until the value is below 1024 or the unit reaches TiB. For example, 500 gives
// "500 B", 1536 gives "1.5 KiB" and 3221225472 gives "3.0 GiB". A negative size marks a file that
// is not there.
std::string Tamanho(std::int64_t bytes) {
  if (bytes < 0) return "gone";
  const char* unidades[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  double valor = static_cast<double>(bytes);
  int u = 0;
  while (valor >= 1024 && u < 4) {
    valor /= 1024;
    ++u;
  }
  char texto[32];
  std::snprintf(texto, sizeof texto, u == 0 ? "%.0f %s" : "%.1f %s", valor, unidades[u]);
  return texto;
}

// Counts whole units, rounded down: 59 s gives "0 min", 7200 s gives "2 h", 47 h still reads in
// hours, and 172800 s gives "2 days". A time in the future gives "0 min".
std::string Idade(DateTime quando) {
  const auto segundos =
      std::chrono::duration_cast<std::chrono::seconds>(Now() - quando).count();
  if (segundos < 0) return "0 min";
  if (segundos < 3600) return std::to_string(segundos / 60) + " min";
  if (segundos < 2 * 86400) return std::to_string(segundos / 3600) + " h";
  return std::to_string(segundos / 86400) + " days";
}

// The last proof of the archive now at that path: "OK 12/01/2026 10:00", "FAILED ...",
// "never", or "older archive" when the file changed since it was proven.
std::string Prova(const std::string& path, const std::vector<VerificacaoRegistrada>& provas,
                  bool& ok) {
  // Proofs are matched on their arquivo field, and the first match is the newest because the list
  // comes newest first. A proof for that name that fails MesmoArquivo belongs to a former file, so
  // the result is "never" with when that former archive was proven.
  ok = false;
  const VerificacaoRegistrada agora = IdentificaArquivo(path);
  for (const VerificacaoRegistrada& prova : provas) {  // newest first
    if (prova.arquivo != agora.arquivo) continue;
    const std::string quando = FormatDateTime("dd/MM/yyyy hh:nn", prova.quando);
    if (!prova.MesmoArquivo(agora)) return "never (a former archive there: " + quando + ")";
    ok = prova.ok;
    return (prova.ok ? "OK " : "FAILED ") + quando;
  }
  return "never";
}

}  // namespace

int ComandoBackupAgora(bool email, bool copia, std::ostream& out, std::ostream& err) {
  std::string erro;
  WorkerLock worker;
  // Taken before the session starts, so a refused command never touches the database.
  if (!worker.TakeForCommand("backup now", erro)) {
    AdicionaLog("-Backup imediato recusado = " + erro + ";");
    err << "VelkorServiceRDW backup now: " << erro << "\n";
    return kSaidaBackupRecusado;
  }
  try {
    ServicoDoLog servico("VelkorBackup");
    SessaoDoComando sessao("VelkorBackup");
    // A failed start becomes an exception, so the catch below logs and reports it with exit 1.
    if (!sessao.Inicia(erro)) throw std::runtime_error(erro);
    TDataSession& session = sessao.session;
    AdicionaLog("-Backup imediato pedido (backup now): fora da regra do dia;");
    // As the daily verification writes its row: the rotation's folder and today's name,
    // the main database, the cloud row as CheckTarefaBackupNuvem says.
    const std::string pasta = PastasDaRotacao(session).front();
    const std::string nome = DiaSemanaExtenso();
    const bool nuvem = IsSwitchOn(session.Parametros().Parametro("CheckTarefaBackupNuvem", 1));
    out << "Backup of the main database into " << pasta << nome << ".zip\n" << std::flush;
    TDataBackup backup(session);
    EcoDoProgresso eco([&out](const std::string& linha) { out << "  " << linha << "\n" << std::flush; });
    EsqueceUltimaNotaDaThread();
    // Returns 1 at once, since without an archive there is nothing to e-mail or copy.
    if (!backup.ComandoExecutaBackup(pasta, nome, true, false, false, "", false, "", 0, nuvem)) {
      err << "VelkorServiceRDW backup now: the backup failed: " << Porque() << "\n";
      return 1;
    }
    out << "Archive: " << backup.ArquivoRegistrado() << " (SYSTEM_BACKUP " << backup.IdBackup()
        << ")\n";
    if (nuvem) out << "Cloud upload: queued for the backup service (CheckTarefaBackupNuvem = 1)\n";
    // The e-mail and the copy are tried independently. Either one failing makes the exit 1, even
    // though the archive was made and printed.
    bool ok = true;
    if (email) {
      EsqueceUltimaNotaDaThread();
      if (backup.ComandoEnviaBackupEmail(backup.IdBackup())) {
        out << "E-mail: sent\n";
      } else {
        err << "VelkorServiceRDW backup now: the e-mail was not sent: " << Porque() << "\n";
        ok = false;
      }
    }
    if (copia) {
      const std::string externa = PastaDaCopiaConfigurada(session);
      EsqueceUltimaNotaDaThread();
      if (externa.empty()) {
        err << "VelkorServiceRDW backup now: no external copy configured (no CONFIG_BACKUP row "
               "with EXTERNO = 1 and an EXTERNO_CAMINHO)\n";
        ok = false;
      } else if (backup.ComandoGeraCopiaBackup(backup.IdBackup(), externa)) {
        out << "External copy: made below " << externa << "\n";
      } else {
        err << "VelkorServiceRDW backup now: the external copy failed: " << Porque() << "\n";
        ok = false;
      }
    }
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    AdicionaLog("-Erro = " + std::string(e.what()) + ";");
    err << "VelkorServiceRDW backup now: " << e.what() << "\n";
    return 1;
  }
}

int ComandoBackupLista(bool json, std::ostream& out, std::ostream& err) {
  try {
    SessaoDoComando sessao("Backup");
    std::string erro;
    if (!sessao.Inicia(erro)) throw std::runtime_error(erro);
    const std::vector<ArquivoDeBackup> arquivos =
        ArquivosDeBackup(sessao.session.ConDADOS(), PastasDaRotacao(sessao.session));
    const std::vector<VerificacaoRegistrada> provas = VerificacoesRegistradas();
    if (json) {
      nlohmann::ordered_json lista = nlohmann::ordered_json::array();
      for (const ArquivoDeBackup& a : arquivos) {
        bool ok = false;
        const std::string prova = Prova(a.path, provas, ok);
        nlohmann::ordered_json o;
        // Id 0 marks a file found in a folder that no SYSTEM_BACKUP row names. JSON gives null for
        // it and the table gives "-".
        o["id"] = a.id == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(a.id);
        o["path"] = a.path;
        o["made"] = FormatDateTime("yyyy-MM-ddThh:nn:ss", a.quando);
        o["bytes"] = a.bytes < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(a.bytes);
        o["proof"] = prova;
        o["proven"] = ok;
        lista.push_back(o);
      }
      // The replace handler swaps invalid UTF-8 in a path for a replacement character instead of
      // throwing.
      out << lista.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
      return 0;
    }
    if (arquivos.empty()) {
      out << "No backup recorded, and none in " << PastasDaRotacao(sessao.session).front() << "\n";
      return 0;
    }
    std::vector<LinhaDeTabela> linhas = {{"Id", "Made", "Age", "Size", "Last proof", "Archive"}};
    for (const ArquivoDeBackup& a : arquivos) {
      bool ok = false;
      linhas.push_back({a.id == 0 ? "-" : std::to_string(a.id),
                        FormatDateTime("dd/MM/yyyy hh:nn", a.quando), Idade(a.quando),
                        Tamanho(a.bytes), Prova(a.path, provas, ok), a.path});
    }
    EscreveTabela(linhas, out);
    return 0;
  } catch (const std::exception& e) {
    err << "VelkorServiceRDW backup list: " << e.what() << "\n";
    return 1;
  }
}

int ComandoBackupRestaura(const std::string& arquivo, const std::string& destino,
                          std::ostream& out, std::ostream& err) {
  std::string erro;
  WorkerLock worker;
  // With destino set, the installation's databases stay untouched, so no lock is needed and the
  // command can run beside a working host.
  if (destino.empty() && !worker.TakeForCommand("backup restore", erro)) {
    AdicionaLog("-Restauração recusada = " + erro + ";");
    err << "VelkorServiceRDW backup restore: " << erro << "\n";
    return kSaidaBackupRecusado;
  }
  try {
    AdicionaLog("-Restauração pedida (backup restore) de " + arquivo +
                (destino.empty() ? " nos bancos da instalação;" : " em " + destino + ";"));
    const RestauracaoFeita feita = RestauraInstalacao(arquivo, destino);
    for (const std::string& linha : feita.linhas) out << linha << "\n";
    // The steps it did are printed first, then the failure; the log gets the reason too.
    if (!feita.Ok()) {
      AdicionaLog("-Restauração não feita = " + feita.falha + ";");
      err << "VelkorServiceRDW backup restore: " << feita.falha << "\n";
      return 1;
    }
    out << "OK\n";
    return 0;
  } catch (const std::exception& e) {
    AdicionaLog("-Erro = " + std::string(e.what()) + ";");
    err << "VelkorServiceRDW backup restore: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace velkor
