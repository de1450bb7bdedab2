/*
 * Reads and writes the settings of a session: Config.ini keys through traced wrappers, the
 * CONFIG_PARAMETRO table through a whole-table cache indexed by name, and per-module, per-user
 * values in MODULO_PARAMETRO through a second cache holding one module and user at a time. A
 * successful table write reloads the cache. A failed one closes it, so the next read goes back to
 * the table. DadosParametros runs at each session load: it reloads the cache, copies flags and
 * phone defaults into the session and module, and fills the fixed configuration records. Free
 * helpers read a stored value as a switch or an integer.
 */
#include "session/parametro.h"

#include <filesystem>
#include <stdexcept>

#include "common/config_ini.h"
#include "common/folders.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "db/database_error.h"
#include "session/session.h"

namespace velkor {
namespace {

// The whole table, read by LoadCache at every reload.
constexpr const char* kSelectTodos = "SELECT * FROM CONFIG_PARAMETRO;";
// The key comes from the table's trigger; an existing row keeps its key.
constexpr const char* kInsereParametro =
    "INSERT INTO CONFIG_PARAMETRO (PARAMETRO, DESCRICAO, VALOR) VALUES (?, ?, ?);";
// Updates the row carrying the name, else inserts it; DESCRICAO gets the name as well.
constexpr const char* kGravaParametro =
    "UPDATE OR INSERT INTO CONFIG_PARAMETRO (PARAMETRO, DESCRICAO, VALOR) VALUES (?, ?, ?) "
    "MATCHING (PARAMETRO);";

// Each statement fills the configRecords_ entry of the same position; each reads the row with key
// 1 of its table.
const char* kConfigRecords[] = {
    "SELECT * FROM CONFIG_SISTEMA WHERE ID_CONFIGSISTEMA = 1;",
    "SELECT * FROM SYSTEM_CONFIG WHERE ID = 1;",
    "SELECT * FROM SYSTEM_CONFIG_PESSOA WHERE ID_CONFIGPESSOA = 1;",
    "SELECT * FROM CONFIG_FISCAL WHERE ID_CONFIGFISCAL = 1;",
    "SELECT * FROM SYSTEM_CONFIG_NFCOMPRA WHERE ID_CONFIGNFC = 1;",
    "SELECT * FROM SYSTEM_CONFIG_NFE WHERE ID_CONFIGNFE = 1;",
    "SELECT * FROM CONFIG_MAIL WHERE ID_CONFIGMAIL = 1;",
};

// Linear scan that leaves the cursor on the matching row, so the caller's FieldByName reads that
// row; without a match the cursor ends at Eof.
bool FindRow(Dataset& table, const std::string& column, const std::string& value) {
  for (table.First(); !table.Eof(); table.Next())
    if (table.FieldByName(column).AsString() == value) return true;  // case-sensitive
  return false;
}

}  // namespace

TDataSessionParametro::TDataSessionParametro(TDataSession& session)
    : TDataPadrao(session, "DataSessionParametro", ParteDaSessao{}) {}

std::string TDataSessionParametro::ParametroIni(const std::string& FSecao,
                                                const std::string& FParametro,
                                                const std::string& FDefault, bool FCriar) {
  Trace trace(Method("ParametroIni"));
  trace.Detail("FSecao", FSecao);
  trace.Detail("FParametro", FParametro);
  trace.Detail("FDefault", FDefault);
  trace.Detail("FCriar", FCriar);
  std::string value = velkor::ParametroIni(FSecao, FParametro, FDefault, FCriar);
  // The result line appears only when Config.ini exists.
  if (std::filesystem::exists(CaminhoConfigIni())) trace.Result(value);
  return value;
}

void TDataSessionParametro::GravaParametroIni(const std::string& FSecao,
                                              const std::string& FParametro,
                                              const std::string& FValor) {
  Trace trace(Method("GravaParametroIni"));
  trace.Detail("FSecao", FSecao);
  trace.Detail("FParametro", FParametro);
  trace.Detail("FValor", FValor);
  // With no Config.ini, nothing is written and no result line is traced, so these wrappers never
  // create the file.
  if (!std::filesystem::exists(CaminhoConfigIni())) return;
  velkor::GravaParametroIni(FSecao, FParametro, FValor);
  trace.ResultOK();
}

void TDataSessionParametro::ExcluiParametroIni(const std::string& FSecao,
                                               const std::string& FParametro) {
  Trace trace(Method("ExcluiParametroIni"));
  trace.Detail("FSecao", FSecao);
  trace.Detail("FParametro", FParametro);
  if (!std::filesystem::exists(CaminhoConfigIni())) return;
  ExcluiChaveIni(FSecao, FParametro);
  trace.ResultOK();
}

// The whole table, indexed by name so that a lookup sends nothing to the database. A
// failed read leaves the cache closed and raises the database's error.
void TDataSessionParametro::LoadCache() {
  // Closed first, so a Select that throws leaves cacheOpen_ false and the next lookup reloads.
  InvalidaCache();
  cache_ = ConDADOS().Select(kSelectTodos);
  int name = cache_.FindColumn("PARAMETRO");
  for (cache_.First(); !cache_.Eof(); cache_.Next())
    index_.emplace(cache_.Field(std::size_t(name)).AsString(), cache_.RecNo());
  // Set only after every row is indexed.
  cacheOpen_ = true;
}

// After a failed write the cache may not hold what the table holds: the next lookup reads
// the table again.
void TDataSessionParametro::InvalidaCache() {
  cacheOpen_ = false;
  index_.clear();
  cache_ = Dataset();
}

bool TDataSessionParametro::FindInCache(const std::string& name, Variant& value) {
  // Callers load before looking, so a closed cache here means a load failed.
  if (!cacheOpen_) throw std::runtime_error("Cache de parâmetros fechado (CONFIG_PARAMETRO)");
  auto hit = index_.find(name);  // names are case-sensitive
  if (hit == index_.end()) return false;
  // Positions the cursor so FieldByName reads the indexed row.
  cache_.MoveTo(hit->second);
  value = cache_.FieldByName("VALOR");
  return true;
}

Variant TDataSessionParametro::Parametro(const std::string& FParametro, const Variant& FPadrao) {
  Trace trace(Method("Parametro"));
  trace.Detail("FParametro", FParametro);
  trace.Detail("FPadrao", FPadrao.AsString());
  Variant result = FPadrao;
  // With AutoRefresh every read goes to the table; otherwise only the first read, or the first
  // after a failure, does.
  if (!cacheOpen_ || AutoRefresh) LoadCache();
  Variant stored;
  bool found = FindInCache(FParametro, stored);
  if (!found) {  // another program may have created it since the last load
    LoadCache();
    found = FindInCache(FParametro, stored);
  }
  if (!found) {
    // A null default is stored as empty text.
    if (result.IsNull()) result = Variant("");
    // The value returned is the stored one when another program created the row first.
    result = CriaParametro(FParametro, result);
  } else if (stored.IsNull()) {
    result = Variant("");
    // The name was found stored and the empty value fits: the write cannot be refused.
    static_cast<void>(GravaParametro(FParametro, result));
  } else {
    result = stored;
  }
  trace.Result(result.AsString());
  return result;
}

// Lengths are measured by Utf8Length against kTamanhoNome and kTamanhoValor; a length equal to the
// limit passes.
bool TDataSessionParametro::TamanhoValido(const Trace& trace, const std::string& FParametro,
                                          const std::string& FValor) const {
  if (Utf8Length(FParametro) > kTamanhoNome) {
    trace.Note("Tamanho do nome do parâmetro maior que o permitido");
    return false;
  }
  if (Utf8Length(FValor) > kTamanhoValor) {
    trace.Note("Tamanho do valor do parâmetro maior que o permitido");
    return false;
  }
  return true;
}

// A parameter read while missing is created with the reader's default. Another service,
// another machine's host or a desktop program may create it at the same moment: the one
// whose row the table holds wins, and its value is the one returned.
Variant TDataSessionParametro::CriaParametro(const std::string& FParametro, const Variant& FValor) {
  // Its trace lines carry the name GravaParametro, the same as the write below.
  Trace trace(Method("GravaParametro"));
  trace.Detail("FParametro", FParametro);
  trace.Detail("FValor", FValor.AsString());
  // An oversized name or value is returned unwritten, so no row exists and the next read tries to
  // create it again.
  if (!TamanhoValido(trace, FParametro, FValor.AsString())) return FValor;
  Variant result = FValor;
  try {
    ConDADOS().Execute(kInsereParametro, {FParametro, FParametro, FValor.AsString()});
  } catch (const DatabaseError& e) {
    // Any failure closes the cache before either rethrowing or reloading.
    InvalidaCache();
    if (!e.IsUniqueViolation()) throw;
    trace.Note("Parâmetro criado ao mesmo tempo por outro programa");
    LoadCache();
    Variant stored;
    // The winner's value, null read as empty; if the row is still not found, the caller's default
    // stands.
    if (FindInCache(FParametro, stored)) result = stored.IsNull() ? Variant("") : stored;
    trace.Result(true);
    return result;
  }
  // Reloaded so the new row is in the index for the next lookup.
  LoadCache();
  trace.Result(true);
  return result;
}

bool TDataSessionParametro::GravaParametro(const std::string& FParametro, const Variant& FValor) {
  Trace trace(Method("GravaParametro"));
  trace.Detail("FParametro", FParametro);
  trace.Detail("FValor", FValor.AsString());
  std::string value = FValor.AsString();
  // Too long: nothing is written and the cache stays as it was.
  if (!TamanhoValido(trace, FParametro, value)) return false;
  try {
    try {
      ConDADOS().Execute(kGravaParametro, {FParametro, FParametro, value});
    } catch (const DatabaseError& e) {
      // Another writer created the row between our look and our insert: now it is there
      // to be updated.
      if (!e.IsUniqueViolation()) throw;
      trace.Note("Parâmetro criado ao mesmo tempo por outro programa, nova tentativa");
      // A single retry; a second failure of any kind raises.
      ConDADOS().Execute(kGravaParametro, {FParametro, FParametro, value});
    }
  } catch (...) {
    // Closed on any failure, so the next read reloads the table.
    InvalidaCache();
    throw;
  }
  LoadCache();
  trace.Result(true);
  return true;
}

void TDataSessionParametro::LoadModuleCache(const std::string& FModulo, int FIdUsuario) {
  // moduleCacheOpen_ takes SelectSQL's result, so when it is false the next ModuloParametro tries
  // the load again.
  moduleCacheOpen_ =
      SelectSQL(moduleCache_, ConDADOS(),
                "SELECT * FROM MODULO_PARAMETRO WHERE (ID_USUARIO = " + std::to_string(FIdUsuario) +
                    ") AND (MODULO = " + QuotedStr(FModulo) + ");",
                true);
  // Recorded even when the load failed; the open flag decides whether the cache is used.
  moduleCacheModulo_ = FModulo;
  moduleCacheUsuario_ = FIdUsuario;
}

Variant TDataSessionParametro::ModuloParametro(const std::string& FParametro,
                                               const Variant& FPadrao, const std::string& FModulo,
                                               int FIdUsuario) {
  Trace trace(Method("ModuloParametro"));
  trace.Detail("FParametro", FParametro);
  trace.Detail("FPadrao", FPadrao.AsString());
  trace.Detail("FModulo", FModulo);
  trace.Detail("FIdUsuario", FIdUsuario);
  Variant result = FPadrao;
  // Only one module and user pair is cached: switching between two reloads at every call.
  if (!moduleCacheOpen_ || moduleCacheModulo_ != FModulo || moduleCacheUsuario_ != FIdUsuario)
    LoadModuleCache(FModulo, FIdUsuario);
  // FindRow compares names case-sensitively.
  if (moduleCacheOpen_ && FindRow(moduleCache_, "PARAMETRO", FParametro))
    result = moduleCache_.FieldByName("VALOR");
  // Unlike Parametro, a missing module parameter is not created; a missing row, a stored null or a
  // null default all read as empty text.
  if (result.IsNull()) result = Variant("");
  trace.Result(result.AsString());
  return result;
}

bool TDataSessionParametro::ModuloGravaParametro(const std::string& FParametro,
                                                 const Variant& FValor, const std::string& FModulo,
                                                 int FIdUsuario) {
  Trace trace(Method("ModuloGravaParametro"));
  trace.Detail("FParametro", FParametro);
  trace.Detail("FValor", FValor.AsString());
  trace.Detail("FModulo", FModulo);
  trace.Detail("FIdUsuario", FIdUsuario);
  // Module rows have their own limits, kTamanhoNomeModulo and kTamanhoValorModulo.
  if (Utf8Length(FParametro) > kTamanhoNomeModulo) {
    trace.Note("Tamanho do nome do parâmetro maior que o permitido");
    return false;
  }
  if (Utf8Length(FValor.AsString()) > kTamanhoValorModulo) {
    trace.Note("Tamanho do valor do parâmetro maior que o permitido");
    return false;
  }
  UpdateSQL(ConDADOS(),
            "UPDATE OR INSERT INTO MODULO_PARAMETRO (PARAMETRO,VALOR,MODULO,ID_USUARIO) VALUES "
            "(?,?,?,?) MATCHING(PARAMETRO,MODULO,ID_USUARIO);",
            {FParametro, FValor.AsString(), FModulo, FIdUsuario});
  // Reloaded so the cache holds the value just written.
  LoadModuleCache(FModulo, FIdUsuario);
  trace.Result(true);
  return true;
}

namespace {
// PARAMETRO is matched with LIKE, so "%" and "_" act as wildcards and a removal may delete several
// rows.
std::string ModuleCondition(const std::string& FParametro, const std::string& FModulo,
                            int FIdUsuario) {
  return "WHERE (ID_USUARIO = " + std::to_string(FIdUsuario) + ") " +
         "AND   (MODULO = " + QuotedStr(FModulo) + ") " + "AND   (PARAMETRO LIKE " +
         QuotedStr(FParametro) + ") ;";
}
}  // namespace

bool TDataSessionParametro::ModuloRemoveParametro(const std::string& FParametro,
                                                  const std::string& FModulo, int FIdUsuario) {
  Trace trace(Method("ModuloRemoveParametro"));
  trace.Detail("FParametro", FParametro);
  trace.Detail("FModulo", FModulo);
  trace.Detail("FIdUsuario", FIdUsuario);
  UpdateSQL(ConDADOS(), "DELETE FROM MODULO_PARAMETRO " + ModuleCondition(FParametro, FModulo, FIdUsuario));
  // Only marked closed; the next ModuloParametro reloads it.
  moduleCacheOpen_ = false;
  trace.Result(true);
  return true;
}

bool TDataSessionParametro::ModuloExisteParametro(const std::string& FParametro,
                                                  const std::string& FModulo, int FIdUsuario) {
  Trace trace(Method("ModuloExisteParametro"));
  trace.Detail("FParametro", FParametro);
  trace.Detail("FModulo", FModulo);
  trace.Detail("FIdUsuario", FIdUsuario);
  // One row is enough to answer whether any matches.
  Dataset rows = ConDADOS().Select("SELECT FIRST 1 ID_MODPARAMETRO FROM MODULO_PARAMETRO " +
                                   ModuleCondition(FParametro, FModulo, FIdUsuario));
  bool exists = !rows.IsEmpty();
  trace.Result(exists);
  return exists;
}

bool TDataSessionParametro::DadosParametros() {
  Trace trace(Method("DadosParametros"));
  TDataSession& session = Sessao();
  // Only the exact text "1" turns the log on; the key is created with "1" when missing.
  session.LogAtivo = ParametroIni("LOG", "LogAtivo", "1", true) == "1";
  LoadCache();  // what other programs wrote since the last tick counts from this one on
  // A missing parameter is created with the default given here, and IsSwitchOn reads the stored
  // value.
  session.ChecaPermissao = IsSwitchOn(Parametro("ChecaPermissao", 1));
  session.FLoadModelo = Parametro("LoadingGif", "Gif02").AsString();
  session.FLoadThreaded = IsSwitchOn(Parametro("LoadingThreaded", 0));
  // A query that failed is logged and leaves its table empty, read as the defaults.
  for (std::size_t i = 0; i < std::size(kConfigRecords); ++i)
    static_cast<void>(SelectSQL(configRecords_[i], ConDADOS(), kConfigRecords[i], true));
  // Written only when it differs: a row every service of every machine would otherwise
  // rewrite at every tick.
  Variant timer;
  // The cache here has been reloaded by the Parametro reads above, so a missing row or any stored
  // text other than "0" is written as 0; a refused write ends the load with false.
  if ((!FindInCache("NFCeTimerOn", timer) || timer.AsString() != "0") &&
      !GravaParametro("NFCeTimerOn", 0)) {
    trace.Result(false);
    return false;
  }
  // Default country and area codes, read again at every load; "55" and "61" apply when the rows
  // are missing.
  FoneCodPaisPadrao = Parametro("FoneNumeroTratadoCodPaisPadrao", "55").AsString();
  FoneCodDDDPadrao = Parametro("FoneNumeroTratadoDDDPadrao", "61").AsString();
  trace.Result(true);
  return true;
}

std::string TDataSessionParametro::PastaExecTempDownload() {
  std::string folder = velkor::PastaExecTempDownload();
  // Only for AppType 3 does a Config.ini [EXECUCAO] key override the folder, created with the
  // computed folder as its value.
  if (Sessao().AppType() == 3)
    folder = ParametroIni("EXECUCAO", "PastaExecTempDownload", folder, true);
  return folder;
}

std::string TDataSessionParametro::PastaUsuarioDownloads() {
  std::string folder = velkor::PastaUsuarioDownloads();
  if (Sessao().AppType() == 3)
    folder = ParametroIni("EXECUCAO", "PastaUsuarioDownloads", folder, true);
  return folder;
}

// Example: " Sim " trims and lowers to "sim" and gives true; "2.5" parses as nonzero and gives
// true; "0" gives false; "abc" falls to FPadrao.
bool ParametroLigado(const Variant& FValor, bool FPadrao) {
  if (FValor.kind() == Variant::Kind::Boolean) return FValor.AsBoolean();
  std::string texto = LowerCase(Trim(FValor.AsString()));
  if (texto == "true" || texto == "sim" || texto == "s") return true;
  if (texto == "false" || texto == "não" || texto == "nao" || texto == "n") return false;
  std::optional<double> numero = TryParseNumber(texto);
  return numero ? *numero != 0 : FPadrao;
}

// Example: " -42 " trims to "-42", loses its sign, parses 42 and returns -42; "+5", "-" or "--1"
// fail the digit check and return FPadrao.
std::int64_t ParametroInteiro(const Variant& FValor, std::int64_t FPadrao) {
  if (FValor.kind() == Variant::Kind::Integer) return FValor.AsInteger();
  std::string texto = Trim(FValor.AsString());
  const bool negativo = !texto.empty() && texto.front() == '-';
  if (negativo) texto.erase(0, 1);
  // At most 18 digits keeps std::stoll within the range of int64.
  if (texto.empty() || texto.size() > 18 || OnlyDigits(texto) != texto) return FPadrao;
  const std::int64_t valor = std::stoll(texto);
  return negativo ? -valor : valor;
}

}  // namespace velkor
