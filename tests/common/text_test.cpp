#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/cipher.h"
#include "fiscal/dfe_status.h"
#include "session/telefone.h"
#include "common/utf8.h"

namespace velkor {
namespace {

using Lines = std::vector<std::string>;

TEST(Text, BooleanAndSimNaoConversions) {
  struct Case {
    std::int64_t value;
    bool asBool;
    const char* simNao;
  };
  for (const Case& c : {Case{1, true, "Sim"}, Case{0, false, "Não"}, Case{2, false, ""},
                        Case{-1, false, ""}}) {
    EXPECT_EQ(IntToBool(c.value), c.asBool) << c.value;
    EXPECT_EQ(IntToBoolean(c.value), c.asBool) << c.value;
    EXPECT_EQ(IntToSimNao(c.value), c.simNao) << c.value;
  }
  EXPECT_EQ(BoolToInt(true), 1);
  EXPECT_EQ(BoolToInt(false), 0);
  EXPECT_EQ(BoolToSimNao(true), "Sim");
  EXPECT_EQ(BoolToSimNao(false), "Não");
}

TEST(Text, CompletaStringWrapsAndPads) {
  struct Case {
    const char* name;
    std::string text, fill;
    std::size_t width;
    bool padRight;
    Lines expected;
  };
  const Case cases[] = {
      {"blank text becomes one dash line", "   ", "-", 5, true, {"-----"}},
      {"empty text becomes one dash line", "", "-", 5, true, {"-----"}},
      {"short text padded right", "abc", "-", 6, true, {"abc---"}},
      {"short text padded left", "abc", "-", 6, false, {"---abc"}},
      {"trailing blanks do not count when padding right", "abc  ", ".", 5, true, {"abc.."}},
      {"leading blanks do not count when padding left", "  abc", ".", 5, false, {"..abc"}},
      {"wraps after blanks", "abc def ghi", ".", 5, true, {"abc..", "def..", "ghi.."}},
      {"a blank right at the width keeps the line full", "ab cd ef", ".", 5, true,
       {"ab cd", "ef..."}},
      {"wraps after hyphens", "ab-cd-ef", ".", 4, true, {"ab-.", "cd-.", "ef.."}},
      {"a longer word stays whole", "abcdefgh ij", ".", 5, true, {"abcdefgh", "ij..."}},
      {"existing line breaks are kept", "ab\r\ncd", "-", 3, true, {"ab-", "cd-"}},
      {"width counts characters, not bytes", "ação", "*", 6, true, {"ação**"}},
      {"the fill text is repeated as a whole", "ab", "=-", 4, true, {"ab=-=-"}},
      {"a line at the width is not padded", "abcde", "-", 5, true, {"abcde"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompletaString(c.text, c.fill, c.width, true, c.padRight), c.expected) << c.name;
}

TEST(Text, CompletaStringGivesTheSameLinesWithOrWithoutLineBreaks) {
  EXPECT_EQ(CompletaString("um texto longo para quebrar", "-", 8, true, true),
            CompletaString("um texto longo para quebrar", "-", 8, false, true));
}

TEST(Text, SplitStringAux) {
  struct Case {
    std::string separator, text;
    int maximum;
    Lines expected;
  };
  const Case cases[] = {
      {"\r\n", "a\r\nb\r\n", 0, {"a", "b", ""}},
      {"\r\n", "a\r\nb\r\n", 1, {"a"}},
      {"\r\n", "a\r\nb\r\n", 2, {"a", "b"}},
      {"\r\n", "a\r\nb\r\n", 9, {"a", "b", ""}},
      {";", ";;x", 0, {"", "", "x"}},
      {";", "sem separador", 0, {"sem separador"}},
      {"", "a;b", 0, {"a;b"}},
      {";", "", 0, {}},
      {";", "a;b", -1, {}},
      {"||", "ação||é||", 0, {"ação", "é", ""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitStringAux(c.separator, c.text, c.maximum), c.expected)
        << "text \"" << c.text << "\" max " << c.maximum;
}

TEST(Text, PadWithZeros) {
  struct Case {
    std::string text;
    std::size_t block;
    std::string expected;
  };
  const std::string thirtyTwo(32, 'x');
  const Case cases[] = {
      {thirtyTwo, 32, thirtyTwo},
      {"", 16, std::string(16, '\0')},
      {"abc", 4, std::string("abc\0", 4)},
      {"abcd", 4, "abcd"},
      {"abcde", 4, std::string("abcde\0\0\0", 8)},
      {"é", 2, std::string("é\0", 3)},  // one character, two bytes
  };
  for (const Case& c : cases)
    EXPECT_EQ(PadWithZeros(c.text, c.block), c.expected) << c.text.size() << "/" << c.block;
}

TEST(Text, WithRet) {
  struct Case {
    std::string text;
    std::size_t length;
    std::string expected;
  };
  const Case cases[] = {
      {"0123456789", 4, "0123..."},
      {"abc", 10, "abc"},
      {"   ", 2, ""},
      {"", 0, ""},
      {"abcdef...", 3, "abcdef..."},
      {"abc", 0, "abc..."},
      {"açãoé", 3, "açã..."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WithRet(c.text, c.length), c.expected) << c.text << " / " << c.length;
}

TEST(Text, NomeFormatado) {
  struct Case {
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"PEDRO LIMA", "Pedro Lima"},
      {"ANA_DOS SANTOS E LIMA", "Ana dos Santos e Lima"},
      {"JOÃO DA SILVA", "João da Silva"},
      {"maria DE souza DO carmo", "Maria de Souza do Carmo"},
      {"ÉRICA DAS NEVES", "Érica das Neves"},
      {"DA SILVA E", "Da Silva E"},  // particles at the edges keep their capital
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(NomeFormatado(c.name), c.expected) << c.name;
}

TEST(Text, SmallHelpers) {
  EXPECT_EQ(OccurrencesOfChar("a,b,,c", U','), 3u);
  EXPECT_EQ(OccurrencesOfChar("ação à vista", U'ã'), 1u);
  EXPECT_EQ(OccurrencesOfChar("", U'a'), 0u);

  EXPECT_EQ(EnumeradoToStr<int>(2, {"um", "dois", "outro dois"}, {1, 2, 2}), "outro dois");
  EXPECT_EQ(EnumeradoToStr<int>(7, {"um"}, {1}), "");

  EXPECT_EQ(JsonTratado("\r\n{\"a\":1}\r\n"), "{\"a\":1}\r\n");
  EXPECT_EQ(JsonTratado("{}"), "{}");

  EXPECT_EQ(QuotedStr("O'Brien"), "'O''Brien'");
  EXPECT_EQ(QuotedStr(""), "''");
}

// Texts arrive from databases, files and the network: none of them may break a function.
TEST(Text, EveryTextFunctionAcceptsAnyText) {
  const std::string inputs[] = {
      "",
      std::string(100000, 'x') + " fim",
      "\xff\xfe",
      "\xc3",  // truncated sequence
      std::string("a\0b", 3),
      "emoji \xF0\x9F\x98\x80 e \xE2\x82\xAC e \xE4\xB8\xAD",
      "\r\n\r\n",
      "   \t  ",
      "___",
  };
  for (const std::string& text : inputs) {
    SCOPED_TRACE(::testing::Message() << "input of " << text.size() << " bytes");
    for (const auto& line : CompletaString(text, "-", 75, true, true))
      EXPECT_TRUE(IsValidUtf8(line));
    CompletaString(text, text, 3, false, false);
    SplitStringAux("\r\n", text, 0);
    SplitStringAux(text, "a\r\nb", 0);
    EXPECT_EQ(Utf8Length(PadWithZeros(text, 16)) % 16, 0u);
    WithRet(text, 4);
    WithRet(text, 0);
    EXPECT_TRUE(IsValidUtf8(NomeFormatado(text)));
    OccurrencesOfChar(text, U'x');
    JsonTratado(text);
    QuotedStr(text);

    FoneNumeroTratado(text, TFoneTipo::fontipWhatsapp, text, text);
    FoneNumeroMascara(text, TFoneTipo::fontipFixo);
    std::string hex = CriptografaByte(text, text);
    EXPECT_EQ(hex.size(), 2 * Utf8Length(text));
    EXPECT_TRUE(IsValidUtf8(DescriptografaByte(text, text)));
    EXPECT_TRUE(IsValidUtf8(DescriptografaByte(text, hex)));
    EXPECT_TRUE(IsValidUtf8(Decrypt(text, text)));
    StrToForcarGeracaoTag(text);
    DFeTipoFromChave(text);
  }
}

}  // namespace
}  // namespace velkor
