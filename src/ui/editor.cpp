// The field editor. It edits a working copy in the toolkit's state and gives the caller's
// buffer back only on Enter; the cursor is shown by attribute alone.
#include "ui/editor.h"

#include <cstring>

#include "core/program.h"
#include "ui/bell.h"
#include "ui/screen.h"

namespace ui {

namespace {

constexpr uint8_t kCursorAttr = 0x70;
constexpr uint8_t kEnter = 0x0D, kEscape = 0x1B, kBackspace = 0x08;
constexpr uint8_t kScanLeft = 0x4B, kScanRight = 0x4D, kScanHome = 0x47, kScanEnd = 0x4F,
                  kScanInsert = 0x52, kScanDelete = 0x53, kScanCtrlEnd = 0x75, kScanCtrlHome = 0x77;

static_assert(sizeof(BarState::edit_copy) == kEditCopyBytes);

struct Field {
  core::Program& p;
  uint16_t start_offset;
  int max_length;
  uint8_t attr;
  char* text;  // the working copy, max_length + 1 bytes in use
  int length = 0;
  int cursor = 0;
  bool untouched = true;
};

void Bell(Field& f) {
  ErrorTone(f.p, 1000, 100);
}

// Only cells of the field are ever written: a cursor past the last character of a full field
// is simply not shown.
uint8_t* FieldCell(Field& f, int i) {
  if (i < 0 || i >= f.max_length) return nullptr;
  return ScreenCell(f.p, uint16_t(f.start_offset + 2 * i));
}

void PaintCell(Field& f, int i, uint8_t attr) {
  if (uint8_t* cell = FieldCell(f, i)) cell[1] = attr;
}

void PutCell(Field& f, int i, uint8_t ch) {
  if (uint8_t* cell = FieldCell(f, i)) {
    cell[0] = ch;
    cell[1] = f.attr;
  }
}

void Blank(Field& f, int from, int to) {
  for (int i = from; i < to; ++i) PutCell(f, i, ' ');
}

// The first cursor or editing key repaints the whole offered field; later ones only take the
// cursor off its cell.
void Touch(Field& f) {
  if (f.untouched) {
    for (int i = 0; i < f.max_length; ++i) PaintCell(f, i, f.attr);
    f.untouched = false;
  } else {
    PaintCell(f, f.cursor, f.attr);
  }
}

void Clear(Field& f) {
  Blank(f, 0, f.max_length);
  f.text[0] = 0;
  f.length = 0;
  f.cursor = 0;
}

void RemoveAt(Field& f, int i) {
  std::memmove(f.text + i, f.text + i + 1, size_t(f.length - i));  // terminator included
  --f.length;
  for (int j = i; j < f.length; ++j) PutCell(f, j, uint8_t(f.text[j]));
  PutCell(f, f.length, ' ');
}

void InsertAt(Field& f, int i, char ch) {
  std::memmove(f.text + i + 1, f.text + i, size_t(f.length - i + 1));  // terminator included
  f.text[i] = ch;
  ++f.length;
  for (int j = i; j < f.length; ++j) PutCell(f, j, uint8_t(f.text[j]));
}

void ExtendedKey(Field& f, uint8_t scan) {
  switch (scan) {
    case kScanLeft:
      Touch(f);
      if (f.cursor == 0) {
        Bell(f);
      } else {
        --f.cursor;
      }
      break;
    case kScanRight:
      Touch(f);
      if (f.cursor == f.length) {
        Bell(f);
      } else {
        ++f.cursor;
      }
      break;
    case kScanHome:
      Touch(f);
      f.cursor = 0;
      break;
    case kScanEnd:
      Touch(f);
      f.cursor = f.length;
      break;
    case kScanInsert:
      Touch(f);  // typing always inserts; the key only starts the editing
      break;
    case kScanDelete:
      if (f.cursor == f.length) {
        Bell(f);
        break;
      }
      Touch(f);
      RemoveAt(f, f.cursor);
      break;
    case kScanCtrlEnd:
      if (f.cursor == f.length) {
        Bell(f);
        break;
      }
      Touch(f);
      Blank(f, f.cursor, f.length);
      f.text[f.cursor] = 0;
      f.length = f.cursor;
      break;
    case kScanCtrlHome:
      Touch(f);
      Clear(f);
      break;
    default:
      Bell(f);
      break;
  }
}

void TypedChar(Field& f, char ch) {
  if (f.untouched) {
    // The first character typed replaces the offered text.
    f.untouched = false;
    Clear(f);
  }
  if (f.length >= f.max_length) {
    Bell(f);
    return;
  }
  InsertAt(f, f.cursor, ch);
  ++f.cursor;
}

}  // namespace

uint8_t EditField(core::Program& p, char* buffer, int max_length, uint8_t attr) {
  if (max_length < 0) max_length = 0;
  if (max_length > kMaxFieldLength) max_length = kMaxFieldLength;
  const uint16_t saved_offset = p.screen.OutputOffset;
  const uint8_t saved_attr = p.screen.OutputAttr;

  Field f{p, saved_offset, max_length, attr, p.bars.edit_copy.data()};
  std::memcpy(f.text, buffer, size_t(max_length) + 1);
  f.text[max_length] = 0;
  f.length = int(std::strlen(f.text));
  for (int i = 0; i < max_length; ++i) {
    if (uint8_t* cell = FieldCell(f, i)) {
      cell[0] = i < f.length ? uint8_t(f.text[i]) : ' ';
      cell[1] = kCursorAttr;
    }
  }

  uint8_t end_key = 0;
  while (end_key == 0) {
    p.screen.OutputAttr = attr;
    PaintCell(f, f.cursor, kCursorAttr);
    const uint16_t key = pc::KeyRead(p.pc);
    const uint8_t ascii = uint8_t(key & 0xFF);
    if (ascii == 0) {
      ExtendedKey(f, uint8_t(key >> 8));
    } else if (ascii == kBackspace) {
      if (f.cursor == 0) {
        Bell(f);
      } else {
        Touch(f);
        --f.cursor;
        RemoveAt(f, f.cursor);
      }
    } else if (ascii == kEnter) {
      Touch(f);
      std::memset(buffer, 0, size_t(max_length));
      std::memcpy(buffer, f.text, size_t(f.length) + 1);
      end_key = kEnter;
    } else if (ascii == kEscape) {
      Touch(f);
      end_key = kEscape;
    } else if (ascii >= 0x20) {
      TypedChar(f, char(ascii));
    }
  }
  p.screen.OutputOffset = saved_offset;
  p.screen.OutputAttr = saved_attr;
  return end_key;
}

bool EditFieldAt(core::Program& p, int row, int column, char* buffer, int max_length,
                 uint8_t attr) {
  p.screen.OutputOffset = uint16_t(row * 160 + column * 2);
  return EditField(p, buffer, max_length, attr) == kEscape;
}

}  // namespace ui
