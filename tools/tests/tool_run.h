// Test support for the console tools: running a built program and reading
// the expected texts of tools/tests/golden.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

#ifndef ZQ_BIN_DIR
#error "ZQ_BIN_DIR must name the directory of the built programs"
#endif

namespace tooltest {

using ToolRun = zqtest::ProgramRun;

// Runs build/bin/<name> with the arguments and collects its standard output.
// A tool that outlives the limit, or is ended by a signal, is a test failure.
inline ToolRun RunTool(const std::string& name, const std::vector<std::string>& args,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::vector<std::string> all{std::string(ZQ_BIN_DIR) + "/" + name};
    all.insert(all.end(), args.begin(), args.end());
    zqtest::RunOptions options;
    options.limit = limit;
    const ToolRun run = zqtest::RunProgram(std::move(all), options);
    if (run.timedOut)
        ADD_FAILURE() << name << " did not end within " << limit.count() << " ms";
    else if (run.signal != 0)
        ADD_FAILURE() << name << " ended by signal " << run.signal;
    else if (run.status < 0)
        ADD_FAILURE() << name << " could not be started";
    return run;
}

inline std::string Tool(const std::string& name, std::initializer_list<std::string> args = {}) {
    return RunTool(name, std::vector<std::string>(args)).out;
}

// An expected text of tools/tests/golden. Each line there ends with a '$'
// that marks where the line ends, so trailing blanks show; it stands for the
// line feed.
inline std::string Golden(const std::string& file) {
    std::ifstream in(std::string(ZQ_SOURCE_DIR) + "/tools/tests/golden/" + file, std::ios::binary);
    std::string text, line;
    while (std::getline(in, line)) {
        if (line.empty() || line.back() != '$') return "<golden line without its '$' marker: " + line + ">";
        line.pop_back();
        text += line + "\n";
    }
    return text;
}

// Lines of a text, without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace tooltest
