#pragma once
// Extraction of ZIP archives. Entries whose names are absolute or climb out of the
// destination (".." or a link on the way) make the whole archive refused before anything
// is written.

#include <string>
#include <vector>

namespace velkor {

// Short form: an empty destination means the archive's own folder. True when every entry
// was extracted; every error gives false. The archive is never deleted here.
bool ExtraiZip(const std::string& archive, const std::string& destination, bool deleteAfter);

// Long form: fills the entry names, extracts every entry and returns whether the first
// entry exists in the destination; then deletes the archive when asked. Errors throw.
bool ExtraiZip(const std::string& archive, const std::string& destination, bool deleteAfter,
               std::vector<std::string>& entryNames);

}  // namespace velkor
