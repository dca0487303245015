// A test fixture with a fresh directory of its own in the temporary directory, removed with all
// it holds when the test ends; and reading a file back whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>

namespace test_support {

// The file's bytes; empty if it cannot be read.
inline std::string slurp(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class scratch_dir : public ::testing::Test {
protected:
    // stem starts the directory's name, e.g. "snowfall-capture-test".
    explicit scratch_dir(std::string stem) : stem(std::move(stem)) {}

    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path dir;

private:
    std::string stem;
};

}  // namespace test_support
