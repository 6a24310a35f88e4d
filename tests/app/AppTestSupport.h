/*
 * Helpers for end-to-end tests that run the built binary. TempFolder makes a scratch folder with a
 * Configs subfolder for each object and writes files into it; RunVantorel runs the binary through
 * a shell and returns its exit status with the combined output; ReadPng loads a rendered image and
 * Lines splits captured output.
 */
#pragma once
// Runs the built program on small configs written into a temporary folder.
#include <png.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace vantorel::testing {

struct RunResult {
    int status = -1;
    std::string out;
};

class TempFolder {
public:
    TempFolder() {
        // The pid and the per-process counter keep folders of test programs running side by side,
        // and of several folders in one test, apart; remove_all clears what a previous process
        // with the same pid left.
        path_ = std::filesystem::temp_directory_path() /
                ("vantorel-app-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_ / "Configs");
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::string Write(const std::string& name, const std::string& text) const {
        auto p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
    static inline int counter_ = 0;
};

// Runs vantorel with the arguments (stdout and stderr together) under a fixed locale and
// zone unless the caller sets them. A run that hangs is killed after a minute.
inline RunResult RunVantorel(const std::vector<std::string>& args, const std::string& env = "") {
    // Variables in env come after these defaults, so a name set there wins.
    std::string cmd =
        "timeout -s KILL 60 env LC_ALL=C TZ=UTC VANTOREL_SETTINGS=/nonexistent/vantorel-test.ini " +
        env + " '" VANTOREL_BINARY "'";
    for (const auto& a : args) {
        std::string q;
        // Each argument is single-quoted and an embedded quote is written as '\'', so "a's b"
        // reaches the program as one argument.
        for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        cmd += " '" + q + "'";
    }
    cmd += " 2>&1";
    RunResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    // -1 when the shell did not exit normally or popen failed.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // straight alpha
    uint32_t At(int x, int y) const { return argb[size_t(y) * width + x]; }
};

inline bool ReadPng(const std::string& path, Image& img) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // BGRA bytes read as a little-endian uint32 give 0xAARRGGBB.
    image.format = PNG_FORMAT_BGRA;
    img.width = int(image.width);
    img.height = int(image.height);
    img.argb.assign(size_t(img.width) * img.height, 0);
    bool ok = png_image_finish_read(&image, nullptr, img.argb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

inline std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0;
    // A final line without a newline is kept; a trailing newline adds no empty line.
    for (size_t p; (p = s.find('\n', i)) != std::string::npos; i = p + 1) out.push_back(s.substr(i, p - i));
    if (i < s.size()) out.push_back(s.substr(i));
    return out;
}

}  // namespace vantorel::testing
