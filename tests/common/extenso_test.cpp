/*
 * Tests Extenso, which writes a money amount in Portuguese words in reais and centavos,
 * DataExtenso, which writes a date in words, and DiaSemanaExtenso, which names the weekday of the
 * current clock time. Dates are built with FromLocal, and the weekday test sets the clock with
 * RelogioDeTeste.
 */
#include "common/extenso.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/test_clock.h"

namespace velkor {
namespace {

TEST(Extenso, AmountsInWords) {
  struct Case {
    double amount;
    const char* expected;
  };
  // A thousand and its remainder are joined with ", e", as are reais and centavos; 999999.994
  // still rounds to 99 centavos.
  const Case cases[] = {
      {1, "Um Real"},
      {2, "Dois Reais"},
      {10, "Dez Reais"},
      {11, "Onze Reais"},
      {21, "Vinte e Um Reais"},
      {100, "Cem Reais"},
      {101, "Cento e Um Reais"},
      {115, "Cento e Quinze Reais"},
      {250, "Duzentos e Cinqüenta Reais"},
      {1000, "Um Mil Reais"},
      {1001, "Um Mil, e Um Reais"},
      {1500, "Um Mil, e Quinhentos Reais"},
      {100000, "Cem Mil Reais"},
      {1.01, "Um Real, e Um Centavo"},
      {1.10, "Um Real, e Dez Centavos"},
      {0.50, "Cinqüenta Centavos"},
      {0.01, "Um Centavo"},
      {0.29, "Vinte e Nove Centavos"},  // 28.999... cents in binary
      {1000.15, "Um Mil Reais, e Quinze Centavos"},
      {999999.99,
       "Novecentos e Noventa e Nove Mil, e Novecentos e Noventa e Nove Reais, e Noventa e "
       "Nove Centavos"},
      {999999.994,
       "Novecentos e Noventa e Nove Mil, e Novecentos e Noventa e Nove Reais, e Noventa e "
       "Nove Centavos"},
  };
  for (const Case& c : cases) EXPECT_EQ(Extenso(c.amount), c.expected) << c.amount;
}

TEST(Extenso, OutOfRangeGivesEmptyText) {
  // 0.004 rounds to no centavos at all, and 999999.995 rounds up to one million, which is out of
  // range, as are negative amounts, NaN and infinity.
  for (double amount : {0.0, 0.004, -1.0, -0.01, 1000000.0, 999999.995, 1e300,
                        std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity()})
    EXPECT_EQ(Extenso(amount), "") << amount;
}

TEST(Extenso, DataExtenso) {
  struct Case {
    int year, month, day;
    const char* expected;
  };
  // Years from 2000 to 2030 are written in words, while 1999 and 2031 stay as digits; day 1 takes
  // "Ao Primeiro", and other days take "Aos".
  const Case cases[] = {
      {2024, 3, 1, "Ao Primeiro dia do mês de Março de Dois Mil e Vinte Quatro"},
      {2024, 3, 2, "Aos Dois dias do mês de Março de Dois Mil e Vinte Quatro"},
      {2015, 1, 3, "Aos Treis dias do mês de Janeiro de Dois Mil e Qinze"},
      {2000, 2, 29, "Aos Vinte e Nove dias do mês de Fevereiro de Dois Mil"},
      {2030, 12, 31, "Aos Trinta e Um dias do mês de Dezembro de Dois Mil e Trinta"},
      {2023, 7, 23, "Aos Vinte e Tres dias do mês de Julho de Dois Mil e Vinte Três"},
      {2031, 5, 10, "Aos Dez dias do mês de Maio de 2031"},
      {1999, 12, 1, "Ao Primeiro dia do mês de Dezembro de 1999"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DataExtenso(FromLocal(c.year, c.month, c.day, 12)), c.expected)
        << c.year << "-" << c.month << "-" << c.day;
}

TEST(Extenso, DiaSemanaExtensoNamesTodaysWeekday) {
  const char* names[] = {"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"};
  for (int offset = 0; offset < 7; ++offset) {
    // 3 March 2024 was a Sunday
    testing::RelogioDeTeste clock(FromLocal(2024, 3, 3 + offset, 23, 59));
    EXPECT_EQ(DiaSemanaExtenso(), names[offset]);
  }
}

}  // namespace
}  // namespace velkor
