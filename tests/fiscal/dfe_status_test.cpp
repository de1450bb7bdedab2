/*
 * Checks three table-driven rules of the fiscal status helpers: the document model read from an
 * access key, which cStat codes fall into each situation list, and how a text setting becomes a
 * TForcarGeracaoTag.
 */
#include "fiscal/dfe_status.h"

#include <gtest/gtest.h>

#include <set>

namespace velkor {
namespace {

// The model is the two characters after the 20-character prefix (state, year-month, CNPJ), so the
// first key gives 65 and the second 55; a key too short to reach both, or with a non-digit there,
// gives 0.
TEST(DFeStatus, DFeTipoFromChaveReadsTheModelDigits) {
  struct Case {
    std::string chave;
    int modelo;
  };
  const Case cases[] = {
      {"53240312345678000190650010000000011000000010", 65},
      {"53240312345678000190550010000000011000000010", 55},
      {"532403123456780001906", 0},  // too short
      {"53240312345678000190", 0},
      {"", 0},
      {"53240312345678000190X50010000000011000000010", 0},
      {"532403123456780001906 0010000000011000000010", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(DFeTipoFromChave(c.chave), c.modelo) << c.chave;
}

TEST(DFeStatus, SituacaoLists) {
  using Rule = bool (*)(int);
  struct Case {
    const char* name;
    Rule rule;
    std::set<int> codes;
  };
  const Case cases[] = {
      {"Processado", DFeSituacaoProcessado,
       {100, 101, 102, 110, 135, 150, 151, 205, 206, 218, 240, 256, 301, 303, 420}},
      {"Autorizado", DFeSituacaoAutorizado, {100, 150}},
      {"Cancelado", DFeSituacaoCancelado, {101}},
      {"Inutilizado", DFeSituacaoInutilizado, {102}},
  };
  // Every code from -1 to 1000 is tried, so each rule must be true for exactly its listed codes
  // and false for all the others.
  for (const Case& c : cases)
    for (int cStat = -1; cStat <= 1000; ++cStat)
      EXPECT_EQ(c.rule(cStat), c.codes.count(cStat) == 1) << c.name << " " << cStat;
}

TEST(DFeStatus, StrToForcarGeracaoTag) {
  using enum TForcarGeracaoTag;
  struct Case {
    const char* text;
    TForcarGeracaoTag mode;
  };
  // Only 0 to 3 name a mode, with surrounding blanks allowed; anything else, including a number
  // that overflows, falls back to fgtNunca.
  const Case cases[] = {
      {"0", fgtNunca},  {"1", fgtSomenteProducao}, {"2", fgtSomenteHomologacao},
      {"3", fgtSempre}, {" 2 ", fgtSomenteHomologacao}, {"", fgtNunca},
      {"abc", fgtNunca}, {"2x", fgtNunca}, {"4", fgtNunca}, {"-1", fgtNunca},
      {"99999999999999999999", fgtNunca},
  };
  for (const Case& c : cases) EXPECT_EQ(StrToForcarGeracaoTag(c.text), c.mode) << c.text;
}

}  // namespace
}  // namespace velkor
