// TZvDirReader: the directory of a setup archive (see ArchiveFormat.h) read
// through a TReader, and access to one entry's content at a time.
//
// Creation reads the whole block chain from the reader's position (DirStart)
// and checks it against the stream's size before anything else is done with
// it: a name length above 50 (ZvError 7711), a NextBlock that does not lie
// behind the current block (7716) or whose block would end past the file
// (7712),
// and entry data outside the file (7713) are rejected, so later walks cannot
// read outside the file or go round in circles. A stream too short for
// block 0 gives "Stream read error". That one walk also keeps every entry
// and an index of the names, so GetEntry, IndexOf, SeekEntry and CopyEntryTo
// cost the same for the last entry of a large archive as for the first.
//
// SeekEntry opens an entry: a stored one is read straight from the archive
// reader; a compressed one is first inflated into a temporary "~ZV....TMP"
// file, made on first use, reused, and deleted when the directory reader is
// released (it stays behind only after an abnormal end of the process).
// Opening an entry closes the previous one. CopyEntryTo writes a whole
// entry's content to a stream without the temporary file, inflating with
// one zlib state kept for the reader's lifetime.
//
// Neither the reader nor its stream is owned. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rtl/Filer.h"
#include "rtl/StringList.h"
#include "rtl/Streams.h"
#include "rtl/ZLib.h"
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

  // The position of Name (letter case ignored; the first of equal names),
  // or -1.
  int IndexOf(std::string_view name) const;

  // Make entry Index the current one and copy it out. The entries were read
  // when the reader was made; the reader's position is not touched. An
  // index outside 0..Count-1 raises EListError.
  void GetEntry(int index, TZvDirEntry& entry);
  void LoadEntry(int index);
  void CurrentEntry(TZvDirEntry& entry) const { entry = FEntries[static_cast<size_t>(FCurrent)]; }

  // Opens entry Index for reading; its content is EntrySize bytes from
  // GetReader. Damaged compressed data raises EDecompressionError.
  void SeekEntry(int index);
  TReader& GetReader();
  void CloseEntry();
  bool EntryOpen() const { return FEntryOpen; }
  std::int64_t EntrySize() const { return FEntrySize; }

  // Closes the open entry and writes entry Index's content (inflated when
  // compressed) to Dest; returns the number of bytes written. Errors as
  // SeekEntry, and Dest's write errors; Dest keeps what was written before
  // an error.
  std::int64_t CopyEntryTo(int index, TStream& dest);

private:
  void ReadBlock(std::int64_t pos, TZvDirBlock& block);
  // Inflates the zlib stream in the next DataSize bytes of the archive
  // reader into Dest; AllRead (when given) tells whether all DataSize bytes
  // were taken from the reader.
  std::int64_t Inflate(std::int64_t dataSize, TStream& dest, bool* allRead = nullptr);

  TReader& FReader;
  TStringList FNames;
  std::vector<TZvDirEntry> FEntries;
  std::unordered_map<std::string, int> FIndex; // upper-case name -> first position
  std::int64_t FDirStart;
  int FCurrent = 0;
  // Where the archive reader stands after the last CopyEntryTo, -1 when
  // unknown (anything else may have moved it). Entries written one after
  // the other are then read without a seek, from the reader's buffer.
  std::int64_t FNextPos = -1;
  std::unique_ptr<TDecompressionStream> FInflater;
  std::vector<char> FBuffer;
  TZvTempFile FTemp;
  std::unique_ptr<TReader> FEntryReader;
  bool FEntryOpen = false;
  std::int64_t FEntrySize = 0;
};

} // namespace zv
