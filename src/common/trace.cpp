#include "common/trace.h"

#include <sstream>

#include "common/log.h"
#include "common/text.h"

namespace velkor {

Trace::Trace(std::string name) : name_(std::move(name)) { AdicionaLog(name_ + ":"); }

Trace::~Trace() { AdicionaLog(name_ + ";"); }

void Trace::Detail(std::string_view key, std::string_view value) const {
  std::string line = "-";
  line.append(key).append(" = ").append(value).append(";");
  AdicionaLog(line);
}
void Trace::Detail(std::string_view key, const char* value) const {
  Detail(key, std::string_view(value ? value : ""));
}
void Trace::Detail(std::string_view key, const std::string& value) const {
  Detail(key, std::string_view(value));
}
void Trace::Detail(std::string_view key, bool value) const { Detail(key, BoolToSimNao(value)); }
void Trace::Detail(std::string_view key, std::int64_t value) const {
  Detail(key, std::to_string(value));
}
void Trace::Detail(std::string_view key, int value) const { Detail(key, std::to_string(value)); }
void Trace::Detail(std::string_view key, double value) const {
  std::ostringstream s;
  s << value;
  Detail(key, s.str());
}

void Trace::Step(std::string_view verb, std::string_view what) const {
  std::string line = "-";
  line.append(verb).append(": ").append(what).append(";");
  AdicionaLog(line);
}

namespace {
thread_local std::string ultimaNota;
}  // namespace

std::string UltimaNotaDaThread() { return ultimaNota; }
void EsqueceUltimaNotaDaThread() { ultimaNota.clear(); }

void Trace::Note(std::string_view sentence) const {
  ultimaNota.assign(sentence);
  std::string line = "-";
  line.append(sentence).append(";");
  AdicionaLog(line);
}

void Trace::Error(std::string_view message) const {
  ultimaNota.assign(message);
  std::string line = "-Erro = ";
  line.append(message).append(";");
  AdicionaLog(line);
}

void Trace::Result(std::string_view value) const {
  std::string line = name_;
  line.append(" = ").append(value).append(";");
  AdicionaLog(line);
}
void Trace::Result(const char* value) const { Result(std::string_view(value ? value : "")); }
void Trace::Result(const std::string& value) const { Result(std::string_view(value)); }
void Trace::Result(bool value) const { Result(BoolToSimNao(value)); }
void Trace::Result(std::int64_t value) const { Result(std::to_string(value)); }
void Trace::Result(int value) const { Result(std::to_string(value)); }
void Trace::ResultOK() const { Result(std::string_view("OK")); }

}  // namespace velkor
