#pragma once

// Runs a function at the end of a scope, also when an error leaves it.
template <typename F> struct AtExit
{
    F run;
    ~AtExit() { run(); }
};
template <typename F> AtExit(F) -> AtExit<F>;
