#include "backup/gbak.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "backup/progresso.h"
#include "common/config_ini.h"
#include "common/files.h"
#include "common/log.h"
#include "common/run_program.h"
#include "common/secret.h"
#include "common/utf8.h"
#include "db/firebird_environment.h"

namespace velkor {
namespace {

// gbak's verbose lines for a database of a thousand tables fit with room to spare.
constexpr std::size_t kLimiteDasLinhasDoGbak = 16u << 20;

// Where the Debian packages and the Firebird installer put gbak.
const char* const kGbakConhecidos[] = {"/usr/bin/gbak", "/opt/firebird/bin/gbak"};

bool ExecutavelComum(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::string Segundos(double segundos) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", segundos);
  return text;
}

// gbak takes every argument starting with "-" for a switch; a relative name such as
// "-x.fbk" stays a file name as "./-x.fbk".
std::string ComoArquivo(const std::string& path) {
  return !path.empty() && path.front() == '-' ? "./" + path : path;
}

// The call of gbak with its arguments; the credentials go in its environment.
ProgramCall ChamadaGbak(const std::string& gbak, std::vector<std::string> argumentos,
                        const CredenciaisGbak& credenciais) {
  // The child inherits FIREBIRD: gbak embedded then shares the database with this process.
  PreparaAmbienteFirebird();
  ProgramCall call;
  call.program = gbak;
  call.arguments = std::move(argumentos);
  call.environment = {{"ISC_USER", credenciais.usuario}, {"ISC_PASSWORD", credenciais.senha}};
  call.captureStderr = true;
  return call;
}

double SegundosDesde(std::chrono::steady_clock::time_point inicio) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
}

// How the run ended, for the log: gbak's own ending and the end of its standard error.
std::string FalhaDoGbak(const ProgramOutcome& outcome) {
  std::string falha = outcome.Describe();
  std::string erro = outcome.StderrTail();
  if (!erro.empty()) falha += ": " + erro;
  return falha;
}

// Runs gbak with the switch and its two files; `saida` is the file it writes. A failed
// run leaves no file of its own behind (one that was there before stays).
ResultadoGbak ExecutaGbak(const std::string& gbak, const std::vector<std::string>& argumentos,
                          const std::string& saida, const CredenciaisGbak& credenciais) {
  ProgramCall call = ChamadaGbak(gbak, argumentos, credenciais);
  const bool existia = Existe(saida);
  const auto inicio = std::chrono::steady_clock::now();
  ProgramOutcome outcome = RunProgram(call);
  for (auto& variavel : call.environment) WipeSecret(variavel.second);

  ResultadoGbak resultado;
  resultado.segundos = SegundosDesde(inicio);
  resultado.bytes = TamanhoArquivo(saida);
  resultado.concluido = outcome.Succeeded() && resultado.bytes >= 0;
  if (!resultado.concluido) {
    resultado.falha = FalhaDoGbak(outcome);
    if (outcome.Succeeded()) resultado.falha += ", sem gerar " + saida;
    if (!existia) std::remove(saida.c_str());
    resultado.bytes = TamanhoArquivo(saida);
  }
  return resultado;
}

// gbak's verbose lines name each table ("gbak:writing data for table CLIENTES") and then
// its rows ("gbak:4711 records written").
std::map<std::string, std::int64_t> RegistrosPorTabela(const std::string& saidaDeErro) {
  constexpr std::string_view kTabela = "writing data for table ";
  constexpr std::string_view kRegistros = " records written";
  std::map<std::string, std::int64_t> registros;
  std::string tabela;
  std::size_t inicio = 0;
  while (inicio < saidaDeErro.size()) {
    std::size_t fim = saidaDeErro.find('\n', inicio);
    if (fim == std::string::npos) fim = saidaDeErro.size();
    std::string linha = Trim(saidaDeErro.substr(inicio, fim - inicio));
    inicio = fim + 1;
    if (StartsWith(linha, "gbak:")) linha = Trim(linha.substr(5));
    if (StartsWith(linha, std::string(kTabela))) {
      tabela = Trim(linha.substr(kTabela.size()));
    } else if (!tabela.empty() && EndsWith(linha, std::string(kRegistros))) {
      registros[tabela] = std::atoll(linha.c_str());
      tabela.clear();
    }
  }
  return registros;
}

// The stream's run: `move` moves the data through the program's pipe and gives its size;
// its failure (an exception) becomes the run's, and closing the pipe stops gbak.
ResultadoGbak ExecutaGbakEmFluxo(ProgramCall call, StreamedProgram::Stream sentido,
                                 const std::function<std::int64_t(StreamedProgram&)>& move) {
  const auto inicio = std::chrono::steady_clock::now();
  StreamedProgram programa(call, sentido);
  for (auto& variavel : call.environment) WipeSecret(variavel.second);
  ResultadoGbak resultado;
  std::string falhaDoFluxo;
  if (programa.Started()) {
    try {
      resultado.bytes = move(programa);
    } catch (const std::exception& e) {
      falhaDoFluxo = e.what();
    }
  }
  const ProgramOutcome outcome = programa.Wait();
  resultado.segundos = SegundosDesde(inicio);
  resultado.concluido = outcome.Succeeded() && falhaDoFluxo.empty() && resultado.bytes > 0;
  if (!resultado.concluido) {
    resultado.falha = !falhaDoFluxo.empty() ? falhaDoFluxo + " (gbak: " + FalhaDoGbak(outcome) + ")"
                      : outcome.Succeeded() ? "gbak não gerou dados"
                                            : FalhaDoGbak(outcome);
    resultado.bytes = -1;
  }
  if (sentido == StreamedProgram::Stream::ItsOutput && resultado.concluido)
    resultado.registros = RegistrosPorTabela(outcome.stderrText);
  return resultado;
}

void RegistraExecucao(const std::string& operacao, const std::string& arquivo,
                      const ResultadoGbak& resultado) {
  const std::string linha =
      resultado.concluido
          ? "-gbak " + operacao + " de " + arquivo + ": " + std::to_string(resultado.bytes) +
                " bytes em " + Segundos(resultado.segundos) + " s;"
          : "-gbak " + operacao + " de " + arquivo + " falhou em " +
                Segundos(resultado.segundos) + " s: " + resultado.falha + ";";
  AdicionaLog(linha);
  EcoaProgresso(linha);
}

}  // namespace

std::string LocalizaGbak(const std::string& configurado) {
  if (ExecutavelComum(configurado)) return configurado;
  for (const char* conhecido : kGbakConhecidos)
    if (ExecutavelComum(conhecido)) return conhecido;
  return "";
}

std::string GbakDaConfiguracao() {
  return Trim(ParametroIni("INSTALACAO", "BackupGbakExec", "", false));
}

ResultadoGbak ExecutaGbakBackup(const std::string& gbak, const std::string& banco,
                                const std::string& fbk, const CredenciaisGbak& credenciais) {
  ResultadoGbak resultado =
      ExecutaGbak(gbak, {"-b", "-g", ComoArquivo(banco), ComoArquivo(fbk)}, fbk, credenciais);
  RegistraExecucao("backup", banco, resultado);
  return resultado;
}

ResultadoGbak ExecutaGbakBackupEmFluxo(const std::string& gbak, const std::string& banco,
                                       const CredenciaisGbak& credenciais,
                                       const std::function<std::int64_t(int)>& le) {
  ProgramCall call = ChamadaGbak(gbak, {"-b", "-g", "-v", ComoArquivo(banco), "stdout"}, credenciais);
  // The verbose lines of a large database are kept whole: they give the rows per table.
  call.stderrLimit = kLimiteDasLinhasDoGbak;
  ResultadoGbak resultado = ExecutaGbakEmFluxo(
      std::move(call), StreamedProgram::Stream::ItsOutput,
      [&](StreamedProgram& programa) { return le(programa.Fd()); });
  RegistraExecucao("backup", banco, resultado);
  return resultado;
}

ResultadoGbak ExecutaGbakRestoreDeFluxo(
    const std::string& gbak, const std::string& banco, const CredenciaisGbak& credenciais,
    const std::function<std::int64_t(const EscritaNoGbak&)>& produz) {
  const bool existia = Existe(banco);
  ResultadoGbak resultado = ExecutaGbakEmFluxo(
      ChamadaGbak(gbak, {"-c", "stdin", ComoArquivo(banco)}, credenciais),
      StreamedProgram::Stream::ItsInput, [&](StreamedProgram& programa) {
        return produz([&](std::string_view bytes) { return programa.Write(bytes); });
      });
  // A database cut short by a failed restore is no database: it goes (one that was
  // there before stays: gbak -c never replaces one).
  if (!resultado.concluido && !existia) std::remove(banco.c_str());
  RegistraExecucao("restore", banco, resultado);
  return resultado;
}

ResultadoGbak ExecutaGbakRestore(const std::string& gbak, const std::string& fbk,
                                 const std::string& banco, const CredenciaisGbak& credenciais) {
  ResultadoGbak resultado =
      ExecutaGbak(gbak, {"-c", ComoArquivo(fbk), ComoArquivo(banco)}, banco, credenciais);
  RegistraExecucao("restore", fbk, resultado);
  return resultado;
}

}  // namespace velkor
