/*
 * Reads people, machines, addresses, phones and the parties of an operation out of the main
 * connection (ConDADOS) into session records, and also handles a few installation settings.
 * Queries go through Consulta, which turns an absent result into an empty dataset, and
 * PrimeiraLinha, which positions on the first row. RegistroPorChave traces a keyed lookup and
 * fills a default record only when a row exists, so a missing row yields zero, empty text or a
 * default record. Phone lookups build an SQL filter from a set of types or functions, and every
 * one of them runs through FonesFromPessoaFiltro.
 */
#include "session/auxiliar.h"

#include <filesystem>
#include <stdexcept>

#include "common/config_ini.h"
#include "common/log.h"
#include "common/machine.h"
#include "session/telefone.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "session/equipamento.h"
#include "session/parametro.h"
#include "session/session.h"

namespace velkor {
namespace {

// The FonesFromPessoa traces carry the module's short name.
const std::string kNomeCurto = "DataAux";

// The archiver of the installation is Info-ZIP's zip.
const std::string kArquivadorPadrao = "/usr/bin/zip";
// CaminhoDoCompactador tries this after the configured path and kArquivadorPadrao, in that order.
const std::string kArquivadorAlternativo = "/usr/local/bin/zip";

// Only regular files count, so a directory or a missing path gives false. The error_code overload
// keeps a filesystem error from throwing, and an empty path is false without touching the disk.
bool ArquivoExiste(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The comma-separated serials of an INSTALACAO setting, trimmed, blanks left out.
std::vector<std::string> SeriaisConfigurados(const std::string& chave) {
  std::vector<std::string> seriais;
  // Example: SerialServidorWeb = " AB12, ,cd34" splits into three parts and yields {"AB12",
  // "cd34"}. An absent key gives an empty list.
  for (const auto& parte : SplitStringAux(",", ParametroIni("INSTALACAO", chave, "", false), 0)) {
    std::string serial = Trim(parte);
    if (!serial.empty()) seriais.push_back(serial);
  }
  return seriais;
}

bool ContemSerial(const std::vector<std::string>& seriais, const std::string& volume) {
  // A blank or whitespace-only volume never matches, whatever the list holds. Matching trims the
  // volume and ignores case, so " CD34 " matches "cd34".
  if (Trim(volume).empty()) return false;
  for (const auto& serial : seriais)
    if (SameTextIgnoringCase(serial, Trim(volume))) return true;
  return false;
}

// Booleans of the EquipamentoPCLocal trace are written 0 or 1.
std::string ZeroUm(bool value) { return value ? "1" : "0"; }

// Reads a column of the current row; the integer is narrowed to int for the int fields of the
// records.
int Inteiro(const Dataset& row, const std::string& column) {
  return static_cast<int>(row.FieldByName(column).AsInteger());
}

std::string Texto(const Dataset& row, const std::string& column) {
  return row.FieldByName(column).AsString();
}

// 1 when ATIVO is 0; 0 when it is null or anything else.
int InativoDe(const Dataset& row) {
  const Variant& ativo = row.FieldByName("ATIVO");
  return !ativo.IsNull() && ativo.AsInteger() == 0 ? 1 : 0;
}

// "AND ( (TIPOF = -1) OR (TIPOF = 3) ) ", or empty for no types.
std::string FiltroTipos(const TFoneTipoOptions& tipos) {
  // Once any type is asked for, TIPOF = -1 always joins the list, so rows of that type come with
  // every filter. Empty options leave the query unfiltered.
  if (tipos.empty()) return "";
  std::string filtro = "AND ( (TIPOF = -1) ";
  for (TFoneTipo tipo : tipos)  // a std::set walks its members in ordinal order
    filtro += "OR (TIPOF = " + std::to_string(static_cast<int>(tipo)) + ") ";
  return filtro + ") ";
}

// "AND ( (FUNCAO LIKE '%003%')  OR (FUNCAO LIKE '%004%') ) ", or empty for no functions.
// The joining word reaches the statement, so only AND and OR are accepted.
std::string FiltroFuncoes(const TFoneFuncaoOptions& funcoes, const std::string& condicao) {
  // Empty functions return before the joining word is checked, so a bad condicao throws only when
  // there is something to join. The word is trimmed and uppercased first, so " or " is accepted as
  // OR.
  if (funcoes.empty()) return "";
  std::string juncao = UpperCase(Trim(condicao));
  if (juncao != "AND" && juncao != "OR")
    throw std::invalid_argument("Condição de função inválida: " + condicao);
  std::string filtro = "AND (";
  bool primeira = true;
  for (TFoneFuncao funcao : funcoes) {
    if (!primeira) filtro += " " + juncao;
    // QuotedStr makes the pattern a string literal of the statement, and each function matches
    // anywhere inside FUNCAO.
    filtro += " (FUNCAO LIKE " + QuotedStr("%" + FoneFuncaoToString(funcao) + "%") + ") ";
    primeira = false;
  }
  return filtro + ") ";
}

}  // namespace

// True when the volume is one of the comma-separated serials under [INSTALACAO] SerialServidorWeb;
// the setting is fetched through ParametroIni on every call.
bool SerialServidorWeb(const std::string& volume) {
  return ContemSerial(SeriaisConfigurados("SerialServidorWeb"), volume);
}

bool SerialTerminalSuporte(const std::string& volume) {
  return ContemSerial(SeriaisConfigurados("SerialTerminalSuporte"), volume);
}

TDataAuxiliar::TDataAuxiliar(TDataSession& session)
    : TDataPadrao(session, "DataAuxiliar", ParteDaSessao{}) {}

std::string TDataAuxiliar::FWebKey() { return ParametroIni("INSTALACAO", "WebKey", "", false); }

// A select that yields no result set comes back as an empty Dataset, so callers test IsEmpty
// instead of handling an absent value.
Dataset TDataAuxiliar::Consulta(const std::string& sql, const std::vector<Variant>& valores) {
  auto rows = SelectSQL(ConDADOS(), sql, valores);
  return rows ? std::move(*rows) : Dataset{};
}

// An empty result gives nullopt. Otherwise the dataset is positioned on its first row, so field
// reads see that row even when several rows match.
std::optional<Dataset> TDataAuxiliar::PrimeiraLinha(const std::string& sql,
                                                    const std::vector<Variant>& valores) {
  Dataset rows = Consulta(sql, valores);
  if (rows.IsEmpty()) return std::nullopt;
  rows.First();
  return rows;
}

// Gives 0 when no row matches; callers get no other sign that the row is absent.
int TDataAuxiliar::PrimeiroInteiro(const std::string& sql, const std::vector<Variant>& valores,
                                   const std::string& coluna) {
  auto row = PrimeiraLinha(sql, valores);
  return row ? Inteiro(*row, coluna) : 0;
}

std::string TDataAuxiliar::PrimeiroTexto(const std::string& sql,
                                         const std::vector<Variant>& valores,
                                         const std::string& coluna) {
  auto row = PrimeiraLinha(sql, valores);
  return row ? Texto(*row, coluna) : "";
}

// The common shape of the single-record lookups. It traces the key, runs sql with the key as its
// one parameter and lets preenche copy the first row into a default-constructed Registro. With no
// row the record stays default, and the trace ends OK either way.
template <typename Registro, typename Chave, typename Preenche>
Registro TDataAuxiliar::RegistroPorChave(const std::string& metodo, std::string_view nomeChave,
                                         const Chave& chave, const std::string& sql,
                                         Preenche preenche) {
  Trace trace(Method(metodo));
  trace.Detail(nomeChave, chave);
  Registro registro;
  if (auto row = PrimeiraLinha(sql, {chave})) preenche(*row, registro);
  trace.ResultOK();
  return registro;
}

// --- day markers -------------------------------------------------------------

bool TDataAuxiliar::Registro(const std::string& FRegistro, bool FGravar) {
  Trace trace(Method("Registro"));
  trace.Detail("FRegistro", FRegistro);
  trace.Detail("FGravar", FGravar);
  // Whether the marker exists is read before any write, so the result reports the state from
  // before this call. LIKE lets any % or _ in FRegistro match as a pattern.
  bool existe = !Consulta("SELECT REGISTRO FROM SISTEMA_REGISTRO WHERE REGISTRO LIKE " +
                          QuotedStr(FRegistro) + ";")
                     .IsEmpty();
  // With FGravar set, the marker is inserted whether or not it already existed.
  if (FGravar) {
    trace.Step("Registra", "Registro");
    UpdateSQL(ConDADOS(),
              "INSERT INTO SISTEMA_REGISTRO (REGISTRO) VALUES (" + QuotedStr(FRegistro) + "); ");
  }
  trace.Result(existe);
  return existe;
}

// --- machines ----------------------------------------------------------------

TEquipamentoPC TDataAuxiliar::EquipamentoPCFromId(int FIdEquipamento) {
  return RegistroPorChave<TEquipamentoPC>(
      "EquipamentoPCFromId", "FIdEquipamento", FIdEquipamento,
      "SELECT * FROM CONFIG_EQUIPAMENTO_PC WHERE ID_CONFIGEQUIP = ?; ",
      [](const Dataset& row, TEquipamentoPC& equipamento) {
        equipamento.IdEquipamento = Inteiro(row, "ID_CONFIGEQUIP");
        // SERVIDOR is stored as an integer and turned into a boolean here. PC_CODIGO is the volume
        // code that IdEquipamentoPCFromVolume matches.
        equipamento.Servidor = IntToBool(row.FieldByName("SERVIDOR").AsInteger());
        equipamento.Nome = Texto(row, "PC_NOME");
        equipamento.Volume = Texto(row, "PC_CODIGO");
        equipamento.IPv4 = Texto(row, "PC_IPV4");
      });
}

int TDataAuxiliar::IdEquipamentoPCFromVolume(const std::string& FVolume) {
  Trace trace(Method("IdEquipamentoPCFromVolume"));
  trace.Detail("FVolume", FVolume);
  // Only the first matching row counts, and a volume with no row gives 0.
  int id = PrimeiroInteiro("SELECT * FROM CONFIG_EQUIPAMENTO_PC WHERE PC_CODIGO = ?; ", {FVolume},
                           "ID_CONFIGEQUIP");
  trace.Result(id);
  return id;
}

int TDataAuxiliar::IdEquipamentoPCServidor() {
  Trace trace(Method("IdEquipamentoPCServidor"));
  // Several marked machines: the one with the highest identifier wins.
  int id = PrimeiroInteiro(
      "SELECT * FROM CONFIG_EQUIPAMENTO_PC WHERE SERVIDOR = 1 ORDER BY ID_CONFIGEQUIP DESC; ", {},
      "ID_CONFIGEQUIP");
  trace.Result(id);
  return id;
}

TEquipamentoPC TDataAuxiliar::EquipamentoPCLocal() {
  Trace trace("EquipamentoPCLocal");
  TEquipamentoPC equipamento;
  equipamento.Nome = NomeMaquina();
  equipamento.IPv4 = IPv4Maquina();
  equipamento.Volume = CodigoEquipamento();
  // The machine's row is found by its volume code; the identifier is 0 when the machine is not
  // registered.
  equipamento.IdEquipamento = IdEquipamentoPCFromVolume(equipamento.Volume);
  // Decided as at the registration, from the main connection's parameters (set when it
  // opened for the lookup above).
  equipamento.Servidor = CentralEmAtividade(PapelDoEquipamento(ConDADOS().Params()));
  // The EQUIPAMENTO key lets a machine be declared the maker's server or support terminal.
  std::string declarado = Trim(ParametroIni("EQUIPAMENTO", "Equipamento", "", false));
  // ServidorWeb is set when the volume is listed, or when the declared Equipamento equals the
  // first listed serial. Example: with SerialServidorWeb = "AB12,CD34", Equipamento = "ab12" sets
  // it, but Equipamento = "CD34" does not unless the volume itself matches.
  auto servidoresWeb = SeriaisConfigurados("SerialServidorWeb");
  equipamento.ServidorWeb =
      ContemSerial(servidoresWeb, equipamento.Volume) ||
      (!servidoresWeb.empty() && !declarado.empty() && SameTextIgnoringCase(declarado, servidoresWeb.front()));
  // TerminalSuporte, unlike ServidorWeb, checks the declared value against every listed serial.
  equipamento.TerminalSuporte = SerialTerminalSuporte(equipamento.Volume) || SerialTerminalSuporte(declarado);
  trace.Detail("Nome da máquina", equipamento.Nome);
  trace.Detail("IPv4", equipamento.IPv4);
  trace.Detail("Volume", equipamento.Volume);
  trace.Detail("Servidor dados", ZeroUm(equipamento.Servidor));
  trace.Detail("Servidor web", ZeroUm(equipamento.ServidorWeb));
  trace.Detail("Terminal de suporte", ZeroUm(equipamento.TerminalSuporte));
  trace.Note("EquipamentoPCLocal = OK");
  return equipamento;
}

TEquipamentoPC TDataAuxiliar::EquipamentoPCCentral() {
  Trace trace("EquipamentoPCCentral");
  // With no machine marked as server, id is 0 and the lookup below runs with 0.
  int id = IdEquipamentoPCServidor();
  trace.Detail("FEquipIdent", id);
  TEquipamentoPC equipamento = EquipamentoPCFromId(id);
  trace.Note("EquipamentoPCCentral = OK");
  return equipamento;
}

// --- people ------------------------------------------------------------------

std::string TDataAuxiliar::RazaoFromId(int FIdPessoa) {
  Trace trace(Method("RazaoFromId"));
  trace.Detail("FIdPessoa", FIdPessoa);
  std::string razao =
      PrimeiroTexto("SELECT XNOME FROM PESSOAS WHERE ID_PESSOA = ?; ", {FIdPessoa}, "XNOME");
  trace.Result(razao);
  return razao;
}

std::string TDataAuxiliar::RazaoFromCNPJ(const std::string& FCNPJ) {
  Trace trace(Method("RazaoFromCNPJ"));
  trace.Detail("FCNPJ", FCNPJ);
  std::string razao =
      PrimeiroTexto("SELECT XNOME FROM PESSOAS WHERE CNPJCPF = ?; ", {OnlyDigits(FCNPJ)}, "XNOME");
  trace.Result(razao);
  return razao;
}

int TDataAuxiliar::IdPessoaFromCNPJCPF(const std::string& FCNPJCPF) {
  Trace trace(Method("IdPessoaFromCNPJCPF"));
  trace.Detail("FCNPJCPF", FCNPJCPF);
  int id =
      PrimeiroInteiro("SELECT ID_PESSOA FROM PESSOAS WHERE CNPJCPF = ?; ", {FCNPJCPF}, "ID_PESSOA");
  trace.Result(id);
  return id;
}

TPessoa TDataAuxiliar::PessoaFromId(int FIdPessoa) {
  return RegistroPorChave<TPessoa>(
      "PessoaFromId", "FIdPessoa", FIdPessoa, "SELECT * FROM PESSOAS WHERE ID_PESSOA = ?; ",
      [&](const Dataset& row, TPessoa& pessoa) {
        pessoa.Identificador = Inteiro(row, "ID_PESSOA");
        pessoa.Nome = Texto(row, "XNOME");
        pessoa.Fantasia = Texto(row, "XFANT");
        pessoa.CNPJCPF = Texto(row, "CNPJCPF");
        pessoa.IE = Texto(row, "IE");
        pessoa.ProdutorRural = Inteiro(row, "PRODUTORRURAL");
        // These lookups run only when the person's row exists, each as a separate query keyed by
        // FIdPessoa. A missing person returns a default TPessoa without them.
        pessoa.Enderecos = EnderecosFromPessoa(FIdPessoa);
        pessoa.Telefones = FonesFromPessoa(FIdPessoa);
        pessoa.Emails = EmailsFromPessoa(FIdPessoa);
        pessoa.Emitente = PesEmitenteFromId(FIdPessoa);
        pessoa.Cliente = PesClienteFromId(FIdPessoa);
        pessoa.Usuario = PesUsuarioFromId(FIdPessoa);
      });
}

TEnderecos TDataAuxiliar::EnderecosFromPessoa(int FIdPessoa) {
  Trace trace(Method("EnderecosFromPessoa"));
  trace.Detail("FIdPessoa", FIdPessoa);
  TEnderecos enderecos;
  // A person has one address, kept in the person's own row.
  if (auto row = PrimeiraLinha("SELECT * FROM PESSOAS WHERE ID_PESSOA = ?; ", {FIdPessoa}))
    TEnderecosAdd(enderecos, 0, Inteiro(*row, "ID_PESSOA"), Texto(*row, "XLGR"),
                  Texto(*row, "NRO"), Texto(*row, "XCPL"), Texto(*row, "XBAIRRO"),
                  MunicipioFromCodigo(Inteiro(*row, "CMUN")),
                  PaisFromCodigo(Inteiro(*row, "CPAIS")));
  // The count is 0 when the person is missing and 1 otherwise.
  trace.Result(static_cast<int>(enderecos.size()));
  return enderecos;
}

TMunicipio TDataAuxiliar::MunicipioFromCodigo(int FIdMunicipio) {
  // Each city lookup also looks up its state, which is a second query on CIDADES.
  return RegistroPorChave<TMunicipio>(
      "MunicipioFromCodigo", "FIdMunicipio", FIdMunicipio,
      "SELECT * FROM CIDADES WHERE CMUN = ?; ", [this](const Dataset& row, TMunicipio& municipio) {
        municipio.IdMunicipio = Inteiro(row, "CMUN");
        municipio.Municipio = Texto(row, "XMUN");
        municipio.Estado = EstadoFromCodigo(Inteiro(row, "CUF"));
      });
}

TEstado TDataAuxiliar::EstadoFromCodigo(int FIdEstado) {
  // There is no table of states: the first city of the state gives its code and UF.
  return RegistroPorChave<TEstado>("EstadoFromCodigo", "FIdEstado", FIdEstado,
                                   "SELECT * FROM CIDADES WHERE CUF = ?; ",
                                   [](const Dataset& row, TEstado& estado) {
                                     estado.IdEstado = Inteiro(row, "CUF");
                                     // Estado and UF both take the UF column.
                                     estado.Estado = Texto(row, "UF");
                                     estado.UF = Texto(row, "UF");
                                   });
}

// An unknown code gives a default TPais with no fields set.
TPais TDataAuxiliar::PaisFromCodigo(int FIdPais) {
  return RegistroPorChave<TPais>("PaisFromCodigo", "FIdPais", FIdPais,
                                 "SELECT * FROM PAISES WHERE CPAIS = ?; ",
                                 [](const Dataset& row, TPais& pais) {
                                   pais.IdPais = Inteiro(row, "CPAIS");
                                   pais.Pais = Texto(row, "XPAIS");
                                 });
}

TPesEmails TDataAuxiliar::EmailsFromPessoa(int FIdPessoa) {
  Trace trace(Method("EmailsFromPessoa"));
  trace.Detail("FIdPessoa", FIdPessoa);
  TPesEmails emails;
  Dataset rows = Consulta("SELECT * FROM PESSOA_EMAILS WHERE ID_PESSOA = ?; ", {FIdPessoa});
  // Every email row of the person is added in the order the select returns them, since the query
  // has no ORDER BY.
  for (rows.First(); !rows.Eof(); rows.Next())
    TPesEmailsAdd(emails, Inteiro(rows, "ID_PESEMAIL"), Inteiro(rows, "ID_PESSOA"),
                  Texto(rows, "EMAIL"), Texto(rows, "REFERENCIA"));
  trace.Result(static_cast<int>(emails.size()));
  return emails;
}

TPesEmitente TDataAuxiliar::PesEmitenteFromId(int FIdEmitente) {
  return RegistroPorChave<TPesEmitente>("PesEmitenteFromId", "FIdEmitente", FIdEmitente,
                                        "SELECT * FROM EMITENTES WHERE ID_PESSOA = ?; ",
                                        [](const Dataset& row, TPesEmitente& emitente) {
                                          emitente.Identificador = Inteiro(row, "ID_PESSOA");
                                          emitente.Regime = Inteiro(row, "REGIME");
                                          emitente.Inativo = InativoDe(row);
                                        });
}

TPesCliente TDataAuxiliar::PesClienteFromId(int FIdCliente) {
  return RegistroPorChave<TPesCliente>("PesClienteFromId", "FIdCliente", FIdCliente,
                                       "SELECT * FROM CLIENTES WHERE ID_PESSOA = ?; ",
                                       [](const Dataset& row, TPesCliente& cliente) {
                                         cliente.Identificador = Inteiro(row, "ID_PESSOA");
                                         cliente.Inativo = InativoDe(row);
                                       });
}

TPesUsuario TDataAuxiliar::PesUsuarioFromId(int FIdUsuario) {
  return RegistroPorChave<TPesUsuario>(
      "PesUsuarioFromId", "FIdUsuario", FIdUsuario, "SELECT * FROM USUARIOS WHERE ID_PESSOA = ?; ",
      [](const Dataset& row, TPesUsuario& usuario) {
        usuario.Identificador = Inteiro(row, "ID_PESSOA");
        usuario.Login = Texto(row, "LOGIN");
        // FIRST_ACCESS and LAST_ACCESS are read only when not null, so a null column leaves that
        // field at its default.
        if (!row.FieldByName("FIRST_ACCESS").IsNull())
          usuario.PrimeiroAcesso = row.FieldByName("FIRST_ACCESS").AsDateTime();
        if (!row.FieldByName("LAST_ACCESS").IsNull())
          usuario.UltimoAcesso = row.FieldByName("LAST_ACCESS").AsDateTime();
      });
}

// --- phones ------------------------------------------------------------------

void TDataAuxiliar::AdicionaFone(TPesFones& fones, int IdPesFone, int IdPessoa,
                                 const std::string& numero, const std::string& descricao) {
  // Every number is normalised as a WhatsApp number, whatever its stored type.
  TDataSessionParametro& parametros = Sessao().Parametros();
  // The session's FoneCodPaisPadrao and FoneCodDDDPadrao go to TPesFonesAdd with each number, and
  // they are read again for every phone.
  TPesFonesAdd(fones, IdPesFone, IdPessoa, numero, descricao, TFoneTipo::fontipWhatsapp,
               parametros.FoneCodPaisPadrao, parametros.FoneCodDDDPadrao);
}

TPesFones TDataAuxiliar::FonesFromPessoaFiltro(int FIdPessoa, const std::string& filtro) {
  Trace trace(kNomeCurto + ".FonesFromPessoa");
  trace.Detail("FIdPessoa", FIdPessoa);
  TPesFones fones;
  trace.Note("Verifica parâmetro(s)");
  // A non-positive identifier returns no phones without any query. The id is an int, so
  // concatenating it cannot break the statement.
  if (FIdPessoa <= 0) return fones;
  // Example: FIdPessoa 42 with types {3} gives "... (ID_PESSOA = 42) AND ( (TIPOF = -1) OR (TIPOF
  // = 3) ) ORDER BY ORDEM; ". Both filter builders end with a space or return empty, so ORDER BY
  // stays separate.
  std::string sql = "SELECT * FROM PESSOA_FONES WHERE (ID_PESFONE IS NOT NULL) AND (ID_PESSOA = " +
                    std::to_string(FIdPessoa) + ") " + filtro + "ORDER BY ORDEM; ";
  trace.Detail("FConsultaSQL", sql);
  Dataset rows = Consulta(sql);
  for (rows.First(); !rows.Eof(); rows.Next())
    AdicionaFone(fones, Inteiro(rows, "ID_PESFONE"), Inteiro(rows, "ID_PESSOA"),
                 Texto(rows, "NUMERO"), Texto(rows, "REFERENCIA"));
  trace.Result(static_cast<int>(fones.size()));
  return fones;
}

// Empty options mean no TIPOF filter, so the result holds all of the person's phones.
TPesFones TDataAuxiliar::FonesFromPessoa(int FIdPessoa, const TFoneTipoOptions& FFoneTipoOptions) {
  return FonesFromPessoaFiltro(FIdPessoa, FiltroTipos(FFoneTipoOptions));
}

// Before any query, FiltroFuncoes throws std::invalid_argument when functions are given and
// FFuncaoCondicao is neither AND nor OR.
TPesFones TDataAuxiliar::FonesFromPessoa(int FIdPessoa, const TFoneFuncaoOptions& FFoneFuncaoOptions,
                                         const std::string& FFuncaoCondicao) {
  return FonesFromPessoaFiltro(FIdPessoa, FiltroFuncoes(FFoneFuncaoOptions, FFuncaoCondicao));
}

// --- parties of an operation -------------------------------------------------

int TDataAuxiliar::IdFromOperacao(const std::string& metodo, const std::string& coluna,
                                  int FIdOperacao) {
  Trace trace(Method(metodo));
  trace.Detail("FIdOperacao", FIdOperacao);
  int id = 0;
  // An operation id of zero or less skips the query and gives 0. Because coluna is concatenated
  // into the select, callers pass only fixed column names.
  if (FIdOperacao > 0)
    id = PrimeiroInteiro("SELECT " + coluna + " FROM OPERACAO WHERE ID_OPERACAO = ?; ",
                         {FIdOperacao}, coluna);
  trace.Result(id);
  return id;
}

int TDataAuxiliar::IdEmpresaFromOperacao(int FIdOperacao) {
  return IdFromOperacao("IdEmpresaFromOperacao", "ID_EMITENTE", FIdOperacao);
}

int TDataAuxiliar::IdUsuarioFromOperacao(int FIdOperacao) {
  return IdFromOperacao("IdUsuarioFromOperacao", "ID_USUARIO", FIdOperacao);
}

int TDataAuxiliar::IdVendedorFromOperacao(int FIdOperacao) {
  // The seller is the operation's user; there is no separate seller column.
  return IdFromOperacao("IdVendedorFromOperacao", "ID_USUARIO", FIdOperacao);
}

int TDataAuxiliar::IdPessoaFromOperacao(int FIdOperacao) {
  return IdFromOperacao("IdPessoaFromOperacao", "ID_PARTICIPANTE", FIdOperacao);
}

TPesFones TDataAuxiliar::FonesFromOperacaoPessoaFiltro(int FIdOperacao, const std::string& filtro) {
  Trace trace(Method("FonesFromOperacaoPessoa"));
  trace.Detail("FIdOperacao", FIdOperacao);
  TPesFones fones;
  trace.Step("Verifica", "Parâmetro(s)");
  if (FIdOperacao <= 0) return fones;
  auto operacao =
      PrimeiraLinha("SELECT ID_PARTICIPANTE FROM OPERACAO WHERE ID_OPERACAO = ?; ", {FIdOperacao});
  // An operation that does not exist returns no phones, and the loose participant is not tried.
  if (!operacao) return fones;
  int participante = Inteiro(*operacao, "ID_PARTICIPANTE");
  // A registered participant gets its phones through the same filtered query as FonesFromPessoa.
  if (participante > 0) {
    trace.Step("Verifica", "Fones pessoa cadastrada");
    fones = FonesFromPessoaFiltro(participante, filtro);
  } else {
    // A participant typed on the operation only: its single phone, when it is long enough.
    trace.Step("Verifica", "Fones pessoa não cadastrada");
    auto participanteAvulso = PrimeiraLinha(
        "SELECT FONE FROM OPERACAO_PARTICIPANTE WHERE ID_OPERACAO = ?; ", {FIdOperacao});
    if (participanteAvulso) {
      const Variant& fone = participanteAvulso->FieldByName("FONE");
      // The type or function filter does not apply to this loose phone, which needs more than 8
      // digits. For example, "(11) 9876-5432" has 10 digits and is added, while "9876-5432" has 8
      // and is left out. The phone is added with identifiers 0 and no description.
      if (!fone.IsNull() && OnlyDigits(fone.AsString()).size() > 8)
        AdicionaFone(fones, 0, 0, fone.AsString(), "");
    }
  }
  trace.Result(static_cast<int>(fones.size()));
  return fones;
}

TPesFones TDataAuxiliar::FonesFromOperacaoPessoa(int FIdOperacao,
                                                 const TFoneTipoOptions& FFoneTipoOptions) {
  return FonesFromOperacaoPessoaFiltro(FIdOperacao, FiltroTipos(FFoneTipoOptions));
}

TPesFones TDataAuxiliar::FonesFromOperacaoPessoa(int FIdOperacao,
                                                 const TFoneFuncaoOptions& FFoneFuncaoOptions,
                                                 const std::string& FFuncaoCondicao) {
  return FonesFromOperacaoPessoaFiltro(FIdOperacao,
                                       FiltroFuncoes(FFoneFuncaoOptions, FFuncaoCondicao));
}

// --- files and environment ---------------------------------------------------

std::string TDataAuxiliar::CaminhoDoCompactador() {
  Trace trace(Method("CaminhoExecWinRAR"));
  // The program comes from the operator (Config.ini) or the system's list, never from the
  // shared database: the parameter only mirrors it for the desktop programs.
  const std::string configurado = Trim(ParametroIni("INSTALACAO", "BackupExecRAR", "", false));
  std::string caminho;
  // Candidates are tried in order: the Config.ini path, then kArquivadorPadrao, then
  // kArquivadorAlternativo. The first absolute path to an existing regular file wins, so
  // BackupExecRAR = "zip" is skipped because it is relative.
  for (const std::string& candidato : {configurado, kArquivadorPadrao, kArquivadorAlternativo}) {
    // Programs are run only by their absolute path.
    if (!candidato.empty() && candidato.front() == '/' && ArquivoExiste(candidato)) {
      caminho = candidato;
      break;
    }
  }
  // When nothing is found on disk the result is still kArquivadorPadrao, so it is never empty.
  if (caminho.empty()) caminho = kArquivadorPadrao;
  TDataSessionParametro& parametros = Sessao().Parametros();
  const std::string doBanco =
      Trim(parametros.Parametro("BackupExecRAR", kArquivadorPadrao).AsString());
  // Nothing is written when the stored value, trimmed, already equals the chosen path.
  if (doBanco != caminho) {
    // A stored path that no longer exists, or a relative one, is replaced; another program
    // named there is not run.
    if (!doBanco.empty() && doBanco.front() == '/' && ArquivoExiste(doBanco))
      trace.Note("Parâmetro BackupExecRAR ignorado (" + doBanco + "): o compactador vem de " +
                 OndeParametroIni("INSTALACAO", "BackupExecRAR") + " ou de " + kArquivadorPadrao);
    else
      // The name and the paths fit the column: the write cannot be refused.
      static_cast<void>(parametros.GravaParametro("BackupExecRAR", caminho));
  }
  trace.Detail("Local WinRAR", caminho);
  trace.Result(caminho);
  return caminho;
}

TArquivo TDataAuxiliar::ArquivoFromNome(const std::string& FNomeArquivo) {
  return RegistroPorChave<TArquivo>(
      "ArquivoFromNome", "FNomeArquivo", FNomeArquivo,
      "SELECT * FROM SISTEMA_ARQUIVOS WHERE ARQUIVO = ?; ",
      [](const Dataset& row, TArquivo& arquivo) {
        arquivo.Nome = Texto(row, "ARQUIVO");
        arquivo.Caminho = Texto(row, "DIRETORIO");
        arquivo.Versao = Texto(row, "VERSAO");
        const Variant& dataHora = row.FieldByName("DATAHORA");
        // A null DATAHORA is filled with the current time, so a found file always carries a date.
        arquivo.DataHora = dataHora.IsNull() ? Now() : dataHora.AsDateTime();
      });
}

bool TDataAuxiliar::InternetOK(bool FShowIfFalse) {
  Trace trace(Method("InternetOK"));
  trace.Detail("FShowIfFalse", FShowIfFalse);
  // The value 1 takes the connection as up without asking the system.
  if (IsSwitchOn(Sessao().Parametros().Parametro("VerificaInternet", 1))) {
    trace.Result(true);
    return true;
  }
  // The system is asked only when the switch is off. The log line is written only when that check
  // fails and FShowIfFalse is set.
  bool conectado = ConexaoInternetAtiva();
  if (!conectado && FShowIfFalse) AdicionaLog("-Verifique a conexão de internet.");
  trace.Result(conectado);
  return conectado;
}

}  // namespace velkor
