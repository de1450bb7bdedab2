#pragma once
// The XML files of the fiscal documents on disk: the access key as a file name, a text
// checked as XML before it is saved, and files written whole under their name.

#include <string>
#include <string_view>

namespace velkor {

// A 44-digit access key: the only key that becomes part of a file name.
bool ChaveDeAcessoValida(const std::string& FChave);

// True when the text is one well-formed XML document without a document type declaration
// (a DOCTYPE could declare entities; the parser never expands them, and such a document is
// refused altogether). False with the reason otherwise.
[[nodiscard]] bool XMLAceito(const std::string& FTexto, std::string& FRecusa);

// Writes the bytes durably over the path (WriteFileDurably, mode 0640): a reader never sees
// half a file, a crash leaves the old file or the new one, and a link planted at the path is
// replaced, not followed. Failures raise.
void GravaArquivoInteiro(const std::string& FCaminho, const std::string& FBytes);
// The same for one file of a batch that is synced to disk at once afterwards
// (SyncFileSystemOf; durable_file.h, deferredSync): the name still comes with the whole
// content, but a power cut before that sync may leave it empty.
void GravaArquivoDoLote(const std::string& FCaminho, const std::string& FBytes);

// Writes every byte to the open file `fd` (named `FCaminho` in the error). Failures raise.
void GravaTudo(int fd, const std::string& FCaminho, std::string_view FBytes);

}  // namespace velkor
