// The "Modem installation" dialog: the list of driver files, the choice, the detail page and
// the new initialisation of the modem. Reads keys through the BIOS, draws into the two
// installation windows, and does its file work through the driver list and the driver load.
#include "serial/install_modem.h"

#include <cstring>

#include "core/config.h"
#include "core/program.h"
#include "serial/com_port.h"
#include "serial/driver_details.h"
#include "serial/driver_file.h"
#include "serial/driver_list.h"
#include "serial/modem.h"
#include "ui/currently_online.h"
#include "ui/screen.h"

namespace serial {

namespace {

constexpr uint8_t kEnter = 0x0D, kEscape = 0x1B, kSpace = 0x20, kGreyPrefix = 0xE0;
constexpr uint8_t kScanUp = 0x48, kScanDown = 0x50, kScanPageUp = 0x49, kScanPageDown = 0x51;
constexpr uint8_t kNormalAttr = 0x07, kSelectedAttr = 0x70;
constexpr int kListTop = 6, kListRows = 11, kListColumn = 17;
constexpr int kListBlankCells = 32, kHighlightCells = 31;
constexpr int kFirstShownStep = 8;  // the record shown first is a multiple of this

uint16_t Offset(int row, int column) {
  return uint16_t(row * 160 + column * 2);
}

// Where the list window stands: the first record shown, the highlighted row and the selected
// record (always first + row).
struct ListView {
  int first = 0;
  int row = 0;
  int selected = 0;
};

void DrawList(core::Program& p, const DriverList& list, const ListView& view) {
  p.screen.OutputAttr = kNormalAttr;
  for (int row = 0; row < kListRows; ++row) {
    ui::FillBlank(p, Offset(kListTop + row, kListColumn), kListBlankCells);
  }
  for (int row = 0; row < kListRows; ++row) {
    DriverRecord record;
    if (!ReadDriverRecord(p, list, view.first + row, record)) break;
    char name[kDriverListNameBytes + 1] = {};
    std::memcpy(name, record.data() + kDriverFileNameBytes, kDriverListNameBytes);
    p.screen.OutputOffset = Offset(kListTop + row, kListColumn);
    ui::PutPadded(p, name, kDriverListNameBytes);
  }
}

void PaintHighlight(core::Program& p, const ListView& view, uint8_t attr) {
  p.screen.OutputOffset = Offset(kListTop + view.row, kListColumn);
  ui::PaintAttr(p, attr, kHighlightCells);
}

// One cursor key on the list; returns true when the list is to be drawn again.
bool MoveInList(const DriverList& list, ListView& view, uint8_t scan) {
  switch (scan) {
    case kScanUp:
      if (view.row > 0) {
        --view.row;
        --view.selected;
      } else if (view.selected > 0) {
        --view.first;
        --view.selected;
        return true;
      }
      return false;
    case kScanDown:
      if (view.selected + 1 >= list.count) return false;
      ++view.selected;
      if (++view.row < kListRows) return false;
      view.row = kListRows - 1;
      ++view.first;
      return true;
    case kScanPageDown:
      if (view.first + kListRows >= list.count) return false;
      view.first += kListRows;
      view.selected = view.first;
      view.row = 0;
      return true;
    case kScanPageUp:
      view.first = view.first > kListRows ? view.first - kListRows : 0;
      view.selected = view.first;
      view.row = 0;
      return true;
    default:
      return false;
  }
}

// Installs the driver of `record`. A driver that no longer loads (changed since it was
// listed) leaves the settings naming the driver still in force.
void InstallRecord(core::Program& p, const DriverRecord& record) {
  char* installed = core::ConfigText(p, core::config_field::kDriverName);
  char previous[kDriverFileNameBytes];
  std::memcpy(previous, installed, kDriverFileNameBytes);
  std::memcpy(installed, record.data(), kDriverFileNameBytes);
  if (!LoadDriver(p)) std::memcpy(installed, previous, kDriverFileNameBytes);
}

// The list window until a driver is chosen (true, the driver installed) or ESC (false). The
// list file is discarded either way.
bool ChooseDriver(core::Program& p, DriverList& list) {
  ui::OpenWindow(p, ui::WindowId::ModemListWindow);
  ListView view;
  view.selected = FindInstalledDriver(p, list);
  view.first = view.selected / kFirstShownStep * kFirstShownStep;
  view.row = view.selected - view.first;
  DrawList(p, list, view);
  for (;;) {
    PaintHighlight(p, view, kSelectedAttr);
    const uint16_t key = pc::KeyRead(p.pc);
    PaintHighlight(p, view, kNormalAttr);
    const uint8_t ascii = uint8_t(key & 0xFF);
    if (ascii == kEnter || ascii == kSpace) {
      DriverRecord record;
      const bool read = ReadDriverRecord(p, list, view.selected, record);
      (void)pc::DosClose(p.pc, list.handle);
      if (read) InstallRecord(p, record);
      ui::CloseWindow(p, ui::WindowId::ModemListWindow);
      (void)pc::DosDelete(p.pc, kDriverListFile);
      return read;
    }
    if (ascii == kEscape) {
      ui::CloseWindow(p, ui::WindowId::ModemListWindow);
      DiscardDriverList(p, list);
      return false;
    }
    if ((ascii == 0 || ascii == kGreyPrefix) && MoveInList(list, view, uint8_t(key >> 8))) {
      DrawList(p, list, view);
    }
  }
}

// The detail page of the driver just installed; true when it was left with ESC.
bool ShowDetails(core::Program& p) {
  ui::OpenWindow(p, ui::WindowId::ModemDetailWindow);
  DrawDriverDetails(p);
  uint8_t ascii = 0;
  while (ascii != kEnter && ascii != kEscape) ascii = uint8_t(pc::KeyRead(p.pc) & 0xFF);
  ui::CloseWindow(p, ui::WindowId::ModemDetailWindow);
  return ascii == kEscape;
}

}  // namespace

bool InstallModem(core::Program& p) {
  // Refused during a call only: off line a cable's carrier says nothing about a call, and a
  // wrong driver chosen on one must stay possible to undo.
  if (p.call.OnLine != core::kFlagOff) {
    ui::ShowCurrentlyOnline(p);
    return true;
  }
  for (;;) {
    DriverList list;
    if (!BuildDriverList(p, list)) break;
    SortDriverList(p, list);
    if (!ChooseDriver(p, list) || !ShowDetails(p)) break;
  }
  InitModem(p);
  return true;
}

}  // namespace serial
