/*
 * Test fixture support for the month-closing tests: SetUp starts the installation's session and
 * builds the operation, task and support data objects on it, and TearDown releases them before
 * stopping that session. The helpers insert NFE, NFCE and NFCE_EVENTO rows straight into the main
 * database, archive XML through the operation object, and write parameters through the session.
 * Conta runs counting queries for assertions, and ChaveNFCe builds keys for NFC-e rows.
 */
#include "contabil/fechamento_fixture.h"

#include <cstdio>
#include <filesystem>

#include "session/parametro.h"
#include "session/session.h"
#include "support/contagens.h"
#include "support/nfe_amostras.h"
#include "support/todays_log.h"
#include "task/execucao.h"

namespace velkor::testing {
namespace fs = std::filesystem;

FechamentoTest::FechamentoTest() = default;

// The home directory exists before the session starts, and the three data objects are built only
// after a successful start, since each takes the session.
void FechamentoTest::SetUp() {
  fs::create_directories(home_);
  ASSERT_TRUE(install_.Session().SessionStart());
  operacao_ = std::make_unique<TDataOperacao>(install_.Session());
  tarefa_ = std::make_unique<TDataTarefa>(install_.Session());
  suporte_ = std::make_unique<TDataSuporte>(install_.Session());
}

// Objects are released in reverse order of creation, before the session they use is stopped.
void FechamentoTest::TearDown() {
  suporte_.reset();
  tarefa_.reset();
  operacao_.reset();
  install_.Session().SessionStop();
}

// Every call writes the same file under the install root, so each archive overwrites the previous
// content before ArquivaXML reads it.
void FechamentoTest::Arquiva(const std::string& chave, const std::string& xml) {
  const std::string arquivo = install_.Root() + "arquivar.xml";
  WriteFileBytes(arquivo, xml);
  ASSERT_TRUE(operacao_->ArquivaXML(chave, arquivo, true)) << chave;
}

// at() throws for an index beyond the samples, failing the test.
void FechamentoTest::NFe(int id, std::size_t amostra, int status, DateTime quando, bool arquivar) {
  const NFeAmostra& nota = Amostras().at(amostra);
  NFeComChave(id, nota.chave, status, quando, arquivar ? nota.xml : "");
}

void FechamentoTest::NFeComChave(int id, const std::string& chave, int status, DateTime quando,
                                 const std::string& xml) {
  // NF_NUMERO reuses the row id, so id 1 gives number 1.
  Dados().Execute(
      "INSERT INTO NFE (ID_NFE, DATAHORA, NF_SERIE, NF_NUMERO, NF_STATUS, NF_CHAVE) "
      "VALUES (?, ?, 1, ?, ?, ?)",
      {id, quando, id, status, chave});
  if (!xml.empty()) Arquiva(chave, xml);
}

void FechamentoTest::NFCe(int id, int numero, int status, const std::string& chave,
                          DateTime quando) {
  Dados().Execute(
      "INSERT INTO NFCE (ID_NFCE, DATAHORA, SERIE, NUMERO, ID_STATUSNFCE, CHAVE) "
      "VALUES (?, ?, 1, ?, ?, ?)",
      {id, quando, numero, status, chave});
}

void FechamentoTest::Evento(int id, int idNFCe, const std::string& tipo, int confirmado,
                            DateTime quando, const std::string& idArquivo) {
  Dados().Execute(
      "INSERT INTO NFCE_EVENTO (ID_NFCEEVENTO, ID_NFCE, DATAHORA, TP_EVENTO, CONFIRMADO, "
      "ID_ARQUIVO) VALUES (?, ?, ?, ?, ?, ?)",
      {id, idNFCe, quando, tipo, confirmado, idArquivo});
}

void FechamentoTest::Parametro(const std::string& nome, const Variant& valor) {
  ASSERT_TRUE(install_.Session().Parametros().GravaParametro(nome, valor));
}

std::string FechamentoTest::Log() { return LogDoDia(); }

bool FechamentoTest::NoLog(const std::string& linha, std::size_t desde) {
  return testing::NoLog(linha, desde);
}

std::int64_t FechamentoTest::Conta(const std::string& sql, const std::vector<Variant>& params) {
  return Inteiro(Dados(), sql, params);
}

// The number is zero-padded twice, to nine and to eight digits: 7 gives a key ending
// "00000000710000000070".
std::string FechamentoTest::ChaveNFCe(int numero) {
  char chave[64];
  std::snprintf(chave, sizeof chave, "5326021234567800019565001%09d1%08d0", numero, numero);
  return chave;
}

}  // namespace velkor::testing
