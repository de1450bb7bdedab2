/*
 * Writes the NF-e settings to a trace as detail lines, one helper per settings group, under
 * "Group.Field" labels. TraceConfiguracao calls the helpers in a fixed order: emitter, folders,
 * general, web services, certificate. Each helper only reads its group and calls Detail once per
 * field. The two secrets never appear as they are: the CSC is traced as "***" when it is set, and
 * the certificate's password is always masked while its bytes are traced only by their length.
 */
#include "fiscal/configuracao_nfe.h"

#include <string>

#include "common/trace.h"

namespace velkor {
namespace {

void TraceEmitente(const Trace& trace, const EmitenteNFe& e) {
  trace.Detail("Emitente.IdPessoa", e.IdPessoa);
  trace.Detail("Emitente.Nome", e.Nome);
  trace.Detail("Emitente.CNPJCPF", e.CNPJCPF);
  trace.Detail("Emitente.UF", e.UF);
  trace.Detail("Emitente.CUF", e.CUF);
}

void TraceArquivos(const Trace& trace, const ArquivosNFe& a) {
  trace.Detail("Arquivos.AdicionarLiteral", a.AdicionarLiteral);
  trace.Detail("Arquivos.EmissaoPathNFe", a.EmissaoPathNFe);
  trace.Detail("Arquivos.SepararPorNome", a.SepararPorNome);
  trace.Detail("Arquivos.PathDownload", a.PathDownload);
  trace.Detail("Arquivos.PathEvento", a.PathEvento);
  trace.Detail("Arquivos.PathInu", a.PathInu);
  trace.Detail("Arquivos.PathNFe", a.PathNFe);
  trace.Detail("Arquivos.PathSalvar", a.PathSalvar);
  trace.Detail("Arquivos.PathSchemas", a.PathSchemas);
  trace.Detail("Arquivos.Salvar", a.Salvar);
  trace.Detail("Arquivos.SalvarApenasNFeProcessadas", a.SalvarApenasNFeProcessadas);
  trace.Detail("Arquivos.SalvarEvento", a.SalvarEvento);
  trace.Detail("Arquivos.SepararPorAno", a.SepararPorAno);
  trace.Detail("Arquivos.SepararPorCNPJ", a.SepararPorCNPJ);
  trace.Detail("Arquivos.SepararPorDia", a.SepararPorDia);
  trace.Detail("Arquivos.SepararPorIE", a.SepararPorIE);
  trace.Detail("Arquivos.SepararPorMes", a.SepararPorMes);
  trace.Detail("Arquivos.SepararPorModelo", a.SepararPorModelo);
}

void TraceGeral(const Trace& trace, const GeralNFe& g) {
  trace.Detail("Geral.CamposFatObrigatorios", g.CamposFatObrigatorios);
  trace.Detail("Geral.IdCSC", g.IdCSC);
  // An empty CSC is traced as empty, so the log still tells a missing CSC from a set one; any
  // other value becomes "***".
  trace.Detail("Geral.CSC", g.CSC.empty() ? "" : "***");
  trace.Detail("Geral.ExibirErroSchema", g.ExibirErroSchema);
  // The enum goes to the trace as its integer value.
  trace.Detail("Geral.ForcarGerarTagRejeicao938", static_cast<int>(g.ForcarGerarTagRejeicao938));
  trace.Detail("Geral.FormaEmissao", g.FormaEmissao);
  trace.Detail("Geral.FormatoAlerta", g.FormatoAlerta);
  trace.Detail("Geral.ModeloDF", g.ModeloDF);
  trace.Detail("Geral.RetirarAcentos", g.RetirarAcentos);
  trace.Detail("Geral.RetirarEspacos", g.RetirarEspacos);
  trace.Detail("Geral.Salvar", g.Salvar);
  trace.Detail("Geral.ValidarDigest", g.ValidarDigest);
  trace.Detail("Geral.VersaoDF", g.VersaoDF);
  trace.Detail("Geral.SSLLib", g.SSLLib);
  trace.Detail("Geral.SSLCryptLib", g.SSLCryptLib);
  trace.Detail("Geral.SSLHttpLib", g.SSLHttpLib);
  trace.Detail("Geral.SSLXmlSignLib", g.SSLXmlSignLib);
}

void TraceWebServices(const Trace& trace, const WebServicesNFe& w) {
  trace.Detail("WebServices.AguardarConsultaRet", w.AguardarConsultaRet);
  trace.Detail("WebServices.AjustaAguardaConsultaRet", w.AjustaAguardaConsultaRet);
  trace.Detail("WebServices.Ambiente", w.Ambiente);
  trace.Detail("WebServices.IntervaloTentativas", w.IntervaloTentativas);
  trace.Detail("WebServices.Tentativas", w.Tentativas);
  trace.Detail("WebServices.TimeOut", w.TimeOut);
  trace.Detail("WebServices.QuebradeLinha", w.QuebradeLinha);
  trace.Detail("WebServices.Salvar", w.Salvar);
  trace.Detail("WebServices.UF", w.UF);
  trace.Detail("WebServices.Visualizar", w.Visualizar);
  trace.Detail("WebServices.SSLType", w.SSLType);
}

void TraceCertificado(const Trace& trace, const CertificadoNFe& c) {
  trace.Detail("Certificado.Carregado", c.Carregado);
  // An unloaded certificate traces only this flag and none of the fields below.
  if (!c.Carregado) return;
  trace.Detail("Certificado.Tipo", c.Tipo);
  // Only the size of the PKCS#12 bytes is traced, as in "2648 bytes"; the bytes themselves never
  // reach the log.
  trace.Detail("Certificado.DadosPFX", std::to_string(c.DadosPFX.size()) + " bytes");
  // Masked without looking at the password, so even an empty password is not revealed.
  trace.Detail("Certificado.Senha", "***");
  trace.Detail("Certificado.NumeroSerie", c.NumeroSerie);
  trace.Detail("Certificado.ArquivoPFX", c.ArquivoPFX);
  trace.Detail("Certificado.Titular", c.Titular);
  trace.Detail("Certificado.ValidoAte", c.ValidoAte);
  trace.Detail("Certificado.Vencido", c.Vencido);
}

}  // namespace

// The order of these calls is the order of the groups in the log, with the certificate last.
void TraceConfiguracao(const Trace& trace, const ConfiguracaoNFe& FConfiguracao) {
  TraceEmitente(trace, FConfiguracao.Emitente);
  TraceArquivos(trace, FConfiguracao.Arquivos);
  TraceGeral(trace, FConfiguracao.Geral);
  TraceWebServices(trace, FConfiguracao.WebServices);
  TraceCertificado(trace, FConfiguracao.Certificado);
}

}  // namespace velkor
