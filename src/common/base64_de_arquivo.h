#pragma once
// A file's Base64 text handed out piece by piece, for a request body encoded while it is
// sent: neither the file nor its text is ever held whole. The pieces joined are the text
// Base64Encode gives for the file's bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velkor {

class Base64DeArquivo {
 public:
  // fd open for reading, read from its start (its own offset is left alone); tamanho the
  // size the file was checked with; caminho names it in the messages.
  Base64DeArquivo(int fd, std::uint64_t tamanho, std::string caminho);

  // The length of the whole text.
  std::uint64_t Tamanho() const { return 4 * ((tamanho_ + 2) / 3); }

  // Writes the next characters at destino, at most espaco, and says how many; 0 once the
  // text is over. A file that ends before its size or goes on after it (it changed while
  // being sent) throws before the text's last piece is given, so that no whole text of
  // other bytes goes out; a read failure throws.
  std::size_t Le(char* destino, std::size_t espaco);

 private:
  // Reads and encodes the next block of the file into texto_.
  void Codifica();

  int fd_;
  std::uint64_t tamanho_;
  std::string caminho_;
  std::uint64_t lidos_ = 0;  // bytes of the file read so far
  bool fim_ = false;         // the last block read, and the file seen to end there
  std::vector<char> bytes_;  // one block of the file
  std::string texto_;        // its Base64, handed out from entregue_
  std::size_t entregue_ = 0;
};

}  // namespace velkor
