/*
 * Writes a ZIP sequentially onto a descriptor, never seeking back. Each entry is a local header
 * with zero sizes, then the deflated data, then a data descriptor with the CRC and 64-bit sizes.
 * ZipEmFluxo keeps each entry's offset, time, mode and summary in entradas_. Conclui builds the
 * central directory from that list, adding Zip64 records where a value does not fit. posicao_
 * counts the bytes written, so offsets are known without lseek, and DescartaUltima truncates back
 * to an entry's start.
 */
#include "zip/stream_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "zip/writer.h"

namespace velkor {
namespace {

constexpr std::uint32_t kCabecalhoLocal = 0x04034b50;
constexpr std::uint32_t kDescritor = 0x08074b50;
constexpr std::uint32_t kCabecalhoCentral = 0x02014b50;
constexpr std::uint32_t kFimZip64 = 0x06064b50;
constexpr std::uint32_t kLocalizadorZip64 = 0x07064b50;
constexpr std::uint32_t kFim = 0x06054b50;
constexpr std::uint16_t kVersaoZip64 = 45;
// The upper byte 3 marks the attributes as Unix. The lower byte is version 4.5, which Zip64 needs.
constexpr std::uint16_t kFeitoNoUnix = (3 << 8) | kVersaoZip64;
// General-purpose flag bit 3: the sizes and CRC follow the data in a descriptor.
constexpr std::uint16_t kComDescritor = 0x0008;
constexpr std::uint16_t kDeflate = 8;
constexpr std::uint16_t kCampoZip64 = 0x0001;
// This value in a 32-bit field tells readers to look in the Zip64 field.
constexpr std::uint32_t k32Cheio = 0xFFFFFFFF;
constexpr std::uint16_t k16Cheio = 0xFFFF;

// Little-endian fields, as every ZIP record has them.
class Registro {
 public:
  Registro& U16(std::uint64_t valor) { return Bytes(valor, 2); }
  Registro& U32(std::uint64_t valor) { return Bytes(valor, 4); }
  Registro& U64(std::uint64_t valor) { return Bytes(valor, 8); }
  Registro& Texto(const std::string& texto) {
    bytes_ += texto;
    return *this;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  Registro& Bytes(std::uint64_t valor, int quantos) {
    // The lowest byte goes first: U16(0x1234) appends 0x34, then 0x12.
    for (int i = 0; i < quantos; ++i) bytes_ += static_cast<char>((valor >> (8 * i)) & 0xFF);
    return *this;
  }
  std::string bytes_;
};

// The moment in the MS-DOS form of the headers, local time.
void HoraDos(std::uint16_t& hora, std::uint16_t& data) {
  const std::time_t agora = std::time(nullptr);
  std::tm local{};
  localtime_r(&agora, &local);
  // DOS time keeps seconds in 2-second steps: 14:30:59 is 14<<11 | 30<<5 | 29.
  hora = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
  // DOS years count from 1980 while tm_year counts from 1900, hence the 80. tm_mon starts at 0,
  // hence the +1.
  data = static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 |
                                    local.tm_mday);
}

std::uint32_t Ate32(std::uint64_t valor) {
  // A value equal to 0xFFFFFFFF also becomes the marker, since that value itself means "see
  // Zip64".
  return valor >= k32Cheio ? k32Cheio : static_cast<std::uint32_t>(valor);
}

}  // namespace

ZipEmFluxo::ZipEmFluxo(int fd) : fd_(fd) {
  // Starts an empty file at offset 0, because posicao_ begins at 0 and every offset is counted
  // from there.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
    throw std::system_error(errno, std::generic_category(), "início do ZIP");
}

void ZipEmFluxo::Grava(const std::string& bytes) {
  for (std::size_t feito = 0; feito < bytes.size();) {
    const ssize_t n = ::write(fd_, bytes.data() + feito, bytes.size() - feito);
    // An interrupted write is retried, and a short write continues from where it stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::system_error(errno, std::generic_category(), "gravação do ZIP");
    feito += static_cast<std::size_t>(n);
  }
  posicao_ += bytes.size();
}

DeflateResumo ZipEmFluxo::AdicionaFluxo(const std::string& nome, int entrada, mode_t modo) {
  Entrada nova;
  nova.nome = nome;
  nova.modo = modo;
  // The entry starts where its local header begins; DescartaUltima cuts back to this point.
  nova.inicio = posicao_;
  HoraDos(nova.hora, nova.data);
  entradas_.push_back(nova);
  // The entry is recorded as open before anything is written. If reading or writing throws,
  // aberta_ stays true, so Conclui refuses until DescartaUltima drops the entry.
  aberta_ = true;
  // Sizes and CRC are not known yet: zero here, the data descriptor gives them.
  Registro local;
  local.U32(kCabecalhoLocal).U16(kVersaoZip64).U16(kComDescritor).U16(kDeflate);
  // The CRC is 0 and both sizes are 0xFFFFFFFF, which sends readers to the Zip64 field.
  local.U16(nova.hora).U16(nova.data).U32(0).U32(k32Cheio).U32(k32Cheio);
  // The extra field is 20 bytes long: a 4-byte header plus two 8-byte sizes.
  local.U16(nome.size()).U16(20).Texto(nome);
  local.U16(kCampoZip64).U16(16).U64(0).U64(0);
  Grava(local.Bytes());
  std::string lote;
  const DeflateResumo resumo = DeflateParalelo(
      entrada,
      [&](std::string_view bytes) {
        // Written in pieces of about a megabyte: fewer calls, little memory.
        lote.append(bytes);
        if (lote.size() >= (1u << 20)) Grava(std::exchange(lote, {}));
      },
      static_cast<int>(kNivelDeflate));
  // Writes the remainder under a megabyte, which may be empty.
  Grava(lote);
  Registro descritor;
  // The Zip64 form of the descriptor: the compressed size, then the uncompressed size, 8 bytes
  // each.
  descritor.U32(kDescritor).U32(resumo.crc).U64(resumo.gravados).U64(resumo.lidos);
  Grava(descritor.Bytes());
  entradas_.back().resumo = resumo;
  aberta_ = false;
  return resumo;
}

void ZipEmFluxo::DescartaUltima() {
  if (entradas_.empty()) return;
  const std::uint64_t inicio = entradas_.back().inicio;
  entradas_.pop_back();
  aberta_ = false;
  if (::ftruncate(fd_, static_cast<off_t>(inicio)) != 0 ||
      ::lseek(fd_, static_cast<off_t>(inicio), SEEK_SET) < 0)
    throw std::system_error(errno, std::generic_category(), "descarte da entrada do ZIP");
  posicao_ = inicio;
}

void ZipEmFluxo::Conclui() {
  if (aberta_) throw std::logic_error("ZIP concluído com uma entrada incompleta");
  const std::uint64_t inicioCentral = posicao_;
  for (const Entrada& e : entradas_) {
    // The Zip64 field holds, in this order, only what does not fit its 32-bit place.
    Registro zip64;
    // The order is uncompressed size, compressed size, then offset. An entry of 5 GiB, compressed
    // to 1 GiB and at offset 0, gets only the 8-byte uncompressed size.
    if (e.resumo.lidos >= k32Cheio) zip64.U64(e.resumo.lidos);
    if (e.resumo.gravados >= k32Cheio) zip64.U64(e.resumo.gravados);
    if (e.inicio >= k32Cheio) zip64.U64(e.inicio);
    Registro extra;
    if (!zip64.Bytes().empty())
      extra.U16(kCampoZip64).U16(zip64.Bytes().size()).Texto(zip64.Bytes());
    Registro central;
    central.U32(kCabecalhoCentral).U16(kFeitoNoUnix).U16(kVersaoZip64).U16(kComDescritor);
    central.U16(kDeflate).U16(e.hora).U16(e.data).U32(e.resumo.crc);
    central.U32(Ate32(e.resumo.gravados)).U32(Ate32(e.resumo.lidos));
    // The comment length, disk number and internal attributes are all 0.
    central.U16(e.nome.size()).U16(extra.Bytes().size()).U16(0).U16(0).U16(0);
    // Puts st_mode in the upper 16 bits, with S_IFREG marking a regular file: 0644 becomes 0100644
    // << 16.
    central.U32(static_cast<std::uint32_t>((S_IFREG | (e.modo & 07777)) << 16));
    central.U32(Ate32(e.inicio)).Texto(e.nome).Texto(extra.Bytes());
    Grava(central.Bytes());
  }
  const std::uint64_t tamanhoCentral = posicao_ - inicioCentral;
  const std::uint64_t quantas = entradas_.size();
  // Zip64 end records are needed when the count, or the directory's size or offset, does not fit
  // the classic end record.
  if (quantas >= k16Cheio || inicioCentral >= k32Cheio || tamanhoCentral >= k32Cheio) {
    const std::uint64_t inicioFim64 = posicao_;
    Registro fim64;
    // 44 is the record's size after its first 12 bytes, the signature and this length field.
    fim64.U32(kFimZip64).U64(44).U16(kFeitoNoUnix).U16(kVersaoZip64).U32(0).U32(0);
    fim64.U64(quantas).U64(quantas).U64(tamanhoCentral).U64(inicioCentral);
    // The locator follows at once, giving the Zip64 end record's offset and a total of one disk.
    fim64.U32(kLocalizadorZip64).U32(0).U64(inicioFim64).U32(1);
    Grava(fim64.Bytes());
  }
  Registro fim;
  fim.U32(kFim).U16(0).U16(0);
  // Counts at or above 0xFFFF are written as the marker.
  fim.U16(quantas >= k16Cheio ? k16Cheio : quantas).U16(quantas >= k16Cheio ? k16Cheio : quantas);
  fim.U32(Ate32(tamanhoCentral)).U32(Ate32(inicioCentral)).U16(0);
  Grava(fim.Bytes());
}

}  // namespace velkor
