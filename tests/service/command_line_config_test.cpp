// The command line of config show, config set and certificate import.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/command_line.h"

namespace velkor {
namespace {


// Each row gives the words as typed and the fields ParseCommandLine must fill; rows that leave
// json and passwordStdin out expect both false, and only the certificate row with
// "/password-stdin" sets the second.
TEST(CommandLineConfig, TheCommandsTakeTheirArguments) {
  struct Case {
    std::vector<std::string> args;
    CommandLine::Action action;
    std::vector<std::string> assignments;
    std::string certificate;
    bool json = false, passwordStdin = false;
  };
  // The second and fifth rows show that command and switch words match in any case and with a
  // slash, and that a trailing "--exec-dir /x" is taken as a switch, never as an assignment; "-"
  // and "b=daily 03:00" stay word for word.
  const std::vector<Case> cases = {
      {{"config", "show"}, CommandLine::Action::ConfigShow, {}, ""},
      {{"CONFIG", "Show", "/JSON", "--exec-dir", "/x"}, CommandLine::Action::ConfigShow, {}, "", true},
      {{"config", "set", "mail.host", "smtp.x.com"},
       CommandLine::Action::ConfigSet,
       {"mail.host", "smtp.x.com"},
       ""},
      {{"config", "set", "mail.password", "-"}, CommandLine::Action::ConfigSet, {"mail.password", "-"}, ""},
      {{"config", "set", "a=1", "b=daily 03:00", "--exec-dir", "/x"},
       CommandLine::Action::ConfigSet,
       {"a=1", "b=daily 03:00"},
       ""},
      {{"certificate", "import", "/c/empresa.pfx"},
       CommandLine::Action::CertificateImport,
       {},
       "/c/empresa.pfx"},
      {{"certificate", "import", "e.pfx", "/password-stdin"},
       CommandLine::Action::CertificateImport,
       {},
       "e.pfx",
       false,
       true},
  };
  for (const Case& c : cases) {
    // Every case has at least two words, so indexing args[1] is in range.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.assignments, c.assignments);
    EXPECT_EQ(line.certificate, c.certificate);
    EXPECT_EQ(line.json, c.json);
    EXPECT_EQ(line.passwordStdin, c.passwordStdin);
  }
  // A missing subcommand, set without an assignment, import without a file, or an unknown
  // subcommand must each throw invalid_argument.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"config"},
                                               {"config", "set"},
                                               {"certificate", "import"},
                                               {"config", "unset", "a"}}) {
    EXPECT_THROW(ParseCommandLine(args), std::invalid_argument) << args.back();
  }
  const std::string help = ParseCommandLine({"--help"}).helpText;
  EXPECT_NE(help.find("config"), std::string::npos);
  EXPECT_NE(help.find("certificate"), std::string::npos);
}

}  // namespace
}  // namespace velkor
