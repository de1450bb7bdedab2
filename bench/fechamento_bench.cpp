// The monthly closing of a busy month on a real database: 1,000 NF-e printed as DANFE and
// 5,000 NFC-e packed as XML alone, every document archived in XML.FDB, the ZIP files made
// by Info-ZIP zip. Against the floor of the same work without the system around it: the
// DANFE renderer alone on the same 1,000 documents plus zip of the same files.
//
//   fechamento_bench [NFE [NFCE]]     (defaults 1000 and 5000)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/clock.h"
#include "bench_support.h"
#include "common/folders.h"
#include "common/run_program.h"
#include "contabil/data_suporte.h"
#include "data/instalacao.h"
#include "db/connection.h"
#include "fiscal/impressao/danfe.h"
#include "fiscal/data_operacao.h"
#include "fiscal/distribuicao/distribuicao_dfe.h"
#include "fiscal/impressao/nota_fiscal.h"
#include "session/session.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using velkor::bench::Le;
using velkor::bench::Require;

double Ms(Clock::time_point desde) {
  return std::chrono::duration<double, std::milli>(Clock::now() - desde).count();
}

// A 44-digit key of the model whose cNF digits carry the document's number.
std::string Chave(const std::string& base, int numero) {
  char cnf[16];
  std::snprintf(cnf, sizeof cnf, "%08d", numero);
  return base.substr(0, 35) + cnf + base.substr(43);
}

void Zip(const std::string& arquivo, const std::string& pasta) {
  velkor::ProgramCall call;
  call.program = "/usr/bin/zip";
  call.arguments = {"-q", "-nw", "-r", "-j", arquivo, pasta};
  Require(velkor::RunProgram(call).Succeeded(), "zip of the floor");
}

}  // namespace

int main(int argc, char** argv) {
  const int quantasNFe = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int quantasNFCe = argc > 2 ? std::atoi(argv[2]) : 5000;
  const fs::path root =
      fs::temp_directory_path() / ("velkor-fechamento-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "Exec" / "Log");
  fs::create_directories(root / "home");
  ::setenv("HOME", (root / "home").c_str(), 1);
  velkor::DefinePastaExec((root / "Exec").string());
  velkor::DefineNomeExecutavel("VelkorServiceRDW");
  velkor::CriaInstalacao(true);
  velkor::TDataSession session("VelkorContabil");
  Require(session.SessionStart(), "SessionStart");

  std::vector<std::string> notas;
  for (const velkor::DocumentoDistribuido& d :
       velkor::LeRetornoDistribuicao(
           Le(VELKOR_SOURCE_DIR
              "/tests/fixtures/nfe/samples/soap11_retDistDFeInt_138_distNSU_response.xml"))
           .documentos)
    if (d.tipo == "procNFe") notas.push_back(velkor::AbreDocumento(d).xml);
  Require(!notas.empty(), "the recorded reply's NF-e");

  // The month: May 2026, one transaction per table.
  const std::string baseNFe = "35260512345678000195550010000000011000000010";
  const std::string baseNFCe = "35260512345678000195650010000000011000000010";
  {
    velkor::Connection::Transaction dados(session.ConDADOS());
    velkor::Connection::Transaction xml(session.ConXML());
    for (int i = 0; i < quantasNFe; ++i) {
      const std::string chave = Chave(baseNFe, i + 1);
      session.ConDADOS().Execute(
          "INSERT INTO NFE (ID_NFE, DATAHORA, NF_NUMERO, NF_STATUS, NF_CHAVE) VALUES (?, ?, ?, "
          "100, ?)",
          {i + 1, velkor::FromLocal(2026, 5, 1 + i % 31, 10, 0), i + 1, chave});
      session.ConXML().Execute("INSERT INTO XML (CHAVE, ARQUIVO) VALUES (?, ?)",
                               {chave, velkor::Variant(velkor::Bytes{notas[i % notas.size()]})});
    }
    for (int i = 0; i < quantasNFCe; ++i) {
      const std::string chave = Chave(baseNFCe, i + 1);
      session.ConDADOS().Execute(
          "INSERT INTO NFCE (ID_NFCE, DATAHORA, NUMERO, ID_STATUSNFCE, CHAVE) VALUES (?, ?, ?, "
          "100, ?)",
          {i + 1, velkor::FromLocal(2026, 5, 1 + i % 31, 10, 0), i + 1, chave});
      session.ConXML().Execute("INSERT INTO XML (CHAVE, ARQUIVO) VALUES (?, ?)",
                               {chave, velkor::Variant(velkor::Bytes{notas[i % notas.size()]})});
    }
    xml.Commit();
    dados.Commit();
  }

  // The system's way.
  velkor::TDataSuporte suporte(session);
  const auto inicio = Clock::now();
  Require(suporte.ComandoExecutaFechamentoMensal("05/2026", false), "the closing");
  const double sistemaMs = Ms(inicio);
  Require(suporte.Arquivos().size() == 2, "two ZIP files");
  // The floor prints with the settings the closing printed with.
  velkor::OpcoesDanfe opcoes;
  {
    velkor::TDataOperacao operacao(session);
    Require(
        operacao.ConfiguraNFe(0, velkor::TDataOperacao::kNFeEmitida) && operacao.ConfiguraDANFe(),
        "the DANFE settings");
    opcoes = operacao.OpcoesDeImpressao().danfe;
  }
  session.SessionStop();

  // The floor: the renderer on the same documents, then zip of the same files.
  const fs::path piso = root / "piso";
  fs::create_directories(piso);
  const auto inicioPiso = Clock::now();
  for (int i = 0; i < quantasNFe; ++i) {
    velkor::NotaFiscal nota;
    std::string erro;
    Require(velkor::LeNotaFiscal(notas[i % notas.size()], nota, erro), "a recorded NF-e");
    velkor::GeraDanfe(nota, opcoes, (piso / (std::to_string(i) + ".pdf")).string());
  }
  const double danfeMs = Ms(inicioPiso);
  const std::string pasta = suporte.PathTemp() + "202605";
  const auto inicioZip = Clock::now();
  Zip((piso / "nfe.zip").string(), pasta + " NFe Autorizadas");
  Zip((piso / "nfce.zip").string(), pasta + " NFCe Autorizadas");
  const double zipMs = Ms(inicioZip);
  const double pisoMs = danfeMs + zipMs;

  const double documentos = quantasNFe + quantasNFCe;
  std::printf("Monthly closing of %d NF-e (with DANFE) and %d NFC-e (XML only), real database\n",
              quantasNFe, quantasNFCe);
  std::printf("  system:  %.0f ms in all, %.3f ms per document\n", sistemaMs,
              sistemaMs / documentos);
  std::printf(
      "  floor:   %.0f ms in all, %.3f ms per document (DANFE renderer %.0f ms + zip %.0f ms)\n",
      pisoMs, pisoMs / documentos, danfeMs, zipMs);
  std::printf("  ratio:   %.2f (target at most 1.2)\n", sistemaMs / pisoMs);
  fs::remove_all(root);
  return 0;
}
