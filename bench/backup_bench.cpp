// Cost of a database backup and restore through our code against the tools run by hand.
// A database of at least 200 MB with rows that compress like real data is made once and
// kept in build/bench-cache/backup/ (delete the folder to make it again). Then:
//   backup, floor: gbak -b -g DB FBK, then zip -6 -j of the FBK, one after the other
//   backup, ours:  ExecutaGbakBackup + CriaZipDaPasta of the work folder (what a backup run
//                  does for DADOS alone, archive mode 1)
//   restore, floor: unzip, then gbak -c
//   restore, ours:  ExtraiZip + ExecutaGbakRestore
// Each is timed `rounds` times (default 2), alternating; the best time of each and of its
// steps is reported with the ratio ours / floor. The peak resident memory of this process
// while our backup runs is reported too; gbak and zip are child processes, not counted.
// The machine's other work shows in the figures: run it on a quiet machine.
//
//   backup_bench [rounds]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "backup/gbak.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/run_program.h"
#include "db/connection.h"
#include "zip/create.h"
#include "zip/extract.h"

namespace {
namespace fs = std::filesystem;

constexpr std::int64_t kTamanhoMinimo = std::int64_t(200) << 20;
constexpr int kLinhasPorLote = 10000;
const velkor::CredenciaisGbak kCredenciais{"SYSDBA", "masterkey"};

void Require(bool ok, const std::string& step) {
  if (ok) return;
  std::fprintf(stderr, "%s failed\n", step.c_str());
  std::exit(1);
}

const std::vector<std::string> kPalavras = {
    "cliente",  "produto", "nota",     "fiscal",  "pedido",    "entrega", "rua",      "avenida",
    "centro",   "jardim",  "comercio", "servico", "pagamento", "boleto",  "cartao",   "parcela",
    "desconto", "caixa",   "estoque",  "loja",    "filial",    "matriz",  "contato",  "telefone",
    "silva",    "santos",  "oliveira", "souza",   "pereira",   "lima",    "ferreira", "costa",
    "maria",    "jose",    "ana",      "joao",    "paulo",     "carlos",  "lucas",    "marcos",
    "sao",      "paulo",   "curitiba", "recife",  "salvador",  "goiania", "belem",    "manaus",
    "azul",     "verde",   "grande",   "pequeno", "novo",      "antigo",  "rapido",   "devolvido"};

class Gerador {
 public:
  std::string Palavras(int minimo, int maximo) {
    int n = minimo + static_cast<int>(random_() % (maximo - minimo + 1));
    std::string texto;
    for (int i = 0; i < n; ++i) texto += (i ? " " : "") + kPalavras[random_() % kPalavras.size()];
    return texto;
  }
  int Numero(int limite) { return static_cast<int>(random_() % limite); }

 private:
  std::mt19937 random_{20261213};
};

velkor::ConnectionParams Params(const std::string& database) {
  velkor::ConnectionParams params;
  params.Database = database;
  params.Password = kCredenciais.senha;
  return params;
}

void CriaBanco(const std::string& database) {
  velkor::Connection::CreateDatabase(Params(database), false);
  velkor::Connection db("ConBench");
  db.Params() = Params(database);
  db.Execute(
      "CREATE TABLE MOVIMENTO (ID INTEGER NOT NULL PRIMARY KEY, NOME VARCHAR(80), "
      "ENDERECO VARCHAR(100), CIDADE VARCHAR(40), VALOR NUMERIC(15,2), QUANTIDADE INTEGER, "
      "EMISSAO DATE, OBSERVACAO VARCHAR(400))");
  db.Execute("CREATE INDEX IX_MOVIMENTO_NOME ON MOVIMENTO (NOME)");
  Gerador gerador;
  int id = 0;
  while (velkor::TamanhoArquivo(database) < kTamanhoMinimo) {
    velkor::Connection::Transaction lote(db);
    for (int i = 0; i < kLinhasPorLote; ++i, ++id)
      db.Execute("INSERT INTO MOVIMENTO VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 {id, gerador.Palavras(2, 4) + " " + std::to_string(gerador.Numero(1000)),
                  "Rua " + gerador.Palavras(1, 3) + ", " + std::to_string(gerador.Numero(5000)),
                  gerador.Palavras(1, 2), gerador.Numero(10000000) / 100.0, gerador.Numero(500),
                  "2026-" + std::to_string(1 + gerador.Numero(12)) + "-" +
                      std::to_string(1 + gerador.Numero(28)),
                  gerador.Palavras(3, 40)});
    lote.Commit();
  }
  std::printf("made %s: %d rows, %lld bytes\n", database.c_str(), id,
              static_cast<long long>(velkor::TamanhoArquivo(database)));
}

// The cached database, made when missing or left incomplete.
std::string Banco(const fs::path& cache) {
  const std::string database = (cache / "BENCH.FDB").string();
  const fs::path pronto = cache / "pronto";
  if (fs::exists(pronto)) return database;
  fs::remove(database);
  CriaBanco(database);
  std::ofstream(pronto) << "ok\n";
  return database;
}

double Segundos(const std::function<void()>& passo) {
  auto inicio = std::chrono::steady_clock::now();
  passo();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

// Two steps run one after the other; the best time of each and of both together.
struct Medida {
  double primeiro = 1e9, segundo = 1e9, total = 1e9;
  void Mede(const std::function<void()>& um, const std::function<void()>& dois) {
    ::sync();  // the previous measurement's files must not be written back during this one
    double a = Segundos(um), b = Segundos(dois);
    primeiro = std::min(primeiro, a);
    segundo = std::min(segundo, b);
    total = std::min(total, a + b);
  }
};

void Executa(const std::string& program, const std::vector<std::string>& arguments) {
  velkor::ProgramCall call;
  call.program = program;
  call.arguments = arguments;
  call.environment = {{"ISC_USER", kCredenciais.usuario}, {"ISC_PASSWORD", kCredenciais.senha}};
  Require(velkor::RunProgram(call).Succeeded(), program);
}

long PicoRssKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Resets the peak (Linux 4.0 and later); false when the kernel refuses.
bool ZeraPicoRss() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

void Limpa(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
  const fs::path cache =
      (fs::canonical("/proc/self/exe").parent_path() / "../../bench-cache/backup")
          .lexically_normal();
  fs::create_directories(cache / "Exec");
  velkor::DefinePastaExec((cache / "Exec").string());
  velkor::DefineNomeExecutavel("VelkorServiceRDW");
  const std::string gbak = velkor::LocalizaGbak("");
  Require(!gbak.empty(), "finding gbak");
  const std::string database = Banco(cache);
  const fs::path piso = cache / "piso", nosso = cache / "nosso";
  std::printf("database %s: %lld bytes\n", database.c_str(),
              static_cast<long long>(velkor::TamanhoArquivo(database)));

  Medida backupPiso, backupNosso, restorePiso, restoreNosso;
  long picoKiB = -1;
  bool picoZerado = false;
  for (int round = 0; round < rounds; ++round) {
    Limpa(piso);
    Limpa(nosso);
    const std::string fbkPiso = (piso / "DADOS.FBK").string(), zipPiso = (piso / "a.zip").string();
    backupPiso.Mede(
        [&] {
          Executa(gbak, {"-b", "-g", database, fbkPiso});
        },
        [&] {
          Executa("/usr/bin/zip", {"-q", "-6", "-j", zipPiso, fbkPiso});
        });
    const std::string trabalho = (nosso / "trabalho").string(),
                      zipNosso = (nosso / "a.zip").string();
    fs::create_directories(trabalho);
    picoZerado = ZeraPicoRss();
    backupNosso.Mede(
        [&] {
          Require(velkor::ExecutaGbakBackup(gbak, database, trabalho + "/DADOS.FBK", kCredenciais)
                      .concluido,
                  "ExecutaGbakBackup");
        },
        [&] { Require(velkor::CriaZipDaPasta(trabalho, zipNosso), "CriaZipDaPasta"); });
    picoKiB = std::max(picoKiB, PicoRssKiB());
    if (round == 0)
      std::printf("FBK %lld bytes; archive: zip -6 %lld bytes, ours %lld bytes\n",
                  static_cast<long long>(velkor::TamanhoArquivo(fbkPiso)),
                  static_cast<long long>(velkor::TamanhoArquivo(zipPiso)),
                  static_cast<long long>(velkor::TamanhoArquivo(zipNosso)));

    restorePiso.Mede(
        [&] {
          Executa("/usr/bin/unzip", {"-q", zipPiso, "-d", (piso / "r").string()});
        },
        [&] {
          Executa(gbak, {"-c", (piso / "r/DADOS.FBK").string(), (piso / "r/R.FDB").string()});
        });
    restoreNosso.Mede(
        [&] { Require(velkor::ExtraiZip(zipNosso, (nosso / "r").string(), false), "ExtraiZip"); },
        [&] {
          Require(velkor::ExecutaGbakRestore(gbak, (nosso / "r/DADOS.FBK").string(),
                                             (nosso / "r/R.FDB").string(), kCredenciais)
                      .concluido,
                  "ExecutaGbakRestore");
        });
  }
  fs::remove_all(piso);
  fs::remove_all(nosso);

  std::printf("best of %d rounds; the steps' best times in brackets\n", rounds);
  std::printf(
      "backup:  floor %.2f s (gbak %.2f + zip -6 %.2f), ours %.2f s (gbak %.2f + "
      "libzip %.2f), ratio %.2f\n",
      backupPiso.total, backupPiso.primeiro, backupPiso.segundo, backupNosso.total,
      backupNosso.primeiro, backupNosso.segundo, backupNosso.total / backupPiso.total);
  std::printf(
      "restore: floor %.2f s (unzip %.2f + gbak -c %.2f), ours %.2f s (ExtraiZip %.2f + "
      "gbak -c %.2f), ratio %.2f\n",
      restorePiso.total, restorePiso.primeiro, restorePiso.segundo, restoreNosso.total,
      restoreNosso.primeiro, restoreNosso.segundo, restoreNosso.total / restorePiso.total);
  std::printf(
      "peak RSS of this process during our backup: %ld KiB%s (gbak and zip are child "
      "processes, not counted)\n",
      picoKiB, picoZerado ? "" : " (peak of the whole run: the kernel kept it)");
  return 0;
}
