#pragma once
// A new installation: the suite's databases created empty with the suite schema.

#include <string>
#include <vector>

namespace velkor {

class Connection;

struct ArquivoInstalacao {
  std::string caminho;
  bool criado = false;  // false: it existed and was left alone
};

// Creates DADOS.FDB and XML.FDB in PastaBase and ONE.FDB where its setting points; files
// that exist are left untouched. With demo, a DADOS.FDB created now also gets the demo
// data (the company as person 1, a user, clients with phones). A database whose script
// fails is removed again, so no half-made file stays behind; the error is raised.
std::vector<ArquivoInstalacao> CriaInstalacao(bool demo);

// Adds the host's own tables (schema/host.sql: the hosts' heartbeats and the work claims) to
// a main database that lacks them, as an installation made before them does. Two hosts
// adding them at once is fine: the one that comes second finds them there.
void GaranteTabelasDoHost(Connection& connection);

// Where the secondary database lives: Config.ini [ONE] Database, else PastaBase + ONE.FDB.
std::string CaminhoBaseOne();

}  // namespace velkor
