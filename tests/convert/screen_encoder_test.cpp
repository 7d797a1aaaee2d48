// The screen form: its statements for a worked example, the canvas they
// paint when read back statement by statement, and the procedure writer
// reading art whole, laying it out and refusing what cannot be.
#include "convert/screen_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "canvas/art_layout.h"
#include "canvas/canvas.h"
#include "convert/prg_layout.h"
#include "convert/procedure_writer.h"
#include "convert/whole_art.h"
#include "tests/support/prg_evaluator.h"

namespace scrivlet {
namespace {

// Joins the batches in the order the encoder hands them over and returns the whole text. The
// lambda returns true so the encoder goes on, and a false result from Encode is reported without
// ending the caller.
std::string Encoded(const Canvas& canvas) {
  ScreenEncoder encoder;
  std::string lines;
  EXPECT_TRUE(encoder.Encode(canvas, [&lines](std::string_view batch) {
    lines += batch;
    return true;
  }));
  return lines;
}

// Cuts the text after each kPrgLineEnd and drops the line ends. The step of end + 2 relies on that
// line end being two bytes long. What remains at the end must be empty, so a last statement
// without its line end is reported rather than lost.
std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> lines;
  for (size_t end; (end = text.find(kPrgLineEnd)) != std::string_view::npos; text.remove_prefix(end + 2)) {
    lines.emplace_back(text.substr(0, end));
  }
  EXPECT_EQ(text, "") << "a last line without its line end";
  return lines;
}

TEST(ScreenEncoder, WorkedExample) {
  Canvas canvas(6, false);
  canvas.Put(0, 0, {'A', 0x1F});
  canvas.Put(0, 1, {'&', 0x1F});
  canvas.Put(0, 2, {'S', 0x1F});
  // 0xCE is background 4 with the 0x80 bit and foreground 6 with the 8 bit, which comes out below
  // as "GR+/R*". Together with the byte 7 beside it, it makes one statement of two CHR() calls.
  canvas.Put(0, 3, {'"', 0xCE});
  canvas.Put(0, 4, {7, 0xCE});
  // Row 1 gets no cell and row 2 only its last one. The statements must still paint the gaps, as
  // spaces in "W/N".
  canvas.Put(2, 5, {'x', 0x07});
  // The three painted rows leave nR at 2, so a cursor on row 3 needs the "nR += 1" before SetPos.
  canvas.SetCursor(3, 0);
  const std::vector<std::string> expected{
      "PARAMETERS nArtTop",
      "MEMVAR nArtTop",
      "LOCAL nRow := Row(), nCol := Col()",
      "LOCAL nR := IIF(ValType(nArtTop) == \"N\", -1 - nArtTop, -1)",
      "DispBegin() && 6 columns",
      "IF ++nR >= 0 .AND. nR <= MaxRow()",
      "DispOutAt(nR,0,\"A\"+CHR(38),\"W+/B\")",  // the name after CHR(38) starts a statement of its own
      "DispOutAt(nR,2,\"S\",\"W+/B\")",
      "DispOutAt(nR,3,CHR(34)+CHR(7),\"GR+/R*\")",
      "DispOutAt(nR,5,\" \",\"W/N\")",  // never drawn: a space on black
      "ENDIF",
      "IF ++nR >= 0 .AND. nR <= MaxRow()",
      "DispOutAt(nR,0,\"      \",\"W/N\")",
      "ENDIF",
      "IF ++nR >= 0 .AND. nR <= MaxRow()",
      "DispOutAt(nR,0,\"     x\",\"W/N\")",
      "ENDIF",
      "nR += 1",
      "IF nR >= 0 .AND. nR <= MaxRow()",
      "SetPos(nR,0)",
      "ELSE",
      "SetPos(nRow,nCol)",
      "ENDIF",
      "DispEnd()",
  };
  EXPECT_EQ(Split(Encoded(canvas)), expected);
}

// ---------------------------------------------------------------- read back

// The screen a procedure's statements paint, read the way the runtimes run
// them, strictly: only the statements the form uses, the texts as the `??`
// form writes them (never `&` before a name once folded).
struct Painted {
  // One row for each "IF ++nR" line read, each as wide as the canvas.
  std::vector<std::vector<ArtCell>> rows;
  // Stays -1 when no SetPos(nR, line is read, which no cursor of a canvas made here matches.
  int cursor_row = -1;
  int cursor_column = -1;
  // Empty while nothing is wrong. A later fault replaces an earlier one.
  std::string error;
};

// Turns a colour string back into an attribute byte. A name's place in kNames is its colour
// number, "+" adds 8 and "*" adds 0x80: "GR+/R*" gives 6 | 8 | 4 << 4 | 0x80, which is 0xCE.
uint8_t AttributeOf(std::string_view colour, std::string& error) {
  static constexpr std::array<std::string_view, 8> kNames = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};
  const size_t slash = colour.find('/');
  std::string_view foreground = colour.substr(0, slash);
  // Without a slash the background is empty, which matches no name and so ends up as an error.
  std::string_view background = slash == std::string_view::npos ? "" : colour.substr(slash + 1);
  int attribute = 0;
  if (foreground.ends_with('+')) attribute |= 8, foreground.remove_suffix(1);
  if (background.ends_with('*')) attribute |= 0x80, background.remove_suffix(1);
  const auto index = [&](std::string_view name) {
    for (size_t i = 0; i < kNames.size(); ++i)
      if (kNames[i] == name) return static_cast<int>(i);
    error = "no colour \"" + std::string(colour) + "\"";
    return 0;
  };
  return static_cast<uint8_t>(attribute | index(foreground) | index(background) << 4);
}

// Follows the statements with `row` in the place of nR and takes every IF as true, as if the
// screen had room for all rows. The opening LOCAL lines, ENDIF and SetPos(nRow,nCol) match no
// branch and change nothing.
Painted ReadBack(const std::string& lines, int width) {
  Painted painted;
  int row = -1;
  for (const std::string& line : Split(lines)) {
    if (line.size() > LineEncoder::kLongestLine) painted.error = "a line of " + std::to_string(line.size());
    if (line == "IF ++nR >= 0 .AND. nR <= MaxRow()") {
      // Cells start as {0, 0}, not as the space on black of an undrawn cell, so a cell that no
      // statement paints shows up in the comparison with the canvas.
      painted.rows.emplace_back(static_cast<size_t>(width), ArtCell{0, 0});
      ++row;
    } else if (line.starts_with("DispOutAt(nR,")) {
      const size_t comma = line.find(',', 13);
      // The search runs from the right because the text may itself hold a comma followed by a
      // quote, while the colour cannot.
      const size_t colour = line.rfind(",\"");
      const int column = std::stoi(line.substr(13, comma - 13));
      const PrgStatementEvaluation text = EvaluatePrgStatement("?? " + line.substr(comma + 1, colour - comma - 1));
      // The 4 covers the comma and quote before the colour and the quote and bracket after it.
      const uint8_t attribute = AttributeOf(line.substr(colour + 2, line.size() - colour - 4), painted.error);
      if (!text.ok) painted.error = line + ": " + text.error;
      if (row < 0 || !text.ok || !line.ends_with("\")")) return painted;
      for (size_t i = 0; i < text.bytes.size(); ++i) {
        // at() throws when a text runs past the row's width, so an overlong statement fails the
        // test instead of writing outside the row.
        painted.rows[static_cast<size_t>(row)].at(static_cast<size_t>(column) + i) =
            ArtCell{static_cast<uint8_t>(text.bytes[i]), attribute};
      }
    } else if (line.starts_with("nR += ") || line.starts_with("nR -= ")) {
      // Moves the row without adding one, since these statements only bring nR to the cursor's
      // row. Character 3 is the sign and the number starts at 6.
      row += (line[3] == '+' ? 1 : -1) * std::stoi(line.substr(6));
    } else if (line.starts_with("SetPos(nR,")) {
      painted.cursor_row = row;
      // stoi stops at the closing bracket. The comma in the prefix keeps SetPos(nRow,nCol) out of
      // this branch.
      painted.cursor_column = std::stoi(line.substr(10));
    }
  }
  return painted;
}

// Runs of one colour of every length, `&` before names, quotes and control
// bytes among glyphs, rows left undrawn, at widths around the screen's.
Canvas RandomCanvas(uint32_t seed, int width) {
  std::mt19937 random(seed);
  Canvas canvas(width, seed % 2 == 0);
  const int rows = 1 + static_cast<int>(random() % 12);
  uint8_t attribute = 0x07;
  static constexpr std::string_view kCharacters = "&&&\"SxA_a 1\x01\x07\x1f\xb0\xdb\x80\xff";
  for (int row = 0; row < rows; ++row) {
    // A row passed over here gets no Put at all, which tests the filling of undrawn rows.
    if (random() % 5 == 0) continue;
    for (int column = 0; column < width; ++column) {
      // The colour changes at about one cell in twelve and carries over from row to row, so runs
      // of many lengths arise.
      if (random() % 12 == 0) attribute = static_cast<uint8_t>(random());
      canvas.Put(row, column, {static_cast<uint8_t>(kCharacters[random() % kCharacters.size()]), attribute});
    }
  }
  // The cursor row goes up to 14 while the art has at most 12 rows, so the cursor can also lie
  // below the art.
  canvas.SetCursor(static_cast<int>(random() % 15), static_cast<int>(random() % static_cast<uint32_t>(width)));
  return canvas;
}

TEST(ScreenEncoder, StatementsPaintEveryCellOfTheCanvasAndNoMore) {
  for (const int width : {1, 2, 79, 80, 81, 1000}) {
    for (uint32_t seed = 0; seed < 40; ++seed) {
      const Canvas canvas = RandomCanvas(seed, width);
      const Painted painted = ReadBack(Encoded(canvas), width);
      // Checked before the cells, because after a fault ReadBack may have stopped partway and its
      // rows mean little.
      ASSERT_EQ(painted.error, "") << "width " << width << ", seed " << seed;
      ASSERT_EQ(painted.rows.size(), static_cast<size_t>(canvas.rows())) << "width " << width << ", seed " << seed;
      for (int row = 0; row < canvas.rows(); ++row) {
        for (int column = 0; column < width; ++column) {
          ASSERT_EQ(painted.rows[static_cast<size_t>(row)][static_cast<size_t>(column)], canvas.at(row, column))
              << "row " << row << ", column " << column << ", width " << width << ", seed " << seed;
        }
      }
      EXPECT_EQ(painted.cursor_row, canvas.cursor_row()) << "width " << width << ", seed " << seed;
      EXPECT_EQ(painted.cursor_column, canvas.cursor_column()) << "width " << width << ", seed " << seed;
    }
  }
}

// Statements end as the `??` form's do, as soon as the line is longer than
// 75 characters: a full row of plain text takes as few as that allows.
TEST(ScreenEncoder, StatementsEndByTheLengthRule) {
  Canvas canvas(1000, false);
  for (int column = 0; column < 1000; ++column) canvas.Put(0, column, {'A', 0x07});
  std::vector<size_t> lengths;
  for (const std::string& line : Split(Encoded(canvas))) {
    if (line.starts_with("DispOutAt(")) lengths.push_back(line.size());
  }
  ASSERT_GT(lengths.size(), 1u);
  // With the column 0 and "W/N", everything around the text takes 24 characters, so 52 letters
  // make 76, the first length over 75. A longer column number leaves room for fewer letters. The
  // last statement holds what is left and may be shorter.
  for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 76u) << "statement " << i;
  EXPECT_LE(lengths.back(), 76u);
}

// ---------------------------------------------------------------- the writer

class Blocks : public ByteSource {
 public:
  // `size` bytes of `fill` in blocks of `block`, `ending` last.
  Blocks(uint64_t size, char fill, std::string ending, size_t block = 256 * 1024)
      : size_(size), ending_(std::move(ending)), block_(block, fill) {}
  // Hands out the fill first, then the ending as one block however long it is, then empty blocks,
  // which mark the end of the input. With a size of 100 and blocks of 7 that is fourteen full
  // blocks and one of 2. The views point into this object, so it must outlive their use.
  bool ReadBlock(std::string_view& block, FileError&) override {
    if (done_ < size_) {
      block = std::string_view(block_).substr(0, static_cast<size_t>(std::min<uint64_t>(block_.size(), size_ - done_)));
      done_ += block.size();
    } else {
      block = ending_left_ ? std::string_view(ending_) : std::string_view();
      ending_left_ = false;
    }
    return true;
  }
  const std::string& name() const override { return name_; }

 private:
  uint64_t size_;
  uint64_t done_ = 0;
  std::string ending_;
  bool ending_left_ = true;
  // The same buffer is handed out again and again, so an input of over 64 MiB costs no more memory
  // than one block.
  std::string block_;
  std::string name_ = "ART.ANS";
};

struct Sink : ByteSink {
  bool Write(std::string_view more, FileError&) override {
    bytes.append(more);
    return true;
  }
  // Sets the flag and returns true in one step. The flag tells a completed output from one that
  // was merely written to.
  bool Finish(FileError&) override { return finished = true; }
  std::string bytes;
  bool finished = false;
};

// Builds a 128-byte record: 7 + 87 bytes come first, so the two 0x01 bytes are at 94 and 95 and
// the width at 96 and 97, low byte first. A width of 40 is stored as 0x28 0x00.
std::string SauceFor(int width) {
  std::string record = "SAUCE00" + std::string(35 + 20 + 20 + 8 + 4, ' ');
  record += "\x01\x01";
  record += static_cast<char>(width & 0xFF);
  record += static_cast<char>(width >> 8);
  record += std::string(128 - record.size(), '\0');
  return record;
}

// SAUCE is at the file's end, after a trailer longer than a record and its
// comments: the width it gives is the canvas's, read in blocks.
TEST(ScreenFormWriter, ReadsTheArtWholeAndLaysItOutWithItsRecord) {
  const std::string ending = std::string(1, '\x1a') + std::string(100000, 'T') + SauceFor(40);
  Blocks input(100, 'x', ending, 7);
  Sink output;
  ProcedureRequest request{input, std::nullopt, "* head", "RETURN", output, nullptr};
  request.form = ProcedureForm::kScreen;
  const std::optional<FileError> failure = ProcedureWriter().Write(request);
  ASSERT_FALSE(failure) << failure->Describe();
  ASSERT_TRUE(output.finished);
  Canvas canvas(40, false);
  // At 40 columns the 100 letters fill two rows and 20 cells of a third, which leaves the cursor
  // at row 2, column 20.
  for (int i = 0; i < 100; ++i) canvas.Put(i / 40, i % 40, {'x', 0x07});
  canvas.SetCursor(2, 20);
  std::string expected;
  AppendPrgOpening(expected, "* head");
  expected += Encoded(canvas);
  AppendPrgClosing(expected, "RETURN");
  EXPECT_EQ(output.bytes, expected);
}

TEST(ScreenFormWriter, WidthAskedForOverridesTheRecord) {
  Blocks input(10, 'x', "\x1a" + SauceFor(40));
  Sink output;
  const LayoutOptions columns{3, std::nullopt};
  ProcedureRequest request{input, std::nullopt, "*", "RETURN", output, nullptr};
  request.form = ProcedureForm::kScreen;
  // The request holds a pointer, so `columns` must live until Write returns.
  request.layout = &columns;
  const std::optional<FileError> failure = ProcedureWriter().Write(request);
  ASSERT_FALSE(failure) << failure->Describe();
  // The line ends and ENDIF around the statement show that "xxx" is the whole row. At the record's
  // 40 columns all ten letters would stand in one row.
  EXPECT_NE(output.bytes.find("\r\nDispOutAt(nR,0,\"xxx\",\"W/N\")\r\nENDIF\r\n"), std::string::npos) << output.bytes;
}

// Art the layout refuses, or longer than it takes, fails before anything is
// written, with the reason.
TEST(ScreenFormWriter, ArtTooLargeIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    uint64_t size;
    char fill;
    std::string ending;
    std::string reason_starts;
  };
  for (const Case& c : {Case{"rows", 40000, '\n', "x", "the art is taller than 32767 rows"},
                        Case{"bytes", kMaxArtBytes + 1, 'x', "\x1a", "the art is over 64 MiB"}}) {
    Blocks input(c.size, c.fill, c.ending);
    Sink output;
    ProcedureRequest request{input, std::nullopt, "* head", "RETURN", output, nullptr};
    request.form = ProcedureForm::kScreen;
    const std::optional<FileError> failure = ProcedureWriter().Write(request);
    ASSERT_TRUE(failure) << c.name;
    // Even the header must be missing, so the layout has to succeed before the opening is written.
    EXPECT_EQ(output.bytes, "") << c.name;
    EXPECT_FALSE(output.finished) << c.name;
    EXPECT_EQ(failure->operation, "lay out") << c.name;
    EXPECT_TRUE(failure->detail.starts_with(c.reason_starts)) << c.name << ": " << failure->detail;
  }
}

// Whatever follows the end mark, only a record's worth of it is kept.
TEST(WholeArt, KeepsTheArtAndTheLastBytesAfterItsEndMark) {
  Blocks input(5000, 'a', "\x1a" + std::string(3u << 20, 't') + SauceFor(100));
  std::string file;
  FileError error;
  ASSERT_TRUE(ReadWholeArt(input, file, nullptr, error)) << error.Describe();
  EXPECT_EQ(file.substr(0, 5001), std::string(5000, 'a') + "\x1a");
  // After the 5000 letters and the end mark, the tail kept is the difference between the two
  // limits less one byte for the mark. The trailer of over 3 MiB is longer than that, so its
  // beginning is dropped and the record at its end stays.
  EXPECT_EQ(file.size(), 5001 + kMaxArtFileBytes - kMaxArtBytes - 1);
  EXPECT_TRUE(file.ends_with(SauceFor(100)));
}

}  // namespace
}  // namespace scrivlet
