// `danfe XML [PDF]` run as a support person runs it: the real executable, with and without
// an installation whose database gives the printout settings.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/host_process.h"
#include "support/nfe_amostras.h"

namespace velkor {
namespace {

using testing::ReadFileBytes;
using testing::RunShell;
using testing::WriteFileBytes;

const std::string kAmostra = "docZip_NSU000000000016223_procNFe_v4.00.xml";

std::string Texto(const std::string& pdf) {
  EXPECT_EQ(RunShell("pdftotext -enc UTF-8 '" + pdf + "' '" + pdf + ".txt'"), 0);
  return ReadFileBytes(pdf + ".txt");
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

}  // namespace
}  // namespace velkor
