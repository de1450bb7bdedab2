// The operations module on a demo installation: the emitter and its folders, the
// parameters, the certificate from the database or from the installed certificates' folder
// (PKCS#12 files made by openssl), and the XML archive in XML.FDB.

#include "fiscal/data_operacao.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fiscal/certificado_digital.h"
#include "session/parametro.h"
#include "support/pki_de_teste.h"
#include "support/scoped_env.h"
#include "support/test_installation.h"
#include "support/todays_log.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::TestPki;
using Cliente = testing::TestPki::Cliente;
using testing::LogDoDia;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// This password protects every generated PKCS#12. Several tests check that it never appears in the
// daily log.
constexpr const char* kSenha = "s3nh@Forte";
constexpr const char* kNomeEmpresa = "LOJA CENTRAL DEMONSTRAÇÃO LTDA";
// Model 55 and model 65 keys (digits 21 and 22).
constexpr const char* kChaveNFe = "53201112345678000195550010000012341000012345";
constexpr const char* kChaveNFCe = "53201112345678000195650010000043211000054321";
// The archive key of an event on the NFC-e (event code, key, sequence): no access key.
const std::string kChaveEvento = std::string("110111") + kChaveNFCe + "01";

// One infrastructure for the whole test process: openssl runs once per certificate.
TestPki& Pki() {
  // The function-local static is built on first use and shared by every test in the process, so
  // each certificate is generated once.
  static TestPki pki;
  return pki;
}

// The serial number of the company's test certificate as the certificate gives it.
std::string SerieDaEmpresa() {
  std::string serie = Pki().Serial(Cliente::Valido);
  // Leading zeros are dropped, e.g. "00A1B2" becomes "A1B2". An all-zero serial makes
  // `find_first_not_of` return npos, and `erase(0, npos)` then empties the string.
  return serie.erase(0, serie.find_first_not_of('0'));
}

// The same as an operator may type it: lower case, bytes apart.
std::string SerieDigitada(const std::string& serie) {
  std::string digitada;
  for (std::size_t i = 0; i < serie.size(); ++i) {
    // A colon goes before each character whose remaining count is even, so the pairs line up from
    // the right. For example, "A1B2C" (5 characters) becomes "a:1b:2c", leaving a lone leading
    // character on odd lengths.
    if (i > 0 && (serie.size() - i) % 2 == 0) digitada += ':';
    digitada += static_cast<char>(std::tolower(static_cast<unsigned char>(serie[i])));
  }
  return digitada;
}

class DataOperacaoTest : public ::testing::Test {
 protected:
  // The session must start before the module is used. The home folder is created because HOME
  // points at it and the Documents paths are derived from it.
  void SetUp() override {
    ASSERT_TRUE(install_.Session().SessionStart());
    fs::create_directories(home_);
  }

  TDataOperacao& Modulo() { return modulo_; }
  Connection& Dados() { return install_.Dados(); }

  void Certificado(int emitente, int tipo, const std::string& pfx, const std::string& serie,
                   const std::string& senha) {
    // ID_CERTIFICADO is emitente+100, so each emitter gets one row. An empty `pfx` is stored as
    // NULL rather than as zero bytes. The library columns are fixed at 4, 3, 2, 1, 5, which the
    // first test reads back as SSLLib 4 and SSLType 5.
    Dados().Execute(
        "INSERT INTO CONFIG_CERTIFICADO (ID_CERTIFICADO, ID_EMITENTE, TIPO, ARQUIVO_PFX, "
        "NUMERO_SERIE, SENHA, SSLLIB, CRYPTLIB, HTTPLIB, SSLXMLSIGNLIB, SSLTYPE) "
        "VALUES (?, ?, ?, ?, ?, ?, 4, 3, 2, 1, 5)",
        {emitente + 100, emitente, tipo, pfx.empty() ? Variant() : Variant(Bytes{pfx}), serie,
         senha});
  }

  std::string PastaDocumentos() const { return home_ + "Documents/"; }
  std::string Log() { return LogDoDia(); }
  std::string Arquivado(const std::string& chave) {
    Dataset linha =
        install_.Session().ConXML().Select("SELECT ARQUIVO FROM XML WHERE CHAVE = ?", {chave});
    // The sentinel "<nenhum>" cannot be mistaken for archived bytes, including empty ones.
    return linha.IsEmpty() ? "<nenhum>" : linha.Field(0).AsBytes();
  }

  // Members initialise in declaration order, so the installation exists before `home_`, the
  // environment overrides and `modulo_` are built from it. `modulo_` comes last, after HOME and
  // XDG_CONFIG_HOME point into the test root.
  testing::TestInstallation install_{true};
  std::string home_ = install_.Root() + "home/";
  testing::ScopedEnv homeEnv_{"HOME", install_.Root() + "home"};
  testing::ScopedEnv xdgEnv_{"XDG_CONFIG_HOME", home_ + ".config"};
  TDataOperacao modulo_{install_.Session()};
};

// ---- the emitter, its folder and its certificate --------------------------------------------

TEST_F(DataOperacaoTest, ReceivedNFeOfNoDocumentTakesPersonOnesCertificateAndThirdPartyFolder) {
  const std::string pfx = Pki().Pkcs12(Cliente::Valido, kSenha, false);
  Certificado(1, 1, pfx, "", kSenha);

  // Document id 0 with the received type selects person 1. All five received-document folders
  // resolve to that company's "Terceiros" subfolder under Documents.
  ASSERT_TRUE(Modulo().ConfiguraNFe(0, TDataOperacao::kNFeRecebida));

  const ConfiguracaoNFe& c = Modulo().Configuracao();
  EXPECT_EQ(c.Emitente.IdPessoa, 1);
  EXPECT_EQ(c.Emitente.Nome, kNomeEmpresa);
  EXPECT_EQ(c.Emitente.CNPJCPF, "12345678000195");
  EXPECT_EQ(c.Emitente.UF, "DF");
  EXPECT_EQ(c.Emitente.CUF, 53);
  const std::string pasta = PastaDocumentos() + kNomeEmpresa + "/Terceiros/";
  for (const std::string* path :
       {&c.Arquivos.PathNFe, &c.Arquivos.PathDownload, &c.Arquivos.PathEvento, &c.Arquivos.PathInu,
        &c.Arquivos.PathSalvar})
    EXPECT_EQ(*path, pasta);
  EXPECT_EQ(c.Arquivos.PathSchemas, install_.ExecDir() + "Schemas/NFe/");
  ASSERT_TRUE(c.Certificado.Carregado);
  EXPECT_EQ(c.Certificado.DadosPFX, pfx);
  EXPECT_EQ(c.Certificado.Senha, kSenha);
  EXPECT_EQ(c.Certificado.NumeroSerie, SerieDaEmpresa());
  EXPECT_EQ(c.Certificado.Titular, TestPki::NomeComum(Cliente::Valido));
  EXPECT_FALSE(c.Certificado.Vencido);
  EXPECT_EQ(c.WebServices.Ambiente, 2);  // the demo's homologation
  EXPECT_EQ(c.WebServices.UF, "GO");
  EXPECT_EQ(c.Geral.ModeloDF, 55);
  EXPECT_EQ(c.Geral.SSLLib, 4);
  EXPECT_EQ(c.WebServices.SSLType, 5);
  EXPECT_EQ(c.Geral.FormatoAlerta, "%DESCRICAO%\r\n%MSG%.");

  const std::string log = Log();
  // The log records the password field masked as "***", and the next checks make sure the raw
  // password is absent.
  EXPECT_NE(log.find("-Certificado.Senha = ***;"), std::string::npos) << log;
  EXPECT_NE(log.find("-Arquivos.PathNFe = " + pasta + ";"), std::string::npos);
  EXPECT_EQ(log.find(kSenha), std::string::npos) << "the password reached the log";
}

TEST_F(DataOperacaoTest, DocumentsTakeTheEmitterOfTheirOperation) {
  // Person 5 is a second emitter with its own certificate; person 3 is no emitter.
  Dados().Execute("INSERT INTO EMITENTES (ID_PESSOA, REGIME, ATIVO) VALUES (5, 1, 1)");
  Certificado(1, 1, Pki().Pkcs12(Cliente::Valido, kSenha, false), "", kSenha);
  Certificado(5, 1, Pki().Pkcs12(Cliente::OutraAC, "outra", false), "", "outra");
  Dados().Execute("INSERT INTO OPERACAO (ID_OPERACAO, ID_EMITENTE) VALUES (901, 5)");
  Dados().Execute("INSERT INTO OPERACAO (ID_OPERACAO, ID_EMITENTE) VALUES (902, 3)");
  Dados().Execute("INSERT INTO OPERACAO (ID_OPERACAO, ID_EMITENTE) VALUES (903, NULL)");
  Dados().Execute("INSERT INTO NFE (ID_NFE, ID_OPERACAO) VALUES (11, 901)");
  Dados().Execute("INSERT INTO NFCOMPRA (ID_NFCOMPRA, ID_OPERACAO) VALUES (21, 902)");
  Dados().Execute("INSERT INTO NFCOMPRA (ID_NFCOMPRA, ID_OPERACAO) VALUES (22, 903)");

  const std::string contabilidade = "CONTABILIDADE EXATA LTDA";
  std::string outra = Pki().Serial(Cliente::OutraAC);
  outra.erase(0, outra.find_first_not_of('0'));
  // Each case gives a document id, its type, the expected emitter, its folder below Documents and
  // the serial of the certificate that must load.
  struct Caso {
    int id, tipo, emitente;
    std::string pasta, serie;
  } casos[] = {
      {0, TDataOperacao::kNFeEmitida, 1, kNomeEmpresa + std::string("/"), SerieDaEmpresa()},
      {11, TDataOperacao::kNFeEmitida, 5, contabilidade + "/", outra},
      {22, TDataOperacao::kNFeRecebida, 1, kNomeEmpresa + std::string("/Terceiros/"),
       SerieDaEmpresa()},  // an operation without emitter: person 1
      {21, TDataOperacao::kNFeRecebida, 1, kNomeEmpresa + std::string("/Terceiros/"),
       SerieDaEmpresa()},  // person 3 is no emitter: the company stays
  };
  // The same module is reconfigured once per case, so every call must replace the emitter, folder
  // and certificate left by the previous one.
  for (const Caso& caso : casos) {
    SCOPED_TRACE("documento " + std::to_string(caso.id));
    ASSERT_TRUE(Modulo().ConfiguraNFe(caso.id, caso.tipo));
    const ConfiguracaoNFe& c = Modulo().Configuracao();
    EXPECT_EQ(c.Emitente.IdPessoa, caso.emitente);
    EXPECT_EQ(c.Arquivos.PathNFe, PastaDocumentos() + caso.pasta);
    EXPECT_EQ(c.Certificado.NumeroSerie, caso.serie);
  }
  EXPECT_NE(Log().find("-Emitente do documento não encontrado entre os emitentes, mantida a "
                       "empresa 1;"),
            std::string::npos);
}

TEST_F(DataOperacaoTest, NFCeTakesItsOwnSettingsFoldersAndState) {
  Dados().Execute("UPDATE CONFIG_NFCE SET IDCSC = '000001', CSC = 'ABCDEF', AMBIENTE = '1'");
  ASSERT_TRUE(Modulo().ConfiguraNFCe(0));
  const ConfiguracaoNFe& c = Modulo().Configuracao();
  // NFC-e folders live under ExecDir/Arquivos/<company>/NFCe/, with one subfolder each for
  // documents, events, voids and sent/received files. They are not under Documents.
  const std::string pasta = install_.ExecDir() + "Arquivos/" + kNomeEmpresa + "/NFCe/";
  EXPECT_EQ(c.Arquivos.PathNFe, pasta + "NFCe/");
  EXPECT_EQ(c.Arquivos.PathEvento, pasta + "Event/");
  EXPECT_EQ(c.Arquivos.PathInu, pasta + "Inu/");
  EXPECT_EQ(c.Arquivos.PathSalvar, pasta + "EnvResp/");
  EXPECT_EQ(c.Geral.ModeloDF, 65);
  EXPECT_EQ(c.Geral.IdCSC, "000001");
  EXPECT_EQ(c.WebServices.Ambiente, 1);
  EXPECT_EQ(c.WebServices.UF, "DF");
  EXPECT_EQ(c.WebServices.TimeOut, 10000);
  EXPECT_FALSE(c.Certificado.Carregado);  // the demo company has none: configured all the same
  EXPECT_NE(Log().find("-Emitente 1 sem certificado digital configurado (nenhuma linha de "
                      "CONFIG_CERTIFICADO com ID_EMITENTE = 1);"), std::string::npos);
  // The CSC configured above must stay out of the log, like the certificate password.
  EXPECT_EQ(Log().find("ABCDEF"), std::string::npos) << "the CSC reached the log";
}

TEST_F(DataOperacaoTest, ParametersHaveTheirDefaultsAndStoredValuesWin) {
  ASSERT_TRUE(Modulo().ConfiguraNFe(0, TDataOperacao::kNFeEmitida));
  ConfiguracaoNFe padrao = Modulo().Configuracao();
  EXPECT_EQ(padrao.WebServices.IntervaloTentativas, 100);
  EXPECT_EQ(padrao.WebServices.Tentativas, 3);
  EXPECT_EQ(padrao.WebServices.TimeOut, 1000);
  EXPECT_EQ(padrao.Geral.VersaoDF, "4.00");
  EXPECT_FALSE(padrao.Arquivos.SalvarApenasNFeProcessadas);
  EXPECT_TRUE(padrao.Arquivos.SalvarEvento);
  EXPECT_TRUE(padrao.Arquivos.SepararPorAno);
  EXPECT_FALSE(padrao.Arquivos.SepararPorCNPJ);
  EXPECT_EQ(padrao.Geral.ForcarGerarTagRejeicao938, TForcarGeracaoTag::fgtNunca);

  TDataSessionParametro& parametros = install_.Session().Parametros();
  // Stored values come as strings or ints. "30000" and 5 are taken, "lixo" is not a number and
  // falls back to 100, "False" clears SepararPorAno, "1" sets SepararPorCNPJ, and "3" selects
  // fgtSempre.
  for (auto [nome, valor] : {std::pair<const char*, Variant>{"NFeWebServTimeOut", "30000"},
                             {"NFeWebServTentativas", 5},
                             {"NFeWebServIntervalo", "lixo"},
                             {"NFeArqSepararPorAno", "False"},
                             {"NFeArqSepararPorCNPJ", "1"},
                             {"NFeGeralForcarGerarTagRejeicao938", "3"}})
    ASSERT_TRUE(parametros.GravaParametro(nome, valor));
  // Ambiente and Visualizar come from SYSTEM_CONFIG_NFE, not from the parameters table.
  Dados().Execute("UPDATE SYSTEM_CONFIG_NFE SET WS_AMBIENTE = 1, WS_VISUALIZAR = 1");
  ASSERT_TRUE(Modulo().ConfiguraNFe(0, TDataOperacao::kNFeEmitida));
  const ConfiguracaoNFe& c = Modulo().Configuracao();
  EXPECT_EQ(c.WebServices.TimeOut, 30000);
  EXPECT_EQ(c.WebServices.Tentativas, 5);
  EXPECT_EQ(c.WebServices.IntervaloTentativas, 100);  // not a number: the default
  EXPECT_FALSE(c.Arquivos.SepararPorAno);
  EXPECT_TRUE(c.Arquivos.SepararPorCNPJ);
  EXPECT_EQ(c.Geral.ForcarGerarTagRejeicao938, TForcarGeracaoTag::fgtSempre);
  EXPECT_EQ(c.WebServices.Ambiente, 1);
  EXPECT_TRUE(c.WebServices.Visualizar);
}

// ---- certificates that cannot be used -------------------------------------------------------

TEST_F(DataOperacaoTest, CertificateRowsGiveTheirCertificateOrAClearRefusal) {
  const std::string pastaInstalados = install_.Root() + "certificados/";
  fs::create_directories(pastaInstalados);
  // The folder is scanned with files in name order: "a-" opens with a different password, "b-" is
  // not PKCS#12, "c-" is the company certificate in the older format with an upper-case extension,
  // and "d-" holds the same certificate under a .txt name.
  WriteFileBytes(pastaInstalados + "a-outra.pfx",
                 Pki().Pkcs12(Cliente::OutraAC, "outra", false));  // other password
  WriteFileBytes(pastaInstalados + "b-lixo.p12", "not a certificate");
  WriteFileBytes(pastaInstalados + "c-empresa.P12", Pki().Pkcs12(Cliente::Valido, kSenha, true));
  WriteFileBytes(pastaInstalados + "d-empresa.txt", Pki().Pkcs12(Cliente::Valido, kSenha, false));
  // The installation's config file points the installed-certificates lookup at this folder.
  install_.WriteConfigIni("[INSTALACAO]\nNFeCertificados=" + pastaInstalados + "\n");

  const std::string empresa = SerieDaEmpresa();
  std::string expirado = Pki().Serial(Cliente::Expirado);
  expirado.erase(0, expirado.find_first_not_of('0'));
  struct Caso {
    std::string nome;
    int tipo;
    std::string pfx, serie, senha;
    std::string lida;   // the serial number loaded; empty when refused
    std::string linha;  // in the log
  } casos[] = {
      {"stored file", 1, Pki().Pkcs12(Cliente::Valido, kSenha, false), "", kSenha, empresa, ""},
      {"stored in the older format", 1, Pki().Pkcs12(Cliente::Valido, kSenha, true), "", kSenha,
       empresa, ""},
      {"empty password", 1, Pki().Pkcs12(Cliente::Valido, "", false), "", "", empresa, ""},
      {"expired, read and flagged", 1, Pki().Pkcs12(Cliente::Expirado, kSenha, false), "", kSenha,
       expirado, "-Certificado digital vencido em 31/12/2020 00:00:00;"},
      {"wrong password", 1, Pki().Pkcs12(Cliente::Valido, kSenha, false), "", "errada", "",
       "recusado: senha do certificado incorreta;"},
      {"not a PKCS#12", 1, "MIIK garbage", "", kSenha, "",
       "recusado: o conteúdo não é um arquivo PKCS#12;"},
      {"no file stored", 1, "", "", kSenha, "", "recusado: ARQUIVO_PFX vazio;"},
      {"installed, serial as typed", 0, "", SerieDigitada(empresa), kSenha, empresa, ""},
      {"installed, serial not there", 2, "", "DEADBEEF", kSenha, "",
       "-Certificado de número de série DEADBEEF não encontrado em " + pastaInstalados + ";"},
      {"installed, serial not hexadecimal", 0, "", "XYZ", kSenha, "",
       "-Número de série do certificado inválido = XYZ;"},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    // Each case starts from an empty certificate table, so only its own row can be picked up.
    Dados().Execute("DELETE FROM CONFIG_CERTIFICADO");
    Certificado(1, caso.tipo, caso.pfx, caso.serie, caso.senha);
    // The log's current length marks where this case's lines begin, so earlier cases cannot
    // satisfy its checks.
    const std::size_t inicio = Log().size();
    // ConfiguraNFe succeeds exactly when a certificate loads, so every refusal makes the call
    // return false.
    EXPECT_EQ(Modulo().ConfiguraNFe(0, TDataOperacao::kNFeRecebida), !caso.lida.empty());
    const std::string log = Log().substr(inicio);
    const CertificadoNFe& c = Modulo().Configuracao().Certificado;
    EXPECT_EQ(c.Carregado, !caso.lida.empty());
    EXPECT_EQ(c.NumeroSerie, caso.lida);
    if (!caso.linha.empty()) {
      EXPECT_NE(log.find(caso.linha), std::string::npos) << log;
    }
    // The empty-password case is skipped, because searching for "" always matches at position 0.
    if (!caso.senha.empty()) {
      EXPECT_EQ(log.find(caso.senha), std::string::npos) << "the password reached the log";
    }
  }
  // The installed certificate is the file's bytes, found past the files it cannot open.
  Dados().Execute("DELETE FROM CONFIG_CERTIFICADO");
  Certificado(1, 0, "", SerieDaEmpresa(), kSenha);
  ASSERT_TRUE(Modulo().ConfiguraNFe(0, TDataOperacao::kNFeRecebida));
  // The lookup passes over "a-" (wrong password) and "b-" (not PKCS#12) before settling on
  // "c-empresa.P12", whose path and exact bytes are kept.
  EXPECT_EQ(Modulo().Configuracao().Certificado.ArquivoPFX, pastaInstalados + "c-empresa.P12");
  EXPECT_EQ(Modulo().Configuracao().Certificado.DadosPFX,
            ReadFileBytes(pastaInstalados + "c-empresa.P12"));
  EXPECT_NE(Log().find("a-outra.pfx): senha do certificado incorreta;"), std::string::npos);
}

TEST_F(DataOperacaoTest, AnEmitterWithoutPersonDataIsNotConfigured) {
  // Emitter 77 is in EMITENTES, but has no person: nothing to configure documents with.
  Dados().Execute("INSERT INTO EMITENTES (ID_PESSOA, REGIME, ATIVO) VALUES (77, 1, 1)");
  Dados().Execute("INSERT INTO OPERACAO (ID_OPERACAO, ID_EMITENTE) VALUES (901, 77)");
  Dados().Execute("INSERT INTO NFE (ID_NFE, ID_OPERACAO) VALUES (11, 901)");
  Dados().Execute("INSERT INTO NFCE (ID_NFCE, ID_OPERACAO) VALUES (12, 901)");
  // Both document kinds refuse emitter 77 because VIEW_DADOS_PESSOA_NF has no row for it.
  EXPECT_FALSE(Modulo().ConfiguraNFe(11, TDataOperacao::kNFeEmitida));
  EXPECT_FALSE(Modulo().ConfiguraNFCe(12));
  EXPECT_NE(Log().find("-Dados do emitente 77 não encontrados (VIEW_DADOS_PESSOA_NF);"),
            std::string::npos);
  // A failed call leaves the module usable: configuring the company's own documents still succeeds
  // afterwards.
  EXPECT_TRUE(Modulo().ConfiguraNFe(0, TDataOperacao::kNFeEmitida));
}

// ---- the XML archive ------------------------------------------------------------------------

TEST_F(DataOperacaoTest, ArchivingAKeyTwiceKeepsOrReplacesTheFirst) {
  const std::string primeiro = install_.Root() + "primeiro.xml";
  const std::string segundo = install_.Root() + "segundo.xml";
  WriteFileBytes(primeiro, "<nfeProc versao=\"4.00\">primeiro</nfeProc>");
  // The explicit length 32 keeps the embedded NUL and the two UTF-8 bytes, so the archive is
  // checked to store binary content unchanged.
  WriteFileBytes(segundo, std::string("<nfeProc>segundo \xC3\xA9\0</nfeProc>\r\n", 32));

  struct Caso {
    bool substituir;
    std::string esperado;
  } casos[] = {{false, ReadFileBytes(primeiro)}, {true, ReadFileBytes(segundo)}};
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.substituir ? "replace" : "keep");
    // The XML table is emptied per case so the first ArquivaXML call always inserts.
    install_.Session().ConXML().Execute("DELETE FROM XML");
    // Both calls return true in both modes. With `substituir` false the second call keeps the
    // first bytes and logs "já arquivado", while with true it overwrites them.
    ASSERT_TRUE(Modulo().ArquivaXML(kChaveNFe, primeiro, caso.substituir));
    ASSERT_TRUE(Modulo().ArquivaXML(kChaveNFe, segundo, caso.substituir));
    EXPECT_EQ(Arquivado(kChaveNFe), caso.esperado);
  }
  EXPECT_NE(Log().find("-XML já arquivado, mantido;"), std::string::npos);
}

TEST_F(DataOperacaoTest, ArchivingRefusesWhatCannotBeArchived) {
  const std::string xml = install_.Root() + "nota.xml";
  WriteFileBytes(xml, "<a/>");
  fs::create_symlink(xml, install_.Root() + "link.xml");
  const std::string ausente = install_.Root() + "ausente.xml";
  struct Caso {
    std::string chave, arquivo, linha;
  } casos[] = {
      {kChaveNFe, ausente, "-not FileExists(" + ausente + ");"},
      {"", xml, "-Chave inválida para o arquivo de XML (1 a 64 caracteres);"},
      {std::string(65, '1'), xml, "-Chave inválida para o arquivo de XML"},
      {kChaveNFe, install_.Root() + "link.xml", "-Arquivo XML recusado ("},
      {kChaveNFe, install_.Root(), "-Arquivo XML recusado ("},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.chave + " " + caso.arquivo);
    EXPECT_FALSE(Modulo().ArquivaXML(caso.chave, caso.arquivo, true));
    EXPECT_NE(Log().find(caso.linha), std::string::npos);
  }
  // None of the refused calls may leave a row behind for the NF-e key.
  EXPECT_EQ(Arquivado(kChaveNFe), "<nenhum>");
}

TEST_F(DataOperacaoTest, KeysAreWrittenToTheFolderOfTheirModel) {
  const std::string conteudo = "<nfeProc>\n  <NFe/>\n</nfeProc>";
  // Each archived row's bytes end with its own key, so a file written for the wrong key is
  // detected.
  for (const std::string& chave : {std::string(kChaveNFe), std::string(kChaveNFCe), kChaveEvento})
    install_.Session().ConXML().Execute("INSERT INTO XML (CHAVE, ARQUIVO) VALUES (?, ?)",
                                        {chave, Bytes{conteudo + chave}});
  const std::string explicito = install_.Root() + "saida/mensal/nota.xml";
  struct Caso {
    std::string chave, arquivo, esperado;
  } casos[] = {
      {kChaveNFCe, "",
       install_.ExecDir() + "Arquivos/" + kNomeEmpresa + "/NFCe/NFCe/" + kChaveNFCe + "-nfe.xml"},
      {kChaveNFe, "", PastaDocumentos() + kNomeEmpresa + "/" + kChaveNFe + "-nfe.xml"},
      {kChaveEvento, explicito, explicito},
      {kChaveEvento, "", ""},  // only an access key names a file by itself
      {"53201112345678000195550010000012341000099999", "", ""},  // not archived
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.chave);
    EXPECT_EQ(Modulo().ChaveToArquivoXML(caso.chave, caso.arquivo), caso.esperado);
    if (!caso.esperado.empty()) {
      // The written file must hold exactly the archived bytes.
      EXPECT_EQ(ReadFileBytes(caso.esperado), conteudo + caso.chave);
    }
  }
  EXPECT_NE(Log().find("-Registro não encontrado;"), std::string::npos);
}

// A month's thousands of keys are read a hundred at a time: each archived one with its own
// bytes, the others absent.
TEST_F(DataOperacaoTest, ManyKeysAreReadFromTheArchiveAHundredPerQuery) {
  std::vector<std::string> chaves;
  for (int i = 0; i < 250; ++i) {
    std::string chave = kChaveNFe;
    // Eight characters starting at offset 35 are replaced by 10000000+i, giving 250 distinct
    // 44-character keys. Every fifth key (i % 5 == 0) is left unarchived, so 50 are absent and 200
    // are present.
    chave.replace(35, 8, std::to_string(10000000 + i));
    chaves.push_back(chave);
    if (i % 5 != 0)
      install_.Session().ConXML().Execute("INSERT INTO XML (CHAVE, ARQUIVO) VALUES (?, ?)",
                                          {chave, Bytes{"<nfeProc>" + chave + "</nfeProc>"}});
  }
  chaves.push_back("");
  chaves.push_back(std::string(65, '1'));  // longer than any key of the archive

  Connection& xml = install_.Session().ConXML();
  xml.ResetStatementsSent();
  const std::map<std::string, std::string> arquivos = Modulo().ArquivosXML(chaves);
  // There are 252 keys in total, including the empty and overlong ones. Read a hundred at a time,
  // they need exactly three statements on the XML connection.
  EXPECT_EQ(xml.StatementsSent(), 3u);
  EXPECT_EQ(arquivos.size(), 200u);
  for (int i = 0; i < 250; ++i) {
    const auto achado = arquivos.find(chaves[i]);
    if (i % 5 == 0) {
      EXPECT_EQ(achado, arquivos.end()) << chaves[i];
    } else if (achado == arquivos.end()) {
      ADD_FAILURE() << chaves[i] << " not read";
    } else {
      EXPECT_EQ(achado->second, "<nfeProc>" + chaves[i] + "</nfeProc>");
    }
  }
  // An empty key list gives an empty map.
  EXPECT_TRUE(Modulo().ArquivosXML({}).empty());
}

TEST_F(DataOperacaoTest, TextsBecomeTheScratchFileOnlyAsWellFormedXmlWithoutDoctype) {
  const std::string fora = install_.Root() + "fora.txt";
  WriteFileBytes(fora, "intocado");
  fs::create_directories(install_.ExecDir() + "Temp");
  // The scratch path starts as a symbolic link to a file outside Temp. An accepted text must
  // replace the link rather than write through it.
  fs::create_symlink(fora, install_.ExecDir() + "Temp/temp.xml");
  const std::string scratch = install_.ExecDir() + "Temp/temp.xml";
  // The sample is read from the source tree. If it is missing, the read gives an empty string and
  // a small well-formed nfeProc is used instead.
  const std::string nfe = ReadFileBytes(std::string(VELKOR_SOURCE_DIR) +
                                        "/../shared/nfe/samples/"
                                        "docZip_NSU000000000016223_procNFe_v4.00.xml");

  struct Caso {
    std::string nome, texto;
    bool aceito;
  } casos[] = {
      {"a real NF-e", nfe.empty() ? "<nfeProc versao='4.00'><NFe/></nfeProc>" : nfe, true},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
       false},
      {"not XML", "{\"json\": true}", false},
      {"two roots", "<a/><b/>", false},
      {"empty", "", false},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nome);
    const std::string caminho = Modulo().StringToXML(caso.texto);
    if (caso.aceito) {
      EXPECT_EQ(caminho, scratch);
      EXPECT_EQ(ReadFileBytes(scratch), caso.texto);  // byte for byte
    } else {
      EXPECT_EQ(caminho, "");
    }
  }
  EXPECT_EQ(ReadFileBytes(fora), "intocado");  // the link was replaced, not followed
  EXPECT_NE(Log().find("-XML com declaração DOCTYPE recusado;"), std::string::npos);
}

TEST_F(DataOperacaoTest, ArchiveKeyOfAnNFCeFollowsItsStatus) {
  // `nfce` stores a NULL key for nullptr but an empty string for "". Cases 3 and 8 rely on that
  // difference.
  auto nfce = [this](int id, int status, const char* chave) {
    Dados().Execute("INSERT INTO NFCE (ID_NFCE, ID_STATUSNFCE, CHAVE) VALUES (?, ?, ?)",
                    {id, status, chave ? Variant(chave) : Variant()});
  };
  // `evento` stores NULL for a nullptr archive key. The timestamp string is cast in SQL so events
  // can be ordered by time.
  auto evento = [this](int id, int idNFCe, const char* tipo, int confirmado, const char* quando,
                       const char* arquivo) {
    Dados().Execute(
        "INSERT INTO NFCE_EVENTO (ID_NFCEEVENTO, ID_NFCE, TP_EVENTO, CONFIRMADO, DATAHORA, "
        "ID_ARQUIVO) VALUES (?, ?, ?, ?, CAST(? AS TIMESTAMP), ?)",
        {id, idNFCe, tipo, confirmado, quando, arquivo ? Variant(arquivo) : Variant()});
  };
  nfce(1, 100, kChaveNFCe);
  evento(1, 1, "110110", 1, "2026-12-01 10:00", "IDEVENTO1");

  // For note 2, the latest event overall is unconfirmed. The expected "IDRECENTE" is the newest
  // among the confirmed ones.
  nfce(2, 150, "");  // authorised without key: the latest confirmed event
  evento(2, 2, "110110", 0, "2026-12-03 10:00", "IDNAOCONFIRMADO");
  evento(3, 2, "110110", 1, "2026-12-01 10:00", "IDANTIGO");
  evento(4, 2, "110110", 1, "2026-12-02 10:00", "IDRECENTE");

  // For note 3, the latest confirmed event has an empty archive key. The expected result is the
  // older, unconfirmed event that does have one.
  nfce(3, 100, nullptr);  // the latest confirmed event has no archive key
  evento(5, 3, "110110", 1, "2026-12-02 10:00", "");
  evento(6, 3, "110110", 0, "2026-12-01 10:00", "IDCOMARQUIVO");

  // For status 101, the expected result is the 110111 event's archive key, even though a 110110
  // event also exists.
  nfce(4, 101, kChaveNFCe);
  evento(7, 4, "110110", 1, "2026-12-01 10:00", "IDOUTROEVENTO");
  evento(8, 4, "110111", 1, "2026-12-02 10:00", "ID110111CANCELAMENTO");

  // For status 102 with no key, the expected result is the event of type 102.
  nfce(5, 102, "");
  evento(9, 5, "102", 1, "2026-12-02 10:00", "ID53INUTILIZACAO");

  nfce(6, 101, kChaveNFCe);  // cancelled, its event not there (yet)
  nfce(7, 204, kChaveNFCe);  // refused: its key
  nfce(8, 100, "");          // authorised, no key and no events

  struct Caso {
    int id;
    std::string esperado;
  } casos[] = {{1, kChaveNFCe},
               {2, "IDRECENTE"},
               {3, "IDCOMARQUIVO"},
               {4, "ID110111CANCELAMENTO"},
               {5, "ID53INUTILIZACAO"},
               {6, kChaveNFCe},
               {7, kChaveNFCe},
               {8, ""},
               {99, ""}};
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.id);
    EXPECT_EQ(Modulo().IdArquivoFromNFCe(caso.id), caso.esperado);
  }
}

}  // namespace
}  // namespace velkor
