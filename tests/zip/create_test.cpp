#include "zip/create.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/todays_log.h"
#include "zip/extract.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;

using testing::ReadFileBytes;
using testing::RunShell;
using testing::TempInstallation;
using testing::WriteFileBytes;

// Several MiB that compress like a database backup: repeated words mixed with noise.
std::string ConteudoGrande() {
  const char* palavras[] = {"cliente ", "produto ", "NOTA ", "12345 ", "Rua das Flores ", "\0\1"};
  std::mt19937 random(7);
  std::string bytes;
  while (bytes.size() < (std::size_t(12) << 20)) {
    bytes += palavras[random() % 6];
    bytes.push_back(static_cast<char>(random()));
  }
  return bytes;
}

std::vector<std::string> Sobras(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ZipCreateTest : public ::testing::Test {
 protected:
  std::string Pasta() const { return inst_.Root() + "trabalho/"; }
  std::string Destino() const { return inst_.Root() + "saida/"; }
  std::string Arquivo() const { return Destino() + "Terça.zip"; }
  void SetUp() override { fs::create_directories(Destino()); }

  TempInstallation inst_;
};

// Regular files directly in the folder go in, deflated, under bare names; subfolders and
// links stay out; the content comes back byte for byte and Info-ZIP finds it sound.
TEST_F(ZipCreateTest, PacksTheFolderFiles) {
  const std::string grande = ConteudoGrande();
  WriteFileBytes(Pasta() + "DADOS.FBK", grande);
  WriteFileBytes(Pasta() + "nome com espaço.txt", "texto\r\n");
  WriteFileBytes(Pasta() + "vazio", "");
  WriteFileBytes(Pasta() + "sub/interno.txt", "fica de fora");
  fs::create_symlink(Pasta() + "vazio", Pasta() + "atalho");

  ASSERT_TRUE(CriaZipDaPasta(Pasta(), Arquivo()));
  EXPECT_EQ(Sobras(Destino()), std::vector<std::string>{"Terça.zip"});
  EXPECT_LT(fs::file_size(Arquivo()), grande.size() / 2);

  std::vector<std::string> nomes;
  ASSERT_TRUE(ExtraiZip(Arquivo(), inst_.Root() + "extraido", false, nomes));
  std::sort(nomes.begin(), nomes.end());
  EXPECT_EQ(nomes, (std::vector<std::string>{"DADOS.FBK", "nome com espaço.txt", "vazio"}));
  EXPECT_EQ(ReadFileBytes(inst_.Root() + "extraido/DADOS.FBK"), grande);
  EXPECT_EQ(ReadFileBytes(inst_.Root() + "extraido/nome com espaço.txt"), "texto\r\n");
  EXPECT_EQ(ReadFileBytes(inst_.Root() + "extraido/vazio"), "");
  EXPECT_EQ(RunShell("unzip -tq '" + Arquivo() + "' >/dev/null"), 0);
  EXPECT_EQ(RunShell("unzip -v '" + Arquivo() + "' | grep -q 'Defl:N.*DADOS.FBK'"), 0);
}

// What it refuses: an archive already there stays as it was; a folder that is missing or
// has no file gives nothing.
TEST_F(ZipCreateTest, RefusesWithoutLeavingAnArchive) {
  WriteFileBytes(Pasta() + "DADOS.FBK", "dados");
  WriteFileBytes(Arquivo(), "arquivo anterior");
  EXPECT_FALSE(CriaZipDaPasta(Pasta(), Arquivo()));
  EXPECT_EQ(ReadFileBytes(Arquivo()), "arquivo anterior");
  EXPECT_NE(testing::LogDoDia().find("já existente"), std::string::npos);

  fs::remove(Arquivo());
  fs::create_directories(inst_.Root() + "vazia/sub");
  EXPECT_FALSE(CriaZipDaPasta(inst_.Root() + "vazia", Arquivo()));
  EXPECT_FALSE(CriaZipDaPasta(inst_.Root() + "nao-existe", Arquivo()));
  EXPECT_TRUE(Sobras(Destino()).empty());
}

// A file that cannot be read fails the whole archive, and neither the archive nor its
// temporary file is left. Root reads every file, so the attempt runs as nobody.
TEST_F(ZipCreateTest, UnreadableFileLeavesNoArchive) {
  WriteFileBytes(Pasta() + "A.FBK", "legivel");
  WriteFileBytes(Pasta() + "B.FBK", "ilegivel");
  fs::permissions(Pasta() + "B.FBK", fs::perms::none);
  const uid_t ninguem = ::geteuid() == 0 ? 65534 : ::geteuid();
  for (const auto& pasta : {inst_.Root(), Pasta(), Destino()})
    fs::permissions(pasta, fs::perms::all);

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    bool ok =
        ::setgid(ninguem) == 0 && ::setuid(ninguem) == 0 && !CriaZipDaPasta(Pasta(), Arquivo());
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Sobras(Destino()).empty());
}

}  // namespace
}  // namespace velkor
