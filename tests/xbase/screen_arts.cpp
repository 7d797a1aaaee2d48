/*
 * Builds the test inputs as strings of ANSI art bytes, each paired with the label a failure is
 * reported under. Some arts sweep one feature over the attributes or columns, some are short fixed
 * cases, and others are random but repeat for the same seed. No function here holds expected
 * cells, so an art can change without a second table to update. Art that needs a width other than
 * 80, or iCE colours, ends with a 26 and the SAUCE record, which must stay its last bytes.
 */
#include "tests/xbase/screen_arts.h"

#include <iterator>
#include <random>

#include "tools/art_generator.h"

namespace scrivlet::xbase {
namespace {

// ANSI colour numbers are RGB from bit 0; the PC's are BGR.
int AnsiColour(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

bool Drawn(int byte) { return byte != '\r' && byte != '\n' && byte != '\t' && byte != 27 && byte != 26; }

// The leading 0 resets everything, so a sequence means the same whatever came before it. Attribute
// 0x9E gives ESC[0;1;5;33;44m: bit 3 is bold, bit 7 is blink, colour 6 becomes ANSI 3 and
// background 1 becomes ANSI 4.
std::string Sgr(int attribute) {
  std::string sgr = "\x1b[0";
  if ((attribute & 8) != 0) sgr += ";1";
  if ((attribute & 0x80) != 0) sgr += ";5";
  sgr += ";3" + std::to_string(AnsiColour(attribute & 7)) + ";4" + std::to_string(AnsiColour((attribute >> 4) & 7));
  return sgr + "m";
}

}  // namespace

std::string SauceRecord(int width, bool ice) {
  // The pieces must add up to exactly 128 bytes, since the fields are found by position: 7 + 75 +
  // 8 + 4 + 2 + 2 + 6 + 1 + 1 + 22.
  std::string record = "SAUCE00";
  record += std::string(35 + 20 + 20, ' ') + "20261225";
  record += std::string(4, '\0');  // file size: not needed
  record += '\x01';                // a character file
  record += '\x01';                // ANSI
  // Low byte first: a width of 1000 (0x03E8) is stored as E8 03.
  record += static_cast<char>(width & 0xFF);
  record += static_cast<char>(width >> 8);  // TInfo1: the width
  record += std::string(6, '\0');           // TInfo2-4
  record += '\0';                           // no comment lines
  record += ice ? '\x01' : '\0';
  record += std::string(22, '\0');
  return record;
}

ArtCase EveryCharacterInEveryColour() {
  std::string art;
  // The counter is not reset between attributes. The 256 runs of 10 make 2560 glyphs, which go
  // through the 251 drawn bytes ten times and start an eleventh.
  int character = 0;
  for (int attribute = 0; attribute < 256; ++attribute) {
    art += Sgr(attribute);
    for (int i = 0; i < 10; ++i) {
      while (!Drawn(character % 256)) ++character;
      art += static_cast<char>(character++ % 256);
    }
  }
  return {"every character in every colour", art};
}

std::vector<ArtCase> AmpersandsAndQuotesAtEveryColumn() {
  std::vector<ArtCase> cases;
  for (const std::string& name : kMacroNames) {
    std::string same_colour, colour_change;
    // Going on to 81 puts the text past an 80-column row's end too, so the wrap is met before,
    // inside and after it.
    for (size_t column = 0; column <= 81; ++column) {
      same_colour += "\x1b[0;33;44m" + Filler(column) + "&" + name + " tail\r\n";
      // The bold between the & and the name parts them into two colour runs. The 0 that opens each
      // line clears the bold left by the line before; without it only the first line would change
      // colour there.
      colour_change += "\x1b[0;33m" + Filler(column) + "&\x1b[1m" + name + " tail\r\n";
    }
    cases.push_back({"&" + name + " at every column in one colour", same_colour});
    cases.push_back({"&" + name + " at every column with a colour change after the &", colour_change});
  }
  std::string quotes, controls, forms;
  for (size_t column = 0; column <= 81; ++column) {
    quotes += Filler(column) + "\"\"S\"" + "\r\n";
    controls += Filler(column) + "\x01\x02\x03\x07\x08\x0b\x0c\x0e\x1f\x7f" + "S\r\n";
  }
  cases.push_back({"double quotes at every column", quotes});
  cases.push_back({"control bytes at every column", controls});
  for (const ArtCase& form : AmpersandBeforeNames()) forms += form.art + "\r\n";
  cases.push_back({"the ampersand forms art holds", forms});
  return cases;
}

// Each piece draws its choices from one generator, so adding, removing or moving a pick() call
// changes all the art after it for every seed.
ArtCase LayoutRulesArt(uint32_t seed, int width, bool ice) {
  std::mt19937 random(seed);
  const auto pick = [&random](uint32_t bound) { return random() % bound; };
  // One number in three is left out, so the sequence falls back on its default; the others run
  // from 0 to bound - 1.
  const auto number = [&](uint32_t bound) { return pick(3) == 0 ? std::string() : std::to_string(pick(bound)); };
  static constexpr std::string_view kFinals = "HfABCDsuJmKhlptxZ";
  // 0, 1, 5 and 7 are listed twice, which makes each of them twice as likely as any other code.
  static constexpr int kSgrCodes[] = {0,  1,  5,  7,  27, 22, 25, 39, 49, 30, 31,  32,  33, 34, 35, 36, 37,
                                      40, 41, 42, 43, 44, 45, 46, 47, 90, 97, 100, 107, 1,  5,  7,  0};
  std::string art;
  for (int piece = 0; piece < 900; ++piece) {
    // Values 6 to 11 reach the default, so about half the pieces are text for the sequences to
    // move and colour.
    switch (pick(12)) {
      case 0:
      case 1: {  // colours, one to four numbers, some empty
        art += "\x1b[";
        // A count of 0 gives the bare ESC[m, and a skipped number leaves its semicolon, as in
        // ESC[1;;31m.
        const uint32_t count = pick(5);
        for (uint32_t i = 0; i < count; ++i) {
          if (i != 0) art += ';';
          if (pick(8) != 0) art += std::to_string(kSgrCodes[pick(sizeof kSgrCodes / sizeof kSgrCodes[0])]);
        }
        art += 'm';
        break;
      }
      case 2: {  // a cursor sequence, numbers missing, 0 or large
        art += "\x1b[" + number(30);
        // The second number can pass the width by up to 19, so moves beyond the last column occur.
        if (pick(2) == 0) art += ";" + number(width + 20);
        art += kFinals[pick(kFinals.size())];
        break;
      }
      case 3:  // 256-colour and 24-bit colours
        switch (pick(4)) {
          case 0:
            art += "\x1b[38;5;" + std::to_string(pick(256)) + "m";
            break;
          case 1:
            art += "\x1b[48;2;" + std::to_string(pick(256)) + ";" + std::to_string(pick(256)) + ";" +
                   std::to_string(pick(256)) + "m";
            break;
          default:
            art += "\x1b[" + std::to_string(pick(2)) + ";" + std::to_string(pick(256)) + ";" +
                   std::to_string(pick(256)) + ";" + std::to_string(pick(256)) + "t";
        }
        break;
      case 4: {  // line ends, a TAB, a lone ESC, a sequence that never ends, now and then a clear
        static constexpr std::string_view kBreaks[] = {"\r\n", "\n", "\r", "\t", "\x1bQ", "\x1b[12345678901234567"};
        // A clear wipes what earlier pieces drew, so it is rare: 900 pieces / 12 / 40 is about two
        // an art.
        art += pick(40) == 0 ? std::string_view("\x1b[2J") : kBreaks[pick(std::size(kBreaks))];
        break;
      }
      case 5: {  // control bytes drawn as glyphs
        const int byte = static_cast<int>(pick(32));
        // Bytes that act on the layout are dropped and the piece stays empty; a 26 here would come
        // before the one that introduces the record.
        if (Drawn(byte)) art += static_cast<char>(byte);
        break;
      }
      default: {  // text and glyphs, `&` and quotes among them
        const uint32_t length = 1 + pick(30);
        for (uint32_t i = 0; i < length; ++i) {
          const uint32_t kind = pick(20);
          art += kind == 0   ? '&'
                 : kind == 1 ? '"'
                 : kind < 8  ? static_cast<char>(0xB0 + pick(0x30))
                             : static_cast<char>('A' + pick(26));
        }
      }
    }
  }
  // Plain 80-column art gets no record, so the defaults are tested as well.
  if (width != 80 || ice) art += "\x1a" + SauceRecord(width, ice);
  return {
      "layout rules, seed " + std::to_string(seed) + ", " + std::to_string(width) + " columns" + (ice ? ", iCE" : ""),
      art};
}

ArtCase TallArt(int rows) {
  std::string generated;
  // Asks for 200 bytes a row, 200,000 for 1000 rows, and the loop below keeps the first `rows`
  // lines.
  ArtGenerator(7).AppendAtLeast(generated, static_cast<size_t>(rows) * 200);
  std::string art;
  int lines = 0;
  for (size_t at = 0; at < generated.size() && lines < rows;) {
    const size_t end = generated.find("\r\n", at);
    // The opening erased below is 4 + 6 = 10 bytes long, and the search repeats because a line can
    // hold more than one.
    std::string line = generated.substr(at, end - at);
    // The piece openings clear the screen and go home; without them the art grows a row a line.
    for (size_t clear; (clear = line.find("\x1b[2J\x1b[1;1H")) != std::string::npos;) line.erase(clear, 10);
    art += line + "\r\n";
    ++lines;
    at = end + 2;
  }
  return {std::to_string(rows) + " rows of art-like lines", art};
}

// The 90 glyphs at 100 columns leave the cursor beyond an 80-column screen, so PaintedCase expects
// the caller's cursor there. ESC[2;2H counts from 1 and lands on row 1, column 1 counted from 0.
std::vector<ArtCase> CursorEnds() {
  return {
      {"nothing drawn", ""},
      {"line ends only", "\r\n\r\n\n"},
      {"cursor below the art", "Art\r\n"},
      {"cursor at a full row's end", std::string(80, '\xdb')},
      {"cursor in the middle", "\x1b[1;31mArt\r\nmore\x1b[2;2H"},
      {"cursor past the screen's last column", std::string(90, '\xb1') + "\x1a" + SauceRecord(100, false)},
      {"cursor far below", "Art\x1b[60B"},
  };
}

}  // namespace scrivlet::xbase
