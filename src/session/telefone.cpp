#include "session/telefone.h"

#include <cstdio>

#include "common/utf8.h"

namespace velkor {
namespace {

// The mobile "9" that WhatsApp numbers are stored without.
constexpr char kMobileDigit = '9';

std::string DropDigitAt(std::string digits, std::size_t index) {
  digits.erase(index, 1);
  return digits;
}

}  // namespace

std::string FoneFuncaoToString(TFoneFuncao funcao) {
  char code[16];
  std::snprintf(code, sizeof code, "%03d", static_cast<int>(funcao));
  return code;
}

std::string FoneNumeroTratado(const std::string& numero, TFoneTipo tipo,
                              const std::string& codPais, const std::string& codDDD) {
  std::string digits = OnlyDigits(numero);
  if (digits.size() <= 7 || tipo != TFoneTipo::fontipWhatsapp) return digits;

  // Each rule looks at the result of the previous one, so a short country or area code
  // may let a later rule complete the number.
  if (digits.size() == 8) digits = codPais + codDDD + digits;  // subscriber only
  if (digits.size() == 10) digits = codPais + digits;          // area code + 8 digits
  if (digits.size() == 11 && digits[2] == kMobileDigit)       // area code + 9-digit mobile
    digits = codPais + DropDigitAt(digits, 2);
  if (digits.size() == 13 && digits[4] == kMobileDigit)       // full 9-digit mobile
    digits = DropDigitAt(digits, 4);
  return digits;
}

std::string FoneNumeroMascara(const std::string& numero, TFoneTipo /*tipo*/) { return numero; }

}  // namespace velkor
