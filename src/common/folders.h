#pragma once
// The folders the system keeps beside its executable, and the user's folders.
// Every folder value ends with '/'.

#include <string>

namespace velkor {

// Folder of the running executable, or the folder given by --exec-dir / VELKOR_EXEC_DIR.
std::string PastaExec();
// Replaces PastaExec for the whole process (the --exec-dir switch, tests); empty restores.
void DefinePastaExec(const std::string& folder);

// The executable's file name without folder and extension ("VelkorServiceRDW").
std::string NomeExecutavel();
// Replaces the name (tests that need the log file of the service host); empty restores.
void DefineNomeExecutavel(const std::string& name);

std::string PastaExecArquivos();
std::string PastaExecTemp();
std::string PastaExecTempDownload();
std::string TempDir();  // PastaExecTemp, created with its parents
std::string DiscoRaiz();
std::string PastaBase();
std::string PastaUsuario();
std::string PastaUsuarioDocumentos();
std::string PastaUsuarioDownloads();

// The folder of the installed certificates (PKCS#12 files): Config.ini
// INSTALACAO/NFeCertificados, else PastaExec + "Certificados/".
std::string PastaCertificadosInstalados();

// 40 = the user's profile, 5 = documents; no trailing separator; empty when unknown.
std::string GetSpecialFolderPath(int folderId);

// The folder with a trailing '/'.
std::string WithDelim(const std::string& folder);

}  // namespace velkor
