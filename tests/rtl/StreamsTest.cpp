// The file stream's open modes and errors, and the memory stream's rules.
#include <gtest/gtest.h>

#include <string>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "support/ScratchFolder.h"

namespace zv {
namespace {

TEST(FileStream, CreateWriteReopenAndCut) {
  test::ScratchFolder dir("fstream");
  const std::string name = dir / "SUB\\..\\a.bin"; // backslashes on every build
  dir.Folder("SUB");
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("hello world", 11);
    EXPECT_EQ(f.GetSize(), 11);
    // Cutting to 5 bytes also pulls the position back from 11 to the new end.
    f.SetSize(5);
    EXPECT_EQ(f.GetPosition(), 5);
  }
  {
    TFileStream f(name, fmOpenRead | fmShareDenyWrite);
    char buf[16];
    // Read returns what it got: 5 of the 16 bytes asked for, then 0 at the end.
    EXPECT_EQ(f.Read(buf, 16), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(f.Read(buf, 16), 0);
    EXPECT_EQ(f.Write("x", 1), 0); // read access only
    // The Buffer forms raise where Read and Write only return a short count.
    EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError);
    f.SetPosition(1);
    // From position 1 only 4 bytes remain, so asking for 5 raises.
    EXPECT_THROW(f.ReadBuffer(buf, 5), EReadError);
  }
  {
    TFileStream f(name, fmOpenReadWrite | fmShareExclusive);
    f.Seek(0, TSeekOrigin::soEnd);
    f.WriteBuffer("!", 1);
  }
  TFileStream f(name, fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(f.GetSize(), 6);
}

TEST(FileStream, FailuresNameTheFile) {
  test::ScratchFolder dir("fstream-err");
  const std::string missing = dir / "missing.bin";
  try {
    TFileStream f(missing, fmOpenRead);
    ADD_FAILURE();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file " + missing);
  }
  dir.File("present.bin");
  EXPECT_THROW(TFileStream(dir / "present.bin", 3), EFOpenError); // no such access mode
  // Creating a file in a missing folder raises EFCreateError naming the full path.
  const std::string noFolder = dir / "no\\such\\x.bin";
  try {
    TFileStream f(noFolder, fmCreate);
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message(), "Cannot create file " + noFolder);
  }
}

TEST(MemoryStream, SeekPastEndFillsWithZerosAndSetSizeMovesPosition) {
  TMemoryStream m;
  // Seeking past the end is allowed; once something is written, the gap holds zeros.
  m.Seek(3, TSeekOrigin::soBeginning);
  m.WriteBuffer("ab", 2);
  EXPECT_EQ(m.Bytes(), std::string("\0\0\0ab", 5));
  // From position 5, going back 6 would pass the start, so the seek raises.
  EXPECT_THROW(m.Seek(-6, TSeekOrigin::soCurrent), EStreamError);
  // Shrinking below the position pulls it to the new size, leaving nothing to read.
  m.SetSize(1);
  EXPECT_EQ(m.GetPosition(), 1);
  char c;
  EXPECT_EQ(m.Read(&c, 1), 0);
}

} // namespace
} // namespace zv
