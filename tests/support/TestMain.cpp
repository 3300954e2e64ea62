// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestMain.h"

#include "TestHome.h"

#include <QApplication>
#include <QTest>

namespace
{
// Collects test class factories during static initialisation and runs the classes from main. The
// list is a local static, so it exists at the first registration, whatever order the source files
// are initialised in.
std::vector<TestMain::Factory>& factories()
{
    static std::vector<TestMain::Factory> list;
    return list;
}
} // namespace

bool TestMain::add(const Factory& factory)
{
    factories().push_back(factory);
    // The value merely lets VARNELLE_TEST make the call as the initialiser of a static bool.
    return true;
}

int main(int argc, char* argv[])
{
    const TestHome home;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varnelle-tests"));
    std::vector<std::unique_ptr<QObject>> tests;
    // "test_x TestClass [options and functions]" runs that class alone.
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    int failed = 0;
    bool ranOne = false;
    for (const TestMain::Factory& factory : factories()) {
        std::unique_ptr<QObject> test = factory();
        if (only == test->metaObject()->className()) {
            // The class name is left out, or Qt Test would take it for a test function: "test_x
            // TestClass -v2" is passed on as "test_x -v2".
            std::vector<char*> rest{argv[0]};
            rest.insert(rest.end(), argv + 2, argv + argc);
            return QTest::qExec(test.get(), int(rest.size()), rest.data());
        }
        tests.push_back(std::move(test));
    }
    for (const auto& test : tests) {
        failed += QTest::qExec(test.get(), argc, argv);
        ranOne = true;
    }
    // With no class registered, the program reports failure instead of an empty success.
    return ranOne ? failed : 1;
}
