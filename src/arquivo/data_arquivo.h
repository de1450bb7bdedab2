#pragma once
// The file data module of the file service: keeps the suite's executables up to date on
// this machine and trims the log folder.

#include "session/padrao.h"

namespace velkor {

class TDataArquivo : public TDataPadrao {
 public:
  explicit TDataArquivo(TDataSession& session);

  // Deletes every "*.log" file of the log folder but this executable's logs of today and
  // the seven days before. Only regular files directly in the folder are deleted, through
  // the folder's descriptor: a link (also one named like a log, or the folder itself) is
  // never followed. A file that cannot be deleted is logged and left. True, also without a
  // log folder; a folder that cannot be read raises.
  [[nodiscard]] bool ComandoExecutaLimpezaLog();
};

}  // namespace velkor
