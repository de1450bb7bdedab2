#include "backup/gbak.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// Runs gbak with the switch and its two files; `saida` is the file it writes. A failed
// run leaves no file of its own behind (one that was there before stays).
ResultadoGbak ExecutaGbak(const std::string& gbak, const std::vector<std::string>& argumentos,
                          const std::string& saida, const CredenciaisGbak& credenciais) {
  // The child inherits FIREBIRD: gbak embedded then shares the database with this process.
  PreparaAmbienteFirebird();
  ProgramCall call;
  call.program = gbak;
  call.arguments = argumentos;
  call.environment = {{"ISC_USER", credenciais.usuario}, {"ISC_PASSWORD", credenciais.senha}};
  call.captureStderr = true;
  const bool existia = Existe(saida);
  const auto inicio = std::chrono::steady_clock::now();
  ProgramOutcome outcome = RunProgram(call);
  for (auto& variavel : call.environment) WipeSecret(variavel.second);

  ResultadoGbak resultado;
  resultado.segundos =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
  resultado.bytes = TamanhoArquivo(saida);
  resultado.concluido = outcome.Succeeded() && resultado.bytes >= 0;
  if (!resultado.concluido) {
    resultado.falha = outcome.Describe();
    std::string erro = outcome.StderrTail();
    if (!erro.empty()) resultado.falha += ": " + erro;
    if (outcome.Succeeded()) resultado.falha += ", sem gerar " + saida;
    if (!existia) std::remove(saida.c_str());
    resultado.bytes = TamanhoArquivo(saida);
  }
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

ResultadoGbak ExecutaGbakRestore(const std::string& gbak, const std::string& fbk,
                                 const std::string& banco, const CredenciaisGbak& credenciais) {
  ResultadoGbak resultado =
      ExecutaGbak(gbak, {"-c", ComoArquivo(fbk), ComoArquivo(banco)}, banco, credenciais);
  RegistraExecucao("restore", fbk, resultado);
  return resultado;
}

}  // namespace velkor
