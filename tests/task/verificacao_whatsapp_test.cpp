// The WhatsApp configuration the WhatsApp rule reads: the properties of TDataWhatsapp loaded
// on demand from WHATSAPP_CONFIG.

#include <gtest/gtest.h>

#include "messaging/whatsapp.h"
#include "task/verificacao_fixture.h"

namespace velkor {
namespace {

using testing::VerificacaoTest;

// Each test starts from an empty WHATSAPP_CONFIG table, so the only rows seen are those the test
// inserts with Config.
class WhatsappConfigTest : public VerificacaoTest {
 protected:
  void SetUp() override {
    Start(12, 0);
    install_.Dados().Execute("DELETE FROM WHATSAPP_CONFIG");
  }
  // Inserts one row for emitter 1. A null token or phone pointer is stored as SQL NULL, which the
  // null-column test relies on.
  void Config(int id, int ativo, int api, const char* token, const char* fone) {
    install_.Dados().Execute(
        "INSERT INTO WHATSAPP_CONFIG (ID_CONFIGWHATS, ID_EMITENTE, API, TOKEN, FONE, ATIVO) "
        "VALUES (?, 1, ?, ?, ?, ?)",
        {id, api, token ? Variant(token) : Variant(), fone ? Variant(fone) : Variant(), ativo});
  }
};

// With no rows, ConsultaConfig reports false and every property falls back to zero, an empty
// string or apiNenhuma.
TEST_F(WhatsappConfigTest, WithoutAnyConfigurationEverythingIsEmpty) {
  TDataWhatsapp whatsapp(install_.Session());
  EXPECT_EQ(whatsapp.Api(), TApi::apiNenhuma);
  EXPECT_EQ(whatsapp.IdConf(), 0);
  EXPECT_EQ(whatsapp.IdEmit(), 0);
  EXPECT_EQ(whatsapp.Token(), "");
  EXPECT_EQ(whatsapp.DeFone(), "");
  EXPECT_FALSE(whatsapp.ConsultaConfig());
}

// Row 3 is inactive, so of the active rows 7 and 9 the lower number, 7, is read; its API value 3
// maps to apiWhatsappGW. SetIdConf then loads row 3 regardless of ATIVO, and its value 2 maps to
// apiConnectZap.
TEST_F(WhatsappConfigTest, TheActiveConfigurationWithTheLowestNumberIsRead) {
  Config(3, 0, 2, "inativa", "5511900000003");
  Config(7, 1, 3, "chave-7", "5561900000007");
  Config(9, 1, 1, "chave-9", "5561900000009");
  TDataWhatsapp whatsapp(install_.Session());
  EXPECT_EQ(whatsapp.Api(), TApi::apiWhatsappGW);
  EXPECT_EQ(whatsapp.IdConf(), 7);
  EXPECT_EQ(whatsapp.IdEmit(), 1);
  EXPECT_EQ(whatsapp.Token(), "chave-7");
  EXPECT_EQ(whatsapp.DeFone(), "5561900000007");

  whatsapp.SetIdConf(3);  // a chosen configuration, active or not
  EXPECT_EQ(whatsapp.Api(), TApi::apiConnectZap);
  EXPECT_EQ(whatsapp.Token(), "inativa");
}

// DeFone is read first, from row 8. The NULL token then makes Token load row 4, the first active
// row, and the later reads of Api (value 0) and IdConf report row 4.
TEST_F(WhatsappConfigTest, ANullColumnSwitchesToTheFirstActiveConfiguration) {
  Config(4, 1, 0, "chave-4", "5561900000004");
  Config(8, 1, 3, nullptr, "5561900000008");
  TDataWhatsapp whatsapp(install_.Session());
  whatsapp.SetIdConf(8);
  EXPECT_EQ(whatsapp.DeFone(), "5561900000008");
  EXPECT_EQ(whatsapp.Token(), "chave-4") << "no key in 8: the first active one is loaded";
  EXPECT_EQ(whatsapp.Api(), TApi::apiNenhuma) << "and stays loaded";
  EXPECT_EQ(whatsapp.IdConf(), 4);
}

}  // namespace
}  // namespace velkor
