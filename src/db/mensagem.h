#pragma once
// The messages of the Firebird client's statements: the input message built from our
// values, the result's columns, and each fetched row read into the dataset (text, numbers,
// dates and blobs of both kinds). Only the db layer's own units include it.

#include <vector>

#include "db/cliente_firebird.h"
#include "db/dataset.h"
#include "db/variant.h"

namespace velkor::firebird_cliente {

// The input message: each parameter travels in the form of our value, and the engine
// converts it to the parameter's own type (text to numbers, dates and blobs as well).
struct InputMessage {
  Released<IMessageMetadata> meta;
  std::vector<unsigned char> buffer;
};

InputMessage BuildInput(IAttachment* att, ITransaction* tra, IStatement* stmt,
                        const std::vector<Variant>& params);

// The result's columns: names, types and sizes as the statement describes them.
std::vector<Column> DescribeColumns(IMessageMetadata* meta);

// Reads the fetched row in buffer into a new row of data.
void AddRow(Dataset& data, IAttachment* att, ITransaction* tra, IMessageMetadata* meta,
            const unsigned char* buffer);

}  // namespace velkor::firebird_cliente
