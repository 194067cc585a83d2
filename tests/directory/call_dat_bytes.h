// Call.Dat records written out by hand from the record layout, for comparing whole files, and
// reading and writing files in the test PC's drive C:.
#pragma once

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace directory_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
inline Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}
inline Bytes Zeros(size_t n) {
  return Bytes(n, 0);
}
inline Bytes Blanks(size_t n) {
  return Bytes(n, ' ');
}
inline Bytes Word(uint16_t value) {
  return {uint8_t(value & 0xFF), uint8_t(value >> 8)};
}
// A text in a field of `width` bytes, zero after the text.
inline Bytes Field(std::string_view text, size_t width) {
  Bytes b = Text(text.substr(0, width));
  b.resize(width, 0);
  return b;
}

// Record 0: links, "Live Header" and 14 blanks, the three view words, blanks, zeros, "T".
inline Bytes Live(uint16_t next, uint16_t prev, uint16_t top, uint16_t row, uint16_t highlighted) {
  return Cat({Word(next), Word(prev), Text("Live Header"), Blanks(14), Word(top), Word(row),
              Word(highlighted), Blanks(19), Zeros(4), Text("T"), Zeros(21)});
}

// Record 1: links, "Dead Header" and 14 blanks, 2 zeros, 3 blanks, a zero, blanks, zeros, "T".
inline Bytes Dead(uint16_t next, uint16_t prev) {
  return Cat({Word(next), Word(prev), Text("Dead Header"), Blanks(14), Zeros(2), Blanks(3),
              Zeros(1), Blanks(19), Zeros(4), Text("T"), Zeros(21)});
}

struct EntryBytes {
  std::string name;
  uint8_t carrier = 0;
  std::string area_code;
  std::string number;
  uint8_t speed = 5, parity = 0, data_bits = 1, stop_bits = 0;
  char type = 'T';
};

inline Bytes Entry(uint16_t next, uint16_t prev, const EntryBytes& e) {
  return Cat({Word(next),
              Word(prev),
              Field(e.name, 25),
              {e.carrier},
              Field(e.area_code, 4),
              Field(e.number, 20),
              {e.speed, e.parity, e.data_bits, e.stop_bits},
              {uint8_t(e.type)},
              Zeros(21)});
}

// The support board that an empty directory is given.
inline EntryBytes Preset() {
  return {"Brindlewickson Support", 0, "617", "555-0187"};
}
// The demonstration host, the second entry of a new directory: remote control over a cable at
// 19200 bit/s, no area code.
inline EntryBytes DemoHost() {
  return {"KVW Demo Host", 0, "", "DEMO", 4, 0, 1, 0, 'R'};
}
// A new Call.Dat: the two headers, the support board in record 2, the demo host in record 3.
inline Bytes NewDirectory() {
  return Cat({Live(2, 3, 2, 0, 2), Dead(1, 1), Entry(3, 0, Preset()), Entry(0, 2, DemoHost())});
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline uint16_t WordAt(const Bytes& file, size_t record, size_t offset) {
  return uint16_t(file[record * 80 + offset] | file[record * 80 + offset + 1] << 8);
}

// The first thing wrong with the links of a whole file, or "" when both lists are sound: each
// a ring from its header through records inside the file, every prev naming the record before,
// and every record from 2 on exactly one of them.
inline std::string LinkProblem(const Bytes& file) {
  const size_t count = file.size() / 80;
  if (count < 2) return "no headers";
  std::vector<int> list_of(count, -1);
  for (size_t header : {0, 1}) {
    size_t from = header;
    for (;;) {
      const size_t to = WordAt(file, from, 0);
      const std::string where =
          "list " + std::to_string(header) + " after record " + std::to_string(from) + ": ";
      if (to == header) break;
      if (to < 2 || to >= count) return where + "next " + std::to_string(to) + " leaves the list";
      if (list_of[to] >= 0) return where + "record " + std::to_string(to) + " met again";
      if (WordAt(file, to, 2) != from) return where + "the prev of " + std::to_string(to);
      list_of[to] = int(header);
      from = to;
    }
    if (WordAt(file, header, 2) != from) return "the prev of header " + std::to_string(header);
  }
  for (size_t n = 2; n < count; ++n) {
    if (list_of[n] < 0) return "record " + std::to_string(n) + " is on neither list";
  }
  return "";
}

// Where two files first differ, for a readable failure message.
inline std::string FirstDifference(const Bytes& got, const Bytes& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) ++i;
  if (i == got.size() && i == want.size()) return "same";
  return "record " + std::to_string(i / 80) + " byte " + std::to_string(i % 80) + " (sizes " +
         std::to_string(got.size()) + " and " + std::to_string(want.size()) + ")";
}

}  // namespace directory_test
