#pragma once
// The Firebird client library's entry points as this layer uses them: the master and util
// interfaces, a status per call sequence, and owners that dispose or release an interface
// at scope end. Only the db layer's own units include it.

#include <firebird/Interface.h>

#include <string>
#include <utility>

#include "common/biblioteca_sob_demanda.h"
#include "common/utf8.h"
#include "db/firebird_environment.h"

namespace velkor::firebird_cliente {

using namespace Firebird;

// The client library is loaded here, at the first database call, not at the process's start:
// most commands open no database.
inline IMaster* Master() {
  static IMaster* master = [] {
    PreparaAmbienteFirebird();
    return FuncaoDaBiblioteca<decltype(fb_get_master_interface)>("libfbclient.so.2",
                                                                  "fb_get_master_interface")();
  }();
  return master;
}

inline IUtil* Util() { return Master()->getUtilInterface(); }

inline std::string StatusMessage(IStatus* status) {
  char buffer[4096];
  Util()->formatStatus(buffer, sizeof buffer, status);
  return TextFromFileBytes(buffer);
}

// A status for one call sequence, disposed at scope end.
class Status {
 public:
  Status() : raw_(Master()->getStatus()), wrapper_(raw_) {}
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  ~Status() { raw_->dispose(); }
  ThrowStatusWrapper* operator&() { return &wrapper_; }

 private:
  IStatus* raw_;
  ThrowStatusWrapper wrapper_;
};

// Owns an interface and ends it at scope end: Disposed for plain interfaces (dispose),
// Released for reference-counted ones (release). Moved, never copied, so an interface is
// ended once.
template <class T, void (*End)(T*)>
class InterfaceOwner {
 public:
  InterfaceOwner(T* interface = nullptr) : p(interface) {}  // NOLINT: taken from calls
  InterfaceOwner(InterfaceOwner&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
  InterfaceOwner& operator=(InterfaceOwner&& other) noexcept {
    std::swap(p, other.p);
    return *this;
  }
  InterfaceOwner(const InterfaceOwner&) = delete;
  InterfaceOwner& operator=(const InterfaceOwner&) = delete;
  ~InterfaceOwner() {
    if (p) End(p);
  }
  T* operator->() const { return p; }

  T* p = nullptr;
};

template <class T>
void Dispose(T* interface) {
  interface->dispose();
}
template <class T>
void Release(T* interface) {
  interface->release();
}
template <class T>
using Disposed = InterfaceOwner<T, &Dispose<T>>;
template <class T>
using Released = InterfaceOwner<T, &Release<T>>;

}  // namespace velkor::firebird_cliente
