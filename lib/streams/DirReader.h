// TZvDirReader: the directory of a setup archive (see ArchiveFormat.h) read
// through a TReader, and access to one entry's content at a time.
//
// Creation reads the whole block chain from the reader's position (DirStart)
// and checks it against the stream's size before anything else is done with
// it: a name length above 50 (ZvError 7711), a NextBlock that does not lie
// behind the current block or whose block would end past the file (7712),
// and entry data outside the file (7713) are rejected, so later walks cannot
// read outside the file or go round in circles. A stream too short for
// block 0 gives "Stream read error".
//
// SeekEntry opens an entry: a stored one is read straight from the archive
// reader; a compressed one is first inflated into a temporary "~ZV....TMP"
// file, made on first use, reused, and deleted when the directory reader is
// released (it stays behind only after an abnormal end of the process).
// Opening an entry closes the previous one.
//
// Neither the reader nor its stream is owned. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "rtl/Filer.h"
#include "rtl/StringList.h"
#include "rtl/Streams.h"
#include "streams/ArchiveFormat.h"
#include "streams/uStreams.h"

namespace zv {

class TZvDirReader {
public:
  explicit TZvDirReader(TReader& reader);
  ~TZvDirReader();
  TZvDirReader(const TZvDirReader&) = delete;
  TZvDirReader& operator=(const TZvDirReader&) = delete;

  // The entry names in directory order; look-ups ignore letter case.
  const TStringList& Names() const { return FNames; }
  int Count() const { return FNames.Count(); }

  // Load the block that holds entry Index (walking the chain from block 0;
  // the reader's position is kept) and copy out the entry. An index outside
  // 0..Count-1 raises EListError.
  void GetEntry(int index, TZvDirEntry& entry);
  void LoadEntry(int index);
  void CurrentEntry(TZvDirEntry& entry) const { entry = FBlock.Entries[FSlot]; }

  // Opens entry Index for reading; its content is EntrySize bytes from
  // GetReader. Damaged compressed data raises EDecompressionError.
  void SeekEntry(int index);
  TReader& GetReader();
  void CloseEntry();
  bool EntryOpen() const { return FEntryOpen; }
  std::int64_t EntrySize() const { return FEntrySize; }

private:
  void ReadBlock(std::int64_t pos);

  TReader& FReader;
  TStringList FNames;
  std::int64_t FDirStart;
  TZvDirBlock FBlock{};
  int FSlot = 0;
  TZvTempFile FTemp;
  std::unique_ptr<TReader> FEntryReader;
  bool FEntryOpen = false;
  std::int64_t FEntrySize = 0;
};

} // namespace zv
