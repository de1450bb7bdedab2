/*
 * Generates WhatsApp notifications for events on an operation and records them.
 * GeraNotificacoesOperacao reads the CONFIG_NOTIFICACAO rows of the event's motive and each row's
 * switches in CONFIG_NOTIFICACAO_PARAMETRO. For every enabled group of recipients it builds the
 * message from a template filled with the operation's data. Each phone gets a NOTIFICACAO row, a
 * link in NOTIFICACAO_REGISTRO and its text in NOTIFICACAO_WHATSAPP, committed together with the
 * queue row's completion mark; messages to be sent go to the gateway only after that commit. The
 * name tables turn the enums' ordinals into names for the trace.
 */
#include "messaging/notificacao.h"

#include <array>
#include <chrono>
#include <map>
#include <optional>

#include "session/registros.h"
#include "common/text.h"
#include "common/trace.h"
#include "session/auxiliar.h"
#include "data/database_utils.h"
#include "db/connection.h"
#include "messaging/whatsapp.h"
#include "queue/conclusao.h"
#include "session/parametro.h"
#include "session/session.h"

namespace velkor {

namespace {

// Indexed by the ordinal of TTipoNotificacao; a value outside the table is traced as its number.
const std::array<const char*, 5> kTiposNotificacao = {
    "tipnotNenhum", "tipnotAviso", "tipnotEmail", "tipnotWhatsapp", "tipnotPushNotf"};

// Indexed by the ordinal of TAcaoNotificacao.
const std::array<const char*, 4> kAcoesNotificacao = {"actnotNenhum", "actnotGravar",
                                                      "actnotEditar", "actnotEnviar"};

// A motive's traced name and the view or table from which its template's bracketed names are
// filled.
struct MotivoInfo {
  const char* nome;
  const char* fonte;  // data source of the template, empty when the motive has none
};

// An entry's position is the motive's ordinal, so entries must keep the enum's order. The source
// is concatenated into a SELECT by MensagemFromMotivoOperacao and must name a table or view with
// ID_OPERACAO.
const std::array<MotivoInfo, 21> kMotivos = {{
    {"motnotNenhum", ""},
    {"motnotOutros", ""},
    {"motnotOperacaoCriacao", "VIEW_GRID_ESTOQUE_OPERACOES"},
    {"motnotOperacaoEdicao", "VIEW_GRID_ESTOQUE_OPERACOES"},
    {"motnotOperacaoCancelamento", ""},
    {"motnotOperacaoExclusao", "VIEW_GRID_ESTOQUE_OPERACOES"},
    {"motnotOperacaoVisualizada", "OPERACAO_EXECUCAO"},
    {"motnotOperacaoImpressao", "OPERACAO_EXECUCAO"},
    {"motnotOperacaoEnvioEmail", "OPERACAO_EXECUCAO"},
    {"motnotOperacaoEnvioWhatsapp", "OPERACAO_EXECUCAO"},
    {"motnotVndPedidoFinalizado", "VIEW_GRID_VENDA_PEDIDOS"},
    {"motnotSrvOrdemImpressao", "OPERACAO_EXECUCAO"},
    {"motnotSrvOrdemAbertura", "VIEW_GRID_SERVICO_ORDENS"},
    {"motnotSrvOrdemEncerramento", "VIEW_GRID_SERVICO_ORDENS"},
    {"motnotSrvOrdemEntrega", "VIEW_GRID_SERVICO_ORDENS"},
    {"motnotVndCondicionalAbertura", "VIEW_GRID_VENDA_CONSIGNADOS"},
    {"motnotVndCondicionalDevolucao", "VIEW_GRID_ESTOQUE_OPERACOES"},
    {"motnotVndCondicionalConfirmacao", "VIEW_GRID_ESTOQUE_OPERACOES"},
    {"motnotSrvOrdOticaAbertura", "VIEW_GRID_SERVICO_ORDENS_OTICA"},
    {"motnotSrvOrdOticaEncerramento", "VIEW_GRID_SERVICO_ORDENS_OTICA"},
    {"motnotSrvOrdOticaEntrega", "VIEW_GRID_SERVICO_ORDENS_OTICA"},
}};

template <std::size_t N>
std::string NomeOuNumero(const std::array<const char*, N>& nomes, int ordinal) {
  // For example, an ordinal of 7 in the 5-entry type table yields "7".
  if (ordinal >= 0 && static_cast<std::size_t>(ordinal) < N) return nomes[std::size_t(ordinal)];
  return std::to_string(ordinal);
}

const MotivoInfo* Motivo(TMotivoNotificacao FMotivo) {
  int ordinal = static_cast<int>(FMotivo);
  // Null for ordinals outside the 21 entries, so callers fall back to the number or to an empty
  // source.
  if (ordinal < 0 || static_cast<std::size_t>(ordinal) >= kMotivos.size()) return nullptr;
  return &kMotivos[std::size_t(ordinal)];
}

// The motive as stored in the MOTIVO columns and as written into the SQL texts.
std::string Ordinal(TMotivoNotificacao FMotivo) { return std::to_string(static_cast<int>(FMotivo)); }

}  // namespace

std::string TipoNotificacaoToStr(TTipoNotificacao FTipo) {
  return NomeOuNumero(kTiposNotificacao, static_cast<int>(FTipo));
}

std::string AcaoNotificacaoToStr(TAcaoNotificacao FAcao) {
  return NomeOuNumero(kAcoesNotificacao, static_cast<int>(FAcao));
}

std::string MotivoNotificacaoToStr(TMotivoNotificacao FMotivo) {
  const MotivoInfo* motivo = Motivo(FMotivo);
  return motivo ? motivo->nome : Ordinal(FMotivo);
}

TTipoMotivo TipoMotFromMotivo(int FMotivo) {
  // Ordinals 2 to 20 are the operation motives of kMotivos, from motnotOperacaoCriacao to
  // motnotSrvOrdOticaEntrega; 0, 1 and any other number count as others.
  return FMotivo >= 2 && FMotivo <= 20 ? TTipoMotivo::tipmotOperacao : TTipoMotivo::tipmotOutros;
}

TTipoMotivo TipoMotFromMotivo(TMotivoNotificacao FMotivo) {
  return TipoMotFromMotivo(static_cast<int>(FMotivo));
}

std::string FonteDadosDoMotivo(TMotivoNotificacao FMotivo) {
  const MotivoInfo* motivo = Motivo(FMotivo);
  return motivo ? motivo->fonte : "";
}

// One configured notification of the motive, with its parameters.
struct TDataNotificacao::Configuracao {
  int id = 0;
  TTipoNotificacao tipo = TTipoNotificacao::tipnotNenhum;
  TAcaoNotificacao acao = TAcaoNotificacao::actnotNenhum;
  TMotivoNotificacao motivo = TMotivoNotificacao::motnotNenhum;
  // Holds each group's switch under the group's parameter name, plus ID_CONFIGNOTMSG;
  // GeraNotificacoesGrupo reads the latter with at(), so it must be filled in first.
  std::map<std::string, int> parametros;
};

// A group of recipients: who the person is and where the phones come from.
struct TDataNotificacao::Grupo {
  const char* nome;       // as traced
  const char* parametro;  // switch of the configuration
  // Member of TDataAuxiliar that maps an operation's number to the group's person.
  int (TDataAuxiliar::*pessoa)(int);
  bool fonesDaOperacao;  // the operation's own phones instead of the person's
};

TDataNotificacao::TDataNotificacao(TDataSession& session, TAgendamento FAgendamento)
    : TDataPadrao(session, "DataNotificacao"), agendamento_(std::move(FAgendamento)) {}

bool TDataNotificacao::Abre(Dataset& FClient, const std::string& sql) {
  // Positions on the first row so FieldByName reads it at once; false only when the query itself
  // fails, while an empty result gives true.
  if (!SelectSQL(FClient, ConDADOS(), sql, true)) return false;
  FClient.First();
  return true;
}

bool TDataNotificacao::Grava(const Trace& trace, Dataset& FClient, const std::string& FTabela,
                             const std::vector<std::string>& FChaves) {
  try {
    // Exceptions from the save become a logged false, so a failed row does not stop the caller's
    // loop.
    return Sessao().GravaAtualizacoes(FClient, FTabela, FChaves);
  } catch (const std::exception& e) {
    trace.Error(e.what());
    return false;
  }
}

// ---------------------------------------------------------------------------------------
// Configuration and message

int TDataNotificacao::ParametroInteger(int FIdConfig, const std::string& FParametro, int FDefault) {
  Trace trace(Method("ParametroInteger"));
  trace.Detail("FIdConfig", FIdConfig);
  trace.Detail("FParametro", FParametro);
  trace.Detail("FDefault", FDefault);
  Dataset parametro;
  int valor = FDefault;
  // A missing row or a failed query keeps FDefault; only the first matching row is read.
  if (Abre(parametro, "SELECT * FROM CONFIG_NOTIFICACAO_PARAMETRO WHERE (ID_CONFIGNOTIF = " +
                          std::to_string(FIdConfig) + ") AND (PARAMETRO = " +
                          QuotedStr(FParametro) + "); ") &&
      !parametro.IsEmpty()) {
    valor = static_cast<int>(parametro.FieldByName("VINTEGER").AsInteger());
  }
  trace.Result(valor);
  return valor;
}

std::string TDataNotificacao::MensagemFromMotivo(TMotivoNotificacao FMotivo, TTipoNotificacao FTipo,
                                                 int FIdConfigMsg) {
  Trace trace(Method("MensagemFromMotivo"));
  trace.Detail("FMotivo", MotivoNotificacaoToStr(FMotivo));
  trace.Detail("FTipo", TipoNotificacaoToStr(FTipo));
  trace.Detail("FIdConfigMsg", FIdConfigMsg);
  Dataset modelo;
  // A template number of 0 or below skips straight to the motive's own template.
  bool achado = FIdConfigMsg > 0 &&
                Abre(modelo, "SELECT * FROM CONFIG_NOTIFICACAO_MENSAGEM WHERE ID_CONFIGNOTMSG = " +
                                 std::to_string(FIdConfigMsg) + "; ") &&
                !modelo.IsEmpty();
  if (!achado) {
    // The chosen template may have been deleted: the motive's own template takes its place.
    achado = Abre(modelo, "SELECT * FROM CONFIG_NOTIFICACAO_MENSAGEM WHERE MOTIVO = " +
                              Ordinal(FMotivo) + " AND TIPO = " +
                              std::to_string(static_cast<int>(FTipo)) + "; ") &&
             !modelo.IsEmpty();
  }
  // An empty text when neither the chosen template nor the motive's own exists.
  std::string mensagem = achado ? modelo.FieldByName("MENSAGEM").AsString() : "";
  trace.Result(mensagem);
  return mensagem;
}

std::string TDataNotificacao::MensagemFromMotivoOperacao(TMotivoNotificacao FMotivo,
                                                         TTipoNotificacao FTipo, int FIdConfigMsg,
                                                         int FIdOperacao) {
  Trace trace(Method("MensagemFromMotivoOperacao"));
  trace.Detail("FIdOperacao", FIdOperacao);
  std::string mensagem = MensagemFromMotivo(FMotivo, FTipo, FIdConfigMsg);
  // A motive without a data source leaves the bracketed names of the template as they are.
  const std::string fonte = FonteDadosDoMotivo(FMotivo);
  Dataset dados;
  // The template is filled only when the source has the operation's row; otherwise the template is
  // returned unfilled.
  if (!fonte.empty() &&
      Abre(dados, "SELECT * FROM " + fonte + " WHERE ID_OPERACAO = " +
                      std::to_string(FIdOperacao) + ";") &&
      !dados.IsEmpty())
    mensagem = MensagemComDados(mensagem, dados);
  trace.Result(mensagem);
  return mensagem;
}

// ---------------------------------------------------------------------------------------
// Recording

bool TDataNotificacao::GravaNotificacao(std::int64_t& FIdNotificacao, TMotivoNotificacao FMotivo,
                                        TTipoNotificacao FTipo, TAcaoNotificacao FAcao,
                                        DateTime FDataHora) {
  Trace trace(Method("GravaNotificacao"));
  trace.Detail("FMotivo", MotivoNotificacaoToStr(FMotivo));
  trace.Detail("FTipo", TipoNotificacaoToStr(FTipo));
  trace.Detail("FAcao", AcaoNotificacaoToStr(FAcao));
  trace.Detail("FDataHora", FormatDateTime("dd/MM/yyyy hh:mm:ss", FDataHora));
  // The number is drawn from the generator before the row is written, and the query opens the
  // empty result for that number to append into.
  FIdNotificacao = NovoID(ConDADOS(), "GEN_ID_NOTIFICACAO", 1);
  trace.Detail("FIdNotificacao", FIdNotificacao);
  if (!Abre(cdsNotificacao_, "SELECT * FROM NOTIFICACAO WHERE ID_NOTIFICACAO = " +
                                 std::to_string(FIdNotificacao) + "; "))
    return false;
  cdsNotificacao_.Append();
  cdsNotificacao_.SetField("ID_NOTIFICACAO", FIdNotificacao);
  cdsNotificacao_.SetField("MOTIVO", static_cast<int>(FMotivo));
  cdsNotificacao_.SetField("TIPO", static_cast<int>(FTipo));
  cdsNotificacao_.SetField("ACAO", static_cast<int>(FAcao));
  // DATAHORA records when the row was written (Now()); FDataHora only appears in the trace.
  cdsNotificacao_.SetField("DATAHORA", Now());
  bool ok = Grava(trace, cdsNotificacao_, "NOTIFICACAO", {"ID_NOTIFICACAO"});
  trace.Result(ok);
  return ok;
}

bool TDataNotificacao::GravaNotificacaoRegistro(std::int64_t FIdNotificacao, int FIdentificador,
                                                const std::string& FRegistro) {
  Trace trace(Method("GravaNotificacaoRegistro"));
  trace.Detail("FIdNotificacao", FIdNotificacao);
  trace.Detail("FIdentificador", FIdentificador);
  trace.Detail("FRegistro", FRegistro);
  if (!Abre(cdsRegistro_, "SELECT * FROM NOTIFICACAO_REGISTRO WHERE (ID_NOTIFICACAO = " +
                              std::to_string(FIdNotificacao) + ") AND (IDENTIFICADOR = " +
                              std::to_string(FIdentificador) + ") AND (REGISTRO = " +
                              QuotedStr(FRegistro) + "); "))
    return false;
  // Selected by the whole key, so a repeated call rewrites the existing row instead of adding a
  // duplicate.
  if (cdsRegistro_.IsEmpty()) cdsRegistro_.Append();
  cdsRegistro_.SetField("ID_NOTIFICACAO", FIdNotificacao);
  cdsRegistro_.SetField("REGISTRO", FRegistro);
  cdsRegistro_.SetField("IDENTIFICADOR", FIdentificador);
  bool ok = Grava(trace, cdsRegistro_, "NOTIFICACAO_REGISTRO",
                  {"ID_NOTIFICACAO", "REGISTRO", "IDENTIFICADOR"});
  trace.Result(ok);
  return ok;
}

bool TDataNotificacao::GravaNotificacaoWhatsapp(std::int64_t FIdNotificacao,
                                                const std::string& FMensagem,
                                                const std::string& FPara) {
  Trace trace(Method("GravaNotificacaoWhatsapp"));
  trace.Detail("FIdNotificacao", FIdNotificacao);
  trace.Detail("FMensagem", FMensagem);
  trace.Detail("FPara", FPara);
  if (!Abre(cdsWhatsapp_, "SELECT * FROM NOTIFICACAO_WHATSAPP WHERE (ID_NOTIFICACAO = " +
                              std::to_string(FIdNotificacao) + "); "))
    return false;
  // One row per notification: a second call for the same number overwrites MENSAGEM and PARA.
  if (cdsWhatsapp_.IsEmpty()) cdsWhatsapp_.Append();
  cdsWhatsapp_.SetField("ID_NOTIFICACAO", FIdNotificacao);
  cdsWhatsapp_.SetField("MENSAGEM", FMensagem);  // bound: the text is stored as it is
  cdsWhatsapp_.SetField("PARA", FPara);
  bool ok = Grava(trace, cdsWhatsapp_, "NOTIFICACAO_WHATSAPP", {"ID_NOTIFICACAO"});
  trace.Result(ok);
  return ok;
}

bool TDataNotificacao::GravaNotificacaoWhatsapp(std::int64_t FIdNotificacao,
                                                std::int32_t FIdWhatsappMsg) {
  Trace trace(Method("GravaNotificacaoWhatsapp"));
  trace.Detail("FIdNotificacao", FIdNotificacao);
  trace.Detail("FIdWhatsappMsg", FIdWhatsappMsg);
  if (!Abre(cdsWhatsapp_, "SELECT * FROM NOTIFICACAO_WHATSAPP WHERE (ID_NOTIFICACAO = " +
                              std::to_string(FIdNotificacao) + "); "))
    return false;
  // Sets ID_WHATSAPPMSG on the notification's row; when the row exists, its message and recipient
  // stay as they were.
  if (cdsWhatsapp_.IsEmpty()) cdsWhatsapp_.Append();
  cdsWhatsapp_.SetField("ID_NOTIFICACAO", FIdNotificacao);
  cdsWhatsapp_.SetField("ID_WHATSAPPMSG", FIdWhatsappMsg);
  bool ok = Grava(trace, cdsWhatsapp_, "NOTIFICACAO_WHATSAPP", {"ID_NOTIFICACAO"});
  trace.Result(ok);
  return ok;
}

bool TDataNotificacao::ExecutaNotificacaoWhatsapp(std::int64_t FIdNotificacao,
                                                  TAcaoNotificacao FAcao,
                                                  const std::string& FMensagem,
                                                  const std::string& FPara) {
  // Without a list, the send happens at once inside this call.
  return ExecutaNotificacaoWhatsapp(FIdNotificacao, FAcao, FMensagem, FPara, nullptr);
}

bool TDataNotificacao::ExecutaNotificacaoWhatsapp(std::int64_t FIdNotificacao,
                                                  TAcaoNotificacao FAcao,
                                                  const std::string& FMensagem,
                                                  const std::string& FPara,
                                                  std::vector<std::int32_t>* FEnviarDepois) {
  Trace trace(Method("ExecutaNotificacaoWhatsapp"));
  trace.Detail("FIdNotificacao", FIdNotificacao);
  trace.Detail("FAcao", AcaoNotificacaoToStr(FAcao));
  trace.Detail("FMensagem", FMensagem);
  trace.Detail("FPara", FPara);
  // With no action nothing is recorded or sent, and the false return is the only sign of it.
  if (FAcao == TAcaoNotificacao::actnotNenhum) return false;

  TDataWhatsapp whatsapp(Sessao());
  // What counts is whether a message was recorded (FWhatsappMesgId): one recorded but not
  // sent stays for the pending-message run and is linked all the same.
  switch (FAcao) {
    case TAcaoNotificacao::actnotGravar:
      static_cast<void>(whatsapp.WhatsappGravaMensagem(FMensagem, FPara));
      break;
    // Nobody can review the message in a service: the WhatsApp module refuses it and the
    // prepared text stays with the notification, without a WhatsApp message.
    case TAcaoNotificacao::actnotEditar: whatsapp.WhatsappEditaMensagem(FMensagem, FPara); break;
    case TAcaoNotificacao::actnotEnviar:
      // With a list, the message is recorded for sending and its number queued; the caller sends
      // it after its transaction commits. When enviar is false the message stays out of the list.
      if (FEnviarDepois) {
        bool enviar = false;
        if (whatsapp.WhatsappGravaMensagemParaEnvio(FMensagem, FPara, true, enviar) && enviar)
          FEnviarDepois->push_back(whatsapp.FWhatsappMesgId);
      } else {
        static_cast<void>(whatsapp.WhatsappEnviaMensagem(FMensagem, FPara, true));
      }
      break;
    // Any other action records nothing, and the method still returns true.
    default: break;
  }
  // A message number above 0 means a message was recorded, and only then is it linked to the
  // notification; a failed link is the only false after an action has run.
  if (whatsapp.FWhatsappMesgId > 0 &&
      !GravaNotificacaoWhatsapp(FIdNotificacao, whatsapp.FWhatsappMesgId)) {
    trace.Result(false);
    return false;
  }
  trace.Result(true);
  return true;
}

// ---------------------------------------------------------------------------------------
// Generation

void TDataNotificacao::GeraNotificacoesGrupo(const Trace& trace, const Configuracao& config,
                                             const Grupo& grupo, int FIdOperacao,
                                             DateTime FDataHora,
                                             std::vector<std::int32_t>& FEnviarDepois) {
  const std::string nome = grupo.nome;
  trace.Step("Prepara", "Whatsapp para " + nome);
  TDataAuxiliar& aux = Sessao().Aux();
  const TFoneTipoOptions whatsapp = {TFoneTipo::fontipWhatsapp};
  // The group's person comes from the operation through the Grupo's member function, e.g.
  // IdVendedorFromOperacao for the salesperson group.
  const int pessoa = (aux.*grupo.pessoa)(FIdOperacao);
  // The person group uses the phones stored on the operation itself; other groups use the person's
  // registered WhatsApp phones.
  TPesFones fones = grupo.fonesDaOperacao ? aux.FonesFromOperacaoPessoa(FIdOperacao, whatsapp)
                                          : aux.FonesFromPessoa(pessoa, whatsapp);
  // Built once per group and shared by every phone; at() raises if ID_CONFIGNOTMSG is missing from
  // config.parametros.
  const std::string mensagem = MensagemFromMotivoOperacao(
      config.motivo, TTipoNotificacao::tipnotWhatsapp, config.parametros.at("ID_CONFIGNOTMSG"),
      FIdOperacao);
  if (fones.empty()) {
    // One notification with an empty recipient still records that the event happened.
    TDataSessionParametro& parametros = Sessao().Parametros();
    // The added phone has an empty number with the default country and area codes, so the loop
    // below still runs once.
    TPesFonesAdd(fones, 0, pessoa, "", "", TFoneTipo::fontipWhatsapp,
                 parametros.FoneCodPaisPadrao, parametros.FoneCodDDDPadrao);
  }
  // Each phone gets its own notification: a group with 2 phones writes 2 NOTIFICACAO rows, each
  // with its registro and WhatsApp row.
  for (std::size_t i = 0; i < fones.size(); ++i) {
    const std::string para = fones[i].Numero;
    trace.Detail("FFone[" + std::to_string(i) + "]", para);
    trace.Step("Executa", "Whatsapp para " + nome);
    trace.Detail("Pessoa", pessoa);
    trace.Detail("Mensagem", mensagem);
    trace.Detail("Para", para);
    std::int64_t idNotificacao = 0;
    // A row that could not be written (logged) leaves this number without notification.
    if (!GravaNotificacao(idNotificacao, config.motivo, TTipoNotificacao::tipnotWhatsapp,
                          config.acao, FDataHora) ||
        !GravaNotificacaoRegistro(idNotificacao, FIdOperacao, "ID_OPERACAO") ||
        !GravaNotificacaoWhatsapp(idNotificacao, mensagem, para)) {
      trace.Note("Whatsapp para " + nome + " não gravado");
      continue;
    }
    // The result is not checked: a failed link is traced inside the call, and the group is still
    // noted as OK.
    ExecutaNotificacaoWhatsapp(idNotificacao, config.acao, mensagem, para, &FEnviarDepois);
    trace.Note("Whatsapp para " + nome + " = OK");
  }
}

bool TDataNotificacao::GeraNotificacoesOperacao(TMotivoNotificacao FMotivo, int FIdOperacao,
                                                DateTime FDataHora) {
  Trace trace(Method("GeraNotificacoesOperacao"));
  trace.Detail("FMotivo", MotivoNotificacaoToStr(FMotivo));
  trace.Detail("FIdOperacao", FIdOperacao);
  trace.Detail("FDataHora", FormatDateTime("dd/MM/yyyy hh:mm:ss", FDataHora));
  trace.Step("Verifica", "Dados para notificação");
  // An operation number below 1 is the only case that returns false.
  if (FIdOperacao < 1) {
    trace.Result(false);
    return false;
  }
  const auto distancia = Now() - FDataHora;
  // Events 24 hours or more away from now, in either direction, are treated as done: one 30 hours
  // old returns true with nothing recorded.
  if (distancia >= std::chrono::hours(24) || distancia <= -std::chrono::hours(24)) {
    trace.Note("Data da notificação anterior ao dia atual");
    trace.Result(true);
    return true;
  }

  trace.Step("Verifica", "Motivo configurado");
  // ORDER BY TIPO makes the configurations run grouped by type in a stable order.
  std::optional<Dataset> configuracoes =
      SelectSQL(ConDADOS(), "SELECT * FROM CONFIG_NOTIFICACAO WHERE MOTIVO = " + Ordinal(FMotivo) +
                                " ORDER BY TIPO; ");
  if (!configuracoes || configuracoes->IsEmpty()) {
    trace.Note("Nenhuma notificação configurada");
    trace.Result(true);
    return true;
  }

  // The order here is the order in which recipients are notified; parametro is both the switch's
  // name in CONFIG_NOTIFICACAO_PARAMETRO and its key in Configuracao::parametros.
  static const Grupo kGrupos[] = {
      {"Empresa", "EMPRESA", &TDataAuxiliar::IdEmpresaFromOperacao, false},
      {"Pessoa", "PESSOA", &TDataAuxiliar::IdPessoaFromOperacao, true},
      {"Usuário", "USUARIO", &TDataAuxiliar::IdUsuarioFromOperacao, false},
      {"Vendedor", "VENDEDOR", &TDataAuxiliar::IdVendedorFromOperacao, false},
  };

  trace.Step("Executa", "Registro de notificações");
  // What the event records, with the row's executed mark: all of it or nothing.
  Connection::Transaction juntos(ConDADOS());
  std::vector<std::int32_t> enviarDepois;
  for (configuracoes->First(); !configuracoes->Eof(); configuracoes->Next()) {
    Configuracao config;
    config.id = static_cast<int>(configuracoes->FieldByName("ID_CONFIGNOTIF").AsInteger());
    config.motivo = FMotivo;
    // The stored integers are cast to the enums; a value without a name is traced as its number.
    config.tipo = static_cast<TTipoNotificacao>(configuracoes->FieldByName("TIPO").AsInteger());
    config.acao = static_cast<TAcaoNotificacao>(configuracoes->FieldByName("ACAO").AsInteger());
    trace.Detail("ID_CONFIGNOTIF", config.id);
    trace.Detail("MOTIVO", MotivoNotificacaoToStr(config.motivo));
    trace.Detail("TIPO", TipoNotificacaoToStr(config.tipo));

    trace.Step("Prepara", "Parâmetro(s) da configuração");
    for (const Grupo& grupo : kGrupos) {
      // Every switch is read before any generation, so all four appear in the trace even for types
      // other than WhatsApp.
      int valor = ParametroInteger(config.id, grupo.parametro, 0);
      config.parametros[grupo.parametro] = valor;
      trace.Detail(grupo.parametro, BoolToSimNao(IntToBool(valor)));
    }
    config.parametros["ID_CONFIGNOTMSG"] = ParametroInteger(config.id, "ID_CONFIGNOTMSG", 0);
    trace.Detail("ID_CONFIGNOTMSG", config.parametros["ID_CONFIGNOTMSG"]);

    for (const Grupo& grupo : kGrupos) {
      trace.Step("Verifica", std::string("Whatsapp para ") + grupo.nome);
      // Only WhatsApp configurations generate anything; other types are only read and traced.
      if (config.tipo == TTipoNotificacao::tipnotWhatsapp &&
          IntToBool(config.parametros[grupo.parametro]))
        GeraNotificacoesGrupo(trace, config, grupo, FIdOperacao, FDataHora, enviarDepois);
    }
  }
  // A run outside the queue has no row to mark.
  static_cast<void>(ConcluiAgendamento(ConDADOS(), agendamento_));
  // Committed after the queue mark is set, so a run is stored together with its notifications.
  juntos.Commit();
  // Messages are sent only after the commit, so the gateway never sends a message whose rows could
  // still be undone.
  for (const std::int32_t mensagem : enviarDepois) {
    // A fresh WhatsApp module for each message, so one message's state does not carry into the
    // next.
    TDataWhatsapp whatsapp(Sessao());
    try {
      // A message not sent stays pending for the WhatsApp service.
      static_cast<void>(whatsapp.WhatsappEnviaMensagem(mensagem));
    } catch (const std::exception& e) {
      // As the message form's send: the gateway's failure leaves the message pending and
      // does not undo what the event recorded.
      trace.Error(e.what());
    }
  }
  // True even when some sends failed; those failures appear only in the trace.
  trace.Result(true);
  return true;
}

}  // namespace velkor
