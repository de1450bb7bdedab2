// Library surface, but for DiaSemanaExtenso: no service writes amounts or dates in words; see
// extenso.h.

#include "common/extenso.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

namespace velkor {
namespace {

// Word tables, index 0 unused so that a digit is its own index. The spelling is the one
// the suite's documents have always printed.
constexpr std::array<std::string_view, 10> kUnidades = {
    "", "Um", "Dois", "Três", "Quatro", "Cinco", "Seis", "Sete", "Oito", "Nove"};
// Eleven to nineteen, indexed by the units digit when the tens digit is 1.
constexpr std::array<std::string_view, 10> kOnzeADezenove = {
    "", "Onze", "Doze", "Treze", "Quatorze", "Quinze", "Dezesseis", "Dezessete", "Dezoito",
    "Dezenove"};
constexpr std::array<std::string_view, 10> kDezenas = {
    "", "Dez", "Vinte", "Trinta", "Quarenta", "Cinqüenta", "Sessenta", "Setenta", "Oitenta",
    "Noventa"};
constexpr std::array<std::string_view, 10> kCentenas = {
    "",           "Cento",      "Duzentos",  "Trezentos",  "Quatrocentos",
    "Quinhentos", "Seiscentos", "Setecentos", "Oitocentos", "Novecentos"};

// Day of the month as written in dates, indexed by the day, 1..31.
constexpr std::array<std::string_view, 32> kDias = {
    "",               "Primeiro",       "Dois",           "Treis",
    "Quatro",         "Cinco",          "Seis",           "Sete",
    "Oito",           "Nove",           "Dez",            "Onze",
    "Doze",           "Treze",          "Quatorze",       "Quinze",
    "Dezesseis",      "Dezessete",      "Dezoito",        "Dezenove",
    "Vinte",          "Vinte e Um",     "Vinte e Dois",   "Vinte e Tres",
    "Vinte e Quatro", "Vinte e Cinco",  "Vinte e Seis",   "Vinte e Sete",
    "Vinte e Oito",   "Vinte e Nove",   "Trinta",         "Trinta e Um"};
constexpr std::array<std::string_view, 13> kMeses = {
    "",        "Janeiro",  "Fevereiro", "Março",   "Abril",    "Maio",    "Junho",
    "Julho",   "Agosto",   "Setembro",  "Outubro", "Novembro", "Dezembro"};
// The year that kAnos[0] spells; with its 31 entries, kAnos covers 2000 to 2030.
constexpr int kPrimeiroAnoPorExtenso = 2000;
constexpr std::array<std::string_view, 31> kAnos = {
    "Dois Mil",                "Dois Mil e Um",          "Dois Mil e Dois",
    "Dois Mil e Tres",         "Dois Mil e Quatro",      "Dois Mil e Cinco",
    "Dois Mil e Seis",         "Dois Mil e Sete",        "Dois Mil e Oito",
    "Dois Mil e Nove",         "Dois Mil e Dez",         "Dois Mil e Onze",
    "Dois Mil e Doze",         "Dois Mil e Treze",       "Dois Mil e Quatorze",
    "Dois Mil e Qinze",        "Dois Mil e Dezesseis",   "Dois Mil e Dezessete",
    "Dois Mil e Dezoito",      "Dois Mil e Dezenove",    "Dois Mil e Vinte",
    "Dois Mil e Vinte Um",     "Dois Mil e Vinte Dois",  "Dois Mil e Vinte Três",
    "Dois Mil e Vinte Quatro", "Dois Mil e Vinte Cinco", "Dois Mil e Vinte Seis",
    "Dois Mil e Vinte Sete",   "Dois Mil e Vinte Oito",  "Dois Mil e Vinte Nove",
    "Dois Mil e Trinta"};

constexpr std::array<std::string_view, 7> kDiasDaSemana = {
    "Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"};

// The largest amount Extenso spells, in cents: eight digits, which the formatting below relies on.
constexpr long long kMaiorValorEmCentavos = 99999999;  // 999.999,99

int Digit(char c) { return c - '0'; }

// Joins with " e " and skips empty words, so missing tens or units leave no stray "e": {"Cento",
// "", "Dois"} gives "Cento e Dois".
std::string JoinWithE(const std::vector<std::string_view>& words) {
  std::string text;
  for (std::string_view word : words) {
    if (word.empty()) continue;
    if (!text.empty()) text += " e ";
    text += word;
  }
  return text;
}

// Three digits "htu" in words: "Cento e Vinte e Três", "Cem", "Onze", "" for "000".
std::string TresDigitos(std::string_view htu) {
  int h = Digit(htu[0]), t = Digit(htu[1]), u = Digit(htu[2]);
  std::string_view dezena, unidade;
  // A tens digit of 1 with units 1..9 takes one word from kOnzeADezenove; "110" still gives "Cento
  // e Dez" through kDezenas.
  if (t == 1 && u != 0) {
    unidade = kOnzeADezenove[u];
  } else {
    dezena = kDezenas[t];
    unidade = kUnidades[u];
  }
  std::string_view centena = kCentenas[h];
  // Exactly one hundred is "Cem"; "101" keeps "Cento e Um".
  if (h == 1 && dezena.empty() && unidade.empty()) centena = "Cem";
  return JoinWithE({centena, dezena, unidade});
}

std::string AnoPorExtenso(int year) {
  int index = year - kPrimeiroAnoPorExtenso;
  // Outside the table the year comes back in digits: 2031 gives "2031".
  if (index < 0 || index >= static_cast<int>(kAnos.size())) return std::to_string(year);
  return std::string(kAnos[index]);
}

}  // namespace

std::string Extenso(double amount) {
  if (!std::isfinite(amount) || amount < 0) return {};
  // Rounds to the nearest cent, with halves going away from zero.
  long long cents = std::llround(amount * 100);  // the "000000.00" rounding
  // Amounts that round to zero cents, or go past 999.999,99, give empty text.
  if (cents <= 0 || cents > kMaiorValorEmCentavos) return {};

  char formatted[16];  // "tttuuu.cc" without the point: thousands, units, cents
  // cents is 1..99999999 here, so this is always eight digits: 1500,00 becomes "00150000", split
  // into "001", "500" and "00"; the cents get a leading "0" to fit TresDigitos.
  std::snprintf(formatted, sizeof formatted, "%08lld", cents);
  std::string_view digits(formatted);
  std::string_view grupoMilhar = digits.substr(0, 3), grupoUnidade = digits.substr(3, 3);
  std::string centavosDigitos = "0" + std::string(digits.substr(6, 2));

  std::string milhar = TresDigitos(grupoMilhar);
  std::string unidade = TresDigitos(grupoUnidade);
  std::string centavos = TresDigitos(centavosDigitos);

  std::string result = milhar;
  // Traced for 1500: "Um" + " Mil, e " + "Quinhentos" + " Reais". For 1000 the units group is
  // "000", which gives "Um Mil Reais" with nothing added below.
  if (!milhar.empty()) result += grupoUnidade != "000" ? " Mil, e " : " Mil Reais";
  if (!milhar.empty() || !unidade.empty()) result += unidade;
  // Singular only for exactly one real with no thousands; 1001 gets "Reais".
  if (milhar.empty() && grupoUnidade == "001")
    result += " Real";
  else if (grupoUnidade != "000")
    result += " Reais";

  if (centavos.empty()) return result;
  // With no reais the cents stand alone: 0.01 gives "Um Centavo", and 2.50 gives "Dois Reais, e
  // Cinqüenta Centavos".
  if (!milhar.empty() || !unidade.empty())
    result += ", e " + centavos;
  else
    result = centavos;
  result += centavosDigitos == "001" ? " Centavo" : " Centavos";
  return result;
}

// The date is converted with ToLocal before its day, month and year are read.
std::string DataExtenso(DateTime date) {
  LocalDateTime local = ToLocal(date);
  std::string mesEAno = std::string(kMeses[local.month]) + " de " + AnoPorExtenso(local.year);
  // Day 1 takes its own singular phrase instead of kDias[1].
  if (local.day == 1) return "Ao Primeiro dia do mês de " + mesEAno;
  return "Aos " + std::string(kDias[local.day]) + " dias do mês de " + mesEAno;
}

// Indexes the table by weekday, with 0 giving "Domingo".
std::string DiaSemanaExtenso() { return std::string(kDiasDaSemana[ToLocal(Now()).weekday]); }

}  // namespace velkor
