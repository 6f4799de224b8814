// SPDX-License-Identifier: GPL-3.0-or-later
// A CSV file of the programs (the per-run and the per-point files) read by its header: every
// field is looked up by its column's name, so that a column added or moved changes no test
// that does not read it. The files' fields hold no commas and no quotes.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class Csv {
 public:
  // One row; a field by its column's name.
  class Row {
   public:
    Row(const Csv& csv, std::size_t index) : csv_(&csv), index_(index) {}
    // The field under `column`; a test failure, and an empty field, where there is no such
    // column.
    const std::string& operator[](std::string_view column) const {
      return csv_->rows_[index_][csv_->Column(column)];
    }
    // The row as the file has it, for messages.
    const std::string& line() const { return csv_->lines_[index_]; }

   private:
    const Csv* csv_;
    std::size_t index_;
  };

  // The text of a file: a header line, then the rows, each line ended by "\n". A row whose
  // field count is not the header's is a test failure (and is kept, filled or cut to it).
  explicit Csv(std::string_view text) {
    std::vector<std::vector<std::string>> lines;
    for (std::size_t from = 0; from < text.size();) {
      std::size_t end = text.find('\n', from);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view line = text.substr(from, end - from);
      if (columns_.empty()) {
        columns_ = Split(line);
      } else {
        lines_.emplace_back(line);
        rows_.push_back(Split(line));
        EXPECT_EQ(rows_.back().size(), columns_.size())
            << "a row of " << rows_.back().size() << " fields under " << columns_.size()
            << " columns: " << line;
        rows_.back().resize(columns_.size() + 1);  // the last one: the empty field of Column
      }
      from = end + 1;
    }
    EXPECT_FALSE(columns_.empty()) << "no header";
  }

  const std::vector<std::string>& columns() const { return columns_; }
  std::size_t size() const { return rows_.size(); }
  Row operator[](std::size_t i) const { return Row(*this, i); }

  // The rows in order, for a range-for over a Csv that outlives them (not a temporary one).
  std::vector<Row> rows() const& {
    std::vector<Row> all;
    for (std::size_t i = 0; i < rows_.size(); ++i) all.emplace_back(*this, i);
    return all;
  }
  std::vector<Row> rows() const&& = delete;

 private:
  static std::vector<std::string> Split(std::string_view line) {
    std::vector<std::string> fields(1);
    for (const char c : line) {
      if (c == ',')
        fields.emplace_back();
      else
        fields.back().push_back(c);
    }
    return fields;
  }

  // The index of a column; past the last column (an empty field) where there is none.
  std::size_t Column(std::string_view name) const {
    for (std::size_t i = 0; i < columns_.size(); ++i)
      if (columns_[i] == name) return i;
    ADD_FAILURE() << "no column '" << name << "' in the header";
    return columns_.size();
  }

  std::vector<std::string> columns_;
  std::vector<std::string> lines_;
  std::vector<std::vector<std::string>> rows_;
};
