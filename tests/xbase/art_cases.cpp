/*
 * Builds labelled art inputs for the converter tests, each a byte string with a printable
 * description of itself. The table functions choose the patterns, then the two lead helpers or a
 * loop of their own set them behind Filler bytes, usually with a short tail after them. Shown
 * keeps the labels readable whatever bytes the pattern holds. Byte 26 ends an art, so only
 * EndMarks puts it in and the other tables leave it out. Nothing is kept between calls, so a table
 * comes out the same each time.
 */
#include "tests/xbase/art_cases.h"

namespace scrivlet::xbase {
namespace {

// Up to this many plain bytes before a pattern: a statement line holds 72
// plain bytes after its `?? "`, so 0 to 76 puts the pattern at every position
// of the first line and across the first line end.
constexpr size_t kLongestLead = 76;

// Built by count and character, so that value 0 gives a string of one zero byte; made from a C
// string it would be empty.
std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }

// Adds 77 separate cases for a pattern, so a failure's label gives the exact lead at which it
// broke.
void AddAtEveryLead(std::vector<ArtCase>& cases, std::string_view pattern, std::string_view tail) {
  for (size_t lead = 0; lead <= kLongestLead; ++lead) {
    cases.push_back({"\"" + Shown(pattern) + "\" after " + std::to_string(lead) + " plain bytes",
                     Filler(lead) + std::string(pattern) + std::string(tail)});
  }
}

// The same pattern after 0 to 150 plain bytes, one after another in one art:
// long enough for the encoder's bulk paths, which take the input in 64-byte
// windows, to meet the pattern at every place of a window and of a line.
void AddAllLeadsInOne(std::vector<ArtCase>& cases, std::string_view pattern, std::string_view tail) {
  // The filler alone comes to 0 + 1 + ... + 150 = 11325 bytes, with 151 copies of pattern and tail
  // between.
  std::string art;
  for (size_t lead = 0; lead <= 150; ++lead) art += Filler(lead) + std::string(pattern) + std::string(tail);
  cases.push_back({"\"" + Shown(pattern) + "\" after 0 to 150 plain bytes, in one art", art});
}

}  // namespace

std::string Shown(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xB1 is negative, and the shift below would index
    // before the start of kDigits.
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a `\x` in the result always starts an escape and never
    // stands for two bytes of the input.
    if (byte >= 32 && byte < 127 && byte != '\\') {
      shown.push_back(c);
    } else {
      // The high four bits give the first digit and the low four the second: 27 is 1 and 11, shown
      // as \x1B.
      shown += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
    }
  }
  return shown;
}

// The mark itself is dropped as well. Without a 26, find gives npos and substr then returns the
// whole art.
std::string UpToEndMark(std::string_view art) { return std::string(art.substr(0, art.find('\x1a'))); }

std::string Filler(size_t count) {
  static constexpr std::string_view kPlain = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 .,;:!?";
  // Whole copies of the 71 plain bytes are appended until the last, which is cut to fit:
  // Filler(76) is one copy and then "ABCDE". A count of 0 gives an empty string.
  std::string filler;
  while (filler.size() < count) filler.append(kPlain.substr(0, count - filler.size()));
  return filler;
}

std::vector<ArtCase> EveryByteAtEveryPosition() {
  std::vector<ArtCase> cases;
  for (int value = 0; value < 256; ++value) {
    // Each of the 255 values left gives 78 cases: 77 single leads and one art with all of them.
    if (value != 26) {
      AddAtEveryLead(cases, Byte(value), "S x");
      AddAllLeadsInOne(cases, Byte(value), "S x");
    }
  }
  return cases;
}

std::vector<ArtCase> BoundaryPairs() {
  std::vector<ArtCase> cases;
  // Bytes whose meaning may depend on their neighbour. Counted as plain bytes, a lead of 71 puts
  // the first byte of a pair last on the line and the second on the next.
  for (const std::string_view pair :
       {"\r\n", "\r\r\n", "\n\r", "\"\"", "&&", "&\"", "\"&", "&\r\n", "\r\n&S", "\"S\"", "\x1b[0;1;34m"}) {
    AddAtEveryLead(cases, pair, "S x");
    AddAllLeadsInOne(cases, pair, "S x");
  }
  return cases;
}

std::vector<ArtCase> ControlRuns() {
  std::vector<ArtCase> cases;
  // The start and the middle of a line, then each position around its end.
  for (const size_t lead : {size_t{0}, size_t{1}, size_t{38}, size_t{70}, size_t{71}, size_t{72}, size_t{73},
                            size_t{74}, size_t{75}, size_t{76}}) {
    for (size_t length = 1; length <= 40; ++length) {
      std::string run;
      for (size_t i = 0; i < length; ++i) {
        // 7 and 32 share no factor, so any 32 neighbouring values of i give each control byte
        // once, and length shifts where the run starts. Length 3 gives 3, 10, 17; length 5 reaches
        // 26 at i = 3, which becomes 27.
        const int value = static_cast<int>((i * 7 + length) % 32);
        run += Byte(value == 26 ? 27 : value);  // 26 would end the art
      }
      cases.push_back({std::to_string(length) + " control bytes after " + std::to_string(lead) + " plain bytes",
                       Filler(lead) + run + "S x"});
    }
    cases.push_back({"200 control bytes after " + std::to_string(lead) + " plain bytes",
                     Filler(lead) + std::string(200, '\x1b') + "S x"});
  }
  return cases;
}

std::vector<ArtCase> EndMarks() {
  // The literals are split after \x1a because a hex escape takes in every hex digit that follows:
  // the "af" of "after" would become part of it.
  std::vector<ArtCase> cases{
      {"empty input", ""},
      {"26 alone", "\x1a"},
      {"26 first, then a record",
       "\x1a"
       "SAUCE00 art record &S \"x\""},
      {"26 doubled in the middle",
       "\x1b[1mArt\r\n\x1a\x1a"
       "after"},
      {"every byte but 26 before a 26",
       [] {
         std::string art;
         // Counting down puts the zero byte right before the 26, and 13 and 10 never stand
         // together as CR LF.
         for (int value = 255; value >= 0; --value) {
           if (value != 26) art += Byte(value);
         }
         return art +
                "\x1a"
                "trailer";
       }()},
  };
  // AddAllLeadsInOne would add nothing here, since its first copy, at lead 0, would already end
  // the art.
  AddAtEveryLead(cases, "\x1a", "SAUCE00 trailer");
  return cases;
}

std::vector<ArtCase> AmpersandBeforeNames() {
  std::vector<ArtCase> cases;
  for (const std::string_view form : {"&S", "&s", "&x.", "&X.Y", "&_a", "&_A.", "&&S", "&(S)", "&9", "&S&x.&_a",
                                      "Tom &S Jerry", "&S\r\n&X", "&\xb1S"}) {
    // For a form such as &S, lead 70 puts both bytes at the end of the first line, and 71 leaves
    // the & there with the name on the next.
    for (const size_t lead : {size_t{0}, size_t{1}, size_t{30}, size_t{69}, size_t{70}, size_t{71}, size_t{72},
                              size_t{73}, size_t{74}, size_t{75}, size_t{76}}) {
      cases.push_back({"\"" + Shown(form) + "\" after " + std::to_string(lead) + " plain bytes",
                       Filler(lead) + std::string(form) + " tail"});
    }
    // No tail here: the input ends with the form, so no later byte marks where a name stops.
    cases.push_back({"\"" + Shown(form) + "\" at the very end", Filler(10) + std::string(form)});
    AddAllLeadsInOne(cases, form, " tail");
  }
  return cases;
}

}  // namespace scrivlet::xbase
