/*
 * Tests where the folder functions point. Every installation folder hangs off the executable
 * folder, which comes from the test installation, from VELKOR_EXEC_DIR, or from DefinePastaExec,
 * which wins over the environment. User folders follow HOME and, when present, the XDG user-dirs
 * file. A Svc executable's downloads folder comes from Config.ini. Returned folders end in '/'.
 */
#include "common/folders.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "common/config_ini.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::ScopedEnv;

TEST(Folders, AllFoldersHangOffTheExecutableFolder) {
  testing::TempInstallation install;
  std::string exec = install.ExecDir();
  EXPECT_EQ(PastaExec(), exec);
  EXPECT_EQ(PastaExecArquivos(), exec + "Arquivos/");
  EXPECT_EQ(PastaExecTemp(), exec + "Temp/");
  EXPECT_EQ(PastaExecTempDownload(), exec + "Temp/Download/");
  // PastaBase is the Base folder beside the executable folder, under the installation root.
  EXPECT_EQ(PastaBase(), install.Root() + "Base/");
  EXPECT_EQ(DiscoRaiz(), "/");
  // PastaExecTemp only names the folder; velkor::TempDir, qualified so it is not testing::TempDir,
  // creates it.
  EXPECT_FALSE(std::filesystem::exists(exec + "Temp"));
  EXPECT_EQ(velkor::TempDir(), exec + "Temp/");
  EXPECT_TRUE(std::filesystem::is_directory(exec + "Temp"));
}

TEST(Folders, ExecDirComesFromTheEnvironmentWhenNotGiven) {
  testing::TempDir dir;
  // The variable is given without a trailing '/', and PastaExec adds one.
  ScopedEnv env("VELKOR_EXEC_DIR", dir.Path() + "Sulvano/Exec");
  EXPECT_EQ(PastaExec(), dir.Path() + "Sulvano/Exec/");
  EXPECT_EQ(PastaBase(), dir.Path() + "Sulvano/Base/");
  DefinePastaExec(dir.Path() + "Outro");
  EXPECT_EQ(PastaExec(), dir.Path() + "Outro/") << "the switch wins over the environment";
  // The switch is given back empty so it does not carry into later tests.
  DefinePastaExec("");
}

TEST(Folders, UserFoldersFollowHomeAndXdg) {
  testing::TempInstallation install;
  testing::TempDir home;
  ScopedEnv env("HOME", home.Path() + "ana");
  EXPECT_EQ(PastaUsuario(), home.Path() + "ana/");
  // With no user-dirs file, the English default names under HOME are used.
  EXPECT_EQ(PastaUsuarioDocumentos(), home.Path() + "ana/Documents/");
  EXPECT_EQ(PastaUsuarioDownloads(), home.Path() + "ana/Downloads/");
  // $HOME in the XDG file is expanded, and non-ASCII folder names are kept as written.
  testing::WriteFileBytes(home.Path() + "ana/.config/user-dirs.dirs",
                          "XDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n"
                          "XDG_DOWNLOAD_DIR=\"$HOME/Transferências\"\n");
  EXPECT_EQ(PastaUsuarioDocumentos(), home.Path() + "ana/Documentos/");
  EXPECT_EQ(PastaUsuarioDownloads(), home.Path() + "ana/Transferências/");
}

TEST(Folders, DownloadsOfASvcExecutableComeFromConfigIni) {
  testing::TempInstallation install;
  DefineNomeExecutavel("VelkorSvcMonitor");
  install.WriteConfigIni("[EXECUCAO]\n");
  EXPECT_EQ(PastaUsuarioDownloads(), install.ExecDir() + "Temp/Download/");
  // The "?" default would come back for a missing key, so "" shows the key was written with an
  // empty value.
  EXPECT_EQ(ParametroIni("EXECUCAO", "PastaUsuarioDownloads", "?", false), "")
      << "the empty key is added";
  GravaParametroIni("EXECUCAO", "PastaUsuarioDownloads", "/srv/downloads");
  // A configured folder is used as given, with '/' appended.
  EXPECT_EQ(PastaUsuarioDownloads(), "/srv/downloads/");
}

}  // namespace
}  // namespace velkor
