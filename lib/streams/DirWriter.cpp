#include "streams/DirWriter.h"

#include <limits>

#include "rtl/Exceptions.h"
#include "streams/ArchiveErrors.h"
#include "streams/uStreams.h"

namespace zv {

namespace {

constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();

} // namespace

TZvDirWriter::TZvDirWriter(TWriter& writer) : FWriter(writer), FBlockPos(writer.GetPosition()) {
  WriteZeroBlock();
  FWriter.FlushBuffer();
}

TZvDirWriter::~TZvDirWriter() {
  try {
    Finish();
  } catch (...) {
    // Finish reports failures to callers that want to see them.
  }
  FEntryWriter.reset();
}

void TZvDirWriter::WriteZeroBlock() {
  const TZvDirBlock zero{};
  FWriter.Write(&zero, ZvDirBlockSize);
}

void TZvDirWriter::CreateEntry(std::string_view name, bool compress) {
  CloseEntry();
  FWriter.FlushBuffer();
  if (name.size() > static_cast<size_t>(ZvMaxEntryName)) ZvRaiseArchiveError(ZvErrNameTooLong, name);
  if (FNames.IndexOf(name) >= 0) ZvRaiseArchiveError(ZvErrDuplicateEntry, name);
  // A new block and the data behind it must stay addressable.
  if (FWriter.GetPosition() + (FSlot == ZvEntriesPerBlock - 1 ? ZvDirBlockSize : 0) > kMaxOffset)
    ZvRaiseArchiveError(ZvErrArchiveTooLarge, name);

  if (FSlot == ZvEntriesPerBlock - 1) {
    FBlock.NextBlock = static_cast<std::int32_t>(FWriter.GetPosition());
    FlushDir();
    FBlockPos = FWriter.GetPosition();
    FBlock = TZvDirBlock{};
    FSlot = 0;
    WriteZeroBlock();
  } else {
    ++FSlot;
  }
  ++FCount;
  FDirty = true;
  TZvDirEntry& e = FBlock.Entries[FSlot];
  e.SetName(name);
  e.DataPos = static_cast<std::int32_t>(FWriter.GetPosition());
  e.Compressed = compress ? 1 : 0;
  e.DataSize = 0;
  FNames.Add(name);
  FWriter.FlushBuffer();

  if (compress) FEntryWriter = std::make_unique<TWriter>(FTemp.Reuse(), 1024);
  FEntryOpen = true;
}

TWriter& TZvDirWriter::GetWriter() { return FEntryWriter ? *FEntryWriter : FWriter; }

void TZvDirWriter::CloseEntry() {
  if (!FEntryOpen) return;
  FEntryOpen = false;
  if (FEntryWriter) {
    FEntryWriter->FlushBuffer();
    FEntryWriter.reset();
    TFileStream& temp = *FTemp.Stream();
    temp.SetPosition(0);
    ZvCompressStreamToWriter(temp, FWriter, 0);
    FTemp.Truncate();
  }
  FWriter.FlushBuffer();
  TZvDirEntry& e = FBlock.Entries[FSlot];
  const std::int64_t size = FWriter.GetPosition() - e.DataPos;
  FDirty = true;
  if (e.DataPos + size > kMaxOffset) {
    e.DataSize = 0;
    ZvRaiseArchiveError(ZvErrArchiveTooLarge, e.GetName());
  }
  e.DataSize = static_cast<std::int32_t>(size);
}

void TZvDirWriter::FlushDir() {
  const std::int64_t pos = FWriter.GetPosition();
  FWriter.SetPosition(FBlockPos);
  FWriter.Write(&FBlock, ZvDirBlockSize);
  FWriter.FlushBuffer();
  FWriter.SetPosition(pos);
  FDirty = false;
}

void TZvDirWriter::Finish() {
  CloseEntry();
  if (FDirty) FlushDir();
}

} // namespace zv
