/*
 * Writes a parsed distribution document into the manifest tables. An NF-e updates or inserts the
 * NFCOMPRA_MANIFESTO row of its key, and an event inserts an NFCOMPRA_MANIFESTO_EVENTO row. Field
 * values become Variants first, with null for empty or unusable text, and are then bound
 * positionally to the SQL parameters. Each entry point returns whether exactly one row was
 * affected. Registering an NF-e before its events lets each event link to its row.
 */
#include "fiscal/distribuicao/registro_dfe.h"

#include <string>

#include "common/utf8.h"
#include "net/http.h"

namespace velkor {
namespace {

// The manifest row of the key, 0 when none.
std::int64_t ManifestoDaChave(Connection& FDados, const std::string& FChave) {
  Dataset linha =
      FDados.Select("SELECT ID_NFCMANIFESTO FROM NFCOMPRA_MANIFESTO WHERE NF_CHAVE = ?", {FChave});
  // Reads only the first matching row; 0 means no manifest row has the key.
  return linha.IsEmpty() ? 0 : linha.Field(0).AsInteger();
}

Variant NfCompraDaChave(Connection& FDados, const std::string& FChave) {
  // Only NFCOMPRA keys of exactly 44 characters match; a missing invoice binds as null.
  Dataset linha = FDados.Select(
      "SELECT ID_NFCOMPRA FROM NFCOMPRA WHERE (CHAR_LENGTH(NF_CHAVE)=44) AND (NF_CHAVE = ?)",
      {FChave});
  return linha.IsEmpty() ? Variant() : Variant(linha.Field(0).AsInteger());
}

Variant TextoOuNulo(const std::string& texto, std::size_t coluna) {
  // Empty text is stored as null. Other text goes through TextoParaColunaWin1252 with the column's
  // width.
  return texto.empty() ? Variant() : Variant(TextoParaColunaWin1252(texto, coluna));
}

Variant NumeroOuNulo(const std::string& texto) {
  const std::string digitos = OnlyDigits(texto);
  // Only text made entirely of digits becomes a number: "12" gives 12, while "", "1.5" and "-3"
  // give null.
  return digitos.empty() || digitos != texto ? Variant() : Variant(std::stoll(digitos));
}

// Series (characters 23 to 25, as a number: "001" is "1") and number (26 to 34) of an
// access key.
Variant SerieDaChave(const std::string& chave) {
  // The positions assume a key at least 25 characters long, which LeCamposDoDocumento's
  // 44-character check ensures. Example: series "001" becomes 1 and then the text "1"; "00A" gives
  // null.
  const Variant serie = NumeroOuNulo(chave.substr(22, 3));
  return serie.IsNull() ? serie : Variant(std::to_string(serie.AsInteger()));
}
// Example: key characters 26 to 34 reading "000001234" give 1234.
Variant NumeroDaChave(const std::string& chave) { return NumeroOuNulo(chave.substr(25, 9)); }

Variant DataDe(const std::string& dataHora) {
  // From "2020-08-20T12:22:22-03:00" this gives "2020-08-20"; text shorter than 10 characters
  // gives null.
  return dataHora.size() >= 10 ? Variant(dataHora.substr(0, 10)) : Variant();
}
Variant HoraDe(const std::string& dataHora) {
  // The same input gives "12:22:22", with the offset dropped; text shorter than 19 characters
  // gives null.
  return dataHora.size() >= 19 ? Variant(dataHora.substr(11, 8)) : Variant();
}
Variant TimestampOuNulo(const std::string& dataHora) {
  const std::string timestamp = TimestampDoDocumento(dataHora);
  return timestamp.empty() ? Variant() : Variant(timestamp);
}

// One manifest row per key: the row found is updated, else one is added. A full document's
// situation is kept from its summary when it brings none.
bool RegistraNFe(Connection& FDados, const DocumentoDistribuido& FDocumento,
                 const CamposDoDocumento& c, std::int32_t FIdEmitente, bool FArquivado) {
  // The values follow the order both statements bind them, with the key last for UPDATE's WHERE
  // and for INSERT's NF_CHAVE. Changing either column list without this vector misbinds the
  // fields.
  const std::vector<Variant> valores = {FIdEmitente,
                                        NfCompraDaChave(FDados, c.chNFe),
                                        SerieDaChave(c.chNFe),
                                        NumeroDaChave(c.chNFe),
                                        NumeroOuNulo(c.tpNF),
                                        TextoOuNulo(FDocumento.NSU, 32),
                                        TextoOuNulo(c.xNome, 96),
                                        TextoOuNulo(c.CNPJCPF, 14),
                                        TextoOuNulo(c.IE, 18),
                                        DataDe(c.dhEmi),
                                        HoraDe(c.dhEmi),
                                        c.vNF.empty() ? Variant() : Variant(c.vNF),
                                        TextoOuNulo(c.cSitNFe, 1),
                                        TimestampOuNulo(c.dhRecbto),
                                        FArquivado ? Variant(1) : Variant(),
                                        c.chNFe};
  const std::int64_t id = ManifestoDaChave(FDados, c.chNFe);
  // An existing row is overwritten field by field, except TP_SITUACAO and XML, which COALESCE
  // keeps when the new value is null. So a full NF-e without cStat 100 keeps the summary's
  // situation, and a summary does not clear XML.
  if (id > 0)
    return FDados.Execute(
               "UPDATE NFCOMPRA_MANIFESTO SET ID_EMITENTE = ?, ID_NFCOMPRA = ?, NF_SERIE = ?, "
               "NF_NUMERO = ?, NF_TIPO = ?, NF_NSU = ?, EMIT_NOME = ?, EMIT_CNPJ = ?, "
               "EMIT_IEST = ?, DT_EMISSAO = ?, HR_EMISSAO = ?, VL_TOTAL = ?, "
               "TP_SITUACAO = COALESCE(?, TP_SITUACAO), DH_INCLUSAO = ?, "
               "XML = COALESCE(?, XML) WHERE NF_CHAVE = ?",
               valores) == 1;
  // With no row for the key, the same vector is inserted as a new row.
  return FDados.Execute(
             "INSERT INTO NFCOMPRA_MANIFESTO (ID_EMITENTE, ID_NFCOMPRA, NF_SERIE, NF_NUMERO, "
             "NF_TIPO, NF_NSU, EMIT_NOME, EMIT_CNPJ, EMIT_IEST, DT_EMISSAO, HR_EMISSAO, "
             "VL_TOTAL, TP_SITUACAO, DH_INCLUSAO, XML, NF_CHAVE, ID_NFCMANIFESTO) "
             "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, -1)",
             valores) == 1;
}

}  // namespace

std::string TimestampDoDocumento(const std::string& FDataHora) {
  // Text shorter than 19 characters keeps only its first 10, or all of it if shorter: "2020-08-20"
  // stays, and "" stays empty.
  if (FDataHora.size() < 19) return FDataHora.substr(0, 10);
  return FDataHora.substr(0, 10) + " " + FDataHora.substr(11, 8);
}

bool DFeDistribuicaoRegistraResumoNFe(Connection& FDados, const DocumentoDistribuido& FDocumento,
                                      const CamposDoDocumento& FCampos, std::int32_t FIdEmpresa) {
  // A summary never marks its XML as archived.
  return RegistraNFe(FDados, FDocumento, FCampos, FIdEmpresa, false);
}

bool DFeDistribuicaoRegistraProcessoNFe(Connection& FDados, const DocumentoDistribuido& FDocumento,
                                        const CamposDoDocumento& FCampos, bool FArquivado) {
  // A full NF-e records ID_EMITENTE as 1, whichever company received it.
  return RegistraNFe(FDados, FDocumento, FCampos, 1, FArquivado);
}

bool DFeDistribuicaoRegistraEvento(Connection& FDados, const DocumentoDistribuido& FDocumento,
                                   const CamposDoDocumento& c) {
  // Looked up first so the event links to an NF-e row registered earlier; without one,
  // ID_NFCMANIFESTO binds null and the event is still inserted.
  const std::int64_t manifesto = ManifestoDaChave(FDados, c.chNFe);
  // There is no lookup for an existing event row: each call inserts. Only the first character of
  // tpEvento is stored, and the XML is cut to 1024 characters.
  return FDados.Execute(
             "INSERT INTO NFCOMPRA_MANIFESTO_EVENTO (ID_NFCMANIFESTOEVENTO, ID_NFCMANIFESTO, "
             "CD_ORGAO, CNPJCPF, NF_CHAVE, DH_EVENTO, TP_EVENTO, DS_EVENTO, NR_SEQUENCIA, "
             "DH_REGISTRO, EVENTO_PROTOCOLO, EVENTO_XML) "
             "VALUES (-1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             {manifesto > 0 ? Variant(manifesto) : Variant(), TextoOuNulo(c.cOrgao, 2),
              TextoOuNulo(c.CNPJCPF, 14), c.chNFe, TimestampOuNulo(c.dhEvento),
              TextoOuNulo(c.tpEvento.substr(0, 1), 1), TextoOuNulo(c.xEvento, 96),
              NumeroOuNulo(c.nSeqEvento), TimestampOuNulo(c.dhRecbto), TextoOuNulo(c.nProt, 16),
              TextoOuNulo(FDocumento.xml, 1024)}) == 1;
}

}  // namespace velkor
