#pragma once
// The trace convention of every method: an entry line when the method starts, an exit line
// when it ends (also when an exception leaves it), and detail, step, note, result and error
// lines in between.
//
//   Trace trace("DataTarefa.VerificaTarefa");      // "DataTarefa.VerificaTarefa:----..."
//   trace.Detail("TipoTarefa", "ttaBackup");      // "-TipoTarefa = ttaBackup;"
//   trace.Step("Verifica", "Agendamentos");        // "-Verifica: Agendamentos;"
//   trace.Note("Verificação da tarefa desativada"); // "-Verificação da tarefa desativada;"
//   trace.Result(true);                            // "DataTarefa.VerificaTarefa = Sim;"
//                                                  // "DataTarefa.VerificaTarefa;" at scope end

#include <cstdint>
#include <string>
#include <string_view>

namespace velkor {

// The last note or error line this thread wrote through a Trace ("" after Esquece): an
// operation that only says false has logged why, and its caller shows that reason.
std::string UltimaNotaDaThread();
void EsqueceUltimaNotaDaThread();

class Trace {
 public:
  explicit Trace(std::string name);
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  const std::string& Name() const { return name_; }

  void Detail(std::string_view key, std::string_view value) const;
  void Detail(std::string_view key, const char* value) const;
  void Detail(std::string_view key, const std::string& value) const;
  void Detail(std::string_view key, bool value) const;
  void Detail(std::string_view key, std::int64_t value) const;
  void Detail(std::string_view key, int value) const;
  void Detail(std::string_view key, double value) const;

  void Step(std::string_view verb, std::string_view what) const;
  void Note(std::string_view sentence) const;
  void Error(std::string_view message) const;

  void Result(std::string_view value) const;
  void Result(const char* value) const;
  void Result(const std::string& value) const;
  void Result(bool value) const;
  void Result(std::int64_t value) const;
  void Result(int value) const;
  void ResultOK() const;

 private:
  std::string name_;
};

}  // namespace velkor
