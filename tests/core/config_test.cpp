// The settings file: the built-in defaults, short and damaged files, and where it is written.
#include "core/config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "core/program.h"
#include "core_fixture.h"

namespace {

using core_test::ProgramFixture;

// A file that is not there gives an empty vector, the same as an empty file, because a stream that
// failed to open ends at once. The start-directory test relies on this.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Overwrites bytes in place and adds no end mark: the zero after a text is the one already in the
// image, and the text must fit inside it.
void Put(std::vector<uint8_t>& image, size_t at, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) image[at + i] = uint8_t(text[i]);
}

// The file of built-in settings, written out from the record layout by hand.
std::vector<uint8_t> DefaultImage() {
  // Two blocks: 128 bytes, then 152 from offset 128, hence the `128 + n` below. The last byte, 128
  // + 151 = 279, is the Zmodem choice.
  std::vector<uint8_t> image(280, 0);
  Put(image, 0, "    ");
  Put(image, 30, "    ");
  Put(image, 60, "    ");
  Put(image, 128, "312");
  image[128 + 49] = 10;
  Put(image, 128 + 50, "KVW.SAV");
  Put(image, 128 + 85, "C:\\KESTREL");
  image[128 + 118] = 2;
  image[128 + 129] = 2;
  return image;
}

struct ConfigTest : ProgramFixture, ::testing::Test {
  std::string File() { return t.dir + "/KVW.CNF"; }
};

TEST_F(ConfigTest, FirstStartWritesTheBuiltInDefaults) {
  core::LoadConfig(*p);
  EXPECT_STREQ(p->start.StartDir.data(), "C:\\");
  core::SaveConfig(*p);
  EXPECT_EQ(ReadFile(File()), DefaultImage());
}

TEST_F(ConfigTest, ShortFileChangesOnlyTheBytesItHolds) {
  // 100 bytes end inside the first block, so the saved file must hold the letters up to byte 99
  // and the defaults from byte 100 on, the whole second block among them.
  std::vector<uint8_t> short_file(100);
  for (size_t i = 0; i < short_file.size(); ++i) short_file[i] = uint8_t('a' + i % 26);
  WriteFile(File(), short_file);
  core::LoadConfig(*p);
  core::SaveConfig(*p);
  std::vector<uint8_t> expected = DefaultImage();
  std::copy(short_file.begin(), short_file.end(), expected.begin());
  EXPECT_EQ(ReadFile(File()), expected);
}

TEST_F(ConfigTest, FullFileRoundTripsByteForByte) {
  std::vector<uint8_t> image = DefaultImage();
  Put(image, 0, "MCI");
  Put(image, 5, "10222");
  image[128 + 48] = 3;
  // The default here is 2, so this byte shows that a stored 0 is kept and not taken for a missing
  // value.
  image[128 + 129] = 0;
  Put(image, 128 + 119, "9,");
  WriteFile(File(), image);
  core::LoadConfig(*p);
  EXPECT_EQ(core::ConfigByte(*p, core::config_field::kPortIndex), 3);
  EXPECT_STREQ(core::ConfigText(*p, core::config_field::kPrefix), "9,");
  core::SaveConfig(*p);
  EXPECT_EQ(ReadFile(File()), image);
}

TEST_F(ConfigTest, ValuesPastTheirTablesTakeTheBuiltInValue) {
  std::vector<uint8_t> image = DefaultImage();
  // 4 and 7 are the first values past their tables, which count from 0. The expected 0, 2 and 2
  // are the bytes of DefaultImage at the same offsets.
  image[128 + 48] = 4;     // port index: COM1-COM4 only
  image[128 + 118] = 7;    // protocol index: seven protocols
  image[128 + 129] = 200;  // bell mode: four modes
  WriteFile(File(), image);
  core::LoadConfig(*p);
  EXPECT_EQ(core::ConfigByte(*p, core::config_field::kPortIndex), 0);
  EXPECT_EQ(core::ConfigByte(*p, core::config_field::kProtocol), 2);
  EXPECT_EQ(core::ConfigByte(*p, core::config_field::kBellMode), 2);
}

// Zmodem chosen: its own byte at the end of block 2's reserved bytes, FFh or 0; the protocol
// index beside it stays one of the seven.
TEST_F(ConfigTest, ZmodemChoiceKeepsTheProtocolIndexValid) {
  std::vector<uint8_t> image = DefaultImage();
  image[128 + 118] = 4;
  image[128 + 151] = 0xFF;
  WriteFile(File(), image);
  core::LoadConfig(*p);
  EXPECT_EQ(core::ConfigByte(*p, core::config_field::kZmodemChosen), 0xFF);
  core::SaveConfig(*p);
  EXPECT_EQ(ReadFile(File()), image);
  image[128 + 151] = 0x42;  // neither: not chosen
  // The same program loads again, so the 0xFF of the first load must give way to 0 and not linger.
  WriteFile(File(), image);
  core::LoadConfig(*p);
  EXPECT_EQ(core::ConfigByte(*p, core::config_field::kZmodemChosen), 0);
  EXPECT_EQ(core::ConfigByte(*p, core::config_field::kProtocol), 4);
}

TEST_F(ConfigTest, SaveGoesToTheStartDirectoryWhereverTheUserMoved) {
  ASSERT_EQ(pc::DosMakeDirectory(t.m, "C:\\WORK"), 0);
  core::LoadConfig(*p);
  ASSERT_EQ(pc::DosChangeDirectory(t.m, "C:\\WORK"), 0);
  core::SaveConfig(*p);
  EXPECT_EQ(ReadFile(File()).size(), 280u);
  EXPECT_TRUE(ReadFile(t.dir + "/WORK/KVW.CNF").empty());
}

TEST_F(ConfigTest, AnEmptyOrUnreadableFileLeavesTheDefaults) {
  WriteFile(File(), {});
  core::LoadConfig(*p);
  core::SaveConfig(*p);
  EXPECT_EQ(ReadFile(File()), DefaultImage());
}

}  // namespace
