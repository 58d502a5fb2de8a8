// The archive's exact bytes and the directory writer's block rules, read
// back through the directory reader.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "streams/ArchiveErrors.h"
#include "streams/ArchiveFormat.h"
#include "streams/DirReader.h"
#include "streams/DirWriter.h"
#include "streams/ArchiveTestSupport.h"
#include "support/TestStreams.h"

namespace zv {
namespace {

using test::ArchiveEntry;
using test::BuildArchive;
using test::Hex;
using test::OpenedArchive;
using test::ZvErrorOf;

// Reads the 32-bit field at pos in host byte order; memcpy avoids an unaligned read.
std::int32_t I32At(const std::string& bytes, size_t pos) {
  std::int32_t v;
  std::memcpy(&v, bytes.data() + pos, 4);
  return v;
}

// Entry i is named F<i>.DAT and holds i*3+1 copies of the letter 'a'+i, so F2.DAT holds "ccccccc";
// lengths and letters all differ, so a swapped entry shows.
std::vector<ArchiveEntry> Numbered(int count, bool compress = false) {
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < count; ++i)
    entries.push_back({"F" + std::to_string(i) + ".DAT", std::string(static_cast<size_t>(i * 3 + 1), char('a' + i)), compress});
  return entries;
}

// Contents that cross the copy and deflate block sizes (64 KiB) in both
// directions, compressed and stored, over three directory blocks.
std::vector<ArchiveEntry> Mixed() {
  std::string text, noise;
  std::uint32_t x = 12345;
  // A fixed linear congruential sequence makes the same text on every run: decimal numbers
  // separated by spaces, or by CRLF when x%7 is 0.
  while (text.size() < 150000) {
    x = x * 1103515245u + 12345u;
    text += std::to_string(x) + (x % 7 ? " " : "\r\n");
  }
  while (noise.size() < 70000) noise.push_back(static_cast<char>((x = x * 1103515245u + 12345u) >> 24));
  std::vector<ArchiveEntry> entries = Numbered(21, true);
  // Every third numbered entry (0, 3, ..., 18) is stored. With the six entries added below there
  // are 27, which fill blocks of 10, 10 and 7.
  for (size_t i = 0; i < entries.size(); i += 3) entries[i].compress = false;
  entries.push_back({"EMPTY.Z", "", true});
  entries.push_back({"EMPTY.S", "", false});
  entries.push_back({"TEXT.Z", text, true});
  entries.push_back({"NOISE.Z", noise, true});
  entries.push_back({"TEXT.S", text, false});
  entries.push_back({"SMALL.Z", "hi", true});
  return entries;
}

TEST(ArchiveFormat, AddEntryWritesTheBytesOfTheTemporaryFileRoad) {
  const std::vector<ArchiveEntry> entries = Mixed();
  TMemoryStream m;
  {
    TWriter w(m, 1024);
    // AddEntry copies from a source stream and closes the entry itself, which EntryOpen confirms
    // after each call.
    TZvDirWriter d(w);
    for (const auto& e : entries) {
      TMemoryStream source(e.data);
      d.AddEntry(e.name, e.compress, source);
      EXPECT_FALSE(d.EntryOpen());
    }
    d.Finish();
    w.FlushBuffer();
  }
  EXPECT_TRUE(m.Bytes() == BuildArchive(entries)) << "archives differ";
}

TEST(ArchiveFormat, EntriesAreReachedInAnyOrderByEitherRoad) {
  const std::vector<ArchiveEntry> entries = Mixed();
  OpenedArchive a(BuildArchive(entries));
  ASSERT_EQ(a.dir.Count(), static_cast<int>(entries.size()));
  // Walking backwards means no read starts where the previous entry ended, so each entry must be
  // found from its own directory data.
  for (int i = a.dir.Count() - 1; i >= 0; --i) {
    const auto& e = entries[static_cast<size_t>(i)];
    TMemoryStream out;
    EXPECT_EQ(a.dir.CopyEntryTo(i, out), static_cast<std::int64_t>(e.data.size())) << e.name;
    EXPECT_TRUE(out.Bytes() == e.data) << e.name;
    EXPECT_TRUE(a.Content(i) == e.data) << e.name;
    EXPECT_EQ(a.dir.IndexOf(e.name), i);
    TZvDirEntry got;
    a.dir.GetEntry(i, got);
    EXPECT_EQ(got.GetName(), e.name);
  }
  // In directory order each entry starts where the previous one ended; a
  // read through GetReader in between moves the reader elsewhere.
  for (int i = 0; i < a.dir.Count(); ++i) {
    const auto& e = entries[static_cast<size_t>(i)];
    TMemoryStream out;
    a.dir.CopyEntryTo(i, out);
    EXPECT_TRUE(out.Bytes() == e.data) << e.name;
    // After entry 5 the reader is moved to 0, so entry 6 comes out right only if CopyEntryTo
    // positions the reader itself.
    if (i == 5) a.dir.GetReader().SetPosition(0);
  }
  EXPECT_EQ(a.dir.IndexOf("f3.dat"), 3);
  EXPECT_EQ(a.dir.IndexOf("MISSING"), -1);
}

TEST(ArchiveFormat, OneStoredEntryIsThe606ByteExample) {
  // The parts add up to 6 + 45 + 9 + 544 = 604 bytes of directory block, followed by the 2 data
  // bytes.
  const std::string expected = Hex("05 41 2E 54 58 54") + std::string(45, '\0') +
                               Hex("00 02 00 00 00 5C 02 00 00") + std::string(544, '\0') + "hi";
  ASSERT_EQ(expected.size(), 606u);
  const std::string bytes = BuildArchive({{"A.TXT", "hi"}});
  EXPECT_EQ(bytes, expected);
  OpenedArchive a(bytes);
  ASSERT_EQ(a.dir.Count(), 1);
  EXPECT_EQ(a.dir.Names()[0], "A.TXT");
  EXPECT_EQ(a.Content(0), "hi");
}

TEST(ArchiveFormat, EmptyArchiveIs604ZeroBytesAndListsNothing) {
  const std::string bytes = BuildArchive({});
  EXPECT_EQ(bytes, std::string(604, '\0'));
  OpenedArchive a(bytes);
  EXPECT_EQ(a.dir.Count(), 0);
}

TEST(ArchiveFormat, EmptyEntriesStoredAndCompressed) {
  const std::string bytes = BuildArchive({{"S", ""}, {"C", "", true}, {"T", "x"}});
  // Slots are 60 bytes long, with DataSize at 52 and the data position at 56; the empty stored
  // entry points at 604, the first byte after the block.
  EXPECT_EQ(I32At(bytes, 52), 0);   // stored: DataSize 0
  EXPECT_EQ(I32At(bytes, 56), 604); // ... at the place of the next data
  // Slot 1 starts at byte 60, and its byte 51 is the compressed flag; even empty content deflates
  // to 8 bytes, so the third entry's data starts at 612 = 604 + 8.
  EXPECT_EQ(bytes[60 + 51], 1);
  EXPECT_EQ(I32At(bytes, 60 + 52), 8);
  EXPECT_EQ(test::ToHex(bytes.substr(604, 8)), "78 DA 03 00 00 00 00 01");
  EXPECT_EQ(I32At(bytes, 120 + 56), 612);
  OpenedArchive a(bytes);
  EXPECT_EQ(a.Content(0), "");
  EXPECT_EQ(a.Content(1), "");
  EXPECT_EQ(a.Content(2), "x");
}

TEST(ArchiveFormat, EleventhEntryStartsABlockBehindTheTenthEntrysData) {
  for (int count : {10, 11, 21}) {
    const auto entries = Numbered(count, /*compress=*/count == 21);
    const std::string bytes = BuildArchive(entries);
    // Offset 600, just after ten 60-byte slots, holds the position of the next directory block,
    // and 0 means there is none.
    const std::int32_t next = I32At(bytes, 600);
    if (count == 10) {
      EXPECT_EQ(next, 0);
      // With exactly ten entries there is no second block, so the file ends where the tenth
      // entry's data ends (its position plus its size).
      EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), I32At(bytes, 9 * 60 + 56) + I32At(bytes, 9 * 60 + 52));
    } else {
      EXPECT_EQ(next, I32At(bytes, 9 * 60 + 56) + I32At(bytes, 9 * 60 + 52)) << count;
      // The byte at next holds the length of slot 0's name, so the name itself starts at next + 1.
      EXPECT_EQ(bytes.substr(static_cast<size_t>(next) + 1, 3), "F10"); // slot 0 of the second block
      EXPECT_EQ(I32At(bytes, next + 56), next + 604);
    }
    OpenedArchive a(bytes);
    ASSERT_EQ(a.dir.Count(), count);
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(a.dir.Names()[i], entries[static_cast<size_t>(i)].name);
      EXPECT_EQ(a.Content(i), entries[static_cast<size_t>(i)].data) << i;
    }
  }
}

TEST(ArchiveFormat, NamesUpTo50CharactersAndUniqueIgnoringCase) {
  TMemoryStream m;
  TWriter w(m, 1024);
  TZvDirWriter d(w);
  const std::string n50(50, 'N');
  d.CreateEntry(n50, false);
  EXPECT_EQ(ZvErrorOf([&] { d.CreateEntry(std::string(51, 'M'), false); }), ZvErrNameTooLong);
  EXPECT_EQ(d.Count(), 1);
  d.CreateEntry("a.txt", false);
  EXPECT_EQ(ZvErrorOf([&] { d.CreateEntry("A.TXT", true); }), ZvErrDuplicateEntry);
  // ZvErrorOf returns 0 when nothing is raised; the next line then shows that case is ignored for
  // these accented letters as well.
  EXPECT_EQ(ZvErrorOf([&] { d.CreateEntry("ŘEŠENÍ", false); }), 0);
  EXPECT_EQ(ZvErrorOf([&] { d.CreateEntry("řešení", false); }), ZvErrDuplicateEntry);
  EXPECT_EQ(d.Count(), 3);
  d.Finish();
  w.FlushBuffer();
  const std::string bytes = m.Bytes();
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 50);
  EXPECT_EQ(bytes.substr(1, 50), n50);
  // A 50-character name fills the whole name field, so the Compressed flag follows at byte 51 with
  // no padding.
  EXPECT_EQ(bytes[51], 0); // directly the Compressed flag
  OpenedArchive a(bytes);
  EXPECT_EQ(a.dir.Count(), 3);
  EXPECT_EQ(a.dir.Names()[1], "a.txt"); // stored as passed
}

// A stream that keeps no bytes and only counts: lets the writer reach
// offsets near 2 GiB without a file of that size.
class SparseStream : public TStream {
public:
  std::int32_t Read(void*, std::int32_t) override { return 0; }
  // Write stores nothing: it moves the position and grows the size, so offsets behave as in a file
  // of that length.
  std::int32_t Write(const void*, std::int32_t count) override {
    FPos += count;
    FSize = std::max(FSize, FPos);
    return count;
  }
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override {
    FPos = (origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPos : FSize) + offset;
    return FPos;
  }
  void SetSize(std::int64_t n) override { FSize = FPos = n; }

private:
  std::int64_t FPos = 0, FSize = 0;
};

TEST(ArchiveFormat, OffsetsPast2GiBAreRefused) {
  SparseStream s;
  // Starting 700 bytes below the largest int32 leaves less room than a 604-byte block plus the 200
  // data bytes, which need 804.
  s.SetPosition(std::numeric_limits<std::int32_t>::max() - 700);
  TWriter w(s, 1024);
  TZvDirWriter d(w);
  d.CreateEntry("A", false);
  const std::string big(200, 'x');
  w.Write(big.data(), 200);
  // The overflow is caught when the entry is closed, and after that a new entry is refused too.
  EXPECT_EQ(ZvErrorOf([&] { d.CloseEntry(); }), ZvErrArchiveTooLarge);
  EXPECT_EQ(ZvErrorOf([&] { d.CreateEntry("B", false); }), ZvErrArchiveTooLarge);
}

TEST(ArchiveFormat, ShortWriteRaisesStreamWriteError) {
  test::FullDiskStream disk(700);
  TWriter w(disk, 1024);
  TZvDirWriter d(w);
  d.CreateEntry("A", false);
  const std::string data(500, 'x');
  d.GetWriter().Write(data.data(), 500);
  // ErrorText returns "ZvError" for a ZvError, so getting the platform text means the short write
  // is reported as a stream error, and only by Finish.
  EXPECT_EQ(test::ErrorText([&] { d.Finish(); }), "Stream write error");
}

} // namespace
} // namespace zv
