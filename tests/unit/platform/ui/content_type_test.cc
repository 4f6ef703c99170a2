/*
 * Tests ContentType, which is built from a filename extension, and the panel helpers that use it.
 * A known extension maps to a declared MIME type whatever its case. An unknown one gets an
 * undeclared application/x-extension- type that keeps the text as given. PanelSettings filters
 * file names by its allowed types, and savePathHeldToAllowedType appends the single allowed
 * extension to a save path that lacks it.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/content_type.h"
#include "platform/ui/panel.h"

namespace {

using platform::ContentType;
using platform::PanelSettings;

TEST(ContentTypeTest, AnExtensionNamesAKnownTypeOrOneOfItsOwn) {
  struct Case {
    std::string extension;
    std::string identifier;
    bool declared;
  };
  // preferredFilenameExtension returns the text exactly as passed, so "PDF" comes back upper-case
  // even though it maps to the same identifier as "pdf".
  const Case cases[] = {
      {"pdf", "application/pdf", true},
      {"PDF", "application/pdf", true},
      {"csv", "text/csv", true},
      {"json", "application/json", true},
      {"qmtf", "application/x-extension-qmtf", false},
      {"Zz9", "application/x-extension-Zz9", false},
      {"..x", "application/x-extension-..x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    const auto type = ContentType::fromFilenameExtension(c.extension);
    ASSERT_TRUE(type);
    EXPECT_EQ(type->identifier(), c.identifier);
    EXPECT_EQ(type->isDeclared(), c.declared);
    EXPECT_EQ(type->preferredFilenameExtension(), c.extension);
  }
}

TEST(ContentTypeTest, TextThatCannotBeAnExtensionNamesNoType) {
  for (const std::string& text : {std::string(), std::string("a/b"), std::string("../x"), std::string("/"),
                                 std::string("p\0f", 3)}) {
    EXPECT_FALSE(ContentType::fromFilenameExtension(text)) << text;
  }
}

TEST(ContentTypeTest, ATypeAcceptsNamesEndingInItsExtensionIgnoringCase) {
  const auto pdf = ContentType::fromFilenameExtension("pdf");
  ASSERT_TRUE(pdf);
  // Matching compares the part after the last dot, ignoring case. ".pdf" counts, while "pdf" with
  // no dot and "a.pdf.txt" do not.
  for (const char* name : {"a.pdf", "a.PDF", "Statement.Pdf", ".pdf", "a.b.pdf"}) EXPECT_TRUE(pdf->acceptsFileName(name)) << name;
  for (const char* name : {"pdf", "apdf", "a.pdf.txt", "a.pd", "", "a.pdfx"}) EXPECT_FALSE(pdf->acceptsFileName(name)) << name;

  // An open panel with no allowed types accepts every name. Once types are set, a name must match
  // one of them.
  PanelSettings open = PanelSettings::openPanel();
  EXPECT_TRUE(open.acceptsFileName("anything"));
  open.allowedContentTypes = {*pdf, *ContentType::fromFilenameExtension("CSV")};
  EXPECT_TRUE(open.acceptsFileName("x.csv"));
  EXPECT_TRUE(open.acceptsFileName("x.Pdf"));
  EXPECT_FALSE(open.acceptsFileName("x.ods"));
}

TEST(SavePathTest, AConfirmedNameGetsTheOneAllowedExtensionWhenItLacksIt) {
  struct Case {
    const char* extension;  // null: unrestricted
    const char* path;
    const char* held;
  };
  // Only the last path component is checked, so "/d.csv/July" still gets .csv. A different
  // extension is kept and the allowed one appended after it. "a.tar" becomes "a.tar.tar.gz"
  // because it does not end in the whole "tar.gz".
  const Case cases[] = {
      {"csv", "/d/July", "/d/July.csv"},
      {"csv", "/d/July.CSV", "/d/July.CSV"},
      {"CSV", "/d/July.csv", "/d/July.csv"},
      {"csv", "/d/July.txt", "/d/July.txt.csv"},
      {"csv", "/d.csv/July", "/d.csv/July.csv"},
      {"tar.gz", "/d/a.tar", "/d/a.tar.tar.gz"},
      {nullptr, "/d/July", "/d/July"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    PanelSettings save = PanelSettings::savePanel();
    if (c.extension) save.allowedContentTypes.push_back(*ContentType::fromFilenameExtension(c.extension));
    EXPECT_EQ(platform::savePathHeldToAllowedType(save, c.path), c.held);
  }
  // Two types: the panel cannot know which one is meant, so the name stays.
  PanelSettings two = PanelSettings::savePanel();
  two.allowedContentTypes = {*ContentType::fromFilenameExtension("csv"), *ContentType::fromFilenameExtension("json")};
  EXPECT_EQ(platform::savePathHeldToAllowedType(two, "/d/July"), "/d/July");
}

}  // namespace
