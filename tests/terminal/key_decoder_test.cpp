/*
 * Holds the key decoder to tables of terminal bytes and the keys and replies they must give. Bytes
 * go in with made-up times in milliseconds, Tick lets pending waits run out, and Drain turns what
 * came out into one line of text for comparison. Decode does this for input that arrives all at
 * once; the tests of timing, splits and size limits drive a decoder themselves. The text lists
 * keys first and replies after them, so it does not show how the two were interleaved.
 */
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/key_bytes.h"

namespace scrivlet {
namespace {

// Built from a list of characters, not a C string, so the leading zero byte is kept: Scan(72) is
// the two bytes 0 and 72.
std::string Scan(int code) { return std::string{'\0', static_cast<char>(code)}; }
std::string Byte(int value) { return std::string(1, static_cast<char>(value)); }
// What a key without an action comes out as; Describe prints it as "0,0".
const std::string kNone = Scan(0);
const std::string kEscape = Byte(27);

constexpr int kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79;
constexpr int kPageUp = 73, kPageDown = 81, kInsert = 82, kDelete = 83;
// F1 to F10 run from 59 to 68, so the tables below write those without a name here as plain
// numbers. F11 and F12 stand apart.
constexpr int kF1 = 59, kF5 = 63, kF11 = 133, kF12 = 134;

constexpr int64_t kLater = 1'000'000;  // long after every wait

// Keys as byte values ("0,72 13") and replies as kind and payload, so a
// failure shows what came out.
std::string Describe(const std::vector<std::string>& keys, const std::vector<TerminalReply>& replies = {}) {
  std::string out;
  for (const std::string& key : keys) {
    if (!out.empty()) out += ' ';
    for (size_t i = 0; i < key.size(); ++i) {
      if (i > 0) out += ',';
      // Without the cast, byte 130 would print as -126 where char is signed.
      out += std::to_string(static_cast<uint8_t>(key[i]));
    }
  }
  // Each reply brings its own leading space even when no key stands before it, hence expected
  // texts such as " DCS[0$r]".
  for (const TerminalReply& reply : replies) {
    switch (reply.kind) {
      case TerminalReply::Kind::kDeviceAttributes:
        out += " DA[";
        break;
      case TerminalReply::Kind::kModeReport:
        out += " MODE[";
        break;
      case TerminalReply::Kind::kControlString:
        out += " DCS[";
        break;
    }
    out += reply.payload + "]";
  }
  return out;
}

std::string Drain(KeyDecoder& decoder) {
  std::vector<std::string> keys;
  while (decoder.HasKey()) keys.push_back(KeyAsBytes(*decoder.TakeKey()));
  // HasKey and TakeKey must agree that the queue is empty.
  EXPECT_EQ(decoder.TakeKey(), std::nullopt);
  std::vector<TerminalReply> replies;
  while (auto reply = decoder.TakeReply()) replies.push_back(*reply);
  return Describe(keys, replies);
}

void FeedAll(KeyDecoder& decoder, std::string_view bytes, int64_t now_ms) {
  for (char c : bytes) decoder.Feed(static_cast<uint8_t>(c), now_ms);
}

// All bytes at once, then every pending wait runs out.
std::string Decode(std::string_view bytes, uint8_t erase = 127) {
  KeyDecoder decoder(erase);
  FeedAll(decoder, bytes, 0);
  // A lone ESC or a cut-off sequence at the end of the input is still held back here; only the
  // passing of time brings it out as a key.
  decoder.Tick(kLater);
  // Once the waits have run out, nothing may be left pending.
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
  return Drain(decoder);
}

// A view made from a literal ends at its first zero byte, so the row for byte 0 gives its length
// explicitly.
struct KeyCase {
  std::string_view bytes;
  std::vector<std::string> keys;
};

TEST(KeyDecoder, TurnsTerminalInputIntoKeys) {
  // Some literals are split in two because a hex escape takes in every hex digit that follows:
  // "\x1bA" would be read as the single escape 1BA, not as ESC and A.
  const KeyCase cases[] = {
      // cursor and editing keys, in every form terminals send them
      {"\x1b[A", {Scan(kUp)}},
      {"\x1b[B", {Scan(kDown)}},
      {"\x1b[C", {Scan(kRight)}},
      {"\x1b[D", {Scan(kLeft)}},
      {"\x1bOA", {Scan(kUp)}},
      {"\x1bOB", {Scan(kDown)}},
      {"\x1bOC", {Scan(kRight)}},
      {"\x1bOD", {Scan(kLeft)}},
      {"\x1b[H", {Scan(kHome)}},
      {"\x1b[F", {Scan(kEnd)}},
      {"\x1bOH", {Scan(kHome)}},
      {"\x1bOF", {Scan(kEnd)}},
      {"\x1b[1~", {Scan(kHome)}},
      {"\x1b[4~", {Scan(kEnd)}},
      {"\x1b[7~", {Scan(kHome)}},
      {"\x1b[8~", {Scan(kEnd)}},
      {"\x1b[2~", {Scan(kInsert)}},
      {"\x1b[3~", {Scan(kDelete)}},
      {"\x1b[5~", {Scan(kPageUp)}},
      {"\x1b[6~", {Scan(kPageDown)}},
      // function keys
      {"\x1bOP", {Scan(kF1)}},
      {"\x1bOQ", {Scan(60)}},
      {"\x1bOR", {Scan(61)}},
      {"\x1bOS", {Scan(62)}},
      {"\x1b[11~", {Scan(kF1)}},
      {"\x1b[12~", {Scan(60)}},
      {"\x1b[13~", {Scan(61)}},
      {"\x1b[14~", {Scan(62)}},
      {"\x1b[[A", {Scan(kF1)}},
      {"\x1b[[B", {Scan(60)}},
      {"\x1b[[C", {Scan(61)}},
      {"\x1b[[D", {Scan(62)}},
      {"\x1b[[E", {Scan(kF5)}},
      {"\x1b[15~", {Scan(kF5)}},
      {"\x1b[17~", {Scan(64)}},
      {"\x1b[18~", {Scan(65)}},
      {"\x1b[19~", {Scan(66)}},
      {"\x1b[20~", {Scan(67)}},
      {"\x1b[21~", {Scan(68)}},
      {"\x1b[23~", {Scan(kF11)}},
      {"\x1b[24~", {Scan(kF12)}},
      // modified keys give the plain key's code
      {"\x1b[1;5A", {Scan(kUp)}},
      {"\x1b[1;2D", {Scan(kLeft)}},
      {"\x1b[1;3H", {Scan(kHome)}},
      {"\x1b[3;5~", {Scan(kDelete)}},
      {"\x1b[24;2~", {Scan(kF12)}},
      {"\x1b[15;13~", {Scan(kF5)}},
      {"\x1b[1;2P", {Scan(kF1)}},
      {"\x1b[1;6S", {Scan(62)}},
      {"\x1bO5P", {Scan(kF1)}},
      {"\x1b[a", {Scan(kUp)}},
      {"\x1bOd", {Scan(kLeft)}},
      {"\x1b[5^", {Scan(kPageUp)}},
      {"\x1b[Z", {Scan(15)}},
      {"\x1bOM", {"\r"}},
      // Alt with a letter (either case) or a digit
      {"\x1bq", {Scan(16)}},
      {"\x1bp", {Scan(25)}},
      {"\x1b"
       "A",
       {Scan(30)}},
      {"\x1bl", {Scan(38)}},
      {"\x1bz", {Scan(44)}},
      {"\x1bM", {Scan(50)}},
      {"\x1b"
       "1",
       {Scan(120)}},
      {"\x1b"
       "9",
       {Scan(128)}},
      {"\x1b"
       "0",
       {Scan(129)}},
      {"\x1bO", {Scan(24)}},
      {"\x1bP", {Scan(25)}},
      {"\x1bX", {Scan(45)}},
      // Escape: alone, or followed by another ESC
      {"\x1b", {kEscape}},
      {"\x1b\x1b", {kEscape, kEscape}},
      {"\x1b\x1b[B", {kEscape, Scan(kDown)}},
      // ESC with anything else is one key without an action
      {"\x1b;", {kNone}},
      {"\x1b ", {kNone}},
      {"\x1b[", {kNone}},
      {"\x1b]", {kNone}},
      {"\x1b\r", {kNone}},
      {"\x1b\x7f", {kNone}},
      {"\x1b\xc3\xa9", {kNone}},
      {"\x1b[I", {kNone}},
      {"\x1b[O", {kNone}},
      {"\x1b[<0;12;5M", {kNone}},
      {"\x1b[M !!", {kNone}},
      {"\x1b[200~", {kNone}},
      {"\x1b[200~hi\x1b[201~", {kNone, "h", "i", kNone}},
      {"\x1b[12;40R", {kNone}},
      {"\x1b[1;2;3A", {kNone}},
      {"\x1b[?25h", {kNone}},
      {"\x1b[1", {kNone}},
      // control keys, plain characters
      {"\x01\x03\x1a\x1c", {Byte(1), Byte(3), Byte(26), Byte(28)}},
      {"\r\n\t", {Byte(13), Byte(10), Byte(9)}},
      {std::string_view("\0", 1), {kNone}},
      {"aZ~ ", {"a", "Z", "~", " "}},
      // a control byte inside a sequence is taken as typed; the sequence goes on
      {"\x1b[1\r5~", {Byte(13), Scan(kF5)}},
      // an ESC or a non-ASCII byte cuts the sequence short and starts afresh
      {"\x1b[1\x1b[B", {kNone, Scan(kDown)}},
      {"\x1b[1\xc3\xa9", {kNone, Byte(130)}},
      // UTF-8 to the PC code page
      {"\xc3\xa9", {Byte(130)}},
      {"\xe2\x96\x91", {Byte(176)}},
      {"\xc3\xbc", {Byte(129)}},
      {"\xce\xb1", {Byte(224)}},
      {"\xc2\xa0", {Byte(255)}},
      {"\xe2\x82\xac", {kNone}},
      {"\xf0\x9f\x98\x80", {kNone}},
      {"\xc2\x85", {kNone}},
      // invalid UTF-8 never types a byte
      {"\x80", {kNone}},
      {"\xbf\xbf", {kNone, kNone}},
      {"\xff", {kNone}},
      {"\xc0\xaf", {kNone, kNone}},
      {"\xe0\x80\xaf", {kNone, kNone, kNone}},
      {"\xed\xa0\x80", {kNone, kNone, kNone}},
      {"\xf0\x8f\xbf\xbf", {kNone, kNone, kNone, kNone}},
      {"\xf4\x90\x80\x80", {kNone, kNone, kNone, kNone}},
      {"\xc3"
       "A",
       {kNone, "A"}},
      {"\xe2\x96\x1b[A", {kNone, Scan(kUp)}},
      {"\xe2\x96", {kNone}},
  };
  // Rows that share a beginning show what the decoder must tell apart. ESC O with nothing after it
  // is Alt+O (24), but ESC O A is Up (72). In ESC [ 1 CR 5 ~ the CR comes out first as 13, while 1
  // and 5 still join to 15, which is F5 (63).
  for (const KeyCase& c : cases) {
    // A failure prints the input as numbers, since raw escape bytes could act on the terminal: ESC
    // [ A shows as 27,91,65.
    EXPECT_EQ(Decode(c.bytes), Describe(c.keys)) << Describe({std::string(c.bytes)});
  }
}

// Bytes 8 and 127 take their meaning from the erase setting: the one that matches it gives key 8,
// the other key 127. With erase 127, a typed 127 gives 8; with erase 8, it stays 127.
TEST(KeyDecoder, EraseCharacterIsBackspaceAndTheOtherIsCtrlBackspace) {
  struct Case {
    uint8_t erase;
    uint8_t typed;
    int key;
  };
  const Case cases[] = {
      {127, 127, 8}, {127, 8, 127}, {8, 8, 8},
      {8, 127, 127}, {0, 127, 8},   {0, 8, 127},  // VERASE disabled: the usual 127
  };
  for (const Case& c : cases) {
    // The message converts to int because a uint8_t would be streamed as a character.
    EXPECT_EQ(Decode(Byte(c.typed), c.erase), Describe({Byte(c.key)}))
        << "erase " << int{c.erase} << ", typed " << int{c.typed};
  }
}

// Two waits are pinned here, both counted from the last byte: 50 ms within a key sequence and 1000
// ms once a control string is under way. ESC at 0 and [ at 40 give a deadline of 90. ESC P alone
// still has the short wait, since it may be Alt+P. A string that is given up leaves no key.
TEST(KeyDecoder, WaitsForTheRestOfASequence) {
  struct Step {
    int64_t at;
    std::string_view bytes;  // none: only Tick
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string expected;
    std::optional<int64_t> deadline;
  };
  const Case cases[] = {
      {"ESC waits 49 ms", {{0, "\x1b"}, {49, ""}}, "", 50},
      {"ESC with nothing for 50 ms is Escape", {{0, "\x1b"}, {50, ""}}, "27", std::nullopt},
      {"ESC ESC: Escape, then a pending ESC", {{0, "\x1b"}, {10, "\x1b"}}, "27", 60},
      {"ESC a within the wait is Alt+A", {{0, "\x1b"}, {49, "a"}}, "0,30", std::nullopt},
      {"ESC, then a after the wait", {{0, "\x1b"}, {50, "a"}}, "27 97", std::nullopt},
      {"each byte restarts the wait", {{0, "\x1b"}, {40, "["}, {89, ""}}, "", 90},
      {"a sequence cut off by the wait", {{0, "\x1b"}, {40, "["}, {90, ""}}, "0,0", std::nullopt},
      {"a slow sequence", {{0, "\x1b["}, {49, "1"}, {98, "5"}, {147, "~"}}, "0,63", std::nullopt},
      {"UTF-8 cut off by the wait", {{0, "\xe2\x96"}, {50, ""}}, "0,0", std::nullopt},
      {"ESC P alone is Alt+P", {{0, "\x1bP"}, {50, ""}}, "0,25", std::nullopt},
      {"a string waits longer", {{0, "\x1bP1$r"}, {999, ""}}, "", 1000},
      {"a slow reply is still swallowed",
       {{0, "\x1bP1$r"}, {900, "2 q"}, {1800, "\x1b"}, {2700, "\\"}, {2750, "a"}},
       "97 DCS[1$r2 q]",
       std::nullopt},
      {"a string given up after its pause", {{0, "\x1b]0;x"}, {1000, "a"}}, "97", std::nullopt},
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    for (const Step& step : c.steps) {
      if (step.bytes.empty()) decoder.Tick(step.at);
      // No Tick comes before these bytes, so Feed itself must notice a wait that has run out: ESC
      // at 0 and a at 50 give 27 and 97, while a at 49 gives Alt+A.
      FeedAll(decoder, step.bytes, step.at);
    }
    // There is no closing Tick in this test, so unfinished input shows up as a deadline and as a
    // key not yet in the text.
    EXPECT_EQ(decoder.Deadline(), c.deadline) << c.name;
    EXPECT_EQ(Drain(decoder), c.expected) << c.name;
  }
}

TEST(KeyDecoder, InputSplitAnywhereGivesTheSameKeys) {
  // Mixes keys, UTF-8, replies, a swallowed colour report, a mouse report and a paste mark. It
  // ends in a lone ESC, which only the closing Tick turns into the final 27.
  const std::string input =
      "a\x1b[1;5A\xc3\xa9\x1bOP\x1b[15~\x1bq\x1b[[E\x1bP1$r2 q\x1b\\\x1b[?1;2c"
      "\x1b]11;rgb:0/0/0\x07\xe2\x96\x91\x1b[M !!\x1b\x1b[B\x1b[200~\r\x1b";
  const std::string expected = "97 0,72 130 0,59 0,63 0,16 0,63 176 0,0 27 0,80 0,0 13 27 DCS[1$r2 q] DA[1;2]";
  // Stops the test if the unsplit input is already wrong, so the loop below does not repeat the
  // same failure for each split.
  ASSERT_EQ(Decode(input), expected);

  for (size_t split = 1; split < input.size(); ++split) {
    KeyDecoder decoder;
    FeedAll(decoder, std::string_view(input).substr(0, split), 0);
    // The second part comes one millisecond before the escape wait would end, so a cut in the
    // middle of a sequence must not break it.
    FeedAll(decoder, std::string_view(input).substr(split), KeyDecoder::kEscapeTimeoutMs - 1);
    decoder.Tick(kLater);
    EXPECT_EQ(Drain(decoder), expected) << "split after byte " << split;
  }

  KeyDecoder trickle;  // every byte just inside the wait of the one before
  int64_t now = 0;
  for (char c : input) {
    trickle.Feed(static_cast<uint8_t>(c), now);
    // Added up, these gaps are far longer than one wait, so the result is right only if each byte
    // starts the wait afresh.
    now += KeyDecoder::kEscapeTimeoutMs - 1;
  }
  trickle.Tick(kLater);
  EXPECT_EQ(Drain(trickle), expected);
}

TEST(KeyDecoder, TerminalRepliesNeverBecomeKeys) {
  struct Case {
    std::string_view bytes;
    std::string expected;
  };
  // The b typed after an answer is still printed before it, as Drain lists replies last. Payloads
  // leave out the framing: ESC [ ? 1 ; 2 c gives "1;2". A string may end with BEL (7) or ESC \,
  // and those opened by ESC ], ESC _, ESC X or ESC ^ give neither key nor reply. In the row with
  // two ESCs before the backslash, neither ESC ends up in the payload.
  const Case cases[] = {
      {"a\x1b[?1;2c"
       "b",
       "97 98 DA[1;2]"},
      {"\x1b[?64;1;2;6;9;15;18;21;22c", " DA[64;1;2;6;9;15;18;21;22]"},
      {"\x1bP1$r2 q\x1b\\", " DCS[1$r2 q]"},
      {"\x1bP0$r\x07", " DCS[0$r]"},
      {"a\x1b[?1036;2$y"
       "b",
       "97 98 MODE[1036;2]"},
      {"\x1b[1036;2$y", "0,0"},  // an ANSI mode's answer is never asked for: a key without an action
      {"\x1bPa\rb\x1b\x1b\\", " DCS[a\rb]"},
      {"a\x1b]11;rgb:0000/0000/0000\x07"
       "b",
       "97 98"},
      {"\x1b]10;rgb:ffff/ffff/ffff\x1b\\", ""},
      {"\x1b_Gi=1;OK\x1b\\", ""},
      {"\x1bXsos\x1b\\\x1b^pm\x07", ""},
      {"\x1b]0;title\x1bq", "0,16"},  // an ESC that is not ESC \ ends the string
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << Describe({std::string(c.bytes)});
}

TEST(KeyDecoder, OverlongInputIsSwallowedWithinBounds) {
  KeyDecoder decoder;
  const std::string payload(3 * KeyDecoder::kMaxReplyBytes, 'x');
  // An overlong string, an overlong sequence and a plain z follow one another, so the z arrives as
  // itself only if the decoder has recovered from both.
  FeedAll(decoder, "\x1bP" + payload + "\x1b\\" + "\x1b[" + std::string(10'000, '1') + "~z", 0);
  // The 10,000 digits, far more than an integer can hold, end up as one key without an action.
  EXPECT_EQ(decoder.TakeKey(), kInertKey);
  EXPECT_EQ(decoder.TakeKey(), Key::Character('z'));
  EXPECT_FALSE(decoder.HasKey());
  const std::optional<TerminalReply> reply = decoder.TakeReply();
  ASSERT_TRUE(reply.has_value());
  // The reply is cut to its first kMaxReplyBytes bytes rather than dropped, and the rest must not
  // leak out as typed x keys.
  EXPECT_EQ(reply->payload, payload.substr(0, KeyDecoder::kMaxReplyBytes));
  // Both sequences were properly closed, so nothing is pending even though Tick was never called.
  EXPECT_EQ(decoder.Deadline(), std::nullopt);
}

}  // namespace
}  // namespace scrivlet
