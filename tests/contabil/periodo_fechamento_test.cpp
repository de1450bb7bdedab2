// The month of a closing read from its text, and the month before a day.

#include "contabil/periodo_fechamento.h"

#include <gtest/gtest.h>

namespace velkor {
namespace {

// MesAnterior gives the "MM/yyyy" of the month before the day's month, so a January day goes back
// to December of the previous year, at any hour of the day.
TEST(PeriodoFechamento, TheMonthBeforeADayCrossesTheYear) {
  EXPECT_EQ(MesAnterior(FromLocal(2026, 3, 10, 10, 0)), "02/2026");
  EXPECT_EQ(MesAnterior(FromLocal(2026, 1, 31, 23, 59)), "12/2025");
}

TEST(PeriodoFechamento, MonthsGiveTheirFirstAndLastMomentsAndNames) {
  // Each case pairs the text read with the stored "MM/yyyy" form, referencia as "MMyyyy", AnoMes()
  // as "yyyyMM", and the month's first moment (day 1 at midnight) and last moment (last day at
  // 23:59:59.999). February ends on the 29th in 2024 and on the 28th in 2026.
  struct Caso {
    std::string mes, normalizado, referencia, anoMes;
    DateTime inicio, fim;
  } casos[] = {
      {"02/2026", "02/2026", "022026", "202602", FromLocal(2026, 2, 1),
       FromLocal(2026, 2, 28, 23, 59, 59, 999)},
      {"12/2025", "12/2025", "122025", "202512", FromLocal(2025, 12, 1),
       FromLocal(2025, 12, 31, 23, 59, 59, 999)},
      {"02/2024", "02/2024", "022024", "202402", FromLocal(2024, 2, 1),
       FromLocal(2024, 2, 29, 23, 59, 59, 999)},
      // Only the digits count: the stored form of the monthly rule reads the same.
      {"042026", "04/2026", "042026", "202604", FromLocal(2026, 4, 1),
       FromLocal(2026, 4, 30, 23, 59, 59, 999)},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.mes);
    PeriodoFechamento periodo;
    std::string recusa;
    // ASSERT ends this case at a refused text and prints the refusal.
    ASSERT_TRUE(LePeriodoFechamento(c.mes, periodo, recusa)) << recusa;
    EXPECT_EQ(periodo.mes, c.normalizado);
    EXPECT_EQ(periodo.referencia, c.referencia);
    EXPECT_EQ(periodo.AnoMes(), c.anoMes);
    EXPECT_EQ(periodo.inicio, c.inicio);
    EXPECT_EQ(periodo.fim, c.fim);
  }
}

TEST(PeriodoFechamento, TextsThatAreNoMonthAreRefusedWithTheirReason) {
  struct Caso {
    std::string mes, motivo;
  } casos[] = {{"13/2026", "não é um mês válido"},  {"00/2026", "não é um mês válido"},
               {"05/0026", "não é um mês válido"},  {"ab/cdef", "sem os dígitos de mês e ano"},
               {"", "sem os dígitos de mês e ano"}, {"5/2026", "sem os dígitos de mês e ano"}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.mes);
    PeriodoFechamento periodo;
    std::string recusa;
    EXPECT_FALSE(LePeriodoFechamento(c.mes, periodo, recusa));
    // Only containment is checked, so the refusal may say more than the reason.
    EXPECT_NE(recusa.find(c.motivo), std::string::npos) << recusa;
  }
}

}  // namespace
}  // namespace velkor
