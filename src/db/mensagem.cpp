/*
 * Converts between Variant values and the message buffers of the Firebird object interface.
 * BuildInput takes the statement's declared input metadata, rebuilds it with a type chosen from
 * each bound value (DescribeParameter) and fills the buffer (WriteParameter), writing any blob
 * value in the given transaction first. DescribeColumns turns output metadata into Column
 * descriptions, and AddRow decodes one fetched buffer into a row with ReadValue, reading blobs by
 * id through the same attachment and transaction. Moments cross as local wall-clock time.
 */
#include "db/mensagem.h"

#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "common/clock.h"
#include "db/database_error.h"

namespace velkor::firebird_cliente {
namespace {

constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetUtf8 = 4;
// Longest text still sent as VARYING when the target is a blob; longer text goes as a blob
// instead.
constexpr unsigned kMaxVarying = 32765;
// Size of each blob chunk: 100 000 bytes are written as three segments of 32 768 and one of 1 696.
constexpr unsigned kBlobSegment = 32 * 1024;

// The engine's time fraction counts ten-thousandths of a second, so 123 ms becomes 1 230; FromIsc
// divides back, 1 239 giving 123 ms.
ISC_TIMESTAMP ToIscTimestamp(DateTime moment) {
  LocalDateTime l = ToLocal(moment);
  return {Util()->encodeDate(l.year, l.month, l.day),
          Util()->encodeTime(l.hour, l.minute, l.second, l.millisecond * 10)};
}

DateTime FromIsc(ISC_DATE date, ISC_TIME time) {
  unsigned y, mo, d, h, mi, s, frac;
  Util()->decodeDate(date, &y, &mo, &d);
  Util()->decodeTime(time, &h, &mi, &s, &frac);
  return FromLocal(int(y), int(mo), int(d), int(h), int(mi), int(s), int(frac / 10));
}

// A TIME value has no date, so it is read as a moment on 30 December 1899.
ISC_DATE TimeOnlyDate() { return Util()->encodeDate(1899, 12, 30); }

FieldType TypeOf(unsigned sqlType, unsigned subType, int scale) {
  // Clearing the lowest bit drops the nullable flag. Integers with a negative scale are Numeric: a
  // NUMERIC(15,2) column comes as INT64 with scale -2. Blob subtype 1 is text; types not listed,
  // CHAR and VARCHAR among them, are Text.
  switch (sqlType & ~1u) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: return scale < 0 ? FieldType::Numeric : FieldType::Integer;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return FieldType::Float;
    case SQL_TIMESTAMP: return FieldType::Timestamp;
    case SQL_TYPE_DATE: return FieldType::Date;
    case SQL_TYPE_TIME: return FieldType::Time;
    case SQL_BLOB: return subType == 1 ? FieldType::TextBlob : FieldType::BinaryBlob;
    case SQL_BOOLEAN: return FieldType::Boolean;
    case SQL_NULL: return FieldType::Null;
    default: return FieldType::Text;
  }
}

// Appends each segment's got bytes until the blob reports no more data, so a segment that filled
// the chunk only in part is kept as it came.
std::string ReadBlob(IAttachment* att, ITransaction* tra, ISC_QUAD id) {
  Status s;
  Released<IBlob> blob{att->openBlob(&s, tra, &id, 0, nullptr)};
  std::string out;
  char chunk[kBlobSegment];
  while (true) {
    unsigned got = 0;
    int r = blob->getSegment(&s, sizeof chunk, chunk, &got);
    if (r == IStatus::RESULT_NO_DATA) break;
    out.append(chunk, got);
  }
  blob->close(&s);
  blob.p = nullptr;  // close released it
  return out;
}

ISC_QUAD WriteBlob(IAttachment* att, ITransaction* tra, const std::string& bytes) {
  Status s;
  ISC_QUAD id;
  // A putSegment that throws leaves the blob to its owner, which releases it.
  Released<IBlob> blob{att->createBlob(&s, tra, &id, 0, nullptr)};
  for (std::size_t at = 0; at < bytes.size(); at += kBlobSegment) {
    unsigned n = unsigned(std::min<std::size_t>(kBlobSegment, bytes.size() - at));
    blob->putSegment(&s, n, bytes.data() + at);
  }
  blob->close(&s);
  blob.p = nullptr;  // close released it
  return id;
}

std::int64_t ScaledInteger(const unsigned char* data, unsigned type) {
  switch (type) {
    case SQL_SHORT: { std::int16_t v; std::memcpy(&v, data, 2); return v; }
    case SQL_LONG: { std::int32_t v; std::memcpy(&v, data, 4); return v; }
    default: { std::int64_t v; std::memcpy(&v, data, 8); return v; }
  }
}

Variant ReadValue(IAttachment* att, ITransaction* tra, IMessageMetadata* meta, unsigned i,
                  const unsigned char* buffer) {
  Status s;
  // The object interface reports nullability apart from the type (no odd type codes).
  if (meta->isNullable(&s, i) &&
      *reinterpret_cast<const short*>(buffer + meta->getNullOffset(&s, i)) != 0)
    return Variant();
  unsigned type = meta->getType(&s, i) & ~1u;
  const unsigned char* data = buffer + meta->getOffset(&s, i);
  int scale = meta->getScale(&s, i);
  switch (type) {
    case SQL_TEXT: {
      std::string text(reinterpret_cast<const char*>(data), meta->getLength(&s, i));
      // CHAR is padded to its length, so text is trimmed at the right; OCTETS keeps every byte,
      // padding included.
      return meta->getCharSet(&s, i) == kCharsetOctets ? Variant(Bytes{text})
                                                        : Variant(TrimRight(text));
    }
    case SQL_VARYING: {
      std::uint16_t len;
      std::memcpy(&len, data, 2);
      std::string text(reinterpret_cast<const char*>(data + 2), len);
      return meta->getCharSet(&s, i) == kCharsetOctets ? Variant(Bytes{text}) : Variant(text);
    }
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: {
      std::int64_t v = ScaledInteger(data, type);
      if (scale >= 0) return Variant(static_cast<long long>(v));
      // Scaled integers become doubles divided by ten per scale step: 12345 with scale -2 gives
      // 123.45.
      double d = static_cast<double>(v);
      for (int k = 0; k < -scale; ++k) d /= 10.0;
      return Variant(d);
    }
    case SQL_FLOAT: { float v; std::memcpy(&v, data, 4); return Variant(double(v)); }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: { double v; std::memcpy(&v, data, 8); return Variant(v); }
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP ts;
      std::memcpy(&ts, data, sizeof ts);
      return Variant(FromIsc(ts.timestamp_date, ts.timestamp_time));
    }
    case SQL_TYPE_DATE: { ISC_DATE d; std::memcpy(&d, data, 4); return Variant(FromIsc(d, 0)); }
    case SQL_TYPE_TIME: {
      ISC_TIME t;
      std::memcpy(&t, data, 4);
      return Variant(FromIsc(TimeOnlyDate(), t));
    }
    case SQL_BOOLEAN: return Variant(*data != 0);
    case SQL_BLOB: {
      ISC_QUAD id;
      std::memcpy(&id, data, sizeof id);
      std::string bytes = ReadBlob(att, tra, id);
      return meta->getSubType(&s, i) == 1 ? Variant(std::move(bytes)) : Variant(Bytes{bytes});
    }
    default: return Variant();
  }
}

// Chooses each parameter's type from the bound value rather than the declared one, leaving the
// engine to convert to the column. Null keeps the declared type. A Boolean goes as BOOLEAN only to
// a boolean target, else as an integer. Text and binary go as VARYING in UTF8 or OCTETS, and as a
// blob only when the target is a blob and the value is binary or longer than kMaxVarying: 40 000
// bytes of text into a BLOB column go as a blob, 100 bytes as VARYING.
void DescribeParameter(ThrowStatusWrapper* s, IMetadataBuilder* b, unsigned i, unsigned target,
                       const Variant& v) {
  using K = Variant::Kind;
  switch (v.kind()) {
    case K::Null: b->setType(s, i, target | 1); return;
    case K::Integer:
      b->setType(s, i, SQL_INT64 | 1);
      b->setLength(s, i, 8);
      b->setScale(s, i, 0);
      return;
    case K::Boolean:
      if (target == SQL_BOOLEAN) {
        b->setType(s, i, SQL_BOOLEAN | 1);
        b->setLength(s, i, 1);
      } else {
        b->setType(s, i, SQL_INT64 | 1);
        b->setLength(s, i, 8);
        b->setScale(s, i, 0);
      }
      return;
    case K::Float:
      b->setType(s, i, SQL_DOUBLE | 1);
      b->setLength(s, i, 8);
      b->setScale(s, i, 0);
      return;
    case K::Timestamp:
      b->setType(s, i, SQL_TIMESTAMP | 1);
      b->setLength(s, i, 8);
      return;
    case K::Text:
    case K::Binary: {
      const std::string& bytes = v.AsBytes();
      bool blob = target == SQL_BLOB && (v.kind() == K::Binary || bytes.size() > kMaxVarying);
      if (blob) {
        b->setType(s, i, SQL_BLOB | 1);
        b->setLength(s, i, 8);
        return;
      }
      b->setType(s, i, SQL_VARYING | 1);
      // The slot is never shorter than one byte, so empty text still gets a one-byte slot.
      b->setLength(s, i, std::max<unsigned>(1, unsigned(bytes.size())));
      b->setCharSet(s, i, v.kind() == K::Binary ? kCharsetOctets : kCharsetUtf8);
      return;
    }
  }
}

// Fills one slot at the offsets of the rebuilt metadata; the indicator is -1 for NULL. A type
// outside those DescribeParameter sets is written as NULL.
void WriteParameter(IAttachment* att, ITransaction* tra, IMessageMetadata* meta, unsigned i,
                    const Variant& v, unsigned char* buffer) {
  Status s;
  short* null = reinterpret_cast<short*>(buffer + meta->getNullOffset(&s, i));
  unsigned char* data = buffer + meta->getOffset(&s, i);
  *null = v.IsNull() ? -1 : 0;
  if (v.IsNull()) return;
  switch (meta->getType(&s, i) & ~1u) {
    case SQL_INT64: { std::int64_t x = v.AsInteger(); std::memcpy(data, &x, 8); break; }
    case SQL_BOOLEAN: *data = v.AsBoolean() ? 1 : 0; break;
    case SQL_DOUBLE: { double x = v.AsFloat(); std::memcpy(data, &x, 8); break; }
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP ts = ToIscTimestamp(v.AsDateTime());
      std::memcpy(data, &ts, sizeof ts);
      break;
    }
    case SQL_BLOB: {
      // The blob is written now, in tra, and only its id goes into the message.
      ISC_QUAD id = WriteBlob(att, tra, v.AsBytes());
      std::memcpy(data, &id, sizeof id);
      break;
    }
    case SQL_VARYING: {
      const std::string& bytes = v.AsBytes();
      std::uint16_t len = std::uint16_t(bytes.size());
      std::memcpy(data, &len, 2);
      std::memcpy(data + 2, bytes.data(), bytes.size());
      break;
    }
    default: *null = -1;
  }
}

}  // namespace

// A count that differs from the statement's markers raises before anything is built; with no
// markers the message stays empty. The builder's metadata gives the offsets, so the buffer is
// sized and zeroed only after it; blob values are written into tra while the buffer is filled.
InputMessage BuildInput(IAttachment* att, ITransaction* tra, IStatement* stmt,
                        const std::vector<Variant>& params) {
  Status s;
  InputMessage msg;
  Released<IMessageMetadata> declared{stmt->getInputMetadata(&s)};
  unsigned count = declared->getCount(&s);
  if (count != params.size())
    throw DatabaseError("O comando espera " + std::to_string(count) + " parâmetro(s), " +
                        std::to_string(params.size()) + " informado(s)");
  if (count == 0) return msg;
  Released<IMetadataBuilder> builder{declared->getBuilder(&s)};
  for (unsigned i = 0; i < count; ++i)
    DescribeParameter(&s, builder.p, i, declared->getType(&s, i) & ~1u, params[i]);
  msg.meta.p = builder->getMetadata(&s);
  msg.buffer.assign(msg.meta->getMessageLength(&s), 0);
  for (unsigned i = 0; i < count; ++i)
    WriteParameter(att, tra, msg.meta.p, i, params[i], msg.buffer.data());
  return msg;
}

// Type, scale and length are taken per column in message order, the order AddRow reads values in.
std::vector<Column> DescribeColumns(IMessageMetadata* meta) {
  Status s;
  std::vector<Column> columns;
  unsigned count = meta->getCount(&s);
  for (unsigned i = 0; i < count; ++i) {
    Column c;
    c.name = meta->getAlias(&s, i);
    c.field = meta->getField(&s, i);
    c.relation = meta->getRelation(&s, i);
    c.scale = meta->getScale(&s, i);
    c.length = meta->getLength(&s, i);
    c.type = TypeOf(meta->getType(&s, i), unsigned(meta->getSubType(&s, i)), c.scale);
    columns.push_back(std::move(c));
  }
  return columns;
}

// Values are read in column order, blobs included, so the transaction must still be open while the
// row is added.
void AddRow(Dataset& data, IAttachment* att, ITransaction* tra, IMessageMetadata* meta,
            const unsigned char* buffer) {
  Status s;
  unsigned count = meta->getCount(&s);
  std::vector<Variant> values;
  values.reserve(count);
  for (unsigned i = 0; i < count; ++i) values.push_back(ReadValue(att, tra, meta, i, buffer));
  data.AddFetchedRow(std::move(values));
}

}  // namespace velkor::firebird_cliente
