// SPDX-License-Identifier: GPL-3.0-or-later
// The real program in the user's language: chosen by the locale's variables as gettext reads
// them (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), found beside the program in the build tree,
// English where there is no catalog and in the C locale; the numbers shown with the locale's
// decimal mark, the analysis file the same in every language. The locales are made for the
// test from the system's locale sources (localedef), where they are installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "e2e/program_run.h"
#include "e2e/report.h"

namespace e2e {
namespace {

class Language : public ::testing::Test {
 protected:
  // The locales named, made into a folder of the test's (once a test program).
  static void Make(std::initializer_list<const char*> names) {
    if (!locales_) locales_ = new TempDir("kirveth-locales");
    for (const char* name : names) {
      const fs::path dir = locales_->path() / (std::string(name) + ".UTF-8");
      if (fs::exists(dir)) continue;
      const child::Finished made =
          child::Run({"/usr/bin/localedef", "-i", name, "-f", "UTF-8", dir.string()});
      if (made.code != 0) missing_ = std::string(name) + ": " + made.err;
    }
  }
  static void TearDownTestSuite() {
    delete locales_;
    locales_ = nullptr;
  }
  // False where the locales cannot be made: the test is then skipped.
  static bool Locales(std::initializer_list<const char*> names) {
    Make(names);
    return missing_.empty();
  }

  // The program run headless with `env`, the seed 777 and the short series.
  ProgramRun Run(const std::vector<std::string>& env, const fs::path& workdir) {
    child::Setting setting{
        workdir.string(),
        "201\n\n0\n\n\n",
        {"KIRVETH_HEADLESS=1", "KIRVETH_SCREEN", "KIRVETH_SNAPSHOTS", "LC_ALL", "LC_MESSAGES",
         "LC_NUMERIC", "LANG", "LANGUAGE", "LOCPATH=" + locales_->path().string()}};
    setting.env.insert(setting.env.end(), env.begin(), env.end());
    const child::Finished f = child::Run({KIRVETH_BINARY, "--seed", "777"}, setting);
    return {f.code, f.out, f.err};
  }

  static TempDir* locales_;
  static std::string missing_;
};
TempDir* Language::locales_ = nullptr;
std::string Language::missing_;

TEST_F(Language, TheLocaleChoosesTheLanguageAndTheDecimalMark) {
  if (!Locales({"de_DE", "fr_FR", "pt_BR", "it_IT"}))
    GTEST_SKIP() << "no locale could be made (package locales): " << missing_;
  struct Case {
    std::vector<std::string> env;
    const char* first_line;  // the dialogue's first line in the language chosen
    const char* fitnesses;   // the curve's line of fitnesses, with the decimal mark
  };
  const char* const kEnglish =
      "     Genotypes may differ in fitness.  Population size fluctuates but";
  const char* const kGerman = "     Die Genotypen können sich in der Fitness unterscheiden.  Die";
  const Case cases[] = {
      {{"LANG=de_DE.UTF-8"}, kGerman, "Relative Fitness von  22  12  11  =  100,0  102,0  104,0."},
      // The messages' category alone: French words, the C locale's point.
      {{"LANG=C", "LC_MESSAGES=fr_FR.UTF-8"},
       "     Les génotypes peuvent différer en valeur sélective.  L'effectif",
       "Valeurs sélectives relatives de  22  12  11  =  100.0  102.0  104.0."},
      // LANGUAGE comes first where the locale is not C; the numbers stay the locale's.
      {{"LANG=de_DE.UTF-8", "LANGUAGE=es"},
       "     Los genotipos pueden diferir en eficacia.  La población fluctúa,",
       "Eficacias relativas de  22  12  11  =  100,0  102,0  104,0."},
      {{"LC_ALL=pt_BR.UTF-8"},
       "     Os genótipos podem diferir em valor adaptativo.  O tamanho",
       "Valores adaptativos de  22  12  11  =  100,0  102,0  104,0."},
      // No catalog for Italian: English words, the Italian decimal comma.
      {{"LANG=it_IT.UTF-8"},
       kEnglish,
       "Relative fitnesses of  22  12  11  =  100,0  102,0  104,0."},
      // The C locale ignores LANGUAGE: English as it always was.
      {{"LC_ALL=C", "LANGUAGE=de"},
       kEnglish,
       "Relative fitnesses of  22  12  11  =  100.0  102.0  104.0."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.front() + (c.env.size() > 1 ? " " + c.env.back() : ""));
    TempDir work;
    const ProgramRun run = Run(c.env, work.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), c.first_line);
    EXPECT_NE(run.out.find(std::string("\n") + c.fitnesses + "\n"), std::string::npos) << run.out;
  }
}

// The analysis file is one that others read: its words and numbers are the same in every
// language, line for line but for the date, the time and the speed.
TEST_F(Language, TheAnalysisFileStaysEnglish) {
  if (!Locales({"de_DE"}))
    GTEST_SKIP() << "no locale could be made (package locales): " << missing_;
  TempDir english, german;
  ASSERT_EQ(Run({"LC_ALL=C"}, english.path()).status, 0);
  ASSERT_EQ(Run({"LANG=de_DE.UTF-8"}, german.path()).status, 0);
  const ReportLines a = SplitCrLf(ReadFile(english.path() / "1000"));
  const ReportLines b = SplitCrLf(ReadFile(german.path() / "1000"));
  ASSERT_EQ(a.lines.size(), b.lines.size());
  for (std::size_t i = 0; i < a.lines.size(); ++i) {
    if (a.lines[i].find(" date = ") == 0 || a.lines[i].find(" total time in minutes") == 0)
      continue;
    EXPECT_EQ(a.lines[i], b.lines[i]) << "line " << i + 1;
  }
  EXPECT_EQ(b.lines[9], " number of nesting sites  =  200");
  EXPECT_EQ(b.lines[13], " fertility  22  12  11  =  1.58  1.61  1.64");
}

}  // namespace
}  // namespace e2e
