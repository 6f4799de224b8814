// SPDX-License-Identifier: GPL-3.0-or-later
// The program's introduction as the dialogue shows it, line by line, for the tests that
// check the screen's text or the transcript on standard output.
#pragma once

#include <string>

inline const std::string kIntroduction =
    "     Genotypes may differ in fitness.  Population size fluctuates but\n"
    "explosions are precluded by a limit on the number of nesting sites.\n"
    "Mating is random.  Family size is Poisson, with expected value the\n"
    "product of parental fertilities, which are proportional to fitnesses.\n"
    "     Initially there is a single A1.  This situation is reintroduced\n"
    "whenever A1 'takes over' or 'dies out' or population size hits 0.\n"
    "     The first panel will show the course of evolution for an\n"
    "infinite population with the same initial A1 proportion and fitnesses.\n";
