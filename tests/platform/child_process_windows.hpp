#pragma once
// Windows test helpers: the test program started again as a child process that runs one case
// of the current test, a temporary folder, and an environment variable set for a scope.
#include <gtest/gtest.h>

#include "platform/win32_windows.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace windows_child {

inline constexpr const wchar_t* kCaseVariable = L"VISTRELO_TEST_CHILD_CASE";

// The case this process was started to run, or nothing in the parent.
inline std::optional<std::string> child_case() {
    wchar_t value[256];
    const DWORD n = ::GetEnvironmentVariableW(kCaseVariable, value, 256);
    if (n == 0 || n >= 256) return std::nullopt;
    return std::filesystem::path(std::wstring(value, n)).string();
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class TempDir {
public:
    TempDir() {
        static int counter = 0;
        const auto base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 1000; ++attempt) {
            auto candidate = base / ("vistrelo-wtest-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                     std::to_string(++counter));
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("no temporary folder");
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullptr, removes) a variable of the process environment for the scope.
class ScopedEnv {
public:
    ScopedEnv(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[32768];
        const DWORD n = ::GetEnvironmentVariableW(name, old, 32768);
        had_ = n > 0 && n < 32768;
        if (had_) old_.assign(old, n);
        ::SetEnvironmentVariableW(name, value);
    }
    ~ScopedEnv() { ::SetEnvironmentVariableW(name_.c_str(), had_ ? old_.c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::wstring name_, old_;
    bool had_ = false;
};

struct ChildOutcome {
    bool timed_out = false;
    DWORD exit_code = 0;
    std::string out, err;  // what it wrote to its standard output and error
};

inline std::string describe(const ChildOutcome& o) {
    char code[32];
    std::snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(o.exit_code));
    return std::string(o.timed_out ? "timed out" : "exit code ") + (o.timed_out ? "" : code) + "\nstdout:\n" + o.out +
           "\nstderr:\n" + o.err;
}

inline HANDLE inheritable_file(const std::filesystem::path& p) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts this test program again with only the current test selected and `case_name` in the
// environment, its standard output and error sent to files in `scratch`; waits a minute at
// most. The child's test sees the case through child_case() and runs it instead.
inline ChildOutcome run_child_case(const std::filesystem::path& scratch, const std::string& case_name,
                                   DWORD creation_flags = 0) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    wchar_t exe[32768];
    const DWORD length = ::GetModuleFileNameW(nullptr, exe, 32768);
    // Program paths hold no quotes; the filter and the case are this file's own words.
    std::wstring command = L"\"" + std::wstring(exe, length) + L"\" --gtest_filter=" +
                           std::filesystem::path(filter).wstring();

    static int counter = 0;
    const auto out_path = scratch / ("child-" + std::to_string(++counter) + ".out");
    const auto err_path = scratch / ("child-" + std::to_string(counter) + ".err");
    HANDLE out = inheritable_file(out_path);
    HANDLE err = inheritable_file(err_path);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    ChildOutcome outcome;
    BOOL started = FALSE;
    {
        ScopedEnv case_variable(kCaseVariable, std::filesystem::path(case_name).wstring().c_str());
        started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, creation_flags, nullptr, nullptr,
                                   &startup, &process);
    }
    ::CloseHandle(out);
    ::CloseHandle(err);
    if (!started) {
        outcome.err = "CreateProcessW failed: " + std::to_string(::GetLastError());
        outcome.exit_code = ~0u;
        return outcome;
    }
    if (::WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.hProcess, 1);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        outcome.timed_out = true;
    }
    ::GetExitCodeProcess(process.hProcess, &outcome.exit_code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    outcome.out = read_file(out_path);
    outcome.err = read_file(err_path);
    return outcome;
}

// Waits up to `limit` for `condition`, checking every few milliseconds.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::Sleep(5);
    }
    return true;
}

}  // namespace windows_child
