// Registration of the documents of an NF-e distribution reply, without the network: the
// 50 documents of the recorded 138 reply (manifest and event rows, the full NF-e XML in the
// archive, the diagnostic files) into a real database with forced writes, one reply per
// transaction, over fresh keys and NSUs each round; against the floor of the same rows
// inserted by plain prepared statements in one transaction.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/folders.h"
#include "data/instalacao.h"
#include "fiscal/distribuicao/consulta_dfe.h"
#include "fiscal/distribuicao/documento_dfe.h"
#include "fiscal/distribuicao/registro_dfe.h"
#include "session/session.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using velkor::bench::Le;
using velkor::bench::Require;

// The reply with its keys and NSUs made new for the round: the digits of each key's cNF
// part carry the round, so every round adds rows.
velkor::RetornoDistribuicao Rodada(const velkor::RetornoDistribuicao& original, int rodada) {
  velkor::RetornoDistribuicao r = original;
  char nsu[16];
  for (std::size_t i = 0; i < r.documentos.size(); ++i) {
    velkor::DocumentoDistribuido& d = r.documentos[i];
    d = velkor::AbreDocumento(d);
    velkor::CamposDoDocumento campos;
    std::string erro;
    if (velkor::LeCamposDoDocumento(d, campos, erro)) {
      char cnf[12];
      std::snprintf(cnf, sizeof cnf, "%08d", rodada % 100000000);
      const std::string nova = campos.chNFe.substr(0, 35) + cnf + campos.chNFe.substr(43);
      for (std::size_t p = d.xml.find(campos.chNFe); p != std::string::npos;
           p = d.xml.find(campos.chNFe, p + nova.size()))
        d.xml.replace(p, nova.size(), nova);
    }
    std::snprintf(nsu, sizeof nsu, "%015d", 100000 + rodada * 50 + int(i));
    d.NSU = nsu;
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int rodadas = argc > 1 ? std::atoi(argv[1]) : 20;
  const fs::path root =
      fs::temp_directory_path() / ("velkor-registro-dfe-bench-" + std::to_string(getpid()));
  fs::create_directories(root / "Exec" / "Log");
  velkor::DefinePastaExec((root / "Exec").string());
  velkor::DefineNomeExecutavel("VelkorServiceRDW");
  velkor::CriaInstalacao(true);
  velkor::TDataSession session("VelkorDFe");
  Require(session.SessionStart(), "SessionStart");

  const velkor::RetornoDistribuicao gravado = velkor::LeRetornoDistribuicao(
      Le(VELKOR_SOURCE_DIR
         "/tests/fixtures/nfe/samples/soap11_retDistDFeInt_138_distNSU_response.xml"));
  Require(gravado.documentos.size() == 50, "the recorded reply");
  velkor::ConfiguracaoDaConsulta config;
  config.cUFAutor = 35;
  config.documento = "12345678000195";
  config.idEmpresa = 1;
  config.pastaLog = std::getenv("SEM_DIAG") ? "" : (root / "Exec" / "Log").string() + "/";
  config.arquivaXML = [&session](const std::string& chave, const std::string& xml) {
    session.ConXML().Execute(
        "UPDATE OR INSERT INTO XML (CHAVE, ARQUIVO) VALUES (?, ?) MATCHING (CHAVE)",
        {chave, velkor::Variant(velkor::Bytes{xml})});
    return true;
  };

  // The system's way: one reply per transaction.
  std::vector<velkor::RetornoDistribuicao> respostas;
  for (int i = 0; i < 2 * rodadas; ++i) respostas.push_back(Rodada(gravado, i + 1));
  const auto inicio = Clock::now();
  for (int i = 0; i < rodadas; ++i) velkor::RegistraRetornoDFe(session, config, respostas[i]);
  const double sistemaMs = std::chrono::duration<double, std::milli>(Clock::now() - inicio).count();

  // The floor: the same rows by plain prepared statements, one transaction per reply.
  velkor::Connection& dados = session.ConDADOS();
  const auto inicioPiso = Clock::now();
  for (int i = rodadas; i < 2 * rodadas; ++i) {
    velkor::Connection::Transaction t(dados);
    for (const velkor::DocumentoDistribuido& d : respostas[i].documentos) {
      velkor::CamposDoDocumento c;
      std::string erro;
      if (!velkor::LeCamposDoDocumento(d, c, erro)) continue;
      if (velkor::DocumentoDeNFe(d.tipo)) {
        if (d.tipo == "procNFe") Require(config.arquivaXML(c.chNFe, d.xml), "XML");
        dados.Execute(
            "UPDATE OR INSERT INTO NFCOMPRA_MANIFESTO (ID_EMITENTE, NF_CHAVE, NF_NSU, EMIT_NOME, "
            "EMIT_CNPJ, EMIT_IEST, VL_TOTAL, TP_SITUACAO, DH_INCLUSAO) "
            "VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?) MATCHING (NF_CHAVE)",
            {c.chNFe, d.NSU, c.xNome, c.CNPJCPF, c.IE, c.vNF, c.cSitNFe,
             velkor::TimestampDoDocumento(c.dhRecbto)});
      } else {
        dados.Execute(
            "INSERT INTO NFCOMPRA_MANIFESTO_EVENTO (ID_NFCMANIFESTOEVENTO, CD_ORGAO, CNPJCPF, "
            "NF_CHAVE, TP_EVENTO, DS_EVENTO, EVENTO_PROTOCOLO) VALUES (-1, ?, ?, ?, ?, ?, ?)",
            {c.cOrgao, c.CNPJCPF, c.chNFe, c.tpEvento.substr(0, 1), c.xEvento, c.nProt});
      }
    }
    t.Commit();
  }
  const double pisoMs =
      std::chrono::duration<double, std::milli>(Clock::now() - inicioPiso).count();
  session.SessionStop();

  const double documentos = 50.0 * rodadas;
  std::printf("Registration of the recorded 138 reply, %d rounds of 50 documents, forced writes\n",
              rodadas);
  std::printf("  system:  %.3f ms per document (target under 2 ms)\n", sistemaMs / documentos);
  std::printf("  floor:   %.3f ms per document (plain prepared statements)\n", pisoMs / documentos);
  std::printf("  ratio:   %.2f\n", sistemaMs / pisoMs);
  fs::remove_all(root);
  return 0;
}
