#include "fiscal/distribuicao/consulta_dfe.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/clock.h"
#include "common/files.h"
#include "common/trace.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "fiscal/arquivo_xml.h"
#include "fiscal/distribuicao/documento_dfe.h"
#include "fiscal/distribuicao/registro_dfe.h"
#include "session/auxiliar.h"
#include "session/parametro.h"

namespace velkor {
namespace {

constexpr const char* kConfigNFCompra = " FROM SYSTEM_CONFIG_NFCOMPRA WHERE ID_CONFIGNFC = 1";

std::int64_t ComoNumero(const std::string& texto, std::int64_t padrao) {
  const std::string digitos = OnlyDigits(Trim(texto));
  if (digitos.empty() || digitos != Trim(texto) || digitos.size() > 18) return padrao;
  return std::stoll(digitos);
}

Variant ValorDaConfiguracao(Connection& FDados, const std::string& FColuna) {
  Dataset linha = FDados.Select("SELECT " + FColuna + kConfigNFCompra);
  return linha.IsEmpty() ? Variant() : linha.Field(0);
}

bool Ligado(TDataSession& FSessao, const char* FParametro) {
  return Trim(FSessao.Parametros().Parametro(FParametro, 0).AsString()) == "1";
}

// The NSU the run starts from: the last one received, "0" on a first run or when the
// parameters ask for it (always, or on every run of the day after the first).
std::string NSUInicial(TDataSession& FSessao, const Trace& trace) {
  const Variant ultimo = ValorDaConfiguracao(FSessao.ConDADOS(), "ULTIMO_NSU");
  std::string nsu = ultimo.IsNull() ? "" : Trim(ultimo.AsString());
  if (nsu.empty()) nsu = "0";
  if (Ligado(FSessao, "DFeUltimoNSUzerado")) nsu = "0";
  if (Ligado(FSessao, "DFeUltimoNSUzeradoDia") &&
      FSessao.Aux().Registro("ULTIMONSU" + FormatDateTime("yyyyMMdd", Now()), true))
    nsu = "0";
  trace.Detail("NSU inicial", nsu);
  return nsu;
}

int LimiteDeConsultas(TDataSession& FSessao, const ConfiguracaoDaConsulta& FConfig) {
  const Variant maximo = ValorDaConfiguracao(FSessao.ConDADOS(), "MAX_CONSULTAS");
  const std::int64_t valor = maximo.IsNull() ? 0 : maximo.AsInteger();
  return valor > 0 ? static_cast<int>(std::min<std::int64_t>(valor, 1000))
                   : FConfig.consultasPorExecucao;
}

// The service's rest after "nothing more": the last reply recorded for the CNPJ.
bool EmEspera(Connection& FDados, const std::string& FDocumento, const Trace& trace) {
  const UltimaConsultaDFe ultima = LeUltimaConsultaDFe(FDados, FDocumento);
  if (ultima.EsperaRestante() == 0) return false;
  const std::int64_t segundos = ultima.Segundos;
  trace.Note("Consulta de DF-e não realizada: a última resposta (há " +
             std::to_string(segundos / 60) +
             " minutos) não tinha mais documentos, e o serviço "
             "pede " +
             std::to_string(kMinutosDeEspera) + " minutos entre consultas");
  return true;
}

// The diagnostic file opened to append: made new, or the one an earlier reply of the day
// made. Never through a link, nor into anything but a plain file with no other name (a hard
// link planted there would make it another file); O_NONBLOCK: a FIFO does not hold the open.
// Empty when refused (a link, a FIFO without reader, a folder: ELOOP, ENXIO, EISDIR); any
// other failure raises.
UniqueFd AbreDiagnostico(const std::string& FCaminho) {
  constexpr int kAcrescenta = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  UniqueFd arquivo(::open(FCaminho.c_str(), kAcrescenta | O_CREAT | O_EXCL, 0640));
  if (!arquivo && errno == EEXIST) arquivo.reset(::open(FCaminho.c_str(), kAcrescenta));
  if (!arquivo && errno != ELOOP && errno != ENXIO && errno != EISDIR)
    throw std::runtime_error("Não foi possível gravar " + FCaminho + ": " + std::strerror(errno));
  struct stat info {};
  if (arquivo &&
      (::fstat(arquivo.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1))
    arquivo.reset();
  return arquivo;
}

// The diagnostic file of an item, appended in the log folder.
// `FPrefixo` is the folder and the day's part of the names ("<log>/LogDFe_yyyyMMdd_").
void GravaDiagnostico(const std::string& FPrefixo, std::size_t FIndice,
                      const DocumentoDistribuido& FDocumento, const CamposDoDocumento& FCampos,
                      const Trace& trace) {
  if (FDocumento.xml.empty()) return;
  const bool evento = FDocumento.tipo == "procEventoNFe";
  const std::string caminho = FPrefixo + std::to_string(FIndice) + "_" +
                              NomeSeguroParaCaminho(evento ? FCampos.IdEvento : "") + ".log";
  UniqueFd arquivo = AbreDiagnostico(caminho);
  if (!arquivo) {
    trace.Note("Arquivo de diagnóstico não gravado = " + caminho + ": não é um arquivo comum");
    return;
  }
  GravaTudo(arquivo.get(), caminho,
            FDocumento.schema + "\n" + FDocumento.NSU + "\n" +
                (FDocumento.tipo == "resNFe" ? FCampos.chNFe : "") + "\n" +
                (FDocumento.tipo == "resEvento" ? FCampos.chNFe : "") + "\n" +
                (evento ? FCampos.IdEvento : "") + "\n" + (evento ? FCampos.chNFe : "") + "\n" +
                FDocumento.xml + "\n\n");
}

// One document into the manifest; a refusal is logged and the document skipped.
bool RegistraDocumento(TDataSession& FSessao, const ConfiguracaoDaConsulta& FConfig,
                       const DocumentoDistribuido& FDocumento, CamposDoDocumento& FCampos,
                       const Trace& trace) {
  std::string erro;
  if (!LeCamposDoDocumento(FDocumento, FCampos, erro)) {
    trace.Note("Documento ignorado = NSU " + FDocumento.NSU + ": " + erro);
    return false;
  }
  Connection& dados = FSessao.ConDADOS();
  try {
    if (FDocumento.tipo == "resNFe")
      return DFeDistribuicaoRegistraResumoNFe(dados, FDocumento, FCampos, FConfig.idEmpresa);
    if (FDocumento.tipo == "procNFe") {
      const bool arquivado =
          FConfig.arquivaXML && FConfig.arquivaXML(FCampos.chNFe, FDocumento.xml);
      if (!arquivado) trace.Note("XML não arquivado = " + FCampos.chNFe);
      return DFeDistribuicaoRegistraProcessoNFe(dados, FDocumento, FCampos, arquivado);
    }
    return DFeDistribuicaoRegistraEvento(dados, FDocumento, FCampos);
  } catch (const DatabaseError& e) {
    trace.Note("Documento não registrado = NSU " + FDocumento.NSU + ", chave " + FCampos.chNFe +
               ": " + e.what());
    return false;
  }
}

}  // namespace

std::int64_t UltimaConsultaDFe::EsperaRestante() const {
  if (!Existe || !NadaMais()) return 0;
  return std::max<std::int64_t>(0, kMinutosDeEspera * 60 - Segundos);
}

UltimaConsultaDFe LeUltimaConsultaDFe(Connection& FDados, const std::string& FDocumento) {
  Dataset ultima = FDados.Select(
      "SELECT FIRST 1 NSU_ULTIMO, NSU_MAXIMO, DATEDIFF(SECOND FROM DATAHORA TO CURRENT_TIMESTAMP), "
      "DATAHORA FROM DFE_CONSULTA WHERE CNPJ = ? ORDER BY DATAHORA DESC, ID_DFECONSULTA DESC",
      {FDocumento});
  UltimaConsultaDFe consulta;
  if (ultima.IsEmpty()) return consulta;
  consulta.Existe = true;
  consulta.NsuUltimo = ultima.Field(0).IsNull() ? 0 : ultima.Field(0).AsInteger();
  consulta.NsuMaximo = ultima.Field(1).IsNull() ? 0 : ultima.Field(1).AsInteger();
  consulta.Segundos = ultima.Field(2).AsInteger();
  consulta.DataHora = ultima.Field(3).AsDateTime();
  return consulta;
}

void RegistraRetornoDFe(TDataSession& FSessao, const ConfiguracaoDaConsulta& FConfig,
                        const RetornoDistribuicao& FRetorno) {
  Trace trace("RegistraRetornoDFe");
  Connection& dados = FSessao.ConDADOS();
  std::vector<CamposDoDocumento> campos(FRetorno.documentos.size());
  {
    Connection::Transaction transacao(dados);
    if (ComoNumero(FRetorno.ultNSU, 0) != 0)
      // The settings row is made when missing: without it every run would start from 0.
      dados.Execute(
          "UPDATE OR INSERT INTO SYSTEM_CONFIG_NFCOMPRA (ID_CONFIGNFC, ULTIMO_NSU) VALUES (1, ?) "
          "MATCHING (ID_CONFIGNFC)",
          {FRetorno.ultNSU});
    if (ComoNumero(FRetorno.maxNSU, 0) != 0)
      static_cast<void>(FSessao.Parametros().GravaParametro("NFTMaximoNSU", FRetorno.maxNSU));
    dados.Execute(
        "INSERT INTO DFE_CONSULTA (DATAHORA,TIPO,ID_EMITENTE,CUF,CNPJ,NSU_ULTIMO,NSU_MAXIMO) "
        "VALUES (CURRENT_TIMESTAMP,0,?,?,?,?,?)",
        {FConfig.idEmpresa, FConfig.cUFAutor, FConfig.documento, ComoNumero(FRetorno.ultNSU, 0),
         ComoNumero(FRetorno.maxNSU, 0)});
    int registrados = 0;
    // One document's XML in memory at a time: each is opened, registered and let go.
    if (FRetorno.cStat == "138")
      for (std::size_t i = 0; i < FRetorno.documentos.size(); ++i)
        registrados += RegistraDocumento(FSessao, FConfig, AbreDocumento(FRetorno.documentos[i]),
                                         campos[i], trace);
    transacao.Commit();
    trace.Detail("Documentos registrados",
                 std::to_string(registrados) + " de " + std::to_string(FRetorno.documentos.size()));
  }
  if (FConfig.pastaLog.empty()) return;
  const std::string prefixo =
      FConfig.pastaLog + "LogDFe_" + FormatDateTime("yyyyMMdd", Now()) + "_";
  for (std::size_t i = 0; i < FRetorno.documentos.size(); ++i)
    GravaDiagnostico(prefixo, i, AbreDocumento(FRetorno.documentos[i]), campos[i], trace);
}

namespace {

void TracaRetorno(const RetornoDistribuicao& FRetorno, const Trace& trace) {
  trace.Detail("cStat", FRetorno.cStat);
  trace.Detail("xMotivo", FRetorno.xMotivo);
  trace.Detail("ultNSU", FRetorno.ultNSU);
  trace.Detail("maxNSU", FRetorno.maxNSU);
  trace.Detail("Documentos", static_cast<int>(FRetorno.documentos.size()));
}

// A server certificate not trusted, with no CA file of our own: the national service's
// chain ends at ICP-Brasil roots that the system's store lacks.
std::string DicaDeTLS(const ConfiguracaoDaConsulta& FConfig, const std::string& FErro) {
  if (!FConfig.cliente.CadeiaCA.empty() || FErro.find("certificate") == std::string::npos)
    return "";
  return " (configure as autoridades certificadoras do serviço em Config.ini, INSTALACAO, "
         "NFeCadeiaCA)";
}

enum class Seguimento { Continua, Termina, Falha };

// What the reply's status means for the run.
Seguimento DepoisDoRetorno(const RetornoDistribuicao& FRetorno, const Trace& trace) {
  if (FRetorno.cStat == "137") {
    trace.Note("Retorno = " + FRetorno.cStat + " - " + FRetorno.xMotivo);
    return Seguimento::Termina;
  }
  if (FRetorno.cStat == "656") {
    trace.Note("Consumo indevido: consultas do CNPJ bloqueadas por uma hora = " + FRetorno.cStat +
               " - " + FRetorno.xMotivo);
    return Seguimento::Termina;
  }
  if (FRetorno.cStat != "138") {
    trace.Note("Falha ao realizar a consulta = " + FRetorno.cStat + " - " + FRetorno.xMotivo);
    return Seguimento::Falha;
  }
  if (ComoNumero(FRetorno.ultNSU, 0) >= ComoNumero(FRetorno.maxNSU, 1)) {
    trace.Note("Todos os documentos disponíveis recebidos");
    return Seguimento::Termina;
  }
  return Seguimento::Continua;
}

}  // namespace

bool ExecutaConsultaDFe(TDataSession& FSessao, const ConfiguracaoDaConsulta& FConfig) {
  Trace trace("ExecutaConsultaDFe");
  trace.Detail("URL", FConfig.url);
  trace.Detail("Documento", FConfig.documento);
  if (EmEspera(FSessao.ConDADOS(), FConfig.documento, trace)) {
    trace.Result(true);
    return true;
  }
  std::string nsu = NSUInicial(FSessao, trace);
  const int limite = LimiteDeConsultas(FSessao, FConfig);
  trace.Detail("Consultas permitidas", limite);
  if (!FSessao.Aux().InternetOK(true)) {
    trace.Result(false);
    return false;
  }
  for (int consulta = 1; consulta <= limite; ++consulta) {
    trace.Detail("Consulta", std::to_string(consulta) + ", NSU " + nsu);
    RetornoDistribuicao retorno;
    try {
      const std::string envelope = EnvelopeDistribuicao(
          DistDFeInt({FConfig.tpAmb, FConfig.cUFAutor, FConfig.documento, nsu}));
      retorno = LeRetornoDistribuicao(EnviaDistribuicao(FConfig.cliente, FConfig.url, envelope,
                                                        FConfig.tentativas, FConfig.intervaloMs));
    } catch (const std::exception& e) {
      // Not retried the same day: a service that fails now is asked again tomorrow.
      trace.Note("EDistribuicaoDFe: " + std::string(e.what()) + DicaDeTLS(FConfig, e.what()));
      trace.Result(true);
      return true;
    }
    TracaRetorno(retorno, trace);
    RegistraRetornoDFe(FSessao, FConfig, retorno);
    if (ComoNumero(retorno.ultNSU, 0) != 0) nsu = retorno.ultNSU;
    const Seguimento seguimento = DepoisDoRetorno(retorno, trace);
    if (seguimento != Seguimento::Continua) {
      trace.Result(seguimento == Seguimento::Termina);
      return seguimento == Seguimento::Termina;
    }
  }
  trace.Note("Número máximo de consultas atingido");
  trace.Result(true);
  return true;
}

}  // namespace velkor
