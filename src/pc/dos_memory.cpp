// The memory arena of functions 48h, 49h and 4Ah: blocks of paragraphs below 640 KB, kept as
// a table in DosState (the headers are not written into memory). Failures are DOS codes.
#include <algorithm>

#include "pc/dos_host.h"

namespace pc {

namespace {

using Blocks = std::array<DosArenaBlock, kDosArenaBlocks>;

// The table index of the block whose memory starts at `segment`, or -1.
int BlockAt(const Machine& m, uint16_t segment) {
  for (int i = 0; i < m.dos.arena_blocks; ++i) {
    if (m.dos.arena[size_t(i)].segment == segment) return i;
  }
  return -1;
}

uint16_t LargestFree(const Machine& m) {
  uint16_t largest = 0;
  for (int i = 0; i < m.dos.arena_blocks; ++i) {
    const DosArenaBlock& b = m.dos.arena[size_t(i)];
    if (b.owner == 0) largest = std::max(largest, b.paragraphs);
  }
  return largest;
}

// Puts a free block of `paragraphs` (behind its header at `segment` - 1) in at table index `at`.
bool InsertFree(Machine& m, int at, uint16_t segment, uint16_t paragraphs) {
  if (m.dos.arena_blocks >= kDosArenaBlocks) return false;
  Blocks& a = m.dos.arena;
  std::move_backward(a.begin() + at, a.begin() + m.dos.arena_blocks,
                     a.begin() + m.dos.arena_blocks + 1);
  a[size_t(at)] = DosArenaBlock{segment, paragraphs, 0};
  ++m.dos.arena_blocks;
  return true;
}

void Remove(Machine& m, int at) {
  Blocks& a = m.dos.arena;
  std::move(a.begin() + at + 1, a.begin() + m.dos.arena_blocks, a.begin() + at);
  --m.dos.arena_blocks;
}

// Joins the free block at `at` with free neighbours; its header and theirs become memory.
void MergeFree(Machine& m, int at) {
  Blocks& a = m.dos.arena;
  if (at + 1 < m.dos.arena_blocks && a[size_t(at + 1)].owner == 0) {
    a[size_t(at)].paragraphs =
        uint16_t(a[size_t(at)].paragraphs + a[size_t(at + 1)].paragraphs + 1);
    Remove(m, at + 1);
  }
  if (at > 0 && a[size_t(at - 1)].owner == 0) {
    a[size_t(at - 1)].paragraphs =
        uint16_t(a[size_t(at - 1)].paragraphs + a[size_t(at)].paragraphs + 1);
    Remove(m, at);
  }
}

bool NextIsFree(const Machine& m, int at) {
  return at + 1 < m.dos.arena_blocks && m.dos.arena[size_t(at + 1)].owner == 0;
}

}  // namespace

void ResetArena(Machine& m) {
  m.dos.arena = Blocks{};
  m.dos.arena[0] =
      DosArenaBlock{kArenaFirstSegment, uint16_t(kArenaEndSegment - kArenaFirstSegment), 0};
  m.dos.arena_blocks = 1;
}

uint16_t AllocateBlock(Machine& m, uint16_t paragraphs, uint16_t owner, uint16_t& segment,
                       uint16_t& largest) {
  for (int i = 0; i < m.dos.arena_blocks; ++i) {
    DosArenaBlock& b = m.dos.arena[size_t(i)];
    if (b.owner != 0 || b.paragraphs < paragraphs) continue;
    if (b.paragraphs > paragraphs) {
      const uint16_t rest = uint16_t(b.paragraphs - paragraphs - 1);
      if (!InsertFree(m, i + 1, uint16_t(b.segment + paragraphs + 1), rest)) continue;
    }
    DosArenaBlock& taken = m.dos.arena[size_t(i)];
    taken.paragraphs = paragraphs;
    taken.owner = owner;
    segment = taken.segment;
    largest = LargestFree(m);
    return 0;
  }
  largest = LargestFree(m);
  return dos_error::kInsufficientMemory;
}

uint16_t DosAllocate(Machine& m, uint16_t paragraphs, uint16_t& segment, uint16_t& largest) {
  DeliverInterrupts(m);
  return AllocateBlock(m, paragraphs, m.dos.psp_segment, segment, largest);
}

uint16_t DosFree(Machine& m, uint16_t segment) {
  DeliverInterrupts(m);
  const int at = BlockAt(m, segment);
  if (at < 0 || m.dos.arena[size_t(at)].owner == 0) return dos_error::kInvalidBlock;
  m.dos.arena[size_t(at)].owner = 0;
  MergeFree(m, at);
  return 0;
}

uint16_t DosResize(Machine& m, uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
  DeliverInterrupts(m);
  const int at = BlockAt(m, segment);
  if (at < 0 || m.dos.arena[size_t(at)].owner == 0) return dos_error::kInvalidBlock;
  DosArenaBlock& b = m.dos.arena[size_t(at)];
  const uint32_t behind = NextIsFree(m, at) ? m.dos.arena[size_t(at + 1)].paragraphs + 1u : 0u;
  const uint32_t available = b.paragraphs + behind;
  largest = uint16_t(std::min<uint32_t>(available, 0xFFFF));
  if (paragraphs > available) return dos_error::kInsufficientMemory;
  if (paragraphs == b.paragraphs) return 0;
  if (behind > 0) Remove(m, at + 1);  // the free block behind joins, then the rest goes back
  const uint32_t rest = available - paragraphs;
  if (rest > 0 && !InsertFree(m, at + 1, uint16_t(segment + paragraphs + 1), uint16_t(rest - 1))) {
    return dos_error::kArenaTrashed;  // the block table is full
  }
  m.dos.arena[size_t(at)].paragraphs = paragraphs;
  if (rest > 0) MergeFree(m, at + 1);
  return 0;
}

}  // namespace pc
