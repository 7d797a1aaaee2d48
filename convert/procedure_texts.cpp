/*
 * Builds the proposed header by wrapping the input's name, unchanged, in fixed text.
 */
#include "convert/procedure_texts.h"

namespace scrivlet {

std::string ProposedHeader(std::string_view input_name) {
  std::string header = "* ";
  header += input_name;
  header += " converted using \"Scrivlet Glyph Encoder\" by Tessaly Studio";
  return header;
}

}  // namespace scrivlet
