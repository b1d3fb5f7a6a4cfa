#pragma once
// Standard output as a test sees it: what a piece of code printed, and how often a text occurs in it.

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

// Standard output produced by `body`, for the log lines and notices it prints.
template <class F> std::string output_of(F body) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

// Occurrences of `what` in `text` (overlapping ones counted).
inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}
