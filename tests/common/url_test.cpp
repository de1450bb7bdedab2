#include "common/url.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace velkor {
namespace {

TEST(Url, HexToIntReadsHexadecimalWithOptionalSuffix) {
  struct Case {
    std::string text;
    std::int64_t expected;
  };
  const std::vector<Case> cases = {
      {"1FH", 31},
      {"1fh", 31},  // upper-cased first
      {"FF", 255},
      {"0", 0},
      {"1G", 0},  // one bad character spoils the whole number
      {" 1F", 0},
      {"1FHH", 0},  // only one trailing H is a suffix
      {"H", 0},
      {"", 0},
      {"7FFFFFFFFFFFFFFF", std::numeric_limits<std::int64_t>::max()},
      {"FFFFFFFFFFFFFFFF", -1},
      {"10000000000000001", 1},  // beyond 64 bits the value wraps
  };
  for (const Case& c : cases) EXPECT_EQ(HexToInt(c.text), c.expected) << '"' << c.text << '"';
}

TEST(Url, UrlDecodeTurnsEscapesIntoBytes) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a%20b+c", "a b c"},
      {"%41%42", "AB"},
      {"%2B", "+"},                      // an escaped plus is no blank
      {"%e9", "\xE9"},                   // one byte per escape, whatever case
      {"%C3%A9", "\xC3\xA9"},            // UTF-8 escapes give the UTF-8 letter back
      {"%G1x", std::string("\0x", 2)},   // two characters that are not hex give byte 0
      {"%%41", std::string{'\0', '1'}},  // a percent always takes the next two characters
      {"abc%4", "abc%4"},                // too short to be an escape: copied
      {"abc%", "abc%"},
      {"x%\xC3\xA9", "x%\xC3\xA9"},  // one accented letter is one character, not two
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlDecode(c.text), c.expected) << '"' << c.text << '"';
}

TEST(Url, GetURLFilenameTakesTheDecodedPartAfterTheLastDelimiter) {
  struct Case {
    std::string url;
    std::string delimiter;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"https://repositorio.local/pasta/Arquivo%20Novo.zip", "/", "Arquivo Novo.zip"},
      {"https://repositorio.local/baixa?arquivo=Setup+1.exe", "/=", "Setup 1.exe"},
      {"C:\\Velkor\\Exec\\Zemor.exe", "\\/", "Zemor.exe"},  // any delimiter character counts
      {"https://repositorio.local/pasta/", "/", ""},
      {"SemDelimitador.zip", "/", "SemDelimitador.zip"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetURLFilename(c.url, c.delimiter), c.expected) << c.url << " / " << c.delimiter;
}

TEST(Url, UrlParaLogDropsUserPasswordAndQueryValues) {
  struct Case {
    const char* url;
    const char* log;
  } cases[] = {
      {"https://repo.example/p/Zemor.zip", "https://repo.example/p/Zemor.zip"},
      {"https://maria:s3nh@repo.example/p/Zemor.zip", "https://repo.example/p/Zemor.zip"},
      {"https://maria@repo.example:8443/a@b.zip", "https://repo.example:8443/a@b.zip"},
      {"https://a:b@c@repo.example/", "https://repo.example/"},
      {"https://repo.example/Zemor.zip?token=abc&v=2",
       "https://repo.example/Zemor.zip?token=***&v=***"},
      {"https://repo.example/Zemor.zip?abc", "https://repo.example/Zemor.zip?***"},
      {"https://u:p@repo.example?k=v#frag", "https://repo.example?k=***"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(UrlParaLog(c.url), c.log) << c.url;
}

}  // namespace
}  // namespace velkor
