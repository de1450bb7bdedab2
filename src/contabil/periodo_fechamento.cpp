/*
 * Reads the closing's month text into a PeriodoFechamento and builds the names derived from the
 * month; month lengths are computed here.
 */
#include "contabil/periodo_fechamento.h"

#include <cstdio>

#include "common/utf8.h"

namespace velkor {
namespace {

int DiasDoMes(int ano, int mes) {
  static constexpr int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
  const bool bissexto = (ano % 4 == 0 && ano % 100 != 0) || ano % 400 == 0;
  return mes == 2 && bissexto ? 29 : kDias[mes - 1];
}

}  // namespace

std::string PeriodoFechamento::AnoMes() const {
  char texto[32];
  // For example, ano 2024 and numeroMes 5 give "202405".
  std::snprintf(texto, sizeof texto, "%04d%02d", ano, numeroMes);
  return texto;
}

std::string MesAnterior(DateTime agora) {
  LocalDateTime hoje = ToLocal(agora);
  int mes = hoje.month - 1, ano = hoje.year;
  // January's previous month is December of the year before: "01/2025" leads to "12/2024".
  if (mes == 0) {
    mes = 12;
    --ano;
  }
  char texto[32];
  std::snprintf(texto, sizeof texto, "%02d/%04d", mes, ano);
  return texto;
}

bool LePeriodoFechamento(const std::string& FMes, PeriodoFechamento& periodo, std::string& recusa) {
  const std::string digitos = OnlyDigits(FMes);
  if (digitos.size() < 6) {
    recusa = "Mês \"" + FMes + "\" sem os dígitos de mês e ano";
    return false;
  }
  // Only the first six digits count, so "05/2024" gives digits "052024", month 5 and year 2024,
  // while "5/2024" has five digits and is refused.
  const int mes = std::stoi(digitos.substr(0, 2));
  const int ano = std::stoi(digitos.substr(2, 4));
  if (mes < 1 || mes > 12 || ano < 1900) {
    recusa = "Mês \"" + FMes + "\" não é um mês válido";
    return false;
  }
  periodo.mes = digitos.substr(0, 2) + "/" + digitos.substr(2, 4);
  periodo.referencia = digitos.substr(0, 6);
  periodo.ano = ano;
  periodo.numeroMes = mes;
  periodo.inicio = FromLocal(ano, mes, 1);
  // The end is 23:59:59.999, so a timestamp in the month's last millisecond still falls inside it.
  periodo.fim = FromLocal(ano, mes, DiasDoMes(ano, mes), 23, 59, 59, 999);
  return true;
}

}  // namespace velkor
