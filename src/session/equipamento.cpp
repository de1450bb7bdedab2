#include "session/equipamento.h"

#include <mutex>

#include "common/config_ini.h"
#include "common/log.h"
#include "common/machine.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "session/auxiliar.h"
#include "session/presenca.h"
#include "data/database_utils.h"
#include "db/connection.h"
#include "db/database_error.h"
#include "session/session.h"

namespace velkor {
namespace {

void LogValor(const std::string& FNome, const std::string& FValor) {
  AdicionaLog(FNome + " = " + FValor + ";");
}

std::string MotivoDoPapel(const PapelEquipamento& FPapel, bool FCentralEmAtividade) {
  if (!FPapel.central || FCentralEmAtividade) return FPapel.motivo;
  const SituacaoPresenca presenca = PresencaHost::DoProcesso().Situacao();
  if (presenca.mesmoCodigo) return FPapel.motivo + "; código em uso por " + DescreveHost(*presenca.mesmoCodigo);
  if (presenca.central) return FPapel.motivo + "; outro central ativo: " + DescreveHost(*presenca.central);
  return FPapel.motivo;
}

}  // namespace

PapelEquipamento PapelDoEquipamento(const ConnectionParams& FParams) {
  const std::string definido = Trim(ParametroIni("INSTALACAO", "Central", "", false));
  const std::string onde = OndeParametroIni("INSTALACAO", "Central");
  if (definido == "1") return {true, "definido em " + onde};
  if (definido == "0") return {false, "definido em " + onde};
  if (!definido.empty())
    AdicionaLog("-Valor \"" + definido + "\" inválido em " + onde +
                ": use 1, 0 ou vazio; papel detectado pela conexão;");
  const std::string servidor = ServidorDoBanco(FParams);
  if (servidor.empty()) return {true, "banco de dados local"};
  const std::string porque = HostDestaMaquina(servidor);
  if (!porque.empty()) return {true, "servidor " + servidor + " é esta máquina (" + porque + ")"};
  return {false, "servidor " + servidor + " é outra máquina"};
}

bool BancoDadosNestaMaquina(const ConnectionParams& FParams) {
  return PapelDoEquipamento(FParams).central;
}

bool CentralEmAtividade(const PapelEquipamento& FPapel) {
  const SituacaoPresenca presenca = PresencaHost::DoProcesso().Situacao();
  return FPapel.central && (!presenca.registrado || presenca.EhCentral());
}

TDataSessionEquipamento::TDataSessionEquipamento(TDataSession& session)
    : TDataPadrao(session, "DataSessionEquipamento", ParteDaSessao{}) {}

bool TDataSessionEquipamento::DadosEquipamento() {
  Trace trace(Method("DadosEquipamento"));
  equiptoPC_ = TEquipamentoPC{};
  equiptoPC_.Nome = NomeMaquina();
  equiptoPC_.IPv4 = IPv4Maquina();
  equiptoPC_.Volume = CodigoEquipamento();
  const PapelEquipamento papel = PapelDoEquipamento(ConDADOS().Params());
  equiptoPC_.Servidor = CentralEmAtividade(papel);
  equiptoPC_.ServidorWeb = SerialServidorWeb(equiptoPC_.Volume);
  equiptoPC_.TerminalSuporte = SerialTerminalSuporte(equiptoPC_.Volume);
  if (!RegistraEquipamento()) {
    trace.Result(false);
    return false;
  }
  LogValor("Nome", equiptoPC_.Nome);
  LogValor("IPv4", equiptoPC_.IPv4);
  LogValor("Volume", equiptoPC_.Volume);
  LogValor("Servidor", BoolToSimNao(equiptoPC_.Servidor));
  LogValor("Papel", MotivoDoPapel(papel, equiptoPC_.Servidor));
  LogValor("ServidorWeb", BoolToSimNao(equiptoPC_.ServidorWeb));
  LogValor("TerminalSuporte", BoolToSimNao(equiptoPC_.TerminalSuporte));
  LogValor("IdEquipamento", std::to_string(equiptoPC_.IdEquipamento));
  trace.Result(true);
  return true;
}

// Keeps this machine's rows current (created the first time its serial is seen) and the
// server mark unique when machines have changed roles. Every service of the host starts a
// session at every tick, so the rows are written only when a value differs from what they
// hold, and the services of this process register the machine one at a time.
bool TDataSessionEquipamento::RegistraEquipamento() {
  Trace trace(Method("RegistraEquipamento"));
  if (!ConDADOS().Connected()) {
    trace.Note("Sem conexão ao banco de dados");
    return false;
  }
  try {
    static std::mutex registroDoProcesso;
    std::lock_guard<std::mutex> umPorVez(registroDoProcesso);
    Dataset servidores = *SelectSQL(
        ConDADOS(), "SELECT COUNT(ID_CONFIGEQUIP) FROM CONFIG_EQUIPAMENTO_PC WHERE SERVIDOR = 1;");
    servidores.First();
    if (!servidores.IsEmpty() && servidores.Field(0).AsInteger() > 1)
      UpdateSQL(ConDADOS(), "UPDATE CONFIG_EQUIPAMENTO_PC SET SERVIDOR = 0 WHERE SERVIDOR = 1;");

    int id = RegistroExistente(trace);
    if (id == 0) id = NovoRegistro(trace);
    // Only a machine whose rows were written carries their identifier.
    equiptoPC_.IdEquipamento = id;
    trace.Result(true);
    return true;
  } catch (const std::exception& e) {
    trace.Error(e.what());
    return false;
  }
}

// The key of this machine's rows, brought up to date when a value differs; 0 when there
// are none.
int TDataSessionEquipamento::RegistroExistente(const Trace& trace) {
  Dataset registro = *SelectSQL(
      ConDADOS(),
      "SELECT pc.ID_CONFIGEQUIP, pc.SERVIDOR, pc.PC_NOME, pc.PC_IPV4, e.DESCRICAO "
      "FROM CONFIG_EQUIPAMENTO_PC pc LEFT JOIN CONFIG_EQUIPAMENTO e "
      "ON e.ID_CONFIGEQUIP = pc.ID_CONFIGEQUIP WHERE pc.PC_CODIGO = ?;",
      {equiptoPC_.Volume});
  if (registro.IsEmpty()) return 0;
  registro.First();
  int id = static_cast<int>(registro.FieldByName("ID_CONFIGEQUIP").AsInteger());
  trace.Detail("Identificador do equipamento", id);
  bool atual = registro.FieldByName("SERVIDOR").AsInteger() == BoolToInt(equiptoPC_.Servidor) &&
               registro.FieldByName("PC_NOME").AsString() == equiptoPC_.Nome &&
               registro.FieldByName("PC_IPV4").AsString() == equiptoPC_.IPv4 &&
               registro.FieldByName("DESCRICAO").AsString() == equiptoPC_.Nome;
  if (atual) {
    trace.Note("Registro do equipamento atualizado");
    return id;
  }
  // Two live hosts with one code would flip the rows between them at every tick: the one
  // that does no work of this code leaves them as the working one wrote them.
  if (!PresencaHost::DoProcesso().Situacao().PodeTrabalhar()) {
    trace.Note("Registro do equipamento mantido: código em uso por outro host");
    return id;
  }
  trace.Note("Atualiza registro do equipamento");
  Connection::Transaction juntos(ConDADOS());  // the machine's two rows change together
  AtualizaRegistro(id);
  juntos.Commit();
  return id;
}

// A new pair of rows for this machine. When another program registers the same machine at
// the same moment, its rows win and theirs is the key.
int TDataSessionEquipamento::NovoRegistro(const Trace& trace) {
  trace.Note("Cria novo registro para o equipamento");
  int id = NovoID(ConDADOS(), "GEN_ID_CONFIGEQUIP", 1);
  trace.Detail("Identificador do equipamento", id);
  try {
    Connection::Transaction juntos(ConDADOS());
    CriaRegistro(id);
    juntos.Commit();
  } catch (const DatabaseError& e) {
    if (!e.IsUniqueViolation()) throw;
    trace.Note("Equipamento registrado ao mesmo tempo por outro programa");
    id = RegistroExistente(trace);
    if (id == 0) throw;
  }
  return id;
}

void TDataSessionEquipamento::AtualizaRegistro(int FIdEquipamento) {
  const std::string id = std::to_string(FIdEquipamento);
  UpdateSQL(ConDADOS(), "UPDATE CONFIG_EQUIPAMENTO SET DESCRICAO = " + QuotedStr(equiptoPC_.Nome) +
                            " WHERE ID_CONFIGEQUIP = " + id + "; ");
  UpdateSQL(ConDADOS(), "UPDATE CONFIG_EQUIPAMENTO_PC SET SERVIDOR = " +
                            std::to_string(BoolToInt(equiptoPC_.Servidor)) +
                            ", PC_NOME = " + QuotedStr(equiptoPC_.Nome) +
                            ", PC_CODIGO = " + QuotedStr(equiptoPC_.Volume) +
                            ", PC_IPV4 = " + QuotedStr(equiptoPC_.IPv4) +
                            " WHERE ID_CONFIGEQUIP = " + id + "; ");
}

void TDataSessionEquipamento::CriaRegistro(int FIdEquipamento) {
  const std::string id = std::to_string(FIdEquipamento);
  UpdateSQL(ConDADOS(),
            "INSERT INTO CONFIG_EQUIPAMENTO (ID_CONFIGEQUIP,TP_EQUIPAMENTO,DESCRICAO,ATIVO) VALUES (" +
                id + ",1," + QuotedStr(equiptoPC_.Nome) + ",1); ");
  UpdateSQL(ConDADOS(),
            "INSERT INTO CONFIG_EQUIPAMENTO_PC (ID_CONFIGEQUIP,SERVIDOR,PC_NOME,PC_CODIGO,PC_IPV4) "
            "VALUES (" +
                id + "," + std::to_string(BoolToInt(equiptoPC_.Servidor)) + "," +
                QuotedStr(equiptoPC_.Nome) + "," + QuotedStr(equiptoPC_.Volume) + "," +
                QuotedStr(equiptoPC_.IPv4) + "); ");
}

}  // namespace velkor
