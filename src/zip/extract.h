#pragma once
// Extraction of ZIP archives. Entries whose names are absolute or climb out of the
// destination (".." or a link on the way) make the whole archive refused before anything
// is written. So does an archive beyond the limits of zip/limits.h, logged naming the
// limit. Folders and files are created level by level without following links, and an
// entry with more data than it declares fails, its file removed.

#include <string>
#include <vector>

namespace velkor {

// Short form: an empty destination means the archive's own folder. True when every entry
// was extracted; a refusal and every error give false with a log line. The archive is
// never deleted here.
bool ExtraiZip(const std::string& archive, const std::string& destination, bool deleteAfter);

// Long form: fills the entry names, extracts every entry and returns whether the first
// entry exists in the destination; then deletes the archive when asked. An archive beyond
// the limits gives false with its log line; unsafe names and errors throw.
bool ExtraiZip(const std::string& archive, const std::string& destination, bool deleteAfter,
               std::vector<std::string>& entryNames);

}  // namespace velkor
