// SPDX-License-Identifier: GPL-3.0-or-later
// Bakes the glyph table of the browser edition: every printable ASCII character, and every
// other character of the program's translated lines, at the given em heights, rasterised here
// by the desktop's own font code, written as C++ source that BakedFonts reads. The browser
// then draws every pixel of text as the desktop does.
//
//   kirveth_glyph_baker OUT.cpp EM... [--catalogs LANGUAGE.po...]
//
// The program's lines are the translations of the catalogs' messages that come from src/
// (a "#: src/..." reference); the page's own text needs no glyphs of ours.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "kit/baked_glyphs.h"
#include "kit/font.h"

using namespace kit::internal;

namespace {

// Adds the code points beyond ASCII of the translations of the program's messages in a
// catalog (a .po file, UTF-8) to `out`; false when the file cannot be read.
bool CatalogCharacters(const char* path, std::set<char32_t>& out) {
  std::ifstream in(path);
  if (!in) return false;
  bool program = false;      // the entry has a reference into src/
  bool translation = false;  // the lines being read are its msgstr
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      program = translation = false;
    } else if (line.rfind("#:", 0) == 0) {
      program = program || line.find(" src/") != std::string::npos;
    } else if (line.rfind("msgstr", 0) == 0) {
      translation = true;
    } else if (line[0] != '"') {
      translation = false;
    }
    if (!program || !translation) continue;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line.c_str()); *p;) {
      const char32_t c = next_code_point(p);
      if (c >= 160) out.insert(c);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT.cpp EM... [--catalogs LANGUAGE.po...]\n", argv[0]);
    return 2;
  }
  std::vector<const char*> sizes;
  std::set<char32_t> extra;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--catalogs") == 0) {
      for (++i; i < argc; ++i)
        if (!CatalogCharacters(argv[i], extra)) {
          std::fprintf(stderr, "kirveth_glyph_baker: cannot read %s\n", argv[i]);
          return 1;
        }
      break;
    }
    sizes.push_back(argv[i]);
  }
  std::vector<char32_t> codes;
  for (int c = kit::internal::baked::kFirst; c <= kit::internal::baked::kLast; ++c)
    codes.push_back(static_cast<char32_t>(c));
  codes.insert(codes.end(), extra.begin(), extra.end());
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
  for (const char* size : sizes) {
    const int em = std::atoi(size);
    Font* f = em > 0 ? fonts.get(em) : nullptr;
    if (!f) {
      std::fprintf(stderr, "kirveth_glyph_baker: no font of %s pixels\n", size);
      return 1;
    }
    ems.push_back(em);
    std::string glyphs, runs, coverage;
    std::uint32_t run_count = 0, coverage_count = 0;
    for (const char32_t c : codes) {
      const Glyph& g = f->glyph(c);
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
  out += "}  // namespace\n\nconst char32_t kExtra[] = {";
  for (const char32_t c : extra) out += std::to_string(static_cast<unsigned long>(c)) + ",";
  if (extra.empty()) out += "0";  // an array of no elements is not C++: a stand-in, not counted
  out += "};\nconst int kExtraCount = " + std::to_string(extra.size()) + ";\n\n";
  out += "const Size kSizes[] = {\n";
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
