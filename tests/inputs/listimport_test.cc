// The URL list import: the field rules of ImportList on real files, and the
// imports a start address asks for, through the dialog.
#include "inputs/listimport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/controls.h"
#include "platform/dialog.h"
#include "state/globals.h"
#include "support/crawl_fixture.h"

namespace {

using testsupport::CrawlFixture;
using testsupport::FailureBlock;
using testsupport::FixtureSite;
using testsupport::QueueItem;
using testsupport::WriteWholeFile;
using Items = std::vector<QueueItem>;

class ListImportTest : public CrawlFixture {
 protected:
  void List(const std::string& name, const std::string& content) {
    ASSERT_TRUE(WriteWholeFile(cwd_ + "/" + name, content));
  }
  // The queue's texts, each with the start items' datum checked.
  std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const QueueItem& item : Queue()) {
      EXPECT_EQ(item.data & 0xFFFF0000u, 0xFFFF0000u) << item.text;
      texts.push_back(item.text);
    }
    return texts;
  }
};

// Which field of which line is queued.
TEST_F(ListImportTest, FieldRules) {
  struct Row {
    const char* what;
    std::string content;
    int pos;
    std::vector<std::string> queued;
  };
  const std::string longLine = "2" + std::string(8190, 'x') + ";tail;\n";  // read in two parts
  const Row rows[] = {
      {"header lines until the first line beginning with 2",
       "Name;Address;Comment;\n1;http://skip/;x;\n2;http://a/;x;\n1;http://b/;y;\n",
       1,
       {"http://a/", "http://b/"}},
      {"no line begins with 2", "1;http://a/;\n3;http://b/;\n", 1, {}},
      {"field 2", "2;x;http://c/;z;\n", 2, {"http://c/"}},
      {"pos 0 drops the first character", "2abc;x;\n2;x;\n", 0, {"abc"}},
      {"an empty field", "2a;;b;\n", 1, {}},
      {"the field after an empty one", "2a;;b;\n", 2, {"b"}},
      {"the last field without ';'", "2a;b\n2a;c;\n", 1, {"c"}},
      {"a line beginning with ';' after the first record", "2a;b;\n;x;y;\n", 1, {"b", "y"}},
      {"fewer fields than asked", "2a;b;\n", 3, {}},
      {"twice the same address", "2;http://a/;\n2;http://a/;\n", 1, {"http://a/", "http://a/"}},
      {"CR LF line ends", "2;http://a/;\r\n2;http://b/;\r\n", 1, {"http://a/", "http://b/"}},
      {"blanks and quotes kept", "2; \"http://a/\" ;\n", 1, {" \"http://a/\" "}},
      {"a line longer than 8191 characters in parts", longLine, 0, {"tail"}},
      {"a field holding a CR, a LF or a tab is passed over",
       "2;a\rb.htm;\n2;c.htm;\n2;d.htm\r;\n2;e\tf.htm;\n2;g.htm\n;h;\n",
       1,
       {"c.htm"}},
      {"a field too long to be queued is passed over",
       "2;" + std::string(237, 'a') + ";\n2;" + std::string(238, 'b') + ";\n",
       1,
       {std::string(237, 'a')}},
  };
  OpenDialog();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Press(IDC_CLEAR);
    List("list.csv", row.content);
    EXPECT_EQ(ImportList("list.csv", row.pos), 0);
    EXPECT_EQ(Texts(), row.queued);
  }
  EXPECT_TRUE(backend_.messageBoxes.empty());
}

// A list that cannot be opened: a message box with the file's name as text
// and the system's error text as caption.
TEST_F(ListImportTest, MissingList) {
  OpenDialog();
  EXPECT_EQ(ImportList("nowhere.csv", 1), -1);
  ASSERT_EQ(backend_.messageBoxes.size(), 1u);
  EXPECT_EQ(backend_.messageBoxes[0].text, "nowhere.csv");
  EXPECT_EQ(backend_.messageBoxes[0].caption, std::strerror(ENOENT));
  EXPECT_EQ(backend_.messageBoxes[0].type, plat::MB_OK);
  EXPECT_EQ(Queue(), Items{});
}

// "#" imports drivers.csv (column 1), then driversl.csv (column 0) from the
// current directory, and leaves the check boxes alone: with External links
// off, every imported address is Skipped and never fetched; with it on, each
// is checked, and a start item's failure has no link-in line.
TEST_F(ListImportTest, BuiltInPair) {
  FixtureSite site;
  site.Add("/a.htm", "");
  List("drivers.csv", "Driver;Site;\n2;" + site.Url("/a.htm") + ";\n2;" + site.Url("/b.htm") + ";\n");
  List("driversl.csv", "2" + site.Url("/c.htm") + ";\n");
  for (bool external : {false, true}) {
    SCOPED_TRACE(external ? "External links on" : "External links off");
    OpenDialog();
    SetCheck(IDC_EXTERNAL_LINKS, external);
    Run("#");

    EXPECT_TRUE(Checked(IDC_LOCAL_LINKS));
    EXPECT_EQ(Checked(IDC_EXTERNAL_LINKS), external);
    const std::string skipped = "\tSkipped";
    // driversl.csv's field 0 loses its first character: "2http..." gives "http...".
    const std::string a = site.Url("/a.htm"), b = site.Url("/b.htm"), c = site.Url("/c.htm");
    if (!external) {
      EXPECT_EQ(Queue(),
                (Items{{a + skipped, 0xFFFF0001}, {b + skipped, 0xFFFF0001}, {c + skipped, 0xFFFF0001}}));
      EXPECT_EQ(ReportBody(), "");
      EXPECT_TRUE(site.Hits().empty());
    } else {
      EXPECT_EQ(Queue(),
                (Items{{a + "\tOk", 0xFFFF0001}, {b + "\t404", 0xFFFF0001}, {c + "\t404", 0xFFFF0001}}));
      EXPECT_EQ(ReportBody(), FailureBlock(b, "", 404, "Not found") + FailureBlock(c, "", 404, "Not found"));
    }
    plat::DestroyWindow(hdlg_);
    hdlg_ = nullptr;
  }
}

// A named list with a column: imported, then Local links cleared and
// External links set before the options are captured.
TEST_F(ListImportTest, NamedListWithColumn) {
  SiteFile("site/ok.htm", "");
  SiteFile("lists/sites.csv",
           "Name;Address;Comment;\n2;x;C:\\site\\ok.htm;\n2;x;C:\\site\\gone.htm;\n2;x;;\n");
  List("links.csv", "2C:\\site\\ok.htm;\n");
  struct Row {
    const char* typed;
    Items queue;
  };
  const Row rows[] = {
      {"C:\\lists\\sites.csv#2",
       {{"C:\\site\\ok.htm\tOk", 0xFFFF0001}, {"C:\\site\\gone.htm\t0", 0xFFFF0001}}},
      {"links.csv#", {{"C:\\site\\ok.htm\tOk", 0xFFFF0001}}},
  };
  OpenDialog();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    SetCheck(IDC_LOCAL_LINKS, true);
    SetCheck(IDC_EXTERNAL_LINKS, false);
    Run(row.typed);
    EXPECT_EQ(Queue(), row.queue);
    EXPECT_FALSE(Checked(IDC_LOCAL_LINKS));
    EXPECT_TRUE(Checked(IDC_EXTERNAL_LINKS));
    EXPECT_EQ(Setting("Init", "bCLL"), "0");
    EXPECT_EQ(Setting("Init", "bCEL"), "1");
  }
}

// The second list of the pair missing: its message box, no run, and the
// entries of the first stay in the queue. The first missing: the second is
// not tried.
TEST_F(ListImportTest, BuiltInPairWithAListMissing) {
  struct Row {
    bool first, second;  // which lists exist
    const char* box;
    std::vector<std::string> queued;
  };
  const Row rows[] = {
      {true, false, "driversl.csv", {"http://a/", "http://b/"}},
      {false, true, "drivers.csv", {}},
  };
  OpenDialog();
  SetCheck(IDC_EXTERNAL_LINKS, false);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.box);
    std::remove((cwd_ + "/drivers.csv").c_str());
    std::remove((cwd_ + "/driversl.csv").c_str());
    if (row.first) List("drivers.csv", "2;http://a/;\n2;http://b/;\n");
    if (row.second) List("driversl.csv", "2http://c/;\n");
    backend_.messageBoxes.clear();
    Run("#");

    ASSERT_EQ(backend_.messageBoxes.size(), 1u);
    EXPECT_EQ(backend_.messageBoxes[0].text, row.box);
    EXPECT_EQ(backend_.messageBoxes[0].caption, std::strerror(ENOENT));
    EXPECT_EQ(Texts(), row.queued);
    EXPECT_EQ(CheckStatus, 0);
    EXPECT_EQ(Setting("Init", "LogNumber"), "<none>");
    EXPECT_TRUE(backend_.shellCalls.empty());
  }
}

}  // namespace
