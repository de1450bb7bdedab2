// The engine root of a test process. The embedded engine reads its root once, at the first
// connection, and keeps it for the life of the process; the programs the tests run (gbak,
// isql, the host's commands) inherit FIREBIRD. The tests of a suite share one process, so the
// root must outlive each test's own folders: one root per build of the test program, set
// before the first test.
#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include "db/firebird_environment.h"
#include "support/build_cache.h"
#include "support/temp_dir.h"

namespace velkor::testing {
namespace {

class RaizDoMotor : public ::testing::Environment {
 public:
  void SetUp() override {
    const std::string system = RaizFirebirdDoSistema();
    if (system.empty()) return;  // no Firebird: the database tests say so themselves
    std::string root = SharedPerBuild("firebird-root", FilesKey({system + "/firebird.conf"}),
                                      [&system](const std::string& folder) {
                                        PreparaRaizFirebird(folder, system);
                                        return true;
                                      });
    if (root.empty()) {
      own_ = std::make_unique<TempDir>();
      root = own_->Path();
      PreparaRaizFirebird(root, system);
    }
    ::setenv("FIREBIRD", root.substr(0, root.size() - 1).c_str(), 1);
  }

 private:
  std::unique_ptr<TempDir> own_;
};

[[maybe_unused]] const auto* const kRaizDoMotor = ::testing::AddGlobalTestEnvironment(new RaizDoMotor);

}  // namespace
}  // namespace velkor::testing
