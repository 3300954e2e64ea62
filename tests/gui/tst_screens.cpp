// SPDX-License-Identifier: GPL-3.0-or-later
// The window on screens of every size and scale: it opens within the screen's free
// area, and its icon is drawn from a picture as large as the scale asks for. The
// screens are the offscreen platform's, set up for the program in a process of its own.
#include "ProgramDriver.h"
#include "TestMain.h"
#include "gui/AppIcon.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRect>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace
{
QRect rectAt(const QStringList& words, int first)
{
    return QRect(words.value(first).toInt(), words.value(first + 1).toInt(),
                 words.value(first + 2).toInt(), words.value(first + 3).toInt());
}
} // namespace

class TestScreens : public QObject
{
    Q_OBJECT

private slots:
    void windowFitsTheScreen_data()
    {
        QTest::addColumn<int>("width"); // of the screen, in device pixels
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("scale"); // QT_SCALE_FACTOR
        QTest::addColumn<bool>("fullSize"); // the window opens at 800 × 568

        QTest::newRow("1920×1080") << 1920 << 1080 << "1" << true;
        QTest::newRow("1024×768") << 1024 << 768 << "1" << true;
        QTest::newRow("1920×1200 at scale 2") << 1920 << 1200 << "2" << true;
        QTest::newRow("1600×1000 at scale 2") << 1600 << 1000 << "2" << false;
        QTest::newRow("1920×1080 at scale 2") << 1920 << 1080 << "2" << false;
    }

    void windowFitsTheScreen()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QString, scale);
        QFETCH(bool, fullSize);
        QTemporaryDir home;
        const QJsonObject screen{{"name", "screen"},     {"x", 0},           {"y", 0},
                                 {"width", width},       {"height", height}, {"logicalDpi", 96},
                                 {"logicalBaseDpi", 96}, {"dpr", 1}};
        const QString config = home.filePath(QStringLiteral("screens.json"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"screens", QJsonArray{screen}}}).toJson());
        file.close();
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
                           QStringLiteral("offscreen:configfile=") + config);
        environment.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);

        ProgramDriver program(home.path(), home.filePath(QStringLiteral("varnelle.ini")),
                              home.path(), environment);
        QVERIFY(program.waitForLine(QStringLiteral("ready")));
        program.send(QStringLiteral("geometry"));
        QVERIFY(program.waitForLine(QStringLiteral("geometry ")));
        const QStringList words =
            program.lines().filter(QStringLiteral("geometry ")).first().split(QLatin1Char(' '));
        // geometry <window> frame <with its frame> in <the screen's free area>
        const QRect window = rectAt(words, 1);
        const QRect frame = rectAt(words, 6);
        const QRect room = rectAt(words, 11);
        QCOMPARE(room.size(), QSize(width, height) / scale.toInt());
        QVERIFY2(room.contains(frame), qPrintable(words.join(QLatin1Char(' '))));
        QCOMPARE(window.size() == QSize(800, 568), fullSize);
        program.send(QStringLiteral("close"));
    }

    // Every size the windows show the icon at, at scale 1 and 2, is drawn from a
    // picture at least that large: none is blown up from a smaller one.
    void iconAtEveryScale_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("scale");
        for (const int size : {16, 22, 32, 48, 64})
            for (const qreal scale : {1.0, 2.0})
                QTest::addRow("%d at scale %g", size, scale) << size << scale;
    }

    void iconAtEveryScale()
    {
        QFETCH(int, size);
        QFETCH(qreal, scale);
        const QIcon icon = AppIcon::icon();
        const QPixmap pixmap = icon.pixmap(QSize(size, size), scale);
        QCOMPARE(pixmap.size(), QSize(size, size) * scale);
        QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(size, size));
        const QList<QSize> sizes = icon.availableSizes();
        QVERIFY(std::any_of(sizes.cbegin(), sizes.cend(), [&](const QSize& available) {
            return available.width() >= size * scale;
        }));
    }
};

VARNELLE_TEST(TestScreens)
#include "tst_screens.moc"
