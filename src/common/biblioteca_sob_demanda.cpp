/*
 * Loads a shared library with dlopen on demand and looks up one symbol in it. A failure at either
 * step throws, with dlerror's text or with the missing function's name.
 */
#include "common/biblioteca_sob_demanda.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace velkor {

void* FuncaoDaBiblioteca(const char* soname, const char* nome) {
  void* biblioteca = ::dlopen(soname, RTLD_NOW | RTLD_GLOBAL);  // counted: once is loaded once
  if (!biblioteca)
    throw std::runtime_error(std::string("Não foi possível carregar ") + soname + ": " +
                             ::dlerror());
  void* funcao = ::dlsym(biblioteca, nome);
  if (!funcao) throw std::runtime_error(std::string(soname) + " sem a função " + nome);
  return funcao;
}

}  // namespace velkor
