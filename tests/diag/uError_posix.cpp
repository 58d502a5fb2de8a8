// The catalogue's read-failure text: on Linux a folder opens as a file and
// fails at the first read, which is the one way to reach that path here.
#include <gtest/gtest.h>

#include "diag/ErrorFixture.h"

namespace zv {
namespace {

using test::ErrorCatalogueTest;

TEST_F(ErrorCatalogueTest, UnreadableCatalogueNamesTheFile) {
  FSource.MessageFile = FFolder.Folder("catalogue");
  EXPECT_EQ(ZvError(8, 2).Message(), "(8) BEZ POPISU (Chyba při čtení souboru \"" +
                                         *FSource.MessageFile + "\")");
}

} // namespace
} // namespace zv
