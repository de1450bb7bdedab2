/*
 * Append helpers that build one record from their arguments and push it onto the caller's vector.
 * All of them copy their arguments unchanged except TPesFonesAdd, which derives the normalised and
 * masked numbers through the phone functions.
 */
#include "session/registros.h"

#include "session/telefone.h"

namespace velkor {

void TEnderecosAdd(TEnderecos& list, int IdEndereco, int IdPessoa, const std::string& Logradouro,
                   const std::string& Numero, const std::string& Complemento,
                   const std::string& Bairro, const TMunicipio& Municipio, const TPais& Pais) {
  list.push_back(TEndereco{IdEndereco, IdPessoa, Logradouro, Numero, Complemento, Bairro,
                           Municipio, Pais});
}

void TPesFonesAdd(TPesFones& list, int IdPesFone, int IdPessoa, const std::string& NumeroOrigem,
                  const std::string& Descricao, TFoneTipo tipo, const std::string& codPais,
                  const std::string& codDDD) {
  TPesFone fone;
  fone.IdPesFone = IdPesFone;
  fone.IdPessoa = IdPessoa;
  fone.NumeroOrigem = NumeroOrigem;
  // The normalised number depends on the phone type and the country and area codes. The mask is
  // built from that normalised number, so this line must come before the next one.
  fone.Numero = FoneNumeroTratado(NumeroOrigem, tipo, codPais, codDDD);
  fone.NumeroMascara = FoneNumeroMascara(fone.Numero, tipo);
  fone.Descricao = Descricao;
  list.push_back(std::move(fone));
}

void TPesEmailsAdd(TPesEmails& list, int IdPesEmail, int IdPessoa, const std::string& Endereco,
                   const std::string& Descricao) {
  list.push_back(TPesEmail{IdPesEmail, IdPessoa, Endereco, Descricao});
}

void TArquivosAdd(TArquivos& list, const std::string& Nome, const std::string& Caminho,
                  const std::string& Versao, const std::string& File64, DateTime DataHora) {
  // The brace list follows TArquivo's field order, with DataHora before File64, which is not the
  // order of this function's parameters.
  list.push_back(TArquivo{Nome, Caminho, Versao, DataHora, File64});
}

void ArrayIntegerAdd(std::vector<int>& list, int value) { list.push_back(value); }

}  // namespace velkor
