/*
 * Composes one e-mail in memory (email_ and anexos_), checks it, stores it in EMAIL and
 * EMAIL_ANEXO, and sends it by SMTP through cliente_. Callers start with NovoEmail, then fill in
 * addresses, subject, text and attachments, each cut to its column's length in characters.
 * EnviaEmail reads the account (CONFIG_MAIL row 1, or the Config.ini fallback) into cliente_,
 * builds an SmtpMensagem from the composed fields, sends it and marks the row sent.
 * GravaDadosEmail writes the message and its new attachments, and removes what it inserted when
 * any statement fails.
 */
#include "messaging/email.h"

#include <filesystem>

#include "common/config_ini.h"
#include "common/files.h"
#include "common/log.h"
#include "common/text.h"
#include "common/trace.h"
#include "common/utf8.h"
#include "data/database_utils.h"
#include "session/empresa.h"
#include "session/parametro.h"
#include "session/session.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSecaoInstalacao = "INSTALACAO";
// Port of the fallback account when the setting leaves it blank; on it the account speaks
// implicit TLS, on any other port STARTTLS.
constexpr const char* kPortaPadrao = "465";

// The first `tamanho` characters: the record's text lengths.
std::string Corta(const std::string& texto, std::size_t tamanho) {
  // Cuts by characters (code points), not bytes: Corta("ação", 3) keeps "açã", so a multibyte
  // letter is never split.
  std::u32string chars = Utf8Decode(texto);
  if (chars.size() <= tamanho) return texto;
  return Utf8Encode(std::u32string_view(chars).substr(0, tamanho));
}

// The non-blank lines of a field (CR LF, LF or CR between them), trimmed.
std::vector<std::string> Linhas(const std::string& texto) {
  std::vector<std::string> linhas;
  std::string linha;
  // A line is kept only when it is not blank, so the empty piece between the CR and LF of a pair
  // is dropped: "a\r\n b\n\n" gives {"a", "b"}.
  auto fecha = [&] {
    if (!Trim(linha).empty()) linhas.push_back(Trim(linha));
    linha.clear();
  };
  for (char c : texto) {
    if (c == '\r' || c == '\n') {
      fecha();
    } else {
      linha += c;
    }
  }
  // Closes the last line, which has no line break after it.
  fecha();
  return linhas;
}

// A column of the configuration row: empty or 0 when there is no row.
std::string TextoConfig(const Dataset& config, const std::string& coluna) {
  // Callers must have positioned the dataset on its row; a missing column also gives an empty
  // text.
  if (config.IsEmpty() || !config.HasColumn(coluna)) return {};
  return config.FieldByName(coluna).AsString();
}

// A setting that is missing, empty or not an integer counts as off.
bool LigadoConfig(const Dataset& config, const std::string& coluna) {
  return !config.IsEmpty() && config.HasColumn(coluna) &&
         config.FieldByName(coluna).TryInteger().value_or(0) != 0;
}

// The name the recipient sees for an attachment: its description, without folders, with
// the file's extension when the description has none; the file's own name when blank.
std::string NomeDoAnexo(const TEmailAnexo& anexo) {
  fs::path arquivo(anexo.ARQUIVO);
  std::string nome = Trim(anexo.NOME);
  // A blank description falls back to the file's own name, e.g. "nf.pdf" for "/tmp/x/nf.pdf".
  if (nome.empty()) return arquivo.filename().string();
  // The recipient's program saves it under this name.
  nome = NomeSeguroParaCaminho(nome);
  // A description with no extension takes the file's, so "Nota" on "/tmp/x/nf.pdf" ends in ".pdf";
  // one that already has an extension keeps its own.
  if (fs::path(nome).extension().empty()) nome += arquivo.extension().string();
  return nome;
}

}  // namespace

TDataEmail::TDataEmail(TDataSession& session) : TDataPadrao(session, "DataEmail") {}

// ---- composing ----------------------------------------------------------------------------

void TDataEmail::NovoEmail() {
  Trace trace(Method("NovoEmail"));
  // Resets ID_EMAIL to 0 as well, so the next GravaDadosEmail inserts a new row instead of
  // updating the previous one.
  email_ = TEmailMensagem{};
  anexos_.clear();
}

void TDataEmail::RegistraEndereco(const std::string& FEndereco) {
  Trace trace(Method("RegistraEndereco"));
  trace.Detail("FEndereco", TextoVisivel(FEndereco));
  // Replaces the main address; further recipients go through the copy fields.
  email_.PARA = Corta(FEndereco, TEmailMensagem::kTamanhoPara);
}

void TDataEmail::AnexaLinha(std::string& campo, std::size_t tamanho, const std::string& FEndereco) {
  // The CR LF separator is added only when the field already holds something. The cut then applies
  // to the whole field, so an address appended to a nearly full field is kept only in part or not
  // at all.
  if (!Trim(campo).empty()) campo += "\r\n";
  campo = Corta(campo + FEndereco, tamanho);
}

void TDataEmail::RegistraEndCopia(const std::string& FEndereco) {
  Trace trace(Method("RegistraEndCopia"));
  trace.Detail("FEndereco", TextoVisivel(FEndereco));
  AnexaLinha(email_.CC, TEmailMensagem::kTamanhoCC, FEndereco);
}

void TDataEmail::RegistraEndCopiaOculta(const std::string& FEndereco) {
  Trace trace(Method("RegistraEndCopiaOculta"));
  trace.Detail("FEndereco", TextoVisivel(FEndereco));
  AnexaLinha(email_.CCO, TEmailMensagem::kTamanhoCCO, FEndereco);
}

void TDataEmail::AdicionaEndereco(const std::string& FEndereco) {
  Trace trace(Method("AdicionaEndereco"));
  // The first address becomes the recipient and each later one a copy, since PARA holds a single
  // address.
  if (Trim(email_.PARA).empty()) {
    RegistraEndereco(FEndereco);
  } else {
    RegistraEndCopia(FEndereco);
  }
}

void TDataEmail::RegistraAssunto(const std::string& FAssunto) {
  Trace trace(Method("RegistraAssunto"));
  trace.Detail("FAssunto", TextoVisivel(FAssunto));
  email_.ASSUNTO = Corta(FAssunto, TEmailMensagem::kTamanhoAssunto);
}

void TDataEmail::RegistraTexto(const std::string& FTexto, bool FAdicionar) {
  Trace trace(Method("RegistraTexto"));
  trace.Detail("FTexto", std::to_string(Utf8Length(FTexto)) + " caractere(s)");
  trace.Detail("FAdicionar", FAdicionar);
  // With FAdicionar the text is appended to the current text, and the total is cut to
  // kTamanhoTexto characters.
  email_.TEXTO = Corta(FAdicionar ? email_.TEXTO + FTexto : FTexto, TEmailMensagem::kTamanhoTexto);
}

void TDataEmail::RegistraAnexo(const std::string& FNome, const std::string& FArquivo) {
  Trace trace(Method("RegistraAnexo"));
  trace.Detail("FNome", TextoVisivel(FNome));
  trace.Detail("FArquivo", TextoVisivel(FArquivo));
  trace.Step("Verifica", "Anexo");
  std::error_code erro;
  // The error_code form of is_regular_file does not throw. A missing file, a folder or an
  // unreadable path is skipped with only a trace note, and the message goes without that
  // attachment.
  if (FArquivo.empty() || !fs::is_regular_file(FArquivo, erro)) {
    trace.Note("Arquivo para anexo não encontrado");
    return;
  }
  AdicionaAnexo(trace, FNome, FArquivo, nullptr);
}

void TDataEmail::RegistraAnexo(const std::string& FNome, const std::string& FArquivo,
                               UniqueFd FDescritor) {
  Trace trace(Method("RegistraAnexo"));
  trace.Detail("FNome", TextoVisivel(FNome));
  trace.Detail("FArquivo", TextoVisivel(FArquivo));
  trace.Step("Verifica", "Anexo");
  // An empty descriptor is skipped the same way as a missing file.
  if (!FDescritor) {
    trace.Note("Arquivo para anexo não encontrado");
    return;
  }
  // Held in a shared_ptr to const, so the record, its copies and the SmtpMensagem built from it
  // all refer to one open file.
  AdicionaAnexo(trace, FNome, FArquivo, std::make_shared<const UniqueFd>(std::move(FDescritor)));
}

void TDataEmail::AdicionaAnexo(const Trace& trace, const std::string& FNome,
                               const std::string& FArquivo,
                               std::shared_ptr<const UniqueFd> FDescritor) {
  trace.Step("Adiciona", "Arquivo ao registro de anexos");
  TEmailAnexo anexo;
  // ID_EMAIL holds the attachment's position from 1 until GravaDadosEmail sets the message's
  // number.
  anexo.ID_EMAIL = static_cast<std::int32_t>(anexos_.size() + 1);
  anexo.NOME = Corta(FNome, TEmailAnexo::kTamanhoNome);
  // The path is kept whole: a path cut at the column's length would name another file.
  anexo.ARQUIVO = FArquivo;
  // ENDERECO is the folder part with its trailing slash: "/a/b/c.pdf" gives "/a/b/". A name
  // without a slash gives an empty text, because npos + 1 wraps to 0.
  anexo.ENDERECO = FArquivo.substr(0, FArquivo.rfind('/') + 1);
  anexo.Descritor = std::move(FDescritor);
  anexos_.push_back(std::move(anexo));
  trace.Step("Posiciona", "Último registro");
}

// ---- configuration and sending ------------------------------------------------------------

SmtpConfig ContaDoConfigMail(const Dataset& linha) {
  SmtpConfig config;
  config.Usuario = TextoConfig(linha, "USERNAME");
  config.Senha = TextoConfig(linha, "FPASSWORD");
  config.Host = TextoConfig(linha, "HOST");
  config.Porta = TextoConfig(linha, "PORT");
  config.Remetente = TextoConfig(linha, "FROMMAIL");
  config.SSL = LigadoConfig(linha, "SET_SSL");
  config.TLS = LigadoConfig(linha, "SET_TLS");
  config.ConfirmaLeitura = LigadoConfig(linha, "READ_CONFIRM");
  config.UsaThread = LigadoConfig(linha, "USARTHREAD");
  // Verification is on unless the setting is exactly "0" after trimming; a missing key reads as
  // "1".
  config.VerificaCertificado =
      Trim(ParametroIni(kSecaoInstalacao, "EmailVerificaCertificado", "1", false)) != "0";
  config.CertificadoCA = Trim(ParametroIni(kSecaoInstalacao, "EmailCertificadoCA", "", false));
  return config;
}

bool ContaCompleta(const SmtpConfig& config) {
  // Both must be non-blank; the host is not checked here.
  return !Trim(config.Usuario).empty() && !Trim(config.Senha).empty();
}

bool ContaPadraoEmail(SmtpConfig& config) {
  std::string host = Trim(ParametroIni(kSecaoInstalacao, "EmailPadraoHost", "", false));
  std::string usuario = Trim(ParametroIni(kSecaoInstalacao, "EmailPadraoUsuario", "", false));
  std::string senha = ParametroIni(kSecaoInstalacao, "EmailPadraoSenha", "", false);
  // Nothing in config changes unless host, user and password are all set; the password is only
  // checked for blanks and is then used untrimmed.
  if (host.empty() || usuario.empty() || Trim(senha).empty()) return false;
  std::string porta = Trim(ParametroIni(kSecaoInstalacao, "EmailPadraoPorta", "", false));
  std::string remetente = Trim(ParametroIni(kSecaoInstalacao, "EmailPadraoRemetente", "", false));
  config.Host = host;
  // A blank port becomes 465 with implicit TLS (SSL on). Any other port, e.g. "587", leaves SSL
  // off and relies on STARTTLS, since TLS is always on.
  config.Porta = porta.empty() ? kPortaPadrao : porta;
  config.Usuario = usuario;
  config.Senha = senha;
  // With no sender set, the user name is used as the sender address.
  config.Remetente = remetente.empty() ? usuario : remetente;
  config.SSL = config.Porta == kPortaPadrao;
  config.TLS = true;
  config.ConfirmaLeitura = false;
  config.UsaThread = false;
  return true;
}

bool TDataEmail::ConfiguraEmail(bool FPadraoSeEmBranco) {
  Trace trace(Method("ConfiguraEmail"));
  trace.Detail("FPadraoSeEmBranco", FPadraoSeEmBranco);
  Dataset linha;
  // A failed query returns false before cliente_ is changed.
  if (!SelectSQL(linha, ConDADOS(), "SELECT * FROM CONFIG_MAIL WHERE ID_CONFIGMAIL = 1;", true)) {
    trace.Result(false);
    return false;
  }
  // An empty table still goes on: ContaDoConfigMail then yields blank settings, which the fallback
  // account may fill.
  if (!linha.IsEmpty()) linha.First();

  SmtpConfig config = ContaDoConfigMail(linha);
  TDataSessionEmpresa& empresa = Sessao().Empresa();
  // The sender's display name is the company's trade name, or its legal name when that is blank.
  config.NomeRemetente =
      NomeFormatado(Trim(empresa.Fantasia()).empty() ? empresa.Nome() : empresa.Fantasia());
  config.IsHTML = ParametroLigado(Sessao().Parametros().Parametro("EmailIsHTML", true), true);

  // Without FPadraoSeEmBranco an incomplete account is still stored in cliente_ and true is
  // returned; only the fallback path can fail here.
  if (!ContaCompleta(config)) {
    trace.Note("Usuário ou senha do email em branco");
    if (FPadraoSeEmBranco) {
      if (!ContaPadraoEmail(config)) {
        trace.Note("Conta padrão de envio não configurada (Config.ini, seção INSTALACAO)");
        trace.Result(false);
        return false;
      }
      trace.Note("Usada a conta padrão de envio");
    }
  }
  // Each call replaces the client's settings as a whole.
  cliente_.Config = config;

  trace.Detail("Host", config.Host);
  trace.Detail("Porta", config.Porta);
  trace.Detail("Usuario", config.Usuario);
  // Only whether a password exists is traced, never its text.
  trace.Detail("Senha", config.Senha.empty() ? "" : "***");
  trace.Detail("Remetente", config.Remetente);
  trace.Detail("NomeRemetente", config.NomeRemetente);
  trace.Detail("SSL", config.SSL);
  trace.Detail("TLS", config.TLS);
  trace.Detail("IsHTML", config.IsHTML);
  trace.Detail("VerificaCertificado", config.VerificaCertificado);
  trace.Result(true);
  return true;
}

SmtpMensagem TDataEmail::MontaMensagem(const Trace& trace) const {
  SmtpMensagem mensagem;
  trace.Step("Prepara", "Corpo do email");
  mensagem.Assunto = email_.ASSUNTO;
  mensagem.Corpo = email_.TEXTO;

  trace.Step("Prepara", "Endereço(s) principal");
  // PARA is passed as one trimmed address; an empty one adds no recipient, though the note below
  // is written either way.
  std::string para = Trim(email_.PARA);
  if (!para.empty()) mensagem.Para.push_back(para);
  trace.Note("Adicionado endereço para envio: " + TextoVisivel(email_.PARA));

  trace.Step("Prepara", "Endereço(s) para envio de cópia(s)");
  // CC and CCO become one recipient per non-blank line, as AnexaLinha wrote them.
  for (const auto& endereco : Linhas(email_.CC)) {
    mensagem.Cc.push_back(endereco);
    AdicionaLog("Adicionado* endereço para envio de cópia: " + TextoVisivel(endereco));
  }
  trace.Step("Prepara", "Endereço(s) para envio de cópia(s) oculta(s)");
  for (const auto& endereco : Linhas(email_.CCO)) {
    mensagem.Cco.push_back(endereco);
    AdicionaLog("Adicionado* endereço para envio de cópia oculta: " + TextoVisivel(endereco));
  }

  trace.Step("Prepara", "Anexo(s)");
  for (const auto& anexo : anexos_) {
    trace.Note("Anexo: " + TextoVisivel(anexo.ARQUIVO));
    // The descriptor travels with the attachment, so the client reads the already opened file when
    // one was given.
    mensagem.Anexos.push_back({anexo.ARQUIVO, NomeDoAnexo(anexo), anexo.Descritor});
  }
  return mensagem;
}

bool TDataEmail::EnviaEmailOuAdia(Trace& trace) {
  bool enviado = false;
  try {
    // Only SmtpError is caught; any other exception from configuration or the database leaves this
    // method.
    enviado = EnviaEmail();
  } catch (const SmtpError& e) {
    // The server refused or could not be reached: the row is tried again later.
    trace.Error(e.what());
  }
  if (!enviado) trace.Note("Email não enviado");
  return enviado;
}

bool TDataEmail::EnviaEmail() {
  Trace trace(Method("EnviaEmail"));
  trace.Step("Prepara", "Parâmetro(s) de envio");
  // The account is read again on every send, so changes to CONFIG_MAIL or Config.ini apply to the
  // next message.
  if (!ConfiguraEmail(true)) {
    trace.Note("Não foi possível configurar o componente de envio. Verifique suas configurações de email");
    trace.Result(false);
    return false;
  }
  SmtpMensagem mensagem = MontaMensagem(trace);

  trace.Step("Executa", "Envio do email");
  // Read once for the retry notes, which report each failed attempt as "Tentativa n de total".
  const int tentativas = cliente_.Config.Tentativas;
  try {
    cliente_.Envia(mensagem, [&](int tentativa, const std::string& erro) {
      trace.Note("Tentativa " + std::to_string(tentativa) + " de " + std::to_string(tentativas) +
                 " sem sucesso: " + erro);
    });
  } catch (const SmtpError& erro) {
    trace.Error(erro.what());
    throw;  // the callers report a failed delivery
  }

  trace.Step("Executa", "Registro do envio");
  // The row of the current ID_EMAIL is marked sent in the database; the in-memory mark is set only
  // for a stored message, one whose ID_EMAIL is above 0.
  UpdateSQL(ConDADOS(), "UPDATE EMAIL SET ENVIADO = 1 WHERE ID_EMAIL = " + std::to_string(email_.ID_EMAIL) + ";");
  if (email_.ID_EMAIL > 0) email_.ENVIADO = 1;
  trace.Result(true);
  return true;
}

// ---- desktop check and storing ------------------------------------------------------------

bool TDataEmail::DadosEmailOK() {
  Trace trace(Method("DadosEmailOK"));
  // The date is set before any check, so it changes even when the message is refused.
  email_.DATAHORA = Now();
  auto falha = [&](const char* motivo) {
    trace.Note(motivo);
    trace.Result(false);
    return false;
  };
  auto todasValidas = [](const std::string& campo) {
    for (const auto& endereco : Linhas(campo))
      if (!EnderecoEmailInvalido(endereco).empty()) return false;
    return true;
  };
  if (Trim(email_.PARA).empty()) return falha("Email para envio não informado");
  if (!todasValidas(email_.PARA)) return falha("Email para envio inválido");
  if (!todasValidas(email_.CC)) return falha("Email para envio de cópia inválido");
  if (!todasValidas(email_.CCO)) return falha("Email para envio de cópia oculta inválido");
  if (Trim(email_.ASSUNTO).empty()) {
    if (anexos_.empty()) return falha("Assunto não informado");
    // A blank subject is filled from the last attachment's description; with no attachments the
    // message is refused.
    email_.ASSUNTO = Corta(anexos_.back().NOME, TEmailMensagem::kTamanhoAssunto);
  }
  trace.Result(true);
  return true;
}

bool TDataEmail::GravaDadosEmail() {
  Trace trace(Method("GravaDadosEmail"));
  // Each statement of the data layer commits on its own, so a failure removes again the
  // rows this call inserted and leaves the module as it was.
  const TEmailMensagem emailAntes = email_;
  const std::vector<TEmailAnexo> anexosAntes = anexos_;
  const bool novo = email_.ID_EMAIL <= 0;
  std::vector<std::int32_t> anexosGravados;
  try {
    Variant datahora;  // null while the message has no date
    // A default DateTime means no date was set, and the column gets NULL.
    if (email_.DATAHORA != DateTime{}) datahora = Variant(email_.DATAHORA);
    if (novo) {
      // The number is drawn before the insert: the generator's current value after it
      // could already be another program's.
      email_.ID_EMAIL = NovoID(ConDADOS(), "GEN_ID_EMAIL", 1);
      UpdateSQL(ConDADOS(),
                "INSERT INTO EMAIL (ID_EMAIL, DATAHORA, PARA, CC, CCO, ASSUNTO, TEXTO, ENVIADO) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?);",
                {email_.ID_EMAIL, datahora, email_.PARA, email_.CC, email_.CCO, email_.ASSUNTO,
                 email_.TEXTO, email_.ENVIADO});
    } else {
      UpdateSQL(ConDADOS(),
                "UPDATE EMAIL SET DATAHORA = ?, PARA = ?, CC = ?, CCO = ?, ASSUNTO = ?, TEXTO = ?, "
                "ENVIADO = ? WHERE ID_EMAIL = ?;",
                {datahora, email_.PARA, email_.CC, email_.CCO, email_.ASSUNTO, email_.TEXTO,
                 email_.ENVIADO, email_.ID_EMAIL});
    }
    for (auto& anexo : anexos_) {
      // Attachments already stored for this same message are skipped, so saving twice inserts each
      // attachment once. One whose ID_EMAIL still holds its position is inserted.
      if (anexo.ID_EMAILANEXO > 0 && anexo.ID_EMAIL == email_.ID_EMAIL) continue;
      anexo.ID_EMAIL = email_.ID_EMAIL;
      anexo.ID_EMAILANEXO = NovoID(ConDADOS(), "GEN_ID_EMAILANEXO", 1);
      UpdateSQL(ConDADOS(),
                "INSERT INTO EMAIL_ANEXO (ID_EMAILANEXO, ID_EMAIL, NOME, ARQUIVO, ENDERECO) "
                "VALUES (?, ?, ?, ?, ?);",
                {anexo.ID_EMAILANEXO, anexo.ID_EMAIL, anexo.NOME, anexo.ARQUIVO, anexo.ENDERECO});
      // Only ids that reached the database are listed for the undo below.
      anexosGravados.push_back(anexo.ID_EMAILANEXO);
    }
  } catch (const std::exception& erro) {
    trace.Step("Erro", erro.what());
    try {
      // The undo deletes only inserted rows; an update of an existing EMAIL row is not reversed.
      for (std::int32_t id : anexosGravados)
        UpdateSQL(ConDADOS(), "DELETE FROM EMAIL_ANEXO WHERE ID_EMAILANEXO = " + std::to_string(id) + ";");
      // A message that was updated rather than inserted keeps its row; only a row this call
      // inserted is deleted.
      if (novo && email_.ID_EMAIL > 0)
        UpdateSQL(ConDADOS(), "DELETE FROM EMAIL WHERE ID_EMAIL = " + std::to_string(email_.ID_EMAIL) + ";");
    } catch (const std::exception& desfazer) {
      // A failure while undoing is only logged; the method still restores the module and reports
      // false.
      trace.Step("Erro", desfazer.what());
    }
    email_ = emailAntes;
    anexos_ = anexosAntes;
    trace.Result(false);
    return false;
  }
  trace.Detail("ID_EMAIL", email_.ID_EMAIL);
  trace.Result(true);
  return true;
}

}  // namespace velkor
