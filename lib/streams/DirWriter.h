// TZvDirWriter: writes a setup archive (see ArchiveFormat.h) through a
// TWriter, one entry after the other.
//
// The directory starts at the writer's position with an empty block. Each
// CreateEntry closes the open entry and starts a new one behind the previous
// data; every tenth entry starts a new block there first. A stored entry's
// content goes straight to the archive writer (GetWriter); a compressed
// entry's content is collected in a reusable temporary file and deflated
// into the archive when the entry is closed. AddEntry takes a whole source
// at once and deflates it straight into the archive, without the temporary
// file; the archive's bytes are the same either way. One zlib state serves
// every entry of the writer.
//
// The block being filled is written only when the next block starts and by
// Finish. Finish (also run, silently, by the destructor) closes the open
// entry and writes that block; the archive is complete once Finish has run
// and the writer has been flushed. Call Finish where a failure to write must
// be seen.
//
// Errors (ZvError, level 1): 7706 name longer than 50, 7708 name already
// present (letter case ignored), 7714 an offset past 2 GiB. A CreateEntry
// that fails leaves the directory as it was (after closing the open entry).
//
// The writer and its stream are not owned. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "rtl/Filer.h"
#include "rtl/StringList.h"
#include "rtl/Streams.h"
#include "rtl/ZLib.h"
#include "streams/ArchiveFormat.h"
#include "streams/uStreams.h"

namespace zv {

class TZvDirWriter {
public:
  explicit TZvDirWriter(TWriter& writer);
  ~TZvDirWriter();
  TZvDirWriter(const TZvDirWriter&) = delete;
  TZvDirWriter& operator=(const TZvDirWriter&) = delete;

  // Stores Name exactly as passed.
  void CreateEntry(std::string_view name, bool compress);
  // CreateEntry, then the rest of Source as the entry's content, then
  // CloseEntry. A failure while the content is copied leaves the entry open
  // and partly written, as with CreateEntry and GetWriter.
  void AddEntry(std::string_view name, bool compress, TStream& source);
  // True when an entry of that name exists (letter case ignored).
  bool Contains(std::string_view name) const;
  // Where the open entry's content goes.
  TWriter& GetWriter();
  void CloseEntry();
  // Writes the current block to its place; the writer's position is kept.
  void FlushDir();
  void Finish();

  const TStringList& Names() const { return FNames; }
  int Count() const { return FCount; }
  bool EntryOpen() const { return FEntryOpen; }

private:
  void WriteZeroBlock();
  // Deflates the rest of Source into the archive writer as one zlib stream.
  void DeflateFrom(TStream& source);

  TWriter& FWriter;
  TStringList FNames;
  std::unordered_set<std::string> FUpperNames;
  int FCount = 0;
  std::int64_t FBlockPos;
  int FSlot = -1;
  TZvDirBlock FBlock{};
  bool FDirty = false;
  TZvTempFile FTemp;
  std::unique_ptr<TWriter> FEntryWriter;
  bool FEntryOpen = false;
  std::unique_ptr<TStream> FSink; // FWriter as a stream, for the deflater
  std::unique_ptr<TCompressionStream> FDeflater;
  TCompressionLevel FDeflaterLevel{};
  std::vector<char> FBuffer;
};

} // namespace zv
