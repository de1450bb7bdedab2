#include "session/padrao.h"

#include "session/session.h"

namespace velkor {

TDataPadrao::TDataPadrao(TDataSession& session, std::string name)
    : session_(session), name_(std::move(name)) {}

Connection& TDataPadrao::ConDADOS() const { return session_.ConDADOS(); }
Connection& TDataPadrao::ConXML() const { return session_.ConXML(); }

}  // namespace velkor
