/*
 * Checks how postal codes and phones from the XML are printed: an eight-digit CEP gets a hyphen
 * after five digits, a phone loses a leading 55 country code or 0 trunk prefix and gets its area
 * code in parentheses, 0800 numbers are spaced in groups, and any other input comes back
 * unchanged.
 */
#include "fiscal/impressao/formatos_nota.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

TEST(FormatosNota, PostalCodesAndPhonesAsAReaderExpectsThem) {
  const std::pair<std::string, std::string> ceps[] = {
      {"05509001", "05509-001"}, {"5509001", "5509001"}, {"0550900A", "0550900A"}, {"", ""}};
  for (const auto& [xml, impresso] : ceps) EXPECT_EQ(CepFormatado(xml), impresso) << xml;
  const std::pair<std::string, std::string> fones[] = {
      {"551133229300", "(11) 3322-9300"},  // the country code dropped
      {"5511949648262", "(11) 94964-8262"},
      {"1130346455", "(11) 3034-6455"},
      {"11981184605", "(11) 98118-4605"},
      {"041991467486", "(41) 99146-7486"},  // the trunk prefix
      {"5533229300", "(55) 3322-9300"},     // area code 55, not the country's
      {"08005700800", "0800 570 0800"},
      {"33229300", "3322-9300"},
      {"123", "123"},
      {"(11) 3322-9300", "(11) 3322-9300"},
      {"", ""}};
  for (const auto& [xml, impresso] : fones) EXPECT_EQ(TelefoneFormatado(xml), impresso) << xml;
}

}  // namespace
}  // namespace velkor
