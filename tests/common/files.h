#pragma once
// Whole-file reads and writes for the tests' root folders.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace testcommon {

// The whole file, empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the file, making its folder first.
inline void WriteText(const std::filesystem::path &path, std::string_view text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The file's lines, without their ends.
inline std::vector<std::string> ReadLines(const std::filesystem::path &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
    return lines;
}

// Copies the sources' firmware images to "/ombrix_app/app/firmware" under a
// root, where the card looks for them; the folder.
inline std::filesystem::path InstallFirmwareImages(const std::filesystem::path &root)
{
    const std::filesystem::path folder = root / "ombrix_app/app/firmware";
    std::filesystem::create_directories(folder);
    for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(SOURCE_DIR) / "data/firmware"))
        std::filesystem::copy_file(e.path(), folder / e.path().filename(),
                                   std::filesystem::copy_options::overwrite_existing);
    return folder;
}

}  // namespace testcommon
