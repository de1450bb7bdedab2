#pragma once
// A demo installation at a moved clock whose main database holds a month of fiscal
// documents: the authorised NF-e of the recorded distribution reply, re-dated into the
// month, and NFC-e rows with their events, their XML in the archive of XML.FDB. The
// closing module works on it with the task engine's e-mail agenda.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "contabil/data_suporte.h"
#include "fiscal/data_operacao.h"
#include "support/nfe_amostras.h"
#include "support/scoped_env.h"
#include "support/test_clock.h"
#include "support/test_installation.h"
#include "task/data_tarefa.h"

namespace velkor::testing {

class FechamentoTest : public ::testing::Test {
 protected:
  // 10 March 2026, 10:00: the month before is February 2026.
  FechamentoTest();
  void SetUp() override;
  void TearDown() override;

  static const std::vector<NFeAmostra>& Amostras() { return NFeAutorizadasDaAmostra(); }

  // An NFE row for the sample (index into Amostras()) at the local moment; its XML is
  // archived unless `arquivar` is false.
  void NFe(int id, std::size_t amostra, int status, DateTime quando, bool arquivar = true);
  // An NFE row under any key (no XML archived unless given).
  void NFeComChave(int id, const std::string& chave, int status, DateTime quando,
                   const std::string& xml = "");
  void NFCe(int id, int numero, int status, const std::string& chave, DateTime quando);
  void Evento(int id, int idNFCe, const std::string& tipo, int confirmado, DateTime quando,
              const std::string& idArquivo);
  // Archives a small XML document under the key.
  void Arquiva(const std::string& chave, const std::string& xml);
  void Parametro(const std::string& nome, const Variant& valor);

  TDataSuporte& Suporte() { return *suporte_; }
  Connection& Dados() { return install_.Dados(); }
  std::string Log();
  bool NoLog(const std::string& linha, std::size_t desde = 0);
  std::string PastaDoMes(const std::string& anoMes) const {
    return install_.ExecDir() + "Temp/" + anoMes + "/";
  }
  static std::vector<std::string> Entradas(const std::string& zip) { return EntradasDoZip(zip); }
  std::int64_t Conta(const std::string& sql, const std::vector<Variant>& params = {});

  static DateTime Fevereiro(int dia, int hora = 10, int minuto = 0) {
    return FromLocal(2026, 2, dia, hora, minuto);
  }
  static std::string ChaveNFCe(int numero);

  TestInstallation install_{true};
  std::string home_ = install_.Root() + "home/";
  ScopedEnv homeEnv_{"HOME", install_.Root() + "home"};
  ScopedEnv xdgEnv_{"XDG_CONFIG_HOME", home_ + ".config"};
  RelogioDeTeste relogio_{FromLocal(2026, 3, 10, 10, 0)};
  std::unique_ptr<TDataOperacao> operacao_;
  std::unique_ptr<TDataTarefa> tarefa_;
  std::unique_ptr<TDataSuporte> suporte_;
};

}  // namespace velkor::testing
