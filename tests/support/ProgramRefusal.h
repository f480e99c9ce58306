// A native program's refusal of a bad start, for table tests of the tools'
// command lines: its arguments and environment, the exit status it must end
// with and a text its error output must hold.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

struct TRefusal {
  const char* Name;
  std::vector<std::string> Args;
  std::vector<std::string> Env;  // NAME=VALUE added to the environment
  int Code;
  const char* Message;
};

inline void PrintTo(const TRefusal& c, std::ostream* os) { *os << c.Name; }

inline std::string RefusalName(const testing::TestParamInfo<TRefusal>& i) { return i.param.Name; }

// Runs Program with the refusal's arguments, Unset taken out of its
// environment and the refusal's Env put in.
inline void ExpectRefusal(const char* Program, const TRefusal& c, const std::vector<std::string>& Unset) {
  std::vector<std::string> argv{Program};
  argv.insert(argv.end(), c.Args.begin(), c.Args.end());
  TChildProcess::TOptions options;
  options.Unset = Unset;
  options.Env = c.Env;
  std::string errors;
  EXPECT_EQ(RunProgram(argv, options, &errors, std::chrono::seconds(30)), c.Code) << errors;
  EXPECT_NE(errors.find(c.Message), std::string::npos) << errors;
}
