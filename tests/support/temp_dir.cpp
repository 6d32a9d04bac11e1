#include "support/temp_dir.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace testing_support {

namespace {

// Removes a tree, trying again until `patience` has passed while some of it stays; true when it
// is gone. On Windows a deleted file that another thread still holds keeps its name until it is
// closed (under Wine, and on NTFS without POSIX deletion), and MinGW's remove_all can then spin
// for ever on it: there the files are removed one by one, then the folders, deepest first.
bool remove_tree(const std::filesystem::path& root, std::chrono::milliseconds patience) {
    namespace fs = std::filesystem;
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        std::error_code ec;
#ifdef _WIN32
        std::vector<fs::path> files, folders;
        for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            std::error_code type_error;
            const bool folder = it->is_directory(type_error) && !it->is_symlink(type_error);
            (folder ? folders : files).push_back(it->path());
        }
        for (const fs::path& f : files) fs::remove(f, ec);
        for (auto d = folders.rbegin(); d != folders.rend(); ++d) fs::remove(*d, ec);
        fs::remove(root, ec);
#else
        // POSIX removes a name at once, open or not: once is enough.
        fs::remove_all(root, ec);
        return !fs::exists(fs::symlink_status(root, ec));
#endif
        if (!fs::exists(fs::symlink_status(root, ec))) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::filesystem::path make_unique_dir(const std::filesystem::path& parent, std::string_view prefix) {
#ifdef _WIN32
    // No mkdtemp here: names are drawn until one is new (create_directory makes it or finds it).
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name(prefix);
        for (int i = 0; i < 6; ++i) name += kChars[pick(random)];
        std::error_code ec;
        std::filesystem::path dir = parent / name;
        if (std::filesystem::create_directory(dir, ec)) return dir;
        if (ec) break;
    }
    throw std::runtime_error("no temporary folder could be made");
#else
    std::string tmpl = (parent / (std::string(prefix) + "XXXXXX")).native();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    return tmpl;
#endif
}

TempDir::TempDir() : path_(make_unique_dir(std::filesystem::temp_directory_path(), "vs-")) {}

TempDir::~TempDir() {
    std::error_code ec;
    // Make read-only folders that a test left behind removable again.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    }
    remove_tree(path_, std::chrono::seconds(5));
}

std::filesystem::path TempDir::write(std::string_view relative, std::string_view bytes) const {
    auto p = path_ / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::string make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::error_code ec;
    std::filesystem::create_symlink(target, link, ec);
    return ec ? ec.message() : std::string();
}

std::string symlinks_refused() {
    if (!kSymlinksMayBeRefused) return {};
    // Asked once: the answer holds for the whole run.
    static const std::string why = [] {
        const TempDir dir;
        return make_symlink(dir / "target", dir / "link");
    }();
    return why;
}

void remove_all_once_closed(const std::filesystem::path& path) {
    if (!remove_tree(path, std::chrono::seconds(5))) std::filesystem::remove_all(path);  // throws why
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

using EnvText = std::filesystem::path::string_type;

#ifdef _WIN32
// Variable names are ASCII.
std::wstring wide_name(const std::string& name) { return std::wstring(name.begin(), name.end()); }
const wchar_t* get_env(const std::string& name) { return ::_wgetenv(wide_name(name).c_str()); }
// An empty value removes the variable.
void set_env(const std::string& name, const EnvText* value) {
    ::_wputenv_s(wide_name(name).c_str(), value ? value->c_str() : L"");
}
#else
const char* get_env(const std::string& name) { return std::getenv(name.c_str()); }
void set_env(const std::string& name, const EnvText* value) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
}
#endif

}  // namespace

void ScopedEnv::save() {
    if (const auto* v = get_env(name_)) {
        had_ = true;
        old_ = v;
    }
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    save();
    if (!value) {
        set_env(name_, nullptr);
        return;
    }
    const std::u8string utf8(reinterpret_cast<const char8_t*>(value));
    const EnvText text = std::filesystem::path(utf8).native();
    set_env(name_, &text);
}

ScopedEnv::ScopedEnv(const char* name, const std::filesystem::path& value) : name_(name) {
    save();
    set_env(name_, &value.native());
}

ScopedEnv::~ScopedEnv() { set_env(name_, had_ ? &old_ : nullptr); }

std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace testing_support
