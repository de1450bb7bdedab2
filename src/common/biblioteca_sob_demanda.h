#pragma once
// Shared libraries loaded at their first use instead of at the process's start (libcurl, the
// Firebird client): most commands never call them, and loading them with what they bring was
// most of a short command's start.

namespace velkor {

// The function `nome` of the library `soname`, which is loaded the first time (its symbols
// then visible to every library, as when linked). Throws when either is missing.
void* FuncaoDaBiblioteca(const char* soname, const char* nome);

template <typename Funcao>
Funcao* FuncaoDaBiblioteca(const char* soname, const char* nome) {
  return reinterpret_cast<Funcao*>(FuncaoDaBiblioteca(soname, nome));
}

}  // namespace velkor
