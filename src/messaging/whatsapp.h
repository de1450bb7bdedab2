#pragma once
// The WhatsApp message store and dispatcher of the suite. Every caller creates its own
// module on its session and frees it after use.
//
// The configuration of the sending device (one row of WHATSAPP_CONFIG) is loaded on demand:
// each configuration property reads its column from the loaded row and, when no row is
// loaded or the column is null, first loads the active configuration with the lowest
// number (ConsultaConfig).

#include <cstdint>
#include <string>

#include "common/aux_types.h"
#include "data/padrao.h"
#include "db/dataset.h"

namespace velkor {

class TDataWhatsapp : public TDataPadrao {
 public:
  explicit TDataWhatsapp(TDataSession& session);

  // The active configuration with the lowest number; true when one was loaded.
  bool ConsultaConfig();
  // The configuration with that number; true when it exists.
  bool ConsultaConfig(int FIdConfig);

  // Configuration properties: 0, apiNenhuma or empty when there is no configuration.
  int IdConf();
  void SetIdConf(int FIdConfig) { ConsultaConfig(FIdConfig); }
  int IdEmit();
  TApi Api();
  std::string Token();
  std::string DeFone();

  // Number of the last message recorded by this module (0 before any).
  std::int32_t FWhatsappMesgId = 0;

 private:
  bool CarregaConfig(const std::string& metodo, const std::string& sql);
  // The column of the loaded configuration (reloading the first active one first when there
  // is none or the column is null); null when there is no configuration at all.
  Variant Config(const std::string& FColuna);

  Dataset cdsConfig_;
};

}  // namespace velkor
