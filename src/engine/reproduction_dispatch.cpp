// SPDX-License-Identifier: GPL-3.0-or-later
// The choice between the scalar and the AVX2 reproduction, made once and read per call.
#include <atomic>
#include <string_view>

#include "engine/reproduction.h"

namespace kirveth {
namespace {

using Implementation = void (*)(Series&);

void ChooseAndRun(Series& s);

// Starts at ChooseAndRun, which is a constant, so that a call made before any dynamic
// initialisation still finds a valid target. Series on several threads may race to make
// the first choice; they all store the same value.
std::atomic<Implementation> chosen{&ChooseAndRun};

Implementation ImplementationOf(ReproductionPath path) {
  return path == ReproductionPath::Avx2 && Avx2Available() ? &ReproductionAvx2
                                                           : &ReproductionScalar;
}

void ChooseAndRun(Series& s) {
  const Implementation impl = ImplementationOf(ReproductionPath::Avx2);
  Implementation expected = &ChooseAndRun;
  chosen.compare_exchange_strong(expected, impl, std::memory_order_relaxed);
  chosen.load(std::memory_order_relaxed)(s);
}

}  // namespace

#if defined(KIRVETH_HAVE_WASM_SIMD)
// The browser's SIMD build, which the page loads only where the browser runs WebAssembly
// SIMD: its vector path is that one.
void ReproductionAvx2(Series& s) { ReproductionWasmSimd(s); }
#elif !defined(KIRVETH_HAVE_AVX2)
// Built without the AVX2 reproduction: Avx2Available is false, so this is never chosen.
void ReproductionAvx2(Series& s) { ReproductionScalar(s); }
#endif

bool Avx2Available() {
  // The processor is asked once. __builtin_cpu_init makes the answer valid even when the
  // first question comes from another static initialiser.
#if defined(KIRVETH_HAVE_WASM_SIMD)
  return true;
#elif defined(KIRVETH_HAVE_AVX2)
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
  }();
  return available;
#else
  return false;
#endif
}

ReproductionPath SetReproductionPath(ReproductionPath path) {
  chosen.store(ImplementationOf(path), std::memory_order_relaxed);
  return CurrentReproductionPath();
}

bool ChooseReproductionPath(const char* setting) {
  const std::string_view name = setting ? setting : "";
  if (name == "scalar") {
    SetReproductionPath(ReproductionPath::Scalar);
    return true;
  }
  SetReproductionPath(ReproductionPath::Avx2);
  return name.empty() || name == "avx2";
}

ReproductionPath CurrentReproductionPath() {
  Implementation impl = chosen.load(std::memory_order_relaxed);
  if (impl == &ChooseAndRun) impl = ImplementationOf(ReproductionPath::Avx2);
  return impl == &ReproductionAvx2 ? ReproductionPath::Avx2 : ReproductionPath::Scalar;
}

void Reproduction(Series& s) { chosen.load(std::memory_order_relaxed)(s); }

}  // namespace kirveth
