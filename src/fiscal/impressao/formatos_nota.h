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

// The access key in groups of four separated by blanks.
std::string ChaveEmGrupos(const std::string& chave);

// "2020-08-20T12:22:22-03:00" as "20/08/2020" and "12:22:22"; empty when too short.
std::string DataDaNota(const std::string& dataHora);
std::string HoraDaNota(const std::string& dataHora);

}  // namespace velkor
