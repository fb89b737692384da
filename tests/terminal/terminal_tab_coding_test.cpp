// A terminal tab as JSON: the three keys, the folder as a file URL, and the records that are
// refused.
#include <gtest/gtest.h>

#include <string>

#include "core/terminal/sarvel_terminal_tab.h"

namespace sarvel::terminal {
namespace {

using nlohmann::json;

// Each folder is normalized before encoding, so "Mi estudio/.." drops out; spaces, "'", "#", "?"
// and UTF-8 bytes such as ñ (%C3%B1) are percent-escaped.
TEST(TerminalTabCoding, RoundTripKeepsEveryFieldAndWritesTheFolderAsAFileURL) {
  const struct {
    const char* folder;
    const char* url;
  } cases[] = {
      {"/home/ana/Estudio", "file:///home/ana/Estudio/"},
      {"/home/ana/Mi estudio/../año 2024", "file:///home/ana/a%C3%B1o%202024/"},
      {"/tmp/it's #1?", "file:///tmp/it%27s%20%231%3F/"},
      {"/", "file:///"},
  };
  for (const auto& c : cases) {
    const SarvelTerminalTab tab("terminal-0A1B", "Terminal 2", c.folder);
    const json j = tab.toJSON();
    EXPECT_EQ(j, (json{{"id", "terminal-0A1B"}, {"title", "Terminal 2"}, {"cwdURL", c.url}})) << c.folder;
    EXPECT_EQ(SarvelTerminalTab::fromJSON(json::parse(j.dump())), tab) << c.folder;
  }
  // A URL another writer made: a "localhost" host, lower-case escapes, no final slash, dots.
  const SarvelTerminalTab read = SarvelTerminalTab::fromJSON(
      json{{"id", "terminal-X"}, {"title", "Terminal"}, {"cwdURL", "file://LocalHost/srv/a%c3%b1o/sub/.."}});
  // Decoding accepts a "LocalHost" host and lower-case escapes, and removes "sub/..", leaving a
  // plain path.
  EXPECT_EQ(read.cwdURL, std::filesystem::path("/srv/año"));
}

TEST(TerminalTabCoding, RecordsThatAreNotTabsAreRefused) {
  const json good = {{"id", "terminal-X"}, {"title", "Terminal"}, {"cwdURL", "file:///tmp/"}};
  std::vector<std::pair<const char*, json>> cases = {
      {"not an object", json::array({"terminal-X", "Terminal", "file:///tmp/"})},
      {"null", json()},
  };
  // Each key yields three refused records: missing, a number, or null.
  for (const char* key : {"id", "title", "cwdURL"}) {
    json lacking = good;
    lacking.erase(key);
    cases.emplace_back(key, lacking);
    json wrongKind = good;
    wrongKind[key] = 7;
    cases.emplace_back(key, wrongKind);
    json null = good;
    null[key] = nullptr;
    cases.emplace_back(key, null);
  }
  // Refused: no file scheme, a host other than localhost, bad or NUL escapes, a query, a fragment,
  // a raw newline, or an empty string.
  for (const char* url : {"/tmp/", "tmp/", "http://example.org/tmp/", "file:/tmp/", "file://", "file://otra-maquina/tmp/",
                          "file:///tmp/%", "file:///tmp/%4", "file:///tmp/%zz", "file:///tmp/a%00b", "file:///tmp/?q",
                          "file:///tmp/#f", "file:///tmp/a\nb", ""}) {
    json bad = good;
    bad["cwdURL"] = url;
    cases.emplace_back(url, bad);
  }
  for (const auto& [name, record] : cases) {
    EXPECT_THROW(SarvelTerminalTab::fromJSON(record), TerminalTabDecodingError) << name << ": " << record.dump();
  }
  // The base record decodes, so each refusal above comes from its single change.
  EXPECT_NO_THROW(SarvelTerminalTab::fromJSON(good));
}

}  // namespace
}  // namespace sarvel::terminal
