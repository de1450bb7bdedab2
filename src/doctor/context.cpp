/*
 * Sets up the main database's connection parameters at construction and reads configuration
 * through that connection. OpenDados turns a connection failure into its message. Parameter and
 * Switch each query one CONFIG_PARAMETRO row, so they belong after OpenDados has returned empty.
 */
#include "doctor/context.h"

#include <exception>

#include "common/utf8.h"
#include "session/equipamento.h"
#include "session/session.h"

namespace velkor {

DoctorContext::DoctorContext() {
  dados_.Params() = ParametrosConexaoConfigurados("DADOS", "DADOS.FDB");
  // central is settled from the configured parameters before any connection is tried.
  central = PapelDoEquipamento(dados_.Params()).central;
}

std::string DoctorContext::OpenDados() {
  try {
    dados_.Connect();
    dadosOpen_ = true;
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::string DoctorContext::Parameter(const std::string& name, const std::string& fallback) {
  Dataset row = dados_.Select("SELECT VALOR FROM CONFIG_PARAMETRO WHERE PARAMETRO = ?", {name});
  // A missing row and a NULL value both give the fallback. A stored value is trimmed.
  return row.IsEmpty() || row.Field(0).IsNull() ? fallback : Trim(row.Field(0).AsString());
}

bool DoctorContext::Switch(const std::string& name, bool fallback) {
  return IsSwitchOn(Parameter(name, fallback ? "1" : "0"));
}

}  // namespace velkor
