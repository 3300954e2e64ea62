// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingDialogs.h"
#include "TestMain.h"
#include "gui/settings/OptionsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace
{
// Object names of the widgets that edit one server. deleteEveryServer() expects each of them to be
// disabled once the list is empty, so a new server field has to be added here to be covered.
const QStringList ServerFields = {"aliasEdit",    "typeBox",      "hostEdit",
                                  "portEdit",     "userEdit",     "passwordEdit",
                                  "pathEdit",     "passiveCheck", "backupConsoleCheck",
                                  "defaultCheck", "showLogCheck"};

// A settings file with n servers named S0, S1, ... on ports 2100, 2101, ...
QByteArray serversFile(int n)
{
    QByteArray text = "[FTP]\r\nNumberOfFTPs=" + QByteArray::number(n) + "\r\n\r\n";
    for (int i = 0; i < n; ++i)
        text += "[FTP" + QByteArray::number(i) + "]\r\nAlias=S" + QByteArray::number(i) +
                "\r\nIPAddress=10.0.0." + QByteArray::number(i + 1) +
                "\r\nPort=" + QByteArray::number(2100 + i) +
                "\r\nGUID=" + QUuid::createUuid().toString().toUpper().toLatin1() + "\r\n\r\n";
    return text;
}
} // namespace

// Drives the real options dialog through its widgets and checks three places: the form's draft,
// the Settings object and the file on disk. A test calls open() with the file it needs, finds
// widgets by object name, then clicks and types. Edits reach the draft when the form moves to
// another server, and reach Settings and the file on OK. QtTest runs init() and cleanup() around
// each test and data row, while the folder is shared by them all.
class TestOptionsForm : public QObject
{
    Q_OBJECT

private:
    // Declared before m_settings and m_owner, so it is destroyed after them and the folder
    // outlives whatever uses the file in it.
    QTemporaryDir m_dir;
    RecordingDialogs* m_dialogs = nullptr;
    std::unique_ptr<Settings> m_settings;
    std::unique_ptr<QWidget> m_owner;
    // Owned by m_owner through Qt parenting, so it dangles once m_owner is reset, until a test
    // creates the next form.
    OptionsDialog* m_form = nullptr;

    QString settingsPath() const { return m_dir.filePath(QStringLiteral("varnelle.ini")); }
    OptionsDialog* open(const QByteArray& file = QByteArray())
    {
        // The folder is shared between tests, so a file saved by an earlier one would otherwise be
        // loaded here.
        QFile::remove(settingsPath());
        // Null means no file at all, so the form starts from the defaults. An empty but non-null
        // array would still create a file.
        if (!file.isNull()) {
            QFile out(settingsPath());
            // A short write counts as a failure too. The file is closed at the end of this block,
            // so its contents are flushed before Settings reads them.
            if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
                qFatal("cannot write the settings file");
        }
        // Destroys the previous form while the Settings it was built on still exists; replacing
        // m_settings first would leave that form with a dead reference.
        m_owner.reset();
        m_settings = std::make_unique<Settings>(settingsPath());
        m_owner = std::make_unique<QWidget>();
        m_form = new OptionsDialog(*m_settings, m_owner.get());
        m_form->show();
        m_form->activateWindow();
        // QApplication::focusWidget() is only meaningful while the window is active. A failure
        // just warns, because most tests don't look at focus.
        if (!QTest::qWaitForWindowActive(m_form))
            qWarning("the Options window did not become active");
        return m_form;
    }
    // Searches the whole widget tree, including tab pages that are not showing. A wrong name or
    // type ends the run, so callers use the result without a null check.
    template <typename T> T* child(const QString& name)
    {
        T* found = m_form->findChild<T*>(name);
        if (!found)
            qFatal("no child %s", qPrintable(name));
        return found;
    }
    QLineEdit* edit(const QString& name) { return child<QLineEdit>(name); }
    // Sends a press and a release to the middle of the button. A disabled button ignores them,
    // which deleteEveryServer() relies on.
    void click(const QString& name)
    {
        QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton);
    }
    QString fileText()
    {
        QFile file(settingsPath());
        // Opened without the Text flag, so \r\n stays as written and tests can match line ends
        // exactly. A file that cannot be opened reads as an empty string.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void init() { m_dialogs = RecordingDialogs::install(); }
    void cleanup()
    {
        // Same order as in open(): the form goes before the settings it refers to.
        m_owner.reset();
        m_settings.reset();
    }

    void window()
    {
        // No file is passed, so the values checked below are the defaults.
        open();
        QCOMPARE(m_form->windowTitle(), QStringLiteral("Options"));
        QCOMPARE(m_form->size(), QSize(400, 427));
        QVERIFY(!(m_form->windowFlags() & Qt::WindowCloseButtonHint));
        auto* pages = child<QTabWidget>("pages");
        QStringList titles;
        for (int i = 0; i < pages->count(); ++i)
            titles << pages->tabText(i);
        QCOMPARE(titles, QStringList({"Harddrive", "FTP (Xbox)", "Export", "Environment"}));
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("hardDrivePage"));
        QCOMPARE(child<QLabel>("environmentText")->text(),
                 QStringLiteral("Here you setup options related to how Varnelle look and acts."));
        QCOMPARE(child<QLabel>("fileTypeText")->text(),
                 QStringLiteral("When file extension support is installed you can double-click "
                                "xbe's and have them opened in Varnelle."));
        QCOMPARE(child<QComboBox>("listStyleBox")->currentText(),
                 QStringLiteral("Details - Small icon and columns with details"));
        QCOMPARE(child<QSpinBox>("scanDepthBox")->value(), 3);
        QVERIFY(child<QCheckBox>("localOnlyDefaultCheck")->isChecked());
        QVERIFY(child<QCheckBox>("consoleOnlyDefaultCheck")->isChecked());
        QCOMPARE(child<QToolButton>("newServerButton")->toolTip(), QStringLiteral("New FTP"));
        QCOMPARE(child<QCheckBox>("defaultCheck")->toolTip(),
                 QStringLiteral("Check this to make this FTP the default connection"));
        QVERIFY(edit("passwordEdit")->echoMode() == QLineEdit::Password);
    }

    // The keyboard walks the server fields in their order.
    void keyboardOrder()
    {
        open();
        child<QTabWidget>("pages")->setCurrentWidget(child<QWidget>("consolesPage"));
        QStringList order;
        QWidget* widget = child<QWidget>("typeBox");
        // Ten steps cover the ServerFields entries except aliasEdit, as the walk starts at
        // typeBox.
        for (int i = 0; i < 10; ++i) {
            order << widget->objectName();
            widget = widget->nextInFocusChain();
            // The focus chain also holds labels and Qt's inner widgets, such as the line edit
            // named qt_spinbox_lineedit inside portEdit. Skipping them leaves the fields a user
            // tabs through. The chain is a ring, so the loop ends at typeBox at the latest.
            while (widget->focusPolicy() == Qt::NoFocus ||
                   widget->objectName().startsWith(QLatin1String("qt_")))
                widget = widget->nextInFocusChain();
        }
        QCOMPARE(order, QStringList({"typeBox", "hostEdit", "portEdit", "userEdit", "passwordEdit",
                                     "pathEdit", "passiveCheck", "backupConsoleCheck",
                                     "defaultCheck", "showLogCheck"}));
    }

    void deleteEveryServer()
    {
        open(serversFile(1));
        click("deleteButton");
        QCOMPARE(m_form->draft().serverCount(), 0);
        for (const QString& name : ServerFields)
            QVERIFY2(!child<QWidget>(name)->isEnabled(), qPrintable(name));
        QVERIFY(!child<QWidget>("deleteButton")->isEnabled());
        QVERIFY(child<QWidget>("newServerButton")->isEnabled());
        click("deleteButton"); // nothing left to delete
        QCOMPARE(m_form->draft().serverCount(), 0);
        click("okButton");
        QCOMPARE(m_form->result(), int(QDialog::Accepted));
        // The match spans both lines, so the count must be the first key under [FTP].
        QVERIFY(fileText().contains(QStringLiteral("[FTP]\r\nNumberOfFTPs=0\r\n")));
        QVERIFY(!fileText().contains(QStringLiteral("[FTP0]")));
    }

    void theLastServer()
    {
        open(serversFile(254));
        // 254 + 1 = 255 is the limit. The new alias carries the new count, hence FTP255.
        click("newServerButton");
        QCOMPARE(m_form->draft().serverCount(), 255);
        QCOMPARE(edit("aliasEdit")->text(), QStringLiteral("FTP255"));
        QVERIFY(!child<QWidget>("newServerButton")->isEnabled());
        // Calls the method directly, since the button is now disabled: addServer() has to keep the
        // limit by itself.
        m_form->addServer();
        QCOMPARE(m_form->draft().serverCount(), 255);
    }

    void deleteTheSecondOfThree()
    {
        open(serversFile(3));
        // Copied before the delete, because index 2 no longer exists afterwards.
        const QUuid third = m_form->draft().server(2).id;
        click("nextServerButton");
        click("deleteButton");
        // The index stays at 1 while S2 moves down from 2 to 1, so the form now shows the
        // following server.
        QCOMPARE(m_form->currentServer(), 1);
        QCOMPARE(edit("aliasEdit")->text(), QStringLiteral("S2"));
        QCOMPARE(m_form->draft().server(1).id, third);
        click("previousServerButton");
        QCOMPARE(edit("aliasEdit")->text(), QStringLiteral("S0"));
        QVERIFY(!child<QWidget>("previousServerButton")->isEnabled());
    }

    // New takes over what the shown server's fields hold, and the new server shows
    // the previous port, which it keeps when its fields are taken over.
    void newServer()
    {
        open(serversFile(2));
        click("nextServerButton");
        // This changes only the field. The click on New is what stores it in server 1 of the
        // draft.
        edit("hostEdit")->setText(QStringLiteral("192.168.1.50"));
        click("newServerButton");
        QCOMPARE(m_form->draft().server(1).host, QStringLiteral("192.168.1.50"));
        QCOMPARE(m_form->currentServer(), 2);
        QCOMPARE(edit("aliasEdit")->text(), QStringLiteral("FTP3"));
        QCOMPARE(child<QComboBox>("typeBox")->currentText(), QStringLiteral("EvolutionX"));
        for (const char* name : {"hostEdit", "userEdit", "passwordEdit", "pathEdit"})
            QVERIFY2(edit(QLatin1String(name))->text().isEmpty(), name);
        QCOMPARE(child<QSpinBox>("portEdit")->value(), 2101);
        // The field still shows 2101 from server 1, but the draft holds 0 until the form leaves
        // the new server. Going back stores the shown value, hence 2101 below.
        QCOMPARE(m_form->draft().server(2).port, quint16(0));
        QCOMPARE(QApplication::focusWidget(), edit("aliasEdit"));
        click("previousServerButton");
        QCOMPARE(m_form->draft().server(2).port, quint16(2101));
    }

    void defaultIsExclusive()
    {
        open(serversFile(3));
        auto* box = child<QCheckBox>("defaultCheck");
        click("defaultCheck");
        click("nextServerButton");
        click("defaultCheck");
        // Moving on stores the ticked box for server 1, which also clears the flag on server 0.
        click("nextServerButton");
        QCOMPARE(
            QList<bool>({m_form->draft().server(0).isDefault, m_form->draft().server(1).isDefault,
                         m_form->draft().server(2).isDefault}),
            QList<bool>({false, true, false}));
        click("previousServerButton");
        QVERIFY(box->isChecked());
        // Unticking the default leaves no default; the flag does not pass to another server.
        click("defaultCheck");
        click("nextServerButton");
        QCOMPARE(
            QList<bool>({m_form->draft().server(0).isDefault, m_form->draft().server(1).isDefault,
                         m_form->draft().server(2).isDefault}),
            QList<bool>({false, false, false}));
    }

    void cancelRestores_data()
    {
        // cancelRestores() runs once for each row, with its own init() and cleanup().
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Escape") << true;
    }

    void cancelRestores()
    {
        QFETCH(bool, escape);
        open(serversFile(3));
        const QByteArray before = fileText().toUtf8();
        click("nextServerButton");
        // One server is added and one deleted, so the draft is back at three (3 + 1 - 1). The
        // count alone would not show a failed restore, which is why the aliases are compared
        // below.
        click("newServerButton");
        edit("aliasEdit")->setText(QStringLiteral("added"));
        click("previousServerButton");
        click("deleteButton");
        child<QCheckBox>("backupLocalCheck")->setChecked(true);
        if (escape)
            QTest::keyClick(m_form, Qt::Key_Escape);
        else
            click("cancelButton");
        QCOMPARE(m_form->result(), int(QDialog::Rejected));
        QVERIFY(!m_form->isVisible());
        QCOMPARE(m_settings->serverCount(), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(m_settings->server(quint8(i)).alias, QStringLiteral("S%1").arg(i));
        // Rejecting hides the form without destroying it, so its fields can still be read; it has
        // gone back to the first server.
        QCOMPARE(m_form->currentServer(), 0);
        QCOMPARE(edit("aliasEdit")->text(), QStringLiteral("S0"));
        QVERIFY(!m_settings->backupXbeHdd());
        QCOMPARE(fileText().toUtf8(), before);
        // The next opening shows the state last saved.
        m_form->show();
        QVERIFY(!child<QCheckBox>("backupLocalCheck")->isChecked());
    }

    void okSaves()
    {
        open(serversFile(2));
        child<QCheckBox>("backupLocalCheck")->setChecked(true);
        child<QSpinBox>("scanDepthBox")->setValue(5);
        child<QComboBox>("listStyleBox")->setCurrentIndex(1);
        // Confirms the box starts ticked, so that clearing it is a real change.
        QVERIFY(child<QCheckBox>("dashboardXmlCheck")->isChecked());
        child<QCheckBox>("dashboardXmlCheck")->setChecked(false);
        click("nextServerButton");
        edit("userEdit")->setText(QStringLiteral("admin"));
        // OK is clicked while server 1 is still showing, so it must store the fields itself,
        // without a move to another server.
        click("okButton");
        QVERIFY(m_settings->backupXbeHdd());
        QCOMPARE(m_settings->scanDepthFtp(), 5);
        QCOMPARE(m_settings->listViewStyle(), ListStyle::List);
        QVERIFY(!m_settings->updateDashboardXml());
        QCOMPARE(m_settings->server(1).userName, QStringLiteral("admin"));
        QCOMPARE(m_form->currentServer(), 1);
        // A second Settings object loads from disk, which proves the values were written and not
        // just held in memory.
        Settings reread(settingsPath());
        QVERIFY(reread.backupXbeHdd());
        QCOMPARE(reread.scanDepthFtp(), 5);
        QCOMPARE(reread.listViewStyle(), ListStyle::List);
        QVERIFY(!reread.updateDashboardXml());
        QCOMPARE(reread.server(1).userName, QStringLiteral("admin"));
        QVERIFY(m_dialogs->shown.isEmpty());
    }

    // A file that cannot be written: the error box names it, the window still closes
    // with OK and the settings stay in effect.
    void okWhenTheFileCannotBeWritten()
    {
        const QString blocker = m_dir.filePath(QStringLiteral("not-a-folder"));
        // Creates an empty plain file; the temporary QFile closes it at once. A path that treats
        // this file as a folder cannot be written, whatever rights the user has.
        QFile(blocker).open(QIODevice::WriteOnly);
        const QString path = blocker + QStringLiteral("/varnelle.ini");
        // Set up by hand because open() always uses settingsPath(). cleanup() has already cleared
        // the previous form and settings.
        m_settings = std::make_unique<Settings>(path);
        m_owner = std::make_unique<QWidget>();
        m_form = new OptionsDialog(*m_settings, m_owner.get());
        m_form->show();
        child<QCheckBox>("exportPathCheck")->setChecked(true);
        click("okButton");
        QCOMPARE(m_form->result(), int(QDialog::Accepted));
        // A failed comparison returns from the test, so shown[0] below is read only when it
        // exists.
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].caption, QStringLiteral("Error"));
        QVERIFY2(m_dialogs->shown[0].text.contains(path), qPrintable(m_dialogs->shown[0].text));
        QVERIFY(m_settings->exportIncludePath());
    }

    void ftpPageFocus()
    {
        open(serversFile(1));
        child<QTabWidget>("pages")->setCurrentWidget(child<QWidget>("consolesPage"));
        QCOMPARE(QApplication::focusWidget(), edit("hostEdit"));

        child<QTabWidget>("pages")->setCurrentWidget(child<QWidget>("hardDrivePage"));
        // Removes the only server, which disables hostEdit, so opening the page again must not
        // focus it.
        click("deleteButton");
        QWidget* before = QApplication::focusWidget();
        child<QTabWidget>("pages")->setCurrentWidget(child<QWidget>("consolesPage"));
        QVERIFY(QApplication::focusWidget() != edit("hostEdit"));
        // The consoles page is current by now, but before was read while the hard drive page was
        // showing: focus must not have been inside the hidden page. A null before passes as well.
        QVERIFY(!child<QTabWidget>("pages")->currentWidget()->isAncestorOf(before));
    }

    // The port field shows only ports 1 to 65535; the scan depth only 0 to 9.
    void spinFieldsKeepTheirValue()
    {
        open("[FTP]\r\nNumberOfFTPs=2\r\nScanDepth=15\r\n\r\n[FTP0]\r\nPort=2121\r\n\r\n[FTP1]"
             "\r\nPort=0\r\n");
        // 15 is outside 0 to 9, so the box shows 3, the same value as with no file.
        QCOMPARE(child<QSpinBox>("scanDepthBox")->value(), 3);
        QCOMPARE(child<QSpinBox>("portEdit")->value(), 2121);
        click("nextServerButton");
        // Port 0 cannot be shown, so the field keeps 2121 from server 0. The draft still holds 0,
        // as the form has not yet left server 1.
        QCOMPARE(child<QSpinBox>("portEdit")->value(), 2121);
        QCOMPARE(m_form->draft().server(1).port, quint16(0));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
VARNELLE_TEST(TestOptionsForm)
#include "tst_optionsdialog.moc"
