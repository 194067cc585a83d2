// The demo host's file service within a reply size: reads and finds cut to it, and the last of
// them made again shorter from the same place; a full disk reported with the DOS code the
// remote's table calls "Insufficient Disk Space".
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "directory/bad_disk.h"
#include "filemgr/file_link.h"
#include "filemgr/fm_output.h"
#include "filemgr/payload_codings.h"
#include "host/file_service.h"
#include "host/served_drives.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr size_t kEntryBytes = 23;

struct Served {
  fs::path root;
  demohost::FileService service;

  Served() : root(MadeRoot()), service({{'C', root}}) {}
  ~Served() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  static fs::path MadeRoot() {
    char pattern[] = "/tmp/kvw-limits-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made != nullptr ? made : "/tmp/kvw-limits-none";
  }
  static Bytes Decoded(const demohost::CodedReply& reply) {
    Bytes out(4096);
    size_t n = 0;
    EXPECT_TRUE(filemgr::DecodePayload(reply.flags, reply.payload.data(), reply.payload.size(),
                                       out.data(), out.size(), n));
    out.resize(n);
    return out;
  }
  Bytes Ask(const filemgr::FileRequest& r) {
    return Decoded(service.Handle(r.bytes.data(), r.length));
  }
  // The last reply made again within `limit`, decoded; empty when the service declines.
  Bytes Shorter(size_t limit) {
    demohost::CodedReply reply;
    if (!service.Shorter(limit, reply)) return {};
    return Decoded(reply);
  }
  static std::vector<std::string> Names(const Bytes& reply) {
    std::vector<std::string> names;
    for (size_t at = 1; at + kEntryBytes <= reply.size(); at += kEntryBytes) {
      names.push_back(reply[at] == 0 ? reinterpret_cast<const char*>(&reply[at + 10])
                                     : "[" + std::to_string(reply[at]) + "]");
    }
    return names;
  }
};

std::string Text(const Bytes& reply) {
  return reply.size() > 1 ? std::string(reply.begin() + 1, reply.end()) : "";
}

TEST(HostFileServiceLimits, AReadIsCutToTheLimitAndMadeAgainShorterFromTheSamePlace) {
  Served s;
  std::string data;
  for (int i = 0; i < 3000; ++i) data += char('a' + (i * 7) % 26);
  std::ofstream(s.root / "DATA.TXT", std::ios::binary) << data;
  ASSERT_EQ(s.Ask(filemgr::MakeOpen("C:\\DATA.TXT"))[0], 0);

  const Bytes whole = s.Ask(filemgr::MakeRead());
  EXPECT_EQ(Text(whole), data.substr(0, 1024)) << "on a clean line, 1,024 bytes a reply";
  EXPECT_EQ(Text(s.Shorter(300)), data.substr(0, 300)) << "again from the same place";
  EXPECT_TRUE(s.Shorter(300).empty()) << "it fits already: nothing to make again";
  EXPECT_EQ(Text(s.Ask(filemgr::MakeRead())), data.substr(300, 300)) << "the rest follows";
  s.service.SetReplyLimit(64);
  EXPECT_EQ(Text(s.Ask(filemgr::MakeRead())), data.substr(600, 64));
  s.service.SetReplyLimit(5000);
  EXPECT_EQ(Text(s.Ask(filemgr::MakeRead())), data.substr(664, 1024)) << "never past 1,024";
  // Any other request in between: its answer is not a read to be made again.
  EXPECT_EQ(s.Ask(filemgr::MakeCurDir(3))[0], 0);
  EXPECT_TRUE(s.Shorter(64).empty());
}

TEST(HostFileServiceLimits, AFindIsCutToWholeEntriesAndMadeAgainFromTheSameEntry) {
  Served s;
  for (int i = 0; i < 34; ++i) std::ofstream(s.root / ("F" + std::to_string(100 + i) + ".DAT"));
  std::vector<std::string> names = Served::Names(s.Ask(filemgr::MakeFindFirst("C:\\*.DAT")));
  ASSERT_EQ(names.size(), 32u);
  EXPECT_EQ(names[0], "F100.DAT");
  names = Served::Names(s.Shorter(64));  // two entries fit
  EXPECT_EQ(names, (std::vector<std::string>{"F100.DAT", "F101.DAT"}));
  names = Served::Names(s.Shorter(10));  // not even one: one all the same
  EXPECT_EQ(names, (std::vector<std::string>{"F100.DAT"}));
  names = Served::Names(s.Ask(filemgr::MakeFindNext()));
  EXPECT_EQ(names, (std::vector<std::string>{"F101.DAT"}));
  s.service.SetReplyLimit(1024);
  names = Served::Names(s.Ask(filemgr::MakeFindNext()));
  ASSERT_EQ(names.size(), 33u);  // the last 32 and the closing entry
  EXPECT_EQ(names[31], "F133.DAT");
  EXPECT_EQ(names[32], "[18]");
  // The reply that closed the listing, made again shorter: from the same entry, and the
  // closing entry once the last one is in.
  names = Served::Names(s.Shorter(100));
  EXPECT_EQ(names, (std::vector<std::string>{"F102.DAT", "F103.DAT", "F104.DAT", "F105.DAT"}));
  std::string rest;
  for (int guard = 0; guard < 20; ++guard) {
    names = Served::Names(s.Ask(filemgr::MakeFindNext()));
    for (const std::string& n : names) rest += n + " ";
    if (!names.empty() && names.back() == "[18]") break;
  }
  EXPECT_EQ(rest.substr(0, 9), "F106.DAT ");
  EXPECT_EQ(rest.substr(rest.size() - 14), "F133.DAT [18] ");
}

TEST(HostFileServiceLimits, LinuxErrorsOfAFullDiskAreTheDiskFullCode) {
  struct Row {
    int error;
    uint8_t code;
  };
  for (const Row row : {Row{ENOSPC, 0x27}, Row{EDQUOT, 0x27}, Row{EFBIG, 0x27}, Row{ENOENT, 0x02},
                        Row{EACCES, 0x05}, Row{EIO, 0x1E}}) {
    EXPECT_EQ(demohost::DosCodeOf(row.error), row.code) << "errno " << row.error;
  }
  EXPECT_STREQ(filemgr::DosErrorMessage(demohost::DosCodeOf(ENOSPC)), "Insufficient Disk Space\r\n")
      << "the remote has a text for it";
}

// An upload onto a disk that fills up: the write that does not fit is answered 27h.
TEST(HostFileServiceLimits, AnUploadOntoAFullDiskIsAnsweredDiskFull) {
  Served s;
  ASSERT_EQ(s.Ask(filemgr::MakeCreate("C:\\BIG.BIN", 0, 0x21, 100000))[0], 0);
  const std::vector<uint8_t> chunk(384, 0x5A);
  uint8_t status = 0;
  {
    directory_test::FullDisk full(8192);
    ASSERT_TRUE(full.active());
    for (int i = 0; i < 40 && status == 0; ++i) {
      status = s.Ask(filemgr::MakeWrite(chunk.data(), uint16_t(chunk.size())))[0];
    }
  }
  EXPECT_EQ(status, 0x27);
}

}  // namespace
