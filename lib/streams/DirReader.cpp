/*
 * Reads and validates an archive's directory once, at construction, keeping every entry, the names
 * and a case-free index, then serves entry content through SeekEntry and GetReader or in one pass
 * with CopyEntryTo. Both paths share the archive TReader, one 64 KiB buffer and one
 * TDecompressionStream, restarted each time over a TEntrySource that stops at the entry's
 * DataSize. FNextPos remembers where the reader stands after a complete CopyEntryTo; every other
 * path resets it to -1.
 */
#include "streams/DirReader.h"

#include <algorithm>

#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "streams/ArchiveErrors.h"
#include "streams/uStreams.h"

namespace zv {

namespace {

constexpr std::int32_t kCopyBlock = 65536;

// The next Left bytes of a reader as a read-only stream, counted here so
// that no read asks the file for its position.
class TEntrySource : public TStream {
public:
  TEntrySource(TReader& reader, std::int64_t size) : FReader(reader), FLeft(size) {}
  std::int32_t Read(void* buffer, std::int32_t count) override {
    // Reads never pass the entry's end: with 100 bytes left and a request for 65536, 100 are read;
    // with 0 left, 0 are returned, which ends the inflater's input.
    const auto n = static_cast<std::int32_t>(std::clamp<std::int64_t>(FLeft, 0, count));
    FReader.Read(buffer, n);
    FLeft -= n;
    return n;
  }
  // The source only reads forward; writing, seeking and resizing raise ZvError.
  std::int32_t Write(const void*, std::int32_t) override { ZvRaiseArchiveError(ZvErrWindowWrite); }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { ZvRaiseArchiveError(ZvErrWindowWrite); }
  void SetSize(std::int64_t) override { ZvRaiseArchiveError(ZvErrWindowWrite); }

  std::int64_t Left() const { return FLeft; }

private:
  TReader& FReader;
  std::int64_t FLeft;
};

} // namespace

TZvDirReader::TZvDirReader(TReader& reader) : FReader(reader), FDirStart(reader.GetPosition()) {
  const std::int64_t fileSize = FReader.Stream().GetSize();
  std::int64_t blockPos = FDirStart;
  TZvDirBlock block;
  ReadBlock(blockPos, block);
  for (int i = 0;;) {
    const TZvDirEntry& e = block.Entries[i];
    if (e.DataPos == 0) break;
    if (e.NameLen > ZvMaxEntryName)
      ZvRaiseArchiveError(ZvErrBadNameLength, Format("%d/%d", {blockPos, i}));
    const std::string name = e.GetName();
    // The sum is formed in 64 bits so that, for example, 2,000,000,000 + 500,000,000 cannot wrap
    // before the file-size check.
    if (e.DataPos < 0 || e.DataSize < 0 ||
        static_cast<std::int64_t>(e.DataPos) + e.DataSize > fileSize)
      ZvRaiseArchiveError(ZvErrDataOutsideFile, name);
    // emplace keeps an existing key, so for "a" and "A" the index points at the first.
    FIndex.emplace(AnsiUpperCase(name), FNames.Count());
    FNames.Add(name);
    FEntries.push_back(e);
    // Slots 0-8 step to the next slot; after slot 9 the walk follows NextBlock.
    if (i < ZvEntriesPerBlock - 1) {
      ++i;
      continue;
    }
    const std::int64_t next = block.NextBlock;
    if (next == 0) break;
    // Blocks only ever follow one another, so a forward-only chain inside
    // the file cannot loop.
    if (next < blockPos + ZvDirBlockSize)
      ZvRaiseArchiveError(ZvErrBlockChainLoop, Format("%d", {next}));
    // For a file of 1000 bytes, a block at 500 would end at 1104 and is rejected.
    if (next + ZvDirBlockSize > fileSize)
      ZvRaiseArchiveError(ZvErrBadBlockChain, Format("%d", {next}));
    blockPos = next;
    ReadBlock(blockPos, block);
    i = 0;
  }
  // The walk moved the reader, so it is put back at the directory start.
  FReader.SetPosition(FDirStart);
}

TZvDirReader::~TZvDirReader() { FEntryReader.reset(); }

void TZvDirReader::ReadBlock(std::int64_t pos, TZvDirBlock& block) {
  FReader.SetPosition(pos);
  FReader.Read(&block, ZvDirBlockSize);
}

int TZvDirReader::IndexOf(std::string_view name) const {
  const auto it = FIndex.find(AnsiUpperCase(name));
  return it == FIndex.end() ? -1 : it->second;
}

// Only checks the index and sets FCurrent; the entry itself was read at construction.
void TZvDirReader::LoadEntry(int index) {
  if (index < 0 || index >= Count()) throw EListError(Format(SListIndexError, {index}));
  FCurrent = index;
}

void TZvDirReader::GetEntry(int index, TZvDirEntry& entry) {
  LoadEntry(index);
  CurrentEntry(entry);
}

std::int64_t TZvDirReader::Inflate(std::int64_t dataSize, TStream& dest, bool* allRead) {
  TEntrySource source(FReader, dataSize);
  if (FInflater) FInflater->Restart(source);
  else FInflater = std::make_unique<TDecompressionStream>(source);
  FBuffer.resize(kCopyBlock);
  std::int64_t total = 0;
  for (;;) {
    const std::int32_t got = FInflater->Read(FBuffer.data(), kCopyBlock);
    if (got > 0) dest.WriteBuffer(FBuffer.data(), got);
    total += got;
    // A short read ends the loop: 150,000 inflated bytes give reads of 65536, 65536 and 18928; an
    // exact multiple of 65536 ends on a read of 0.
    if (got < kCopyBlock) {
      if (allRead) *allRead = source.Left() == 0;
      return total;
    }
  }
}

void TZvDirReader::SeekEntry(int index) {
  CloseEntry();
  // The reader is about to move, so any remembered position is dropped.
  FNextPos = -1;
  TZvDirEntry e;
  GetEntry(index, e);
  FReader.SetPosition(e.DataPos);
  FEntrySize = e.DataSize;
  if (e.Compressed != 0) {
    // Reuse empties the file, also after an inflate that failed half-way.
    TFileStream& temp = FTemp.Reuse();
    FEntrySize = Inflate(e.DataSize, temp);
    // GetReader returns the temporary file's reader for a compressed entry; the archive reader
    // goes back to the entry's data start.
    FReader.SetPosition(e.DataPos);
    temp.SetPosition(0);
    FEntryReader = std::make_unique<TReader>(temp, 1024);
  }
  FEntryOpen = true;
}

std::int64_t TZvDirReader::CopyEntryTo(int index, TStream& dest) {
  CloseEntry();
  TZvDirEntry e;
  GetEntry(index, e);
  const std::int64_t pos = FNextPos;
  // Cleared before anything is read, so a failure part-way leaves the position unknown.
  FNextPos = -1;
  // Consecutive entries skip the seek: entry 3 at 1000 with 200 bytes leaves FNextPos 1200, and
  // entry 4 at 1200 is read on.
  if (e.DataPos != pos) FReader.SetPosition(e.DataPos);
  std::int64_t size = e.DataSize;
  bool allRead = true;
  if (e.Compressed != 0) {
    // A zlib stream that ends early leaves the rest of DataSize unread.
    size = Inflate(e.DataSize, dest, &allRead);
  } else {
    FBuffer.resize(kCopyBlock);
    // Stored data is copied in 64 KiB pieces: 70,000 bytes go as 65536, then 4464.
    for (std::int64_t left = e.DataSize; left > 0;) {
      const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(left, kCopyBlock));
      FReader.Read(FBuffer.data(), n);
      dest.WriteBuffer(FBuffer.data(), n);
      left -= n;
    }
  }
  if (allRead) FNextPos = static_cast<std::int64_t>(e.DataPos) + e.DataSize;
  return size;
}

TReader& TZvDirReader::GetReader() {
  // The caller may move the returned reader, so the remembered position no longer holds.
  FNextPos = -1;
  return FEntryReader ? *FEntryReader : FReader;
}

void TZvDirReader::CloseEntry() {
  if (!FEntryOpen) return;
  FNextPos = -1;
  FEntryOpen = false;
  FEntryReader.reset();
  FTemp.Truncate();
}

} // namespace zv
