#include "zip/stream_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/durable_file.h"
#include "common/unique_fd.h"
#include "support/temp_dir.h"
#include "zip/extract.h"
#include "zip/stream_reader.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;

using testing::ReadFileBytes;
using testing::RunShell;
using testing::TempDir;

// Several MiB that compress like a database backup: repeated words mixed with noise.
std::string ComoUmBackup(std::size_t tamanho) {
  const char* palavras[] = {"cliente ", "produto ", "NOTA ", "12345 ", "Rua das Flores ", "\0\1"};
  std::mt19937 random(11);
  std::string bytes;
  while (bytes.size() < tamanho) {
    bytes += palavras[random() % 6];
    bytes.push_back(static_cast<char>(random()));
  }
  bytes.resize(tamanho);
  return bytes;
}

// A pipe whose other end a thread of the test fills with `bytes` (or `zeros` zero bytes).
class Fluxo {
 public:
  explicit Fluxo(std::string bytes, std::uint64_t zeros = 0) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    leitura_.reset(ends[0]);
    escritor_ = std::thread([bytes = std::move(bytes), zeros, fd = ends[1]] {
      UniqueFd escrita(fd);
      auto grava = [&](const char* dados, std::size_t n) {
        for (std::size_t feito = 0; feito < n;) {
          const ssize_t w = ::write(escrita.get(), dados + feito, n - feito);
          if (w <= 0) return;
          feito += static_cast<std::size_t>(w);
        }
      };
      grava(bytes.data(), bytes.size());
      const std::string bloco(1 << 20, '\0');
      for (std::uint64_t falta = zeros; falta > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(falta, bloco.size()));
        grava(bloco.data(), n);
        falta -= n;
      }
    });
  }
  ~Fluxo() { escritor_.join(); }
  int Fd() const { return leitura_.get(); }

 private:
  UniqueFd leitura_;
  std::thread escritor_;
};

// zlib's own raw deflate of the whole at level 6: the size a single compressor reaches.
std::size_t DeflateDeUmaVez(const std::string& bytes) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string saida(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(saida.data());
  z.avail_out = static_cast<uInt>(saida.size());
  deflate(&z, Z_FINISH);
  const std::size_t tamanho = z.total_out;
  deflateEnd(&z);
  return tamanho;
}

// Every reader we rely on takes the archive whole: Info-ZIP, 7-Zip and libzip (which the
// restore uses, its headers checked for consistency).
void LidoPorTodos(const std::string& zip, const std::string& pasta) {
  EXPECT_EQ(RunShell("unzip -tqq '" + zip + "'"), 0) << "unzip";
  EXPECT_EQ(RunShell("7zz t '" + zip + "' >/dev/null"), 0) << "7zz";
  std::vector<std::string> nomes;
  EXPECT_TRUE(ExtraiZip(zip, pasta, false, nomes)) << "libzip";
}

TEST(ZipEmFluxo, EntriesOfAnySizeAreReadBackByEveryReader) {
  struct Caso {
    const char* nome;
    std::string bytes;
  } casos[] = {
      {"vazio", ""},
      {"tres bytes", "abc"},
      {"um bloco exato", ComoUmBackup(256 * 1024)},
      {"muitos blocos", ComoUmBackup(9 << 20)},
  };
  TempDir dir;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const std::string zip = dir / (std::string(c.nome) + ".zip");
    {
      DurableFile arquivo(zip);
      ZipEmFluxo escrita(arquivo.fd());
      Fluxo fluxo(c.bytes);
      const DeflateResumo resumo = escrita.AdicionaFluxo("DADOS.FBK", fluxo.Fd());
      EXPECT_EQ(resumo.lidos, c.bytes.size());
      Fluxo segundo("segunda entrada");
      escrita.AdicionaFluxo("XML.FBK", segundo.Fd());
      escrita.Conclui();
      arquivo.Commit();
    }
    const std::string pasta = dir / (std::string(c.nome) + "/");
    LidoPorTodos(zip, pasta);
    EXPECT_EQ(ReadFileBytes(pasta + "DADOS.FBK"), c.bytes);
    EXPECT_EQ(ReadFileBytes(pasta + "XML.FBK"), "segunda entrada");
  }
}

// The blocks compressed apart join with nearly the ratio of one compressor.
TEST(ZipEmFluxo, TheRatioIsWithinOnePercentOfASingleCompressor) {
  const std::string bytes = ComoUmBackup(16 << 20);
  TempDir dir;
  DurableFile arquivo(dir / "a.zip");
  ZipEmFluxo escrita(arquivo.fd());
  Fluxo fluxo(bytes);
  const DeflateResumo resumo = escrita.AdicionaFluxo("DADOS.FBK", fluxo.Fd());
  const std::size_t unico = DeflateDeUmaVez(bytes);
  EXPECT_LE(resumo.gravados, unico * 101 / 100) << "single compressor: " << unico;
  EXPECT_EQ(resumo.crc, crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                              static_cast<uInt>(bytes.size())));
}

// What a failed entry wrote goes; the archive holds the entries before and after it.
TEST(ZipEmFluxo, ADiscardedEntryLeavesNoTrace) {
  TempDir dir;
  const std::string zip = dir / "a.zip";
  {
    DurableFile arquivo(zip);
    ZipEmFluxo escrita(arquivo.fd());
    Fluxo primeiro("primeira");
    escrita.AdicionaFluxo("UM.FBK", primeiro.Fd());
    Fluxo falho(ComoUmBackup(1 << 20));
    escrita.AdicionaFluxo("DADOS.FBK", falho.Fd());
    escrita.DescartaUltima();
    Fluxo segundo("de novo");
    escrita.AdicionaFluxo("DADOS.FBK", segundo.Fd());
    escrita.Conclui();
    arquivo.Commit();
  }
  LidoPorTodos(zip, dir / "x/");
  EXPECT_EQ(ReadFileBytes(dir / "x/UM.FBK"), "primeira");
  EXPECT_EQ(ReadFileBytes(dir / "x/DADOS.FBK"), "de novo");
  EXPECT_LT(fs::file_size(zip), 1000u);
}

// An entry past 4 GiB takes the Zip64 field in the central directory; the entry after it
// is still found.
TEST(ZipEmFluxo, AnEntryPastFourGibibytesTakesTheZip64Field) {
  constexpr std::uint64_t kZeros = (std::uint64_t(4) << 30) + 12345;
  TempDir dir;
  const std::string zip = dir / "grande.zip";
  {
    DurableFile arquivo(zip);
    ZipEmFluxo escrita(arquivo.fd());
    Fluxo grande("inicio", kZeros);
    EXPECT_EQ(escrita.AdicionaFluxo("DADOS.FBK", grande.Fd()).lidos, kZeros + 6);
    Fluxo pequeno("depois");
    escrita.AdicionaFluxo("XML.FBK", pequeno.Fd());
    escrita.Conclui();
    arquivo.Commit();
  }
  // The records are what is checked: Info-ZIP's listing and libzip (which compares each
  // local header with the central directory) read them without inflating 4 GiB again.
  EXPECT_EQ(RunShell("unzip -Zl '" + zip + "' | grep -q ' 4294979647 '"), 0)
      << "the size as declared";
  ArquivoEmFluxo lido(zip);
  ASSERT_EQ(lido.Entradas().size(), 2u);
  EXPECT_EQ(lido.Entradas()[0].size, kZeros + 6);
  std::string depois;
  lido.Le(1, [&](std::string_view bloco) { depois += bloco; });
  EXPECT_EQ(depois, "depois");
}

}  // namespace
}  // namespace velkor
