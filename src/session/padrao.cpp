#include "session/padrao.h"

#include "common/trace.h"
#include "session/session.h"

namespace velkor {

TDataPadrao::TDataPadrao(TDataSession& session, std::string name)
    : session_(session), name_(std::move(name)) {
  Trace trace(Method("Create"));
  // The suite's owner of a feature module is its service, whose name the session carries.
  trace.Detail("AOwner", session_.Name());
  trace.Detail("ASession", session_.Name());
  TraceSetSessao();
}

TDataPadrao::TDataPadrao(TDataSession& session, std::string name, ParteDaSessao)
    : session_(session), name_(std::move(name)) {}

// The session is bound at construction; what is left of the suite's SetSessao is its lines.
void TDataPadrao::TraceSetSessao() const {
  Trace trace(Method("SetSessao"));
  trace.Detail("Value", session_.Name());
}

Connection& TDataPadrao::ConDADOS() const { return session_.ConDADOS(); }
Connection& TDataPadrao::ConXML() const { return session_.ConXML(); }

}  // namespace velkor
