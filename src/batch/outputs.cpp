// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/outputs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iomanip>
#include <iostream>

#include "batch/csv_output.h"
#include "batch/figures.h"
#include "batch/json_output.h"
#include "batch/signals.h"
#include "batch/stop.h"
#include "batch/text_output.h"

namespace kirveth::batch {

// Puts a finished run's results out, files first and then the text or JSON on standard output, and
// turns what went wrong into an exit code. Products::Write fills the per-point file and the
// picture, has PublishOutputs name them with the run's other files, and prints through
// PrintResults. A failure gives 1, a refusal 2 and an interrupt 128 plus the signal. Finish comes
// last, since it reads the state that PrintResults leaves in std::cout.
int Refuse(const std::string& message, const char* who) {
  std::cerr << who << ": " << message << "\n";
  return 2;
}

bool PrintResults(const std::function<void(std::ostream&)>& print) {
  // The buffer below writes straight to the descriptor, so text still held by std::cout would
  // otherwise come out after the results.
  std::cout.flush();
  DescriptorOutput buffer(STDOUT_FILENO, &StopFlag());
  std::ostream out(&buffer);
  // Without this mask operator<< swallows an exception thrown inside the buffer and only sets
  // badbit; with it the exception is rethrown and reaches the handlers below.
  out.exceptions(std::ios::badbit);
  try {
    print(out);
    out.flush();
  } catch (const Interrupted&) {
    return false;
  } catch (const std::ios_base::failure&) {
    std::cout.setstate(std::ios::badbit);
  }
  return !StopFlag().load();  // a write cut short by the signal
}

int Products::Write(const RunPlan& plan, const std::vector<Point>& pts, const Results& results,
                    bool json, const char* who) {
  int code = 0;
  auto fail = [&](const std::string& message) {
    std::cerr << who << ": " << message << "\n";
    code = 1;
  };
  // An interrupt between the outputs or while the results are printed ends the writing
  // there, the files not yet complete dropped.
  auto interrupted = [&] {
    if (!StopFlag().load()) return false;
    points.Abandon();
    plot.Abandon();
    for (const Output& o : with) o.file->Abandon();
    std::cerr << who << ": interrupted; the results are cut short\n";
    code = 128 + StopSignal();
    return true;
  };
  if (points.file()) {
    WritePointsCsv(points.file(), plan, pts, results);
    if (interrupted()) return code;
  }
  if (plot.file()) {
    if (auto e = DrawRun(plot.path(), plot.file(), plan, pts, results, {residuals, log_y})) {
      fail("cannot draw the picture '" + plot.path() + "': " + *e);
      plot.Abandon();
    }
  }
  if (interrupted()) return code;
  std::vector<Output> outputs;
  for (const Output& o : with)
    if (o.file->file()) outputs.push_back(o);
  if (points.file()) outputs.push_back({&points, "the per-point file"});
  if (plot.file()) outputs.push_back({&plot, "the picture"});
  // The larger code is kept, so the 1 of a picture that could not be drawn survives when the other
  // files take their names.
  code = std::max(code, PublishOutputs(outputs, who));
  if (interrupted()) return code;
  PrintResults([&](std::ostream& out) {
    if (json) {
      out << std::setw(2) << ToJson(plan, pts, results, &StopFlag()) << "\n";  // as dump(2)
    } else {
      PrintText(out, plan, pts, results);
    }
  });
  // PrintResults' answer is not needed above: this reads the flag again, and an interrupt during
  // printing replaces a 0 or 1 with 128 plus the signal, 130 for SIGINT.
  interrupted();
  return code;
}

int PublishOutputs(const std::vector<Output>& outputs, const char* who) {
  std::vector<NewFile*> files;
  std::vector<std::string> what;
  for (const Output& o : outputs) {
    files.push_back(o.file);
    what.push_back(o.what);
  }
  int code = 0;
  for (const Published& p : PublishTogether(files, what))
    if (!p.message.empty()) {
      std::cerr << who << ": " << p.message << "\n";
      code = 1;
    }
  return code;
}

int Finish(const char* who, int code) {
  if (code >= 128) return code;  // interrupted, and said so
  std::cout.flush();
  if (!std::cout) {
    std::cerr << who << ": cannot write the results to standard output\n";
    return 1;
  }
  return code;
}

int AnswerWritten() {
  // Cleared so that an error left by an earlier call is not given as the reason; if it stays 0,
  // the message names none.
  errno = 0;
  std::cout.flush();
  if (std::cout) return 0;
  const int error = errno;
  std::cerr << "kirveth-batch: cannot write to standard output"
            << (error ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
  return 1;
}

}  // namespace kirveth::batch
