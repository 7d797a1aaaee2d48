// Random art through the encoder and back through the procedure decoder.
//
// Input: byte 0 picks the header and footer around the statements (bits
// 0-1, 2-3; one footer is RETURN and then text from the art) and the size
// of the blocks the decoder is fed (bits 4-7: 1 to 16, or the whole text at
// once for 0); the rest is the art.
//
// The encoded procedure decodes, whatever the blocks, to exactly the art,
// with no refusal and no warning, and so does it with every line indented
// (read token by token, not as the encoder's plain lines). The art is then also read as procedure
// text itself (mostly refused, now and then valid): fed whole and in blocks
// it gives the same bytes, warnings and refusal, and a refusal has a place
// inside the text. Output beyond 1 MiB is cut short by the sink.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "convert/procedure_texts.h"
#include "decode/procedure_decoder.h"
#include "tests/support/prg_file.h"

namespace {

using scrivlet::DecodeMessage;
using scrivlet::ProcedureDecoder;

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "procedure round trip fault: %s\n", what);
  if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

void Check(bool condition, const char* what, std::string_view detail = {}) {
  if (!condition) Fail(what, detail);
}

struct Decoded {
  std::string bytes;
  std::vector<std::string> warnings;
  std::string refusal;
  int64_t refused_line = 0;
  bool cut_short = false;  // the output grew past what a run keeps
};

// A text such as "?? SPACE(999999999)" is valid; its output is not kept.
constexpr size_t kMostKept = 1 << 20;

Decoded DecodeInBlocks(std::string_view text, size_t block) {
  Decoded decoded;
  ProcedureDecoder decoder(
      "",
      [&decoded](std::string_view bytes) {
        decoded.bytes.append(bytes);
        decoded.cut_short = decoded.bytes.size() > kMostKept;
        return !decoded.cut_short;
      },
      [&decoded](const DecodeMessage& warning) { decoded.warnings.push_back(warning.Describe("F")); });
  bool ok = true;
  for (size_t at = 0; ok && at < text.size(); at += block) ok = decoder.Feed(text.substr(at, block));
  if (ok) ok = decoder.Finish();
  if (decoder.refusal()) {
    decoded.refusal = decoder.refusal()->Describe("F");
    decoded.refused_line = decoder.refusal()->place.line;
  }
  Check(ok == !decoder.refusal() || decoded.cut_short, "the decoder stopped without a refusal, or refused and went on");
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::string kHeaders[] = {scrivlet::ProposedHeader("ART.ANS"), "*", "* \"&x;\" /* ;", "**"};
  static const std::string kFooters[] = {std::string(scrivlet::kProposedFooter), "RETURN",
                                         "RETURN && Return from Procedure", "RETU \"x\" ;"};
  const uint8_t choice = data[0];
  const size_t block_choice = choice >> 4;
  const std::string_view art(reinterpret_cast<const char*>(data + 1), size - 1);

  // The second footer is RETURN and then what the art starts with, as far as
  // a footer line may hold it (no control byte): anything may follow the word.
  std::string footer = kFooters[(choice >> 2) & 3];
  if (footer == "RETURN") {
    footer += ' ';
    for (size_t i = 0; i < art.size() && i < 24; ++i) {
      const unsigned char c = static_cast<unsigned char>(art[i]);
      if (c >= 32 && c != 127) footer += static_cast<char>(c);
    }
  }
  const std::string procedure = scrivlet::BuildPrgFile(kHeaders[choice & 3], art, footer);
  const size_t block = block_choice == 0 ? procedure.size() + 1 : block_choice;
  const Decoded back = DecodeInBlocks(procedure, block);
  Check(back.refusal.empty(), "the encoder's procedure is refused", back.refusal);
  Check(back.warnings.empty(), "the encoder's procedure draws a warning",
        back.warnings.empty() ? "" : back.warnings[0]);
  Check(back.bytes == art, "the procedure does not decode to the art");
  // Indented, the lines are no longer the encoder's own: read through tokens.
  std::string indented = " ";
  for (char c : procedure) {
    indented += c;
    if (c == '\n') indented += ' ';
  }
  const Decoded read_back = DecodeInBlocks(indented, block);
  Check(read_back.refusal.empty() && read_back.warnings.empty() && read_back.bytes == art,
        "the indented procedure does not decode to the art", read_back.refusal);

  const Decoded whole = DecodeInBlocks(art, art.size() + 1);
  const Decoded pieces = DecodeInBlocks(art, block_choice + 1);
  Check(whole.bytes == pieces.bytes && whole.warnings == pieces.warnings && whole.refusal == pieces.refusal,
        "blocks change what a text decodes to", whole.refusal);
  if (!whole.refusal.empty()) {
    int64_t lines = 1;
    for (char c : art) lines += c == '\n' || c == 26;
    Check(whole.refused_line <= lines, "a refusal places itself past the text's last line", whole.refusal);
  }
  return 0;
}
