#pragma once
// Base of every data module: created for one session and working only through that
// session's connections. The module's name (the class name without its leading "T") is
// the name of its trace lines.

#include <string>

namespace velkor {

class Connection;
class TDataSession;

class TDataPadrao {
 public:
  // A feature data module, created for one use: logs its creation as the suite's modules do
  // ("<Name>.Create:", "-AOwner = ", "-ASession = ", then the binding to the session,
  // "<Name>.SetSessao:" with "-Value = ").
  TDataPadrao(TDataSession& session, std::string name);
  // A module the suite makes a part of the session itself (its records, parameters, lookups
  // and HTTP helper): created and bound with the session, without creation lines.
  struct ParteDaSessao {};
  TDataPadrao(TDataSession& session, std::string name, ParteDaSessao);
  virtual ~TDataPadrao() = default;
  TDataPadrao(const TDataPadrao&) = delete;
  TDataPadrao& operator=(const TDataPadrao&) = delete;

  const std::string& Name() const { return name_; }
  TDataSession& Sessao() const { return session_; }
  Connection& ConDADOS() const;
  Connection& ConXML() const;

  // "<Name>.<method>" for a Trace.
  std::string Method(const std::string& method) const { return name_ + "." + method; }

 private:
  void TraceSetSessao() const;

  TDataSession& session_;
  std::string name_;
};

}  // namespace velkor
