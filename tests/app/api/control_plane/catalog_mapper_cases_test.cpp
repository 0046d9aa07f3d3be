// The catalog mapper over generated summaries of every shape (shared or per-server protocols,
// ids of every JSON kind, access members of every kind, references to missing servers and
// protocols, duplicates, escapes) maps each exactly as recorded before the mapper was made
// faster: the whole catalog, its tags, protocols and selections, as one text per case.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "catalog_mapper_cases.h"

namespace {

std::string readCatalogCaseFile(const char* name) {
  QFile file(QStringLiteral(MARLUNE_TEST_DATA_DIR "/catalog/") + QString::fromUtf8(name));
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("missing catalog case file");
  return file.readAll().toStdString();
}

// "index hash" per line, "#" lines left out.
std::map<int, std::uint64_t> recordedCatalogHashes() {
  std::map<int, std::uint64_t> out;
  std::istringstream lines(readCatalogCaseFile("mapper_case_hashes.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream fields(line);
    int index = -1;
    std::string hash;
    fields >> index >> hash;
    out[index] = std::stoull(hash, nullptr, 16);
  }
  return out;
}

// The whole texts of a few cases, each after a "=== case <index>" line.
std::map<int, std::string> recordedCatalogTexts() {
  static const std::string kMarker = "=== case ";
  std::map<int, std::string> out;
  std::istringstream lines(readCatalogCaseFile("mapper_case_texts.txt"));
  std::string line;
  std::string* current = nullptr;
  while (std::getline(lines, line)) {
    if (line.starts_with(kMarker)) {
      current = &out[std::stoi(line.substr(kMarker.size()))];
      continue;
    }
    if (!current) continue;
    if (!current->empty()) *current += '\n';
    *current += line;
  }
  return out;
}

// Fifty cases a test, so that the suite's tests run side by side.
constexpr int kCatalogCasesPerTest = 50;
constexpr int kCatalogCaseCount = 300;

class CatalogMapperRecordedCases : public ::testing::TestWithParam<int> {};

TEST_P(CatalogMapperRecordedCases, EachGeneratedSummaryMapsAsRecorded) {
  const auto recorded = recordedCatalogHashes();
  ASSERT_EQ(recorded.size(), static_cast<std::size_t>(kCatalogCaseCount));
  int differing = 0;
  for (int index = GetParam(); index < GetParam() + kCatalogCasesPerTest; ++index) {
    ASSERT_TRUE(recorded.contains(index)) << "case " << index;
    const std::string text =
        catalog_mapper_cases::caseCatalogText(catalog_mapper_cases::caseSummary(index));
    if (catalog_mapper_cases::caseTextHash(text) == recorded.at(index)) continue;
    // The first few in full: the summary comes back from caseSummary(index).
    if (++differing <= 3) ADD_FAILURE() << "case " << index << " maps to:\n" << text;
  }
  EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(FromCase, CatalogMapperRecordedCases,
                         ::testing::Range(0, kCatalogCaseCount, kCatalogCasesPerTest));

TEST(CatalogMapperRecordedTexts, AFewSummariesMapToTheRecordedText) {
  const auto recorded = recordedCatalogTexts();
  ASSERT_EQ(recorded.size(), 3u);
  for (const auto& [index, text] : recorded) {
    EXPECT_EQ(catalog_mapper_cases::caseCatalogText(catalog_mapper_cases::caseSummary(index)), text)
        << "case " << index;
  }
}

}  // namespace
