/*
 * Turns raw values from a fiscal document's XML into the text the printouts show: Brazilian
 * numbers, CNPJ/CPF, postal codes, phones, the access key and the date and time. Each function is
 * independent and returns its input unchanged when the shape is not recognised.
 */
#include "fiscal/impressao/formatos_nota.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace velkor {

// Example: "-1234.5" with 2 decimals prints "1234.50" from the absolute value, splits into "1234"
// and ",50", groups as "1.234", then adds the sign: "-1.234,50".
std::string NumeroBrasileiro(const std::string& valor, int decimais) {
  if (valor.empty()) return valor;
  char* fim = nullptr;
  const double numero = std::strtod(valor.c_str(), &fim);
  // Trailing characters ("12abc"), infinity and NaN count as non-numeric and return the text
  // unchanged.
  if (fim == valor.c_str() || *fim != '\0' || !std::isfinite(numero)) return valor;
  char texto[64];
  std::snprintf(texto, sizeof texto, "%.*f", decimais, std::fabs(numero));
  std::string inteiro = texto, fracao;
  if (const std::size_t ponto = inteiro.find('.'); ponto != std::string::npos) {
    fracao = "," + inteiro.substr(ponto + 1);
    inteiro.resize(ponto);
  }
  // Dots go in every three digits from the right; with 0 decimals there is no point and no
  // fraction.
  for (int pos = static_cast<int>(inteiro.size()) - 3; pos > 0; pos -= 3) inteiro.insert(pos, ".");
  return (numero < 0 ? "-" : "") + inteiro + fracao;
}

std::string DocumentoFormatado(const std::string& d) {
  if (d.size() == 14)
    return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) +
           "-" + d.substr(12, 2);
  if (d.size() == 11)
    return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9, 2);
  return d;
}

std::string CepFormatado(const std::string& cep) {
  const bool digitos = cep.size() == 8 && std::all_of(cep.begin(), cep.end(), [](char c) {
                         return std::isdigit(static_cast<unsigned char>(c));
                       });
  return digitos ? cep.substr(0, 5) + "-" + cep.substr(5) : cep;
}

std::string TelefoneFormatado(const std::string& fone) {
  if (fone.empty() || !std::all_of(fone.begin(), fone.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
      }))
    return fone;
  std::string n = fone;
  // Toll-free is tested first, before "0" could be taken as a trunk prefix.
  if (n.rfind("0800", 0) == 0 && n.size() == 11)
    return n.substr(0, 4) + " " + n.substr(4, 3) + " " + n.substr(7);
  // Brazil's country code before an area code and a number of 8 or 9 digits.
  if (n.rfind("55", 0) == 0 && (n.size() == 12 || n.size() == 13)) n.erase(0, 2);
  // The trunk prefix 0 before an area code.
  else if (n.front() == '0' && (n.size() == 11 || n.size() == 12)) n.erase(0, 1);
  const auto numero = [](const std::string& d) {
    return d.substr(0, d.size() - 4) + "-" + d.substr(d.size() - 4);
  };
  // Example: "5511933229300" drops "55" to "11933229300", 11 digits: "(11) 93322-9300";
  // "01133229300" drops "0": "(11) 3322-9300".
  if (n.size() == 10 || n.size() == 11) return "(" + n.substr(0, 2) + ") " + numero(n.substr(2));
  if (n.size() == 8 || n.size() == 9) return numero(n);
  return fone;
}

std::string ChaveEmGrupos(const std::string& chave) {
  std::string grupos;
  for (std::size_t i = 0; i < chave.size(); i += 4) grupos += (i ? " " : "") + chave.substr(i, 4);
  return grupos;
}

// Only the length is checked; the positions assume the ISO layout "YYYY-MM-DDThh:mm:ss".
std::string DataDaNota(const std::string& dh) {
  if (dh.size() < 10) return "";
  return dh.substr(8, 2) + "/" + dh.substr(5, 2) + "/" + dh.substr(0, 4);
}

std::string HoraDaNota(const std::string& dh) { return dh.size() < 19 ? "" : dh.substr(11, 8); }

}  // namespace velkor
