// SPDX-License-Identifier: GPL-3.0-or-later
// The rules of the command line that kirveth and kirveth-batch share, on top of CLI11: the
// refusals CLI11 would word in its own terms, or would not make at all, said in the programs'
// own words.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "engine/random.h"
#include "engine/series.h"

namespace kirveth::cli {

// An option of one value given more than once is refused in the program's own words: CLI11
// is told to keep such repeats (it would refuse them in its words), and they are counted
// after parsing by RepeatedOption.
inline void KeepRepeats(CLI::App& app) {
  for (CLI::Option* option : app.get_options())
    if (option->get_items_expected_max() == 1)
      option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
}

inline std::optional<std::string> RepeatedOption(const CLI::App& app) {
  for (const CLI::Option* option : app.get_options())
    if (option->get_items_expected_max() == 1 && option->count() > 1)
      return option->get_name() + ": given " + std::to_string(option->count()) +
             " times; it takes one value";
  return std::nullopt;
}

// "--name=" with nothing after the sign: CLI11 would take the next argument as the value
// (`--runs= --json` made a file named --json), so such an argument is refused before parsing.
inline std::optional<std::string> EmptyAssignedValue(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg.size() > 3 && arg.substr(0, 2) == "--" && arg.back() == '=' &&
        arg.find('=') == arg.size() - 1)
      return std::string(arg.substr(0, arg.size() - 1)) + ": no value after '='";
  }
  return std::nullopt;
}

// An option that takes a value, followed by one of the program's option names: CLI11 would
// take that name as the value (`--runs --json` made a file named --json and dropped --json),
// so such an argument is refused before parsing. A value that begins with "--" can still be
// given as "--name=--value".
inline std::optional<std::string> OptionTakenAsValue(const CLI::App& app, int argc,
                                                     const char* const* argv) {
  auto named = [&](std::string_view arg) -> const CLI::Option* {
    if (arg.size() < 2 || arg[0] != '-') return nullptr;
    const std::string name(arg.substr(0, arg.find('=')));
    for (const CLI::Option* option : app.get_options())
      if (option->check_name(name)) return option;
    return nullptr;
  };
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    const CLI::Option* option = named(arg);
    if (option == nullptr || arg.find('=') != std::string_view::npos ||
        option->get_items_expected_min() < 1)
      continue;
    const std::string_view next = argv[i + 1];
    if (next == "--" || named(next) != nullptr)
      return std::string(arg) + ": no value given; '" + std::string(next) +
             "' after it is an option";
  }
  return std::nullopt;
}

// Both refusals above, made before parsing: an option whose value is not given where CLI11
// would take one anyway.
inline std::optional<std::string> ValueNotGiven(const CLI::App& app, int argc,
                                                const char* const* argv) {
  if (auto empty = EmptyAssignedValue(argc, argv)) return empty;
  return OptionTakenAsValue(app, argc, argv);
}

// --random and --engine as both programs read them: each a name of its list, and the counts
// engine only with the long source (the program's generator is the draws engine's). The
// refusal, or nothing with `source` and `choice` set; `counts_why` follows the refusal of the
// counts engine with the classic source.
inline std::optional<std::string> ReadSourceAndEngine(const std::string& random,
                                                      const std::string& engine,
                                                      RandomSource& source, EngineChoice& choice,
                                                      const std::string& counts_why = "") {
  const auto named_source = RandomSourceNamed(random);
  if (!named_source)
    return "--random: expected one of " + std::string(kRandomSourceNames) + ", got '" + random +
           "'";
  const auto named_engine = EngineChoiceNamed(engine);
  if (!named_engine)
    return "--engine: expected one of " + std::string(kEngineChoiceNames) + ", got '" + engine +
           "'";
  if (*named_engine == EngineChoice::Counts && *named_source != RandomSource::Xoshiro)
    return "--engine counts: only with --random xoshiro" + counts_why;
  source = *named_source;
  choice = *named_engine;
  return std::nullopt;
}

}  // namespace kirveth::cli
