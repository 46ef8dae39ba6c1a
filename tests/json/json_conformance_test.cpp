#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/json_document.h"
#include "support/test_paths.h"
#include "text/conversions.h"

namespace nivra {
namespace {

namespace fs = std::filesystem;

// Files that must be accepted by a JSON parser but that parse answers with false by its
// own rule: it is true only when the document holds a value other than null.
const std::set<std::string> kAcceptedButNull = {"y_structure_lonely_null.json"};

std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> suiteFiles() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(test::paths::jsonConformanceDir())) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(JsonConformance, ParseAnswersEveryFileOfTheSuite) {
    const std::vector<fs::path> files = suiteFiles();
    int accepted = 0, rejected = 0, either = 0;
    for (const fs::path& path : files) {
        const std::string name = path.filename().string();
        SCOPED_TRACE(name);
        // As the service client reads an answer: UTF-8 bytes converted to program text.
        const std::string text = utf8ToGbk(readBytes(path));
        JsonDocument document;
        const bool parsed = document.parse(text);
        if (name.starts_with("y_")) {
            ++accepted;
            if (kAcceptedButNull.contains(name)) {
                EXPECT_FALSE(parsed);
                EXPECT_EQ(document.getText("", true), "null");
                continue;
            }
            ASSERT_TRUE(parsed);
            // What is written out reads back to the same document.
            const std::string written = document.toJsonText();
            JsonDocument again;
            EXPECT_TRUE(again.parse(written));
            EXPECT_EQ(again.toJsonText(), written);
        } else if (name.starts_with("n_")) {
            ++rejected;
            EXPECT_FALSE(parsed);
            EXPECT_EQ(document.count(), 0);
        } else if (name.starts_with("i_")) {
            ++either;
            // Either answer is fine; what was accepted must still be readable.
            if (parsed) {
                EXPECT_FALSE(document.toJsonText().empty());
            }
        } else {
            ADD_FAILURE() << "file outside the suite's naming";
        }
    }
    EXPECT_EQ(accepted + rejected + either, static_cast<int>(files.size()));
    EXPECT_GT(accepted, 0);
    EXPECT_GT(rejected, 0);
    EXPECT_GT(either, 0);
}

}  // namespace
}  // namespace nivra
