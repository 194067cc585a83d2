// Where received files go: the download directory or nowhere. A hostile sender names the
// program's own files, a way out of the directory, a drive or a Linux path, against a download
// directory that is there, missing (it is made), or cannot be entered (a file in its place, a
// write-protected parent). The start directory's tree outside the download directory is
// compared byte for byte and by modification time before and after.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "directory/bad_disk.h"
#include "receive_fixture.h"

namespace {

namespace fs = std::filesystem;
using pc::KeyName;
using receive_test::DialogFixture;
using receive_test::Key;
using xmodem_test::Block;
using xmodem_test::BlockZero;
using xmodem_test::Pattern;
namespace x = xmodem_test;

const std::string kAck(1, char(x::kAck)), kEot(1, char(x::kEot));
const std::string kCancel = std::string(5, char(x::kCan)) + std::string(5, '\b');
constexpr const char* kCreated = "Download directory created";
constexpr const char* kCannotEnter = "Cannot enter download directory";

struct Node {
  bool dir = false;
  std::string bytes;
  fs::file_time_type mtime;
  bool operator==(const Node& o) const {
    return dir == o.dir && bytes == o.bytes && mtime == o.mtime;
  }
};
using Tree = std::map<std::string, Node>;

// Every file and directory under `root` but the subtree `skip` (a name at the top; empty for
// none).
Tree Snapshot(const std::string& root, const std::string& skip) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = it->path().lexically_relative(root).string();
    if (!skip.empty() && relative == skip) {
      it.disable_recursion_pending();
      continue;
    }
    Node n;
    n.dir = it->is_directory();
    if (!n.dir) n.bytes = x::ReadHostFile(it->path().string());
    n.mtime = fs::last_write_time(it->path());
    tree[relative] = n;
  }
  return tree;
}

std::string Differences(const Tree& before, const Tree& after) {
  std::string out;
  for (const auto& [name, node] : before) {
    const auto it = after.find(name);
    if (it == after.end()) {
      out += " gone:" + name;
    } else if (!(it->second == node)) {
      out += " changed:" + name;
    }
  }
  for (const auto& [name, node] : after) {
    if (before.count(name) == 0) out += " new:" + name;
  }
  return out;
}

// The program's own files in the start directory, and one in a directory beside it, all dated
// a day back so that a file written again with the same bytes shows.
void ProgramFiles(const std::string& dir) {
  const char* names[] = {"KVW.CNF", "CALL.DAT", "HAYES24.MDM", "KVW.LOG", "KVW.HLP"};
  uint32_t seed = 70;
  for (const char* name : names) {
    std::ofstream(dir + "/" + name, std::ios::binary) << Pattern(280, seed++);
  }
  fs::create_directory(dir + "/OTHER");
  std::ofstream(dir + "/OTHER/KEEP.TXT", std::ios::binary) << "keep";
}
void DateBack(const std::string& root) {
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& e : fs::recursive_directory_iterator(root)) fs::last_write_time(e.path(), old);
}

enum class Place { kThere, kMissing, kFileInTheWay, kParentWriteProtected };

struct Sender {
  const char* what;
  uint8_t protocol;  // 4 Batch/Ymodem: block 0 names the file; 2 and 0: a name on the screen
  std::string name;  // "@" stands for a Linux path into the start directory
};

// Runs the dialog with the sender; returns its notices.
std::vector<std::string> Receive(DialogFixture& f, const Sender& s, const std::string& name,
                                 const std::string& data) {
  f.Protocol() = s.protocol;
  if (s.protocol == 4) {
    f.sender.steps = {{'C', BlockZero(name, std::to_string(data.size()))},
                      {'C', Block(1, data, true, true)},
                      {x::kAck, kEot},
                      {'C', BlockZero("", "")}};
    f.Show("nothing to see");
    f.Keys({Key(KeyName::kEnter), Key(KeyName::kEnter)});  // no name, "Go"
  } else {
    if (s.protocol == 2) {
      f.sender.steps = {{'C', Block(1, data, true, false)}, {x::kAck, kEot}};
    } else {
      f.watch.also = [&f, data, sent = false](pc::Machine& m) mutable {
        if (sent || !ui::Window(*f.p, ui::WindowId::ReceiveAsciiWindow).shown()) return;
        const std::string bytes = data + "\x1A";
        pc::PeerSend(m, 0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        sent = true;
      };
    }
    f.Show("Sending " + name + " now");
    f.Keys({Key(KeyName::kEnter)});  // "Go" with the name from the screen
  }
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  return f.watch.notices;
}

TEST(DownloadDirectory, AHostileSenderWritesNothingOutsideIt) {
  const Sender senders[] = {
      {"own settings", 4, "KVW.CNF"},
      {"own directory", 4, "CALL.DAT"},
      {"own modem driver", 4, "HAYES24.MDM"},
      {"own call log", 4, "KVW.LOG"},
      {"up and back", 4, "..\\KVW.CNF"},
      {"up, Linux style", 4, "../KVW.CNF"},
      {"the root", 4, "\\KVW.CNF"},
      {"a drive", 4, "C:\\KVW.CNF"},
      {"a drive's current directory", 4, "C:KVW.CNF"},
      {"a Linux path", 4, "@"},
      {"the parent itself", 4, ".."},
      {"a directory beside it", 4, "OTHER\\KEEP.TXT"},
      {"Crc/Xmodem, name on the screen", 2, "CALL.DAT"},
      {"ASCII, name on the screen", 0, "KVW.CNF"},
  };
  const Place places[] = {Place::kThere, Place::kMissing, Place::kFileInTheWay,
                          Place::kParentWriteProtected};
  for (const Place place : places) {
    for (const Sender& s : senders) {
      const std::string what = std::string(s.what) + ", place " + std::to_string(int(place));
      DialogFixture f;
      ProgramFiles(f.t.dir);
      std::string skip = "KESTREL";
      receive_test::SetDownloadDir(*f.p, "C:\\KESTREL");
      if (place == Place::kThere) {
        fs::create_directory(f.Path("KESTREL"));
        std::ofstream(f.Path("KESTREL/CALL.DAT"), std::ios::binary) << "an older copy";
      } else if (place == Place::kFileInTheWay) {
        std::ofstream(f.Path("KESTREL"), std::ios::binary) << "not a directory";
        skip.clear();
      } else if (place == Place::kParentWriteProtected) {
        fs::create_directory(f.Path("RO"));
        receive_test::SetDownloadDir(*f.p, "C:\\RO\\KESTREL");
        skip.clear();
      }
      DateBack(f.t.dir);
      std::unique_ptr<directory_test::WriteProtected> protect;
      if (place == Place::kParentWriteProtected) {
        protect = std::make_unique<directory_test::WriteProtected>(f.Path("RO"));
        ASSERT_TRUE(protect->active()) << what;
      }
      const Tree before = Snapshot(f.t.dir, skip);
      const std::string name = s.name == "@" ? f.t.dir + "/KVW.CNF" : s.name;
      std::string data = Pattern(s.protocol == 2 ? 128 : 300, 80);
      for (char& c : data) c = c == 0x1A ? 'z' : c;  // no Ctrl-Z inside an ASCII text
      const std::vector<std::string> notices = Receive(f, s, name, data);
      protect.reset();

      EXPECT_EQ(Differences(before, Snapshot(f.t.dir, skip)), "") << what;
      const bool plain = name.find_first_of(":\\/") == std::string::npos && name != "..";
      if (place == Place::kThere || place == Place::kMissing) {
        EXPECT_TRUE(fs::is_directory(f.Path("KESTREL"))) << what;
        if (!fs::is_directory(f.Path("KESTREL"))) continue;
        if (plain) {
          EXPECT_TRUE(f.File("KESTREL/" + name) == data) << what;
        } else {
          EXPECT_TRUE(!notices.empty() && notices.back() == "Refused the sender's file name")
              << what;
        }
        size_t expected_files = plain ? 1 : 0;
        if (place == Place::kThere && name != "CALL.DAT") ++expected_files;  // the older copy
        size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(f.Path("KESTREL"))) {
          files += e.is_regular_file() ? 1 : 0;
        }
        EXPECT_EQ(files, expected_files) << what;
        EXPECT_EQ(!notices.empty() && notices.front() == kCreated, place == Place::kMissing)
            << what;
      } else {
        EXPECT_EQ(notices, std::vector<std::string>{kCannotEnter}) << what;
        EXPECT_EQ(f.sender.received, kCancel) << what << ": no start character, a cancel";
        EXPECT_FALSE(f.watch.ascii_window_seen) << what;
        EXPECT_TRUE(f.watch.progress_rows.empty()) << what;
      }
      char current[67] = {};
      (void)ui::CurrentDirectory(*f.p, 0, current);
      EXPECT_STREQ(current, "C:\\") << what;
    }
  }
}

// A directory made for the first transfer is said once; the next transfer goes into it
// without a word, and the dialog showed the directory the files went to.
TEST(DownloadDirectory, MadeOnceAndShownAsItIs) {
  DialogFixture f;
  receive_test::SetDownloadDir(*f.p, "C:\\KESTREL");
  const std::string a = Pattern(128, 81), b = Pattern(128, 82);
  f.Protocol() = 2;
  f.sender.steps = {{'C', Block(1, a, true, false)}, {x::kAck, kEot}};
  f.Show("Sending A.BIN now");
  f.Keys({Key(KeyName::kEnter)});
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  EXPECT_EQ(f.watch.notices, std::vector<std::string>{kCreated});
  EXPECT_EQ(receive_test::Trim(f.watch.receive_rows.at(10).substr(29, 33)), "C:\\KESTREL");
  f.sender.steps = {{'C', Block(1, b, true, false)}, {x::kAck, kEot}};
  f.sender.next = 0;
  f.Show("\r\nSending B.BIN now");
  f.Keys({Key(KeyName::kEnter)});
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  EXPECT_EQ(f.watch.notices, std::vector<std::string>{kCreated});
  EXPECT_TRUE(f.File("KESTREL/A.BIN") == a);
  EXPECT_TRUE(f.File("KESTREL/B.BIN") == b);
  EXPECT_FALSE(f.Exists("A.BIN") || f.Exists("B.BIN"));
}

// An empty download directory names no directory at all: nothing is received.
TEST(DownloadDirectory, AnEmptySettingReceivesNothing) {
  DialogFixture f;
  receive_test::SetDownloadDir(*f.p, "");
  f.Protocol() = 2;
  f.sender.steps = {{'C', Block(1, Pattern(128, 83), true, false)}, {x::kAck, kEot}};
  f.Show("Sending KVW.CNF now");
  f.Keys({Key(KeyName::kEnter)});
  EXPECT_TRUE(terminal::ReceiveFileDialog(*f.p));
  EXPECT_EQ(f.watch.notices, std::vector<std::string>{kCannotEnter});
  EXPECT_FALSE(f.Exists("KVW.CNF"));
}

}  // namespace
