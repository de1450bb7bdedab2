#pragma once
// Brazilian phone numbers.

#include <string>

#include "session/registros.h"

namespace velkor {

// "000" .. "011".
std::string FoneFuncaoToString(TFoneFuncao funcao);

// Digits only; WhatsApp numbers of 8, 10, 11 (third digit 9) and 13 (fifth digit 9) digits
// become 12 digits: country code, area code and the 8-digit subscriber number.
std::string FoneNumeroTratado(const std::string& numero, TFoneTipo tipo,
                              const std::string& codPais, const std::string& codDDD);

// The number unchanged (no mask is applied for any type).
std::string FoneNumeroMascara(const std::string& numero, TFoneTipo tipo);

}  // namespace velkor
