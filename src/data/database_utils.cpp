/*
 * Wraps a connection's Select and Execute for the data modules and adds a few helpers on top of
 * them. Blank SQL is skipped without a round trip, and one SelectSQL overload loads an in-memory
 * table, turning errors into false. NovoID draws a generator value and RetornaInSQL joins one
 * column across all rows. MensagemComDados fills "[FIELD]" tokens from the current row, with
 * numbers and dates in Brazilian style.
 */
#include "data/database_utils.h"

#include <cmath>
#include <iomanip>
#include <sstream>

#include "common/trace.h"
#include "common/utf8.h"

namespace velkor {

std::optional<Dataset> SelectSQL(Connection& FConnection, const std::string& sql,
                                 const std::vector<Variant>& FParams) {
  if (Trim(sql).empty()) return std::nullopt;
  return FConnection.Select(sql, FParams);
}

bool SelectSQL(Dataset& FClient, Connection& FConnection, const std::string& sql, bool FOpen,
               const std::vector<Variant>& FParams) {
  Trace trace("DataBase.Utils.SelectSQLCDSFD");
  try {
    // Emptied first: with FOpen false the table comes back empty, and a throwing Select leaves it
    // empty as well. On this path the result is always true.
    FClient = Dataset();
    bool result = true;
    if (FOpen) FClient = FConnection.Select(sql, FParams);
    trace.Result(result);
    return result;
  } catch (const std::exception& e) {
    trace.Error(e.what());
    FClient = Dataset();
    return false;
  }
}

std::int64_t UpdateSQL(Connection& FConnection, const std::string& sql,
                       const std::vector<Variant>& FParams) {
  if (Trim(sql).empty()) return 0;
  return FConnection.Execute(sql, FParams);
}

std::int32_t NovoID(Connection& FConnection, const std::string& FGenerator,
                    std::int32_t FIncrease) {
  // The name and increment are spliced into the text, not bound. A generator at 10 with increment
  // 1 yields 11.
  Dataset row = FConnection.Select("SELECT GEN_ID(" + FGenerator + "," +
                                   std::to_string(FIncrease) + ") FROM RDB$DATABASE;");
  row.First();
  return static_cast<std::int32_t>(row.Field(0).AsInteger());
}

std::string RetornaInSQL(Dataset& FClient, const std::string& FIdName,
                         const std::string& FSeparator) {
  // The cursor position is saved here and restored after the walk.
  std::size_t remembered = FClient.RecNo();
  std::string result;
  bool first = true;
  for (FClient.First(); !FClient.Eof(); FClient.Next()) {
    // The separator goes only between values: rows 3, 7, 9 with "," give "3,7,9", and no rows give
    // "".
    if (!first) result += FSeparator;
    result += FClient.FieldByName(FIdName).AsString();
    first = false;
  }
  FClient.MoveTo(remembered);
  return result;
}

bool ClientFieldExist(const Dataset& FClient, const std::string& FieldName) {
  return FClient.HasColumn(FieldName);
}

namespace {

// "0.00#,##" with Brazilian settings: thousands with ".", decimals with ",", two to five
// decimal places.
std::string Currency(double amount) {
  std::ostringstream s;
  // Worked example: 1234567.5 prints as "1234567.50000", trailing zeros are cut to "50", and
  // grouping gives "1.234.567,50". The digits come from the absolute value; the sign is added back
  // at the end.
  s << std::fixed << std::setprecision(5) << std::fabs(amount);
  std::string text = s.str();
  std::size_t dot = text.find('.');
  std::string integer = text.substr(0, dot), decimals = text.substr(dot + 1);
  while (decimals.size() > 2 && decimals.back() == '0') decimals.pop_back();
  std::string grouped;
  for (std::size_t i = 0; i < integer.size(); ++i) {
    if (i > 0 && (integer.size() - i) % 3 == 0) grouped += '.';
    grouped += integer[i];
  }
  return std::string(amount < 0 ? "-" : "") + grouped + "," + decimals;
}

std::string Placeholder(const Column& column, const Variant& value) {
  if (value.IsNull()) return {};
  switch (column.type) {
    case FieldType::Numeric:
      // Only NUMERIC columns with scale -2 or -4 get "R$ " money form. Other scales fall through
      // to the Float case, which swaps the decimal point for a comma.
      if (column.scale == -2 || column.scale == -4) return "R$ " + Currency(value.AsFloat());
      [[fallthrough]];
    case FieldType::Float: {
      std::string text = value.AsString();
      for (char& c : text)
        if (c == '.') c = ',';
      return text;
    }
    case FieldType::Timestamp: return FormatDateTime("dd/MM/yyyy hh:mm:ss.zzz", value.AsDateTime());
    case FieldType::Date: return FormatDateTime("dd/MM/yyyy", value.AsDateTime());
    case FieldType::Time: return FormatDateTime("hh:mm:ss", value.AsDateTime());
    default: return value.AsString();
  }
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a value that itself contains the token is not
  // replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string MensagemComDados(const std::string& FMensagem, const Dataset& FDataSet) {
  std::string result = FMensagem;
  // With no current row, the template comes back with its tokens untouched.
  if (FDataSet.Eof()) return result;
  const auto& columns = FDataSet.Columns();
  for (std::size_t i = 0; i < columns.size(); ++i)
    ReplaceAll(result, "[" + columns[i].name + "]", Placeholder(columns[i], FDataSet.Field(i)));
  return result;
}

}  // namespace velkor
