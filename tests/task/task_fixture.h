#pragma once
// A started session on a demo installation, a dispatcher on it, and helpers to write
// schedule rows and attempts at chosen local times.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "common/log.h"
#include "common/utf8.h"
#include "session/equipamento.h"
#include "session/session.h"
#include "support/contagens.h"
#include "support/local_time.h"
#include "support/test_installation.h"
#include "support/todays_log.h"
#include "queue/agendamento.h"
#include "task/data_tarefa.h"

namespace velkor::testing {

class TaskTest : public ::testing::Test {
 protected:
  // Local time becomes hour:minute before anything touches the database.
  void StartAt(int hour, int minute) {
    clock_.emplace(hour, minute);
    ASSERT_TRUE(install_.Session().SessionStart());
    equipamento_ = install_.Session().Equipamento().EquiptoPC().IdEquipamento;
    ASSERT_GT(equipamento_, 0);
    tarefa_ = std::make_unique<TDataTarefa>(install_.Session());
  }
  void TearDown() override {
    tarefa_.reset();
    install_.Session().SessionStop();
  }

  DateTime Today(int hour, int minute) {
    LocalDateTime now = ToLocal(Now());
    return FromLocal(now.year, now.month, now.day, hour, minute);
  }

  std::int32_t Row(TTipoTarefa kind, TComando command, DateTime when,
                   std::int32_t equipment = -1) {
    std::int32_t id = 0;
    EXPECT_TRUE(RegistraAgendamento(tarefa_->Sessao(), id, equipment < 0 ? equipamento_ : equipment,
                                    kind, TTipoAgendamento::tagUnico, command, when, kDataZero));
    return id;
  }

  void Attempt(std::int32_t id, DateTime when) {
    install_.Dados().Execute(
        "INSERT INTO TAREFA_AGENDAMENTO_EXECUCAO (ID_AGENDAMENTO, DATAHORA, FINALIZADA) "
        "VALUES (?, ?, 0)",
        {id, when});
  }

  // Every executed mark (an update of TAREFA_AGENDAMENTO that sets EXECUCAO) is refused
  // until AceitaMarcas: a failure between an operation's last write and its row's mark.
  void RecusaMarcas() {
    install_.Dados().Execute("CREATE SEQUENCE G_ACEITA_MARCA");
    install_.Dados().Execute("CREATE EXCEPTION E_MARCA_TESTE 'marca recusada pelo teste'");
    install_.Dados().Execute(
        "CREATE TRIGGER T_RECUSA_MARCA FOR TAREFA_AGENDAMENTO BEFORE UPDATE AS BEGIN "
        "IF (NEW.EXECUCAO IS NOT NULL AND GEN_ID(G_ACEITA_MARCA, 0) = 0) THEN "
        "EXCEPTION E_MARCA_TESTE; END");
  }
  void AceitaMarcas() {
    install_.Dados().Execute(
        "EXECUTE BLOCK AS DECLARE X BIGINT; BEGIN X = GEN_ID(G_ACEITA_MARCA, 1); END");
  }

  // The row ExecutaTarefa picks now, 0 when none.
  std::int32_t Picked(TTipoTarefa kind) {
    static_cast<void>(tarefa_->ExecutaTarefa(kind));  // the selection is what is asked
    const Dataset& row = tarefa_->CdsExecAgendamento();
    return row.IsEmpty() ? 0 : static_cast<std::int32_t>(row.Field(0).AsInteger());
  }

  std::string Log() { return LogDoDia(); }
  bool NoLog(const std::string& linha, std::size_t desde = 0) {
    return testing::NoLog(linha, desde);
  }

  std::int64_t Conta(const std::string& sql, const std::vector<Variant>& params = {}) {
    return Inteiro(install_.Dados(), sql, params);
  }
  std::int64_t Tentativas(std::int32_t id) { return testing::Tentativas(install_.Dados(), id); }
  bool Executada(std::int32_t id) { return testing::Executada(install_.Dados(), id); }

  TestInstallation install_{true};
  std::optional<ScopedLocalTime> clock_;
  std::unique_ptr<TDataTarefa> tarefa_;
  std::int32_t equipamento_ = 0;
};

}  // namespace velkor::testing
