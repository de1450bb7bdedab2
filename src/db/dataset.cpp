/*
 * Holds a fetched result as rows, each with its current values, the values as fetched and a state;
 * the cursor skips rows marked Deleted. SetField marks an Unchanged row Modified, Append adds an
 * Inserted row, and Delete erases an Inserted row or marks any other row Deleted. ApplyUpdates
 * walks the rows in order, sends one statement per pending row through Connection::Execute, then
 * resets the row to Unchanged or drops it.
 */
#include "db/dataset.h"

#include <stdexcept>

#include "common/utf8.h"
#include "db/connection.h"

namespace velkor {

int Dataset::FindColumn(const std::string& name) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (SameTextIgnoringCase(columns_[i].name, name)) return int(i);
  return -1;
}

int Dataset::ColumnOrThrow(const std::string& name) const {
  int i = FindColumn(name);
  if (i < 0) throw std::out_of_range("Campo '" + name + "' não encontrado");
  return i;
}

std::size_t Dataset::RecordCount() const {
  std::size_t n = 0;
  for (const auto& row : rows_)
    if (row.state != RowState::Deleted) ++n;
  return n;
}

// Lands on the first row not marked Deleted; when every row is deleted, or there are none, Eof
// holds.
void Dataset::First() {
  cursor_ = 0;
  while (cursor_ < rows_.size() && rows_[cursor_].state == RowState::Deleted) ++cursor_;
}

void Dataset::Next() {
  if (cursor_ < rows_.size()) ++cursor_;
  while (cursor_ < rows_.size() && rows_[cursor_].state == RowState::Deleted) ++cursor_;
}

bool Dataset::Eof() const { return cursor_ >= rows_.size(); }

const Dataset::Row& Dataset::Current() const {
  if (Eof()) throw std::out_of_range("Nenhum registro corrente");
  return rows_[cursor_];
}

Dataset::Row& Dataset::Current() {
  if (Eof()) throw std::out_of_range("Nenhum registro corrente");
  return rows_[cursor_];
}

const Variant& Dataset::FieldByName(const std::string& name) const {
  return Current().values[std::size_t(ColumnOrThrow(name))];
}

const Variant& Dataset::Field(std::size_t column) const { return Current().values.at(column); }

void Dataset::SetField(const std::string& name, Variant value) {
  Row& row = Current();
  row.values[std::size_t(ColumnOrThrow(name))] = std::move(value);
  if (row.state == RowState::Unchanged) row.state = RowState::Modified;
}

void Dataset::Append() {
  Row row;
  row.values.resize(columns_.size());
  row.state = RowState::Inserted;
  rows_.push_back(std::move(row));
  cursor_ = rows_.size() - 1;
}

// A row never fetched has nothing in the database to delete, so it is erased; a fetched row stays
// marked, so ApplyUpdates can delete it by its original key.
void Dataset::Delete() {
  Row& row = Current();
  if (row.state == RowState::Inserted) {
    rows_.erase(rows_.begin() + std::ptrdiff_t(cursor_));
  } else {
    row.state = RowState::Deleted;
  }
  while (cursor_ < rows_.size() && rows_[cursor_].state == RowState::Deleted) ++cursor_;
}

bool Dataset::HasPendingChanges() const {
  for (const auto& row : rows_)
    if (row.state != RowState::Unchanged) return true;
  return false;
}

void Dataset::AddFetchedRow(std::vector<Variant> values) {
  Row row;
  row.original = values;
  row.values = std::move(values);
  rows_.push_back(std::move(row));
}

namespace {

// Values of different kinds always count as changed, whatever Variant's == says across kinds.
bool SameValue(const Variant& a, const Variant& b) { return a.kind() == b.kind() && a == b; }

// Keys {ID, SEQ} give "ID = ? AND SEQ = ?".
std::string KeyCondition(const std::vector<std::string>& keys) {
  std::string where;
  for (const auto& key : keys) where += (where.empty() ? "" : " AND ") + key + " = ?";
  return where;
}

}  // namespace

void Dataset::ApplyUpdates(Connection& connection, const std::string& table,
                           const std::vector<std::string>& keyColumns) {
  std::vector<std::size_t> keyIndexes;
  for (const auto& key : keyColumns) keyIndexes.push_back(std::size_t(ColumnOrThrow(key)));

  for (std::size_t r = 0; r < rows_.size();) {
    Row& row = rows_[r];
    std::string sql;
    std::vector<Variant> params;
    if (row.state == RowState::Modified) {
      // Only differing columns go to SET: with NAME changed in a row of ID, NAME, CITY the
      // statement is UPDATE T SET NAME = ? WHERE ID = ?. With nothing changed sql stays empty,
      // nothing is sent and the row just becomes Unchanged.
      for (std::size_t c = 0; c < columns_.size(); ++c) {
        if (SameValue(row.values[c], row.original[c])) continue;
        sql += (sql.empty() ? "" : ", ") + columns_[c].name + " = ?";
        params.push_back(row.values[c]);
      }
      if (!sql.empty()) sql = "UPDATE " + table + " SET " + sql + " WHERE " + KeyCondition(keyColumns);
      // The key is matched by its fetched values, so a row whose key was edited is still found.
      for (std::size_t k : keyIndexes) params.push_back(row.original[k]);
    } else if (row.state == RowState::Inserted) {
      std::string names, marks;
      for (std::size_t c = 0; c < columns_.size(); ++c) {
        // Null columns are left out so the table's defaults apply; a row of only nulls is inserted
        // with DEFAULT VALUES.
        if (row.values[c].IsNull()) continue;
        names += (names.empty() ? "" : ", ") + columns_[c].name;
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(row.values[c]);
      }
      sql = names.empty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                          : "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
    } else if (row.state == RowState::Deleted) {
      sql = "DELETE FROM " + table + " WHERE " + KeyCondition(keyColumns);
      for (std::size_t k : keyIndexes) params.push_back(row.original[k]);
    }
    // Rows before this one are already sent and reset, so a second call resends only the rest.
    if (!sql.empty()) connection.Execute(sql, params);  // a refusal raises, row stays pending

    if (row.state == RowState::Deleted) {
      // The next row takes the erased one's place, so r stays.
      rows_.erase(rows_.begin() + std::ptrdiff_t(r));
      continue;
    }
    row.original = row.values;
    row.state = RowState::Unchanged;
    ++r;
  }
  First();
}

}  // namespace velkor
