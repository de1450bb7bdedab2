/*
 * Tests the file-name helpers, the 64-bit file size and recursive folder deletion, all inside
 * temporary folders. The name cases are tables of input and expected text run through one helper
 * each. DeleteDirTest builds a tree holding links to a folder, to a file and to nothing outside
 * the tree, then checks that deletion removes the links themselves and never what they point at.
 */
#include "common/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velkor {
namespace {
namespace fs = std::filesystem;

struct TextCase {
  std::string input;
  std::string expected;
};

// Blanks are trimmed from both ends first, then / ? " * : | are removed, so a blank exposed by a
// removal stays: "nota /" gives "nota ".
TEST(Files, CorrectFileNameRemovesEveryForbiddenCharacter) {
  const std::vector<TextCase> cases = {
      {"a/b/c", "abc"},
      {"a?b\"c*d:e|f", "abcdef"},
      {"a||b::c??d**e\"\"f//g", "abcdefg"},
      {"  /nota.txt  ", "nota.txt"},  // trimmed before the removal
      {"nota /", "nota "},            // so a blank freed by the removal stays
      {"Relatório 2026.pdf", "Relatório 2026.pdf"},
      {"", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(CorrectFileName(c.input), c.expected) << c.input;
}

// Slashes and backslashes become '-', control characters and ? * : | " are dropped, and a result
// that is empty or only dots and blanks becomes "_". The text is cut to 255 bytes without
// splitting a UTF-8 character.
TEST(Files, NomeSeguroParaCaminhoNeverLeavesItsParent) {
  const std::string longo(300, 'x');
  std::string acentos;
  // 200 two-byte characters make 400 bytes; a 255-byte cut would split the 128th character, so 254
  // bytes (127 characters) remain.
  for (int i = 0; i < 200; ++i) acentos += "á";  // two bytes each
  const std::vector<TextCase> cases = {
      {"../../etc", "..-..-etc"},
      {"a/b", "a-b"},
      {"/", "-"},
      {"C:\\x", "C-x"},
      {"..\\..\\Windows", "..-..-Windows"},
      {"..", "_"},
      {"...", "_"},
      {".", "_"},
      {" .. ", "_"},
      {"", "_"},
      {"   ", "_"},
      {"\x01\n", "_"},
      {"a\x01"
       "b",
       "ab"},
      {"linha\nquebrada\t\x7f", "linhaquebrada"},
      {"Loja?*:|\"", "Loja"},
      {".oculto", ".oculto"},
      {"Padaria São João Ltda.", "Padaria São João Ltda."},
      {"Açaí & Cia - Matriz (2)", "Açaí & Cia - Matriz (2)"},
      {longo, longo.substr(0, 255)},
      {acentos, acentos.substr(0, 254)},  // not half of the 128th character
  };
  for (const TextCase& c : cases) EXPECT_EQ(NomeSeguroParaCaminho(c.input), c.expected) << c.input;
}

// The part after the last '/' is kept and the first occurrence of its last extension is removed:
// ".xml" goes from "nota.xml.copia.xml", giving "nota.copia.xml". A trailing '/' leaves nothing.
TEST(Files, ExtractFileNameOnlyDropsFolderAndExtension) {
  const std::vector<TextCase> cases = {
      {"/opt/velkor/Exec/Zemor.exe", "Zemor"},
      {"backup.fdb.zip", "backup.fdb"},
      {"/pasta.antiga/LEIAME", "LEIAME"},        // a dot in a folder is no extension
      {"nota.xml.copia.xml", "nota.copia.xml"},  // the first occurrence of the extension goes
      {"/opt/velkor/Exec/", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(ExtractFileNameOnly(c.input), c.expected) << c.input;
}

// The folder is kept and only the text from the last dot of the file part on is dropped.
TEST(Files, NameOnlyDropsOnlyTheExtension) {
  const std::vector<TextCase> cases = {
      {"/opt/velkor/Exec/Zemor.exe", "/opt/velkor/Exec/Zemor"},
      {"backup.fdb.zip", "backup.fdb"},
      {"nota.xml.copia.xml", "nota.xml.copia"},
      {"/pasta.antiga/LEIAME", "/pasta.antiga/LEIAME"},
  };
  for (const TextCase& c : cases) EXPECT_EQ(NameOnly(c.input), c.expected) << c.input;
}

TEST(Files, TamanhoArquivoGivesSixtyFourBitSizes) {
  testing::TempDir dir;
  // The LL keeps the product in 64 bits; 5 GiB is 5368709120, beyond any 32-bit size.
  constexpr std::int64_t kFiveGiB = 5LL * 1024 * 1024 * 1024;
  int fd = open((dir / "grande.fbk").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, kFiveGiB), 0);  // sparse: takes no room on disk
  close(fd);
  testing::WriteFileBytes(dir / "pequeno.txt", "abc");
  testing::WriteFileBytes(dir / "vazio.txt", "");

  EXPECT_EQ(TamanhoArquivo(dir / "grande.fbk"), 5368709120);
  EXPECT_EQ(TamanhoArquivo(dir / "pequeno.txt"), 3);
  EXPECT_EQ(TamanhoArquivo(dir / "vazio.txt"), 0);
  // A missing file gives -1, unlike an empty one, which gives 0.
  EXPECT_EQ(TamanhoArquivo(dir / "nao-existe.txt"), -1);
}

// The fora folder is outside the deleted alvo tree, so its file surviving proves no link was
// followed.
class DeleteDirTest : public ::testing::Test {
 protected:
  // <temp>/alvo holds files, nested folders and links to things outside it.
  void SetUp() override {
    testing::WriteFileBytes(dir_ / "fora/guardado.txt", "fica");
    testing::WriteFileBytes(dir_ / "alvo/a.txt", "a");
    testing::WriteFileBytes(dir_ / "alvo/sub/b.txt", "b");
    testing::WriteFileBytes(dir_ / "alvo/sub/mais/.oculto", "c");
    fs::create_directories(dir_ / "alvo/vazia");
    // The folder link sits two levels down, so a recursive walk meets it and must remove the link
    // instead of descending into fora.
    fs::create_directory_symlink(dir_ / "fora", dir_ / "alvo/sub/link-pasta");
    fs::create_symlink(dir_ / "fora/guardado.txt", dir_ / "alvo/link-arquivo");
    // A dangling link must be removed too, even though following it finds nothing.
    fs::create_symlink(dir_ / "nao-existe", dir_ / "alvo/link-quebrado");
  }

  void ExpectOutsideUntouched() const {
    EXPECT_EQ(testing::ReadFileBytes(dir_ / "fora/guardado.txt"), "fica");
  }

  testing::TempDir dir_;
};

TEST_F(DeleteDirTest, RemovesTheWholeTreeButNothingALinkPointsAt) {
  DeleteDir(dir_ / "alvo");
  // symlink_status keeps a leftover dangling link counting as present, where exists on the path
  // would follow it and report false.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "alvo")));
  ExpectOutsideUntouched();
}

TEST_F(DeleteDirTest, AcceptsATrailingSeparator) {
  DeleteDir(dir_ / "alvo/");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "alvo")));
  ExpectOutsideUntouched();
}

// When the given path is itself a link to a folder, only the link goes and the folder's contents
// stay.
TEST_F(DeleteDirTest, ALinkGivenAsTheFolderIsRemovedItself) {
  fs::create_directory_symlink(dir_ / "fora", dir_ / "atalho");
  DeleteDir(dir_ / "atalho");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "atalho")));
  ExpectOutsideUntouched();
}

TEST_F(DeleteDirTest, MissingFolderOrPlainFileIsLeftAlone) {
  DeleteDir(dir_ / "nao-existe");
  // A path to a regular file is not deleted.
  DeleteDir(dir_ / "fora/guardado.txt");
  ExpectOutsideUntouched();
}

}  // namespace
}  // namespace velkor
