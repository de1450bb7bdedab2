/*
 * Builds the monthly closing of a month's fiscal documents and later sends it by e-mail.
 * ComandoExecutaFechamentoMensal resets the shared state (arquivos_, anoMes_, pathTemp_,
 * compactador_) and makes the month's folder. It then runs GeraFechamentoNFe and
 * GeraFechamentoNFCe as their parameters allow; each writes XMLs, and optionally PDFs, through a
 * LoteFechamento, then zips every group with CompactaGrupo, which adds the ZIP to arquivos_. Once
 * the files are synced to disk, the marker, the SISTEMA_FECHAMENTO record and the queued e-mail
 * task are written in one transaction. ComandoEnviaEmailFechamentoMensal reads that record back
 * and attaches only files confined to the month's folder.
 */
#include "contabil/data_suporte.h"

#include <fcntl.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/beneath.h"
#include "common/durable_file.h"
#include "fiscal/dfe_status.h"
#include "common/files.h"
#include "common/folders.h"
#include "common/log.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "contabil/lote_fechamento.h"
#include "contabil/pacote_fechamento.h"
#include "contabil/periodo_fechamento.h"
#include "data/database_utils.h"
#include "db/connection.h"
#include "fiscal/data_operacao.h"
#include "messaging/email.h"
#include "queue/agendamento.h"
#include "queue/conclusao.h"
#include "session/auxiliar.h"
#include "session/parametro.h"
#include "session/session.h"
#include "zip/archiver.h"

namespace velkor {
namespace fs = std::filesystem;
namespace {

// A long closing shows its progress every this many documents.
constexpr std::size_t kProgresso = 100;

// Produces a dd.MM.yyyy date quoted for the DATE literals of the queries; the time of the moment
// is dropped.
std::string DataSQL(DateTime momento) { return QuotedStr(FormatDateTime("dd.MM.yyyy", momento)); }

// "-Registros encontrados = n;" and, every kProgresso documents, "-Processados = i de n;"
// once the batch has written them.
class Progresso {
 public:
  // The total is traced once, when the loop starts.
  Progresso(const Trace& trace, std::size_t total, LoteFechamento& lote)
      : trace_(trace), lote_(lote), total_(total) {
    trace_.Detail("Registros encontrados", static_cast<std::int64_t>(total_));
  }
  void Avanca() {
    // The batch is written and progress traced at every hundredth document, but not at the last
    // one, which the caller's final Grava covers. For example, 250 documents write at 100 and 200,
    // while exactly 200 write only at 100. Every row counts, skipped ones too, since the loops
    // call this in their increment.
    if (++feitos_ % kProgresso != 0 || feitos_ >= total_) return;
    lote_.Grava();
    trace_.Detail("Processados", std::to_string(feitos_) + " de " + std::to_string(total_));
  }

 private:
  const Trace& trace_;
  LoteFechamento& lote_;
  std::size_t total_, feitos_ = 0;
};

// E-mail addresses are numbered from 0.
void TracePessoa(const Trace& trace, const std::string& papel, const TPessoa& pessoa) {
  trace.Detail(papel, std::to_string(pessoa.Identificador) + " - " + pessoa.Nome);
  for (std::size_t i = 0; i < pessoa.Emails.size(); ++i)
    trace.Detail("Email " + std::to_string(i), pessoa.Emails[i].Endereco);
}

// The archive key of the NFC-e's XML. An authorised one with its access key in the row is
// archived under that key (what IdArquivoFromNFCe answers for it, without asking the
// database again for each of a month's thousands); the others are asked.
std::string ChaveDoArquivoNFCe(TDataOperacao& operacao, const Dataset& nfce, int situacao) {
  // The row's own key is used only when the document is authorised and the key is non-empty; in
  // any other case operacao is asked by ID_NFCE.
  std::string chave = Trim(nfce.FieldByName("CHAVE").AsString());
  if (DFeSituacaoAutorizado(situacao) && !chave.empty()) return chave;
  return operacao.IdArquivoFromNFCe(static_cast<int>(nfce.FieldByName("ID_NFCE").AsInteger()));
}

// A monthly parameter reads as on when it is missing.
bool ParametroMensalLigado(TDataSession& sessao, const char* nome) {
  return ParametroLigado(sessao.Parametros().Parametro(nome, true), true);
}

// The result is on only when the parameter's integer equals 1. padrao serves both as the
// parameter's default and as the fallback of ParametroInteiro.
bool ImprimeDocumentos(TDataSession& sessao, const char* nome, std::int64_t padrao) {
  return ParametroInteiro(sessao.Parametros().Parametro(nome, padrao), padrao) == 1;
}

// The folder whose files a closing's e-mail attaches: the work folder of the closing's own
// month, where it wrote its ZIPs, never a protected place of the installation. A record
// whose reference makes no month has none, and attaches nothing.
Confinement PastaDoEnvio(const Trace& trace, const std::string& mes) {
  // The allowed root is added only when the reference parses; the executable's folder and the
  // installed certificates are forbidden in every case.
  Confinement pasta;
  PeriodoFechamento periodo;
  std::string recusa;
  if (LePeriodoFechamento(mes, periodo, recusa))
    pasta.roots.push_back(PastaDoFechamento(periodo.AnoMes()));
  else
    trace.Note("Referência do fechamento inválida (" + mes + "): " + recusa);
  pasta.forbidden = ForbiddenPlacesOf(PastaExec(), PastaCertificadosInstalados());
  return pasta;
}

}  // namespace

// The scheduling row is kept so that a successful closing can mark it executed.
TDataSuporte::TDataSuporte(TDataSession& session, TAgendamento FAgendamento)
    : TDataPadrao(session, "DataSuporte"), agendamento_(std::move(FAgendamento)) {}

TPessoa TDataSuporte::Emitente(const Trace& trace) {
  trace.Step("Prepara", "Dados da empresa");
  // The company is the person with id 1.
  TPessoa emitente = Sessao().Aux().PessoaFromId(1);
  TracePessoa(trace, "Emitente", emitente);
  return emitente;
}

TPessoa TDataSuporte::Contador(const Trace& trace) {
  trace.Step("Prepara", "Dados do contador");
  TPessoa contador;
  // With no accountant row, or a failed select, the person stays default-constructed and is
  // neither traced nor read further.
  std::optional<Dataset> linha =
      SelectSQL(ConDADOS(), "SELECT ID_PESSOA FROM CONTABILIDADE WHERE ID_CONTRIBUINTE = 1;");
  if (linha && !linha->IsEmpty()) {
    linha->First();
    contador = Sessao().Aux().PessoaFromId(static_cast<int>(linha->Field(0).AsInteger()));
    TracePessoa(trace, "Contador", contador);
  }
  return contador;
}

void TDataSuporte::PreparaPastaDoMes(DateTime FDataIni) {
  const std::string anoMes = FormatDateTime("yyyyMM", FDataIni);
  // The folder is worked out again only when the month changes or no folder is set. This lets the
  // two generators run on their own as well as from the monthly command.
  if (anoMes != anoMes_ || pathTemp_.empty()) {
    anoMes_ = anoMes;
    pathTemp_ = PastaDoFechamento(anoMes_);
  }
  // The archiver's path is looked up once and then kept.
  if (compactador_.empty()) compactador_ = Sessao().Aux().CaminhoDoCompactador();
}

bool TDataSuporte::CriaPastaTemp(const Trace& trace) {
  std::error_code erro;
  // An empty folder left by an earlier run is made anew; one with files is reused.
  if (fs::is_directory(pathTemp_, erro) && fs::is_empty(pathTemp_, erro))
    fs::remove(pathTemp_, erro);
  // Any error from the checks or the removal is cleared, so that only create_directories and the
  // check after it decide.
  erro.clear();
  fs::create_directories(pathTemp_, erro);
  // The folder is checked again after creation, so either an error or a path that is not a
  // directory reports failure.
  if (erro || !fs::is_directory(pathTemp_, erro)) {
    trace.Note("Não foi possível criar o diretório temporário");
    return false;
  }
  return true;
}

// Returns false only when the archiver could not start; a ZIP missing after a run is logged, and
// the closing goes on. Only an existing ZIP joins arquivos_, which RegistraFechamento records.
bool TDataSuporte::CompactaGrupo(const std::string& FGrupo, const std::string& zipAusente) {
  const PacoteFechamento pacote(pathTemp_, anoMes_);
  // Without its folder (no document could be written) there is nothing to add.
  if (pacote.ExistePasta(FGrupo)) {
    // Temporary files are removed from the group's folder before it is archived.
    pacote.DescartaTemporarios(FGrupo);
    if (AdicionaPastaAoZip(compactador_, pacote.Base(FGrupo), pacote.Pasta(FGrupo)) ==
        TResultadoZip::NaoIniciado) {
      AdicionaLog("-Erro ao comprimir arquivos. " + compactador_ + " a -r -ep -afzip \"" +
                  pacote.Base(FGrupo) + "\"    \"" + pacote.Pasta(FGrupo) + "\"");
      return false;
    }
  }
  if (pacote.ExisteZip(FGrupo)) {
    const std::string zip = pacote.Zip(FGrupo);
    TArquivosAdd(arquivos_, fs::path(zip).filename().string(), zip, "", "", DateTime{});
  } else {
    AdicionaLog("-" + zipAusente + ";");
  }
  return true;
}

void TDataSuporte::SincronizaPacote(const Trace& trace) {
  trace.Step("Executa", "Gravação em disco do(s) arquivo(s) gerado(s)");
  // Syncing comes before the closing is recorded, so the record refers to files already flushed to
  // disk.
  SyncFileSystemOf(pathTemp_);
}

void TDataSuporte::RegistraMarcador(const std::string& FMarcador) {
  // Every run adds its own marker, whether one was there or not.
  static_cast<void>(Sessao().Aux().Registro(FMarcador, true));
}

bool TDataSuporte::GeraFechamentoNFe(DateTime FDataIni, DateTime FDataFin) {
  Trace trace(Method("GeraFechamentoNFe"));
  trace.Detail("FDataIni", FormatDateTime("dd/MM/yyyy hh:nn:ss", FDataIni));
  trace.Detail("FDataFin", FormatDateTime("dd/MM/yyyy hh:nn:ss", FDataFin));
  PreparaPastaDoMes(FDataIni);
  {
    trace.Step("Prepara", "Módulo de operações");
    TDataOperacao operacao(Sessao());
    // If either configuration fails, the closing ends as failed before any document is read.
    if (!operacao.ConfiguraNFe(0, TDataOperacao::kNFeEmitida)) {
      trace.Note("Não foi possível configurar o componente de NFe");
      trace.Result(false);
      return false;
    }
    if (!operacao.ConfiguraDANFe()) {
      trace.Note("Não foi possível configurar o componente do DANFE");
      trace.Result(false);
      return false;
    }
    trace.Step("Executa", "Consulta de registro(s)");
    // The period compares dates only, with both ends included. Rows are filtered by NF_STATUS in
    // the query and checked again against DFeSituacaoAutorizado in the loop.
    Dataset nfe = ConDADOS().Select("SELECT * FROM NFE WHERE CAST(DATAHORA AS DATE) BETWEEN DATE " +
                                    DataSQL(FDataIni) + " AND DATE " + DataSQL(FDataFin) +
                                    " AND NF_STATUS IN (100,150) ORDER BY DATAHORA;");
    // A month without documents succeeds: nothing is zipped and no marker is written.
    if (nfe.IsEmpty()) {
      trace.Note("Nenhum registro encontrado");
      trace.Result(true);
      return true;
    }
    // The PDF defaults to on here, while the NFC-e one defaults to off.
    const bool danfe = ImprimeDocumentos(Sessao(), "MensalDANFe", 1);
    trace.Step("Executa", "Geração de arquivo(s) com situação = Autorizada(s)");
    LoteFechamento lote(operacao, PacoteFechamento(pathTemp_, anoMes_));
    Progresso progresso(trace, nfe.RecordCount(), lote);
    for (nfe.First(); !nfe.Eof(); nfe.Next(), progresso.Avanca()) {
      if (!DFeSituacaoAutorizado(static_cast<int>(nfe.FieldByName("NF_STATUS").AsInteger())))
        continue;
      const std::string chave = Trim(nfe.FieldByName("NF_CHAVE").AsString());
      // One document that cannot be added fails the whole closing.
      if (!lote.Adiciona(chave, kGrupoNFeAutorizadas, "-NFe.xml", danfe,
                         "-Chave de acesso = " + chave + ";")) {
        trace.Result(false);
        return false;
      }
    }
    // Writes what is left since the last hundred.
    lote.Grava();
    lote.RegistraTotais(trace);
  }
  trace.Step("Executa", "Compactação dos arquivo(s) gerado(s)");
  if (!CompactaGrupo(kGrupoNFeAutorizadas, "Arquivo zip não encontrado")) {
    trace.Result(false);
    return false;
  }
  trace.Step("Registra", "Execução");
  // The marker is NFE followed by the month as yyyyMM.
  RegistraMarcador("NFE" + anoMes_);
  trace.Result(true);
  return true;
}

bool TDataSuporte::GeraFechamentoNFCe(DateTime FDataIni, DateTime FDataFin) {
  Trace trace(Method("GeraFechamentoNFCe"));
  trace.Detail("FDataIni", FormatDateTime("dd/MM/yyyy hh:nn:ss", FDataIni));
  trace.Detail("FDataFin", FormatDateTime("dd/MM/yyyy hh:nn:ss", FDataFin));
  PreparaPastaDoMes(FDataIni);
  {
    trace.Step("Prepara", "Módulo de operações");
    TDataOperacao operacao(Sessao());
    if (!operacao.ConfiguraNFCe(0)) {
      trace.Note("Não foi possível configurar o componente de NFCe");
      trace.Result(false);
      return false;
    }
    if (!operacao.ConfiguraDANFCe()) {
      trace.Note("Não foi possível configurar o componente do DANFCE");
      trace.Result(false);
      return false;
    }
    trace.Step("Executa", "Consulta de registro(s)");
    // The same period serves both queries: documents ordered by number and events ordered by time.
    const std::string periodo = "CAST(DATAHORA AS DATE) BETWEEN DATE " + DataSQL(FDataIni) +
                                " AND DATE " + DataSQL(FDataFin);
    Dataset nfce = ConDADOS().Select("SELECT * FROM NFCE WHERE " + periodo + " ORDER BY NUMERO;");
    // Only events with TP_EVENTO 102 are read, and only confirmed ones are archived below.
    Dataset eventos =
        ConDADOS().Select("SELECT * FROM NFCE_EVENTO WHERE (" + periodo +
                          ") AND (TP_EVENTO = " + QuotedStr("102") + ") ORDER BY DATAHORA;");
    // There is nothing to do only when both lists are empty; a month with events but no documents
    // still runs.
    if (nfce.IsEmpty() && eventos.IsEmpty()) {
      trace.Note("Nenhum registro encontrado");
      trace.Result(true);
      return true;
    }
    const bool danfce = ImprimeDocumentos(Sessao(), "MensalDANFCe", 0);
    // Each row sets one route per outcome. A document goes to every group whose test its status
    // passes, and inutilised ones never get a PDF.
    struct Destino {
      bool (*passa)(int);
      const char* grupo;
      const char* sufixo;
      bool pdf;
    };
    const Destino destinos[] = {
        {DFeSituacaoAutorizado, kGrupoNFCeAutorizadas, "-nfce.xml", danfce},
        {DFeSituacaoCancelado, kGrupoNFCeCanceladas, "-nfce-can.xml", danfce},
        {DFeSituacaoInutilizado, kGrupoNFCeInutilizadasOperacao, "-nfce-inu.xml", false}};

    trace.Step("Executa", "Preparação do(s) arquivo(s) processado(s)");
    LoteFechamento lote(operacao, PacoteFechamento(pathTemp_, anoMes_));
    Progresso progresso(trace, nfce.RecordCount(), lote);
    for (nfce.First(); !nfce.Eof(); nfce.Next(), progresso.Avanca()) {
      const int situacao = static_cast<int>(nfce.FieldByName("ID_STATUSNFCE").AsInteger());
      const std::string identificacao = "-Nº = " + nfce.FieldByName("NUMERO").AsString() +
                                        "; -Situação = " + std::to_string(situacao) +
                                        "; -Chave = " + nfce.FieldByName("CHAVE").AsString() + ";";
      // The archive key is looked up at most once per document, and only when some group takes it.
      std::optional<std::string> chave;
      for (const Destino& destino : destinos) {
        if (!destino.passa(situacao)) continue;
        if (!chave) chave = ChaveDoArquivoNFCe(operacao, nfce, situacao);
        if (!lote.Adiciona(*chave, destino.grupo, destino.sufixo, destino.pdf, identificacao)) {
          trace.Result(false);
          return false;
        }
      }
      // A status that the processed test rejects is logged with its number and key, but it does
      // not fail the closing.
      if (!DFeSituacaoProcessado(situacao)) {
        AdicionaLog(identificacao);
        trace.Note("Não processado");
      }
    }
    lote.Grava();

    trace.Step("Executa", "Preparação do(s) arquivo(s) inutilizado(s) (Data do evento)");
    // The events reuse the same batch with a counter of their own, so their progress counts from
    // zero again.
    Progresso progressoEventos(trace, eventos.RecordCount(), lote);
    for (eventos.First(); !eventos.Eof(); eventos.Next(), progressoEventos.Avanca()) {
      if (eventos.FieldByName("CONFIRMADO").AsInteger() != 1) continue;
      const std::string chave = TrimRight(eventos.FieldByName("ID_ARQUIVO").AsString());
      if (!lote.Adiciona(chave, kGrupoNFCeInutilizadasEvento, "-nfce-inu.xml", false,
                         "-Inutilização = " + chave + ";")) {
        trace.Result(false);
        return false;
      }
    }
    lote.Grava();
    lote.RegistraTotais(trace);
  }

  const PacoteFechamento pacote(pathTemp_, anoMes_);
  const std::pair<const char*, const char*> grupos[] = {
      {"Autorizadas", kGrupoNFCeAutorizadas},
      {"Canceladas", kGrupoNFCeCanceladas},
      {"Inutilizadas (Data da operação)", kGrupoNFCeInutilizadasOperacao},
      {"Inutilizadas (Data do evento)", kGrupoNFCeInutilizadasEvento}};
  // Each group is logged even when it has no folder; such groups are skipped without failing.
  for (const auto& [rotulo, grupo] : grupos) {
    AdicionaLog(std::string("-Executa: Compactação dos arquivo(s) gerado(s) = ") + rotulo);
    if (!pacote.ExistePasta(grupo)) continue;
    if (!CompactaGrupo(grupo, "Arquivo zip(" + pacote.Zip(grupo) + ") não encontrado")) {
      trace.Result(false);
      return false;
    }
  }
  trace.Step("Registra", "Execução");
  RegistraMarcador("NFCE" + anoMes_);
  trace.Result(true);
  return true;
}

// The id comes from the generator before the transaction. The header row, with pathTemp_ as the
// closing's folder, and one row per ZIP in arquivos_ are then committed together.
std::int32_t TDataSuporte::RegistraFechamento(const Trace& trace, const std::string& FReferencia) {
  const std::int32_t id = NovoID(ConDADOS(), "GEN_ID_FECHAMENTO", 1);
  Connection::Transaction juntos(ConDADOS());
  UpdateSQL(ConDADOS(),
            "INSERT INTO SISTEMA_FECHAMENTO (ID_FECHAMENTO,REFERENCIA,DATAHORA,ARQUIVO) "
            "VALUES (?,?,?,?);",
            {id, FReferencia, Now(), pathTemp_});
  for (const TArquivo& arquivo : arquivos_)
    UpdateSQL(ConDADOS(),
              "INSERT INTO SISTEMA_FECHAMENTO_ARQUIVO (ID_FECHAMENTO,ARQUIVO) VALUES (?,?);",
              {id, arquivo.Caminho});
  juntos.Commit();
  trace.Detail("Identificador do fechamento", id);
  return id;
}

bool TDataSuporte::ComandoExecutaFechamentoMensal(const std::string& FMes, bool FEnviarEmail) {
  Trace trace(Method("ComandoExecutaFechamentoMensal"));
  trace.Detail("FMes", FMes);
  trace.Detail("FEnviarEmail", FEnviarEmail);
  trace.Step("Verifica", "Mês da consulta");
  std::string mes = Trim(FMes);
  // An empty FMes takes the month before now, as given by MesAnterior.
  if (mes.empty()) {
    mes = MesAnterior(Now());
    trace.Detail("Mês", mes);
  }
  trace.Step("Verifica", "Período da consulta");
  PeriodoFechamento periodo;
  std::string recusa;
  // A month that does not parse ends the command before any folder or file is made.
  if (!LePeriodoFechamento(mes, periodo, recusa)) {
    trace.Note(recusa + ", fechamento não executado");
    trace.Result(false);
    return false;
  }
  trace.Detail("Período", FormatDateTime("dd/MM/yyyy", periodo.inicio) + " à " +
                              FormatDateTime("dd/MM/yyyy", periodo.fim));
  // Only traced here: the closing's e-mail reads them again when it is sent.
  static_cast<void>(Emitente(trace));
  static_cast<void>(Contador(trace));

  trace.Step("Verifica", "Pasta temporária");
  // State from an earlier run is reset here. The folder and archiver are set before either
  // generator runs, so PreparaPastaDoMes finds them already in place.
  arquivos_.clear();
  anoMes_ = periodo.AnoMes();
  pathTemp_ = PastaDoFechamento(anoMes_);
  trace.Detail("Diretório", pathTemp_);
  if (!CriaPastaTemp(trace)) {
    trace.Result(false);
    return false;
  }
  trace.Step("Verifica", "Executável WinRAR");
  compactador_ = Sessao().Aux().CaminhoDoCompactador();
  trace.Detail("ExecWinRAR", compactador_);
  // The PDF step is only traced; no PDF closing is generated here.
  trace.Step("Verifica", "Geração de fechamento PDF");
  trace.Step("Verifica", "Geração de fechamento NFe");
  // A generator runs only when its monthly parameter is on, and a generator's failure stops the
  // command before anything is recorded.
  if (ParametroMensalLigado(Sessao(), "MensalNFe") &&
      !GeraFechamentoNFe(periodo.inicio, periodo.fim)) {
    trace.Result(false);
    return false;
  }
  trace.Step("Verifica", "Geração de fechamento NFCe");
  if (ParametroMensalLigado(Sessao(), "MensalNFCe") &&
      !GeraFechamentoNFCe(periodo.inicio, periodo.fim)) {
    trace.Result(false);
    return false;
  }
  SincronizaPacote(trace);
  // The marker, the record, the e-mail row and the executed mark of the row in execution
  // together: a stop between them would leave the closing recorded without its e-mail, or
  // recorded twice by the run that follows.
  Connection::Transaction juntos(ConDADOS());
  trace.Step("Registra", "Execução");
  RegistraMarcador("EXECFECHAMENTOMENSAL" + anoMes_);
  trace.Step("Registra", "Fechamento");
  const std::int32_t id = RegistraFechamento(trace, periodo.referencia);
  trace.Step("Registra", "Agendamento para envio por email");
  bool agendado = true;
  // envio commits only once the task is scheduled and the running row is marked. A failed
  // scheduling still lets juntos commit the closing, and the command then returns false.
  if (FEnviarEmail) {
    // A row without its ID_FECHAMENTO would e-mail nothing: both are written or neither.
    Connection::Transaction envio(ConDADOS());
    agendado = RegistraAgendamentoUnico(Sessao(), TTipoTarefa::ttaContabil,
                                        TComando::cmdFechamentoMensalEnviarEmail, Now(),
                                        {{"ID_FECHAMENTO", id}});
    if (agendado) {
      // A closing outside the queue has no row to mark.
      static_cast<void>(ConcluiAgendamento(ConDADOS(), agendamento_));
      envio.Commit();
    }
  } else {
    trace.Note("Envio por email não definido");
  }
  juntos.Commit();  // without its e-mail row the closing stays recorded
  trace.Result(agendado);
  return agendado;
}

bool TDataSuporte::ComandoEnviaEmailFechamentoMensal(std::int32_t FIdFechamento) {
  Trace trace(Method("ComandoEnviaEmailFechamentoMensal"));
  trace.Detail("FIdFechamento", FIdFechamento);
  trace.Step("Verifica", "Dados do fechamento");
  Dataset fechamento = ConDADOS().Select(
      "SELECT * FROM SISTEMA_FECHAMENTO WHERE ID_FECHAMENTO = ?; ", {FIdFechamento});
  if (fechamento.IsEmpty()) {
    trace.Note("Registro de fechamento não encontrado");
    trace.Result(false);
    return false;
  }
  fechamento.First();
  // The reference is reduced to digits and read as month then year, so a reference in the form
  // MM/yyyy is rebuilt as MM/yyyy. The min keeps a reference shorter than two digits from starting
  // the second substring past its end.
  const std::string referencia = OnlyDigits(fechamento.FieldByName("REFERENCIA").AsString());
  const std::string mes = referencia.substr(0, 2) + "/" +
                          referencia.substr(std::min<std::size_t>(2, referencia.size()), 4);

  trace.Step("Verifica", "Arquivo(s) para envio");
  Dataset arquivos = ConDADOS().Select(
      "SELECT * FROM SISTEMA_FECHAMENTO_ARQUIVO WHERE ID_FECHAMENTO = ? ORDER BY "
      "ID_FECHAMENTOARQ; ",
      {FIdFechamento});
  // Company and accountant are read again at send time, so their addresses are the current ones.
  const TPessoa emitente = Emitente(trace);
  const TPessoa contador = Contador(trace);

  trace.Step("Prepara", "Dados do email");
  const std::string assunto = mes + " - " + emitente.Nome;
  const std::string texto = "Fechamento mensal referente ao mês de " + mes + ".\r\n\r\n" +
                            emitente.Nome + " - " + emitente.Fantasia +
                            "\r\nCNPJ: " + emitente.CNPJCPF + "\r\nInscrição: " + emitente.IE +
                            "\r\n";

  trace.Step("Executa", "Envio do email");
  TDataEmail email(Sessao());
  email.NovoEmail();
  email.RegistraTexto(texto, true);
  email.RegistraAssunto(assunto);
  // The company's first address is the recipient and its other addresses are copies; every address
  // of the accountant is copied as well.
  for (std::size_t i = 0; i < emitente.Emails.size(); ++i) {
    if (i == 0)
      email.RegistraEndereco(emitente.Emails[i].Endereco);
    else
      email.RegistraEndCopia(emitente.Emails[i].Endereco);
  }
  for (const TPesEmail& endereco : contador.Emails) email.RegistraEndCopia(endereco.Endereco);
  // The rows name the files, and every desktop of the shop writes them: only what the
  // closing wrote in its month's folder goes, read through the descriptor opened there.
  const Confinement pasta = PastaDoEnvio(trace, mes);
  for (arquivos.First(); !arquivos.Eof(); arquivos.Next()) {
    const std::string caminho = arquivos.FieldByName("ARQUIVO").AsString();
    UniqueFd arquivo;
    std::string recusa;
    std::uint64_t tamanho = 0;
    // A refused file is noted and skipped, and the e-mail still goes with the rest. O_NONBLOCK
    // keeps the open itself from waiting, for instance on a FIFO.
    if (!OpenBeneath(pasta, caminho, O_RDONLY | O_NONBLOCK, 0, arquivo, recusa) ||
        !ConfereArquivoComum(arquivo.get(), caminho, UINT64_MAX, "", tamanho, recusa)) {
      trace.Note("Anexo do fechamento recusado (" + caminho + "): " + recusa);
      continue;
    }
    // The descriptor opened inside the folder is handed to the e-mail along with the file's name
    // and path.
    email.RegistraAnexo(fs::path(caminho).filename().string(), caminho, std::move(arquivo));
  }
  // A failed send fails the command.
  if (!email.EnviaEmailOuAdia(trace)) {
    trace.Result(false);
    return false;
  }
  trace.Result(true);
  return true;
}

}  // namespace velkor
