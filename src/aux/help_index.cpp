// The help file's index, read once at start-up into the Help pull-down: one row and one item
// per topic. Writes only into the pull-down's template, its height byte and the Help item
// table; the file itself stays open for the viewer until exit.
#include <array>
#include <cstdint>

#include "aux/viewer.h"
#include "core/program.h"
#include "ui/screen.h"

namespace aux {

namespace {

constexpr const char* kHelpFileName = "KVW.hlp";
constexpr uint16_t kHeaderBytes = 22;
constexpr int kTopicCountAt = 6;
// A title is read up to its terminator; one longer than this is taken as a broken index.
constexpr int kMaxTitleBytes = 255;

// The pull-down's template: 02h 30h, then one byte per cell, 14 rows of 30.
constexpr int kMenuColumns = 30;
constexpr int kMenuRows = 14;
constexpr int kTemplateCellsAt = 2;
constexpr int kTitleColumn = 2;
constexpr int kTitleCells = 27;  // columns 2-28: the right border in column 29 always stays
constexpr int kNoHelpCells = 18;

struct Topic {
  std::array<uint8_t, kTitleCells> title{};
  int title_cells = 0;
  uint8_t hot_letter = 0;
  uint32_t offset = 0;
};

template <int kIndex>
bool ShowTopicItem(core::Program& p) {
  return ShowHelpTopic(p, kIndex);
}

constexpr std::array<ui::MenuOp, kMaxHelpTopics> kTopicItems = {
    ShowTopicItem<0>, ShowTopicItem<1>, ShowTopicItem<2>,  ShowTopicItem<3>,
    ShowTopicItem<4>, ShowTopicItem<5>, ShowTopicItem<6>,  ShowTopicItem<7>,
    ShowTopicItem<8>, ShowTopicItem<9>, ShowTopicItem<10>, ShowTopicItem<11>};

bool ReadByte(core::Program& p, uint16_t handle, uint8_t& byte) {
  uint16_t done = 0;
  return pc::DosRead(p.pc, handle, &byte, 1, done) == 0 && done == 1;
}

// One index entry: the zero-terminated title, then the 32-bit offset, low byte first. False
// when the file ends (or fails) before the entry is complete.
bool ReadTopic(core::Program& p, uint16_t handle, Topic& topic) {
  uint8_t byte = 0;
  for (int n = 0;; ++n) {
    if (n > kMaxTitleBytes || !ReadByte(p, handle, byte)) return false;
    if (byte == 0) break;
    if (topic.hot_letter == 0 && byte >= 'A' && byte <= 'Z') topic.hot_letter = byte;
    // 02h and 03h would be taken as template codes by the expansion: shown as blanks.
    if (topic.title_cells < kTitleCells) {
      topic.title[size_t(topic.title_cells++)] = (byte == 0x02 || byte == 0x03) ? ' ' : byte;
    }
  }
  std::array<uint8_t, 4> offset{};
  uint16_t done = 0;
  if (pc::DosRead(p.pc, handle, offset.data(), 4, done) != 0 || done != 4) return false;
  topic.offset = uint32_t(offset[0]) | uint32_t(offset[1]) << 8 | uint32_t(offset[2]) << 16 |
                 uint32_t(offset[3]) << 24;
  return true;
}

uint8_t* TemplateCell(core::Program& p, int row, int column) {
  const ui::WindowInfo& info = ui::kWindowInfo[size_t(ui::WindowId::HelpMenuWindow)];
  return p.windows.templates.data() + info.template_offset + kTemplateCellsAt + row * kMenuColumns +
         column;
}

// The template rows for `count` topics: the titles in rows 1 to count, the bottom border
// moved up to row count + 1, and the window's height byte set to count + 2.
void RewritePullDown(core::Program& p, const std::array<Topic, kMaxHelpTopics>& topics, int count) {
  for (int k = 0; k < kNoHelpCells; ++k) *TemplateCell(p, 1, kTitleColumn + k) = ' ';
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < topics[size_t(i)].title_cells; ++k) {
      *TemplateCell(p, i + 1, kTitleColumn + k) = topics[size_t(i)].title[size_t(k)];
    }
  }
  if (count + 1 != kMenuRows - 1) {
    for (int column = 0; column < kMenuColumns; ++column) {
      *TemplateCell(p, count + 1, column) = *TemplateCell(p, kMenuRows - 1, column);
    }
  }
  ui::Window(p, ui::WindowId::HelpMenuWindow).set_height(uint8_t(count + 2));
}

}  // namespace

void LoadHelpIndex(core::Program& p) {
  ViewerState& v = p.viewer;
  uint16_t handle = 0;
  if (pc::DosOpen(p.pc, kHelpFileName, 0, handle) != 0) return;
  std::array<uint8_t, kHeaderBytes> header{};
  uint16_t done = 0;
  if (pc::DosRead(p.pc, handle, header.data(), kHeaderBytes, done) != 0 || done != kHeaderBytes) {
    (void)pc::DosClose(p.pc, handle);
    return;
  }
  const int declared = header[kTopicCountAt];
  const int wanted = declared < kMaxHelpTopics ? declared : kMaxHelpTopics;
  std::array<Topic, kMaxHelpTopics> topics{};
  int count = 0;
  while (count < wanted && ReadTopic(p, handle, topics[size_t(count)])) ++count;
  // A file that declares topics but ends before the first entry is complete has no help.
  if (wanted > 0 && count == 0) {
    (void)pc::DosClose(p.pc, handle);
    return;
  }
  // Entries past the twelfth are read and dropped, so that the text area starts after the
  // whole index.
  for (int extra = wanted; count == wanted && extra < declared; ++extra) {
    Topic dropped;
    if (!ReadTopic(p, handle, dropped)) break;
  }
  uint32_t position = 0;
  if (pc::DosSeek(p.pc, handle, 1, 0, position) != 0) position = 0;

  RewritePullDown(p, topics, count);
  ui::MenuItemTable& table = p.menus.help;
  table = ui::MenuItemTable{};
  for (int i = 0; i < count; ++i) {
    table.items[size_t(i)] = ui::MenuItem{topics[size_t(i)].hot_letter, kTopicItems[size_t(i)]};
    v.HelpTopicOffsets[size_t(i)] = topics[size_t(i)].offset;
  }
  table.count = uint8_t(count);
  p.menus.help_from_file = true;
  v.topic_count = uint8_t(count);
  if (count == 0) {
    (void)pc::DosClose(p.pc, handle);
    return;
  }
  v.HelpHandle = handle;
  v.help_text_start = position;
  v.help_open = true;
}

void CloseHelpFile(core::Program& p) {
  if (!p.viewer.help_open) return;
  (void)pc::DosClose(p.pc, p.viewer.HelpHandle);
  p.viewer.help_open = false;
}

ui::MenuOp HelpTopicItem(int index) {
  return kTopicItems[size_t(index >= 0 && index < kMaxHelpTopics ? index : 0)];
}

}  // namespace aux
