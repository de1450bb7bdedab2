// The monthly closing on a demo installation holding February 2026: the packages by group
// (checked with unzip), the records and markers, the period rules, the faults that end a
// closing, the keys that never become file names, and the e-mail to a real SMTP server.

#include "contabil/data_suporte.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "common/config_ini.h"
#include "common/log.h"
#include "contabil/fechamento_fixture.h"
#include "support/smtp_server.h"
#include "support/temp_dir.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::SmtpServer;
using testing::TempDir;
using testing::WriteFileBytes;
using Nomes = std::vector<std::string>;

// A voiding's identifier: "ID", state, year, CNPJ, model, series, first and last number.
std::string Inutilizacao(int numero) {
  // The 64-byte buffer holds the prefix and two zero-padded nine-digit copies of the number; 4,
  // for example, gives the prefix followed by "000000004000000004".
  char id[64];
  std::snprintf(id, sizeof id, "ID53261234567800019565001%09d%09d", numero, numero);
  return id;
}
// The same small event document is archived for every cancellation and voiding in these tests.
const std::string kXmlEvento = "<procEventoNFe versao=\"1.00\"><evento/></procEventoNFe>";

// Adds to the closing fixture the month's sample documents and small readers of what a closing
// leaves: ZIP paths, marker counts, the mail account and the last closing's id.
class DataSuporteTest : public testing::FechamentoTest {
 protected:
  // The NFC-e of February: authorised (100 and 150), cancelled, voided, not processed, an
  // authorised one without archived XML, and voidings by their event's date.
  void NFCeDoMes() {
    // NFC-e 1 is authorised and archived, so it lands in the authorised group.
    NFCe(1, 1, 100, ChaveNFCe(1), Fevereiro(3));
    Arquiva(ChaveNFCe(1), "<nfeProc><NFe>1</NFe></nfeProc>");
    // Status 150 also counts as authorised.
    NFCe(2, 2, 150, ChaveNFCe(2), Fevereiro(4));
    Arquiva(ChaveNFCe(2), "<nfeProc><NFe>2</NFe></nfeProc>");
    // NFC-e 3, with status 101, has a confirmed cancellation event "110111" on the same day,
    // archived under the Cancelamento() key.
    NFCe(3, 3, 101, ChaveNFCe(3), Fevereiro(5));
    Evento(1, 3, "110111", 1, Fevereiro(5, 11), Cancelamento());
    Arquiva(Cancelamento(), kXmlEvento);
    // NFC-e 4 has no access key and is voided on the 20th; both its sale and its event are in
    // February, so it is in both voiding groups.
    NFCe(4, 4, 102, "", Fevereiro(6));
    Evento(2, 4, "102", 1, Fevereiro(20), Inutilizacao(4));
    Arquiva(Inutilizacao(4), kXmlEvento);
    // Status 0 is logged as "-Não processado;" and goes into no package.
    NFCe(5, 5, 0, ChaveNFCe(5), Fevereiro(7));
    // NFC-e 6 is authorised but never archived, so it is logged with "-Arquivo xml não
    // encontrado;" instead of being packed.
    NFCe(6, 6, 100, ChaveNFCe(6), Fevereiro(8));
    // Voided in February, sold in January: only the group by the event's date has it.
    NFCe(7, 7, 102, "", FromLocal(2026, 1, 30, 9, 0));
    Evento(3, 7, "102", 1, Fevereiro(2), Inutilizacao(7));
    Arquiva(Inutilizacao(7), kXmlEvento);
    Evento(4, 7, "102", 0, Fevereiro(2), Inutilizacao(9));  // never confirmed
    Arquiva(Inutilizacao(9), kXmlEvento);
  }
  // The cancellation's archive key is the event code, NFC-e 3's access key and "01".
  static std::string Cancelamento() { return "110111" + ChaveNFCe(3) + "01"; }

  // The NF-e of the recorded reply in February (the 18th on the last day at 23:30 with
  // status 150), the 19th without its XML in the archive, and others not selected.
  void NFeDoMes() {
    // With n samples, samples 0 to n-3 go in as authorised on days cycling 1 to 27, and sample n-2
    // goes in with status 150 on the 28th at 23:30. Sample n-1 goes in without archived XML.
    const std::size_t n = Amostras().size();
    for (std::size_t i = 0; i + 2 < n; ++i)
      NFe(static_cast<int>(i + 1), i, 100, Fevereiro(static_cast<int>(1 + i % 27)));
    NFe(static_cast<int>(n - 1), n - 2, 150, Fevereiro(28, 23, 30));
    NFe(static_cast<int>(n), n - 1, 100, Fevereiro(15), false);
    // These two reuse samples 0 and 1 but must stay out: one is refused (204), and the other is
    // dated just after midnight on 1 March.
    NFe(100, 0, 204, Fevereiro(10));                 // refused: not selected
    NFe(101, 1, 100, FromLocal(2026, 3, 1, 0, 10));  // March
  }
  // Lists the entries expected in the authorised NF-e ZIP: every sample but the last, which has no
  // archived XML, as "-NFe.xml" and, if asked, "-NFe.pdf", sorted by name.
  Nomes ChavesNFeEsperadas(bool danfe) {
    Nomes nomes;
    for (std::size_t i = 0; i + 1 < Amostras().size(); ++i) {
      nomes.push_back(Amostras()[i].chave + "-NFe.xml");
      if (danfe) nomes.push_back(Amostras()[i].chave + "-NFe.pdf");
    }
    std::sort(nomes.begin(), nomes.end());
    return nomes;
  }

  // Group names carry their own leading space: "202602" and " NFe Autorizadas" give the month
  // folder plus "202602 NFe Autorizadas.zip".
  std::string Zip(const std::string& anoMes, const std::string& grupo) {
    return PastaDoMes(anoMes) + anoMes + grupo + ".zip";
  }
  // Counts the SISTEMA_REGISTRO rows carrying a marker such as "NFE202602".
  std::int64_t Marcadores(const std::string& marcador) {
    return Conta("SELECT COUNT(*) FROM SISTEMA_REGISTRO WHERE REGISTRO = ?", {marcador});
  }

  // Points mail account 1 at the local test SMTP server with its credentials, turns SSL and TLS
  // off and sets the sender, which later becomes the To address.
  void ContaDeEmail(const SmtpServer& server) {
    Dados().Execute(
        "UPDATE CONFIG_MAIL SET HOST = '127.0.0.1', PORT = ?, USERNAME = ?, FPASSWORD = ?, "
        "FROMMAIL = 'contato@lojacentral.example.com', SET_SSL = 0, SET_TLS = 0 "
        "WHERE ID_CONFIGMAIL = 1",
        {server.Port(), SmtpServer::kUsuario, SmtpServer::kSenha});
  }
  // The id of the newest closing, which the e-mail command takes.
  std::int32_t UltimoFechamento() {
    return static_cast<std::int32_t>(Conta("SELECT MAX(ID_FECHAMENTO) FROM SISTEMA_FECHAMENTO"));
  }
};

// ---- the package ------------------------------------------------------------------------

TEST_F(DataSuporteTest, AClosingPacksTheMonthByGroupRecordsItAndAddsToItsZipsOnTheNextRun) {
  NFeDoMes();
  NFCeDoMes();
  // "MensalDANFe" and "MensalDANFCe" at their defaults: the NF-e with their DANFE, the NFC-e
  // as XML alone.
  ASSERT_TRUE(Suporte().ComandoExecutaFechamentoMensal("", false));

  // Empty month on 10 March 2026: February.
  const std::string pasta = PastaDoMes("202602");
  // The closing reports the month's folder as its work folder.
  EXPECT_EQ(Suporte().PathTemp(), pasta);
  // Each line must appear somewhere in the log; the compression line is matched with its CRLF
  // ending.
  for (const char* linha :
       {"-Mês = 02/2026;", "-Período = 01/02/2026 à 28/02/2026;",
        "-Diretório = ", "-Emitente = 1 - LOJA CENTRAL DEMONSTRAÇÃO LTDA;",
        "-Email 1 = financeiro@lojacentral.example.com;",
        "-Contador = 5 - CONTABILIDADE EXATA LTDA;", "-Registros encontrados = 19;",
        "-Arquivo xml não encontrado;", "-Nº = 5; -Situação = 0; -Chave = ", "-Não processado;",
        "-Executa: Compactação dos arquivo(s) gerado(s) = Canceladas\r\n",
        "-Envio por email não definido;", "DataSuporte.ComandoExecutaFechamentoMensal = Sim;"})
    EXPECT_TRUE(NoLog(linha)) << linha;

  // The authorised NF-e ZIP holds each archived sample's XML and, with the default setting, its
  // DANFE.
  const std::string nfe = Zip("202602", " NFe Autorizadas");
  EXPECT_EQ(Entradas(nfe), ChavesNFeEsperadas(true));
  // NFC-e 7, sold in January, is only in the group by event date; voiding 9, never confirmed, is
  // in neither voiding group.
  const struct {
    const char* grupo;
    Nomes entradas;
  } grupos[] = {
      {" NFCe Autorizadas", {ChaveNFCe(1) + "-nfce.xml", ChaveNFCe(2) + "-nfce.xml"}},
      {" NFCe Canceladas", {Cancelamento() + "-nfce-can.xml"}},
      {" NFCe Inutilizadas (Data da operação)", {Inutilizacao(4) + "-nfce-inu.xml"}},
      {" NFCe Inutilizadas (Data do evento)",
       {Inutilizacao(4) + "-nfce-inu.xml", Inutilizacao(7) + "-nfce-inu.xml"}},
  };
  for (const auto& g : grupos) EXPECT_EQ(Entradas(Zip("202602", g.grupo)), g.entradas) << g.grupo;
  // The archived bytes are what the package holds.
  EXPECT_EQ(ReadFileBytes(pasta + "202602 NFe Autorizadas/" + Amostras()[0].chave + "-NFe.xml"),
            Amostras()[0].xml);
  // Beside each XML its DANFE, a PDF a reader takes for one.
  const std::string pdf = pasta + "202602 NFe Autorizadas/" + Amostras()[0].chave + "-NFe.pdf";
  // The DANFE's first page is converted with pdftotext and must contain "DANFE", which only works
  // if the file is a readable PDF.
  const std::string texto = install_.Root() + "danfe.txt";
  ASSERT_EQ(testing::RunShell("pdftotext -f 1 -l 1 '" + pdf + "' '" + texto + "'"), 0);
  EXPECT_NE(ReadFileBytes(texto).find("DANFE"), std::string::npos);

  // The record: the month's digits, the work folder and the five ZIPs in the order made.
  Dataset fechamento =
      Dados().Select("SELECT ID_FECHAMENTO, REFERENCIA, ARQUIVO FROM SISTEMA_FECHAMENTO");
  // REFERENCIA stores month then year ("022026"), while the folders and markers use year then
  // month ("202602").
  ASSERT_EQ(fechamento.RecordCount(), 1u);
  EXPECT_EQ(fechamento.FieldByName("REFERENCIA").AsString(), "022026");
  EXPECT_EQ(fechamento.FieldByName("ARQUIVO").AsString(), pasta);
  // Rows are read in insertion order, which must be the NF-e ZIP followed by the four NFC-e ZIPs
  // in the order of the grupos table.
  Dataset arquivos = Dados().Select(
      "SELECT ARQUIVO FROM SISTEMA_FECHAMENTO_ARQUIVO WHERE ID_FECHAMENTO = ? ORDER BY "
      "ID_FECHAMENTOARQ",
      {fechamento.FieldByName("ID_FECHAMENTO")});
  Nomes gravados;
  for (arquivos.First(); !arquivos.Eof(); arquivos.Next())
    gravados.push_back(arquivos.Field(0).AsString());
  EXPECT_EQ(gravados, (Nomes{nfe, Zip("202602", grupos[0].grupo), Zip("202602", grupos[1].grupo),
                             Zip("202602", grupos[2].grupo), Zip("202602", grupos[3].grupo)}));
  // There is one marker for the NF-e step, one for the NFC-e step and one for the whole closing.
  for (const char* marcador : {"NFE202602", "NFCE202602", "EXECFECHAMENTOMENSAL202602"})
    EXPECT_EQ(Marcadores(marcador), 1) << marcador;
  // With the e-mail flag false, no e-mail task row is queued.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO"), 0);

  // A second run for the month writes the files again into the same ZIPs: no entry twice.
  TDataSuporte outra(install_.Session());
  ASSERT_TRUE(outra.ComandoExecutaFechamentoMensal("02/2026", false));
  // The listings are identical to those of the first run, so rewritten files replaced their
  // entries instead of being added twice.
  EXPECT_EQ(Entradas(nfe), ChavesNFeEsperadas(true));
  for (const auto& g : grupos) EXPECT_EQ(Entradas(Zip("202602", g.grupo)), g.entradas) << g.grupo;
  // Each run records its own closing row and closing marker.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SISTEMA_FECHAMENTO"), 2);
  EXPECT_EQ(Marcadores("EXECFECHAMENTOMENSAL202602"), 2);
}

// Only documents dated inside an explicit month are packed: 23:30 on 31 December goes in, midnight
// on 1 January stays out. MensalDANFe 0 leaves the PDFs out.
TEST_F(DataSuporteTest, AGivenMonthIsPackedInItsOwnFolder) {
  NFe(1, 0, 100, FromLocal(2025, 12, 31, 23, 30));
  NFe(2, 1, 100, FromLocal(2026, 1, 1, 0, 0));
  Parametro("MensalDANFe", 0);
  ASSERT_TRUE(Suporte().ComandoExecutaFechamentoMensal("12/2025", false));
  EXPECT_EQ(Suporte().PathTemp(), PastaDoMes("202512"));
  EXPECT_EQ(Entradas(Zip("202512", " NFe Autorizadas")), Nomes{Amostras()[0].chave + "-NFe.xml"});
  EXPECT_EQ(Dados().Select("SELECT REFERENCIA FROM SISTEMA_FECHAMENTO").Field(0).AsString(),
            "122025");
  EXPECT_EQ(Marcadores("EXECFECHAMENTOMENSAL202512"), 1);
  EXPECT_FALSE(NoLog("-Mês = ")) << "a given month is not replaced";
}

// A run stopped while it wrote a document (its XML and its DANFE are written under a
// temporary name and renamed) leaves that name in the group's folder: the next run packs
// the documents, never the leftovers.
TEST_F(DataSuporteTest, WhatAStoppedWriteLeftInTheFolderNeverEntersTheZip) {
  NFeDoMes();
  NFCeDoMes();
  const std::string pasta = PastaDoMes("202602");
  const std::string chave = Amostras()[0].chave;
  // Leftovers are the document's name, its extension, ".tmp" and any suffix.
  const struct {
    const char* grupo;
    std::string resto;
  } restos[] = {
      {" NFe Autorizadas", chave + "-NFe.pdf.tmp-4242"},
      {" NFe Autorizadas", chave + "-NFe.xml.tmpQwErTy"},
      {" NFCe Autorizadas", ChaveNFCe(1) + "-nfce.xml.tmpAbCdEf"},
  };
  // The group folders are created before the run, so the leftovers are already in place when it
  // starts.
  for (const auto& r : restos) {
    fs::create_directories(pasta + "202602" + r.grupo);
    WriteFileBytes(pasta + "202602" + r.grupo + "/" + r.resto, "%PDF-1.4 cortado");
  }

  // Every leftover is removed and logged by name, and the ZIPs come out as they would without any
  // leftovers.
  ASSERT_TRUE(Suporte().ComandoExecutaFechamentoMensal("", false));
  EXPECT_EQ(Entradas(Zip("202602", " NFe Autorizadas")), ChavesNFeEsperadas(true));
  EXPECT_EQ(Entradas(Zip("202602", " NFCe Autorizadas")),
            (Nomes{ChaveNFCe(1) + "-nfce.xml", ChaveNFCe(2) + "-nfce.xml"}));
  for (const auto& r : restos) {
    EXPECT_FALSE(fs::exists(pasta + "202602" + r.grupo + "/" + r.resto)) << r.resto;
    EXPECT_TRUE(NoLog("-Arquivo temporário descartado: " + r.resto + ";")) << r.resto;
  }
}

// Which packages a month makes: with the NF-e switched off, without NF-e, with voidings
// only, and with nothing at all.
TEST_F(DataSuporteTest, EachStepPacksOnlyWhatTheMonthHolds) {
  // nenhumRegistro is the number of "-Nenhum registro encontrado;" lines the case's run must log.
  struct Caso {
    std::string nome, mes;
    std::function<void()> prepara;
    Nomes zips;
    bool marcadorNFe, marcadorNFCe;
    int nenhumRegistro;
  };
  // A counter shared across the cases gives every NFC-e a new number and key.
  int proximo = 1;
  // Adds an authorised, archived NFC-e on the 10th of the given month of 2025.
  auto nfce = [&](int mes) {
    NFCe(proximo, proximo, 100, ChaveNFCe(proximo), FromLocal(2025, mes, 10));
    Arquiva(ChaveNFCe(proximo), "<nfeProc/>");
    ++proximo;
  };
  const Caso casos[] = {
      {"NF-e switched off",
       "06/2025",
       [&] {
         NFe(1, 0, 100, FromLocal(2025, 6, 3));
         nfce(6);
         // MensalNFe 0 skips the NF-e step, even though June has an NF-e: no NF-e package, no NF-e
         // marker and no "nothing found" line.
         Parametro("MensalNFe", 0);
       },
       {" NFCe Autorizadas"},
       false,
       true,
       0},
      {"no NF-e in the month",
       "07/2025",
       [&] {
         // With the step back on and no NF-e in July, the step logs one "nothing found" line and
         // leaves no NF-e marker.
         Parametro("MensalNFe", 1);
         nfce(7);
       },
       {" NFCe Autorizadas"},
       false,
       true,
       1},
      {"voidings only",
       "08/2025",
       [&] {
         // A confirmed voiding alone in August fills only the group by event date.
         Evento(50, 999, "102", 1, FromLocal(2025, 8, 20), Inutilizacao(50));
         Arquiva(Inutilizacao(50), kXmlEvento);
       },
       {" NFCe Inutilizadas (Data do evento)"},
       false,
       true,
       1},
      {"nothing at all", "09/2025", [] {}, {}, false, false, 2},
  };
  // The cases share one installation and run in order; each one looks only at its own month and at
  // the log written since its mark.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    c.prepara();
    // The log's current length marks where this run's lines begin.
    const std::size_t marca = Log().size();
    ASSERT_TRUE(Suporte().ComandoExecutaFechamentoMensal(c.mes, false));
    // "06/2025" becomes "202506": the four year digits after the slash, then the two month digits.
    const std::string anoMes = c.mes.substr(3) + c.mes.substr(0, 2);
    Nomes feitos;
    for (const TArquivo& a : Suporte().Arquivos()) feitos.push_back(a.Nome);
    Nomes esperados;
    for (const std::string& g : c.zips) esperados.push_back(anoMes + g + ".zip");
    EXPECT_EQ(feitos, esperados);
    EXPECT_EQ(Marcadores("NFE" + anoMes), c.marcadorNFe ? 1 : 0);
    EXPECT_EQ(Marcadores("NFCE" + anoMes), c.marcadorNFCe ? 1 : 0);
    // The closing's own marker is written once per run, even when the month holds nothing.
    EXPECT_EQ(Marcadores("EXECFECHAMENTOMENSAL" + anoMes), 1);
    const std::string log = Log().substr(marca);
    int nenhum = 0;
    for (std::size_t p = log.find("-Nenhum registro encontrado;"); p != std::string::npos;
         p = log.find("-Nenhum registro encontrado;", p + 1))
      ++nenhum;
    EXPECT_EQ(nenhum, c.nenhumRegistro);
    // A group without documents has no folder, so it is passed over.
    EXPECT_FALSE(fs::exists(PastaDoMes(anoMes) + anoMes + " NFCe Canceladas"));
  }
  // All four runs record a closing, including the empty month.
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SISTEMA_FECHAMENTO"), 4);
}

// A long month shows how far the step has come.
TEST_F(DataSuporteTest, ALongMonthLogsItsProgressEveryHundredDocuments) {
  // Documents with status 0 still count as found, and 250 of them give progress lines at 100 and
  // at 200.
  for (int i = 1; i <= 250; ++i) NFCe(i, i, 0, ChaveNFCe(i), Fevereiro(1 + i % 28));
  ASSERT_TRUE(Suporte().ComandoExecutaFechamentoMensal("", false));
  for (const char* linha : {"-Registros encontrados = 250;", "-Processados = 100 de 250;",
                            "-Processados = 200 de 250;"})
    EXPECT_TRUE(NoLog(linha)) << linha;
  // No progress line goes past the total.
  EXPECT_FALSE(NoLog("-Processados = 300 de 250;"));
}

// A month's log grows with what stays out of the package, not with what goes in: whatever a
// ZIP lacks is named by its key, the reason on the next line.
TEST_F(DataSuporteTest, TheLogNamesWhatStaysOutOfThePackageNotWhatGoesIn) {
  // All 250 NFC-e are authorised, but numbers 7 and 130 have no archived XML.
  for (int i = 1; i <= 250; ++i) {
    NFCe(i, i, 100, ChaveNFCe(i), Fevereiro(1 + i % 28));
    if (i != 7 && i != 130) Arquiva(ChaveNFCe(i), "<nfeProc>" + std::to_string(i) + "</nfeProc>");
  }
  // The XML of this key is packed, but its printout is not generated, and the log says so on the
  // line after its key.
  const std::string naoImprimivel = "53260212345678000195550010000000421000000421";
  NFeComChave(1, naoImprimivel, 100, Fevereiro(2), "<nfeProc/>");
  // NF-e 2 uses sample 0, so the NF-e ZIP holds two XML files and one PDF.
  NFe(2, 0, 100, Fevereiro(3));
  const std::size_t marca = Log().size();
  ASSERT_TRUE(Suporte().ComandoExecutaFechamentoMensal("", false));

  EXPECT_EQ(Entradas(Zip("202602", " NFCe Autorizadas")).size(), 248u);
  const Nomes nfe = {Amostras()[0].chave + "-NFe.pdf", Amostras()[0].chave + "-NFe.xml",
                     naoImprimivel + "-NFe.xml"};
  EXPECT_EQ(Entradas(Zip("202602", " NFe Autorizadas")), nfe);
  std::vector<std::string> linhas;
  const std::string log = Log().substr(marca);
  // Splits the run's log into CRLF-terminated lines; a final line without CRLF is dropped.
  for (std::size_t p = 0, fim; (fim = log.find("\r\n", p)) != std::string::npos; p = fim + 2)
    linhas.push_back(log.substr(p, fim - p));
  // Returns whether the first line containing `uma` is followed by a line containing `outra`; only
  // that first match is checked.
  auto seguidas = [&](const std::string& uma, const std::string& outra) {
    for (std::size_t i = 0; i + 1 < linhas.size(); ++i)
      if (linhas[i].find(uma) != std::string::npos)
        return linhas[i + 1].find(outra) != std::string::npos;
    return false;
  };
  for (int fora : {7, 130})
    EXPECT_TRUE(seguidas(
        "-Nº = " + std::to_string(fora) + "; -Situação = 100; -Chave = " + ChaveNFCe(fora) + ";",
        "-Arquivo xml não encontrado;"))
        << fora;
  EXPECT_TRUE(seguidas("-Chave de acesso = " + naoImprimivel + ";",
                       "-Impressão do documento não gerada: "));
  // The summary lines give the counts per step: 2 NF-e XML and 1 printout made, 1 not made; 248
  // NFC-e XML and 2 documents out.
  for (const char* linha :
       {"-Arquivos xml gravados = 2;", "-Impressões geradas = 1;", "-Impressões não geradas = 1;",
        "-Arquivos xml gravados = 248;", "-Documentos fora do pacote = 2;"})
    EXPECT_TRUE(NoLog(linha, marca)) << linha;
  // Of the 250 NFC-e only the two left out are named.
  const auto nomeadas = std::count_if(linhas.begin(), linhas.end(), [](const std::string& l) {
    return l.find("5326021234567800019565001") != std::string::npos;
  });
  EXPECT_EQ(nomeadas, 2);
  // A document that went into the package is never named by its key, here sample 0's.
  EXPECT_EQ(log.find(Amostras()[0].chave), std::string::npos);
}

// ---- refusals and faults ----------------------------------------------------------------

TEST_F(DataSuporteTest, ATextThatIsNoMonthEndsTheClosingWithItsReason) {
  // Month 13, month 00, letters and a bare slash are each refused before any work is done.
  for (const std::string mes : {"13/2026", "ab/cdef", "/", "00/2026"}) {
    SCOPED_TRACE(mes);
    const std::size_t marca = Log().size();
    // The e-mail flag is true, yet nothing is queued, because the closing ends first.
    EXPECT_FALSE(Suporte().ComandoExecutaFechamentoMensal(mes, true));
    EXPECT_TRUE(NoLog("-Mês \"" + mes + "\" ", marca));
    EXPECT_TRUE(NoLog(", fechamento não executado;", marca));
  }
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SISTEMA_FECHAMENTO"), 0);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO"), 0);
  // Month 13 of 2026 never gets a work folder.
  EXPECT_FALSE(fs::exists(install_.ExecDir() + "Temp/202613"));
}

TEST_F(DataSuporteTest, FoldersThatCannotBeMadeEndTheClosingUnrecorded) {
  // A regular file placed where the work folder or a group folder must be created makes that
  // creation fail.
  struct Caso {
    std::string nome, bloqueio, linha;
  } casos[] = {
      {"work folder", "Temp/202602", "-Não foi possível criar o diretório temporário;"},
      {"group folder", "Temp/202602/202602 NFe Autorizadas", "-Não foi possível criar a pasta "},
  };
  NFe(1, 0, 100, Fevereiro(2));
  Parametro("MensalDANFe", 0);
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    // The month folder is removed first, so each case starts with only its own blocking file.
    fs::remove_all(install_.ExecDir() + "Temp/202602");
    fs::create_directories(fs::path(install_.ExecDir() + c.bloqueio).parent_path());
    WriteFileBytes(install_.ExecDir() + c.bloqueio, "um arquivo no lugar da pasta");
    const std::size_t marca = Log().size();
    EXPECT_FALSE(Suporte().ComandoExecutaFechamentoMensal("", true));
    EXPECT_TRUE(NoLog(c.linha, marca)) << Log().substr(marca);
  }
  // Neither failure records a closing or its marker, and neither queues the e-mail.
  EXPECT_EQ(Marcadores("EXECFECHAMENTOMENSAL202602"), 0);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SISTEMA_FECHAMENTO"), 0);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM TAREFA_AGENDAMENTO"), 0);
}

TEST_F(DataSuporteTest, AnArchiverThatCannotStartEndsTheClosingAndNamesItsCommand) {
  NFe(1, 0, 100, Fevereiro(2));
  Parametro("MensalDANFe", 0);
  // A script without execute permission is set as the archiver.
  const std::string naoExecutavel = install_.Root() + "zip-sem-permissao";
  WriteFileBytes(naoExecutavel, "#!/bin/sh\n");
  ::chmod(naoExecutavel.c_str(), 0644);
  GravaParametroIni("INSTALACAO", "BackupExecRAR", naoExecutavel);
  EXPECT_FALSE(Suporte().ComandoExecutaFechamentoMensal("", true));
  const std::string grupo = PastaDoMes("202602") + "202602 NFe Autorizadas";
  // The log line gives the command as it was run: the archiver, its options, the quoted group
  // path, four spaces, then the group folder with a trailing slash, quoted.
  EXPECT_TRUE(NoLog("-Erro ao comprimir arquivos. " + naoExecutavel + " a -r -ep -afzip \"" +
                    grupo + "\"    \"" + grupo + "/\"\r\n"))
      << Log();
  // The failure in the NF-e step leaves no NF-e marker and no closing.
  EXPECT_EQ(Marcadores("NFE202602"), 0);
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SISTEMA_FECHAMENTO"), 0);
}

// An archiver path that does not exist falls back to /usr/bin/zip, as the log shows, and the
// package is still made.
TEST_F(DataSuporteTest, AnArchiverSettingPointingNowhereFallsBackToTheSystemZip) {
  NFe(1, 0, 100, Fevereiro(2));
  Parametro("MensalDANFe", 0);
  GravaParametroIni("INSTALACAO", "BackupExecRAR", install_.Root() + "nao/existe/zip");
  ASSERT_TRUE(Suporte().ComandoExecutaFechamentoMensal("", false));
  EXPECT_TRUE(NoLog("-ExecWinRAR = /usr/bin/zip;"));
  EXPECT_EQ(Entradas(Zip("202602", " NFe Autorizadas")), Nomes{Amostras()[0].chave + "-NFe.xml"});
}

// An archiver that runs and makes nothing: the closing is recorded without files, and its
// e-mail goes out without attachments.
TEST_F(DataSuporteTest, ZipsThatAreMissingAreNeitherRecordedNorSent) {
  NFe(1, 0, 100, Fevereiro(2));
  NFCeDoMes();
  Parametro("MensalDANFe", 0);
  // /bin/true exits 0 without writing anything, so every expected ZIP is missing after the
  // archiver runs.
  GravaParametroIni("INSTALACAO", "BackupExecRAR", "/bin/true");
  ASSERT_TRUE(Suporte().ComandoExecutaFechamentoMensal("", true));
  EXPECT_TRUE(NoLog("-Arquivo zip não encontrado;"));
  EXPECT_TRUE(NoLog("-Arquivo zip(" + Zip("202602", " NFCe Canceladas") + ") não encontrado;"));
  // The closing is still recorded, but with no file rows.
  const std::int32_t id = UltimoFechamento();
  EXPECT_EQ(Conta("SELECT COUNT(*) FROM SISTEMA_FECHAMENTO_ARQUIVO WHERE ID_FECHAMENTO = ?", {id}),
            0);

  SmtpServer server;
  ASSERT_TRUE(server.Available()) << server.Error();
  ContaDeEmail(server);
  // The e-mail is still sent once, with nothing to attach.
  ASSERT_TRUE(Suporte().ComandoEnviaEmailFechamentoMensal(id));
  ASSERT_EQ(server.Mensagens().size(), 1u);
  TempDir extraidos;
  auto msg = testing::AnalisaMensagem(server.Mensagens()[0].path, extraidos.Path());
  // No part of the message carries a file name.
  for (const auto& parte : msg["parts"])
    EXPECT_FALSE(parte.contains("filename") && !parte["filename"].is_null()) << parte.dump();
}

// Keys read from the database become file names only in the forms of fiscal keys: nothing
// is written outside the group's folder, and the document is left out with a log line.
TEST_F(DataSuporteTest, KeysThatAreNoFiscalKeysNeverBecomeFileNames) {
  // Only the XML is expected in this test, so DANFE generation is switched off.
  Parametro("MensalDANFe", 0);
  // A relative path is used as an NF-e key; the second key is 44 characters with a slash as its
  // eleventh.
  const std::string fora = "../../../fora";
  NFeComChave(1, fora, 100, Fevereiro(2), "<nfeProc/>");
  NFeComChave(2, std::string(44, '1').replace(10, 1, "/"), 100, Fevereiro(2), "<nfeProc/>");
  NFCe(1, 1, 101, ChaveNFCe(1), Fevereiro(3));
  Evento(1, 1, "110111", 1, Fevereiro(3), "../cancelamento");
  Arquiva("../cancelamento", kXmlEvento);
  Evento(2, 1, "102", 1, Fevereiro(3), "ID../../inutilizacao");
  Arquiva("ID../../inutilizacao", kXmlEvento);
  ASSERT_TRUE(Suporte().ComandoExecutaFechamentoMensal("", false));
  for (const std::string& chave :
       {fora, std::string("../cancelamento"), std::string("ID../../inutilizacao")})
    EXPECT_TRUE(
        NoLog("-Chave \"" + chave + "\" fora da forma de uma chave fiscal, documento ignorado;"))
        << chave;
  // Walks the whole installation tree to check that no file named after the forged keys was
  // written anywhere.
  for (auto it = fs::recursive_directory_iterator(install_.Root());
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string nome = it->path().filename().string();
    EXPECT_EQ(nome.find("fora"), std::string::npos) << it->path();
    EXPECT_EQ(nome.find("cancelamento-nfce"), std::string::npos) << it->path();
    EXPECT_EQ(nome.find("inutilizacao-nfce"), std::string::npos) << it->path();
  }
  // Every document in this month has a forged key, so no ZIP is made.
  EXPECT_TRUE(Suporte().Arquivos().empty());
}

// ---- the e-mail ---------------------------------------------------------------------------

TEST_F(DataSuporteTest, TheEmailGoesToTheCompanyWithTheAccountantInCopyAndCarriesTheZips) {
  NFeDoMes();
  NFCeDoMes();
  Parametro("MensalDANFe", 0);
  ASSERT_TRUE(Suporte().ComandoExecutaFechamentoMensal("", true));
  // The newest closing's id is what the queued row carries and what the send command takes.
  const std::int32_t id = UltimoFechamento();
  // The e-mail is left as a pending one-off row of the accounting kind with the closing's key.
  Dataset linha = Dados().Select(
      "SELECT A.TIPO, A.COMANDO, A.EXECUCAO, P.VINTEGER FROM TAREFA_AGENDAMENTO A JOIN "
      "TAREFA_AGENDAMENTO_PARAMETRO P ON P.ID_AGENDAMENTO = A.ID_AGENDAMENTO AND "
      "P.NOME = 'ID_FECHAMENTO'");
  ASSERT_EQ(linha.RecordCount(), 1u);
  EXPECT_EQ(linha.FieldByName("COMANDO").AsString(), "cmdFechamentoMensalEnviarEmail");
  EXPECT_TRUE(linha.FieldByName("EXECUCAO").IsNull());
  EXPECT_EQ(linha.FieldByName("VINTEGER").AsInteger(), id);

  SmtpServer server;
  ASSERT_TRUE(server.Available()) << server.Error();
  ContaDeEmail(server);
  ASSERT_TRUE(Suporte().ComandoEnviaEmailFechamentoMensal(id));
  auto mensagens = server.Mensagens();
  ASSERT_EQ(mensagens.size(), 1u);
  // The recipients are the account's sender, the company's e-mail 1 and the accountant's address,
  // compared as a set.
  EXPECT_EQ(std::set<std::string>(mensagens[0].rcptTos.begin(), mensagens[0].rcptTos.end()),
            (std::set<std::string>{"contato@lojacentral.example.com",
                                   "financeiro@lojacentral.example.com",
                                   "fiscal@exatacontabilidade.example.com"}));
  TempDir extraidos;
  auto msg = testing::AnalisaMensagem(mensagens[0].path, extraidos.Path());
  std::string assunto;
  for (const auto& h : msg["headers"])
    if (h["name"] == "Subject") assunto = h["decoded"];
  EXPECT_EQ(assunto, "02/2026 - LOJA CENTRAL DEMONSTRAÇÃO LTDA");
  // The To header holds only the sender; the company and the accountant are in Cc.
  ASSERT_EQ(msg["to"].size(), 1u);
  EXPECT_EQ(msg["to"][0][1], "contato@lojacentral.example.com");
  std::set<std::string> copias;
  for (const auto& cc : msg["cc"]) copias.insert(cc[1]);
  EXPECT_EQ(copias, (std::set<std::string>{"financeiro@lojacentral.example.com",
                                           "fiscal@exatacontabilidade.example.com"}));
  std::string texto;
  std::map<std::string, std::string> anexos;
  // Parts with a file name are attachments extracted to disk; the other text parts together make
  // up the body.
  for (const auto& parte : msg["parts"]) {
    if (parte.contains("filename") && parte["filename"].is_string())
      anexos[parte["filename"]] = ReadFileBytes(parte["extracted"]);
    else if (parte.contains("text") && parte["text"].is_string())
      texto += parte["text"].get<std::string>();
  }
  for (const char* trecho : {"Fechamento mensal referente ao mês de 02/2026.",
                             "LOJA CENTRAL DEMONSTRAÇÃO LTDA - Loja Central",
                             "CNPJ: 12345678000195", "Inscrição: 0712345600118"})
    EXPECT_NE(texto.find(trecho), std::string::npos) << trecho << "\n" << texto;
  // There are five attachments, one per ZIP of the closing, and each must be byte for byte the
  // file on disk.
  ASSERT_EQ(anexos.size(), 5u);
  for (const TArquivo& zip : Suporte().Arquivos()) {
    ASSERT_TRUE(anexos.count(zip.Nome)) << zip.Nome;
    EXPECT_EQ(anexos[zip.Nome], ReadFileBytes(zip.Caminho)) << zip.Nome;
  }
}

// The rows name the files to attach, and every desktop of the shop writes them: only what
// the closing wrote in its own month's folder is sent; any other file is left out with its
// line, and the e-mail goes with the closing's ZIPs.
TEST_F(DataSuporteTest, TheEmailAttachesOnlyFilesOfTheClosingsOwnFolder) {
  NFCeDoMes();
  ASSERT_TRUE(Suporte().ComandoExecutaFechamentoMensal("", false));
  const std::int32_t id = UltimoFechamento();
  const std::string exec = install_.ExecDir();
  const std::string mes = PastaDoMes("202602");
  // Makes sure Config.ini exists, so it can be offered as a forged attachment.
  if (!fs::exists(exec + "Config.ini")) install_.WriteConfigIni("[INSTALACAO]\r\n");
  fs::create_directories(exec + "Certificados");
  WriteFileBytes(exec + "Certificados/x.pfx", "SEGREDO-PFX");
  fs::create_directories(PastaDoMes("202601"));
  WriteFileBytes(PastaDoMes("202601") + "202601 NFCe Autorizadas.zip", "SEGREDO-JANEIRO");
  WriteFileBytes(install_.Root() + "fora.zip", "SEGREDO-FORA");
  // Symlinks inside the month folder: one points to a file outside it, the other to a folder above
  // it.
  fs::create_symlink(install_.Root() + "fora.zip", mes + "link.zip");
  fs::create_symlink(install_.Root(), mes + "acima");
  // Writing a log line makes today's log file exist, so its path can be read below.
  AdicionaLog("-Linha do dia;");  // today's log exists
  // Each path lies outside the month folder, is reached through its parent or through a symlink,
  // or is another month's package; each is inserted as a file row of this closing.
  const std::vector<std::string> forjados = {
      exec + "Config.ini",
      exec + "Certificados/x.pfx",
      "/etc/passwd",
      mes + "../../Config.ini",
      mes + "link.zip",
      mes + "acima/fora.zip",
      CaminhoLog(Now()),
      PastaDoMes("202601") + "202601 NFCe Autorizadas.zip",  // another month's package
  };
  std::map<std::string, std::string> antes;
  for (const std::string& caminho : forjados) {
    // The contents are read before the send, so that afterwards each source can be shown to still
    // begin with them.
    antes[caminho] = ReadFileBytes(caminho);
    Dados().Execute("INSERT INTO SISTEMA_FECHAMENTO_ARQUIVO (ID_FECHAMENTO, ARQUIVO) VALUES (?, ?)",
                    {id, caminho});
  }

  SmtpServer server;
  ASSERT_TRUE(server.Available()) << server.Error();
  ContaDeEmail(server);
  const std::size_t marca = Log().size();
  ASSERT_TRUE(Suporte().ComandoEnviaEmailFechamentoMensal(id));
  // Each forged path is refused on a line naming it, while the rest of the e-mail still goes out.
  for (const std::string& caminho : forjados) {
    EXPECT_TRUE(NoLog("-Anexo do fechamento recusado (" + caminho + "): " + caminho +
                          " fora das pastas permitidas;",
                      marca))
        << caminho;
    // The source is left as it was (the log only grows).
    EXPECT_EQ(ReadFileBytes(caminho).rfind(antes[caminho], 0), 0u) << caminho;
  }
  ASSERT_EQ(server.Mensagens().size(), 1u);
  TempDir extraidos;
  auto msg = testing::AnalisaMensagem(server.Mensagens()[0].path, extraidos.Path());
  std::set<std::string> anexos;
  for (const auto& parte : msg["parts"]) {
    if (!parte.contains("filename") || !parte["filename"].is_string()) continue;
    anexos.insert(parte["filename"].get<std::string>());
    // No attachment carries the "SEGREDO" bytes of the forged files.
    EXPECT_EQ(ReadFileBytes(parte["extracted"]).find("SEGREDO"), std::string::npos)
        << parte["filename"];
  }
  std::set<std::string> doFechamento;
  for (const TArquivo& zip : Suporte().Arquivos()) doFechamento.insert(zip.Nome);
  ASSERT_FALSE(doFechamento.empty());
  // Exactly the closing's own ZIPs are attached, no more and no fewer.
  EXPECT_EQ(anexos, doFechamento);

  // A record whose reference makes no month has no folder: nothing is attached.
  Dados().Execute("UPDATE SISTEMA_FECHAMENTO SET REFERENCIA = '132026' WHERE ID_FECHAMENTO = ?",
                  {id});
  // Marks the log before the second send.
  const std::size_t depois = Log().size();
  ASSERT_TRUE(Suporte().ComandoEnviaEmailFechamentoMensal(id));
  // The reference "132026" gives month 13, so the closing has no folder, and even its own ZIP is
  // refused.
  EXPECT_TRUE(NoLog("-Referência do fechamento inválida (13/2026): ", depois));
  const std::string zip = Suporte().Arquivos().front().Caminho;
  EXPECT_TRUE(
      NoLog("-Anexo do fechamento recusado (" + zip + "): " + zip + " fora das pastas permitidas;",
            depois));
}

TEST_F(DataSuporteTest, TheEmailWithoutAccountantOrRecordOrServerSaysSo) {
  NFCeDoMes();
  ASSERT_TRUE(Suporte().ComandoExecutaFechamentoMensal("", false));
  const std::int32_t id = UltimoFechamento();

  // Without the accountant's row only the company's addresses.
  Dados().Execute("DELETE FROM CONTABILIDADE");
  {
    SmtpServer server;
    ASSERT_TRUE(server.Available()) << server.Error();
    ContaDeEmail(server);
    ASSERT_TRUE(Suporte().ComandoEnviaEmailFechamentoMensal(id));
    ASSERT_EQ(server.Mensagens().size(), 1u);
    // The two recipients left are the account's sender and the company's e-mail 1.
    EXPECT_EQ(server.Mensagens()[0].rcptTos.size(), 2u);
  }
  // A server that refuses a recipient: not sent, the row will be tried again.
  {
    SmtpServer server({SmtpServer::Tls::Nenhum, false, "financeiro@"});
    ASSERT_TRUE(server.Available()) << server.Error();
    ContaDeEmail(server);
    const std::size_t marca = Log().size();
    EXPECT_FALSE(Suporte().ComandoEnviaEmailFechamentoMensal(id));
    EXPECT_TRUE(NoLog("-Email não enviado;", marca));
    EXPECT_TRUE(server.Mensagens().empty());
  }
  const std::size_t marca = Log().size();
  // An id past the last closing finds no record, and the send returns false.
  EXPECT_FALSE(Suporte().ComandoEnviaEmailFechamentoMensal(id + 100));
  EXPECT_TRUE(NoLog("-Registro de fechamento não encontrado;", marca));
}

}  // namespace
}  // namespace velkor
