/*
 * Tests how split-archive volumes are named and found. ParteDoNome turns a path into its volume
 * number: 0 for a .zip in any case, 1 to 99 for a .zNN, and -1 otherwise. NomeDoVolume builds the
 * .zNN name for a number. VolumesDoArquivo and ContaVolumes list and count the volumes beside an
 * archive, stopping at the first missing number.
 */
#include "zip/volumes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velkor {
namespace {

using testing::TempDir;
using testing::WriteFileBytes;

TEST(Volumes, NamesAndNumbersGoTogether) {
  const struct {
    std::string name;
    int parte;
  } cases[] = {
      {"/b/Dia.zip", 0},  {"/b/Dia.ZIP", 0},  {"/b/Dia.z01", 1},  {"/b/Dia.Z07", 7},
      {"/b/Dia.z99", 99}, {"/b/Dia.z00", -1}, {"/b/Dia.z1", -1},  {"/b/Dia.z100", -1},
      {"/b/Dia.zap", -1}, {"/b/Dia", -1},     {"/b/Dia.fbk", -1},
  };
  // "Dia.z00" gives -1 because numbering starts at 1, while "Dia.z1" and "Dia.z100" show that
  // exactly two digits are accepted.
  for (const auto& c : cases) EXPECT_EQ(ParteDoNome(c.name), c.parte) << c.name;
  // A round trip over every valid number shows that the padding written by NomeDoVolume is read
  // back.
  for (int parte = 1; parte <= 99; ++parte)
    EXPECT_EQ(ParteDoNome(NomeDoVolume("/b/Dia", parte)), parte);
  EXPECT_EQ(NomeDoVolume("/b/Dia", 3), "/b/Dia.z03");
}

// The volumes are counted up to the first one missing, the final ".zip" last.
TEST(Volumes, AnArchivesVolumesAreThoseBesideItUpToTheFirstGap) {
  const struct {
    std::vector<std::string> files;
    std::string archive;
    std::vector<std::string> volumes;
    int counted;  // numbered volumes beside the archive
  } cases[] = {
      {{"Dia.zip"}, "Dia.zip", {"Dia.zip"}, 0},
      {{"Dia.z01", "Dia.z02", "Dia.zip"}, "Dia.zip", {"Dia.z01", "Dia.z02", "Dia.zip"}, 2},
      {{"Dia.z01", "Dia.z03", "Dia.zip"}, "Dia.zip", {"Dia.z01", "Dia.zip"}, 1},
      {{"Dia.z01", "Dia.ZIP"}, "Dia.ZIP", {"Dia.z01", "Dia.ZIP"}, 1},
      {{"Dia.z01", "Dia.fbk"}, "Dia.fbk", {"Dia.fbk"}, 1},  // only a .zip has volumes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive + " with " + std::to_string(c.files.size()) + " files");
    // Each case gets a fresh directory, so files from one case cannot count as volumes in another.
    TempDir dir;
    for (const std::string& file : c.files) WriteFileBytes(dir / file, "volume");
    std::vector<std::string> expected;
    for (const std::string& volume : c.volumes) expected.push_back(dir / volume);
    EXPECT_EQ(VolumesDoArquivo(dir / c.archive), expected);
    // The ".fbk" case lists only itself yet counts 1, so ContaVolumes counts neighbours whatever
    // the extension.
    EXPECT_EQ(ContaVolumes(dir / c.archive), c.counted);
  }
}

}  // namespace
}  // namespace velkor
