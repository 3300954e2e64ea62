// SPDX-License-Identifier: GPL-3.0-or-later
// Each game in the list: its title image as the row's icon, its certificate's facts in
// optional columns and in the row's tooltip (local files; console files: tests/ftp).
#include "MainWindowFixture.h"
#include "RecordingDialogs.h"
#include "TestMain.h"
#include "XbeFixture.h"
#include "core/base/Location.h"
#include "core/titles/TitleColumns.h"
#include "core/titles/TitleListModel.h"
#include "gui/MainWindow.h"
#include "gui/TitleImages.h"
#include "gui/TitleListView.h"

#include <QAbstractItemView>
#include <QAction>
#include <QDir>
#include <QIcon>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace
{
constexpr QRgb Blue = 0xFF2040C0;

// A linear 32-bit texture of the size whose texel (x, y) is colour(x, y).
QByteArray texture(int log2Width, int log2Height, const std::function<QRgb(int, int)>& colour)
{
    constexpr quint8 LinearArgb = 0x12;
    QByteArray texels;
    for (int y = 0; y < 1 << log2Height; ++y)
        for (int x = 0; x < 1 << log2Width; ++x)
            for (int shift : {0, 8, 16, 24})
                texels.append(char((colour(x, y) >> shift) & 0xFF));
    return XbeFixture::xprTexture(LinearArgb, log2Width, log2Height, texels);
}
} // namespace

class TestTitleImages : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    RecordingDialogs* m_dialogs = nullptr;
    StartedProgram m_window;

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("varnelle.ini")); }
    void start(const QByteArray& settings)
    {
        m_window.reset();
        m_window = startMainWindowOn(settingsPath(), settings);
    }
    // Three games: one with a title image, one without, one whose image section points
    // past the end of the file.
    QStringList addGames()
    {
        XbeFixture::Game pictured;
        pictured.title = QStringLiteral("Pictured");
        pictured.regions = 0x3;
        pictured.version = 3;
        pictured.discNumber = 2;
        pictured.sections = {{"$$XTIMAGE", XbeFixture::solidTexture(Blue)}};
        XbeFixture::Game plain;
        plain.title = QStringLiteral("Plain");
        XbeFixture::Game broken;
        broken.title = QStringLiteral("Broken");
        broken.sections = {{"$$XTIMAGE", QByteArray(), 1 << 20, 4096}};
        QStringList paths;
        for (const XbeFixture::Game* game : {&pictured, &plain, &broken}) {
            paths << m_dir.filePath(game->title + QStringLiteral(".xbe"));
            XbeFixture::write(paths.last(), XbeFixture::gameXbe(*game));
            m_window->openLocalFile(paths.last());
        }
        return paths;
    }
    // The row of path as the current view shows it.
    QModelIndex shown(const QString& path, int column = TitleColumns::Current)
    {
        const int row = shownRowOf(*m_window, Location::local(path));
        return m_window->titleList()->proxy()->index(row, column);
    }
    QRgb iconColour(const QString& path) { return ::iconColour(*m_window, shown(path).row()); }

private slots:
    void init() { m_dialogs = RecordingDialogs::install(); }
    void cleanup() { m_window.reset(); }

    // The Icons style shows each row's title image, the file icon for a row without
    // one, and a broken image section costs nothing but the image.
    void iconsShowEachGame()
    {
        start("[Environment]\r\nListViewStyle=0\r\n");
        const QStringList paths = addGames();
        QTRY_COMPARE(iconColour(paths[0]), Blue);
        // What the window shows has it, without the view being scrolled or resized.
        QTRY_VERIFY(rowShowsColour(*m_window, shown(paths[0]).row(), Blue));
        QVERIFY(!rowShowsColour(*m_window, shown(paths[1]).row(), Blue));
        QVERIFY(iconColour(paths[1]) != Blue);
        QCOMPARE(iconColour(paths[2]), iconColour(paths[1]));
        QVERIFY(m_dialogs->shown.isEmpty());
        // The small icon of the other styles is the image too.
        m_window->titleList()->setViewStyle(ListStyle::Details);
        QCOMPARE(iconColour(paths[0]), Blue);
    }

    // Each image is made into an icon of the Icons size once, its aspect kept; pixels
    // that are see-through lend neither their colour nor darkness to the icon.
    void iconOfEachSize_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QSize>("iconSize");
        QTest::addColumn<QRgb>("centre");

        const auto solid = [](int, int) { return Blue; };
        QTest::newRow("128 square, every other pixel clear red")
            << texture(7, 7, [](int x, int) { return x % 2 ? Blue : QRgb(0x00FF0000); })
            << QSize(64, 64) << qRgba(qRed(Blue), qGreen(Blue), qBlue(Blue), 0x80);
        QTest::newRow("256 square") << texture(8, 8, solid) << QSize(64, 64) << Blue;
        QTest::newRow("128 by 32") << texture(7, 5, solid) << QSize(64, 16) << Blue;
        QTest::newRow("1024 by 2") << texture(10, 1, solid) << QSize(64, 1) << Blue;
        QTest::newRow("16 square, enlarged") << texture(4, 4, solid) << QSize(64, 64) << Blue;
    }

    void iconOfEachSize()
    {
        QFETCH(QByteArray, image);
        QFETCH(QSize, iconSize);
        QFETCH(QRgb, centre);
        start("[Environment]\r\nListViewStyle=0\r\n");
        XbeFixture::Game game;
        game.sections = {{"$$XTIMAGE", image}};
        const QString path = m_dir.filePath(QStringLiteral("game.xbe"));
        XbeFixture::write(path, XbeFixture::gameXbe(game));
        m_window->openLocalFile(path);
        const TitleListModel& model = *m_window->titleModel();
        QTRY_VERIFY(model.entry(model.rowOfLocation(Location::local(path))).facts);
        const QIcon icon = shown(path).data(Qt::DecorationRole).value<QIcon>();
        QCOMPARE(icon.availableSizes(), QList<QSize>{iconSize});
        const QImage drawn = icon.pixmap(iconSize).toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb pixel = drawn.pixel(drawn.width() / 2, drawn.height() / 2);
        const auto near = [](int a, int b) { return qAbs(a - b) <= 2; };
        QVERIFY2(near(qRed(pixel), qRed(centre)) && near(qGreen(pixel), qGreen(centre)) &&
                     near(qBlue(pixel), qBlue(centre)) && near(qAlpha(pixel), qAlpha(centre)),
                 qPrintable(QString::number(pixel, 16)));
    }

    // Scrolling finds the next page read: the rows a page after those in view are read
    // while the view shows its page; no more than that.
    void nextPageReadAhead()
    {
        start("[Environment]\r\nListViewStyle=0\r\n");
        m_window->resize(480, 360);
        constexpr int Games = 400;
        QStringList paths;
        for (int k = 0; k < Games; ++k) {
            XbeFixture::Game game;
            game.title = QStringLiteral("G%1").arg(k, 3, 10, QLatin1Char('0'));
            paths << m_dir.filePath(game.title + QStringLiteral(".xbe"));
            XbeFixture::write(paths.last(), XbeFixture::gameXbe(game));
        }
        m_window->addDroppedFiles(paths);
        QListView* icons = m_window->titleList()->iconView();
        const auto known = [this](int shownRow) { return shownRowKnown(*m_window, shownRow); };
        const auto inView = [this]() { return shownRowsInView(*m_window); };
        const QList<int> first = inView();
        QVERIFY(!first.isEmpty() && first.size() < Games / 4);
        QTRY_VERIFY(std::all_of(first.begin(), first.end(), known));
        QTRY_VERIFY(known(first.last() + first.size()));
        QTest::qWait(200);
        QVERIFY(!known(first.last() + 3 * first.size()));
        QVERIFY(!known(Games - 1));

        // The next page shows its images at once, before any event is handled.
        icons->verticalScrollBar()->setValue(icons->verticalScrollBar()->value() +
                                             icons->verticalScrollBar()->pageStep());
        const QList<int> next = inView();
        QVERIFY(next.first() > first.first());
        QVERIFY(std::all_of(next.begin(), next.end(), known));
    }

    // Rows removed while the workers read their files: each row left gets the facts of
    // its own file, and the reads of those removed go nowhere; the reader can go while
    // reads are under way.
    void rowsRemovedWhileRead()
    {
        constexpr int Games = 300;
        TitleListModel model;
        for (int k = 0; k < Games; ++k) {
            XbeFixture::Game game;
            game.titleId = 0x4D530000 + quint32(k);
            const QString path = m_dir.filePath(QStringLiteral("r%1.xbe").arg(k));
            XbeFixture::write(path, XbeFixture::gameXbe(game));
            model.addEntry(TitleEntry::fromFile(Location::local(path), game.title));
        }
        const auto idOfFile = [&](int row) {
            return 0x4D530000 + model.entry(row)
                                    .location.path()
                                    .section(QLatin1Char('r'), -1)
                                    .section(QLatin1Char('.'), 0, 0)
                                    .toUInt();
        };
        const auto allKnown = [&]() {
            for (int row = 0; row < model.rowCount(); ++row)
                if (!model.entry(row).facts)
                    return false;
            return true;
        };
        {
            TitleImages images(model);
            for (int row = 0; row < Games; ++row)
                images.ask(row);
            // The first files go to the workers.
            QCoreApplication::processEvents();
            for (int row = Games - 2; row >= 0; row -= 2)
                model.removeEntry(row);
            QTRY_VERIFY(allKnown());
            for (int row = 0; row < model.rowCount(); ++row)
                QCOMPARE(model.entry(row).facts->titleId, idOfFile(row));
        }
        // Gone with reads under way: it waits for them, and nothing comes back to it.
        {
            TitleImages images(model);
            for (int row = 0; row < model.rowCount(); ++row)
                images.ask(row);
            QCoreApplication::processEvents();
        }
        QTest::qWait(50);
    }

    // A console file's image kept on disk shows while the console cannot be asked (and
    // is not drawn again each time it is asked for); when the console can be asked, and
    // the file changed into one that cannot be read, the image goes and the row is told
    // to repaint.
    void keptConsoleImageGoesWhenTheFileCannotBeRead()
    {
        QDir(TitleImages::imageCacheFolder()).removeRecursively();
        TitleListModel model;
        model.addEntry(
            TitleEntry::fromFile(Location::console(QStringLiteral("/E/Games/G/default.xbe")),
                                 QStringLiteral("G"), QUuid::createUuid()));
        std::optional<TitleImages::ConsoleRead> answer; // none: the console is busy
        int asked = 0;
        const auto reader = [&answer, &asked](const TitleEntry&, qint64) {
            ++asked;
            return answer;
        };
        Xbe::GameInfo game;
        game.image = QImage(128, 128, QImage::Format_ARGB32);
        game.image.fill(Blue);
        answer = TitleImages::ConsoleRead{100, game};
        {
            TitleImages firstRun(model);
            firstRun.setConsoleReader(reader);
            firstRun.setConsoleReads(true);
            firstRun.ask(0);
            QTRY_VERIFY(!firstRun.icon(0).isNull());
        }

        TitleImages images(model);
        images.setConsoleReader(reader);
        images.setConsoleReads(true);
        answer.reset();
        images.ask(0);
        QTRY_VERIFY(!images.icon(0).isNull());
        const QSignalSpy repaint(&images, &TitleImages::imageChanged);
        // Still busy: what is shown stays, and is neither loaded nor drawn again.
        const int before = asked;
        images.askAgain();
        QTRY_COMPARE(asked, before + 1);
        QCOMPARE(repaint.count(), 0);
        answer = TitleImages::ConsoleRead{200, std::nullopt};
        images.askAgain();
        QTRY_VERIFY(images.icon(0).isNull());
        QCOMPARE(repaint.count(), 1);
        QCOMPARE(repaint.first().first().toInt(), 0);
    }

    // Title ID, Region and Version: hidden at first, shown from the header's menu, kept
    // in the settings for the next start.
    void factColumns()
    {
        start("[Environment]\r\nListViewStyle=3\r\n");
        const QStringList paths = addGames();
        QTreeView* details = detailsView(*m_window);
        for (const TitleColumns::Column& column : TitleColumns::all())
            if (column.shown == TitleColumns::Shown::Optional)
                QVERIFY(details->isColumnHidden(column.id));
        QMenu* menu = m_window->titleList()->columnsMenu();
        QCOMPARE(menu->actions().size(), 4);
        QCOMPARE(menu->actions().at(0)->text(), QStringLiteral("Title ID"));
        QCOMPARE(menu->actions().at(3)->text(), QStringLiteral("Dashboard title"));
        menu->actions().at(0)->trigger();
        menu->actions().at(1)->trigger();
        QVERIFY(!details->isColumnHidden(TitleColumns::TitleId));
        QVERIFY(!details->isColumnHidden(TitleColumns::Region));
        QVERIFY(details->isColumnHidden(TitleColumns::Version));
        QVERIFY(XbeFixture::read(settingsPath()).contains("ListColumns=TitleID,Region"));
        QTRY_COMPARE(shown(paths[0], TitleColumns::TitleId).data().toString(),
                     QStringLiteral("4D530004"));
        QCOMPARE(shown(paths[0], TitleColumns::Region).data().toString(),
                 QStringLiteral("North America+Japan"));
        QCOMPARE(shown(paths[0], TitleColumns::Version).data().toString(), QStringLiteral("3"));

        m_window.reset();
        m_window = startMainWindow({}, settingsPath());
        details = detailsView(*m_window);
        QVERIFY(!details->isColumnHidden(TitleColumns::TitleId));
        QVERIFY(!details->isColumnHidden(TitleColumns::Region));
        QVERIFY(details->isColumnHidden(TitleColumns::Version));
        QVERIFY(m_window->titleList()->columnsMenu()->actions().at(0)->isChecked());
        QVERIFY(!m_window->titleList()->columnsMenu()->actions().at(2)->isChecked());
    }

    // The columns a settings file names are shown whatever their letter case, names of no
    // such column are passed over, and the next save writes them as the program does.
    void columnNamesOfTheSettingsFile()
    {
        start("[Environment]\r\nListViewStyle=3\r\nListColumns=version,Bogus,TITLEID\r\n");
        QTreeView* details = detailsView(*m_window);
        QVERIFY(!details->isColumnHidden(TitleColumns::TitleId));
        QVERIFY(details->isColumnHidden(TitleColumns::Region));
        QVERIFY(!details->isColumnHidden(TitleColumns::Version));
        QVERIFY(details->isColumnHidden(TitleColumns::DashboardTitle));
        const QList<QAction*> styles =
            m_window->findChild<QAction*>(QStringLiteral("listStyleAction"))->menu()->actions();
        styles.at(0)->trigger();
        const QByteArray saved = XbeFixture::read(settingsPath());
        QVERIFY2(saved.contains("ListColumns=TitleID,Version\r\n"), saved.constData());
    }

    // The export takes the title ID and region along while the list shows them, in the
    // text file as aligned fields and in the CSV file as columns of their own.
    void exportTakesShownFacts()
    {
        start("[Environment]\r\nListViewStyle=3\r\nListColumns=TitleID,Region\r\n"
              "[Export]\r\nIncludePath=0\r\n");
        // Exported before the list had the time to read the files.
        const QStringList paths = addGames();
        const auto exported = [this](const QString& name) {
            m_dialogs->saveAnswers.enqueue(m_dir.filePath(name));
            m_window->findChild<QAction*>(QStringLiteral("exportListAction"))->trigger();
            return XbeFixture::read(m_dir.filePath(name));
        };
        QCOMPARE(exported(QStringLiteral("list.txt")),
                 QByteArray("Broken     4D530004   North America\r\n"
                            "Pictured   4D530004   North America+Japan\r\n"
                            "Plain      4D530004   North America\r\n"));
        QCOMPARE(exported(QStringLiteral("list.csv")),
                 QByteArray("location,console,title,title_id,region\r\n") +
                     "HDD:" + paths[2].toUtf8() + ",,Broken,4D530004,North America\r\n" +
                     "HDD:" + paths[0].toUtf8() + ",,Pictured,4D530004,North America+Japan\r\n" +
                     "HDD:" + paths[1].toUtf8() + ",,Plain,4D530004,North America\r\n");
    }

    // The title a dashboard shows, from the game folder's _resources/default.xml: in its
    // column when shown, and in the tooltip; nothing for a game without one.
    void dashboardTitle()
    {
        start("[Environment]\r\nListViewStyle=3\r\nListColumns=DashboardTitle\r\n");
        QStringList paths;
        for (const QString& game : {QStringLiteral("Titled"), QStringLiteral("Untitled")}) {
            QDir().mkpath(m_dir.filePath(game + QStringLiteral("/_resources")));
            paths << XbeFixture::writeXbe(m_dir.filePath(game), QStringLiteral("default.xbe"),
                                          game);
            m_window->openLocalFile(paths.last());
        }
        XbeFixture::write(m_dir.filePath(QStringLiteral("Titled/_resources/default.xml")),
                          "<game><title>Tom &amp; Jerry &lt;Deluxe&gt;</title></game>");
        QTreeView* details = detailsView(*m_window);
        QVERIFY(!details->isColumnHidden(TitleColumns::DashboardTitle));
        QCOMPARE(m_window->titleList()
                     ->proxy()
                     ->headerData(TitleColumns::DashboardTitle, Qt::Horizontal)
                     .toString(),
                 QStringLiteral("Dashboard title"));
        QTRY_COMPARE(shown(paths[0], TitleColumns::DashboardTitle).data().toString(),
                     QStringLiteral("Tom & Jerry <Deluxe>"));
        QCOMPARE(shown(paths[1], TitleColumns::DashboardTitle).data().toString(), QString());
        const QString tip = shown(paths[0]).data(Qt::ToolTipRole).toString();
        QVERIFY2(tip.startsWith(QStringLiteral("<b>Titled</b><br>HDD:%1<br>Dashboard title: Tom "
                                               "&amp; Jerry &lt;Deluxe&gt;<br>")
                                    .arg(paths[0].toHtmlEscaped())),
                 qPrintable(tip));
        QVERIFY(!shown(paths[1])
                     .data(Qt::ToolTipRole)
                     .toString()
                     .contains(QStringLiteral("Dashboard title")));
    }

    // A row's tooltip: its title and location, then the image and the facts, or the
    // facts alone.
    void tooltip()
    {
        start("[Environment]\r\nListViewStyle=3\r\n");
        const QStringList paths = addGames();
        const auto heading = [&](int k) {
            const TitleEntry& entry = m_window->titleModel()->entry(
                m_window->titleModel()->rowOfLocation(Location::local(paths[k])));
            return QStringLiteral("<b>%1</b><br>HDD:%2<br>")
                .arg(entry.current.toHtmlEscaped(), paths[k].toHtmlEscaped());
        };
        const QString tip = shown(paths[0]).data(Qt::ToolTipRole).toString();
        QVERIFY2(tip.startsWith(heading(0) + QStringLiteral("<img src=\"data:image/png;base64,")),
                 qPrintable(tip));
        QVERIFY2(tip.endsWith(QStringLiteral("Title ID: 4D530004 (MS-004)<br>Region: North "
                                             "America+Japan<br>Version: 3<br>Disc: 2")),
                 qPrintable(tip));
        const QString plain = shown(paths[1]).data(Qt::ToolTipRole).toString();
        QVERIFY2(plain.startsWith(heading(1) + QStringLiteral("Title ID: 4D530004")),
                 qPrintable(plain));
        // A broken image section leaves the facts.
        const QString broken = shown(paths[2]).data(Qt::ToolTipRole).toString();
        QCOMPARE(broken.mid(heading(2).size()), plain.mid(heading(1).size()));
    }
};

VARNELLE_TEST(TestTitleImages)
#include "tst_titleimages.moc"
