// SPDX-License-Identifier: GPL-3.0-or-later
// Bakes the glyph table of the browser edition: every printable character at the given em
// heights, rasterised here by the desktop's own font code, written as C++ source that
// BakedFonts reads. The browser then draws every pixel of text as the desktop does.
//
//   kirveth_glyph_baker OUT.cpp EM...
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/baked_glyphs.h"
#include "kit/font.h"

using namespace kit::internal;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT.cpp EM...\n", argv[0]);
    return 2;
  }
  TtfFonts fonts;
  std::string error;
  if (!fonts.find(error)) {
    std::fprintf(stderr, "kirveth_glyph_baker: %s\n", error.c_str());
    return 1;
  }
  std::string out;
  out += "// Written by kirveth_glyph_baker from " + fonts.path() + "; do not edit.\n";
  out += "#include \"kit/baked_glyphs.h\"\n\nnamespace kit::internal::baked {\nnamespace {\n";
  std::vector<int> ems;
  for (int i = 2; i < argc; ++i) {
    const int em = std::atoi(argv[i]);
    Font* f = em > 0 ? fonts.get(em) : nullptr;
    if (!f) {
      std::fprintf(stderr, "kirveth_glyph_baker: no font of %s pixels\n", argv[i]);
      return 1;
    }
    ems.push_back(em);
    std::string glyphs, runs, coverage;
    std::uint32_t run_count = 0, coverage_count = 0;
    for (int c = kit::internal::baked::kFirst; c <= kit::internal::baked::kLast; ++c) {
      const Glyph& g = f->glyph(static_cast<unsigned char>(c));
      glyphs += "{" + std::to_string(g.advance) + "," + std::to_string(g.ox) + "," +
                std::to_string(g.oy) + "," + std::to_string(g.w) + "," + std::to_string(g.h) + "," +
                std::to_string(run_count) + "," + std::to_string(g.runs.size()) + "},\n";
      for (const Glyph::Run& r : g.runs) {
        runs += "{" + std::to_string(r.dx) + "," + std::to_string(r.dy) + "," +
                std::to_string(r.n) + "," + std::to_string(coverage_count + r.at) + "},";
        if (++run_count % 8 == 0) runs += "\n";
      }
      for (std::uint8_t a : g.coverage) {
        coverage += std::to_string(a) + ",";
        if (++coverage_count % 24 == 0) coverage += "\n";
      }
    }
    const std::string n = std::to_string(em);
    out += "const GlyphEntry glyphs" + n + "[] = {\n" + glyphs + "};\n";
    out += "const Run runs" + n + "[] = {\n" + runs + "};\n";
    out += "const std::uint8_t coverage" + n + "[] = {\n" + coverage + "};\n";
    out += "constexpr int height" + n + " = " + std::to_string(f->height()) + ";\n\n";
  }
  out += "}  // namespace\n\nconst Size kSizes[] = {\n";
  for (int em : ems) {
    const std::string n = std::to_string(em);
    out += "    {" + n + ", height" + n + ", glyphs" + n + ", runs" + n + ", coverage" + n + "},\n";
  }
  out += "};\nconst int kSizeCount = " + std::to_string(ems.size()) +
         ";\n\n}  // namespace kit::internal::baked\n";
  std::FILE* file = std::fopen(argv[1], "wb");
  if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "kirveth_glyph_baker: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
