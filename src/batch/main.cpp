// SPDX-License-Identifier: GPL-3.0-or-later
// kirveth-batch: series of the simulation without a window.
#include <iostream>
#include <new>
#include <system_error>

#include "batch/commands.h"
#include "batch/options.h"
#include "batch/outputs.h"
#include "batch/reserve.h"
#include "cli/reproduction_setting.h"
#include "files/new_file.h"

int main(int argc, char** argv) {
  using namespace kirveth;
  using namespace kirveth::batch;
  HoldMemoryInReserve();
  // Memory that runs out is said, and the scratch files go with the objects that hold them.
  try {
    const Parsed parsed = ParseOptions(argc, argv, std::cout, std::cerr);
    if (parsed.merge) return Merge(*parsed.merge);
    if (!parsed.options) return parsed.exit_code == 0 ? AnswerWritten() : parsed.exit_code;
    cli::ChooseReproductionFromEnvironment("kirveth-batch");
    return Run(*parsed.options);
  } catch (const std::bad_alloc&) {
    RemoveScratchFiles();
    std::cerr << "kirveth-batch: not enough memory\n";
    return 1;
  } catch (const std::system_error& e) {  // a thread or lock the system refused
    RemoveScratchFiles();
    std::cerr << "kirveth-batch: " << e.what() << "\n";
    return 1;
  }
}
