// `danfe` run as a support person runs it: the real executable, with and without an
// installation whose database gives the printout settings, on one XML or a month of them.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/host_process.h"
#include "support/nfe_amostras.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::RunShell;
using testing::WriteFileBytes;

const std::string kAmostra = "docZip_NSU000000000016223_procNFe_v4.00.xml";

std::string Texto(const std::string& pdf) {
  EXPECT_EQ(RunShell("pdftotext -enc UTF-8 '" + pdf + "' '" + pdf + ".txt'"), 0);
  return ReadFileBytes(pdf + ".txt");
}

// The access key as the DANFE prints it, in groups of four digits.
std::string ChaveImpressa(const std::string& chave) {
  std::string impressa;
  for (std::size_t i = 0; i < chave.size(); i += 4) impressa += (i ? " " : "") + chave.substr(i, 4);
  return impressa;
}

std::vector<std::string> Linhas(const std::string& texto) {
  std::vector<std::string> linhas;
  std::istringstream in(texto);
  for (std::string linha; std::getline(in, linha);) linhas.push_back(linha);
  return linhas;
}

std::vector<std::string> PdfsNaPasta(const std::string& pasta) {
  std::vector<std::string> nomes;
  for (const auto& entrada : fs::directory_iterator(pasta))
    if (entrada.path().extension() == ".pdf") nomes.push_back(entrada.path().filename().string());
  std::sort(nomes.begin(), nomes.end());
  return nomes;
}

TEST(ComandoDanfe, PrintsARecordedNFeWithTheInstallationsSettingsOrTheDefaults) {
  testing::HostProcess host;
  const std::string xml = host.ExecDir() + "/nota.xml";
  WriteFileBytes(xml, ReadFileBytes(testing::AmostraNFe(kAmostra)));

  // No database yet: the defaults, said on stderr. The PDF's folder is made.
  ASSERT_EQ(host.Run("danfe '" + xml + "' '" + host.ExecDir() + "/novos/padrao.pdf'"), 0)
      << host.Output();
  EXPECT_NE(host.Output().find("default settings used"), std::string::npos) << host.Output();
  EXPECT_NE(host.Output().find("padrao.pdf: 1 page"), std::string::npos) << host.Output();
  EXPECT_NE(Texto(host.ExecDir() + "/novos/padrao.pdf").find("3520 0800 2783 4500 0101 5500 1000"),
            std::string::npos);

  // With an installation, its settings; the PDF goes beside the XML.
  ASSERT_EQ(host.Run("init --demo"), 0) << host.Output();
  ASSERT_EQ(host.Run("danfe '" + xml + "'"), 0) << host.Output();
  EXPECT_EQ(host.Output().find("default settings"), std::string::npos) << host.Output();
  EXPECT_NE(Texto(host.ExecDir() + "/nota.pdf").find("TRAJANO BORGES LATICINIOS"),
            std::string::npos);
  EXPECT_NE(host.Log().find("ConfiguraDANFe"), std::string::npos) << "traced";

  // A folder of three is printed with the settings read once, as one document is.
  auto leituras = [&host] {
    const std::string log = host.Log();
    std::size_t vezes = 0;
    for (std::size_t i = log.find("ConfiguraDANFe"); i != std::string::npos;
         i = log.find("ConfiguraDANFe", i + 1))
      ++vezes;
    return vezes;
  };
  const std::size_t deUmDocumento = leituras();
  for (const char* nome : {"a.xml", "b.xml", "c.xml"})
    WriteFileBytes(host.ExecDir() + "/tres/" + nome, ReadFileBytes(xml));
  ASSERT_EQ(host.Run("danfe '" + host.ExecDir() + "/tres' --out '" + host.ExecDir() + "/saida'"),
            0)
      << host.Output();
  EXPECT_NE(host.Output().find("3 printed, 0 not printed"), std::string::npos) << host.Output();
  EXPECT_EQ(leituras(), 2 * deUmDocumento);
}

// Run by hand from a shell whose umask lets everyone write, the printout and the folder made
// for it are still neither written by the group nor seen by others.
TEST(ComandoDanfe, WhatItMakesIsNotOpenToTheGroupOrOthersWhateverTheUmask) {
  testing::HostProcess host;
  const std::string xml = host.ExecDir() + "/nota.xml";
  WriteFileBytes(xml, ReadFileBytes(testing::AmostraNFe(kAmostra)));
  const mode_t anterior = ::umask(0);
  const int status = host.Run("danfe '" + xml + "' '" + host.ExecDir() + "/novos/nota.pdf'");
  ::umask(anterior);
  ASSERT_EQ(status, 0) << host.Output();
  for (const std::string& feito : {host.ExecDir() + "/novos", host.ExecDir() + "/novos/nota.pdf"}) {
    struct stat info {};
    ASSERT_EQ(::stat(feito.c_str(), &info), 0) << feito;
    EXPECT_EQ(info.st_mode & 0027, 0u) << feito << " has mode " << std::oct << info.st_mode;
  }
}

TEST(ComandoDanfe, AFileThatIsNotAnNFeEndsWithStatusOneAndItsReason) {
  testing::HostProcess host;
  WriteFileBytes(host.ExecDir() + "/lista.xml", "<compras><item/></compras>");
  EXPECT_EQ(host.Run("danfe '" + host.ExecDir() + "/lista.xml'"), 1);
  EXPECT_NE(host.Output().find("not printed: XML sem NFe/infNFe"), std::string::npos)
      << host.Output();
  EXPECT_FALSE(std::filesystem::exists(host.ExecDir() + "/lista.pdf"));
  EXPECT_EQ(host.Run("danfe"), 2) << "the XML is required";
}

// A month of documents in one folder, one of them broken: every other one is printed with
// the settings read once, the broken one is named with its reason, and the run says so in
// its exit status and its last line. Only the folder's own *.xml files count, in name order.
TEST(ComandoDanfe, AFolderOfAMonthPrintsEveryDocumentButTheBrokenOne) {
  testing::HostProcess host;
  const std::string mes = host.ExecDir() + "/mes/";
  const std::vector<testing::NFeAmostra>& amostras = testing::NFeAutorizadasDaAmostra();
  ASSERT_EQ(amostras.size(), 19u);
  auto nome = [](int i) {
    const std::string numero = std::to_string(100 + i).substr(1);
    return "nota-" + numero + (i % 10 == 3 ? ".XML" : ".xml");
  };
  for (int i = 0; i < 49; ++i) WriteFileBytes(mes + nome(i), amostras[i % 19].xml);
  WriteFileBytes(mes + "nota-quebrada.xml", amostras[0].xml.substr(0, amostras[0].xml.size() / 2));
  WriteFileBytes(mes + "leia-me.txt", "notas de maio");
  WriteFileBytes(mes + "antigas/velha.xml", amostras[1].xml);

  const std::string saida = host.ExecDir() + "/saida";
  EXPECT_EQ(host.RunApart("danfe '" + mes + "' --out '" + saida + "'"), 1) << host.Errors();

  std::vector<std::string> esperados;
  for (int i = 0; i < 49; ++i) esperados.push_back(fs::path(nome(i)).stem().string() + ".pdf");
  EXPECT_EQ(PdfsNaPasta(saida), esperados);
  for (int i : {0, 3, 20, 48})
    EXPECT_NE(Texto(saida + "/" + esperados[i]).find(ChaveImpressa(amostras[i % 19].chave)),
              std::string::npos)
        << esperados[i];

  const std::vector<std::string> impressos = Linhas(host.Output());
  ASSERT_EQ(impressos.size(), 49u) << host.Output();
  EXPECT_TRUE(std::is_sorted(impressos.begin(), impressos.end())) << host.Output();
  EXPECT_TRUE(impressos.front().starts_with(saida + "/nota-00.pdf: 1 page")) << impressos.front();

  const std::string erros = host.Errors();
  const std::string recusa = "danfe: " + mes + "nota-quebrada.xml not printed: ";
  const std::size_t onde = erros.find(recusa);
  ASSERT_NE(onde, std::string::npos) << erros;
  EXPECT_NE(erros[onde + recusa.size()], '\n') << "with its reason: " << erros;
  EXPECT_NE(erros.find("49 printed, 1 not printed\n"), std::string::npos) << erros;
  EXPECT_NE(erros.find("default settings used"), std::string::npos) << erros;
  EXPECT_EQ(erros.find("default settings used"), erros.rfind("default settings used")) << erros;
  EXPECT_EQ(erros.find("velha"), std::string::npos) << erros;
  struct stat info {};
  ASSERT_EQ(::stat(saida.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0027, 0u) << std::oct << info.st_mode;
}

// Where each PDF goes by the arguments: beside its XML, into --out under the XML's name, or
// under the name given in the command's first form; never two PDFs on one name.
TEST(ComandoDanfe, EachPdfGoesBesideItsXmlIntoTheOutFolderOrWhereTheFirstFormSays) {
  struct Caso {
    std::string args;
    int status;
    std::vector<std::string> pdfs;  // each with the sample it must hold (a: 0, b: 1)
    std::string recusa;             // in stderr, empty when all printed
  };
  const Caso casos[] = {
      {"a/nota.xml b/outra.XML", 0, {"a/nota.pdf:0", "b/outra.pdf:1"}, ""},
      {"a/nota.xml novos/UM.PDF", 0, {"novos/UM.PDF:0"}, ""},
      {"b --out novos", 0, {"novos/nota.pdf:1", "novos/outra.pdf:1"}, ""},
      {"a b/nota.xml --out novos",
       1,
       {"novos/nota.pdf:0"},
       "b/nota.xml not printed: its PDF"},
      {"a/nada.xml a/nota.xml", 1, {"a/nota.pdf:0"}, "a/nada.xml not printed: "},
      {"vazia b/outra.XML", 1, {"b/outra.pdf:1"}, "vazia not printed: the folder has no .xml"},
      {"a novos.pdf", 1, {"a/nota.pdf:0"}, "novos.pdf not printed: "},
  };
  const std::vector<testing::NFeAmostra>& amostras = testing::NFeAutorizadasDaAmostra();
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.args);
    testing::HostProcess host;
    const std::string dir = host.ExecDir() + "/";
    WriteFileBytes(dir + "a/nota.xml", amostras[0].xml);
    WriteFileBytes(dir + "b/nota.xml", amostras[1].xml);
    WriteFileBytes(dir + "b/outra.XML", amostras[1].xml);
    fs::create_directories(dir + "vazia");
    std::string args;
    std::istringstream palavras(caso.args);
    for (std::string palavra; palavras >> palavra;)
      args += palavra.starts_with("--") ? " " + palavra : " '" + dir + palavra + "'";
    EXPECT_EQ(host.RunApart("danfe" + args), caso.status) << host.Errors();
    const std::size_t resumo = caso.status == 0 && caso.pdfs.size() > 1 ? 1 : 0;  // on stdout
    EXPECT_EQ(Linhas(host.Output()).size(), caso.pdfs.size() + resumo) << host.Output();
    for (const std::string& esperado : caso.pdfs) {
      const std::string pdf = dir + esperado.substr(0, esperado.find(':'));
      const int amostra = esperado.back() - '0';
      EXPECT_NE(Texto(pdf).find(ChaveImpressa(amostras[amostra].chave)), std::string::npos) << pdf;
    }
    if (caso.recusa.empty())
      EXPECT_EQ(host.Errors().find("not printed"), std::string::npos) << host.Errors();
    else
      EXPECT_NE(host.Errors().find(dir + caso.recusa), std::string::npos) << host.Errors();
  }
}

}  // namespace
}  // namespace velkor
