/*
 * Builds the folder lists each kind of backup path is judged against, and the Confinement values
 * that pair those roots with the installation's protected places. Roots come from the documents
 * folder's backup trees and from ";"-separated lists in Config.ini [INSTALACAO]. Each Confinement
 * helper adds the extra root its purpose needs before wrapping the list. It also names the daily
 * rotation's folders, old and new, and makes a documents backup tree on demand so that the root
 * exists before a path is judged.
 */
#include "backup/pastas_backup.h"

#include <filesystem>

#include "common/config_ini.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/utf8.h"

namespace velkor {
namespace {

// The generic tree always comes first; the company's tree is added only when the name has more
// than blanks, so an empty name never yields "<documents>/Backup/" twice or an empty folder level.
std::vector<std::string> PastasDosDocumentos(const std::string& FNomeEmpresa) {
  const std::string documentos = PastaUsuarioDocumentos();
  std::vector<std::string> pastas{documentos + "Backup/"};
  if (!Trim(FNomeEmpresa).empty())
    pastas.push_back(documentos + NomeSeguroParaCaminho(FNomeEmpresa) + "/Backup/");
  return pastas;
}

std::vector<std::string> PastasDeBackup(const std::string& FNomeEmpresa) {
  std::vector<std::string> pastas = PastasDosDocumentos(FNomeEmpresa);
  for (const std::string& pasta : PastasDaConfiguracao("PastasBackup")) pastas.push_back(pasta);
  return pastas;
}

// Every purpose's roots get the same protected places, so no root list can admit what
// LocaisProtegidos names.
Confinement Com(std::vector<std::string> raizes) {
  return Confinement{std::move(raizes), LocaisProtegidos()};
}

}  // namespace

std::vector<std::string> PastasDaConfiguracao(const std::string& FParametro) {
  std::vector<std::string> pastas;
  const std::string lista = ParametroIni("INSTALACAO", FParametro, "", false);
  std::size_t inicio = 0;
  // The "<=" takes the piece after the last ";" too: "/a; b ;/c/" gives "/a" (made "/a/"), drops "
  // b " as relative after trimming, and keeps "/c/". An empty list gives one empty piece, which is
  // skipped.
  while (inicio <= lista.size()) {
    std::size_t fim = lista.find(';', inicio);
    if (fim == std::string::npos) fim = lista.size();
    const std::string pasta = Trim(lista.substr(inicio, fim - inicio));
    // Only absolute folders: a relative one would depend on the process's folder.
    if (!pasta.empty() && pasta.front() == '/') pastas.push_back(WithDelim(pasta));
    inicio = fim + 1;
  }
  return pastas;
}

std::vector<std::string> LocaisProtegidos() {
  const std::string padrao = PastaExec() + "Certificados/";
  // A blank NFeCertificados falls back to the default too, so a certificates' folder is always
  // among the protected places.
  std::string certificados = Trim(ParametroIni("INSTALACAO", "NFeCertificados", padrao, false));
  if (certificados.empty()) certificados = padrao;
  return ForbiddenPlacesOf(PastaExec(), certificados);
}

void CriaPastaDosDocumentos(const std::string& FNomeEmpresa, const std::string& path) {
  for (const std::string& pasta : PastasDosDocumentos(FNomeEmpresa)) {
    // Only a tree that is a prefix of path is made; a path elsewhere makes nothing. Errors are
    // ignored: a root still missing then admits nothing.
    if (!StartsWith(path, pasta)) continue;
    std::error_code ec;
    std::filesystem::create_directories(pasta, ec);
  }
}

std::string PastaNuvem() { return PastaExecTemp() + "Nuvem/"; }

std::string NomeDaInstalacao() {
  std::string instalacao = std::filesystem::path(PastaExec()).lexically_normal().string();
  while (instalacao.size() > 1 && instalacao.back() == '/') instalacao.pop_back();
  instalacao = std::filesystem::path(instalacao).parent_path().string();
  while (!instalacao.empty() && instalacao.front() == '/') instalacao.erase(0, 1);
  return NomeSeguroParaCaminho(instalacao);
}

std::string PastaAntigaDoBackupDiario(bool FMatrizBancoUnico, const std::string& FNomeEmpresa) {
  std::string pasta = PastaUsuarioDocumentos();
  // The company's name is a single folder: it must neither open others nor climb out.
  if (!FMatrizBancoUnico) pasta += NomeSeguroParaCaminho(FNomeEmpresa) + "/";
  return pasta + "Backup/Semana/";
}

std::string PastaDoBackupDiario(bool FMatrizBancoUnico, const std::string& FNomeEmpresa) {
  std::string pasta = PastaUsuarioDocumentos();
  if (!FMatrizBancoUnico) pasta += NomeSeguroParaCaminho(FNomeEmpresa) + "/";
  // The same path as the old folder, with the installation's name between "Backup/" and "Semana/".
  return pasta + "Backup/" + NomeDaInstalacao() + "/Semana/";
}

Confinement ConfinamentoDosBackups(const std::string& FNomeEmpresa) {
  return Com(PastasDeBackup(FNomeEmpresa));
}

Confinement ConfinamentoDaNuvem(const std::string& FNomeEmpresa) {
  std::vector<std::string> raizes = PastasDeBackup(FNomeEmpresa);
  // The volumes' working folder is admitted only here, not for ordinary backups.
  raizes.push_back(PastaNuvem());
  return Com(std::move(raizes));
}

Confinement ConfinamentoDaCopiaExterna() { return Com(PastasDaConfiguracao("PastasCopiaExterna")); }

// Restore targets may lie only in the database folder, never in a backup folder.
Confinement ConfinamentoDaRestauracao() { return Com({PastaBase()}); }

Confinement ConfinamentoDoFbk(const std::string& FNomeEmpresa) {
  std::vector<std::string> raizes = PastasDeBackup(FNomeEmpresa);
  raizes.push_back(PastaBase());
  return Com(std::move(raizes));
}

}  // namespace velkor
