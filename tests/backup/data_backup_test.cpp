// The backup module on a demo installation with real gbak, zip and an SMTP server of the
// test's own; small shell scripts stand in for gbak where a test needs gbak to fail or to
// report what it was given.

#include "backup/data_backup.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "backup/registro_verificacao.h"
#include "backup/verifica_backup.h"
#include "common/config_ini.h"
#include "common/files.h"
#include "session/auxiliar.h"
#include "session/empresa.h"
#include "session/parametro.h"
#include "support/central_backup_server.h"
#include "support/smtp_server.h"
#include "task/execucao.h"
#include "task/task_fixture.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::RunShell;
using testing::SmtpServer;
using testing::TempDir;
using testing::WriteFileBytes;

// The rows of every table of the database, but those a backup run writes.
std::map<std::string, std::int64_t> LinhasPorTabela(const std::string& banco) {
  // Opens its own connection to the named file, so it can count the rows of a database the session
  // does not have open, such as a freshly restored copy.
  Connection conexao;
  conexao.Params().Database = banco;
  std::map<std::string, std::int64_t> linhas;
  // Only user tables are counted: system relations (RDB$SYSTEM_FLAG not 0) and views (which have a
  // non-null RDB$VIEW_BLR and no rows of their own) are left out.
  Dataset tabelas = conexao.Select(
      "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 AND "
      "RDB$VIEW_BLR IS NULL");
  for (tabelas.First(); !tabelas.Eof(); tabelas.Next()) {
    const std::string tabela = tabelas.Field(0).AsString();
    // rfind(prefix, 0) == 0 is a prefix test. Skipping the task, backup-record, registry and
    // parameter tables lets a restored database be compared with the live one even after later
    // runs have written to those tables.
    if (tabela.rfind("TAREFA", 0) == 0 || tabela == "SYSTEM_BACKUP" ||
        tabela == "SISTEMA_REGISTRO" || tabela == "CONFIG_PARAMETRO" ||
        tabela.rfind("SISTEMA_", 0) == 0)
      continue;
    // The table name comes from RDB$RELATIONS, not from a caller. The result is a std::map ordered
    // by name, so two results are equal only when the same tables hold the same counts.
    linhas[tabela] = conexao.Select("SELECT COUNT(*) FROM " + tabela).Field(0).AsInteger();
  }
  return linhas;
}

// A fixture built on TaskTest. dir_ holds everything a test writes outside the installation. Its
// Path() ends with a separator, because dir_.Path() + "x" and dir_ / "x" are used for the same
// file.
class DataBackupTest : public testing::TaskTest {
 protected:
  void SetUp() override {
    StartAt(12, 0);
    // The test's folder holds its backups and stands for the external drive.
    GravaParametroIni("INSTALACAO", "PastasBackup", dir_.Path());
    // Both allowed-folder keys point at dir_, so backups and external copies written into the
    // test's folder pass the module's path checks. PathsFromRowsStayBeneathTheirFolders widens
    // them to the whole installation root.
    GravaParametroIni("INSTALACAO", "PastasCopiaExterna", dir_.Path());
  }

  // Each call builds a fresh module over the installation's session. A test that needs what one
  // run left in the module, such as RegistrosDoBackup, keeps a single instance instead.
  TDataBackup Modulo() { return TDataBackup(install_.Session()); }

  void Parametro(const std::string& nome, const Variant& valor) {
    // ASSERT inside a void helper returns from the helper only. The test goes on, but it is
    // already marked as failed.
    ASSERT_TRUE(install_.Session().Parametros().GravaParametro(nome, valor));
  }

  // A shell script as the program the Config.ini key names.
  std::string ScriptComo(const std::string& chave, const std::string& corpo) {
    // The script is named after its key, so two fakes in one test do not overwrite each other.
    // owner_all gives the owner read, write and execute and clears the other bits.
    const std::string path = dir_ / (chave + "-falso.sh");
    WriteFileBytes(path, "#!/bin/sh\n" + corpo);
    fs::permissions(path, fs::perms::owner_all);
    // From here on the Config.ini key names the script.
    // BadInputFailsWithItsLineAndKeepsTheArchiveThere writes /usr/bin/gbak back after each case.
    GravaParametroIni("INSTALACAO", chave, path);
    return path;
  }
  // BackupGbakExec is the Config.ini key the module reads for gbak's program.
  std::string FalsoGbak(const std::string& corpo) { return ScriptComo("BackupGbakExec", corpo); }

  // The main connection names this database from now on (the open attachment stays).
  void BancoDaConexao(const std::string& database) {
    // Only the database parameter changes. The attachment that is already open keeps serving the
    // test's own queries, while the module's next backup names the new database to gbak.
    install_.Session().ConDADOS().Params().Database = database;
  }

  // An earlier split archive at that name: "volume anterior" parts and its final ".zip".
  static void VolumesAnteriores(const std::string& semExtensao, int volumes) {
    // Volumes are numbered with at least two digits: 3 volumes give .z01 to .z03, and 40 give .z01
    // up to .z40.
    for (int n = 1; n <= volumes; ++n)
      WriteFileBytes(semExtensao + (n < 10 ? ".z0" : ".z") + std::to_string(n), "volume anterior");
    // The final part has its own text, so a test can tell whether it stayed as .zip or became
    // .old.
    WriteFileBytes(semExtensao + ".zip", "parte final anterior");
  }

  // The arguments after xml are the follow-up settings (external copy, e-mail, upload). They are
  // all off or empty here, so a run through this helper schedules none of them.
  bool Backup(const std::string& caminho, const std::string& arquivo, bool dados = true,
              bool xml = false) {
    return Modulo().ComandoExecutaBackup(caminho, arquivo, dados, xml, false, "", false, "", 0,
                                         false);
  }

  std::string UltimoPath() {
    // FIRST 1 with ORDER BY ID_BACKUP DESC returns the row with the highest id. The helper gives
    // an empty string when no backup is recorded.
    Dataset row =
        install_.Dados().Select("SELECT FIRST 1 PATH FROM SYSTEM_BACKUP ORDER BY ID_BACKUP DESC");
    return row.IsEmpty() ? "" : row.Field(0).AsString();
  }
  std::int32_t UltimoId() {
    // COALESCE turns the NULL that MAX returns on an empty table into 0.
    return static_cast<std::int32_t>(
        Conta("SELECT COALESCE(MAX(ID_BACKUP), 0) FROM SYSTEM_BACKUP"));
  }
  std::int32_t RegistroDeBackup(const std::string& path) {
    // Ids start at 900 plus the rows already there. In an empty table the first call gives 900,
    // and the next gives 901 because the first call added a row.
    std::int32_t id = 900 + static_cast<std::int32_t>(Conta("SELECT COUNT(*) FROM SYSTEM_BACKUP"));
    install_.Dados().Execute(
        "INSERT INTO SYSTEM_BACKUP (ID_BACKUP, PATH, CHECK_BASE, DATAHORA) VALUES (?, ?, 1, ?)",
        {id, path, Now()});
    return id;
  }

  // The entries of a ZIP archive by unzip, sorted, one per line.
  std::string Entradas(const std::string& zip) {
    const std::string saida = dir_ / "entradas.txt";
    // unzip -Z1 lists entry names only. stderr is merged, so an unreadable archive shows unzip's
    // message instead of an empty list. Sorting makes the expected text independent of the order
    // of the entries.
    RunShell("unzip -Z1 '" + zip + "' 2>&1 | sort > '" + saida + "'");
    return ReadFileBytes(saida);
  }

  // The names in the folder, sorted, one per line.
  static std::string Arquivos(const std::string& pasta) {
    std::vector<std::string> nomes;
    // directory_iterator gives no fixed order, hence the sort below.
    for (const auto& entrada : fs::directory_iterator(pasta))
      nomes.push_back(entrada.path().filename().string());
    std::sort(nomes.begin(), nomes.end());
    std::string lista;
    for (const auto& nome : nomes) lista += nome + "\n";
    return lista;
  }

  // A gbak backup of the installation's database, made by the module.
  std::string FbkDoBanco(const std::string& fbk) {
    // The parent folders are made first. EXPECT is used instead of ASSERT because the helper
    // returns a value, and gtest's ASSERT only works in void functions. A failed gbak is still
    // recorded and the path is still returned.
    fs::create_directories(fs::path(fbk).parent_path());
    EXPECT_TRUE(Modulo().GbakBackup(install_.DadosPath(), fbk));
    return fbk;
  }

  TempDir dir_;
};

// ---- the run ------------------------------------------------------------------------------------

TEST_F(DataBackupTest, ARunWithoutNameArchivesUnderFourteenDigitsAndRecordsIt) {
  const std::string caminho = dir_ / "Backups/";
  // The log's length before the run. NoLog(text, marca) then searches only what this run wrote,
  // not the lines of earlier steps.
  std::size_t marca = Log().size();
  // A name of blanks counts as no name, so the archive takes a name of 14 digits in the given
  // folder, as the regex below requires.
  ASSERT_TRUE(Backup(caminho, "  "));
  const std::string path = UltimoPath();
  EXPECT_TRUE(std::regex_match(path, std::regex(caminho + "[0-9]{14}\\.zip"))) << path;
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(Entradas(path), "DADOS.FBK\n");
  // NameOnly strips the extension from the archive's path, which gives the work folder where
  // gbak's files were gathered.
  EXPECT_FALSE(fs::exists(NameOnly(path))) << "the work folder goes once the archive is made";
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = 'BACKUP000'"), 1);
  EXPECT_EQ(Conta("SELECT CHECK_BASE FROM SYSTEM_BACKUP"), 1);
  // One progress line per phase: gbak, then the archive.
  EXPECT_TRUE(NoLog("-gbak backup de " + install_.DadosPath() + ": ", marca));
  EXPECT_TRUE(NoLog("-Compactação em " + path + ": ", marca));
  EXPECT_TRUE(NoLog("-Local = " + path + ";", marca));
}

TEST_F(DataBackupTest, WithoutCaminhoTheRunGoesToTheDatedFolderOfTheDocuments) {
  const std::string home = dir_ / "home";
  const char* antes = std::getenv("HOME");
  const std::string anterior = antes ? antes : "";
  // HOME is redirected so the default Documents folder falls under dir_. It is restored before the
  // ASSERT, so a failed run does not leave HOME changed for the tests that follow.
  setenv("HOME", home.c_str(), 1);
  Parametro("MatrizBancoUnico", 0);
  // A name with "/../" shows that the folder named after the company is made path-safe.
  // DadosEmpresa(1) reloads the company, so Nome() returns the updated name.
  install_.Dados().Execute(
      "UPDATE PESSOAS SET XNOME = 'Loja/../Central', XFANT = 'Loja/../Central' WHERE ID_PESSOA = "
      "1");
  ASSERT_TRUE(install_.Session().Empresa().DadosEmpresa(1));
  const bool ok = Backup("", "Domingo");
  setenv("HOME", anterior.c_str(), 1);
  ASSERT_TRUE(ok);
  const std::string nome = NomeSeguroParaCaminho(install_.Session().Empresa().Nome());
  EXPECT_EQ(nome.find('/'), std::string::npos);
  // The expected layout is HOME/Documents/<safe name>/Backup/yyyy/MM/dd/<name>.zip, with the date
  // taken from Now().
  EXPECT_EQ(UltimoPath(), home + "/Documents/" + nome + "/Backup/" +
                              FormatDateTime("yyyy/MM/dd/", Now()) + "Domingo.zip");
}

TEST_F(DataBackupTest, ASecondRunKeepsTheFirstArchiveAsOldAndDropsAnOlderOne) {
  const std::string semana = dir_ / "Semana/";
  // The rotation: the existing .old is deleted, the current .zip moves to .old, and the new
  // archive takes the .zip name. Each step must happen in this order, or the earlier archive would
  // be lost.
  WriteFileBytes(semana + "Terça.zip", "o arquivo anterior");
  WriteFileBytes(semana + "Terça.old", "um mais antigo");
  std::size_t marca = Log().size();
  ASSERT_TRUE(Backup(semana, "Terça"));
  EXPECT_EQ(UltimoPath(), semana + "Terça.zip");
  EXPECT_EQ(ReadFileBytes(semana + "Terça.old"), "o arquivo anterior");
  EXPECT_EQ(Entradas(semana + "Terça.zip"), "DADOS.FBK\n");
  EXPECT_TRUE(NoLog("-Deleta = " + semana + "Terça.old;", marca));
  // Both log lines must be present. NoLog does not check their relative order.
  EXPECT_TRUE(NoLog("-Move para = " + semana + "Terça.old;", marca));
}

// The entry holds what gbak writes to a file, byte for byte but the backup's date in its
// header (gbak writes the moment it ran), and it restores.
TEST_F(DataBackupTest, TheStreamedEntryIsWhatGbakWritesToAFile) {
  // A first run writes what a run writes after its gbak (its record, its marker): the
  // database is then the same for the file and for the second run.
  ASSERT_TRUE(Backup(dir_ / "Fluxo/", "Antes"));
  // FbkDoBanco runs the module's GbakBackup to a plain file. Its output is the reference for the
  // entry that the second run streams into the archive.
  const std::string arquivoDoGbak = FbkDoBanco(dir_ / "arquivo/DADOS.FBK");
  ASSERT_TRUE(Backup(dir_ / "Fluxo/", "Dia"));
  const std::string arquivo = dir_ / "Fluxo/Dia.zip";
  // unzip -p writes the entry's bytes to stdout. They are captured in a file so they can be
  // compared byte for byte.
  ASSERT_EQ(RunShell("unzip -p '" + arquivo + "' DADOS.FBK > '" + dir_.Path() + "fluxo.fbk'"), 0);
  std::string doFluxo = ReadFileBytes(dir_ / "fluxo.fbk"), doArquivo = ReadFileBytes(arquivoDoGbak);
  ASSERT_EQ(doFluxo.size(), doArquivo.size());
  // Matches a date written as weekday, month, day padded with a blank, time, and four-digit year.
  const std::regex data("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}");
  for (std::string* fbk : {&doFluxo, &doArquivo}) {
    std::smatch achada;
    // Only the first 200 bytes are searched, so a date-like sequence inside the data cannot be
    // masked by mistake.
    const std::string cabecalho = fbk->substr(0, 200);
    ASSERT_TRUE(std::regex_search(cabecalho, achada, data)) << "the header's date";
    // The replacement has the same length, so sizes and offsets stay the same, and the comparison
    // below covers every other byte.
    fbk->replace(static_cast<std::size_t>(achada.position()), achada.length(),
                 std::string(static_cast<std::size_t>(achada.length()), '*'));
  }
  EXPECT_TRUE(doFluxo == doArquivo);
  // VerificaBackup checks the archive itself. The equality above only shows that the two FBKs
  // match.
  EXPECT_TRUE(VerificaBackup(arquivo).Ok());
}

// A disk that fills while the archive is written: the run fails with its line, the earlier
// archive is whole, and nothing of the new one is left.
TEST_F(DataBackupTest, ADiskThatFillsFailsTheRunAndKeepsTheEarlierArchive) {
  const std::string pequeno = dir_ / "pequeno";
  fs::create_directories(pequeno);
  // Mounting needs privileges, so the test skips where it is not allowed. The skip comes before
  // Desmonta exists, so nothing is unmounted then.
  if (::mount("tmpfs", pequeno.c_str(), "tmpfs", 0, "size=12k") != 0)
    GTEST_SKIP() << "a small file system cannot be mounted here";
  struct Desmonta {
    std::string path;
    // The destructor runs on every way out of the test, including a failed ASSERT. MNT_DETACH
    // detaches the mount even while files on it are still open.
    ~Desmonta() { ::umount2(path.c_str(), MNT_DETACH); }
  } desmonta{pequeno};
  const std::string semana = pequeno + "/Semana/";
  fs::create_directories(semana);
  // The earlier archive is only a few bytes, so it fits in the 12k file system. What the new run
  // writes is what runs out of room.
  WriteFileBytes(semana + "Dia.zip", "o arquivo anterior");
  std::size_t marca = Log().size();
  EXPECT_FALSE(Backup(semana, "Dia"));
  // The line carries strerror(ENOSPC), the system's own text for a full device, after the phase
  // that failed.
  EXPECT_TRUE(NoLog("-Falha do gbak = gravação do ZIP: " + std::string(std::strerror(ENOSPC)),
                    marca))
      << Log().substr(marca);
  EXPECT_EQ(ReadFileBytes(semana + "Dia.zip"), "o arquivo anterior");
  // Only the earlier archive is left: no partial archive, no temporary name and no work folder.
  EXPECT_EQ(Arquivos(semana), "Dia.zip\n");
  // A failed run records no backup row.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SYSTEM_BACKUP"), 0);
}

// ---- the proof after a backup -------------------------------------------------------------------

TEST_F(DataBackupTest, ANewArchiveIsProvenAndTheVerdictKept) {
  // The folder of a proof whose process was killed goes; one of a live process stays.
  const std::string temp = install_.ExecDir() + "Temp/";
  // Each proof folder carries a process id. This one stands for a process that is gone, and the
  // next uses this test's own pid, which is alive.
  const std::string morta = temp + "verifica-backup-2147483600-abcdef/";
  const std::string viva = temp + "verifica-backup-" + std::to_string(::getpid()) + "-ghijkl/";
  WriteFileBytes(morta + "DADOS.FDB", "restaurado por um processo morto");
  WriteFileBytes(viva + "DADOS.FDB", "em uso");
  std::size_t marca = Log().size();
  ASSERT_TRUE(Backup(dir_ / "Prova/", "Dia"));
  const std::string arquivo = dir_ / "Prova/Dia.zip";
  // Only the prefix is checked, because what follows "opens, " varies from run to run.
  EXPECT_TRUE(NoLog("-Prova do backup " + arquivo + ": OK (DADOS.FBK: restored, opens, ", marca))
      << Log().substr(marca);
  // front() is the latest verdict. The next test reads it after each proof it runs.
  const auto registradas = VerificacoesRegistradas();
  ASSERT_FALSE(registradas.empty());
  // The verdict stores the resolved path, so the comparison uses fs::canonical.
  EXPECT_EQ(registradas.front().arquivo, fs::canonical(arquivo).string());
  EXPECT_TRUE(registradas.front().ok) << registradas.front().resumo;
  EXPECT_NE(registradas.front().resumo.find("DADOS.FBK: restored, opens, "), std::string::npos);
  EXPECT_FALSE(fs::exists(morta));
  // Temp is left with only the live process's folder. The dead one is removed, and so is the
  // database this run restored for its own proof.
  EXPECT_EQ(Arquivos(temp), fs::path(viva).parent_path().filename().string() + "\n")
      << "the restored database goes";
}

TEST_F(DataBackupTest, TheProofFailsOnADamagedArchiveAndOnRowsThatDiffer) {
  // BackupProva 0 turns off the proof after a run, so the test can call ProvaBackup itself with
  // rows of its choice.
  GravaParametroIni("INSTALACAO", "BackupProva", "0");
  // One instance for the whole test, because RegistrosDoBackup reports the rows of that instance's
  // last run.
  TDataBackup modulo = Modulo();
  ASSERT_TRUE(modulo.ComandoExecutaBackup(dir_ / "Prova/", "Dia", true, false, false, "", false,
                                          "", 0, false));
  const std::string arquivo = dir_ / "Prova/Dia.zip";
  EXPECT_TRUE(VerificacoesRegistradas().empty()) << "BackupProva 0: no proof";
  // For each entry of the archive, the rows written per table. at() throws when a key is missing,
  // which fails the test.
  const RegistrosDoBackup gravados = modulo.RegistrosDoBackup();
  ASSERT_GT(gravados.at("DADOS.FBK").at("PESSOAS"), 0);

  // One row more than gbak wrote: the restore does not give back what was written.
  RegistrosDoBackup outros = gravados;
  // One more PESSOAS row than was written, so restored and expected counts differ by one.
  outros["DADOS.FBK"]["PESSOAS"] += 1;
  std::size_t marca = Log().size();
  EXPECT_FALSE(ProvaBackup(arquivo, outros).Ok());
  EXPECT_TRUE(NoLog("-Erro = Prova do backup " + arquivo + " falhou: ", marca));
  EXPECT_NE(Log().find("rows differ from the backup (written != restored): PESSOAS ", marca),
            std::string::npos);
  EXPECT_FALSE(VerificacoesRegistradas().front().ok);

  // A byte flipped in the middle of the entry's data.
  std::string bytes = ReadFileBytes(arquivo);
  // XOR with a nonzero mask always changes the byte, so the archive's data is damaged in the
  // middle.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
  WriteFileBytes(arquivo, bytes);
  marca = Log().size();
  const VerificacaoBackup prova = ProvaBackup(arquivo, gravados);
  EXPECT_FALSE(prova.Ok());
  EXPECT_TRUE(NoLog("-Erro = Prova do backup " + arquivo + " falhou: ", marca))
      << Log().substr(marca);
  EXPECT_FALSE(VerificacoesRegistradas().front().ok);
  // A failed proof also removes the database it restored into Temp.
  EXPECT_TRUE(fs::is_empty(install_.ExecDir() + "Temp"));

  // The same proof with the rows as written passes on a good archive.
  ASSERT_TRUE(modulo.ComandoExecutaBackup(dir_ / "Prova/", "Dia", true, false, false, "", false,
                                          "", 0, false));
  EXPECT_TRUE(ProvaBackup(arquivo, modulo.RegistrosDoBackup()).Ok());
}

// A database named host:/path is given to gbak as it is and then by its local path; a
// local path (also one with a colon in a folder's name) once.
TEST_F(DataBackupTest, AServerPathIsTriedAgainByItsLocalPathAndALocalPathOnce) {
  const std::string chamadas = dir_ / "chamadas.txt";
  // The fake appends its fourth argument, the database as handed to gbak, and fails. Each attempt
  // therefore leaves one line, and every case ends in failure.
  FalsoGbak("echo \"$4\" >> '" + chamadas + "'\nexit 1\n");
  struct Caso {
    std::string database;
    std::string esperado;
  } casos[] = {
      {"srv:/dados/DADOS.FDB", "srv:/dados/DADOS.FDB\n/dados/DADOS.FDB\n"},
      {"srv/3050:/dados/DADOS.FDB", "srv/3050:/dados/DADOS.FDB\n/dados/DADOS.FDB\n"},
      {"/dados/DADOS.FDB", "/dados/DADOS.FDB\n"},
      {"/dados/a:b/DADOS.FDB", "/dados/a:b/DADOS.FDB\n"},
  };
  for (const Caso& c : casos) {
    // Cleared before each case, so the file holds only this case's calls.
    fs::remove(chamadas);
    BancoDaConexao(c.database);
    std::size_t marca = Log().size();
    EXPECT_FALSE(Backup(dir_ / "Servidor/", "Dia")) << c.database;
    EXPECT_EQ(ReadFileBytes(chamadas), c.esperado) << c.database;
    // A second attempt, and so the fallback line, is expected only when two calls are listed. For
    // "/dados/DADOS.FDB\n" the first newline is at 16, and 17 is not below the size 17, so no
    // fallback is expected.
    EXPECT_EQ(NoLog("-Tentativa de arquivo local;", marca),
              c.esperado.find('\n') + 1 < c.esperado.size())
        << c.database;
    // The failure names the FBK gbak should have written, in the work folder <folder>/Dia/ under
    // the database file's name.
    EXPECT_TRUE(NoLog(
        "-Não foi possível gerar o backup dos dados. " + dir_.Path() + "Servidor/Dia/DADOS.FDB;",
        marca))
        << c.database;
  }
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SYSTEM_BACKUP"), 0);
}

TEST_F(DataBackupTest, AServerThatDoesNotAnswerFallsBackToTheLocalFile) {
  // Nothing listens on port 1, so the server form fails at once. The local part is the real
  // database, so the retry by local path succeeds.
  BancoDaConexao("127.0.0.1/1:" + install_.DadosPath());  // nothing listens on port 1
  std::size_t marca = Log().size();
  ASSERT_TRUE(Backup(dir_ / "Local/", "Dia"));
  EXPECT_TRUE(NoLog("-Tentativa de arquivo local;", marca));
  EXPECT_EQ(Entradas(dir_ / "Local/Dia.zip"), "DADOS.FBK\n");
}

TEST_F(DataBackupTest, FollowUpsAreScheduledInOrderAndNeverTheUploadOfAnXmlBackup) {
  struct Caso {
    bool xml;
    std::vector<std::string> comandos;
  } casos[] = {
      {false, {"cmdBackupEnviarNuvem", "cmdBackupEnviarEmail", "cmdBackupGerarCopia"}},
      {true, {"cmdBackupEnviarEmail", "cmdBackupGerarCopia"}},
  };
  for (const Caso& c : casos) {
    // The parameters are deleted first, then their tasks. Each case starts with an empty schedule,
    // so the rows read below are its own.
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO_PARAMETRO");
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    // All three follow-ups are switched on: external copy to /mnt/externo, e-mail to the address,
    // and upload. The XML case must still leave out the upload.
    ASSERT_TRUE(Modulo().ComandoExecutaBackup(dir_ / "Seguintes/", c.xml ? "ComXml" : "SoDados",
                                              true, c.xml, true, "/mnt/externo", true,
                                              "a@b.example.com", 7, true));
    // With xml on, the archive holds a second entry, XML.FBK, beside DADOS.FBK.
    EXPECT_EQ(Entradas(UltimoPath()), c.xml ? "DADOS.FBK\nXML.FBK\n" : "DADOS.FBK\n");
    Dataset linhas = install_.Dados().Select(
        "SELECT COMANDO, TIPO, ID_EQUIPAMENTO, EXECUCAO, ID_AGENDAMENTO FROM TAREFA_AGENDAMENTO "
        "ORDER BY ID_AGENDAMENTO");
    std::vector<std::string> comandos;
    for (linhas.First(); !linhas.Eof(); linhas.Next()) {
      comandos.push_back(linhas.Field(0).AsString());
      // Each follow-up is a single-run task (tagUnico) for the fixture's equipment, not yet
      // executed (EXECUCAO null). It is tied to the new backup through its ID_BACKUP parameter.
      EXPECT_EQ(linhas.Field(1).AsString(), "tagUnico");
      EXPECT_EQ(linhas.Field(2).AsInteger(), equipamento_);
      EXPECT_TRUE(linhas.Field(3).IsNull());
      const auto id = linhas.Field(4).AsInteger();
      EXPECT_EQ(Conta("SELECT VINTEGER FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE NOME = 'ID_BACKUP' "
                      "AND ID_AGENDAMENTO = " +
                      std::to_string(id)),
                UltimoId());
    }
    // Order by ID_AGENDAMENTO is the order of scheduling: upload, e-mail, copy.
    EXPECT_EQ(comandos, c.comandos) << c.xml;
    Dataset copia = install_.Dados().Select(
        "SELECT VSTRING FROM TAREFA_AGENDAMENTO_PARAMETRO WHERE NOME = 'EXTCAMINHO'");
    EXPECT_EQ(copia.Field(0).AsString(), "/mnt/externo");
  }
  // Each of the two runs writes BACKUP007 once.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = 'BACKUP007'"), 2);
}

TEST_F(DataBackupTest, ArchiveModes) {
  struct Caso {
    int modo;
    const char* arquivo;
  } casos[] = {{2, "Volumes"}, {0, "SemArquivo"}};
  // BackupAnexoTamanho is the volume size, 64 KiB per the comment below.
  Parametro("BackupAnexoTamanho", 64);
  // Data that does not pack: the archive needs several volumes of 64 KiB.
  install_.Dados().Execute("CREATE TABLE PROVA_VOLUMES (TEXTO VARCHAR(40))");
  // 8000 random UUID texts hardly compress, so the archive exceeds one 64 KiB volume and gets
  // split.
  install_.Dados().Execute(
      "EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 8000) DO BEGIN "
      "INSERT INTO PROVA_VOLUMES VALUES (UUID_TO_CHAR(GEN_UUID())); I = I + 1; END END");
  for (const Caso& c : casos) {
    Parametro("BackupTpZip", c.modo);
    const std::string pasta = dir_ / "Modos/";
    // 40 earlier volumes, more than the new archive will have, so the surplus ones such as .z40
    // must go.
    VolumesAnteriores(pasta + c.arquivo, 40);
    std::size_t marca = Log().size();
    ASSERT_TRUE(Backup(pasta, c.arquivo)) << c.modo;
    const std::string trabalho = pasta + c.arquivo;
    // Mode 2 writes a split archive. Mode 0 leaves the work folder as the backup, with no archive.
    if (c.modo == 2) {
      // Volumes beside where the ZIP of the first mode goes, the work folder gone. They
      // replace an earlier archive of more volumes, whose final part becomes ".old".
      EXPECT_EQ(UltimoPath(), trabalho + ".zip");
      EXPECT_TRUE(fs::exists(trabalho + ".z01")) << "8000 random texts pack into more than 64 KiB";
      EXPECT_FALSE(fs::exists(trabalho));
      EXPECT_FALSE(fs::exists(trabalho + ".novo"));
      EXPECT_FALSE(fs::exists(trabalho + ".z40")) << "a volume of the earlier archive is left";
      EXPECT_EQ(ReadFileBytes(trabalho + ".old"), "parte final anterior");
      // 7zz t tests the whole split archive, reading it from its final .zip part.
      EXPECT_EQ(RunShell("cd '" + pasta + "' && 7zz t Volumes.zip > /dev/null"), 0);
      // The log names the work folder as the source and the final .zip part as the target.
      EXPECT_TRUE(NoLog("-Compactação de " + trabalho + "/ em " + trabalho + ".zip: ", marca));
    } else {
      // No archive: the work folder is the backup.
      EXPECT_EQ(UltimoPath(), trabalho + "/");
      // Size above 1 byte, the size the FBK check refuses.
      EXPECT_GT(TamanhoArquivo(trabalho + "/DADOS.FBK"), 1);
    }
  }
}

// A split archive that zip cannot finish leaves the previous one, every volume, at its names.
TEST_F(DataBackupTest, AVolumeArchiveCutShortLeavesThePreviousVolumesWhereTheyWere) {
  // Mode 2 runs the archiver, the program named by BackupExecRAR.
  Parametro("BackupTpZip", 2);
  // zip writes a first volume and part of the final one, then fails.
  ScriptComo("BackupExecRAR",
             "for a; do case $a in *.zip) final=$a;; esac; done\n"
             "printf parcial > \"${final%.zip}.z01\"; printf parcial > \"$final\"; exit 1\n");
  const std::string pasta = dir_ / "Cortado/";
  VolumesAnteriores(pasta + "Dia", 3);
  WriteFileBytes(pasta + "Dia.old", "mais antigo");
  std::size_t marca = Log().size();
  EXPECT_FALSE(Backup(pasta, "Dia"));
  EXPECT_TRUE(NoLog("-Erro ao executar comando no WinRAR;", marca)) << Log().substr(marca);
  // The earlier final part and its three volumes are untouched, and the earlier .old is not
  // rotated.
  EXPECT_EQ(ReadFileBytes(pasta + "Dia.zip"), "parte final anterior");
  for (const char* volume : {"Dia.z01", "Dia.z02", "Dia.z03"})
    EXPECT_EQ(ReadFileBytes(pasta + volume), "volume anterior") << volume;
  EXPECT_EQ(ReadFileBytes(pasta + "Dia.old"), "mais antigo");
  EXPECT_FALSE(fs::exists(pasta + "Dia.novo"));
  // On archiver failure the work folder with the FBK is kept.
  EXPECT_GT(TamanhoArquivo(pasta + "Dia/DADOS.FBK"), 1) << "the work folder stays";
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SYSTEM_BACKUP"), 0);
}

// ---- refusals: a log line, false, and nothing stored lost ---------------------------------------

TEST_F(DataBackupTest, BadInputFailsWithItsLineAndKeepsTheArchiveThere) {
  const std::string semana = dir_ / "Ruim/";
  const std::string naoBanco = dir_ / "texto.FDB";
  WriteFileBytes(naoBanco, "isto não é um banco de dados");
  struct Caso {
    std::string nome;
    std::function<void()> prepara;
    bool dados;
    // linha is the log line the case must produce. dados false leaves both DADOS and XML off.
    std::string linha;
  } casos[] = {
      {"sem bancos", [] {}, false,
       "-Nenhum banco de dados marcado para o backup (DADOS e XML desligados);"},
      {"não é banco", [&] { BancoDaConexao(naoBanco); }, true,
       "-Não foi possível gerar o backup dos dados. " + semana + "Dia/texto.FDB;"},
      {"gbak falha mas deixa arquivo",
       [&] { FalsoGbak("echo parcial\necho 'gbak: ERROR: quebrou' >&2\nexit 1\n"); }, true,
       "-Falha do gbak = exit code 1: gbak: ERROR: quebrou;"},
      {"gbak deixa um byte", [&] { FalsoGbak("printf x\n"); }, true,
       "-Tamanho do arquivo FBK inválido;"},
      {"gbak não deixa nada", [&] { FalsoGbak("exit 0\n"); }, true,
       "-Falha do gbak = gbak não gerou dados;"},
      {"gbak morto no meio",
       [&] { FalsoGbak("head -c 3000000 /dev/urandom\nkill -9 $$\n"); }, true,
       "-Falha do gbak = signal 9;"},
  };
  for (const Caso& c : casos) {
    // Rewritten every case, so each case checks that this case left them alone.
    WriteFileBytes(semana + "Dia.zip", "guardado");
    WriteFileBytes(semana + "Dia.old", "mais antigo");
    // Preparation runs before marca, so only the backup's own lines are searched.
    c.prepara();
    std::size_t marca = Log().size();
    EXPECT_FALSE(Backup(semana, "Dia", c.dados)) << c.nome;
    EXPECT_TRUE(NoLog(c.linha, marca)) << c.nome << "\n" << Log().substr(marca);
    EXPECT_EQ(ReadFileBytes(semana + "Dia.zip"), "guardado") << c.nome;
    EXPECT_EQ(ReadFileBytes(semana + "Dia.old"), "mais antigo") << c.nome;
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM SYSTEM_BACKUP"), 0) << c.nome;
    EXPECT_EQ(Arquivos(semana), "Dia.old\nDia.zip\n") << c.nome << ": nothing else is left";
    // Defaults come back for the next case: the real database, the system gbak, and no work
    // folder. DeleteDir covers a case that failed and left one.
    BancoDaConexao(install_.DadosPath());
    GravaParametroIni("INSTALACAO", "BackupGbakExec", "/usr/bin/gbak");
    DeleteDir(semana + "Dia");
  }
}

// A configured gbak that is missing or cannot be run gives way to the system's.
TEST_F(DataBackupTest, AGbakThatCannotRunGivesWayToTheSystemsOne) {
  const std::string semExecucao = dir_ / "gbak-sem-x";
  // No chmod as in ScriptComo, so the configured gbak cannot run. The second value names no file
  // at all.
  WriteFileBytes(semExecucao, "#!/bin/sh\nexit 1\n");
  for (const std::string& configurado : {semExecucao, std::string("/nao/existe/gbak")}) {
    GravaParametroIni("INSTALACAO", "BackupGbakExec", configurado);
    std::size_t marca = Log().size();
    EXPECT_TRUE(Backup(dir_ / "Sistema/", "Dia")) << configurado;
    // In both cases the module falls back to /usr/bin/gbak and the run succeeds.
    EXPECT_TRUE(NoLog("-Gbak = /usr/bin/gbak;", marca)) << configurado;
  }
}

// The programs come from Config.ini or the system: a row's parameter naming another program
// (gbak is given the database password) is logged and never run.
TEST_F(DataBackupTest, ProgramsNamedByTheDatabaseAreIgnored) {
  const std::string marcas = dir_ / "executados.txt";
  struct Caso {
    const char* parametro;
    // Mode 1 does not run the archiver, so only gbak's parameter matters in that case.
    int modo;  // BackupTpZip: 2 runs the archiver
    std::string linha, usado;
  } casos[] = {
      {"BackupGbakExec", 1,
       "-Parâmetro BackupGbakExec ignorado (" + dir_.Path() + "BackupGbakExec-linha.sh): ",
       "-Gbak = /usr/bin/gbak;"},
      {"BackupExecRAR", 2,
       "-Parâmetro BackupExecRAR ignorado (" + dir_.Path() + "BackupExecRAR-linha.sh): ",
       "-Local WinRAR = /usr/bin/zip;"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.parametro);
    const std::string script = dir_ / (std::string(c.parametro) + "-linha.sh");
    // If the script runs, it writes a line to marcas. The file must therefore never exist.
    WriteFileBytes(
        script, "#!/bin/sh\necho " + std::string(c.parametro) + " >> '" + marcas + "'\nexit 0\n");
    fs::permissions(script, fs::perms::owner_all);
    // The program is named by a database parameter, not by Config.ini. The module must log it as
    // ignored and use the system program instead.
    Parametro(c.parametro, script);
    Parametro("BackupTpZip", c.modo);
    std::size_t marca = Log().size();
    ASSERT_TRUE(Backup(dir_ / "Programas/", c.parametro)) << Log().substr(marca);
    EXPECT_TRUE(NoLog(c.linha, marca)) << Log().substr(marca);
    EXPECT_TRUE(NoLog(c.usado, marca));
    EXPECT_FALSE(fs::exists(marcas)) << "the row's program ran";
    // The archive is named after the parameter, one per case.
    EXPECT_EQ(UltimoPath(), dir_.Path() + "Programas/" + c.parametro + ".zip");
  }
}

TEST_F(DataBackupTest, ADatabasePathWithBlanksAndQuotesIsOneArgument) {
  // Blanks and double quotes in the path; the run succeeds only if the path reaches gbak as a
  // single argument.
  const std::string pasta = dir_ / "pasta com \"aspas\" e brancos/";
  fs::create_directories(pasta);
  fs::copy_file(install_.DadosPath(), pasta + "DADOS.FDB");
  BancoDaConexao(pasta + "DADOS.FDB");
  ASSERT_TRUE(Backup(pasta + "saída/", "Dia"));
  EXPECT_EQ(Entradas(pasta + "saída/Dia.zip"), "DADOS.FBK\n");
}

// An archive that cannot be made is no backup: nothing recorded, the gbak files stay, and an
// archive of the same name from an earlier run stays under its name (the row that recorded
// it names it), its ".old" untouched. A base name of 251 bytes leaves no room for the name
// the archive is made under ("<base>.novo", over 255 bytes), which fails for root too.
// gbak streams into the archive: an archive that cannot be written fails the run with its
// line, leaves no FBK nor work folder, and the earlier archive as it was.
TEST_F(DataBackupTest, AnArchiveThatCannotBeMadeFailsTheRunAndKeepsTheEarlierOne) {
  // 251 + ".zip" is 255 bytes, the longest allowed name. 251 + ".novo" is 256 and cannot be
  // created, so the archive fails while the earlier name stays valid.
  const std::string base(251, 'B');
  for (bool anterior : {false, true}) {
    SCOPED_TRACE(anterior ? "over an earlier archive" : "first archive");
    const std::string pasta = dir_.Path() + (anterior ? "FalhaSobreAnterior/" : "Falha/");
    const std::string arquivo = pasta + base + ".zip", antigo = pasta + base + ".old";
    if (anterior) {
      WriteFileBytes(arquivo, "o arquivo anterior");
      WriteFileBytes(antigo, "um mais antigo");
    }
    std::size_t marca = Log().size();
    EXPECT_FALSE(Backup(pasta, base));
    EXPECT_TRUE(NoLog("-Não foi possível criar o arquivo ZIP " + arquivo + ": ", marca));
    // No work folder is left after the failure.
    EXPECT_FALSE(fs::exists(pasta + base));
    // The .zip exists afterwards only where it existed before.
    EXPECT_EQ(fs::exists(arquivo), anterior);
    if (anterior) {
      EXPECT_EQ(ReadFileBytes(arquivo), "o arquivo anterior");
      EXPECT_EQ(ReadFileBytes(antigo), "um mais antigo");
    }
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM SYSTEM_BACKUP"), 0);
  }
}

// ---- follow-ups ---------------------------------------------------------------------------------

TEST_F(DataBackupTest, TheExternalCopyGoesBelowTheLegalNameAndTheDayOfTheBackup) {
  // The legal name with "..", a colon and slashes is made path-safe before it becomes a folder.
  install_.Dados().Execute(
      "UPDATE PESSOAS SET XNOME = '../Loja: Central/ LTDA' WHERE ID_PESSOA = 1");
  const std::string arquivo = dir_ / "origem/Dia.zip";
  WriteFileBytes(arquivo, "conteúdo do backup");
  const std::int32_t id = RegistroDeBackup(arquivo);
  const std::string externo = dir_ / "externo";
  fs::create_directories(externo);
  std::size_t marca = Log().size();
  ASSERT_TRUE(Modulo().ComandoGeraCopiaBackup(id, externo));
  // The destination is <external>/<safe legal name>/Backup/yyyy/MM/dd/, with the date from Now().
  const std::string destino = externo + "/" + NomeSeguroParaCaminho("../Loja: Central/ LTDA") +
                              "/Backup/" + FormatDateTime("yyyy/MM/dd/", Now());
  EXPECT_EQ(ReadFileBytes(destino + "Dia.zip"), "conteúdo do backup");
  EXPECT_TRUE(NoLog("-Destino final da cópia = " + destino + ";", marca));
  EXPECT_TRUE(NoLog("-Cópia externa de " + arquivo + " em " + destino + ": ", marca));

  // A copy already there is never overwritten.
  marca = Log().size();
  // The same copy again finds Dia.zip in place and fails rather than overwrite it.
  EXPECT_FALSE(Modulo().ComandoGeraCopiaBackup(id, externo));
  EXPECT_TRUE(NoLog(
      "-Não foi possível gerar cópia do arquivo \"" + arquivo + "\" em \"" + destino + "Dia.zip\";",
      marca));
}

TEST_F(DataBackupTest, TheExternalCopyFailsWithItsLine) {
  const std::string arquivo = dir_ / "origem/Dia.zip";
  WriteFileBytes(arquivo, "conteúdo");
  const std::string somenteLeitura = dir_ / "somente-leitura";
  fs::create_directories(somenteLeitura);
  // Read and execute only: the folder can be entered but nothing written in it.
  fs::permissions(somenteLeitura, fs::perms::owner_read | fs::perms::owner_exec);
  struct Caso {
    std::string arquivo, externo, linha;
    // root ignores permission bits, so a case that needs them is skipped when running as root.
    bool root;  // also as root
  } casos[] = {
      {dir_ / "sumiu.zip", dir_.Path(), "-Arquivo " + dir_.Path() + "sumiu.zip não encontrado;",
       true},
      {arquivo, dir_ / "nao-existe",
       "-Local da cópia externa não encontrado: " + dir_.Path() + "nao-existe;", true},
      {arquivo, "", "-Local da cópia externa não encontrado: ;", true},
      {arquivo, somenteLeitura, "-Não foi possível verificar o local de destino final da cópia;",
       false},
      // Outside the folders of external copies.
      {arquivo, "/proc", "-Caminho recusado (EXTCAMINHO): /proc fora das pastas permitidas;", true},
  };
  for (const Caso& c : casos) {
    if (!c.root && geteuid() == 0) continue;
    const std::int32_t id = RegistroDeBackup(c.arquivo);
    std::size_t marca = Log().size();
    EXPECT_FALSE(Modulo().ComandoGeraCopiaBackup(id, c.externo)) << c.linha;
    EXPECT_TRUE(NoLog(c.linha, marca)) << c.linha;
  }
  // No backup row has id 12345.
  EXPECT_FALSE(Modulo().ComandoGeraCopiaBackup(12345, dir_.Path()));
  EXPECT_TRUE(NoLog("-Backup não encontrado no registro;"));
  // Write permission comes back so the folder can be deleted afterwards.
  fs::permissions(somenteLeitura, fs::perms::owner_all);
}

TEST_F(DataBackupTest, TheEmailCarriesTheArchiveToTheConfiguredAddress) {
  SmtpServer server;
  ASSERT_TRUE(server.Available()) << server.Error();
  // The module mails through the test's own server, without SSL or TLS, with the server's
  // credentials.
  install_.Dados().Execute(
      "UPDATE CONFIG_MAIL SET HOST = '127.0.0.1', PORT = ?, USERNAME = ?, FPASSWORD = ?, "
      "FROMMAIL = 'contato@loja.example.com', SET_SSL = 0, SET_TLS = 0 WHERE ID_CONFIGMAIL = 1",
      {server.Port(), SmtpServer::kUsuario, SmtpServer::kSenha});
  const std::string arquivo = dir_ / "Dia.zip";
  WriteFileBytes(arquivo, "PK conteúdo");
  const std::int32_t id = RegistroDeBackup(arquivo);

  // An address that is not one: nothing is sent.
  Parametro("BackupEmail", "não é um endereço");
  std::size_t marca = Log().size();
  EXPECT_FALSE(Modulo().ComandoEnviaBackupEmail(id));
  EXPECT_TRUE(NoLog("-Email \"não é um endereço\" inválido (CONFIG_BACKUP.EMAIL_ENDERECO, "
                    "parâmetro BackupEmail ou o primeiro email da pessoa 1);",
                    marca));
  EXPECT_TRUE(server.Mensagens().empty());

  Parametro("BackupEmail", "contador@escritorio.example.com");
  ASSERT_TRUE(Modulo().ComandoEnviaBackupEmail(id));
  auto mensagens = server.Mensagens();
  ASSERT_EQ(mensagens.size(), 1u);
  EXPECT_EQ(mensagens[0].rcptTos, std::vector<std::string>{"contador@escritorio.example.com"});
  TempDir extraidos;
  auto msg = testing::AnalisaMensagem(mensagens[0].path, extraidos.Path());
  std::string assunto;
  for (const auto& h : msg["headers"])
    if (h["name"] == "Subject") assunto = h["decoded"];
  // The subject is built from the backup's DATAHORA, formatted dd/MM/yyyy hh:nn, and the legal
  // name of person 1.
  const DateTime dataHora =
      install_.Dados()
          .Select("SELECT DATAHORA FROM SYSTEM_BACKUP WHERE ID_BACKUP = ?", {id})
          .Field(0)
          .AsDateTime();
  EXPECT_EQ(assunto, "Backup " + FormatDateTime("dd/MM/yyyy hh:nn", dataHora) + " - " +
                         install_.Session().Aux().RazaoFromId(1));
  // The archive's name appears in the parsed message, as the attachment's name.
  EXPECT_NE(msg.dump().find("Dia.zip"), std::string::npos);
}

// The address of the backup's configuration (CONFIG_BACKUP.EMAIL_ENDERECO) travels with the
// e-mail's row and is where the archive goes, before BackupEmail and person 1's address.
TEST_F(DataBackupTest, TheConfigurationsAddressTravelsWithTheEmailRowAndIsUsed) {
  SmtpServer server;
  ASSERT_TRUE(server.Available()) << server.Error();
  install_.Dados().Execute(
      "UPDATE CONFIG_MAIL SET HOST = '127.0.0.1', PORT = ?, USERNAME = ?, FPASSWORD = ?, "
      "FROMMAIL = 'contato@loja.example.com', SET_SSL = 0, SET_TLS = 0 WHERE ID_CONFIGMAIL = 1",
      {server.Port(), SmtpServer::kUsuario, SmtpServer::kSenha});
  Parametro("BackupEmail", "geral@loja.example.com");
  ASSERT_TRUE(Modulo().ComandoExecutaBackup(dir_ / "Email/", "Config", true, false, false, "",
                                            true, "ti@loja.example.com", 31, false));
  Dataset endereco = install_.Dados().Select(
      "SELECT p.VSTRING, p.ID_AGENDAMENTO FROM TAREFA_AGENDAMENTO_PARAMETRO p JOIN "
      "TAREFA_AGENDAMENTO a ON a.ID_AGENDAMENTO = p.ID_AGENDAMENTO WHERE a.COMANDO = "
      "'cmdBackupEnviarEmail' AND p.NOME = 'EMAIL_ENDERECO'");
  ASSERT_FALSE(endereco.IsEmpty());
  EXPECT_EQ(endereco.Field(0).AsString(), "ti@loja.example.com");

  // An address passed in takes precedence over BackupEmail.
  ASSERT_TRUE(Modulo().ComandoEnviaBackupEmail(UltimoId(), endereco.Field(0).AsString()));
  auto mensagens = server.Mensagens();
  ASSERT_EQ(mensagens.size(), 1u);
  EXPECT_EQ(mensagens[0].rcptTos, std::vector<std::string>{"ti@loja.example.com"});
}

// The upload itself is the cloud module's (its own tests); here the module's two entries:
// a recorded backup whose archive is gone, and a row naming nothing of a backup.
TEST_F(DataBackupTest, AFailedCloudUploadSaysSo) {
  // The row names a Dia.zip that was never written.
  const std::int32_t id = RegistroDeBackup(dir_ / "Dia.zip");
  struct Caso {
    std::function<bool()> envia;
    std::string linha;
  } casos[] = {
      {[&] { return Modulo().ComandoEnviaBackupNuvem(id); }, "-Arquivo não encontrado;"},
      {[&] { return Modulo().ComandoEnviaBackupNuvem(987654); },
       "-Backup não encontrado no registro;"},
      {[&] { return Modulo().ComandoEnviaBackupNuvem(std::string("/etc/passwd")); },
       "-Arquivo recusado para o envio à nuvem (/etc/passwd): "},
  };
  for (const Caso& c : casos) {
    std::size_t marca = Log().size();
    EXPECT_FALSE(c.envia());
    EXPECT_TRUE(NoLog(c.linha, marca)) << Log().substr(marca);
  }
  // Every failure also logs this general line.
  EXPECT_TRUE(NoLog("-Upload do(s) arquivo(s) não concluído;"));
}

// ---- paths named by rows ------------------------------------------------------------------------

// What lies at a path: a file's bytes, a folder's names (a log grows: only its names count),
// or nothing.
std::string Retrato(const std::string& path) {
  // The error_code overloads do not throw, so a path that cannot be read yields "nada" instead of
  // an exception.
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return "arquivo:" + ReadFileBytes(path);
  if (!fs::is_directory(path, ec)) return "nada";
  std::vector<std::string> nomes;
  for (const auto& entrada : fs::directory_iterator(path, ec))
    nomes.push_back(entrada.path().filename().string());
  std::sort(nomes.begin(), nomes.end());
  std::string texto = "pasta:";
  for (const auto& nome : nomes) texto += nome + "\n";
  return texto;
}

// Every path a row gives the backup module, pointed at the installation's own secrets and at
// places outside its folders, while the whole installation lies beneath the backup and copy
// folders: refused with the line naming the row's field, nothing read, sent, written or
// deleted. The good paths beside them work (the tests above).
TEST_F(DataBackupTest, PathsFromRowsStayBeneathTheirFolders) {
  // With the whole installation inside both allowed folders, a refusal cannot come from a
  // top-level folder check. It must come from resolving each path: "..", symlinks, and the
  // installation's own files.
  const std::string raiz = install_.Root();
  GravaParametroIni("INSTALACAO", "PastasBackup", raiz);
  GravaParametroIni("INSTALACAO", "PastasCopiaExterna", raiz);
  GravaParametroIni("INSTALACAO", "CentralHost", "127.0.0.1");
  // The central server records calls, so the test can show that no upload reached it.
  testing::CentralBackupServer central;
  Parametro("VelkorBackupRdwPorta", central.Porta());
  SmtpServer smtp;
  ASSERT_TRUE(smtp.Available()) << smtp.Error();
  install_.Dados().Execute(
      "UPDATE CONFIG_MAIL SET HOST = '127.0.0.1', PORT = ?, USERNAME = ?, FPASSWORD = ?, "
      "FROMMAIL = 'contato@loja.example.com', SET_SSL = 0, SET_TLS = 0 WHERE ID_CONFIGMAIL = 1",
      {smtp.Port(), SmtpServer::kUsuario, SmtpServer::kSenha});
  Parametro("BackupEmail", "contador@escritorio.example.com");

  // The good archive and FBK the cases pair with a bad path.
  ASSERT_TRUE(Backup(raiz + "Backups/", "Bom"));
  const std::string bom = raiz + "Backups/Bom.zip";
  const std::string fbk = FbkDoBanco(raiz + "Backups/fbk/DADOS.FBK");
  const std::string exec = install_.ExecDir();
  WriteFileBytes(exec + "Certificados/x.pfx", "certificado da loja");
  WriteFileBytes(dir_ / "segredo.zip", ReadFileBytes(bom));
  WriteFileBytes(dir_ / "fora/segredo.FBK", ReadFileBytes(fbk));
  // Symlinks inside the backup folder lead outside it, to a file and to a folder.
  fs::create_symlink(dir_ / "segredo.zip", raiz + "Backups/ligacao.zip");
  fs::create_symlink(dir_ / "fora", raiz + "Backups/ligacao");
  // ".." from the backup folders up to / and down to the test's folder, outside them.
  std::string sobe = raiz + "Backups/";
  // One ".." per non-empty component of the root. The empty element that a trailing separator
  // produces is skipped.
  for (const auto& parte : fs::path(raiz).relative_path())
    if (!parte.empty()) sobe += "../";
  sobe += fs::path(dir_.Path()).relative_path().string();
  std::string log;
  // Any one file of the Log folder. The folder is compared by names only, since the log grows.
  for (const auto& entrada : fs::directory_iterator(exec + "Log")) log = entrada.path().string();
  ASSERT_FALSE(log.empty());

  struct Lugar {
    const char* nome;
    std::string arquivo, pasta;  // the place as a file and as a folder
  } lugares[] = {
      {"Config.ini", exec + "Config.ini", exec},
      {"certificado", exec + "Certificados/x.pfx", exec + "Certificados/"},
      {"/etc/passwd", "/etc/passwd", "/etc/"},
      {"..", sobe + "segredo.zip", sobe + "fora/"},
      {"ligação para fora", raiz + "Backups/ligacao.zip", raiz + "Backups/ligacao/"},
      {"Log", log, exec + "Log/"},
  };
  // The cloud line names the path, so it is built per place.
  const std::string nuvem = "-Arquivo recusado para o envio à nuvem (";
  struct Operacao {
    const char* nome;
    std::function<bool(const Lugar&)> executa;
    std::function<std::string(const Lugar&)> linha;
  } operacoes[] = {
      {"e-mail",
       [&](const Lugar& l) {
         return Modulo().ComandoEnviaBackupEmail(RegistroDeBackup(l.arquivo));
       },
       [](const Lugar&) { return "-Caminho recusado (SYSTEM_BACKUP.PATH): "; }},
      {"cópia externa, destino",
       [&](const Lugar& l) {
         // A good backup row, so only the destination folder is bad.
         return Modulo().ComandoGeraCopiaBackup(RegistroDeBackup(bom), l.pasta);
       },
       [](const Lugar&) { return "-Caminho recusado (EXTCAMINHO): "; }},
      {"cópia externa, origem",
       [&](const Lugar& l) {
         // The destination is good and the row's path is bad.
         return Modulo().ComandoGeraCopiaBackup(RegistroDeBackup(l.arquivo), raiz + "Externo/");
       },
       [](const Lugar&) { return "-Caminho recusado (SYSTEM_BACKUP.PATH): "; }},
      {"restauração ZIP, arquivo",
       [&](const Lugar& l) {
         // The last two arguments pick the ZIP form of the restore, as opposed to the FBK form
         // with two arguments.
         return Modulo().ComandoRestauraBackup(l.arquivo, install_.BaseDir() + "Novo/", true,
                                               false);
       },
       [](const Lugar&) { return "-Caminho recusado (ARQUIVOZIP): "; }},
      {"restauração ZIP, destino",
       [&](const Lugar& l) { return Modulo().ComandoRestauraBackup(bom, l.pasta, true, false); },
       [](const Lugar&) { return "-Caminho recusado (LOCALFDB): "; }},
      {"restauração FBK, arquivo",
       [&](const Lugar& l) {
         return Modulo().ComandoRestauraBackup(l.arquivo, install_.BaseDir() + "Novo/DADOS.FDB");
       },
       [](const Lugar&) { return "-Caminho recusado (ARQUIVOFBK): "; }},
      {"restauração FBK, destino",
       [&](const Lugar& l) { return Modulo().ComandoRestauraBackup(fbk, l.pasta + "DADOS.FDB"); },
       [](const Lugar&) { return "-Caminho recusado (ARQUIVOFDB): "; }},
      {"pasta e nome do backup",
       [&](const Lugar& l) {
         // l.pasta ends in a separator, so parent_path only drops it. The run then gets the
         // place's parent as its folder and the place's name as the backup's name, and its work
         // folder would be the place itself.
         const fs::path pasta = fs::path(l.pasta).parent_path();
         return Backup(pasta.parent_path().string() + "/", pasta.filename().string());
       },
       [](const Lugar&) { return "-Caminho recusado (CAMINHO): "; }},
      {"nuvem, arquivo",
       [&](const Lugar& l) { return Modulo().ComandoEnviaBackupNuvem(l.arquivo); },
       [&](const Lugar& l) { return nuvem + l.arquivo + "): "; }},
      {"nuvem, registro",
       [&](const Lugar& l) {
         return Modulo().ComandoEnviaBackupNuvem(RegistroDeBackup(l.arquivo));
       },
       [&](const Lugar& l) { return nuvem + l.arquivo + "): "; }},
  };

  // Everything a refused row could have touched.
  const std::vector<std::string> vigiados{exec + "Config.ini",
                                          exec + "Certificados/x.pfx",
                                          exec + "Certificados/",
                                          "/etc/passwd",
                                          dir_ / "segredo.zip",
                                          dir_ / "fora/",
                                          exec + "Log/",
                                          exec,
                                          install_.BaseDir(),
                                          raiz + "Backups/",
                                          raiz + "Externo/",
                                          raiz,
                                          dir_ / "fora/segredo.FBK"};
  auto retratos = [&] {
    std::vector<std::string> todos;
    for (const auto& path : vigiados) todos.push_back(Retrato(path));
    return todos;
  };
  // Snapshots taken before any case. Each case is compared with them right after it runs.
  const auto antes = retratos();
  const std::int64_t backups = Conta("SELECT COUNT(*) FROM SYSTEM_BACKUP");
  for (const Operacao& op : operacoes) {
    for (const Lugar& lugar : lugares) {
      SCOPED_TRACE(std::string(op.nome) + " × " + lugar.nome);
      std::size_t marca = Log().size();
      EXPECT_FALSE(op.executa(lugar));
      EXPECT_TRUE(NoLog(op.linha(lugar), marca)) << Log().substr(marca);
      EXPECT_EQ(retratos(), antes) << "a source or a place changed";
    }
  }
  EXPECT_TRUE(smtp.Mensagens().empty());
  EXPECT_TRUE(central.Chamadas().empty());
  // Of the 10 operations, 4 write a row through RegistroDeBackup per place, and there are 6
  // places: 24 rows, none from the module.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SYSTEM_BACKUP") - backups, 6 * 4)
      << "only the rows the cases wrote themselves";
}

// ---- restores -----------------------------------------------------------------------------------

// The database being replaced stays as ".old" while gbak works, and comes back when it fails.
TEST_F(DataBackupTest, ARestoreKeepsTheOldDatabaseUntilGbakMadeTheNewOne) {
  // The restore goes beside the live database into a copy, so the fixture's own database stays
  // open and untouched.
  const std::string destino = install_.BaseDir() + "restaurar/";
  const std::string alvo = destino + "DADOS.FDB";
  fs::create_directories(destino);
  fs::copy_file(install_.DadosPath(), alvo);
  const std::string original = ReadFileBytes(alvo);
  const std::string visto = dir_ / "visto.txt";

  // gbak fails: the database is back at its name.
  const std::string fbk = FbkDoBanco(destino + "DADOS.FBK");
  // The fake records what the folder holds while gbak runs, then fails.
  FalsoGbak("ls '" + destino + "' > '" + visto + "'\nexit 1\n");
  std::size_t marca = Log().size();
  EXPECT_FALSE(Modulo().ComandoRestauraBackup(fbk, alvo));
  // While gbak runs, the database has become DADOS.old beside the FBK. The name DADOS.FDB is free
  // for the new one.
  EXPECT_EQ(ReadFileBytes(visto), "DADOS.FBK\nDADOS.old\n");
  EXPECT_TRUE(NoLog("-Não foi possível restaurar o backup dos dados. " + fbk + ";", marca));
  // After the failure, the old file is back under its name with the same bytes, and the FBK stays
  // for another try.
  EXPECT_EQ(ReadFileBytes(alvo), original);
  EXPECT_FALSE(fs::exists(destino + "DADOS.old"));
  EXPECT_TRUE(fs::exists(fbk));

  // gbak works: the old file and the FBK go only after it.
  FalsoGbak("ls '" + destino + "' > '" + visto + "'\nexec /usr/bin/gbak \"$@\"\n");
  marca = Log().size();
  ASSERT_TRUE(Modulo().ComandoRestauraBackup(fbk, alvo));
  EXPECT_EQ(ReadFileBytes(visto), "DADOS.FBK\nDADOS.old\n");
  EXPECT_TRUE(NoLog("-Move para = " + destino + "DADOS.old;", marca));
  EXPECT_FALSE(fs::exists(destino + "DADOS.old"));
  // After success, both DADOS.old and the FBK are gone.
  EXPECT_FALSE(fs::exists(fbk));
  // The restored database holds the same rows per table as the live one.
  EXPECT_EQ(LinhasPorTabela(alvo), LinhasPorTabela(install_.DadosPath()));
}

// The host's own connection, or any program's, holds the file: no restore over it.
TEST_F(DataBackupTest, ARestoreOverAnOpenDatabaseIsRefused) {
  const std::string destino = install_.BaseDir() + "aberto/";
  const std::string alvo = destino + "DADOS.FDB";
  fs::create_directories(destino);
  fs::copy_file(install_.DadosPath(), alvo);
  const std::string fbk = FbkDoBanco(dir_ / "fbk/DADOS.FBK");
  // The same FBK zipped, to test the ZIP form as well.
  RunShell("cd '" + dir_.Path() + "fbk' && zip -q ../DADOS.zip DADOS.FBK");
  {
    // The connection is scoped to this block. After it, the same restore is tried again.
    Connection aberta;
    aberta.Params().Database = alvo;
    aberta.Connect();
    const std::string original = ReadFileBytes(alvo);
    std::size_t marca = Log().size();
    EXPECT_FALSE(Modulo().ComandoRestauraBackup(fbk, alvo));
    EXPECT_FALSE(Modulo().ComandoRestauraBackup(dir_ / "DADOS.zip", destino, true, false));
    // The refusal names this process's pid, because the connection above holds the file.
    const std::string recusa = "-Restauração recusada: o banco de dados " + alvo +
                               " está aberto por processo " + std::to_string(getpid()) + " (";
    const std::size_t primeira = Log().find(recusa, marca);
    ASSERT_NE(primeira, std::string::npos);
    // Searching past the first match finds the second, one per form of the restore.
    EXPECT_NE(Log().find(recusa, primeira + 1), std::string::npos) << "both forms refuse";
    EXPECT_EQ(ReadFileBytes(alvo), original);
    EXPECT_FALSE(fs::exists(destino + "DADOS.old"));
    // The ZIP form checks the target before it extracts anything into the folder.
    EXPECT_FALSE(fs::exists(destino + "DADOS.FBK")) << "refused before extracting";
    EXPECT_TRUE(fs::exists(fbk));
  }
  // Closed, the same restore goes through.
  EXPECT_TRUE(Modulo().ComandoRestauraBackup(fbk, alvo));
}

TEST_F(DataBackupTest, AnArchiveInsideTheArchiveIsUnpackedTwice) {
  FbkDoBanco(dir_ / "dentro/DADOS.FBK");
  // The FBK is zipped, then that ZIP is zipped again, so the outer archive's only entry is itself
  // a ZIP.
  ASSERT_EQ(RunShell("cd '" + dir_.Path() +
                     "dentro' && zip -q interno.zip DADOS.FBK && "
                     "zip -q ../externo.zip interno.zip"),
            0);
  const std::string destino = install_.BaseDir() + "duas-vezes/";
  std::size_t marca = Log().size();
  ASSERT_TRUE(Modulo().ComandoRestauraBackup(dir_ / "externo.zip", destino, true, false));
  EXPECT_TRUE(NoLog("-Arquivo extraído = interno.zip;", marca));
  EXPECT_TRUE(NoLog("-Arquivo extraído também é ZIP, executa descompactação do mesmo;", marca));
  // The inner ZIP and the FBK are removed after the database is restored.
  EXPECT_FALSE(fs::exists(destino + "interno.zip"));
  EXPECT_FALSE(fs::exists(destino + "DADOS.FBK"));
  EXPECT_EQ(LinhasPorTabela(destino + "DADOS.FDB"), LinhasPorTabela(install_.DadosPath()));
  EXPECT_TRUE(fs::exists(dir_ / "externo.zip")) << "the archive given stays";
}

TEST_F(DataBackupTest, RestoreRefusals) {
  WriteFileBytes(dir_ / "nao-zip.zip", "não é zip");
  struct Caso {
    std::string zip, linha;
  } casos[] = {
      {dir_ / "sumiu.zip", "-ArquivoZIP não encontrado;"},
      {dir_ / "nao-zip.zip",
       "-Não foi possível descompactar o arquivo ZIP. " + dir_.Path() + "nao-zip.zip;"},
  };
  for (const Caso& c : casos) {
    std::size_t marca = Log().size();
    // The ZIP form: a missing file and a file that is not a ZIP each fail with their own line.
    EXPECT_FALSE(Modulo().ComandoRestauraBackup(c.zip, install_.BaseDir() + "alvo/", true, false))
        << c.linha;
    EXPECT_TRUE(NoLog(c.linha, marca)) << c.linha;
  }
  std::size_t marca = Log().size();
  // The FBK form with a file that does not exist.
  EXPECT_FALSE(
      Modulo().ComandoRestauraBackup(dir_ / "sem.FBK", install_.BaseDir() + "alvo/DADOS.FDB"));
  EXPECT_TRUE(NoLog("-ArquivoFBK não encontrado;", marca));
}

}  // namespace
}  // namespace velkor
