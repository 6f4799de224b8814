// kirveth-batch's pictures as a user asks for them, in a build that draws them.
#include <gtest/gtest.h>

#include "batch/batch_command.h"

namespace kirveth {
namespace {

using cmd::Finished;
using cmd::RunCommand;
using cmd::Slurp;
using cmd::TempDir;

// A picture in each format, from a sweep and from one point; an SVG that xmllint reads.
TEST(Pictures, EachFormatFromTheFileName) {
  TempDir dir;
  for (const char* name : {"sweep.svg", "sweep.png", "sweep.pdf"}) {
    const Finished f = Batch({"--seed", "1", "--generations", "5000", "--deviations", "1,2",
                              "4,8", "--plot", dir / name});
    EXPECT_EQ(f.code, 0) << f.err;
  }
  const Finished one = Batch({"--seed", "1", "--generations", "20000", "--plot", dir / "one.svg"});
  EXPECT_EQ(one.code, 0) << one.err;
  for (const char* svg : {"sweep.svg", "one.svg"}) {
    const Finished lint = RunCommand({"/usr/bin/xmllint", "--noout", dir / svg});
    EXPECT_EQ(lint.code, 0) << svg << ": " << lint.err;
  }
  EXPECT_EQ(Slurp(dir / "sweep.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(Slurp(dir / "sweep.pdf").substr(0, 5), "%PDF-");
  // The histograms differ from the sweep's picture: a single point draws its run lengths.
  EXPECT_NE(Slurp(dir / "one.svg").size(), Slurp(dir / "sweep.svg").size());
}

}  // namespace
}  // namespace kirveth
