// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/base/Closing.h"

#include <atomic>

namespace
{
std::atomic<bool> s_closing{false};
} // namespace

Closing& Closing::instance()
{
    static Closing closing;
    return closing;
}

void Closing::begin()
{
    // exchange() returns the old value, so only the first of several callers emits.
    if (s_closing.exchange(true))
        return;
    emit instance().started();
}

bool Closing::requested()
{
    return s_closing.load();
}

void Closing::check()
{
    if (requested())
        throw Abandoned();
}

void Closing::reset()
{
    s_closing = false;
}
