#pragma once
// Running an external program (gbak, the archiver, systemctl, useradd) and learning how it
// ended. The program is named by its absolute path and gets its arguments one by one: no
// shell, no splitting of a command line and no PATH lookup, so a path read from a database
// row stays one argument and cannot pick another program.

#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "common/unique_fd.h"

namespace velkor {

struct ProgramCall {
  std::string program;                 // absolute path; anything else is refused
  std::vector<std::string> arguments;  // after the program's own name
  // Added to (or replacing in) our environment: secrets such as ISC_PASSWORD go here, never
  // on the command line, which every user can read in /proc.
  std::vector<std::pair<std::string, std::string>> environment;
  std::string workingFolder;  // empty: ours
  // Zero: wait as long as it runs. Otherwise the child's whole process group gets SIGTERM
  // when the time is up, and SIGKILL when it is still there after the grace.
  std::chrono::milliseconds timeout{0};
  std::chrono::milliseconds grace{std::chrono::seconds(5)};
  bool captureStderr = false;           // otherwise the child writes to our standard error
  bool captureStdout = false;           // its standard output joins the captured text too
  std::size_t stderrLimit = 64 * 1024;  // only the last this many bytes are kept
};

struct ProgramOutcome {
  bool started = false;
  std::string error;      // why it did not start
  int exitCode = -1;      // when it exited by itself
  int signal = 0;         // the signal that ended it, 0 when it exited
  bool timedOut = false;  // ended by us when its time was up
  std::string stderrText;

  // Started, exited by itself with code 0.
  bool Succeeded() const { return started && !timedOut && signal == 0 && exitCode == 0; }
  // "exit code 3", "signal 9", "timed out (signal 15)", or the start error.
  std::string Describe() const;
  // The end of the captured standard error for a log line: at most `limit` bytes, its line
  // breaks turned into " / ", without the final one.
  std::string StderrTail(std::size_t limit = 2000) const;
};

// Starts the program and waits for it. The child gets /dev/null as input, none of our
// other descriptors, its own session and process group and default signal handling.
// A path that is not absolute or cannot be started gives started = false and the reason;
// it never throws for the program's sake.
[[nodiscard]] ProgramOutcome RunProgram(const ProgramCall& call);

// A program whose standard input or output is a pipe held here, for a stream too large to
// hold in memory (gbak writing a backup to its output, or restoring one read from its
// input). A thread of this object waits for it meanwhile as RunProgram does (standard
// error captured, time-out), so the caller only moves the data through Fd().
class StreamedProgram {
 public:
  enum class Stream { ItsInput, ItsOutput };

  StreamedProgram(ProgramCall call, Stream stream);
  ~StreamedProgram();  // as Wait()
  StreamedProgram(const StreamedProgram&) = delete;
  StreamedProgram& operator=(const StreamedProgram&) = delete;

  bool Started() const { return watcher_.joinable(); }
  // Our end of the pipe: written to (its input) or read from (its output); -1 once closed.
  int Fd() const { return ours_.get(); }
  // Writes every byte to the program's input; false when the program no longer reads it
  // (it ended: Wait tells how). A program that ends early cannot end us with SIGPIPE.
  [[nodiscard]] bool Write(std::string_view bytes);
  // Ends the stream: the program reads the end of its input, or a write to its output
  // fails (a program stopped this way ends with SIGPIPE or an error of its own).
  void ClosePipe();
  // Closes the pipe and waits: how the program ended (the start error when it did not).
  ProgramOutcome Wait();

 private:
  ProgramCall call_;
  UniqueFd ours_;
  ProgramOutcome outcome_;
  std::exception_ptr failure_;
  std::thread watcher_;
};

// Starts the program as RunProgram does but does not wait for it: it goes on after we
// end (a program that replaces us must outlive us), and a thread of ours collects it if it
// ends first. Capture and time-out are not available. False, with the reason in `error`,
// when it could not be started.
[[nodiscard]] bool StartProgram(const ProgramCall& call, std::string& error);

}  // namespace velkor
