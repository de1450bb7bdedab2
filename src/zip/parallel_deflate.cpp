#include "zip/parallel_deflate.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace velkor {
namespace {

// Large enough that the sync flush and the hand-over between threads cost little, small
// enough that a few blocks per thread in flight keep memory flat (what pigz does).
constexpr std::size_t kBloco = 256 * 1024;
// Deflate's window: what a block may refer back to.
constexpr std::size_t kJanela = 32 * 1024;
// A final empty block of fixed codes: ends the joined stream.
constexpr char kBlocoFinal[] = {0x03, 0x00};

struct Comprimido {
  std::string bytes;
  std::uint32_t crc = 0;
  std::size_t tamanho = 0;
};

// One zlib stream per thread, reset for each block.
class Compressor {
 public:
  explicit Compressor(int nivel) {
    if (deflateInit2(&z_, nivel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2 falhou");
  }
  ~Compressor() { deflateEnd(&z_); }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  Comprimido Comprime(const std::string& dados, const std::string& dicionario) {
    if (deflateReset(&z_) != Z_OK) throw std::runtime_error("deflateReset falhou");
    if (!dicionario.empty() &&
        deflateSetDictionary(&z_, Bytes(dicionario), static_cast<uInt>(dicionario.size())) != Z_OK)
      throw std::runtime_error("deflateSetDictionary falhou");
    Comprimido bloco;
    bloco.tamanho = dados.size();
    bloco.crc = static_cast<std::uint32_t>(
        crc32(0, Bytes(dados), static_cast<uInt>(dados.size())));
    // The bound plus the sync flush's empty stored block: one call suffices, more when not.
    bloco.bytes.resize(deflateBound(&z_, dados.size()) + 16);
    z_.next_in = const_cast<Bytef*>(Bytes(dados));
    z_.avail_in = static_cast<uInt>(dados.size());
    std::size_t feito = 0;
    do {
      if (feito == bloco.bytes.size()) bloco.bytes.resize(bloco.bytes.size() * 2);
      z_.next_out = reinterpret_cast<Bytef*>(bloco.bytes.data() + feito);
      z_.avail_out = static_cast<uInt>(bloco.bytes.size() - feito);
      if (deflate(&z_, Z_SYNC_FLUSH) != Z_OK) throw std::runtime_error("deflate falhou");
      feito = bloco.bytes.size() - z_.avail_out;
    } while (z_.avail_in != 0 || z_.avail_out == 0);
    bloco.bytes.resize(feito);
    return bloco;
  }

 private:
  static const Bytef* Bytes(const std::string& texto) {
    return reinterpret_cast<const Bytef*>(texto.data());
  }
  z_stream z_{};
};

using Tarefa = std::packaged_task<Comprimido(Compressor&)>;

// The compressing threads and their queue; going away drops what is queued and joins them.
class Oficina {
 public:
  Oficina(unsigned tarefas, int nivel) {
    for (unsigned i = 0; i < tarefas; ++i) threads_.emplace_back([this, nivel] { Trabalha(nivel); });
  }
  ~Oficina() {
    {
      std::lock_guard lock(mutex_);
      fim_ = true;
      fila_.clear();
    }
    aviso_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  Oficina(const Oficina&) = delete;
  Oficina& operator=(const Oficina&) = delete;

  std::future<Comprimido> Comprime(std::string dados, std::string dicionario) {
    Tarefa tarefa([dados = std::move(dados), dicionario = std::move(dicionario)](
                      Compressor& compressor) { return compressor.Comprime(dados, dicionario); });
    std::future<Comprimido> pronto = tarefa.get_future();
    {
      std::lock_guard lock(mutex_);
      fila_.push_back(std::move(tarefa));
    }
    aviso_.notify_one();
    return pronto;
  }

 private:
  void Trabalha(int nivel) {
    Compressor compressor(nivel);
    for (;;) {
      Tarefa tarefa;
      {
        std::unique_lock lock(mutex_);
        aviso_.wait(lock, [this] { return fim_ || !fila_.empty(); });
        if (fim_) return;
        tarefa = std::move(fila_.front());
        fila_.pop_front();
      }
      tarefa(compressor);  // a failure goes to the task's future
    }
  }

  std::mutex mutex_;
  std::condition_variable aviso_;
  std::deque<Tarefa> fila_;
  bool fim_ = false;
  std::vector<std::thread> threads_;
};

// Up to one block; shorter only at the end of the stream.
std::string LeBloco(int entrada) {
  std::string bloco(kBloco, '\0');
  std::size_t lido = 0;
  while (lido < bloco.size()) {
    const ssize_t n = ::read(entrada, bloco.data() + lido, bloco.size() - lido);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "leitura do fluxo");
    if (n == 0) break;
    lido += static_cast<std::size_t>(n);
  }
  bloco.resize(lido);
  return bloco;
}

// The last 32 KiB of the stream so far: the next block's dictionary.
std::string Janela(const std::string& anterior, const std::string& bloco) {
  if (bloco.size() >= kJanela) return bloco.substr(bloco.size() - kJanela);
  std::string junto = anterior + bloco;
  return junto.size() > kJanela ? junto.substr(junto.size() - kJanela) : junto;
}

}  // namespace

DeflateResumo DeflateParalelo(int entrada, const std::function<void(std::string_view)>& grava,
                              int nivel, unsigned tarefas) {
  if (tarefas == 0) tarefas = std::max(1u, std::thread::hardware_concurrency());
  Oficina oficina(tarefas, nivel);
  std::deque<std::future<Comprimido>> pendentes;
  DeflateResumo resumo;
  auto entregaOPrimeiro = [&] {
    Comprimido bloco = pendentes.front().get();
    pendentes.pop_front();
    resumo.crc = static_cast<std::uint32_t>(crc32_combine(resumo.crc, bloco.crc, bloco.tamanho));
    grava(bloco.bytes);
    resumo.gravados += bloco.bytes.size();
  };
  std::string dicionario;
  for (bool fim = false; !fim;) {
    std::string bloco = LeBloco(entrada);
    fim = bloco.size() < kBloco;
    if (bloco.empty()) break;
    resumo.lidos += bloco.size();
    std::string proximo = Janela(dicionario, bloco);
    pendentes.push_back(oficina.Comprime(std::move(bloco), std::move(dicionario)));
    dicionario = std::move(proximo);
    // A few blocks per thread in flight: the threads never wait for work, memory stays flat.
    while (pendentes.size() > 2 * tarefas) entregaOPrimeiro();
  }
  while (!pendentes.empty()) entregaOPrimeiro();
  grava(std::string_view(kBlocoFinal, sizeof kBlocoFinal));
  resumo.gravados += sizeof kBlocoFinal;
  return resumo;
}

}  // namespace velkor
