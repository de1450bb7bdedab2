#include "common/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/pidfd.h"
#include "common/secret.h"
#include "common/unique_fd.h"

extern char** environ;

namespace velkor {
namespace {

using Clock = std::chrono::steady_clock;

// What the child gets as its standard input, output and error; -1: /dev/null for the
// input, ours for the others.
struct ChildDescriptors {
  int input = -1, output = -1, error = -1;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child gets no input (unless a stream's pipe), none of our other descriptors, its
  // own session (it must not receive the terminal's signals meant for the host, and its
  // process group can be ended as a whole) and default signal handling whatever the host
  // blocks or ignores.
  bool Prepare(const std::string& workingFolder, const ChildDescriptors& fds) {
    return PrepareDescriptors(workingFolder, fds) && PrepareSignals();
  }

  const posix_spawn_file_actions_t* Actions() const { return &actions_; }
  const posix_spawnattr_t* Attributes() const { return &attributes_; }

 private:
  bool PrepareDescriptors(const std::string& workingFolder, const ChildDescriptors& fds) {
    constexpr int kFirstInherited = STDERR_FILENO + 1;
    constexpr const char* kNoInput = "/dev/null";
    return (fds.input >= 0
                ? posix_spawn_file_actions_adddup2(&actions_, fds.input, STDIN_FILENO) == 0
                : posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, kNoInput, O_RDONLY,
                                                   0) == 0) &&
           (fds.error < 0 ||
            posix_spawn_file_actions_adddup2(&actions_, fds.error, STDERR_FILENO) == 0) &&
           (fds.output < 0 ||
            posix_spawn_file_actions_adddup2(&actions_, fds.output, STDOUT_FILENO) == 0) &&
           posix_spawn_file_actions_addclosefrom_np(&actions_, kFirstInherited) == 0 &&
           (workingFolder.empty() ||
            posix_spawn_file_actions_addchdir_np(&actions_, workingFolder.c_str()) == 0);
  }

  bool PrepareSignals() {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    constexpr short kFlags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    return posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
           posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
           posix_spawnattr_setflags(&attributes_, kFlags) == 0;
  }

  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

bool StartsWithName(std::string_view entry, const std::string& name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
         entry[name.size()] == '=';
}

// Our environment with the call's variables added or replaced.
std::vector<std::string> ChildEnvironment(const ProgramCall& call) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const auto& variable : call.environment)
      replaced = replaced || StartsWithName(*entry, variable.first);
    if (!replaced) entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : call.environment) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The end of what the child writes to its standard error, at most `limit` bytes.
class StderrTail {
 public:
  StderrTail(UniqueFd readEnd, std::size_t limit) : fd_(std::move(readEnd)), limit_(limit) {}

  int Fd() const { return fd_.get(); }

  // Takes one read's worth and tells whether there was any; the pipe is closed at its end
  // or on an error.
  bool ReadSome() {
    char buffer[16 * 1024];
    ssize_t n = read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    if (n <= 0) {
      fd_.reset();
      return false;
    }
    text_.append(buffer, static_cast<std::size_t>(n));
    if (text_.size() > limit_) text_.erase(0, text_.size() - limit_);
    return true;
  }

  // What is left in the pipe once the program ended; a descendant that still holds the
  // pipe open must not keep us waiting, so nothing more is waited for.
  void Drain() {
    if (!fd_) return;
    fcntl(fd_.get(), F_SETFL, fcntl(fd_.get(), F_GETFL) | O_NONBLOCK);
    constexpr int kMostReads = 64;
    for (int i = 0; i < kMostReads && ReadSome(); ++i) {
    }
  }

  std::string Take() { return std::move(text_); }

 private:
  UniqueFd fd_;
  std::size_t limit_;
  std::string text_;
};

// Waits for the child, reading its standard error meanwhile, and ends its process group
// when its time is up. The child is signalled through its pidfd; the rest of its group by
// the group's id, which is the child's process id: the child is only reaped at the end, so
// that id cannot be taken by another process while the group is signalled.
class ChildWatch {
 public:
  ChildWatch(pid_t child, const ProgramCall& call, StderrTail* tail)
      : child_(child), call_(call), tail_(tail), pidFd_(OpenPidFd(child)) {
    // Opened before the child can end and be collected: its id cannot be another's yet.
    if (!pidFd_) Abandon("pidfd_open");
    if (call.timeout.count() > 0) deadline_ = Clock::now() + call.timeout;
  }

  ProgramOutcome Wait() {
    while (!WaitStep()) {
    }
    if (tail_ != nullptr) tail_->Drain();
    // Whatever of the group outlived a program ended for its time goes with it.
    if (timedOut_) SignalGroup(SIGKILL);
    ProgramOutcome outcome;
    outcome.started = true;
    outcome.timedOut = timedOut_;
    int status = Reap();
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    if (tail_ != nullptr) outcome.stderrText = tail_->Take();
    return outcome;
  }

 private:
  // One poll; true once the child has ended.
  bool WaitStep() {
    pollfd fds[2] = {{pidFd_.get(), POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (tail_ != nullptr && tail_->Fd() >= 0) {
      fds[1].fd = tail_->Fd();
      count = 2;
    }
    int ready = poll(fds, count, PollTimeout());
    if (ready < 0) {
      if (errno == EINTR) return false;
      Abandon("poll");
    }
    if (count == 2 && fds[1].revents != 0) static_cast<void>(tail_->ReadSome());
    if (fds[0].revents != 0) return true;
    // Checked after every wake-up: a child that writes all the time must still time out.
    if (deadline_) EndGroup();
    return false;
  }

  int PollTimeout() const {
    if (!deadline_) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
    return static_cast<int>(std::max<std::int64_t>(0, left.count()) + 1);
  }

  // First SIGTERM to the group, then SIGKILL when the grace is over.
  void EndGroup() {
    if (Clock::now() < *deadline_) return;
    if (!timedOut_) {
      timedOut_ = true;
      SignalGroup(SIGTERM);
      deadline_ = Clock::now() + call_.grace;
      return;
    }
    SignalGroup(SIGKILL);
    deadline_.reset();
  }

  // The child first; it may have ended already, its group's other members not.
  void SignalGroup(int signal) {
    static_cast<void>(SignalByPidFd(pidFd_, signal));
    kill(-child_, signal);
  }

  // The child cannot be watched: it is ended and collected before the error is thrown
  // (by its group's id: it has no pidfd, and it is not collected yet).
  [[noreturn]] void Abandon(const char* call) {
    int error = errno;
    kill(-child_, SIGKILL);
    Reap();
    throw std::system_error(error, std::generic_category(), call);
  }

  int Reap() {
    int status = 0;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }

  pid_t child_;
  const ProgramCall& call_;
  StderrTail* tail_;
  UniqueFd pidFd_;
  std::optional<Clock::time_point> deadline_;
  bool timedOut_ = false;
};

ProgramOutcome NotStarted(std::string error) {
  ProgramOutcome outcome;
  outcome.error = std::move(error);
  return outcome;
}

}  // namespace

std::string ProgramOutcome::Describe() const {
  if (!started) return error;
  std::string ending =
      signal != 0 ? "signal " + std::to_string(signal) : "exit code " + std::to_string(exitCode);
  return timedOut ? "timed out (" + ending + ")" : ending;
}

std::string ProgramOutcome::StderrTail(std::size_t limit) const {
  std::string tail =
      stderrText.size() > limit ? stderrText.substr(stderrText.size() - limit) : stderrText;
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  std::string line;
  for (char c : tail) {
    if (c == '\n')
      line += " / ";
    else if (c != '\r')
      line += c;
  }
  return line;
}

namespace {

// Starts the child with the given descriptors. 0 and the reason when it could not start.
pid_t Spawn(const ProgramCall& call, const ChildDescriptors& fds, std::string& error) {
  SpawnSetup setup;
  if (!setup.Prepare(call.workingFolder, fds))
    throw std::runtime_error("cannot prepare the start of " + call.program);
  std::vector<std::string> arguments = call.arguments;
  arguments.insert(arguments.begin(), call.program);
  std::vector<std::string> environment = ChildEnvironment(call);
  std::vector<char*> argv = Pointers(arguments), envp = Pointers(environment);
  pid_t child = 0;
  // glibc reports a failed chdir or exec in the child as the call's error.
  int rc = posix_spawn(&child, call.program.c_str(), setup.Actions(), setup.Attributes(),
                       argv.data(), envp.data());
  // The call's variables may hold a password (gbak's ISC_PASSWORD).
  for (std::string& entry : environment) WipeSecret(entry);
  if (rc == 0) return child;
  error = "cannot start " + call.program + ": " + std::strerror(rc);
  return 0;
}

// Nothing is looked up in PATH: whoever controls it must not choose what we run.
bool AbsoluteProgram(const ProgramCall& call, std::string& error) {
  if (!call.program.empty() && call.program.front() == '/') return true;
  error = "not an absolute program path: \"" + call.program + "\"";
  return false;
}

struct Pipe {
  UniqueFd readEnd, writeEnd;
};

Pipe NewPipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe2");
  return {UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// The pipe for standard error, when the call captures it: the child gets its write end
// (also as its output when asked), `tail` reads the other.
ChildDescriptors CaptureStderr(const ProgramCall& call, Pipe& pipe,
                               std::optional<StderrTail>& tail) {
  ChildDescriptors fds;
  if (!call.captureStderr) return fds;
  pipe = NewPipe();
  fds.error = pipe.writeEnd.get();
  if (call.captureStdout) fds.output = fds.error;
  tail.emplace(std::move(pipe.readEnd), call.stderrLimit);
  return fds;
}

}  // namespace

ProgramOutcome RunProgram(const ProgramCall& call) {
  std::string error;
  if (!AbsoluteProgram(call, error)) return NotStarted(error);
  Pipe stderrPipe;
  std::optional<StderrTail> tail;
  const ChildDescriptors fds = CaptureStderr(call, stderrPipe, tail);
  pid_t child = Spawn(call, fds, error);
  stderrPipe.writeEnd.reset();  // the child holds its own copy; ours would keep the pipe open
  if (child == 0) return NotStarted(error);
  return ChildWatch(child, call, tail ? &*tail : nullptr).Wait();
}

StreamedProgram::StreamedProgram(ProgramCall call, Stream stream) : call_(std::move(call)) {
  if (!AbsoluteProgram(call_, outcome_.error)) return;
  Pipe stderrPipe;
  auto tail = std::make_shared<std::optional<StderrTail>>();
  ChildDescriptors fds = CaptureStderr(call_, stderrPipe, *tail);
  Pipe data = NewPipe();
  // A larger pipe lets the program and this process take turns less often.
  constexpr int kPipeBytes = 1 << 20;
  static_cast<void>(fcntl(data.writeEnd.get(), F_SETPIPE_SZ, kPipeBytes));
  if (stream == Stream::ItsInput) fds.input = data.readEnd.get();
  else fds.output = data.writeEnd.get();
  pid_t child = Spawn(call_, fds, outcome_.error);
  // The child has its copy; ours may hold a password (gbak's ISC_PASSWORD).
  for (auto& variable : call_.environment) WipeSecret(variable.second);
  stderrPipe.writeEnd.reset();
  if (child == 0) return;
  ours_ = stream == Stream::ItsInput ? std::move(data.writeEnd) : std::move(data.readEnd);
  data = Pipe{};  // the child's ends: only the child may hold them, or the stream never ends
  watcher_ = std::thread([this, child, tail] {
    try {
      outcome_ = ChildWatch(child, call_, *tail ? &**tail : nullptr).Wait();
    } catch (...) {
      failure_ = std::current_exception();
    }
  });
}

StreamedProgram::~StreamedProgram() {
  if (watcher_.joinable()) static_cast<void>(Wait());
}

bool StreamedProgram::Write(std::string_view bytes) {
  // SIGPIPE is held back in this thread only, and one raised here is taken before the
  // mask is restored, so nothing else of the process changes.
  sigset_t brokenPipe, previous;
  sigemptyset(&brokenPipe);
  sigaddset(&brokenPipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &brokenPipe, &previous);
  int error = 0;
  for (std::size_t done = 0; done < bytes.size() && error == 0;) {
    const ssize_t n = write(ours_.get(), bytes.data() + done, bytes.size() - done);
    if (n >= 0) done += static_cast<std::size_t>(n);
    else if (errno != EINTR) error = errno;
  }
  if (error == EPIPE) {
    const timespec now{};
    static_cast<void>(sigtimedwait(&brokenPipe, nullptr, &now));
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (error != 0 && error != EPIPE)
    throw std::system_error(error, std::generic_category(), "write to " + call_.program);
  return error == 0;
}

void StreamedProgram::ClosePipe() { ours_.reset(); }

ProgramOutcome StreamedProgram::Wait() {
  ClosePipe();
  if (watcher_.joinable()) watcher_.join();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  return outcome_;
}

bool StartProgram(const ProgramCall& call, std::string& error) {
  if (!AbsoluteProgram(call, error)) return false;
  pid_t child = Spawn(call, {}, error);
  if (child == 0) return false;
  std::thread([child] {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

}  // namespace velkor
