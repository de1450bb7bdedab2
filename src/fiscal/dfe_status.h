#pragma once
// Status rules of electronic fiscal documents.

#include <string>

namespace velkor {

// Tag-generation modes of the NF-e component, in its order.
enum class TForcarGeracaoTag : int { fgtNunca = 0, fgtSomenteProducao, fgtSomenteHomologacao, fgtSempre };

// 0..3 give the four modes; anything else (not a number, out of range) gives fgtNunca.
TForcarGeracaoTag StrToForcarGeracaoTag(const std::string& text);

// Digits 21 and 22 of the 44-digit access key (55 NF-e, 65 NFC-e); 0 when not digits.
int DFeTipoFromChave(const std::string& chave);

bool DFeSituacaoProcessado(int cStat);
bool DFeSituacaoAutorizado(int cStat);
bool DFeSituacaoCancelado(int cStat);
bool DFeSituacaoInutilizado(int cStat);

}  // namespace velkor
