#include "support/test_installation.h"

#include <filesystem>
#include <mutex>

#include "common/folders.h"
#include "data/instalacao.h"
#include "support/build_cache.h"

namespace velkor::testing {
namespace fs = std::filesystem;
namespace {

// Makes an installation's databases in FOLDER/Base/.
void MakeTemplate(const std::string& folder, bool demo) {
  std::string previous = PastaExec();
  fs::create_directories(folder + "Exec");
  DefinePastaExec(folder + "Exec");
  CriaInstalacao(demo);
  DefinePastaExec(previous);
  fs::remove_all(folder + "Exec");
}

// Base folder of the template installation: made once per build of the test program and
// shared by its processes (making the suite databases from the schema takes seconds); one
// of this process's own when the shared one cannot be had.
std::string TemplateBase(bool demo) {
  static std::mutex mutex;
  static std::string made[2];
  static std::unique_ptr<TempDir> own[2];
  std::lock_guard<std::mutex> lock(mutex);
  std::string& folder = made[demo ? 1 : 0];
  if (folder.empty())
    folder = SharedPerBuild(demo ? "installation-demo" : "installation", "",
                            [demo](const std::string& into) {
                              MakeTemplate(into, demo);
                              return true;
                            });
  if (folder.empty()) {
    own[demo ? 1 : 0] = std::make_unique<TempDir>();
    folder = own[demo ? 1 : 0]->Path();
    MakeTemplate(folder, demo);
  }
  return folder + "Base/";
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
