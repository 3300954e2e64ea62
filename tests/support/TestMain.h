// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

// Every test program of a folder runs all test classes registered in its files:
// VARNELLE_TEST(TestClass) after the class registers it.
namespace TestMain
{
using Factory = std::function<std::unique_ptr<QObject>()>;
bool add(const Factory& factory);
} // namespace TestMain

#define VARNELLE_TEST(Class)                                                                       \
    static const bool registered_##Class =                                                         \
        TestMain::add([]() -> std::unique_ptr<QObject> { return std::make_unique<Class>(); });
