#include "dialogue/field_editor.h"

#include <algorithm>
#include <array>

#include "dialogue/screen_layout.h"
#include "screen/text.h"

namespace scrivlet {
namespace {

constexpr uint8_t kFirstPrintable = 32;

// The characters a file name may hold, by code after upper-casing.
constexpr std::array<bool, 256> kFileNameSet = [] {
  std::array<bool, 256> set{};
  auto allow = [&set](int first, int last) {
    for (int code = first; code <= last; ++code) set[code] = true;
  };
  allow('!', '!');
  allow('#', ')');
  allow('-', '-');
  allow('0', '9');
  allow('@', 'Z');
  allow('^', '_');
  allow('{', '{');
  allow('}', '~');
  return set;
}();

class Field {
 public:
  Field(Console& console, int row, int column, int foreground, int background, FieldKind kind, int width,
        const std::string& proposed)
      : console_(console),
        row_(row),
        column_(column),
        foreground_(foreground),
        background_(background),
        kind_(kind),
        width_(width),
        proposed_(proposed),
        working_(proposed) {}

  void Draw() {
    Screen& screen = console_.screen();
    screen.PrintAt(row_, column_, foreground_, background_, PadField(working_, width_));
    // A text that fills a field ending in column 80 would put the cursor off
    // the screen; it shows on column 80 as after any write that fills a row.
    const int cursor_column = std::min(column_ + static_cast<int>(working_.size()), kColumns);
    screen.PlaceCursor(row_, cursor_column, true, 6, 7);
  }

  // Acts on one key; true when the field has ended.
  // Keys without a character, and control keys other than these three, do
  // nothing.
  bool Act(Key key, int16_t& EscapeFlag) {
    if (key == kEnterKey) return true;
    if (key == kEscapeKey) {
      if (working_ == proposed_) {
        EscapeFlag = 1;
        return true;
      }
      working_ = proposed_;
      fresh_ = true;
    } else if (key == kBackspaceKey) {
      if (working_.empty()) {
        Refuse();
      } else {
        working_.pop_back();
        fresh_ = false;
      }
    } else if (key.character >= kFirstPrintable) {
      Type(key.character);
    }
    return false;
  }

  const std::string& working() const { return working_; }

 private:
  void Type(unsigned char key) {
    bool acceptable = false;
    if (kind_ == FieldKind::kFreeText) {
      acceptable = true;
    } else if (kind_ == FieldKind::kFileName) {
      key = UpperCase(key);
      acceptable = kFileNameSet[key];
    }
    if (!acceptable) return Refuse();
    const bool room = working_.size() < static_cast<size_t>(width_);
    if (!room && !fresh_) return Refuse();
    if (key == ' ') fresh_ = false;
    if (fresh_) {
      working_.assign(1, static_cast<char>(key));
      fresh_ = false;
    } else if (room) {
      working_.push_back(static_cast<char>(key));
    } else {
      // A space typed first into a field whose proposed text already fills it:
      // no text ever grows past its width.
      Refuse();
    }
  }

  void Refuse() { console_.SoundTone(kKeyRefusalTone.frequency, kKeyRefusalTone.ticks); }

  Console& console_;
  const int row_, column_, foreground_, background_;
  const FieldKind kind_;
  const int width_;
  const std::string proposed_;
  std::string working_;
  bool fresh_ = true;
};

}  // namespace

bool IsFileNameByte(uint8_t byte) { return kFileNameSet[byte]; }

void EditField(Console& console, int row, int column, int foreground, int background, FieldKind kind, int width,
               std::string& text, int16_t& EscapeFlag) {
  EscapeFlag = 0;
  Field field(console, row, column, foreground, background, kind, width, text);
  field.Draw();
  for (;;) {
    const std::optional<Key> key = console.PollKey();
    if (!key) {
      console.IdleWait();
      continue;
    }
    const bool ended = field.Act(*key, EscapeFlag);
    field.Draw();
    if (ended) break;
  }
  text = field.working();
}

}  // namespace scrivlet
