#pragma once
// The installation's parameters (table CONFIG_PARAMETRO, cached whole in memory), the
// per-user module parameters (MODULO_PARAMETRO) and single keys of Config.ini.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "session/padrao.h"
#include "db/dataset.h"
#include "db/variant.h"

namespace velkor {

class Trace;

class TDataSessionParametro : public TDataPadrao {
 public:
  static constexpr std::size_t kTamanhoNome = 64, kTamanhoValor = 100;
  static constexpr std::size_t kTamanhoNomeModulo = 128, kTamanhoValorModulo = 1024;

  explicit TDataSessionParametro(TDataSession& session);

  std::string ParametroIni(const std::string& FSecao, const std::string& FParametro,
                           const std::string& FDefault, bool FCriar);
  void GravaParametroIni(const std::string& FSecao, const std::string& FParametro,
                         const std::string& FValor);
  void ExcluiParametroIni(const std::string& FSecao, const std::string& FParametro);

  // The stored value (text), or the default as given when the row is missing (the row is
  // then created with the default as text).
  Variant Parametro(const std::string& FParametro, const Variant& FPadrao);
  [[nodiscard]] bool GravaParametro(const std::string& FParametro, const Variant& FValor);

  Variant ModuloParametro(const std::string& FParametro, const Variant& FPadrao,
                          const std::string& FModulo, int FIdUsuario);
  bool ModuloGravaParametro(const std::string& FParametro, const Variant& FValor,
                            const std::string& FModulo, int FIdUsuario);
  bool ModuloRemoveParametro(const std::string& FParametro, const std::string& FModulo,
                             int FIdUsuario);
  bool ModuloExisteParametro(const std::string& FParametro, const std::string& FModulo,
                             int FIdUsuario);

  bool DadosParametros();

  bool AutoRefresh = false;
  std::string FoneCodPaisPadrao = "55";
  std::string FoneCodDDDPadrao = "61";
  std::string PastaExecTempDownload();
  std::string PastaUsuarioDownloads();

 private:
  void LoadCache();
  void InvalidaCache();
  bool FindInCache(const std::string& name, Variant& value);
  bool TamanhoValido(const Trace& trace, const std::string& FParametro,
                     const std::string& FValor) const;
  Variant CriaParametro(const std::string& FParametro, const Variant& FValor);
  void LoadModuleCache(const std::string& FModulo, int FIdUsuario);

  Dataset cache_;
  bool cacheOpen_ = false;
  std::unordered_map<std::string, std::size_t> index_;
  Dataset moduleCache_;
  bool moduleCacheOpen_ = false;
  std::string moduleCacheModulo_;
  int moduleCacheUsuario_ = 0;
  Dataset configRecords_[7];
};

// A Boolean parameter as the desktop programs store it ("True"/"False", "Sim"/"Não", or a
// number); anything else gives the default.
bool ParametroLigado(const Variant& FValor, bool FPadrao);
// A whole-number parameter; a text that is not a whole number gives the default.
std::int64_t ParametroInteiro(const Variant& FValor, std::int64_t FPadrao);

}  // namespace velkor
