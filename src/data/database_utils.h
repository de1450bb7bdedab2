#pragma once
// The free functions through which every data module runs its SQL.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/dataset.h"

namespace velkor {

// Values are bound by position ("?"). A statement that a loop sends again should bind its
// numbers too: the connection then reuses the statement it prepared.

// Runs a query; nothing (and nothing sent) when the SQL text is blank. Errors raise.
std::optional<Dataset> SelectSQL(Connection& FConnection, const std::string& sql,
                                 const std::vector<Variant>& FParams = {});

// Replaces the in-memory table's content by the query's rows when FOpen is set (true when
// it opened) or just empties it (true). Errors are logged and give false, leaving the
// table empty.
[[nodiscard]] bool SelectSQL(Dataset& FClient, Connection& FConnection, const std::string& sql, bool FOpen,
                             const std::vector<Variant>& FParams = {});

// Executes a statement; nothing when the SQL text is blank.
// Returns the rows changed. Errors raise.
std::int64_t UpdateSQL(Connection& FConnection, const std::string& sql,
                       const std::vector<Variant>& FParams = {});

// "SELECT GEN_ID(<generator>,<increment>) FROM RDB$DATABASE;" — raises when the generator
// does not exist.
std::int32_t NovoID(Connection& FConnection, const std::string& FGenerator, std::int32_t FIncrease);

// The column's values of every row joined by the separator; the cursor stays where it was.
std::string RetornaInSQL(Dataset& FClient, const std::string& FIdName, const std::string& FSeparator);

bool ClientFieldExist(const Dataset& FClient, const std::string& FieldName);

// Replaces every "[FIELD]" of the template by the current row's value of that field.
std::string MensagemComDados(const std::string& FMensagem, const Dataset& FDataSet);

}  // namespace velkor
