/*
 * Writes a C program into a temporary folder and compiles it with cc at the requested path. The
 * generated source carries a version note in its own ELF section, and its main picks its behaviour
 * from the first argument. A compile failure fails the running test.
 */
#include "support/programa_de_teste.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace velkor::testing {
namespace {

std::string Source(const std::string& version, const std::string& printedVersion,
                   const std::string& marker) {
  std::string shorts = version;
  for (char& c : shorts)
    if (c == '.') c = ',';
  return "#include <signal.h>\n#include <stdio.h>\n#include <string.h>\n#include <unistd.h>\n"
         "__asm__(\".pushsection .note.velkor.version,\\\"a\\\",@note\\n.balign 4\\n"
         ".long 7\\n.long 8\\n.long 1\\n.asciz \\\"Velkor\\\"\\n.balign 4\\n.short " +
         shorts +
         "\\n.balign 4\\n.popsection\\n\");\n"
         "int main(int argc, char** argv) {\n" +
         (marker.empty() ? std::string() : "  fclose(fopen(\"" + marker + "\", \"w\"));\n") +
         "  if (argc > 1 && strcmp(argv[1], \"--version\") == 0) {\n"
         "    printf(\"VelkorServiceRDW " +
         printedVersion +
         "\\n\");\n"
         "    return 0;\n"
         "  }\n"
         "  if (argc > 1 && strcmp(argv[1], \"-2\") == 0) {\n"
         "    FILE* f = fopen(\"installer-called.txt\", \"w\");\n"
         "    for (int i = 1; f && i < argc; ++i) fprintf(f, \"%s\\n\", argv[i]);\n"
         "    if (f) fclose(f);\n"
         "    return 0;\n"
         "  }\n"
         "  if (argc > 1 && strcmp(argv[1], \"stubborn\") == 0) signal(SIGTERM, SIG_IGN);\n"
         "  for (;;) pause();\n"
         "}\n";
}

}  // namespace

void BuildTestProgram(const std::string& path, const std::string& version,
                      const std::string& printedVersion, const std::string& marker) {
  TempDir work;
  const std::string source = work / "programa.c";
  WriteFileBytes(source,
                 Source(version, printedVersion.empty() ? version : printedVersion, marker));
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string build = "cc -O1 -o '" + path + "' '" + source + "' 2>&1";
  // The failure message shows the command line that was run.
  ASSERT_EQ(RunShell(build), 0) << build;
}

}  // namespace velkor::testing
