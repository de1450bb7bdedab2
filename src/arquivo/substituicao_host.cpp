#include "arquivo/substituicao_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "arquivo/troca_executavel.h"
#include "common/file_version.h"
#include "common/folders.h"
#include "common/process.h"
#include "arquivo/reinicio_host.h"
#include "common/run_program.h"
#include "common/utf8.h"

namespace velkor {
namespace {

constexpr const char* kInstalador = "VelkorInstall.exe";
constexpr auto kTempoDoVersion = std::chrono::seconds(30);

// A program this machine can run: a regular executable file in ELF. The suite's Windows
// installer, kept in an Exec folder that Windows desktops use, is not one.
bool ExecutavelNativo(const std::string& caminho) {
  struct stat info {};
  if (::stat(caminho.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & 0111))
    return false;
  char magica[4] = {};
  std::ifstream arquivo(caminho, std::ios::binary);
  constexpr char kMagicaElf[] = {0x7f, 'E', 'L', 'F'};
  return arquivo.read(magica, sizeof magica) && std::memcmp(magica, kMagicaElf, 4) == 0;
}

bool IniciaInstalador(const std::string& FInstalador, bool& FFinalizar, const Trace& trace) {
  if (ExecutavelEstaAberto(kInstalador)) {
    trace.Note("VelkorInstall já em execução");
    return false;
  }
  ProgramCall chamada;
  chamada.program = FInstalador;
  chamada.arguments = {"-2"};
  chamada.workingFolder = PastaExec();
  std::string erro;
  if (!StartProgram(chamada, erro)) {
    trace.Note("Instalador não iniciado = " + erro);
    return false;
  }
  trace.Detail("Instalador iniciado", FInstalador + " -2");
  Wait(1000);
  FFinalizar = true;
  return true;
}

// The new host must start here and be the version it carries.
bool NovoHostResponde(const std::string& FNovo, const Trace& trace) {
  const std::string versao = VersaoArquivo(FNovo);
  static_cast<void>(::chmod(FNovo.c_str(), 0755));
  ProgramCall chamada;
  chamada.program = FNovo;
  chamada.arguments = {"--version"};
  chamada.timeout = kTempoDoVersion;
  chamada.captureStderr = chamada.captureStdout = true;
  const ProgramOutcome resultado = RunProgram(chamada);
  const std::string saida = Trim(resultado.stderrText);
  const std::size_t espaco = saida.rfind(' ');
  if (resultado.Succeeded() && !versao.empty() && espaco != std::string::npos &&
      saida.substr(espaco + 1) == versao)
    return true;
  trace.Note("Novo executável do host não confirmou sua versão = " + FNovo + " (" +
             resultado.Describe() + ", esperada " + versao + ", recebida \"" +
             resultado.StderrTail(200) + "\")");
  return false;
}

void PedeReinicio(const Trace& trace) {
  std::string como;
  if (PedeReinicioDoHost(como))
    trace.Note("Reinício do host solicitado = " + como);
  else
    trace.Note("Reinicie o host para usar a nova versão (" + como + ")");
}

}  // namespace

bool HostDoGerenciadorDePacotes(std::string& FExecutavel) {
  std::error_code erro;
  FExecutavel = std::filesystem::read_symlink("/proc/self/exe", erro).string();
  const std::string pasta = std::filesystem::path(FExecutavel).parent_path().string();
  if (erro || pasta.empty()) return false;
  // The executable folder's own file: the host may replace it when it can write there.
  const std::string instalado = CaminhoDoExecutavel(PastaExec(), NomeExecutavel());
  struct stat noExec {};
  struct stat emExecucao {};
  if (::lstat(instalado.c_str(), &noExec) == 0 && S_ISREG(noExec.st_mode) &&
      ::access(PastaExec().c_str(), W_OK) == 0)
    return false;
  // Elsewhere (a link in the folder, or no file there): a folder the host cannot write, or
  // root's, is the package manager's.
  if (::stat(pasta.c_str(), &emExecucao) != 0) return false;
  return ::access(pasta.c_str(), W_OK) != 0 || emExecucao.st_uid == 0;
}

bool SubstituiHost(const std::string& FNovo, bool& FFinalizar, const Trace& trace) {
  // Neither the installer nor the host replaces what the package manager installed.
  std::string gerenciado;
  if (HostDoGerenciadorDePacotes(gerenciado)) {
    trace.Note(
        "O executável do host é atualizado pelo gerenciador de pacotes, não pelo serviço = " +
        gerenciado);
    std::error_code semNovo;
    std::filesystem::remove(FNovo, semNovo);
    return true;
  }
  const std::string instalador = CaminhoDoExecutavel(PastaExec(), kInstalador);
  if (ExecutavelNativo(instalador)) return IniciaInstalador(instalador, FFinalizar, trace);
  std::error_code erro;
  if (std::filesystem::exists(instalador, erro))
    trace.Note("Instalador não executável nesta máquina = " + instalador);

  const std::string instalado = CaminhoDoExecutavel(PastaExec(), NomeExecutavel());
  if (!ExecutavelNativo(instalado)) {
    trace.Note("Executável do host ausente na pasta de execução = " + instalado);
    return false;
  }
  if (!NovoHostResponde(FNovo, trace)) return false;
  if (!TrocaExecutavel(FNovo, instalado, PastaExecTempDownload() + NomeExecutavel() + ".old",
                       trace))
    return false;
  FFinalizar = true;
  PedeReinicio(trace);
  return true;
}

}  // namespace velkor
