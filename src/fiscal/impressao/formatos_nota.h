#pragma once
// The way the printouts show the values of a fiscal document.

#include <string>

namespace velkor {

// "2631.44" as "2.631,44" with that many decimals (rounded); an empty or non-numeric text
// stays as it is.
std::string NumeroBrasileiro(const std::string& valor, int decimais);

// A CNPJ (14 characters) as 00.000.000/0000-00, a CPF (11) as 000.000.000-00; anything
// else as given.
std::string DocumentoFormatado(const std::string& documento);

// A postal code of 8 digits as 00000-000; anything else as given.
std::string CepFormatado(const std::string& cep);

// A phone as the XML writes it (digits, the country code 55 or the trunk prefix 0 sometimes
// in front) as
// "(11) 3322-9300" or "(11) 93322-9300", "0800 123 4567" for toll-free numbers, "3322-9300"
// without the area code; anything else as given.
std::string TelefoneFormatado(const std::string& fone);

// The access key in groups of four separated by blanks.
std::string ChaveEmGrupos(const std::string& chave);

// "2020-08-20T12:22:22-03:00" as "20/08/2020" and "12:22:22"; empty when too short.
std::string DataDaNota(const std::string& dataHora);
std::string HoraDaNota(const std::string& dataHora);

}  // namespace velkor
