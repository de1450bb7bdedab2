#include "support/test_installation.h"

#include <filesystem>
#include <mutex>

#include "common/folders.h"
#include "data/instalacao.h"

namespace velkor::testing {
namespace fs = std::filesystem;
namespace {

// Base folder of a template installation made once per process.
std::string TemplateBase(bool demo) {
  static std::mutex mutex;
  static std::unique_ptr<TempDir> templates[2];
  std::lock_guard<std::mutex> lock(mutex);
  auto& dir = templates[demo ? 1 : 0];
  if (!dir) {
    dir = std::make_unique<TempDir>();
    std::string previous = PastaExec();
    fs::create_directories(dir->Path() + "Exec");
    DefinePastaExec(dir->Path() + "Exec");
    CriaInstalacao(demo);
    DefinePastaExec(previous);
  }
  return dir->Path() + "Base/";
}

}  // namespace

TestInstallation::TestInstallation(bool demo) {
  std::string from = TemplateBase(demo);
  DefinePastaExec(ExecDir());
  fs::create_directories(BaseDir());
  for (const auto& entry : fs::directory_iterator(from))
    fs::copy_file(entry.path(), BaseDir() + entry.path().filename().string());
}

TestInstallation::~TestInstallation() {
  if (session_) session_->SessionStop();
  session_.reset();
  dados_.reset();
}

TDataSession& TestInstallation::Session() {
  if (!session_) session_ = std::make_unique<TDataSession>("DataSession");
  return *session_;
}

Connection& TestInstallation::Dados() {
  if (!dados_) {
    dados_ = std::make_unique<Connection>("ConTeste");
    dados_->Params().Database = DadosPath();
  }
  return *dados_;
}

void TestInstallation::RecusaInclusoes(const std::string& table) {
  Dataset exists = Dados().Select(
      "SELECT COUNT(*) FROM RDB$EXCEPTIONS WHERE RDB$EXCEPTION_NAME = 'E_RECUSA_TESTE'");
  if (exists.Field(0).AsInteger() == 0)
    Dados().Execute("CREATE EXCEPTION E_RECUSA_TESTE 'inclusão recusada pelo teste'");
  static int trigger = 0;  // names are limited to 31 characters
  Dados().Execute("CREATE TRIGGER T_RECUSA_" + std::to_string(++trigger) + " FOR " + table +
                  " BEFORE INSERT AS BEGIN EXCEPTION E_RECUSA_TESTE; END");
}

}  // namespace velkor::testing
