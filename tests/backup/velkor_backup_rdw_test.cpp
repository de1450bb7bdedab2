// The cloud upload on a demo installation: real backups made by the backup module, real zip
// for the volumes, and a real central backup server of the test's own on 127.0.0.1.

#include "backup/velkor_backup_rdw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "backup/data_backup.h"
#include "common/base64.h"
#include "common/folders.h"
#include "common/json_texto.h"
#include "common/machine.h"
#include "session/empresa.h"
#include "session/parametro.h"
#include "support/central_backup_server.h"
#include "support/dados_aleatorios.h"
#include "support/https_server.h"
#include "support/pki_de_teste.h"
#include "task/execucao.h"
#include "task/task_fixture.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::CentralBackupServer;
using testing::ReadFileBytes;
using testing::RunShell;
using testing::TempDir;
using testing::WriteFileBytes;
using Modo = CentralBackupServer::Modo;

std::string Volume(const std::string& semExtensao, int parte) {
  char extensao[16];
  std::snprintf(extensao, sizeof extensao, ".z%02d", parte);
  return semExtensao + extensao;
}

class VelkorBackupRdwTest : public testing::TaskTest {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "Backups");
    install_.WriteConfigIni(Ini() + ini_);
    StartAt(12, 0);
    Parametro("VelkorBackupRdwPorta", server_.Porta());
    Parametro("BackupNuvemTamanho", 1);
  }

  // The central server on this machine, and the test's folder of backups.
  std::string Ini() {
    return "[INSTALACAO]\nCentralHost=127.0.0.1\nPastasBackup=" + (dir_ / "Backups") + "\n";
  }

  void Parametro(const std::string& nome, const Variant& valor) {
    ASSERT_TRUE(install_.Session().Parametros().GravaParametro(nome, valor));
  }

  TDataBackup Modulo() { return TDataBackup(install_.Session()); }

  // A backup of the database by the module (archive mode 1), recorded; its id.
  std::int32_t Backup(const std::string& arquivo, bool nuvem = false) {
    EXPECT_TRUE(Modulo().ComandoExecutaBackup(dir_ / "Backups/", arquivo, true, false, false, "",
                                              false, "", 0, nuvem));
    return static_cast<std::int32_t>(Conta("SELECT MAX(ID_BACKUP) FROM SYSTEM_BACKUP"));
  }
  std::string Arquivo(const std::string& nome) { return dir_ / ("Backups/" + nome + ".zip"); }

  // The ARQUIVO of every pending upload row, oldest first.
  std::vector<std::string> LinhasPendentes() {
    std::vector<std::string> arquivos;
    Dataset linhas = install_.Dados().Select(
        "SELECT COALESCE(P.VSTRING, '') FROM TAREFA_AGENDAMENTO A LEFT JOIN "
        "TAREFA_AGENDAMENTO_PARAMETRO P ON P.ID_AGENDAMENTO = A.ID_AGENDAMENTO AND P.NOME = "
        "'ARQUIVO' WHERE A.COMANDO = 'cmdBackupEnviarNuvem' AND A.EXECUCAO IS NULL ORDER BY "
        "A.ID_AGENDAMENTO");
    for (linhas.First(); !linhas.Eof(); linhas.Next())
      arquivos.push_back(linhas.Field(0).AsString());
    return arquivos;
  }
  // DADOS.FBK as the backup archive holds it.
  std::string FbkDoArquivo(const std::string& arquivo) {
    const std::string saida = dir_ / "fbk-original";
    EXPECT_EQ(RunShell("unzip -p '" + arquivo + "' DADOS.FBK > '" + saida + "'"), 0);
    return ReadFileBytes(saida);
  }
  std::string PastaNuvem() { return PastaExecTemp() + "Nuvem/"; }
  // The entries of a ZIP archive by unzip, one per line.
  std::string Entradas(const std::string& zip) {
    const std::string saida = dir_ / "entradas.txt";
    RunShell("unzip -Z1 '" + zip + "' > '" + saida + "' 2>&1");
    return ReadFileBytes(saida);
  }

  // Volumes written by hand below the upload's folder: Temp/Nuvem/<nome>/<nome>P.*
  std::string VolumesFalsos(const std::string& nome, const std::vector<int>& partes) {
    const std::string pasta = PastaNuvem() + nome + "/";
    fs::create_directories(pasta);
    const std::string semExtensao = pasta + nome + "P";
    WriteFileBytes(semExtensao + ".zip", "volume final");
    for (int parte : partes)
      WriteFileBytes(Volume(semExtensao, parte), "volume " + std::to_string(parte));
    return semExtensao;
  }

  std::string ini_;
  CentralBackupServer server_;
  TempDir dir_;
};

// Each upload row is marked done in the commit that writes the next volume's row, the last
// one's before its folder goes: a stop right after the module's last write leaves the row
// done, so the run that follows neither sends the rest of the archive twice over (two rows
// for the next volume, each leaving another) nor tries again, for ever, a last volume whose
// folder is gone.
TEST_F(VelkorBackupRdwTest, EachRowIsDoneWithTheWritingOfTheNextOne) {
  testing::InsereDadosAleatorios(install_.Dados(), 150000);
  const std::int32_t backup = Backup("Cadeia");
  ASSERT_TRUE(RegistraAgendamentoUnico(install_.Session(), TTipoTarefa::ttaBackup,
                                       TComando::cmdBackupEnviarNuvem, Now(),
                                       {{"ID_BACKUP", backup}}));
  for (int vez = 0; vez < 8; ++vez) {
    Dataset linha = install_.Dados().Select(
        "SELECT FIRST 1 A.ID_AGENDAMENTO, P.NOME, P.VSTRING FROM TAREFA_AGENDAMENTO A JOIN "
        "TAREFA_AGENDAMENTO_PARAMETRO P ON P.ID_AGENDAMENTO = A.ID_AGENDAMENTO WHERE A.COMANDO = "
        "'cmdBackupEnviarNuvem' AND A.EXECUCAO IS NULL ORDER BY A.ID_AGENDAMENTO");
    if (linha.IsEmpty()) break;
    TTarefa tarefa;
    tarefa.FTpTarefa = TTipoTarefa::ttaBackup;
    tarefa.FAgendamento.FId = static_cast<std::int32_t>(linha.Field(0).AsInteger());
    TDataBackup modulo(install_.Session(), tarefa.FAgendamento);
    ASSERT_TRUE(linha.Field(1).AsString() == "ID_BACKUP"
                    ? modulo.ComandoEnviaBackupNuvem(backup)
                    : modulo.ComandoEnviaBackupNuvem(linha.Field(2).AsString()));
    // What a stop here, before the frame gets the result, leaves.
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE EXECUCAO IS NOT NULL AND "
                    "ID_AGENDAMENTO = " +
                    std::to_string(tarefa.FAgendamento.FId)),
              1);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO WHERE ID_AGENDAMENTO = " +
                    std::to_string(tarefa.FAgendamento.FId)),
              1);
    EXPECT_LE(LinhasPendentes().size(), 1u);
  }
  EXPECT_TRUE(LinhasPendentes().empty());
  const auto chamadas = server_.Chamadas();
  ASSERT_GE(chamadas.size(), 2u) << "an archive of two volumes or more";
  EXPECT_EQ(int(chamadas.size()), chamadas.front().Total + 1) << "each volume once";
  EXPECT_FALSE(fs::exists(PastaNuvem() + "Cadeia"));
  EXPECT_EQ(server_.Testa("CadeiaP.zip"), 0);
}

// An archive smaller than one volume: one call, Parte 0 and Total 0, no follow-up row, the
// volume folder removed once accepted; the server holds the archive with DADOS.FBK whole.
TEST_F(VelkorBackupRdwTest, AnArchiveSmallerThanOneVolumeGoesInOneCall) {
  const std::int32_t id = Backup("Pequeno");
  const std::string arquivo = Arquivo("Pequeno");
  ASSERT_LT(fs::file_size(arquivo), 1u << 20) << "the demo database packs below 1 MiB";
  std::size_t marca = Log().size();

  ASSERT_TRUE(Modulo().ComandoEnviaBackupNuvem(id)) << Log().substr(marca);

  const auto chamadas = server_.Chamadas();
  ASSERT_EQ(chamadas.size(), 1u);
  const auto& c = chamadas[0];
  EXPECT_EQ(c.Caminho, "/TDataCentralBackupRDW.EventosBackup/EnviaBackupNuvemParticionado");
  EXPECT_EQ(c.Usuario, "Velkor");
  EXPECT_EQ(c.Senha, "Harpel7731");
  EXPECT_EQ(c.UserAgent.rfind("Mozilla/5.0 (Windows NT 6.1; WOW64)", 0), 0u) << c.UserAgent;
  EXPECT_EQ(c.Parte, 0);
  EXPECT_EQ(c.Total, 0);
  EXPECT_EQ(c.Nome, "PequenoP.zip");
  EXPECT_EQ(c.Parametros.at("IdcBackup"), "0");
  EXPECT_EQ(c.Parametros.at("BkpId"), "0");
  EXPECT_EQ(c.Parametros.at("BkpEmail"), "\"\"");
  EXPECT_EQ(c.Parametros.at("BkpExterno"), "\"\"");
  EXPECT_EQ(c.Parametros.at("BkpArquivo"), "\"" + arquivo + "\"");
  EXPECT_EQ(c.Parametros.at("CNPJ"), "\"" + install_.Session().Empresa().CNPJCPF() + "\"");
  EXPECT_TRUE(c.Parametros.count("Registro"));
  EXPECT_TRUE(c.Parametros.count("BkpDataHora"));
  // The body as the server read it: the parameters in this order and the volume's Base64
  // last, one line as a JSON writer prints it.
  const std::string corpo = server_.Ultima().Corpo;
  const auto json = nlohmann::ordered_json::parse(corpo);
  std::vector<std::string> membros;
  for (const auto& [nome, valor] : json.items()) membros.push_back(nome);
  EXPECT_EQ(membros, (std::vector<std::string>{"CNPJ", "Registro", "Parte", "Total", "Nome",
                                               "IdcBackup", "BkpId", "BkpDataHora", "BkpArquivo",
                                               "BkpEmail", "BkpExterno", "Arquivo"}));
  EXPECT_TRUE(corpo == TextoJson(json));
  EXPECT_TRUE(json["Arquivo"] == Base64Encode(ReadFileBytes(server_.Volume("PequenoP.zip"))));

  EXPECT_TRUE(LinhasPendentes().empty()) << "no follow-up row";
  EXPECT_FALSE(fs::exists(PastaNuvem() + "Pequeno")) << "the volume folder goes";
  EXPECT_TRUE(fs::exists(PastaNuvem() + "Pequeno.zip")) << "the repacked archive stays";
  EXPECT_EQ(server_.Testa("PequenoP.zip"), 0);
  EXPECT_TRUE(server_.FbkRecebido("PequenoP.zip") == FbkDoArquivo(arquivo))
      << "DADOS.FBK byte for byte";

  // Size and duration per volume; neither the content nor the password in the log.
  const std::string log = Log().substr(marca);
  EXPECT_NE(log.find("-Envio de PequenoP.zip: " + std::to_string(c.Bytes) + " bytes em "),
            std::string::npos)
      << log;
  const std::string base64 = Base64Encode(ReadFileBytes(server_.Volume("PequenoP.zip")));
  EXPECT_EQ(log.find(base64.substr(1000, 64)), std::string::npos);
  EXPECT_EQ(log.find("Harpel7731"), std::string::npos);
  EXPECT_NE(log.find("-\"EnviaBackupNuvemParticionado\" executado com sucesso;"),
            std::string::npos);
}

// Only DADOS.FBK travels, deflated: an archive that also holds XML.FBK, or whose DADOS.FBK
// is stored, is repacked; the server's archive holds DADOS.FBK alone, byte for byte.
TEST_F(VelkorBackupRdwTest, TheArchiveIsRepackedWithDadosFbkAloneDeflated) {
  ASSERT_TRUE(Modulo().ComandoExecutaBackup(dir_ / "Backups/", "ComXml", true, true, false, "",
                                            false, "", 0, false));
  const std::string comXml = Arquivo("ComXml");
  const std::string documentos = PastaUsuarioDocumentos() + "Backup/";
  fs::create_directories(documentos);
  const std::string armazenado = documentos + "Armazenado.zip";
  fs::create_directories(dir_ / "fbk");
  WriteFileBytes(dir_ / "fbk/DADOS.FBK", FbkDoArquivo(comXml));
  ASSERT_EQ(RunShell("zip -q -0 -j '" + armazenado + "' '" + (dir_ / "fbk/DADOS.FBK") + "'"), 0);
  ASSERT_NE(Entradas(comXml).find("XML.FBK"), std::string::npos);

  for (const std::string& arquivo : {comXml, armazenado}) {
    SCOPED_TRACE(arquivo);
    const std::string nome = fs::path(arquivo).stem().string();
    ASSERT_TRUE(Modulo().ComandoEnviaBackupNuvem(arquivo));
    const std::string reempacotado = PastaNuvem() + nome + ".zip";
    EXPECT_EQ(Entradas(reempacotado), "DADOS.FBK\n");
    EXPECT_EQ(RunShell("unzip -v '" + reempacotado + "' | grep -q ' Defl:'"), 0) << "deflated";
    EXPECT_EQ(server_.Testa(nome + "P.zip"), 0);
    EXPECT_TRUE(server_.FbkRecebido(nome + "P.zip") == FbkDoArquivo(comXml))
        << "DADOS.FBK byte for byte";
  }
}

// Four volumes through four rows of the queue, in order (.zip first with Total 3, then
// .z01 to .z03); the answer to .z01 is lost once, so .z01 goes twice: same name, same bytes,
// and the server's joined archive still holds DADOS.FBK byte for byte.
TEST_F(VelkorBackupRdwTest, FourVolumesGoInFourRowsAndARepeatedVolumeIsHarmless) {
  testing::InsereDadosAleatorios(install_.Dados(), 200000);
  Backup("Grande", true);
  const std::string arquivo = Arquivo("Grande");
  server_.Modos({Modo::Aceita, Modo::PerdeResposta});

  for (int vez = 0; vez < 8 && !LinhasPendentes().empty(); ++vez)
    ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup));

  EXPECT_TRUE(LinhasPendentes().empty()) << Log();
  std::vector<std::string> ordem;
  for (const auto& c : server_.Chamadas())
    ordem.push_back(c.Nome + " " + std::to_string(c.Parte) + "/" + std::to_string(c.Total));
  EXPECT_EQ(ordem,
            (std::vector<std::string>{"GrandeP.zip 0/3", "GrandeP.z01 1/3", "GrandeP.z01 1/3",
                                      "GrandeP.z02 2/3", "GrandeP.z03 3/3"}));
  EXPECT_EQ(server_.Recebidos().at("GrandeP.z01"), 2);
  EXPECT_EQ(server_.Conflitos(), 0);
  EXPECT_FALSE(fs::exists(PastaNuvem() + "Grande")) << "removed after the last volume";
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO WHERE COMANDO = "
                  "'cmdBackupEnviarNuvem' AND EXECUCAO IS NOT NULL"),
            4);
  EXPECT_EQ(server_.Testa("GrandeP.zip"), 0);
  EXPECT_TRUE(server_.FbkRecebido("GrandeP.zip") == FbkDoArquivo(arquivo))
      << "DADOS.FBK byte for byte";
}

// A volume's path skips repacking and splitting and sends that file as it is; the volumes
// are counted up to the first missing number and never beyond .z99.
TEST_F(VelkorBackupRdwTest, AVolumePathIsSentAsItIs) {
  std::vector<int> ate100;
  for (int n = 1; n <= 100; ++n) ate100.push_back(n);
  struct Caso {
    std::string nome;
    std::vector<int> volumes;
    int parte, total;
    bool proximo;  // a row for the next volume
  } casos[] = {
      {"Cinco", {1, 2, 3, 4, 5, 6, 7}, 5, 7, true},
      {"Lacuna", {1, 2, 4, 5}, 2, 2, false},
      {"Cem", ate100, 99, 99, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO_PARAMETRO");
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    const std::string semExtensao = VolumesFalsos(c.nome, c.volumes);
    const std::string volume = Volume(semExtensao, c.parte);
    const std::string bytes = ReadFileBytes(volume);
    const std::size_t antes = server_.Chamadas().size();

    ASSERT_TRUE(Modulo().ComandoEnviaBackupNuvem(volume));

    const auto chamadas = server_.Chamadas();
    ASSERT_EQ(chamadas.size(), antes + 1);
    EXPECT_EQ(chamadas.back().Parte, c.parte);
    EXPECT_EQ(chamadas.back().Total, c.total);
    EXPECT_EQ(chamadas.back().Nome, fs::path(volume).filename().string());
    EXPECT_EQ(ReadFileBytes(server_.Volume(chamadas.back().Nome)), bytes);
    EXPECT_FALSE(fs::exists(PastaNuvem() + c.nome + ".zip")) << "nothing repacked";
    if (c.proximo) {
      EXPECT_EQ(LinhasPendentes(), std::vector<std::string>{Volume(semExtensao, c.parte + 1)});
      EXPECT_TRUE(fs::exists(volume)) << "the volumes stay until the last one";
    } else {
      EXPECT_TRUE(LinhasPendentes().empty());
      EXPECT_FALSE(fs::exists(PastaNuvem() + c.nome)) << "the last volume removes the folder";
    }
  }
}

// A volume is read while it is sent: one that changes size meanwhile fails its upload with
// the line saying so, its body cut short, so that the server never takes a whole one of
// other bytes; no row follows. Left alone, the same volume goes.
TEST_F(VelkorBackupRdwTest, AVolumeThatChangesSizeWhileSentFailsItsUpload) {
  const std::string volume = Volume(VolumesFalsos("Mudou", {1, 2}), 1);
  // Far more than the sockets' buffers hold: the file changes before it is read to its end.
  constexpr std::uintmax_t kTamanho = 64 << 20;
  struct Caso {
    std::string nome;
    std::function<void()> muda;
    std::string linha;
  } casos[] = {
      {"encolheu", [&] { fs::resize_file(volume, 1 << 20); }, "terminou em "},
      {"cresceu", [&] { std::ofstream(volume, std::ios::app) << 'x'; },
       "passou de " + std::to_string(kTamanho) + " bytes;"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    fs::resize_file(volume, kTamanho);
    server_.AoReceberCorpo(1 << 20, c.muda);
    const std::size_t marca = Log().size();
    EXPECT_FALSE(Modulo().ComandoEnviaBackupNuvem(volume));
    EXPECT_TRUE(NoLog("-Erro: Arquivo " + volume + " mudou de tamanho durante o envio: " + c.linha,
                      marca))
        << Log().substr(marca);
    EXPECT_TRUE(NoLog("-Upload do(s) arquivo(s) não concluído;", marca));
    EXPECT_TRUE(server_.Chamadas().empty()) << "no whole body reached the server";
    EXPECT_TRUE(LinhasPendentes().empty());
  }
  fs::resize_file(volume, 1 << 20);
  ASSERT_TRUE(Modulo().ComandoEnviaBackupNuvem(volume));
  ASSERT_EQ(server_.Chamadas().size(), 1u);
  EXPECT_EQ(server_.Chamadas()[0].Bytes, 1u << 20);
}

// The maker's own server and support terminal send nothing, and the command succeeds.
TEST_F(VelkorBackupRdwTest, TheMakersMachinesSendNothing) {
  const std::int32_t id = Backup("Fabricante");
  for (const char* chave : {"SerialServidorWeb", "SerialTerminalSuporte"}) {
    SCOPED_TRACE(chave);
    install_.Session().SessionStop();
    install_.WriteConfigIni(Ini() + std::string(chave) + "=" + SerialVolume("C") + "\n");
    ASSERT_TRUE(install_.Session().SessionStart());
    std::size_t marca = Log().size();
    EXPECT_TRUE(Modulo().ComandoEnviaBackupNuvem(id));
    EXPECT_TRUE(NoLog(
        "-ServidorWeb ou TerminalSuporte! Execução em testes! Procedimento encerrado!;", marca));
  }
  EXPECT_TRUE(server_.Chamadas().empty());
  EXPECT_TRUE(LinhasPendentes().empty());
  EXPECT_FALSE(fs::exists(PastaNuvem() + "Fabricante")) << "no volume made";
}

// A retry of the first row repacks and splits again: volumes left by the failed try (and a
// stray one) are not taken for the new ones.
TEST_F(VelkorBackupRdwTest, ARetryOfTheFirstRowSplitsAgain) {
  const std::int32_t id = Backup("DeNovo");
  server_.Modos({Modo::Recusa});
  EXPECT_FALSE(Modulo().ComandoEnviaBackupNuvem(id));
  const std::string pasta = PastaNuvem() + "DeNovo/";
  ASSERT_TRUE(fs::exists(pasta + "DeNovoP.zip")) << "the volumes stay after a refusal";
  WriteFileBytes(pasta + "DeNovoP.z01", "volume de outra tentativa");

  ASSERT_TRUE(Modulo().ComandoEnviaBackupNuvem(id));
  const auto chamadas = server_.Chamadas();
  ASSERT_EQ(chamadas.size(), 2u);
  EXPECT_EQ(chamadas[1].Total, 0) << "the stray volume is gone with the old folder";
  EXPECT_TRUE(LinhasPendentes().empty());
  EXPECT_FALSE(fs::exists(pasta));
  EXPECT_EQ(server_.Testa("DeNovoP.zip"), 0);

  // The repacked archive named itself is repacked in place, not lost.
  ASSERT_TRUE(Modulo().ComandoEnviaBackupNuvem(PastaNuvem() + "DeNovo.zip"));
  EXPECT_TRUE(fs::exists(PastaNuvem() + "DeNovo.zip"));
  EXPECT_EQ(server_.Chamadas().size(), 3u);
}

// Without a server to send to, nothing is made and the row waits for the setting.
TEST_F(VelkorBackupRdwTest, WithoutAServerNothingIsMade) {
  const std::int32_t id = Backup("SemServidor");
  const std::string pastas = "PastasBackup=" + (dir_ / "Backups") + "\n";
  install_.WriteConfigIni("[INSTALACAO]\n" + pastas);
  std::size_t marca = Log().size();
  EXPECT_FALSE(Modulo().ComandoEnviaBackupNuvem(id));
  EXPECT_TRUE(
      NoLog("-Servidor de backup não configurado (VelkorBackupRdwHost, CentralHost);", marca));
  EXPECT_FALSE(fs::exists(PastaNuvem() + "SemServidor.zip"));
  // The shared database names no server: only Config.ini does.
  Parametro("VelkorBackupRdwHost", "127.0.0.1");
  marca = Log().size();
  EXPECT_FALSE(Modulo().ComandoEnviaBackupNuvem(id));
  EXPECT_TRUE(NoLog("-Parâmetro VelkorBackupRdwHost ignorado (127.0.0.1): ", marca));
  EXPECT_TRUE(server_.Chamadas().empty());
  install_.WriteConfigIni("[INSTALACAO]\nVelkorBackupRdwUrl=http://127.0.0.1/\n" + pastas);
  EXPECT_TRUE(Modulo().ComandoEnviaBackupNuvem(id)) << "Config.ini names the server";
  EXPECT_EQ(server_.Chamadas().size(), 1u);
}

// Where the company's database goes is the operator's word: a database parameter naming
// another host is logged and the volume goes to Config.ini's server, which the log says is
// plain http.
TEST_F(VelkorBackupRdwTest, AnotherHostNamedByTheDatabaseIsIgnored) {
  const std::int32_t id = Backup("OutroHost");
  Parametro("VelkorBackupRdwHost", "backup.example.com");
  std::size_t marca = Log().size();
  ASSERT_TRUE(Modulo().ComandoEnviaBackupNuvem(id)) << Log().substr(marca);
  const std::string servidor = "http://127.0.0.1:" + std::to_string(server_.Porta());
  EXPECT_TRUE(
      NoLog("-Parâmetro VelkorBackupRdwHost ignorado (backup.example.com): o servidor "
            "de backup vem de (Config.ini, INSTALACAO, VelkorBackupRdwUrl) ou de "
            "(Config.ini, INSTALACAO, CentralHost);",
            marca));
  EXPECT_TRUE(NoLog("-Envio sem criptografia (" + servidor + ");", marca));
  EXPECT_TRUE(NoLog("-URL = " + servidor + "/TDataCentralBackupRDW.EventosBackup/", marca));
  EXPECT_EQ(server_.Chamadas().size(), 1u);
}

// An https:// address of Config.ini: the server's certificate is verified (against the CA
// of VelkorBackupRdwCA); one that is not trusted gets nothing.
TEST_F(VelkorBackupRdwTest, AnHttpsServerGetsTheVolumeOnlyWhenItsCertificateIsTrusted) {
  testing::TestPki pki;
  testing::HttpsTestServer https(pki, false);
  ASSERT_TRUE(https.Available()) << https.Error();
  https.Responde({200, "", R"({"Result":true})"});
  const std::int32_t id = Backup("Seguro");
  const std::string url = "VelkorBackupRdwUrl=" + https.Url() + "/\n";

  install_.WriteConfigIni(Ini() + url);
  std::size_t marca = Log().size();
  EXPECT_FALSE(Modulo().ComandoEnviaBackupNuvem(id));
  EXPECT_TRUE(NoLog("-Requisição não enviada;", marca)) << Log().substr(marca);
  EXPECT_TRUE(https.Requisicoes().empty());

  install_.WriteConfigIni(Ini() + url + "VelkorBackupRdwCA=" + pki.CaFile() + "\n");
  marca = Log().size();
  ASSERT_TRUE(Modulo().ComandoEnviaBackupNuvem(id)) << Log().substr(marca);
  const auto requisicoes = https.Requisicoes();
  ASSERT_EQ(requisicoes.size(), 1u);
  EXPECT_EQ(requisicoes[0].Caminho,
            "/TDataCentralBackupRDW.EventosBackup/EnviaBackupNuvemParticionado");
  EXPECT_EQ(requisicoes[0].Cabecalho("Authorization").rfind("Basic ", 0), 0u);
  EXPECT_NE(requisicoes[0].Corpo.find("\"Nome\":\"SeguroP.zip\""), std::string::npos);
  EXPECT_TRUE(NoLog("-URL = " + https.Url() + "/TDataCentralBackupRDW.EventosBackup/", marca));
  EXPECT_FALSE(NoLog("-Envio sem criptografia", marca));
  EXPECT_TRUE(server_.Chamadas().empty()) << "nothing to the central server's http";
}

// A server that cannot be reached or does not accept: the row stays pending with its
// attempt and its volumes on disk, nothing is scheduled; a later try of the same row, when
// the server accepts, goes through.
TEST_F(VelkorBackupRdwTest, AServerThatDoesNotAcceptLeavesTheRowPending) {
  struct Caso {
    std::string nome;
    std::function<void()> prepara;
    std::string linha;
  } casos[] = {
      {"conexão recusada",
       [&] { Parametro("VelkorBackupRdwPorta", testing::HttpTestServer::PortaSemServidor()); },
       "-Requisição não enviada;"},
      {"401", [&] { server_.SempreModo(Modo::NaoAutoriza); },
       "-Erro no retorno da requisição (HTTP/1.1 401 Unauthorized"},
      {"Result false", [&] { server_.SempreModo(Modo::Recusa); }, "-Result = Não;"},
      {"não é JSON", [&] { server_.SempreModo(Modo::Lixo); },
       "-Erro no retorno da requisição (Resposta do servidor não é um objeto JSON);"},
      {"mais de 10 s", [&] { server_.SempreModo(Modo::Demora); }, "-Requisição não enviada;"},
  };
  const std::string volumes = VolumesFalsos("Pendente", {1, 2});
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO_EXECUCAO");
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO_PARAMETRO");
    install_.Dados().Execute("DELETE FROM TAREFA_AGENDAMENTO");
    const std::int32_t id =
        Row(TTipoTarefa::ttaBackup, TComando::cmdBackupEnviarNuvem, Today(11, 0));
    ASSERT_TRUE(
        RegistraAgendamentoParametroString(tarefa_->ConDADOS(), id, "ARQUIVO", volumes + ".z01"));
    c.prepara();
    std::size_t marca = Log().size();

    ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup));

    EXPECT_TRUE(NoLog(c.linha, marca)) << Log().substr(marca);
    EXPECT_TRUE(NoLog("-Upload do(s) arquivo(s) não concluído;", marca));
    EXPECT_EQ(LinhasPendentes(), std::vector<std::string>{volumes + ".z01"}) << "nothing more";
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO_EXECUCAO"), 1);
    EXPECT_TRUE(fs::exists(volumes + ".z01") && fs::exists(volumes + ".z02"));

    Parametro("VelkorBackupRdwPorta", server_.Porta());
    server_.Modos({});
    ASSERT_TRUE(tarefa_->ExecutaTarefa(TTipoTarefa::ttaBackup));
    EXPECT_EQ(LinhasPendentes(), std::vector<std::string>{volumes + ".z02"}) << Log().substr(marca);
  }
}

// Files that are not a backup to send, and paths this module must not read: false with the
// line saying why, nothing sent, no row written.
TEST_F(VelkorBackupRdwTest, BadInputIsRefusedWithItsLine) {
  const std::string documentos = PastaUsuarioDocumentos() + "Backup/";
  fs::create_directories(documentos);
  // An archive of the XML database alone.
  fs::create_directories(dir_ / "xml");
  WriteFileBytes(dir_ / "xml/XML.FBK", "um backup do banco XML");
  ASSERT_EQ(RunShell("cd '" + dir_.Path() + "xml' && zip -q '" + documentos + "SoXml.zip' XML.FBK"),
            0);
  // Bytes that are no archive, and an archive whose data was damaged.
  WriteFileBytes(documentos + "Lixo.zip", std::string(4096, 'x'));
  Backup("Danificado");
  std::string danificado = ReadFileBytes(Arquivo("Danificado"));
  for (std::size_t i = 2000; i < 2100; ++i) danificado[i] = static_cast<char>(~danificado[i]);
  WriteFileBytes(documentos + "Danificado.zip", danificado);
  // A volume folder that cannot be made: a file holds its name.
  Backup("Ocupado");
  fs::create_directories(PastaNuvem());
  WriteFileBytes(PastaNuvem() + "Ocupado", "");
  // A link among the volumes that leads out of them.
  WriteFileBytes(dir_ / "segredo.z01", "segredo");
  fs::create_directories(PastaNuvem() + "Link");
  fs::create_symlink(dir_ / "segredo.z01", PastaNuvem() + "Link/LinkP.z01");
  // A recorded backup whose archive became a link to another file.
  WriteFileBytes(dir_ / "segredo.zip", ReadFileBytes(Arquivo("Ocupado")));
  fs::create_symlink(dir_ / "segredo.zip", Arquivo("Ligado"));
  install_.Dados().Execute(
      "INSERT INTO SYSTEM_BACKUP (ID_BACKUP, PATH, CHECK_BASE, DATAHORA) VALUES (777, ?, 1, ?)",
      {Arquivo("Ligado"), Now()});
  const std::string fora = "-Arquivo recusado para o envio à nuvem (";
  // A backup made in volumes (second archive mode): libzip reads no split archive.
  testing::InsereDadosAleatorios(install_.Dados(), 10000);
  Parametro("BackupTpZip", 2);
  Parametro("BackupAnexoTamanho", 64);
  Backup("EmVolumes");
  Parametro("BackupTpZip", 1);
  ASSERT_TRUE(fs::exists(dir_ / "Backups/EmVolumes.z01"));

  struct Caso {
    std::string arquivo;
    std::string linha;
  } casos[] = {
      {documentos + "SoXml.zip",
       "-Arquivo FBK não encontrado no arquivo ZIP. (" + documentos + "SoXml.zip);"},
      {documentos + "Lixo.zip",
       "-Erro: Arquivo ZIP " + documentos + "Lixo.zip não pôde ser aberto: "},
      {documentos + "Danificado.zip", "danificado: "},
      {Arquivo("EmVolumes"), "não pôde ser aberto: Multi-disk zip archives not supported;"},
      {PastaNuvem() + "Sumiu/SumiuP.z05", "-Arquivo não encontrado;"},
      {Arquivo("Ocupado"),
       "-Não foi possível criar o diretório temporário. (" + PastaNuvem() + "Ocupado/);"},
      {PastaNuvem() + "Link/LinkP.z01", fora + PastaNuvem() + "Link/LinkP.z01): fora das pastas"},
      {Arquivo("Ligado"), fora + Arquivo("Ligado") + "): fora das pastas"},
      {"/etc/passwd", fora + "/etc/passwd): só um arquivo .zip"},
      {dir_ / "solto.zip", fora + dir_.Path() + "solto.zip): fora das pastas"},
      {PastaNuvem() + "../../segredo.z01", "caminho com \"..\""},
      {"Backups/Relativo.zip", "caminho relativo"},
      {PastaNuvem() + "X/XP.z00", "só um arquivo .zip"},
      {PastaNuvem() + "X/XP.z100", "só um arquivo .zip"},
      {documentos + "Backup.rar", "só um arquivo .zip"},
  };
  WriteFileBytes(dir_ / "solto.zip", ReadFileBytes(Arquivo("Ocupado")));
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.arquivo);
    std::size_t marca = Log().size();
    EXPECT_FALSE(Modulo().ComandoEnviaBackupNuvem(c.arquivo));
    EXPECT_TRUE(NoLog(c.linha, marca)) << Log().substr(marca);
    EXPECT_TRUE(NoLog("-Upload do(s) arquivo(s) não concluído;", marca));
  }
  EXPECT_TRUE(server_.Chamadas().empty());
  EXPECT_TRUE(LinhasPendentes().empty());
}

}  // namespace
}  // namespace velkor
