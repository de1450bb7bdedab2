// The NF-e distribution run of the operations module: the company's configuration for
// received NF-e turned into the distribution client's settings.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "common/config_ini.h"
#include "common/folders.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "fiscal/distribuicao/consulta_dfe.h"
#include "fiscal/data_operacao.h"
#include "session/empresa.h"
#include "session/session.h"

namespace velkor {
namespace {

constexpr const char* kDistribuicaoProducao =
    "https://www1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx";
constexpr const char* kDistribuicaoHomologacao =
    "https://hom1.nfe.fazenda.gov.br/NFeDistribuicaoDFe/NFeDistribuicaoDFe.asmx";
// A reply holds at most 50 documents; the largest real NF-e are a few hundred KB.
constexpr std::size_t kRespostaMaxima = 32 * 1024 * 1024;

// The trimmed Config.ini address overrides both fixed ones. Otherwise environment 2 picks the
// homologation address, and every other value, 0 included, picks production.
std::string UrlDaDistribuicao(int FAmbiente) {
  const std::string url = Trim(ParametroIni("INSTALACAO", "NFeDistribuicaoUrl", "", false));
  if (!url.empty()) return url;
  return FAmbiente == 2 ? kDistribuicaoHomologacao : kDistribuicaoProducao;
}

// Needs a regular file the process can read. A folder named as the CA file, a missing path or an
// unreadable file all give false.
bool ArquivoLegivel(const std::string& caminho) {
  struct stat info {};
  return ::stat(caminho.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(caminho.c_str(), R_OK) == 0;
}

}  // namespace

bool TDataOperacao::ComandoDFeDistribuicaoConsulta() {
  Trace trace(Method("ComandoDFeDistribuicaoConsulta"));
  // The received-NF-e configuration with no document id. Besides the settings, it is where the
  // emitter's certificate is loaded before the check below reads it.
  if (!ConfiguraNFe(0, kNFeRecebida)) {
    trace.Note("Não foi possível preparar a verificação de DFe(s)");
    trace.Result(false);
    return false;
  }
  const ConfiguracaoNFe& nfe = Configuracao();
  if (!nfe.Certificado.Carregado) {
    trace.Error("Certificado digital do emitente " + std::to_string(nfe.Emitente.IdPessoa) +
                " não carregado (CONFIG_CERTIFICADO do emitente; o certificado instalado em " +
                "INSTALACAO/NFeCertificados quando TIPO não é 1): a distribuição de NF-e exige "
                "um");
    trace.Result(false);
    return false;
  }
  // The query's identity (state, CNPJ/CPF digits, person id) comes from the session's company. The
  // environment, time-outs, retries and certificate come from the NF-e configuration just loaded.
  ConfiguracaoDaConsulta consulta;
  consulta.tpAmb = nfe.WebServices.Ambiente;
  consulta.cUFAutor = Sessao().Empresa().IdEstado();
  consulta.documento = OnlyDigits(Sessao().Empresa().CNPJCPF());
  consulta.idEmpresa = Sessao().Empresa().IdPessoa();
  consulta.url = UrlDaDistribuicao(consulta.tpAmb);
  consulta.cliente.Nome = "DistribuicaoDFe";
  consulta.cliente.ConnectTimeout = nfe.WebServices.TimeOut;
  consulta.cliente.ReadTimeout = nfe.WebServices.TimeOut;
  consulta.cliente.CadeiaCA = Trim(ParametroIni("INSTALACAO", "NFeCadeiaCA", "", false));
  consulta.cliente.CertificadoPkcs12 = nfe.Certificado.DadosPFX;
  consulta.cliente.SenhaCertificado = nfe.Certificado.Senha;
  consulta.cliente.TamanhoMaximoResposta = kRespostaMaxima;
  // Clamped so that a zero or negative setting still makes one attempt, and the pause between
  // attempts is never negative.
  consulta.tentativas = std::max(1, nfe.WebServices.Tentativas);
  consulta.intervaloMs = std::max(0, nfe.WebServices.IntervaloTentativas);
  // The Config.ini count is capped at 1000, so 5000 gives 1000. At run time a MAX_CONSULTAS above
  // 0 in SYSTEM_CONFIG_NFCOMPRA takes precedence over it.
  consulta.consultasPorExecucao = static_cast<int>(std::min<std::uint64_t>(
      ParametroIniLimite("INSTALACAO", "NFeDistribuicaoConsultas", 20), 1000));
  consulta.pastaLog = PastaExec() + "Log/";
  // Captures this, and is called only inside ExecutaConsultaDFe below. Each full NF-e's XML passes
  // through the single scratch file Temp/temp.xml and is then archived over any existing copy.
  // Text that StringToXML refuses gives false, and the document is registered as not archived.
  consulta.arquivaXML = [this](const std::string& FChave, const std::string& FXml) {
    const std::string arquivo = StringToXML(FXml);
    return !arquivo.empty() && ArquivaXML(FChave, arquivo, true);
  };
  // A missing CA setting only adds a note, and the run goes on with the system store. A configured
  // file that cannot be read stops the run before any query.
  if (consulta.cliente.CadeiaCA.empty()) {
    trace.Note("Autoridades certificadoras do serviço não configuradas " +
               OndeParametroIni("INSTALACAO", "NFeCadeiaCA") +
               ": usado o repositório do sistema, que não tem as raízes da ICP-Brasil");
  } else if (!ArquivoLegivel(consulta.cliente.CadeiaCA)) {
    trace.Note("Arquivo de autoridades certificadoras não encontrado " +
               OndeParametroIni("INSTALACAO", "NFeCadeiaCA") + " = " + consulta.cliente.CadeiaCA);
    trace.Result(false);
    return false;
  }
  // Its result is passed on unchanged. It is true also for the one-hour rest, the query limit and
  // a query that raised.
  const bool executada = ExecutaConsultaDFe(Sessao(), consulta);
  trace.Result(executada);
  return executada;
}

}  // namespace velkor
