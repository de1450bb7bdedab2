#include "messaging/whatsapp.h"

#include "common/trace.h"
#include "data/database_utils.h"

namespace velkor {

TDataWhatsapp::TDataWhatsapp(TDataSession& session) : TDataPadrao(session, "DataWhatsapp") {}

bool TDataWhatsapp::CarregaConfig(const std::string& metodo, const std::string& sql) {
  Trace trace(Method(metodo));
  bool carregada = SelectSQL(cdsConfig_, ConDADOS(), sql, true) && !cdsConfig_.IsEmpty();
  if (carregada) cdsConfig_.First();
  trace.Result(carregada);
  return carregada;
}

bool TDataWhatsapp::ConsultaConfig() {
  return CarregaConfig("ConsultaConfig",
                       " SELECT FIRST 1 * FROM WHATSAPP_CONFIG WHERE ATIVO = 1 ORDER BY ID_CONFIGWHATS; ");
}

bool TDataWhatsapp::ConsultaConfig(int FIdConfig) {
  return CarregaConfig("ConsultaConfig", " SELECT * FROM WHATSAPP_CONFIG WHERE ID_CONFIGWHATS = " +
                                             std::to_string(FIdConfig) + "; ");
}

Variant TDataWhatsapp::Config(const std::string& FColuna) {
  auto carregado = [&] {
    return !cdsConfig_.IsEmpty() && cdsConfig_.HasColumn(FColuna) &&
           !cdsConfig_.FieldByName(FColuna).IsNull();
  };
  if (!carregado()) ConsultaConfig();
  if (cdsConfig_.IsEmpty() || !cdsConfig_.HasColumn(FColuna)) return {};
  return cdsConfig_.FieldByName(FColuna);
}

int TDataWhatsapp::IdConf() { return static_cast<int>(Config("ID_CONFIGWHATS").AsInteger()); }

int TDataWhatsapp::IdEmit() { return static_cast<int>(Config("ID_EMITENTE").AsInteger()); }

TApi TDataWhatsapp::Api() { return static_cast<TApi>(Config("API").AsInteger()); }

std::string TDataWhatsapp::Token() { return Config("TOKEN").AsString(); }

std::string TDataWhatsapp::DeFone() { return Config("FONE").AsString(); }

}  // namespace velkor
