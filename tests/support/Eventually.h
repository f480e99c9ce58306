// What the native program tests wait with and read back: a state polled
// until it holds or a deadline passes (never a sleep that hopes), and a
// file's whole text.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

// Polls Condition every Step until it holds (true) or Timeout passes (false).
template <typename F>
bool Eventually(F Condition, std::chrono::milliseconds Timeout = std::chrono::seconds(10),
                std::chrono::milliseconds Step = std::chrono::milliseconds(20)) {
  const auto until = std::chrono::steady_clock::now() + Timeout;
  while (!Condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(Step);
  }
  return true;
}

// The file's bytes; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& File) {
  std::ifstream f(File, std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  return text.str();
}
