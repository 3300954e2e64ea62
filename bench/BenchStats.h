// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <vector>

// The middle value of a benchmark's runs: one slow run (the machine busy with something
// else) does not move it.
inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// make test runs every benchmark once at a tiny size, with VARNELLE_BENCH_SMOKE set: it
// shows that the benchmark works, ends and finds what it should. Its times mean nothing
// then.
inline bool smokeRun()
{
    return qEnvironmentVariableIsSet("VARNELLE_BENCH_SMOKE");
}

// full in a benchmark's own run, smoke in make test's.
inline int sized(int full, int smoke)
{
    return smokeRun() ? smoke : full;
}

// How many times the benchmark did not do what it measures; its program ends with 1
// then, for its times would mean nothing.
inline int& benchProblems()
{
    static int problems = 0;
    return problems;
}

// Tells on standard error what went wrong, and counts it.
inline void __attribute__((format(printf, 1, 2))) benchProblem(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    ++benchProblems();
}

// The exit code of the benchmark's program.
inline int benchResult()
{
    return benchProblems() > 0 ? 1 : 0;
}
