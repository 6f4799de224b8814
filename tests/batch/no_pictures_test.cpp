// SPDX-License-Identifier: GPL-3.0-or-later
// kirveth-batch built without pictures: --plot refused at once, in the run and in the merge,
// before any series runs or any file is made.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "batch/batch_command.h"

namespace kirveth {
namespace {

namespace fs = std::filesystem;
using cmd::Finished;
using cmd::TempDir;

TEST(NoPictures, PlotIsRefusedBeforeAnythingRuns) {
  TempDir dir;
  fs::create_directory(dir / "reports");
  const Finished shard =
      Batch({"--seed", "3", "--series", "2", "--generations", "2000", "--shard", "1/1"});
  ASSERT_EQ(shard.code, 0) << shard.err;
  std::ofstream(dir / "shard.json") << shard.out;

  struct Case {
    std::vector<std::string> args;
    const char* who;
  };
  // Every other file asked for too: none of them may be made.
  const Case cases[] = {
      {{"--seed", "1", "--series", "2", "--generations", "20000", "--report", dir / "reports",
        "--runs", dir / "r.csv", "--points", dir / "p.csv", "--plot", dir / "x.svg"},
       "kirveth-batch: "},
      {{"--deviations", "1,2", "4,8", "--plot", dir / "x.png"}, "kirveth-batch: "},
      {{"merge", dir / "shard.json", "--points", dir / "p.csv", "--plot", dir / "x.pdf"},
       "kirveth-batch merge: "},
  };
  for (const Case& c : cases) {
    const Finished f = Batch(c.args);
    EXPECT_EQ(f.code, 2) << c.args.back();
    EXPECT_EQ(f.out, "") << c.args.back();
    EXPECT_EQ(f.err.rfind(std::string(c.who) + "--plot: this kirveth-batch was built without "
                                               "pictures (Cairo)",
                          0),
              0u)
        << f.err;
    EXPECT_NE(f.err.find("KIRVETH_PICTURES=ON"), std::string::npos) << f.err;
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
    left.push_back(fs::relative(entry.path(), dir.path()));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"reports", "shard.json"}));

  // The help still lists --plot, and says that this build draws none.
  for (const std::vector<std::string>& help :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"merge", "--help"}}) {
    const Finished f = Batch(help);
    EXPECT_EQ(f.code, 0) << help[0];
    EXPECT_NE(f.out.find("--plot"), std::string::npos) << f.out;
    EXPECT_NE(f.out.find("draws no pictures"), std::string::npos) << f.out;
  }
}

}  // namespace
}  // namespace kirveth
