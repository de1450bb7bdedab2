/*
 * Tests of the phone helpers. They cover the three-digit text of a phone function and the
 * normalisation of a typed number by its type, using country code 55 and area code 61. They also
 * cover the mask, which leaves a normalised number unchanged, and TPesFonesAdd, which stores the
 * typed number beside the normalised one.
 */
#include "session/telefone.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

using enum TFoneTipo;

// The text is the enum's ordinal padded to three digits, e.g. ordinal 2 gives "002" and ordinal 10
// gives "010".
TEST(Phone, FoneFuncaoToStringIsTheThreeDigitOrdinal) {
  EXPECT_EQ(FoneFuncaoToString(TFoneFuncao::fonfunNenhum), "000");
  EXPECT_EQ(FoneFuncaoToString(TFoneFuncao::fonfunWhatsapp), "002");
  EXPECT_EQ(FoneFuncaoToString(TFoneFuncao::fonfunWhatsappSuporteOperacaoLimiteDesconto), "010");
  EXPECT_EQ(FoneFuncaoToString(TFoneFuncao::fonfunWhatsappSuportePedidoVendaLimiteDesconto),
            "011");
}

// Digits are kept and only WhatsApp numbers are completed, by digit count: 8 gain area and country
// code, 10 gain the country code, 11 and 13 drop a 9 that follows the area code, and 12 stay. For
// example, "+55 (61) 98888-7777" yields 5561988887777, which has 13 digits, and dropping its 9
// gives 556188887777.
TEST(Phone, FoneNumeroTratado) {
  struct Case {
    const char* why;
    const char* numero;
    TFoneTipo tipo;
    const char* expected;
  };
  const Case cases[] = {
      {"8 digits get area and country code", "0000-1111", fontipWhatsapp, "556100001111"},
      {"8 digits of another type stay as they are", "0000-1111", fontipCelular, "00001111"},
      {"10 digits get the country code", "(62) 3333-4444", fontipWhatsapp, "556233334444"},
      {"11 digits lose the mobile 9", "(61) 9 0000-1111", fontipWhatsapp, "556100001111"},
      {"11 digits without the mobile 9 stay", "61800001111", fontipWhatsapp, "61800001111"},
      {"13 digits lose the mobile 9", "+55 (61) 98888-7777", fontipWhatsapp, "556188887777"},
      {"13 digits without the mobile 9 stay", "5561788887777", fontipWhatsapp, "5561788887777"},
      {"12 digits are already complete", "55 61 8888-7777", fontipWhatsapp, "556188887777"},
      {"7 digits are never completed", "123-4567", fontipWhatsapp, "1234567"},
      {"other types keep the mobile 9", "(61) 9 0000-1111", fontipCelular, "61900001111"},
      {"fixed numbers are digits only", "(61) 3333-4444", fontipFixo, "6133334444"},
      {"no digits", "sem número", fontipWhatsapp, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FoneNumeroTratado(c.numero, c.tipo, "55", "61"), c.expected) << c.why;
}

TEST(Phone, FoneNumeroMascaraKeepsTheNumber) {
  // Every type listed here returns the input unchanged.
  for (TFoneTipo tipo : {fontipFixo, fontipCelular, fontip0800, fontipWhatsapp, fontipOutro})
    EXPECT_EQ(FoneNumeroMascara("556100001111", tipo), "556100001111");
}

TEST(Phone, TPesFonesAddNormalisesTheStoredNumber) {
  TPesFones fones;
  // The ids are the phone's and the person's; the WhatsApp number is stored both as typed and
  // normalised.
  TPesFonesAdd(fones, 7, 3, "(61) 9 0000-1111", "Comercial", fontipWhatsapp, "55", "61");
  TPesFonesAdd(fones, 8, 3, "(61) 3333-4444", "Fixo", fontipFixo, "55", "61");
  ASSERT_EQ(fones.size(), 2u);
  EXPECT_EQ(fones[0].IdPesFone, 7);
  EXPECT_EQ(fones[0].IdPessoa, 3);
  EXPECT_EQ(fones[0].NumeroOrigem, "(61) 9 0000-1111");
  EXPECT_EQ(fones[0].Numero, "556100001111");
  EXPECT_EQ(fones[0].NumeroMascara, "556100001111");
  EXPECT_EQ(fones[0].Descricao, "Comercial");
  EXPECT_EQ(fones[1].Numero, "6133334444");
}

}  // namespace
}  // namespace velkor
