#pragma once
// Library surface, but for DiaSemanaExtenso (the daily backup's folder): amounts and dates in
// words serve the suite's desktop programs' ports, no service calls them; kept with
// tests/common/extenso_test.cpp.
// Amounts and dates written in words (Portuguese).

#include <string>

#include "common/clock.h"

namespace velkor {

// 1500 -> "Um Mil, e Quinhentos Reais"; empty below 0, at 0 and above 999,999.99.
std::string Extenso(double amount);

// "Aos Dois dias do mês de Março de Dois Mil e Vinte Quatro"; years outside 2000..2030
// are written in digits.
std::string DataExtenso(DateTime date);

// Today's weekday: "Domingo", "Segunda", ... "Sábado".
std::string DiaSemanaExtenso();

}  // namespace velkor
