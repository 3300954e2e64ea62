#include "TestMain.h"

#include "app/AppPaths.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

namespace {
std::vector<TestMain::Factory>& factories()
{
    static std::vector<TestMain::Factory> list;
    return list;
}
} // namespace

bool TestMain::add(const Factory& factory)
{
    factories().push_back(factory);
    return true;
}

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("varnelle-tests"));
    // Settings, key and scratch files of the tests never touch the user's own.
    QTemporaryDir home;
    AppPaths::setOverrideRoot(home.path());
    int failed = 0;
    for (const TestMain::Factory& factory : factories()) {
        std::unique_ptr<QObject> test = factory();
        failed += QTest::qExec(test.get(), argc, argv);
    }
    return failed;
}
