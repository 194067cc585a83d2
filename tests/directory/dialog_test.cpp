// The dialing directory dialog on the headless PC: adding, editing and deleting entries
// through the bars, the list scrolling, the view kept between openings, the name given at
// start-up, and the Call command.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/hotkeys.h"
#include "app/startup.h"
#include "call_dat_bytes.h"
#include "dialog_fixture.h"
#include "directory/directory_dialog.h"

namespace {

using namespace directory_test;

// Columns 2-77 of a list row as the dialog draws it.
std::string ListText(char type, const std::string& name, const std::string& carrier,
                     const std::string& area, const std::string& number,
                     const std::string& settings) {
  // Starting from blanks, a comparison also finds leftovers of an earlier, longer text. An index
  // here is the screen column less 2: the name at column 6 is at index 4, which is why the tests
  // cut a list row at 4.
  std::string row(76, ' ');
  auto put = [&](int column, const std::string& text) {
    // As many characters go out as come in, so the row stays 76 long as long as the text ends by
    // column 77. A longer text would make the row grow, and the comparison would fail.
    row.replace(size_t(column - 2), text.size(), text);
  };
  row[1] = type;
  // The cuts follow the fields on the screen: 25 characters of name end at column 30, and 19 of
  // the number at column 65, just before the settings at 66.
  put(6, name.substr(0, 25));
  put(33, carrier);
  put(41, area);
  put(47, number.substr(0, 19));
  put(66, settings);
  return row;
}

std::string ListRow(const Screen& s, int row) {
  // List row 0 is screen row 7, and the fourteen rows of the list end at screen row 20.
  return s.Text(7 + row, 2, 76);
}

// The speed is padded to five characters, so the comma after AUTO stands in the same column as the
// one after 19200.
const std::string kPresetRow =
    ListText('T', "Brindlewickson Support", "NONE", "617", "555-0187", "AUTO ,N,8,1");
const std::string kDemoRow = ListText('R', "KVW Demo Host", "NONE", "", "DEMO", "19200,N,8,1");
// In code page 437 the escapes draw the up and down arrows and the bent arrow of the Enter key.
// The text is compared with the whole of screen row 24, so its blanks count as well.
const std::string kWindowFooter =
    " \x18\x19 to Select, [\x11\xC4\xD9] to Execute, [ESC] to cancel.                "
    "Brindlewickson ";
// Says "when done" where the window's footer says "to cancel", because Esc here ends the edit and
// keeps the changes already made.
const std::string kEditFooter =
    " \x18\x19 to Select, [\x11\xC4\xD9] to Execute, [ESC] when done.                "
    "Brindlewickson ";
const std::string kAddFooter =
    "    [ESC] to cancel                                              Brindlewickson ";

// A directory of `count` entries N01, N02, ... in records 2, 3, ... in list order.
Bytes Numbered(int count, uint16_t top = 2, uint16_t row = 0, uint16_t highlighted = 2) {
  // Entry number k stands in record k + 1, after the two headers: with three entries the header
  // gets next 2 and prev 4. The other parameters are the view words, and their defaults highlight
  // the first entry on row 0. count has to be at least 1, since with 0 the header would name
  // records that are no entries.
  Bytes file = Cat({Live(2, uint16_t(count + 1), top, row, highlighted), Dead(1, 1)});
  for (int i = 0; i < count; ++i) {
    const uint16_t n = uint16_t(i + 2);
    char name[8];
    // The remainder keeps the number at two digits, so the name fits its buffer and a test can
    // read the digits at a fixed place.
    std::snprintf(name, sizeof name, "N%02d", (i + 1) % 100);
    const uint16_t next = i + 1 < count ? uint16_t(n + 1) : 0;
    const uint16_t prev = i > 0 ? uint16_t(n - 1) : 0;
    file = Cat({file, Entry(next, prev, {name, 0, "312", "5550100"})});
  }
  return file;
}

// A check sees the screen at the moment its own step's keys go in, so it judges what the keys of
// the step before did. All steps are queued before Run, which returns when the last Esc closes the
// dialog; the checks then run over the kept screens.
TEST(DirectoryDialog, AddsEditsAndDeletesAnEntryThroughTheBars) {
  DialogFixture f;
  struct Step {
    const char* what;
    std::function<void(const Screen&)> check;
    KeyList keys;
  };
  const std::string added = ListText('T', "MY HOST", "NONE", "212", "5551234", "2400 ,E,7,2");
  const std::vector<Step> steps = {
      {"a new directory shows both preset entries, the first highlighted, and the command line",
       [](const Screen& s) {
         EXPECT_EQ(ListRow(s, 0), kPresetRow);
         EXPECT_EQ(ListRow(s, 1), kDemoRow);
         EXPECT_EQ(ListRow(s, 2), std::string(76, ' '));
         EXPECT_EQ(s.HighlightedRow(), 0);
         EXPECT_EQ(s.Text(22, 30, 22), "Call  Edit  Add  Delet");
         // The bar stands on Call: that word begins at column 30 in reverse video, 0x70, while
         // Edit begins at column 36 in the normal 0x07.
         EXPECT_EQ(s.Attr(22, 30), 0x70);
         EXPECT_EQ(s.Attr(22, 36), 0x07);
         EXPECT_EQ(s.rows[24], kWindowFooter);
       },
       Keys({"a"})},
      {"Add asks for the connection type with the Add footer",
       [](const Screen& s) {
         EXPECT_EQ(s.Text(22, 5, 15), "Connection Type");
         EXPECT_EQ(s.Text(22, 35, 11), "Term  Remot");
         EXPECT_EQ(s.rows[24], kAddFooter);
         // While the bars ask for a new entry, no list row carries the highlight.
         EXPECT_EQ(s.HighlightedRow(), -1);
       },
       Keys({"t"})},
      {"then the name", [](const Screen& s) { EXPECT_EQ(s.Text(22, 5, 10), "Enter Name"); },
       Keys({"MY HOST", kEnter})},
      {"then the carrier",
       [](const Screen& s) {
         EXPECT_EQ(s.Text(22, 5, 12), "L.D. Carrier");
         EXPECT_EQ(s.Text(22, 27, 4), "NONE");
       },
       Keys({"n"})},
      {"then the area code, offered as the user's own",
       [](const Screen& s) {
         EXPECT_EQ(s.Text(22, 5, 15), "Enter Area Code");
         // The 212 typed next has to replace the offered 312 and not follow it; the finished row
         // shows 212 alone.
         EXPECT_EQ(s.Text(22, 25, 3), "312");
       },
       Keys({"212", kEnter})},
      {"then the number",
       [](const Screen& s) { EXPECT_EQ(s.Text(22, 5, 18), "Enter Phone Number"); },
       Keys({"5551234", kEnter})},
      {"a terminal entry asks for the speed",
       [](const Screen& s) {
         EXPECT_EQ(s.Text(22, 5, 4), "Baud");
         // The bar opens on 300, and the key 2 goes straight to 2400, as the finished row shows.
         EXPECT_EQ(s.Text(22, 27, 4), "300 ");
       },
       Keys({"2"})},
      {"the parity", [](const Screen& s) { EXPECT_EQ(s.Text(22, 5, 6), "Parity"); }, Keys({"e"})},
      {"the data bits",
       [](const Screen& s) {
         EXPECT_EQ(s.Text(22, 5, 9), "Data Bits");
         EXPECT_EQ(s.Text(22, 34, 5), "Seven");
       },
       Keys({"s"})},
      {"the stop bits",
       [](const Screen& s) {
         EXPECT_EQ(s.Text(22, 5, 9), "Stop Bits");
         EXPECT_EQ(s.Text(22, 37, 3), "One");
       },
       Keys({"t"})},
      {"added while row 0 was highlighted, the new entry is on row 0, the old one on row 1",
       [&](const Screen& s) {
         // The row puts the answers together: 2400, even parity, seven data bits and two stop bits
         // read as 2400 ,E,7,2.
         EXPECT_EQ(ListRow(s, 0), added);
         EXPECT_EQ(ListRow(s, 1), kPresetRow);
         EXPECT_EQ(ListRow(s, 2), kDemoRow);
         EXPECT_EQ(s.HighlightedRow(), 0);
         EXPECT_EQ(s.rows[24], kWindowFooter);
       },
       Keys({"e"})},
      {"Edit shows the entry fields with the Edit footer",
       [](const Screen& s) {
         EXPECT_EQ(s.Text(22, 9, 24), "T/R  Name  Long Dist Car");
         EXPECT_EQ(s.rows[24], kEditFooter);
       },
       Keys({"n", "NEW NAME", kEnter})},
      {"each change shows in the list row at once",
       [](const Screen& s) {
         EXPECT_EQ(ListRow(s, 0),
                   ListText('T', "NEW NAME", "NONE", "212", "5551234", "2400 ,E,7,2"));
         EXPECT_EQ(s.HighlightedRow(), 0);
       },
       Keys({"s", "b", "a"})},
      {"a value item goes back to the bar that opened its bar",
       [](const Screen& s) {
         // The keys s, b and a went from the edit bar to the settings bar, on to the speeds, and
         // chose AUTO. The settings bar is back, so leaving takes two Escs, one to the edit bar
         // and one out of the edit.
         EXPECT_EQ(s.Text(22, 25, 8), "Baud  Pa");
         EXPECT_EQ(ListRow(s, 0),
                   ListText('T', "NEW NAME", "NONE", "212", "5551234", "AUTO ,E,7,2"));
       },
       Keys({kEsc, kEsc})},
      {"Esc ends the edit and puts the window's footer back",
       [](const Screen& s) {
         EXPECT_EQ(s.rows[24], kWindowFooter);
         EXPECT_EQ(s.Text(22, 30, 22), "Call  Edit  Add  Delet");
       },
       Keys({"d"})},
      {"Delete asks first",
       [](const Screen& s) { EXPECT_EQ(s.Text(22, 10, 34), "Delete highlighted entry (Y/N) ? _"); },
       Keys({kEnter, "n"})},
      {"Enter is no answer and N keeps the entry",
       [](const Screen& s) { EXPECT_EQ(ListRow(s, 0).substr(4, 8), "NEW NAME"); },
       Keys({"d", "y"})},
      {"Y deletes it and the entry that followed takes its row",
       [](const Screen& s) {
         EXPECT_EQ(ListRow(s, 0), kPresetRow);
         EXPECT_EQ(ListRow(s, 1), kDemoRow);
         EXPECT_EQ(ListRow(s, 2), std::string(76, ' '));
         EXPECT_EQ(s.HighlightedRow(), 0);
       },
       Keys({kEsc})},
  };
  for (const Step& step : steps) f.Then(step.keys);
  // False, since the dialog was left with Esc and no entry was called.
  EXPECT_FALSE(f.Run());
  // The loop below indexes pauses by step. Fewer of them would mean that the dialog closed before
  // all the keys were typed.
  ASSERT_EQ(f.pauses.size(), steps.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].what);
    steps[i].check(f.pauses[i]);
  }
  EXPECT_FALSE(ui::Window(f.p, ui::WindowId::DirectoryWindow).shown());
  // The entry went into record 4, was edited there and then deleted, so its record is on the free
  // list with the edited contents: 5, 1, 0, 1 stand for AUTO, even parity, seven data bits and two
  // stop bits. The view is back on record 2, row 0.
  const Bytes want =
      Cat({Live(2, 3, 2, 0, 2), Dead(4, 4), Entry(3, 0, Preset()), Entry(0, 2, DemoHost()),
           Entry(1, 1, {"NEW NAME", 0, "212", "5551234", 5, 1, 0, 1, 'T'})});
  EXPECT_EQ(f.File(), want) << FirstDifference(f.File(), want);
}

// An Esc at one of the questions must leave the file as the first opening made it, without even a
// freed record. That the bytes equal a new directory also shows that nothing is written before the
// last answer.
TEST(DirectoryDialog, AddWritesWhatTheBarsChoseOrNothingWhenEscLeaves) {
  const Bytes fresh = NewDirectory();
  auto with = [&](const EntryBytes& e) {
    // Added on row 0, the new entry is the top of the view that is kept.
    return Cat({Live(4, 3, 4, 0, 4), Dead(1, 1), Entry(3, 4, Preset()), Entry(0, 2, DemoHost()),
                Entry(2, 0, e)});
  };
  // Exactly 25 characters, so the name fills its field. In the row that uses it, the space moves
  // the bar from NONE to the next carrier, 1, and Enter takes it; the empty text types nothing, so
  // the Enter after it accepts the offered 312.
  const std::string full_name = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  struct Row {
    const char* what;
    KeyList keys;
    Bytes want;
  };
  const Row rows[] = {
      {"a remote entry is AUTO,N,8,1 without asking",
       Keys({"a", "r", "HOST", kEnter, "n", kEnter, "5550199", kEnter}),
       with({"HOST", 0, "312", "5550199", 5, 0, 1, 0, 'R'})},
      {"a full-length name leaves the carrier chosen after it as it is",
       Keys({"a", "r", full_name.c_str(), kEnter, " ", kEnter, "", kEnter, "1", kEnter}),
       with({full_name, 1, "312", "1", 5, 0, 1, 0, 'R'})},
      {"Esc at the connection type", Keys({"a", kEsc}), fresh},
      {"Esc at the name", Keys({"a", "t", "X", kEsc}), fresh},
      {"Esc at the carrier", Keys({"a", "t", "X", kEnter, kEsc}), fresh},
      {"Esc at the area code", Keys({"a", "t", "X", kEnter, "n", kEsc}), fresh},
      {"Esc at the number", Keys({"a", "t", "X", kEnter, "n", kEnter, "1", kEsc}), fresh},
      {"Esc at the stop bits",
       Keys({"a", "t", "X", kEnter, "n", kEnter, "1", kEnter, "2", "n", "e", kEsc}), fresh},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DialogFixture f;
    f.Then(row.keys);
    f.Then(Keys({kEsc}));
    EXPECT_FALSE(f.Run());
    // The second pause exists only if the dialog was still open after the row's keys, so an Esc in
    // a row left the questions and not the dialog.
    ASSERT_EQ(f.pauses.size(), 2u);
    const Screen& after = f.pauses[1];
    EXPECT_EQ(after.HighlightedRow(), 0);
    EXPECT_EQ(after.rows[24], kWindowFooter);
    EXPECT_EQ(f.File(), row.want) << FirstDifference(f.File(), row.want);
  }
}

// Sixteen entries on fourteen rows leave two rows to scroll. Of 20 Downs, 13 move the highlight,
// two scroll and five do nothing, which ends with N03 on top and N16 on row 13. A record number is
// the entry's number plus 1, so the file then names records 4 and 17.
TEST(DirectoryDialog, UpAndDownMoveTheHighlightAndScrollAtTheEndsOfTheList) {
  struct Row {
    const char* what;
    KeyList keys;
    const char* top;  // the name on list row 0
    int highlight_row;
    uint16_t top_record, highlighted_record;
  };
  // In the row with 14 Downs and 14 Ups, the Downs end on row 13 with N02 on top. Thirteen Ups
  // reach row 0, and the last one scrolls back to N01. With 15 Downs and 13 Ups there is no Up
  // left to scroll with, so N03 stays on top.
  const Row rows[] = {
      {"Up on the first entry changes nothing", Repeat(kUp, 1), "N01", 0, 2, 2},
      {"Down to row 13 moves the highlight only", Repeat(kDown, 13), "N01", 13, 2, 15},
      {"Down on row 13 scrolls up by one row", Repeat(kDown, 14), "N02", 13, 3, 16},
      {"Down on the last entry changes nothing", Repeat(kDown, 20), "N03", 13, 4, 17},
      {"Up on row 0 with entries above scrolls down", Repeat(kDown, 14) + Repeat(kUp, 14), "N01", 0,
       2, 2},
      {"Up stops on row 0 below the top", Repeat(kDown, 15) + Repeat(kUp, 13), "N03", 0, 4, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DialogFixture f;
    WriteFile(f.Path(), Numbered(16));
    f.Then(row.keys);
    f.Then(Keys({kEsc}));
    EXPECT_FALSE(f.Run());
    ASSERT_EQ(f.pauses.size(), 2u);
    const Screen& s = f.pauses[1];
    EXPECT_EQ(ListRow(s, 0).substr(4, 3), row.top);
    EXPECT_EQ(s.HighlightedRow(), row.highlight_row);
    // Every row shows the entry that follows the one above it.
    const int first = std::stoi(ListRow(s, 0).substr(5, 2));
    for (int r = 1; r < 14; ++r) EXPECT_EQ(std::stoi(ListRow(s, r).substr(5, 2)), first + r);
    const Bytes file = f.File();
    // The view words stand in record 0 at bytes 29, 31 and 33, low byte first: the top record, the
    // highlighted row and the highlighted record.
    EXPECT_EQ(file[29] | file[30] << 8, row.top_record);
    EXPECT_EQ(file[31] | file[32] << 8, row.highlight_row);
    EXPECT_EQ(file[33] | file[34] << 8, row.highlighted_record);
  }
}

TEST(DirectoryDialog, ReopeningShowsTheSameViewAlsoAfterARestart) {
  DialogFixture f;
  WriteFile(f.Path(), Numbered(20));
  // Thirteen Downs reach row 13 and two more scroll, so N03 is on top and N16 highlighted. The two
  // Ups that follow lead to N14 on row 11.
  f.Then(Repeat(kDown, 15));  // two rows scrolled, row 13 highlighted
  f.Then(Keys({kUp, kUp, kEsc}));
  EXPECT_FALSE(f.Run());
  f.Then(Keys({kEsc}));
  EXPECT_FALSE(f.Run());
  // A new Program over the same PC keeps nothing that the first one had in memory, so the view has
  // to come from the file. Prepare must run before its dialog opens, since it sets up the menus
  // and the start directory.
  std::unique_ptr<core::Program> restarted_owner = app::NewProgram(f.t.m);
  core::Program& restarted = *restarted_owner;
  f.Prepare(restarted);
  f.Then(Keys({kEsc}));
  EXPECT_FALSE(directory::DirectoryDialog(restarted));
  ASSERT_EQ(f.pauses.size(), 4u);
  // Pauses 0 and 1 belong to the first opening; 2 and 3 are the first screens of the second
  // opening and of the restarted program.
  for (size_t i : {2, 3}) {
    SCOPED_TRACE(i == 2 ? "reopened" : "after a restart");
    EXPECT_EQ(ListRow(f.pauses[i], 0).substr(4, 3), "N03");
    EXPECT_EQ(f.pauses[i].HighlightedRow(), 11);
    EXPECT_EQ(ListRow(f.pauses[i], 11).substr(4, 3), "N14");
  }
}

TEST(DirectoryDialog, DeletingMovesTheHighlightToWhatIsLeft) {
  struct Row {
    const char* what;
    Bytes file;
    KeyList keys;
    std::vector<std::string> rows;  // names on the list rows afterwards
    int highlight_row;
  };
  // In the row with the scrolled list, the view starts on record 4, so N03 stands alone on row 0
  // with two entries above it. Nothing follows it when it is deleted, so N02 becomes the top, and
  // N01 stays above, out of sight.
  const Row rows[] = {
      {"the only entry: the preset entry comes back at once",
       Cat({Live(2, 2, 2, 0, 2), Dead(1, 1), Entry(0, 0, {"ONLY", 0, "312", "1"})}),
       Keys({"d", "y"}),
       {"Brindlewickson Support"},
       0},
      {"the last entry on a row below the first: the highlight moves up",
       Numbered(3),
       Keys({kDown, kDown, "d", "y"}),
       {"N01", "N02"},
       1},
      {"the last entry on row 0 of a scrolled list: it becomes the top",
       Numbered(3, 4, 0, 4),
       Keys({"d", "y"}),
       {"N02"},
       0},
      {"an entry in the middle: the next one takes its row",
       Numbered(3),
       Keys({kDown, "d", "y"}),
       {"N01", "N03"},
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DialogFixture f;
    WriteFile(f.Path(), row.file);
    f.Then(row.keys);
    f.Then(Keys({kEsc}));
    EXPECT_FALSE(f.Run());
    ASSERT_EQ(f.pauses.size(), 2u);
    const Screen& s = f.pauses[1];
    for (size_t r = 0; r < 14; ++r) {
      const std::string want = r < row.rows.size() ? row.rows[r] : "";
      // The blank after the name is compared too, so a longer name that begins the same does not
      // pass. On a row past the expected names it shows that no name begins there.
      EXPECT_EQ(ListRow(s, int(r)).substr(4, want.size() + 1), want + " ") << "row " << r;
    }
    EXPECT_EQ(s.HighlightedRow(), row.highlight_row);
  }
}

TEST(DirectoryDialog, ADeleteWithTheFreeListPointingAtAnEntryLosesNothingAtTheNextOpening) {
  DialogFixture f;
  // Entries N01, N02, N03; record 5 free, but the dead header names N02.
  Bytes file = Cat({Numbered(3), Entry(1, 1, {"FREE", 0, "312", "1"})});
  // These are the low bytes of record 1's next and prev; the high bytes are 0 already. The free
  // list now begins at record 3, which is N02 and in use, while its prev names record 5, which is
  // free.
  file[80] = 3;
  file[82] = 5;
  WriteFile(f.Path(), file);
  f.Then(Keys({"d", "y"}));
  f.Then(Keys({kEsc}));
  EXPECT_FALSE(f.Run());
  f.Then(Keys({kEsc}));
  EXPECT_FALSE(f.Run());
  ASSERT_EQ(f.pauses.size(), 3u);
  // The first opening made two pauses, so this is the first screen of the second one. N01 was
  // deleted, and N02, which the dead header named, must still be in the list.
  const Screen& s = f.pauses[2];
  EXPECT_EQ(ListRow(s, 0).substr(4, 4), "N02 ");
  EXPECT_EQ(ListRow(s, 1).substr(4, 4), "N03 ");
  EXPECT_EQ(ListRow(s, 2), std::string(76, ' '));
  EXPECT_EQ(f.File().size(), file.size());
}

TEST(DirectoryDialog, TheStartUpNameSelectsItsEntryOrSaysItIsMissing) {
  struct Row {
    const char* name;
    const char* top;
    int highlight_row;
    bool missing;
  };
  // Rows 0 to 13 show N01 to N14 of the eighteen. N05 is among them, so the list stays and the
  // highlight goes to row 4. N16 is not, so it becomes the top, with N17 and N18 below it.
  const Row rows[] = {
      {"N05", "N01", 4, false},  // on the list as it is shown
      {"N16", "N16", 0, false},  // further down: it goes to the top
      {"NOBODY", "N01", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DialogFixture f;
    WriteFile(f.Path(), Numbered(18));
    ui::OpenWindow(f.p, ui::WindowId::MenuBarWindow);
    ui::ToggleMenu(f.p);
    std::strcpy(f.p.start.CommandName.data(), row.name);
    if (row.missing) f.Then(Keys({"x"}));  // the message waits for a key
    f.Then(Keys({kEsc}));
    // The call runs the whole dialog and comes back after the last Esc, so the keys are queued
    // before it and the screens checked after it.
    app::CallFromMenu(f.p, f.p.start.CommandName.data());
    ASSERT_EQ(f.pauses.size(), row.missing ? 2u : 1u);
    if (row.missing) {
      EXPECT_EQ(f.pauses[0].Text(22, 5, 35), "Name Not Found in Dialing Directory");
    }
    const Screen& s = f.pauses.back();
    EXPECT_EQ(s.Text(22, 30, 22), "Call  Edit  Add  Delet");
    EXPECT_EQ(ListRow(s, 0).substr(4, 3), row.top);
    EXPECT_EQ(s.HighlightedRow(), row.highlight_row);
    EXPECT_TRUE(ui::Window(f.p, ui::WindowId::PhoneMenuWindow).shown());
    EXPECT_EQ(f.p.menus.OpenMenu, 0);
  }
}

TEST(DirectoryDialog, CallHandsTheEntryOnOnlyOffLine) {
  for (const bool on_line : {true, false}) {
    SCOPED_TRACE(on_line ? "on line: the notice, and the dialog stays" : "off line: the call");
    DialogFixture f;
    f.p.call.OnLine = on_line ? 0xFF : 0x00;
    f.p.call.ChatState = 0;
    f.p.call.DirectConnect = 1;       // a cable: the preset terminal entry connects without a modem
    f.p.serial.ModemStatus = 0x20;    // DSR: the cable's far end is there
    // Down and Up come back to row 0, so the call goes to the entry that the highlight was moved
    // to and not merely to the one it opened on.
    f.Then(Keys({kDown, kUp, "c"}));  // the support board, a terminal entry
    // Off line the call ends the dialog, and an Esc queued for it would stay untyped. On line the
    // dialog stays open, and Esc is needed to leave it.
    if (on_line) f.Then(Keys({kEsc}));
    EXPECT_EQ(f.Run(), !on_line);
    // The 300 Hz tone comes with the notice, so counting it tells whether the notice appeared.
    EXPECT_EQ(f.TonesAt(300), on_line ? 1u : 0u);
    EXPECT_EQ(f.pauses.size(), on_line ? 2u : 1u);
    if (on_line) {
      // No key was typed for the notice, yet the bar is back in this pause: the notice goes away
      // by itself.
      EXPECT_EQ(f.pauses[1].HighlightedRow(), 0);
      EXPECT_EQ(f.pauses[1].Text(22, 30, 22), "Call  Edit  Add  Delet");
    } else {
      EXPECT_EQ(f.p.call.OnLine, 0xFF);
      EXPECT_EQ(f.p.call.TerminalMode, 0xFF);
    }
    EXPECT_FALSE(ui::Window(f.p, ui::WindowId::DirectoryWindow).shown());
    EXPECT_FALSE(ui::Window(f.p, ui::WindowId::CurrentlyOnlineWindow).shown());
  }
}

TEST(DirectoryDialog, DamagedFilesShowOnlyTheEntriesThatCanBeFollowed) {
  // Both links of record 3 name record 2, so following next goes 2, 3, 2, 3 without end.
  const Bytes cycle = Cat({Live(2, 3, 2, 0, 2), Dead(1, 1), Entry(3, 0, {"TWO", 0, "312", "1"}),
                           Entry(2, 2, {"THREE", 0, "312", "1"})});
  struct Row {
    const char* what;
    Bytes file;
    std::vector<std::string> rows;
  };
  // In the second row the three entries fill records 2 to 4, so neither top 99 nor highlighted 7
  // exists, and row 200 is far below the fourteen rows. The list then has to open on its first
  // entry.
  const Row rows[] = {
      {"a cycle that never comes back to the header", cycle, {"TWO", "THREE"}},
      {"a view that does not fit the list", Numbered(3, 99, 200, 7), {"N01", "N02", "N03"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    DialogFixture f;
    WriteFile(f.Path(), row.file);
    // Six Downs are more than either list is long, so the highlight must stop on the last entry
    // and not go round the cycle. Both pauses have to show the same rows.
    f.Then(Repeat(kDown, 6));
    f.Then(Keys({kEsc}));
    EXPECT_FALSE(f.Run());
    ASSERT_EQ(f.pauses.size(), 2u);
    for (const Screen& s : f.pauses) {
      for (size_t r = 0; r < 14; ++r) {
        const std::string want = r < row.rows.size() ? row.rows[r] : "";
        EXPECT_EQ(ListRow(s, int(r)).substr(4, want.size() + 1), want + " ") << "row " << r;
      }
    }
    EXPECT_EQ(f.pauses[0].HighlightedRow(), 0);
    EXPECT_EQ(f.pauses[1].HighlightedRow(), int(row.rows.size()) - 1);
  }
}

}  // namespace
