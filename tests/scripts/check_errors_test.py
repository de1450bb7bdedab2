#!/usr/bin/env python3
"""scripts/check-errors on small source trees of its own, then on the project's src/."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECK = ROOT / "scripts" / "check-errors"

ALLOWED_FUNCTION = """
namespace velkor {
namespace {
bool Limpa() {
  try { return true; } catch (const std::exception&) { return false; }
}
}  // namespace
}  // namespace velkor
"""

METHOD = """
namespace velkor {
Modulo::~Modulo() {
  try { Fecha(); } catch (...) {
  }
}
}  // namespace velkor
"""

RETHROWS = """
void Grava(const std::string& temp) {
  try { Escreve(temp); } catch (...) { ::unlink(temp.c_str()); throw; }
}
"""

NOT_CODE = """
// catch (...) in a comment
const char* texto = "catch (const std::exception&) { }";
/* catch (x) { } */
"""

HANDLER_FRAME = """
namespace velkor {
Resultado ExecutaAgendamento(int x) {
  try { return Faz(x); } catch (const std::exception& e) { return Resultado::Falha(e.what()); }
}
}  // namespace velkor
"""


class CheckErrorsTest(unittest.TestCase):
    def run_check(self, files: dict, allow: str):
        with tempfile.TemporaryDirectory() as folder:
            src = pathlib.Path(folder) / "src"
            for name, text in files.items():
                path = src / name
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_text(text, encoding="utf-8")
            allow_file = pathlib.Path(folder) / "check-errors.allow"
            allow_file.write_text(allow, encoding="utf-8")
            done = subprocess.run([sys.executable, str(CHECK), str(src), str(allow_file)],
                                  capture_output=True, text=True)
            return done.returncode, done.stdout + done.stderr

    def test_cases(self):
        cases = [
            ("a function's catch with its reason", {"common/a.cpp": ALLOWED_FUNCTION},
             "src/common/a.cpp | Limpa | a reason\n", 0, "1 catch(es)"),
            ("a catch nobody allowed", {"common/a.cpp": ALLOWED_FUNCTION}, "", 1,
             "src/common/a.cpp:5: catch in Limpa"),
            ("an entry without its reason", {"common/a.cpp": ALLOWED_FUNCTION},
             "src/common/a.cpp | Limpa |\n", 1, "without its file, function and reason"),
            ("an entry that matches nothing", {"common/a.cpp": ALLOWED_FUNCTION},
             "src/common/a.cpp | Limpa | a reason\nsrc/common/b.cpp | Outra | gone\n", 1,
             "stale entry"),
            ("a method named with its class", {"data/m.cpp": METHOD},
             "src/data/m.cpp | Modulo::~Modulo | destructor\n", 0, "1 catch(es)"),
            ("a pattern on the catch's text", {"common/g.cpp": RETHROWS},
             r"* | /\bthrow; \}$/ | rethrows" + "\n", 0, "1 catch(es)"),
            ("comments and literals are not code", {"common/n.cpp": NOT_CODE}, "", 0,
             "0 catch(es)"),
            ("the rule's own place", {"task/execucao.cpp": HANDLER_FRAME}, "", 0, "1 catch(es)"),
            ("the rule's place in another file", {"task/outro.cpp": HANDLER_FRAME}, "", 1,
             "src/task/outro.cpp:4: catch in ExecutaAgendamento"),
        ]
        for name, files, allow, code, text in cases:
            with self.subTest(name):
                returncode, output = self.run_check(files, allow)
                self.assertEqual(returncode, code, output)
                self.assertIn(text, output)

    def test_the_projects_sources_keep_the_rule(self):
        done = subprocess.run([sys.executable, str(CHECK)], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
