// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures in a build without them (KIRVETH_PICTURES=OFF), which links no Cairo: every
// picture is refused by its name, when the options are read, so that no series runs and no
// file is made for a picture that cannot be drawn.
#include "batch/figures.h"

namespace kirveth::batch {
namespace {

std::string Refusal(const std::string& option) {
  return option +
         ": this kirveth-batch was built without pictures (Cairo); configure it "
         "with -DKIRVETH_PICTURES=ON to draw them";
}

}  // namespace

bool DrawsPictures() { return false; }

std::optional<std::string> CheckPicture(const std::string& option, const std::string&) {
  return Refusal(option);
}

std::optional<std::string> DrawRun(const std::string&, std::FILE*, const RunPlan&,
                                   const std::vector<Point>&, const Results&, const PictureStyle&) {
  return Refusal("--plot");
}

}  // namespace kirveth::batch
