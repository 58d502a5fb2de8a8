#include "streams/DirReader.h"

#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "streams/ArchiveErrors.h"
#include "streams/uStreams.h"

namespace zv {

TZvDirReader::TZvDirReader(TReader& reader) : FReader(reader), FDirStart(reader.GetPosition()) {
  const std::int64_t fileSize = FReader.Stream().GetSize();
  std::int64_t blockPos = FDirStart;
  ReadBlock(blockPos);
  for (int i = 0;;) {
    const TZvDirEntry& e = FBlock.Entries[i];
    if (e.DataPos == 0) break;
    if (e.NameLen > ZvMaxEntryName)
      ZvRaiseArchiveError(ZvErrBadNameLength, Format("%d/%d", {blockPos, i}));
    const std::string name = e.GetName();
    if (e.DataPos < 0 || e.DataSize < 0 ||
        static_cast<std::int64_t>(e.DataPos) + e.DataSize > fileSize)
      ZvRaiseArchiveError(ZvErrDataOutsideFile, name);
    FNames.Add(name);
    if (i < ZvEntriesPerBlock - 1) {
      ++i;
      continue;
    }
    const std::int64_t next = FBlock.NextBlock;
    if (next == 0) break;
    // Blocks only ever follow one another, so a forward-only chain inside
    // the file cannot loop.
    if (next < blockPos + ZvDirBlockSize || next + ZvDirBlockSize > fileSize)
      ZvRaiseArchiveError(ZvErrBadBlockChain, Format("%d", {next}));
    blockPos = next;
    ReadBlock(blockPos);
    i = 0;
  }
  FReader.SetPosition(FDirStart);
}

TZvDirReader::~TZvDirReader() { FEntryReader.reset(); }

void TZvDirReader::ReadBlock(std::int64_t pos) {
  FReader.SetPosition(pos);
  FReader.Read(&FBlock, ZvDirBlockSize);
}

void TZvDirReader::LoadEntry(int index) {
  if (index < 0 || index >= Count()) throw EListError(Format(SListIndexError, {index}));
  const std::int64_t keep = FReader.GetPosition();
  try {
    ReadBlock(FDirStart);
    FSlot = 0;
    for (int i = 0; i < index; ++i) {
      if (FSlot < ZvEntriesPerBlock - 1) {
        ++FSlot;
        continue;
      }
      if (FBlock.NextBlock == 0) break;
      ReadBlock(FBlock.NextBlock);
      FSlot = 0;
    }
  } catch (...) {
    FReader.SetPosition(keep);
    throw;
  }
  FReader.SetPosition(keep);
}

void TZvDirReader::GetEntry(int index, TZvDirEntry& entry) {
  LoadEntry(index);
  CurrentEntry(entry);
}

void TZvDirReader::SeekEntry(int index) {
  CloseEntry();
  TZvDirEntry e;
  GetEntry(index, e);
  FReader.SetPosition(e.DataPos);
  FEntrySize = e.DataSize;
  if (e.Compressed != 0) {
    // Reuse empties the file, also after an inflate that failed half-way.
    TFileStream& temp = FTemp.Reuse();
    FEntrySize = ZvDecompressStreamFromReader(FReader, temp, e.DataSize);
    temp.SetPosition(0);
    FEntryReader = std::make_unique<TReader>(temp, 1024);
  }
  FEntryOpen = true;
}

TReader& TZvDirReader::GetReader() { return FEntryReader ? *FEntryReader : FReader; }

void TZvDirReader::CloseEntry() {
  if (!FEntryOpen) return;
  FEntryOpen = false;
  FEntryReader.reset();
  FTemp.Truncate();
}

} // namespace zv
