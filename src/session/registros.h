/*
 * Plain record structs the session fills as it reads people with their addresses, phones and
 * e-mails, machines and stored files, plus the append helpers defined in registros.cpp. TPessoa
 * owns its addresses, phones and e-mails as vectors, and one emitente, client and user record
 * each. The helpers build several of these structs by brace initialisation, so the field order is
 * part of how those helpers work.
 */
#pragma once
// The suite's records as the session reads them (people, phones, addresses, machines,
// stored files), and the helpers that append to the records' arrays.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/clock.h"

namespace velkor {

// Explicit values fix the integer of each phone type. TFoneTipoOptions is a std::set, so it holds
// each type at most once and iterates in ascending value.
enum class TFoneTipo : int {
  fontipFixo = 0,
  fontipCelular = 1,
  fontip0800 = 2,
  fontipWhatsapp = 3,
  fontipOutro = 4,
};
using TFoneTipoOptions = std::set<TFoneTipo>;

// Phone functions with fixed integers from 0 (none) to 11. TFoneFuncaoOptions keeps at most one of
// each.
enum class TFoneFuncao : int {
  fonfunNenhum = 0,
  fonfunSMS = 1,
  fonfunWhatsapp = 2,
  fonfunWhatsappSuporte = 3,
  fonfunWhatsappSuporteContador = 4,
  fonfunWhatsappSuporteResumoDiarioQtdMinEstoque = 5,
  fonfunWhatsappSuporteResumoDiarioPedidosVenda = 6,
  fonfunWhatsappSuporteMovimentacaoEstoqueDia = 7,
  fonfunWhatsappSuportePermissaoVerificada = 8,
  fonfunWhatsappSuportePermissaoConcedida = 9,
  fonfunWhatsappSuporteOperacaoLimiteDesconto = 10,
  fonfunWhatsappSuportePedidoVendaLimiteDesconto = 11,
};
using TFoneFuncaoOptions = std::set<TFoneFuncao>;

struct TEquipamentoPC {
  int IdEquipamento = 0;
  std::string Nome, IPv4, Volume;
  bool Servidor = false, ServidorWeb = false, TerminalSuporte = false;
};

struct TEstado {
  int IdEstado = 0;
  std::string Estado, UF;
};

struct TMunicipio {
  int IdMunicipio = 0;
  std::string Municipio;
  TEstado Estado;
};

struct TPais {
  int IdPais = 0;
  std::string Pais;
};

// TEnderecosAdd fills this in field order by brace initialisation, so reordering the fields
// changes which argument lands in which field.
struct TEndereco {
  int IdEndereco = 0, IdPessoa = 0;
  std::string Logradouro, Numero, Complemento, Bairro;
  TMunicipio Municipio;
  TPais Pais;
};
using TEnderecos = std::vector<TEndereco>;

struct TPesFone {
  int IdPesFone = 0, IdPessoa = 0;
  std::string Numero;        // normalised (FoneNumeroTratado)
  std::string NumeroOrigem;  // as stored
  // Filled by TPesFonesAdd from the normalised Numero, not from NumeroOrigem.
  std::string NumeroMascara;
  std::string Descricao;
};
using TPesFones = std::vector<TPesFone>;

struct TPesEmail {
  int IdPesEmail = 0, IdPessoa = 0;
  std::string Endereco, Descricao;
};
using TPesEmails = std::vector<TPesEmail>;

struct TPesEmitente {
  int Identificador = 0, Regime = 0, Inativo = 0;
};

struct TPesCliente {
  int Identificador = 0, Inativo = 0;
};

struct TPesUsuario {
  int Identificador = 0;
  std::string Login;
  DateTime PrimeiroAcesso{}, UltimoAcesso{};
};

struct TPessoa {
  int Identificador = 0;
  std::string Nome, Fantasia, CNPJCPF, IE;
  int ProdutorRural = 0;
  TEnderecos Enderecos;
  TPesFones Telefones;
  TPesEmails Emails;
  TPesEmitente Emitente;
  TPesCliente Cliente;
  TPesUsuario Usuario;
};

// TArquivosAdd brace-initialises this in field order, with DataHora before File64, although its
// parameters take File64 first.
struct TArquivo {
  std::string Nome, Caminho, Versao;
  DateTime DataHora{};
  std::string File64;  // Base64 content
};
using TArquivos = std::vector<TArquivo>;

// Appends one address. The municipality and country are copied by value into the new element.
void TEnderecosAdd(TEnderecos& list, int IdEndereco, int IdPessoa, const std::string& Logradouro,
                   const std::string& Numero, const std::string& Complemento,
                   const std::string& Bairro, const TMunicipio& Municipio, const TPais& Pais);

// Numero = FoneNumeroTratado of the stored number; NumeroMascara = FoneNumeroMascara of it.
void TPesFonesAdd(TPesFones& list, int IdPesFone, int IdPessoa, const std::string& NumeroOrigem,
                  const std::string& Descricao, TFoneTipo tipo, const std::string& codPais,
                  const std::string& codDDD);

void TPesEmailsAdd(TPesEmails& list, int IdPesEmail, int IdPessoa, const std::string& Endereco,
                   const std::string& Descricao);

void TArquivosAdd(TArquivos& list, const std::string& Nome, const std::string& Caminho,
                  const std::string& Versao, const std::string& File64, DateTime DataHora);

// Appends at the end and keeps duplicates.
void ArrayIntegerAdd(std::vector<int>& list, int value);

}  // namespace velkor
