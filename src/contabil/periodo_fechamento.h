#pragma once
// The month a closing packs: read from the "MM/yyyy" text of the schedule row (the month
// before today when it is empty), with its first and last moments and the names built on it.

#include <string>

#include "common/clock.h"

namespace velkor {

struct PeriodoFechamento {
  std::string mes;         // "MM/yyyy", the text the closing worked with
  std::string referencia;  // "MMyyyy", the six digits that make the month
  int ano = 0, numeroMes = 0;
  DateTime inicio{};  // the first day at 00:00
  DateTime fim{};     // the last day at 23:59:59.999

  // "yyyyMM": the work folder, the group names and the markers.
  std::string AnoMes() const;
};

// "MM/yyyy" of the month before the moment's month.
std::string MesAnterior(DateTime agora);

// Only the digits of the text: the month is the first two, the year the four from the
// third. False with the reason when they do not make a month (fewer than six digits, a
// month outside 1..12, a year before 1900).
[[nodiscard]] bool LePeriodoFechamento(const std::string& FMes, PeriodoFechamento& periodo,
                                       std::string& recusa);

}  // namespace velkor
