#pragma once
// The in-memory table: every row of a query fetched into memory with its column metadata,
// read by column name, edited and appended locally, and the pending changes applied to the
// database by key. The first row the database refuses raises with the database's message;
// rows not yet applied keep their pending changes.

#include <cstddef>
#include <string>
#include <vector>

#include "db/variant.h"

namespace velkor {

class Connection;

enum class FieldType { Integer, Float, Numeric, Text, Timestamp, Date, Time, TextBlob, BinaryBlob, Boolean, Null };

struct Column {
  std::string name;      // alias as the statement gives it (upper case unless quoted)
  std::string relation;  // table the column comes from, empty for expressions
  std::string field;     // column name in that table
  FieldType type = FieldType::Text;
  int scale = 0;         // negative for NUMERIC/DECIMAL
  unsigned length = 0;   // bytes in the message
};

class Dataset {
 public:
  enum class RowState { Unchanged, Modified, Inserted, Deleted };

  Dataset() = default;
  explicit Dataset(std::vector<Column> columns) : columns_(std::move(columns)) {}

  const std::vector<Column>& Columns() const { return columns_; }
  // Index of the column (case-insensitive), -1 when there is none.
  int FindColumn(const std::string& name) const;
  bool HasColumn(const std::string& name) const { return FindColumn(name) >= 0; }

  std::size_t RecordCount() const;
  bool IsEmpty() const { return RecordCount() == 0; }

  // Cursor over the rows that are not deleted.
  void First();
  void Next();
  bool Eof() const;
  std::size_t RecNo() const { return cursor_; }
  void MoveTo(std::size_t recNo) { cursor_ = recNo; }

  // Value of a column in the current row; std::out_of_range for an unknown column or when
  // there is no current row.
  const Variant& FieldByName(const std::string& name) const;
  const Variant& Field(std::size_t column) const;
  void SetField(const std::string& name, Variant value);

  // Adds an empty row and makes it current.
  void Append();
  void Delete();
  bool HasPendingChanges() const;

  // Applies pending changes to the table by its key columns: UPDATE and DELETE match the
  // key's original values, INSERT sends every column that is not null.
  void ApplyUpdates(Connection& connection, const std::string& table,
                    const std::vector<std::string>& keyColumns);

  // Used by the connection while fetching.
  void AddFetchedRow(std::vector<Variant> values);

 private:
  struct Row {
    std::vector<Variant> values;
    std::vector<Variant> original;
    RowState state = RowState::Unchanged;
  };
  const Row& Current() const;
  Row& Current();
  int ColumnOrThrow(const std::string& name) const;

  std::vector<Column> columns_;
  std::vector<Row> rows_;
  std::size_t cursor_ = 0;
};

}  // namespace velkor
