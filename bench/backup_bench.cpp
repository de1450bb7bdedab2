// Cost of a database backup and restore through our code against the tools run by hand.
// A database of at least 1 GiB with rows that compress like real data is made once (about
// five minutes) and kept in build/bench-cache/backup/ (delete the folder to make it again).
// Then:
//   backup, floor: gbak -b -g DB FBK, then zip -6 -j of the FBK, one after the other
//   backup, ours:  gbak -b to its output deflated on every core straight into the archive's
//                  entry (what a backup run does for DADOS alone, archive mode 1)
//   restore, floor: unzip, then gbak -c
//   restore, ours:  the archive's entry read straight into gbak -c
// Each is timed `rounds` times (default 2), alternating; the best time of each and of its
// steps is reported with the ratio ours / floor (targets: backup at most 0.6, restore at most
// 0.85). The peak disk use in the folder of each backup is sampled every 20 ms (the files
// there and the unnamed file being written, by their allocated blocks) and set against the
// archive's size (target: at most 1.1 times for ours). So is the peak resident memory of
// this process while our backup runs (target: under 100 MB); gbak and zip are child
// processes, not counted. The machine's other work shows in the figures: run it quiet.
//
//   backup_bench [rounds]

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "backup/backup_em_fluxo.h"
#include "backup/gbak.h"
#include "common/durable_file.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/run_program.h"
#include "db/connection.h"
#include "zip/stream_writer.h"
#include "zip/writer.h"

namespace {
namespace fs = std::filesystem;

constexpr std::int64_t kTamanhoMinimo = std::int64_t(1) << 30;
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
  const std::string database = (cache / "BENCH1G.FDB").string();
  const fs::path pronto = cache / "pronto-1g";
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
    double a = Segundos(um), b = dois ? Segundos(dois) : 0;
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

// The disk the folder's files take, by their allocated blocks: the files in it and those
// this process holds open below it (a file being written may have no name yet).
std::int64_t DiscoOcupado(const fs::path& pasta) {
  std::set<ino_t> vistos;
  std::int64_t total = 0;
  auto conta = [&](const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && vistos.insert(info.st_ino).second)
      total += static_cast<std::int64_t>(info.st_blocks) * 512;
  };
  std::error_code ec;
  for (fs::recursive_directory_iterator it(pasta, ec), fim; !ec && it != fim; it.increment(ec))
    conta(it->path().string());
  for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec)) {
    const std::string alvo = fs::read_symlink(fd.path(), ec).string();
    if (!ec && alvo.rfind(pasta.string(), 0) == 0) conta(fd.path().string());
  }
  return total;
}

// The peak of DiscoOcupado while one lives.
class PicoDeDisco {
 public:
  explicit PicoDeDisco(fs::path pasta)
      : thread_([this, pasta] {
          while (!fim_) {
            pico_ = std::max(pico_.load(), DiscoOcupado(pasta));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  std::int64_t Para() {
    fim_ = true;
    thread_.join();
    return pico_;
  }

 private:
  std::atomic<bool> fim_{false};
  std::atomic<std::int64_t> pico_{0};
  std::thread thread_;
};

// What a backup run does for DADOS alone in archive mode 1.
void BackupDoNosso(const std::string& gbak, const std::string& database, const std::string& zip) {
  velkor::DurableFile arquivo(zip, {.mode = velkor::kModoDeNovoZip});
  velkor::ZipEmFluxo escrita(arquivo.fd());
  Require(velkor::ExecutaGbakBackupEmFluxo(gbak, database, kCredenciais,
                                           [&](int saida) {
                                             return static_cast<std::int64_t>(
                                                 escrita.AdicionaFluxo("DADOS.FBK", saida).lidos);
                                           })
              .concluido,
          "ExecutaGbakBackupEmFluxo");
  escrita.Conclui();
  Require(arquivo.CommitNew(), "naming the archive");
}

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
  std::int64_t discoPiso = 0, discoNosso = 0;
  for (int round = 0; round < rounds; ++round) {
    Limpa(piso);
    Limpa(nosso);
    const std::string fbkPiso = (piso / "DADOS.FBK").string(), zipPiso = (piso / "a.zip").string();
    PicoDeDisco picoPiso(piso);
    backupPiso.Mede(
        [&] {
          Executa(gbak, {"-b", "-g", database, fbkPiso});
        },
        [&] {
          Executa("/usr/bin/zip", {"-q", "-6", "-j", zipPiso, fbkPiso});
        });
    discoPiso = std::max(discoPiso, picoPiso.Para());
    const std::string zipNosso = (nosso / "a.zip").string();
    picoZerado = ZeraPicoRss();
    PicoDeDisco picoNosso(nosso);
    backupNosso.Mede([&] { BackupDoNosso(gbak, database, zipNosso); }, nullptr);
    discoNosso = std::max(discoNosso, picoNosso.Para());
    picoKiB = std::max(picoKiB, PicoRssKiB());
    if (round == 0)
      std::printf("FBK %lld bytes; archive: zip -6 %lld bytes, ours %lld bytes (%.2f%% of zip's)\n",
                  static_cast<long long>(velkor::TamanhoArquivo(fbkPiso)),
                  static_cast<long long>(velkor::TamanhoArquivo(zipPiso)),
                  static_cast<long long>(velkor::TamanhoArquivo(zipNosso)),
                  100.0 * static_cast<double>(velkor::TamanhoArquivo(zipNosso)) /
                      static_cast<double>(velkor::TamanhoArquivo(zipPiso)));

    restorePiso.Mede(
        [&] {
          Executa("/usr/bin/unzip", {"-q", zipPiso, "-d", (piso / "r").string()});
        },
        [&] {
          Executa(gbak, {"-c", (piso / "r/DADOS.FBK").string(), (piso / "r/R.FDB").string()});
        });
    fs::create_directories(nosso / "r");
    restoreNosso.Mede(
        [&] {
          velkor::BackupEmFluxo backup(zipNosso, (nosso / "r/").string());
          Require(backup.Restaura(gbak, "DADOS.FBK", (nosso / "r/R.FDB").string(), kCredenciais)
                      .concluido,
                  "restore by stream");
        },
        nullptr);
  }
  const std::int64_t arquivoNosso = velkor::TamanhoArquivo((nosso / "a.zip").string());
  fs::remove_all(piso);
  fs::remove_all(nosso);

  std::printf("best of %d rounds; the steps' best times in brackets\n", rounds);
  std::printf(
      "backup:  floor %.2f s (gbak %.2f + zip -6 %.2f), ours %.2f s (gbak and deflate side by "
      "side), ratio %.2f (target at most 0.6)\n",
      backupPiso.total, backupPiso.primeiro, backupPiso.segundo, backupNosso.total,
      backupNosso.total / backupPiso.total);
  std::printf(
      "restore: floor %.2f s (unzip %.2f + gbak -c %.2f), ours %.2f s (the entry straight into "
      "gbak -c), ratio %.2f (target at most 0.85)\n",
      restorePiso.total, restorePiso.primeiro, restorePiso.segundo, restoreNosso.total,
      restoreNosso.total / restorePiso.total);
  std::printf(
      "peak disk use in the backup's folder: floor %.1f MB, ours %.1f MB = %.3f times its "
      "archive of %.1f MB (target at most 1.1)\n",
      static_cast<double>(discoPiso) / 1e6, static_cast<double>(discoNosso) / 1e6,
      static_cast<double>(discoNosso) / static_cast<double>(arquivoNosso),
      static_cast<double>(arquivoNosso) / 1e6);
  std::printf(
      "peak RSS of this process during our backup: %ld KiB%s (target under 100 MB; gbak and "
      "zip are child processes, not counted)\n",
      picoKiB, picoZerado ? "" : " (peak of the whole run: the kernel kept it)");
  return 0;
}
