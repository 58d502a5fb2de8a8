/*
 * Writes an archive's directory and entry data through one TWriter. The block being filled lives
 * in FBlock; on disk it stays zero-filled at FBlockPos until FlushDir writes it back, and entries
 * take slots 0-9 in turn. DataPos is the writer's position when an entry is created; DataSize is
 * measured in CloseEntry from the flushed position. Compressed content goes through DeflateFrom,
 * whose reused TCompressionStream writes into a TWriterSink over the same writer.
 */
#include "streams/DirWriter.h"

#include <limits>

#include "rtl/AnsiStrings.h"
#include "rtl/Exceptions.h"
#include "streams/ArchiveErrors.h"
#include "streams/uStreams.h"

namespace zv {

namespace {

// Offsets and sizes are stored as signed 32-bit values, so nothing may lie past 2,147,483,647.
constexpr std::int64_t kMaxOffset = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kCopyBlock = 65536;

// Appends to a writer; the deflater's output goes through it into the
// archive without a flush or a position query per block.
class TWriterSink : public TStream {
public:
  explicit TWriterSink(TWriter& writer) : FWriter(writer) {}
  std::int32_t Read(void*, std::int32_t) override { ZvRaiseArchiveError(ZvErrWriterStreamRead); }
  std::int32_t Write(const void* buffer, std::int32_t count) override {
    FWriter.Write(buffer, count);
    return count;
  }
  std::int64_t Seek(std::int64_t, TSeekOrigin) override { ZvRaiseArchiveError(ZvErrWriterStreamRead); }
  void SetSize(std::int64_t) override { ZvRaiseArchiveError(ZvErrWriterStreamRead); }

private:
  TWriter& FWriter;
};

} // namespace

TZvDirWriter::TZvDirWriter(TWriter& writer) : FWriter(writer), FBlockPos(writer.GetPosition()) {
  // The 604 zero bytes reserve block 0, and a reader sees an empty directory there until FlushDir
  // writes the real block.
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
  // All checks come before any state changes, so a rejected name leaves slots, names and counts
  // untouched.
  if (name.size() > static_cast<size_t>(ZvMaxEntryName)) ZvRaiseArchiveError(ZvErrNameTooLong, name);
  if (Contains(name)) ZvRaiseArchiveError(ZvErrDuplicateEntry, name);
  // A new block and the data behind it must stay addressable.
  if (FWriter.GetPosition() + (FSlot == ZvEntriesPerBlock - 1 ? ZvDirBlockSize : 0) > kMaxOffset)
    ZvRaiseArchiveError(ZvErrArchiveTooLarge, name);

  // FSlot starts at -1, so the first entry takes slot 0. After slot 9, NextBlock points at the
  // current position, the full block is written back, and the new zero block goes there, with the
  // entry's data behind it.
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
  FUpperNames.insert(AnsiUpperCase(name));
  FWriter.FlushBuffer();

  // Compressed content is collected in the temporary file and deflated into the archive by
  // CloseEntry.
  if (compress) FEntryWriter = std::make_unique<TWriter>(FTemp.Reuse(), 1024);
  FEntryOpen = true;
}

bool TZvDirWriter::Contains(std::string_view name) const {
  return FUpperNames.count(AnsiUpperCase(name)) != 0;
}

void TZvDirWriter::AddEntry(std::string_view name, bool compress, TStream& source) {
  // Created as stored so no temporary writer is made; the slot is then marked compressed and the
  // source is deflated straight into the archive.
  CreateEntry(name, /*compress=*/false);
  if (compress) {
    FBlock.Entries[FSlot].Compressed = 1;
    DeflateFrom(source);
  } else {
    ZvCopyStreamToWriter(source, FWriter, 0);
  }
  CloseEntry();
}

void TZvDirWriter::DeflateFrom(TStream& source) {
  if (!FSink) FSink = std::make_unique<TWriterSink>(FWriter);
  // One sink and one deflater serve every entry; the deflater is rebuilt only when the compression
  // level has changed.
  if (FDeflater && FDeflaterLevel == ZvArchiveCompressionLevel) {
    FDeflater->Restart(*FSink);
  } else {
    FDeflater = std::make_unique<TCompressionStream>(ZvArchiveCompressionLevel, *FSink);
    FDeflaterLevel = ZvArchiveCompressionLevel;
  }
  FBuffer.resize(kCopyBlock);
  for (;;) {
    const std::int32_t got = source.Read(FBuffer.data(), kCopyBlock);
    if (got > 0) FDeflater->WriteBuffer(FBuffer.data(), got);
    // A short read from the source means its end, and Finish completes the zlib stream.
    if (got < kCopyBlock) break;
  }
  FDeflater->Finish();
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
    // The collected content is deflated from its start, then the file is emptied for the next
    // entry.
    DeflateFrom(temp);
    FTemp.Truncate();
  }
  // The flush makes GetPosition the true end of the entry's data, from which DataSize is taken.
  FWriter.FlushBuffer();
  TZvDirEntry& e = FBlock.Entries[FSlot];
  const std::int64_t size = FWriter.GetPosition() - e.DataPos;
  FDirty = true;
  // An oversized entry keeps DataSize 0 in the block, which is marked dirty, before the error is
  // raised.
  if (e.DataPos + size > kMaxOffset) {
    e.DataSize = 0;
    ZvRaiseArchiveError(ZvErrArchiveTooLarge, e.GetName());
  }
  e.DataSize = static_cast<std::int32_t>(size);
}

void TZvDirWriter::FlushDir() {
  // The current position is kept so appending continues where it stood after the block is written
  // back.
  const std::int64_t pos = FWriter.GetPosition();
  FWriter.SetPosition(FBlockPos);
  FWriter.Write(&FBlock, ZvDirBlockSize);
  FWriter.FlushBuffer();
  FWriter.SetPosition(pos);
  FDirty = false;
}

void TZvDirWriter::Finish() {
  CloseEntry();
  // The block is written only when a slot changed since the last FlushDir.
  if (FDirty) FlushDir();
}

} // namespace zv
