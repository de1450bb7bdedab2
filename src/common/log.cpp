#include "common/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "common/files.h"
#include "common/folders.h"
#include "common/linha_do_servico.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "common/utf8.h"

namespace velkor {
namespace {

// Lines of all threads go through one mutex so that they never interleave. Other
// processes (`tick`, `init`, a second program of the suite) append to the same file: each
// line is one write() on an O_APPEND descriptor, which the kernel places whole at the end
// of the file, so no lock is needed between processes (a lock would let any user that can
// open the file hold it and silence the log).
std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}

// Only the group may read the log (it tells what the services did), nobody else. A link
// or anything but a plain file planted at the day's name is not written through: the
// line is lost instead (O_NONBLOCK keeps a planted FIFO from blocking the open).
constexpr int kLogFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
constexpr mode_t kLogMode = 0640;

// The Log folder made by a `tick` run as root belongs to the installation's owner, as the
// host that writes there after it runs as that owner.
void CreateLogFolder(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  std::error_code ec;
  if (!std::filesystem::create_directories(folder, ec)) return;
  UniqueFd created(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (created) GiveToOwnerOf(created.get(), PastaExec());
}

// The file is opened in its folder, itself opened without following a link: the folder
// belongs to the installation's owner, and root (a tick by hand, the package's scripts)
// must not be led to make a file elsewhere.
int OpenInFolder(const std::string& path) {
  const std::filesystem::path file(path);
  UniqueFd folder(
      ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return -1;
  return ::openat(folder.get(), file.filename().c_str(), kLogFlags, kLogMode);
}

int OpenForAppend(const std::string& path) {
  int fd = OpenInFolder(path);
  if (fd < 0 && errno == ENOENT) {
    CreateLogFolder(path);
    fd = OpenInFolder(path);
  }
  struct stat info {};
  if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
    ::close(fd);
    return -1;
  }
  // An empty file of root's is one root has just made (the day's first line).
  if (fd >= 0 && info.st_size == 0 && info.st_uid == 0) GiveToOwnerOf(fd, PastaExec());
  return fd;
}

// One write for the whole line; only a full disk writes less, and then the rest follows
// (a line cut short would glue the next one to it). How many bytes made it.
std::size_t WriteLine(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // the rest of the line is lost; the writer never raises
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// The day's file stays open between lines (under the log's mutex): opening it for each of
// the thousands of lines a long job writes cost more than the writing. It is opened again
// when the day (or the executable's folder) changes, and when the file was removed or
// replaced under its name (its link count is then 0).
class LogAberto {
 public:
  // A line the full disk cut short is ended before the next one, which then starts a line
  // of its own once there is room again.
  void Escreve(const std::string& caminho, const std::string& linha) {
    const int fd = Descritor(caminho);
    if (fd < 0) return;
    const std::string bytes = cortada_ ? "\r\n" + linha : linha;
    const std::size_t escritos = WriteLine(fd, bytes);
    if (escritos > 0) cortada_ = escritos < bytes.size();
  }

 private:
  int Descritor(const std::string& caminho) {
    struct stat info {};
    if (fd_ && caminho == caminho_ && ::fstat(fd_.get(), &info) == 0 && info.st_nlink > 0)
      return fd_.get();
    fd_.reset(OpenForAppend(caminho));
    caminho_ = caminho;
    cortada_ = false;
    return fd_.get();
  }

  std::string caminho_;
  UniqueFd fd_;
  bool cortada_ = false;  // the file ends in a line cut short
};

// Never destroyed: a thread may still log while the process ends.
LogAberto& LogDoDia() {
  static auto* aberto = new LogAberto;
  return *aberto;
}

thread_local std::string servicoDaThread;

// One call is one physical line: a line break inside the text (a Firebird error holds
// several, a peer's answer may too) becomes kSeparadorDeLinhas, so grep finds the cause on
// the line of its error.
std::string EmUmaLinha(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      out += c;
      continue;
    }
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    out += kSeparadorDeLinhas;
  }
  return out;
}

}  // namespace

ServicoDoLog::ServicoDoLog(std::string name) : previous_(std::move(servicoDaThread)) {
  servicoDaThread = std::move(name);
}

ServicoDoLog::~ServicoDoLog() { servicoDaThread = std::move(previous_); }

std::string TextoLinhaLog(std::string_view text) {
  if (text == "--") return std::string(kLargura_Log, '-');
  if (!text.empty() && text.back() == ':') {
    std::vector<std::string> lines = CompletaString(text, "-", kLargura_Log, true, true);
    return lines.empty() ? std::string(text) : lines.front();
  }
  return std::string(text);
}

std::string CaminhoLog(DateTime moment) {
  return PastaExec() + "Log/" + NomeExecutavel() + FormatDateTime("yyyyMMdd", moment) + ".log";
}

void AdicionaLog(std::string_view text) {
  try {
    std::lock_guard<std::mutex> lock(LogMutex());
    DateTime moment = Now();
    std::string line = FormatDateTime("dd/MM/yyyy hh:mm:ss.zzz", moment);
    line += ": ";
    if (!servicoDaThread.empty()) {
      line += "[" + servicoDaThread + "] ";
      MarcaLinhaDoServico(servicoDaThread);
    }
    line += TextoLinhaLog(EmUmaLinha(text));
    std::string bytes = Utf8ToWindows1252(line);
    bytes += "\r\n";

    LogDoDia().Escreve(CaminhoLog(moment), bytes);
  } catch (...) {
    // The writer never raises: the line is lost and the caller goes on.
  }
}

}  // namespace velkor
