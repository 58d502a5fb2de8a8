// Reading archives: the copy rules, the windows over readers and writers,
// inflating, and damaged or truncated archives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "streams/ArchiveErrors.h"
#include "streams/ArchiveTestSupport.h"
#include "streams/uStreams.h"
#include "support/TestStreams.h"

namespace zv {
namespace {

using test::ArchiveEntry;
using test::BuildArchive;
using test::OpenedArchive;
using test::ZvErrorOf;

// A memory stream that records the size of every read asked of it.
class RecordingStream : public TMemoryStream {
public:
  using TMemoryStream::TMemoryStream;
  // Records each requested count before passing the read on, so the test can check the chunk sizes
  // the copy asks for.
  std::int32_t Read(void* buffer, std::int32_t count) override {
    asked.push_back(count);
    return TMemoryStream::Read(buffer, count);
  }
  std::vector<std::int32_t> asked;
};

// A count of 0 or below copies to the end. Chunks grow 256, 1024, 4096, 16384 and then stay at
// 65536; for 200000 bytes the first six asks total 152832, so the seventh gets only 47168, and
// that short read ends the copy.
TEST(CopyStream, ChunksGrowAndAShortReadEnds) {
  const struct {
    size_t source;
    std::int64_t count;
    std::int64_t copied;
    std::vector<std::int32_t> asked;
  } cases[] = {
      {200000, 0, 200000, {256, 1024, 4096, 16384, 65536, 65536, 65536}},
      {200000, -5, 200000, {256, 1024, 4096, 16384, 65536, 65536, 65536}},
      {200000, 1000, 1000, {256, 744}},
      {200000, 100, 100, {100}},
      {50, 100, 50, {100}},
      {1280, 0, 1280, {256, 1024, 4096}},
      {0, 0, 0, {256}},
  };
  // A count of 1000 asks for 256 and then the 744 still owed; a 1280-byte source is used up by two
  // asks, and the third returns 0.
  for (const auto& c : cases) {
    RecordingStream src(std::string(c.source, 'z'));
    TMemoryStream dst;
    // The result is the number of bytes copied; a source shorter than the count gives its own
    // length, 50, without an error.
    EXPECT_EQ(ZvCopyStream(src, dst, c.count), c.copied) << c.source << "/" << c.count;
    EXPECT_EQ(src.asked, c.asked) << c.source << "/" << c.count;
    EXPECT_EQ(dst.Bytes(), std::string(static_cast<size_t>(c.copied), 'z'));
  }
}

TEST(CopyStream, FromReaderCopiesExactlyOrFails) {
  TMemoryStream src(std::string(300000, 'r'));
  TReader reader(src, 1024);
  TMemoryStream dst;
  // Unlike ZvCopyStream, the reader copy must deliver the exact count: a count of 0 is refused,
  // and asking for 50001 bytes when 50000 are left fails.
  EXPECT_EQ(ZvCopyStreamFromReader(reader, dst, 250000), 250000);
  EXPECT_EQ(dst.Bytes(), std::string(250000, 'r'));
  EXPECT_EQ(reader.GetPosition(), 250000);
  EXPECT_EQ(ZvErrorOf([&] { ZvCopyStreamFromReader(reader, dst, 0); }), ZvErrZeroCopy);
  EXPECT_EQ(test::ErrorText([&] { ZvCopyStreamFromReader(reader, dst, 50001); }), "Stream read error");
}

TEST(ArchiveWindows, ReaderWindowStopsAtItsLimitAndRefusesWrites) {
  TMemoryStream src(std::string("0123456789"));
  // The reader's 4-byte buffer is smaller than the reads made through the window below.
  TReader reader(src, 4);
  reader.SetPosition(2);
  {
    // The window covers 5 bytes from the reader's current position 2, so its own offsets run from
    // 0 to 5 over "23456".
    TZvReaderStream window(reader, 5);
    char buf[10];
    EXPECT_EQ(window.Read(buf, 3), 3);
    // Asking for 10 bytes gives only the 2 left inside the window.
    EXPECT_EQ(window.Read(buf + 3, 10), 2);
    EXPECT_EQ(std::string(buf, 5), "23456");
    EXPECT_EQ(window.Read(buf, 10), 0);
    EXPECT_EQ(window.Seek(1, TSeekOrigin::soBeginning), 1);
    EXPECT_EQ(window.Seek(2, TSeekOrigin::soCurrent), 3);
    EXPECT_EQ(window.Seek(0, TSeekOrigin::soEnd), 5);
    EXPECT_EQ(ZvErrorOf([&] { window.Write("x", 1); }), ZvErrWindowWrite);
  }
  EXPECT_EQ(reader.GetPosition(), 2); // the window gives the reader back
}

TEST(ArchiveWindows, WriterStreamAppendsAndRefusesReads) {
  TMemoryStream dst;
  TWriter writer(dst, 1024);
  writer.Write("ab", 2);
  {
    TZvWriterStream out(writer);
    EXPECT_EQ(out.Write("cde", 3), 3);
    // The bytes go through to dst at once, along with the two buffered before the window was made.
    EXPECT_EQ(dst.Bytes(), "abcde"); // flushed at once
    // Positions count only the bytes written through this window: 3, not 5.
    EXPECT_EQ(out.Seek(0, TSeekOrigin::soCurrent), 3);
    EXPECT_EQ(out.Seek(0, TSeekOrigin::soEnd), 3);
    char c;
    EXPECT_EQ(ZvErrorOf([&] { out.Read(&c, 1); }), ZvErrWriterStreamRead);
  }
}

TEST(ArchiveWindows, InflateFromReaderStopsAtTheStreamEndAndRewinds) {
  const std::string bytes = BuildArchive({{"A", std::string(100000, 'q'), true}});
  // The 14 bytes of text after the archive fall inside the limit passed, so the inflate must stop
  // at the end of the deflate data, not at the limit.
  TMemoryStream m(bytes + "garbage behind");
  TReader reader(m, 1024);
  reader.SetPosition(604);
  TMemoryStream out;
  EXPECT_EQ(ZvDecompressStreamFromReader(reader, out, static_cast<std::int64_t>(bytes.size()) - 604 + 14), 100000);
  EXPECT_EQ(out.Bytes(), std::string(100000, 'q'));
  // Afterwards the reader is back at 604, where the entry's data starts.
  EXPECT_EQ(reader.GetPosition(), 604);
}

// Writes a 32-bit value into an archive image.
void Poke(std::string& bytes, size_t pos, std::int32_t v) { std::memcpy(bytes.data() + pos, &v, 4); }

TEST(DamagedArchive, DirectoryDamageIsRejectedOnOpening) {
  std::vector<ArchiveEntry> entries;
  // Three full blocks, so that every NextBlock is followed.
  for (int i = 0; i < 30; ++i) entries.push_back({"E" + std::to_string(i), "data" + std::to_string(i)});
  const std::string good = BuildArchive(entries);
  std::int32_t block1, block2;
  // Offset 600 of each block holds the next block's position, so block1 and block2 are found by
  // following the chain.
  std::memcpy(&block1, good.data() + 600, 4);
  std::memcpy(&block2, good.data() + block1 + 600, 4);
  const auto size = static_cast<std::int32_t>(good.size());
  // Byte cases overwrite a single byte, the others a 32-bit field. The expected number tells which
  // check catches the damage: a chain that points back or at itself, a block past the end, a bad
  // name length, or data outside the file.
  const struct {
    const char* what;
    size_t pos;
    std::int32_t value;
    bool byte;
    int error;
  } cases[] = {
      {"name length 51", 0, 51, true, ZvErrBadNameLength},
      {"name length 255 in block 1", static_cast<size_t>(block1) + 60, 255, true, ZvErrBadNameLength},
      {"next block at offset 1", 600, 1, false, ZvErrBlockChainLoop},
      {"full block 2 points back to block 1", static_cast<size_t>(block2) + 600, block1, false,
       ZvErrBlockChainLoop},
      {"full block 1 points at itself", static_cast<size_t>(block1) + 600, block1, false, ZvErrBlockChainLoop},
      {"full block 2 points back into block 1", static_cast<size_t>(block2) + 600, block1 + 60, false,
       ZvErrBlockChainLoop},
      {"next block inside block 0", 600, 300, false, ZvErrBlockChainLoop},
      {"next block past the end", 600, size, false, ZvErrBadBlockChain},
      {"next block partly past the end", 600, size - 100, false, ZvErrBadBlockChain},
      {"negative next block", 600, -604, false, ZvErrBlockChainLoop},
      {"data past the end", 56, size - 2, false, ZvErrDataOutsideFile},
      {"negative data position", 56, -5, false, ZvErrDataOutsideFile},
      {"negative data size", 52, -1, false, ZvErrDataOutsideFile},
      {"huge data size", 52, 0x7FFFFFFF, false, ZvErrDataOutsideFile},
  };
  for (const auto& c : cases) {
    // Each case damages a fresh copy of the good image.
    std::string bad = good;
    if (c.byte) bad[c.pos] = static_cast<char>(c.value);
    else Poke(bad, c.pos, c.value);
    EXPECT_EQ(ZvErrorOf([&] { OpenedArchive a(bad); }), c.error) << c.what;
  }
  // The NextBlock of a block that is not full is never followed.
  std::vector<ArchiveEntry> some;
  // With 25 entries, block 2 has 5 of its 10 slots in use, so its NextBlock must be ignored even
  // when it points back at block 1.
  for (int i = 0; i < 25; ++i) some.push_back({"M" + std::to_string(i), "x"});
  std::string partial = BuildArchive(some);
  std::int32_t b1, b2;
  std::memcpy(&b1, partial.data() + 600, 4);
  std::memcpy(&b2, partial.data() + b1 + 600, 4);
  Poke(partial, static_cast<size_t>(b2) + 600, b1);
  EXPECT_EQ(ZvErrorOf([&] { OpenedArchive a(partial); }), 0);
}

TEST(DamagedArchive, DamagedCompressedDataRaisesZlibsText) {
  std::string bytes = BuildArchive({{"A", std::string(5000, 'k') + "tail", true}});
  bytes[bytes.size() - 1] ^= 0x55; // the Adler-32 check value
  OpenedArchive a(bytes);
  EXPECT_EQ(test::ErrorText([&] { a.Content(0); }), "data error");
  // The reader stays usable: the next entry opens afresh.
  EXPECT_EQ(test::ErrorText([&] { a.Content(0); }), "data error");
}

TEST(DamagedArchive, EveryTruncatedPrefixFailsCleanly) {
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < 12; ++i)
    entries.push_back({"T" + std::to_string(i), std::string(static_cast<size_t>(20 + i * 9), char('A' + i)), i % 3 == 0});
  const std::string full = BuildArchive(entries);
  {
    OpenedArchive a(full);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(a.Content(i), entries[static_cast<size_t>(i)].data);
  }
  // Every proper prefix, from empty up to one byte short, must raise: a prefix that opened and
  // read without error leaves text and number empty, and so fails the check.
  for (size_t len = 0; len < full.size(); ++len) {
    const std::string cut = full.substr(0, len);
    int number = 0;
    std::string text;
    try {
      OpenedArchive a(cut);
      for (int i = 0; i < a.dir.Count(); ++i) a.Content(i);
    } catch (const ZvError& e) {
      number = e.ErrorNumber();
    } catch (const Exception& e) {
      text = e.Message();
    }
    EXPECT_TRUE(text == "Stream read error" || number == ZvErrBadBlockChain || number == ZvErrDataOutsideFile)
        << len << ": " << text << " " << number;
  }
}

} // namespace
} // namespace zv
