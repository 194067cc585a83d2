// The capture file: its dialog and two bars, the status column, 2,048-byte writes that keep
// every byte, the flush before a transfer, and files that cannot be created or written.
#include <gtest/gtest.h>

#include "receive_fixture.h"
#include "ui/desktop.h"

namespace {

using pc::KeyName;
using receive_test::Char;
using receive_test::DialogFixture;
using receive_test::Key;
namespace cf = receive_test::cf;

// Gives 0 for a missing file as well as an empty one; Exists tells them apart.
size_t SizeOf(const DialogFixture& f, const std::string& name) {
  return f.Exists(name) ? std::filesystem::file_size(f.Path(name)) : 0;
}

void Capture(DialogFixture& f, const std::string& bytes) {
  for (char c : bytes) terminal::AddCaptureByte(*f.p, uint8_t(c));
}

char StatusColumn(DialogFixture& f) {
  return test_support::ScreenRow(f.t.m, 0)[ui::kCaptureColumn];
}

// Row 12 from column 17 as a capture bar draws it.
std::string BarRow(size_t first_column, const std::string& items) {
  // For column 29, 12 spaces and the 23 characters of "Capture Start  Filename" are followed by 7
  // spaces to make 42. The items must fit: the subtractions are unsigned and would wrap.
  std::string row = std::string(first_column - 17, ' ') + items;
  return row + std::string(42 - row.size(), ' ');
}

TEST(Capture, FiveThousandBytesGoOutAs2048And2048And904) {
  DialogFixture f;
  // Keys are queued first, as CaptureFile runs its dialog to the end before it returns.
  f.Keys({Char('C')});  // "Capture Start"
  EXPECT_TRUE(terminal::CaptureFile(*f.p));
  EXPECT_EQ(f.p->terminal.CaptureOn, 0xFF);
  EXPECT_EQ(StatusColumn(f), 'C');
  EXPECT_TRUE(f.Exists("KVW.SAV"));
  EXPECT_EQ(f.watch.capture_rows.at(12).substr(17, 42), BarRow(29, "Capture Start  Filename"));
  EXPECT_EQ(receive_test::Trim(f.watch.capture_rows.at(9).substr(28, 34)), "KVW.SAV");

  const std::string data = xmodem_test::Pattern(5000, 41);  // escape bytes and all
  struct Step {
    size_t upto;
    size_t file_size;
  };
  // The steps stop one byte short of a full block and then on it: 2047 bytes leave the file empty,
  // and byte 2048 writes the block. After 5000 bytes 904 are still held.
  size_t done = 0;
  for (const Step& s :
       {Step{2047, 0}, Step{2048, 2048}, Step{4095, 2048}, Step{4096, 4096}, Step{5000, 4096}}) {
    Capture(f, data.substr(done, s.upto - done));
    done = s.upto;
    EXPECT_EQ(SizeOf(f, "KVW.SAV"), s.file_size) << "after " << s.upto;
  }
  EXPECT_TRUE(terminal::CaptureFile(*f.p));  // off: the last 904
  EXPECT_EQ(f.p->terminal.CaptureOn, 0);
  EXPECT_EQ(StatusColumn(f), ' ');
  EXPECT_TRUE(f.File("KVW.SAV") == data);
  Capture(f, "ignored while off");
  EXPECT_TRUE(f.File("KVW.SAV") == data);
}

TEST(Capture, AnExistingFileOffersAppendAndOverwrite) {
  struct Case {
    char key;
    std::string after;
  };
  for (const Case& c : {Case{'A', "old.new."}, Case{'O', "new."}}) {
    DialogFixture f;
    // The stream is a temporary that closes at the end of the statement, so "old." is in the file
    // before the dialog looks for it.
    std::ofstream(f.Path("OLD.SAV")) << "old.";
    // The default name does not exist: "Filename", the name of one that does, then its bar.
    f.Keys({Char('F')});
    f.Text("OLD.SAV");
    f.Keys({Key(KeyName::kEnter), Char(c.key)});
    EXPECT_TRUE(terminal::CaptureFile(*f.p));
    EXPECT_STREQ(core::ConfigText(*f.p, cf::kCaptureName), "OLD.SAV");
    // The first bar is for KVW.SAV, which does not exist, and offers a start; the last is for
    // OLD.SAV, which does, and offers Append and Overwrite.
    ASSERT_GE(f.watch.capture_bars.size(), 2u);
    EXPECT_EQ(f.watch.capture_bars.front().substr(17, 42), BarRow(29, "Capture Start  Filename"));
    EXPECT_EQ(f.watch.capture_bars.back().substr(17, 42),
              BarRow(27, "Append  Overwrite  Filename"));
    EXPECT_FALSE(f.Exists("KVW.SAV"));
    Capture(f, "new.");
    // The four bytes are held until this call writes them: "old.new." after Append, "new." after
    // Overwrite.
    terminal::CloseCapture(*f.p);
    EXPECT_EQ(f.p->terminal.CaptureOn, 0);
    EXPECT_EQ(f.File("OLD.SAV"), c.after) << c.key;
  }
}

TEST(Capture, EscLeavesCaptureOff) {
  DialogFixture f;
  f.Keys({Char('F'), Key(KeyName::kEscape), Key(KeyName::kEscape)});  // the name kept, then out
  EXPECT_TRUE(terminal::CaptureFile(*f.p));
  EXPECT_EQ(f.p->terminal.CaptureOn, 0);
  EXPECT_STREQ(core::ConfigText(*f.p, cf::kCaptureName), "KVW.SAV");
  EXPECT_FALSE(f.Exists("KVW.SAV"));
  EXPECT_FALSE(ui::Window(*f.p, ui::WindowId::CaptureWindow).shown());
}

std::vector<std::string> Entries(const DialogFixture& f) {
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::recursive_directory_iterator(f.t.dir)) {
    entries.push_back(e.path().lexically_relative(f.t.dir).string());
  }
  // The order of a directory walk is unspecified, so the names are sorted before they are
  // compared.
  std::sort(entries.begin(), entries.end());
  return entries;
}

TEST(Capture, AFileThatCannotBeCreatedOrWrittenIsReported) {
  {
    DialogFixture f;
    // NODIR does not exist, so the file cannot be created; the empty tree checked below shows that
    // the directory was not made either.
    std::strcpy(core::ConfigText(*f.p, cf::kCaptureName), "NODIR\\X.SAV");
    // Refused: the notice takes a key, and the bar comes again.
    f.Keys({Char('C'), Key(KeyName::kEnter), Key(KeyName::kEscape)});
    EXPECT_TRUE(terminal::CaptureFile(*f.p));
    EXPECT_EQ(f.watch.notices, std::vector<std::string>{"Cannot create the capture file"});
    EXPECT_EQ(f.p->terminal.CaptureOn, 0);
    EXPECT_EQ(StatusColumn(f), ' ');
    EXPECT_TRUE(Entries(f).empty());
  }
  {
    // The file goes away during the capture and a directory takes its name.
    DialogFixture f;
    f.Keys({Char('C')});
    EXPECT_TRUE(terminal::CaptureFile(*f.p));
    std::filesystem::remove(f.Path("KVW.SAV"));
    std::filesystem::create_directory(f.Path("KVW.SAV"));
    // Exactly 2048 bytes, enough to force the one write that must fail.
    Capture(f, xmodem_test::Pattern(2048, 42));
    EXPECT_EQ(f.watch.notices, std::vector<std::string>{"Capture stopped: write failed"});
    EXPECT_EQ(f.p->terminal.CaptureOn, 0);
    // The block that could not be written is dropped, not kept for another try.
    EXPECT_EQ(f.p->terminal.CaptureFill, 0);
    EXPECT_EQ(StatusColumn(f), ' ');
    EXPECT_EQ(Entries(f), std::vector<std::string>{"KVW.SAV"});
  }
}

TEST(Capture, TheReceiveDialogWritesHeldBytesFirstAndCaptureStaysOn) {
  DialogFixture f;
  f.Keys({Char('C')});
  EXPECT_TRUE(terminal::CaptureFile(*f.p));
  Capture(f, "held before the dialog");
  // Fewer than 2,048 bytes, so they are still in memory.
  EXPECT_EQ(SizeOf(f, "KVW.SAV"), 0u);
  // Esc leaves the dialog with nothing received; the held bytes must be written all the same.
  f.Keys({Key(KeyName::kEscape)});
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  EXPECT_EQ(f.File("KVW.SAV"), "held before the dialog");
  EXPECT_EQ(f.p->terminal.CaptureOn, 0xFF);
  EXPECT_EQ(f.p->terminal.CaptureFill, 0);
  // Capture goes on in the same file: the "!" lands after the bytes already written, not over
  // them.
  Capture(f, "!");
  terminal::CloseCapture(*f.p);
  EXPECT_EQ(f.File("KVW.SAV"), "held before the dialog!");
}

}  // namespace
