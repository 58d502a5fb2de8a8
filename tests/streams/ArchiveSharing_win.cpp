// The archive file's sharing bits on Windows: an archive that another
// handle holds exclusively cannot be opened, and an archive opened for
// reading with "others may read" can be opened twice for reading.
#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "streams/ArchiveFiler.h"
#include "streams/ArchiveTestSupport.h"
#include "support/ScratchFolder.h"

namespace zv {
namespace {

TEST(ArchiveSharing, OpenModeSharingIsHonoured) {
  test::ScratchFolder dir("share");
  const std::string zva = dir.File("s.zva", test::BuildArchive({{"A.TXT", "hi"}}));
  {
    TFileStream holder(zva, fmOpenReadWrite | fmShareExclusive);
    EXPECT_EQ(test::ErrorText([&] { TZvArchiveFiler f(zva, fmOpenRead | fmShareDenyWrite); }),
              "Cannot open file " + zva);
  }
  TZvArchiveFiler first(zva, fmOpenRead | fmShareDenyWrite);
  TZvArchiveFiler second(zva, fmOpenRead | fmShareDenyWrite);
  EXPECT_EQ(first.GetFilenames().Count(), 1);
  EXPECT_EQ(second.GetFilenames().Count(), 1);
  EXPECT_THROW(TFileStream(zva, fmOpenReadWrite | fmShareDenyNone), EFOpenError);
}

} // namespace
} // namespace zv
