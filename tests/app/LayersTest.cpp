// The application is the top layer: the library, the codecs, the media framework and the
// platform layers never include its headers, so each builds and is tested without it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(Layers, NothingBelowTheApplicationIncludesIt)
{
    std::vector<std::string> upward;
    for (const char* folder : {"lib", "codecs", "umc", "platform"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(LUMO_SOURCE_DIR) / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
                continue;
            std::ifstream in(entry.path());
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                if (line.rfind("#include \"app/", 0) == 0)
                    upward.push_back(fs::relative(entry.path(), LUMO_SOURCE_DIR).string() + ":" +
                                     std::to_string(number) + ": " + line);
            }
        }
    }
    EXPECT_TRUE(upward.empty()) << ::testing::PrintToString(upward);
}

}  // namespace
