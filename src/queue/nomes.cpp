/*
 * Converts the task model's enumerations to and from member names and gives fixed Portuguese
 * display texts. One table of (member, name) pairs per enumeration, built by a macro that
 * stringizes the member, serves both directions. NameOf scans for the value and falls back to its
 * decimal number; ValueOf scans for the name ignoring case. The description functions are switches
 * that return an empty string for any member they do not list.
 */
#include "queue/nomes.h"

#include <utility>

#include "common/utf8.h"

namespace velkor {
namespace {

// Each table is a fixed list of pairs scanned from start to end; with a few dozen entries, the
// scan is the whole lookup.
template <typename E>
using NameTable = std::initializer_list<std::pair<E, const char*>>;

// #m turns the member token into its string, so a name can never differ in spelling from its
// member.
#define VELKOR_MEMBER(E, m) {E::m, #m}

// Each member of TTipoTarefa appears once; a missing one would print as its number and could never
// be read back from its name.
const NameTable<TTipoTarefa> kTiposTarefa = {
    VELKOR_MEMBER(TTipoTarefa, ttaNenhum),
    VELKOR_MEMBER(TTipoTarefa, ttaRegistro),
    VELKOR_MEMBER(TTipoTarefa, ttaDepApresentacaoCliente),
    VELKOR_MEMBER(TTipoTarefa, ttaDepApresentacaoContador),
    VELKOR_MEMBER(TTipoTarefa, ttaArquivo),
    VELKOR_MEMBER(TTipoTarefa, ttaBackup),
    VELKOR_MEMBER(TTipoTarefa, ttaDepMovimentacaoEstoqueDia),
    VELKOR_MEMBER(TTipoTarefa, ttaDepResumoDiarioPedidosVenda),
    VELKOR_MEMBER(TTipoTarefa, ttaDepResumoDiarioQtdMinEstoque),
    VELKOR_MEMBER(TTipoTarefa, ttaDepPermissaoVerificada),
    VELKOR_MEMBER(TTipoTarefa, ttaDepPermissaoConcedida),
    VELKOR_MEMBER(TTipoTarefa, ttaDepOperacaoLimiteDesconto),
    VELKOR_MEMBER(TTipoTarefa, ttaDepPedidoVendaLimiteDesconto),
    VELKOR_MEMBER(TTipoTarefa, ttaContabil),
    VELKOR_MEMBER(TTipoTarefa, ttaInventarioAnual),
    VELKOR_MEMBER(TTipoTarefa, ttaApiWhatsapp),
    VELKOR_MEMBER(TTipoTarefa, ttaNotificacao),
    VELKOR_MEMBER(TTipoTarefa, ttaDFe),
    VELKOR_MEMBER(TTipoTarefa, ttaDepLog),
    VELKOR_MEMBER(TTipoTarefa, ttaDepOne),
    VELKOR_MEMBER(TTipoTarefa, ttaEgg),
};

const NameTable<TTipoAgendamento> kTiposAgendamento = {
    VELKOR_MEMBER(TTipoAgendamento, tagNenhum),  VELKOR_MEMBER(TTipoAgendamento, tagUnico),
    VELKOR_MEMBER(TTipoAgendamento, tagDiario),  VELKOR_MEMBER(TTipoAgendamento, tagSemanal),
    VELKOR_MEMBER(TTipoAgendamento, tagMensal),  VELKOR_MEMBER(TTipoAgendamento, tagAnual),
};

const NameTable<TComando> kComandos = {
    VELKOR_MEMBER(TComando, cmdNenhum),
    VELKOR_MEMBER(TComando, cmdDepApresentacaoClienteEnviarMensagem),
    VELKOR_MEMBER(TComando, cmdDepApresentacaoContadorEnviarMensagem),
    VELKOR_MEMBER(TComando, cmdBackupExecutar),
    VELKOR_MEMBER(TComando, cmdBackupEnviarAviso),
    VELKOR_MEMBER(TComando, cmdBackupEnviarEmail),
    VELKOR_MEMBER(TComando, cmdArquivoVerificar),
    VELKOR_MEMBER(TComando, cmdArquivoBaixar),
    VELKOR_MEMBER(TComando, cmdArquivoInstalar),
    VELKOR_MEMBER(TComando, cmdArquivoEnviarAviso),
    VELKOR_MEMBER(TComando, cmdArquivoEnviarEmail),
    VELKOR_MEMBER(TComando, cmdDepMovimentacaoEstoqueDiaEnviarMensagem),
    VELKOR_MEMBER(TComando, cmdDepResumoDiarioPedidosVendaEnviarAviso),
    VELKOR_MEMBER(TComando, cmdDepResumoDiarioPedidosVendaEnviarEmail),
    VELKOR_MEMBER(TComando, cmdDepResumoDiarioQtdMinEstoqueEnviarAviso),
    VELKOR_MEMBER(TComando, cmdDepResumoDiarioQtdMinEstoqueEnviarEmail),
    VELKOR_MEMBER(TComando, cmdDepPermissaoVerificadaEnviarAviso),
    VELKOR_MEMBER(TComando, cmdDepPermissaoVerificadaEnviarEmail),
    VELKOR_MEMBER(TComando, cmdDepPermissaoConcedidaEnviarAviso),
    VELKOR_MEMBER(TComando, cmdDepPermissaoConcedidaEnviarEmail),
    VELKOR_MEMBER(TComando, cmdDepOperacaoLimiteDescontoEnviarAviso),
    VELKOR_MEMBER(TComando, cmdDepOperacaoLimiteDescontoEnviarEmail),
    VELKOR_MEMBER(TComando, cmdDepPedidoVendaLimiteDescontoEnviarAviso),
    VELKOR_MEMBER(TComando, cmdDepPedidoVendaLimiteDescontoEnviarEmail),
    VELKOR_MEMBER(TComando, cmdFechamentoMensalExecutar),
    VELKOR_MEMBER(TComando, cmdFechamentoMensalEnviarAviso),
    VELKOR_MEMBER(TComando, cmdFechamentoMensalEnviarEmail),
    VELKOR_MEMBER(TComando, cmdInventarioAnualExecutar),
    VELKOR_MEMBER(TComando, cmdInventarioAnualEnviarAviso),
    VELKOR_MEMBER(TComando, cmdInventarioAnualEnviarEmail),
    VELKOR_MEMBER(TComando, cmdApiWhatsappEnviarMensagem),
    VELKOR_MEMBER(TComando, cmdNotificacaoEnviarNotificacao),
    VELKOR_MEMBER(TComando, cmdBackupEnviarNuvem),
    VELKOR_MEMBER(TComando, cmdBackupGerarCopia),
    VELKOR_MEMBER(TComando, cmdDFeDistribuicaoExecutar),
    VELKOR_MEMBER(TComando, cmdBackupRestaurar),
    VELKOR_MEMBER(TComando, cmdBackupRestaurarZip),
    VELKOR_MEMBER(TComando, cmdArquivoLimparLog),
    VELKOR_MEMBER(TComando, cmdNotificacaoVerificacao),
    VELKOR_MEMBER(TComando, cmdApiWhatsappChecarNumero),
    VELKOR_MEMBER(TComando, cmdRegistroRegistrarNumero),
    VELKOR_MEMBER(TComando, cmdEggLoveYou),
};

#undef VELKOR_MEMBER

// The first matching entry wins. A value not in the table comes back as decimal text, e.g.
// TComando 31 gives "31".
template <typename E>
std::string NameOf(const NameTable<E>& table, E value) {
  for (const auto& [member, name] : table)
    if (member == value) return name;
  return std::to_string(static_cast<int>(value));
}

// -1 is used by no enumeration: an unknown name equals no member.
template <typename E>
E ValueOf(const NameTable<E>& table, const std::string& name) {
  // Case-insensitive, so "CMDBACKUPEXECUTAR" reads as cmdBackupExecutar; the first matching entry
  // is returned.
  for (const auto& [member, memberName] : table)
    if (SameTextIgnoringCase(memberName, name)) return member;
  return static_cast<E>(-1);
}

}  // namespace

// The text written to TIPO and COMANDO, the member name itself, e.g. ttaBackup gives "ttaBackup".
std::string TipoTarefaToStr(TTipoTarefa value) { return NameOf(kTiposTarefa, value); }
std::string TipoAgendamentoToStr(TTipoAgendamento value) { return NameOf(kTiposAgendamento, value); }
std::string ComandoToStr(TComando value) { return NameOf(kComandos, value); }

TTipoTarefa StrToTipoTarefa(const std::string& name) { return ValueOf(kTiposTarefa, name); }
TTipoAgendamento StrToTipoAgendamento(const std::string& name) {
  return ValueOf(kTiposAgendamento, name);
}
TComando StrToComando(const std::string& name) { return ValueOf(kComandos, name); }

// Only nine members have a short name; all others give an empty string.
std::string NomeFromTipoTarefa(TTipoTarefa value) {
  switch (value) {
    case TTipoTarefa::ttaNenhum: return "Nenhuma";
    case TTipoTarefa::ttaRegistro: return "Registro";
    case TTipoTarefa::ttaArquivo: return "Arquivo";
    case TTipoTarefa::ttaBackup: return "Backup";
    case TTipoTarefa::ttaContabil: return "Contabil";
    case TTipoTarefa::ttaApiWhatsapp: return "Whatsapp";
    case TTipoTarefa::ttaNotificacao: return "Notificacao";
    case TTipoTarefa::ttaDFe: return "DFe";
    case TTipoTarefa::ttaEgg: return "Egg";
    default: return {};
  }
}

// Eight members have a description; the rest, ttaEgg among them, give an empty string, which
// IdTarefa then inserts as the new task's NOME.
std::string DescricaoFromTipoTarefa(TTipoTarefa value) {
  switch (value) {
    case TTipoTarefa::ttaNenhum: return "Nenhuma";
    case TTipoTarefa::ttaRegistro: return "Registro de dados";
    case TTipoTarefa::ttaArquivo: return "Arquivo(s) do sistema";
    case TTipoTarefa::ttaBackup: return "Backup de segurança";
    case TTipoTarefa::ttaContabil: return "Contábil";
    case TTipoTarefa::ttaApiWhatsapp: return "Envio de mensagens Whatsapp";
    case TTipoTarefa::ttaNotificacao: return "Envio e verificação de notificações do sistema";
    case TTipoTarefa::ttaDFe: return "Distribuição de DFe";
    default: return {};
  }
}

// Only five file commands have a description, cmdArquivoLimparLog not among them. Any other
// command gives an empty string, which RegistraAgendamento writes as DESCRICAO.
std::string DescricaoFromComando(TComando value) {
  switch (value) {
    case TComando::cmdArquivoVerificar: return "Arquivo: Verificar";
    case TComando::cmdArquivoBaixar: return "Arquivo: Baixar";
    case TComando::cmdArquivoInstalar: return "Arquivo: Instalar";
    case TComando::cmdArquivoEnviarAviso: return "Arquivo: Enviar mensagem";
    case TComando::cmdArquivoEnviarEmail: return "Arquivo: Enviar email";
    default: return {};
  }
}

// Number, then name: ttaBackup gives "5 ttaBackup", and an unlisted value repeats its number, as
// in "31 31".
std::string NumeroENome(TTipoTarefa value) {
  return std::to_string(static_cast<int>(value)) + " " + TipoTarefaToStr(value);
}
std::string NumeroENome(TTipoAgendamento value) {
  return std::to_string(static_cast<int>(value)) + " " + TipoAgendamentoToStr(value);
}
std::string NumeroENome(TComando value) {
  return std::to_string(static_cast<int>(value)) + " " + ComandoToStr(value);
}

}  // namespace velkor
