// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ftp/ConsoleTitles.h"
#include "core/titles/LocalEntry.h"
#include "core/titles/TitleListModel.h"
#include "gui/TitleImages.h"
#include "gui/WorkProgress.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QStringList>
#include <QUuid>
#include <memory>
#include <optional>

class QAbstractButton;
class QAction;
class QActionGroup;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QProgressBar;
class QTimer;
class TitleFilter;
class TitleFilterBar;
class TitleHistory;
class TitleListView;
class Settings;
class OptionsDialog;
class OpenFtpDialog;
class FtpConnection;
class FtpBrowser;

namespace Ui
{
class MainWindow;
}
namespace TitleCsv
{
struct Row;
}
class TitleIdList;

// The main window: the title list, the button row, the status bar and
// the list's pop-up menu. Every command of the window ends in one of its handlers. The
// window decides and shows; the work on files and consoles is done by the services of
// the core (LocalTitles, DiskScan, ConsoleTitles).
//
// Its methods live in one file per group:
//   MainWindow.cpp            start-up, the list and its commands, presentation, the
//                             enabled state of the commands, closing, hand-over
//   MainWindowListFiles.cpp   the list in files: Export list (text or CSV), Import titles
//                             (CSV)
//   MainWindowFiles.cpp       local files: open dialog, drop, paste, disk scan
//   MainWindowConsoles.cpp    consoles: choosing and connecting, console rows, Open from
//                             FTP, Scan FTP, delete, power commands
//   MainWindowProcessing.cpp  Process: writing changed titles into their files
//   MainWindowRename.cpp      Rename titles: rename rules on the selected or all rows
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // The window works with the program's settings and its one connection to a
    // console; files are the files to list at start. What the connection learns of a
    // console's server the user should know is shown at the right of the status bar
    // (consoleNotice, the latest; its tooltip, all of them) until the next connection.
    // When the password key lives in its file because no keyring took it, the status bar
    // says so once, beside it (keyNotice).
    MainWindow(Settings& settings, FtpConnection& connection, const QStringList& files,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- MainWindow.cpp -------------------------------------------------------------

    Settings& settings() const { return m_settings; }
    // The Options window and the Open-from-FTP window, made with this one.
    OptionsDialog* options() const { return m_options; }
    OpenFtpDialog* openFtp() const { return m_openFtp; }

    void applyListStyle();
    void chooseListStyle(QAction* entry);
    void showOptions();

    void updateChangeState();
    void enableCommands(bool enable);

    // A file handed over by a later copy: added, and this window comes to the front.
    void handOverReceived(const QString& path);

    void showAbout();
    void exitProgram();
    void clearList();
    void removeSelectedRows();
    void sortByColumn(int column);
    // Sets each listed row's title as an edit does (rows not listed are passed over),
    // as one step of the user's, named what, which Undo takes back whole.
    void editTitles(const QVector<TitleEdit>& edits, const QString& what);
    // The selected rows take their file's title again, as one step.
    void revertSelectedRows();
    // The title edits since the last Process, to undo and redo.
    TitleHistory* history() const { return m_history; }

    int changeCount() const { return m_changeCount; }
    int sortState() const;
    // The folder last confirmed in the Open-from-FTP window, and the console it is on:
    // a connection to that console starts there, one to another console in its own
    // start folder.
    QString lastRemoteDir() const { return m_lastRemoteDir; }
    void setLastRemoteDir(const QUuid& server, const QString& dir)
    {
        m_lastRemoteServer = server;
        m_lastRemoteDir = dir;
    }

    // True while a command works with the console: the commands that need the
    // connection are disabled meanwhile, and one that is reached anyway does nothing.
    // Reading console images in the background does not count: a command the user
    // gives meanwhile stops that read at its next step and runs once it has.
    bool consoleBusy() const { return m_consoleWork > 0; }

    TitleListModel* titleModel() const { return m_titles; }
    // Ctrl+F: the filter bar above the list.
    void openFilter();
    TitleFilterBar* filterBar() const { return m_filterBar; }
    TitleListView* titleList() const;
    QMenu* popupMenu() const { return m_pmRightClick; }
    QProgressBar* progressBar() const { return m_progressBar; }
    WorkProgress* work() const { return m_work; }
    // The status bar's texts: "Changed:" and the change count; the message of the
    // command at hand.
    QString changeCountText() const;
    QString messageText() const;
    void setMessage(const QString& text);

    // ---- MainWindowListFiles.cpp ----------------------------------------------------

    // Writes the rows as the list shows them: as CSV (location, console alias, title)
    // when the name ends in ".csv", else as text; or, with the save dialog's title-ID
    // type, one line per game: its title ID and title (rows whose title ID is not known
    // are left out, and counted in the status bar).
    void exportList();
    // Reads a CSV title list: rows not listed yet are added from their files, and each
    // row's title is set as an edit sets it; nothing is written before Process. The
    // lines that could not be used are told in one box at the end. A title-ID list gives
    // each listed row of a game its title (local files are read for their title ID
    // first); the box names the IDs that are ambiguous or matched no row, and counts the
    // rows whose title ID is not known.
    void importTitles();

    // ---- MainWindowFiles.cpp --------------------------------------------------------

    // Adds one local XBE file; tells the user at once when the file is no XBE or cannot
    // be read.
    void openLocalFile(const QString& path);
    // Adding local files: the open dialog, files dropped on the window, and file
    // lists pasted with Ctrl+V or Shift+Insert.
    void openLocalFiles();
    void addDroppedFiles(const QStringList& names);
    void keyReleased(const QKeyEvent* event);
    // The disk scan: a folder tree chosen by the user. The entry the walk is at shows
    // with the count of files found, and Cancel stops the walk there. What could not be
    // read is told in one box at the end; the rows found are kept either way.
    void scanLocalFolder();

    // ---- MainWindowConsoles.cpp -----------------------------------------------------

    FtpConnection* connection() const;
    // What the FTP panel shows over that connection.
    FtpBrowser* browser() const;
    // Consoles: choosing one and connecting to it.
    std::optional<QUuid> pickConsole();
    QUuid askForConsole();
    // With report, a failure is told in a box; the writes on the console cut short
    // earlier are finished or undone once connected, and what was done is told.
    bool connectToConsole(const QUuid& id, bool report = true);
    // Connected to the console with id for work on its files: the open connection when
    // it is to that console and still answers (rows of one console in a Process run
    // share it), else a new one through connectToConsole. A connection left alone for
    // KeepAliveAfterMs is asked first whether it still answers (NOOP): the console may
    // have closed it meanwhile.
    bool useConsole(const QUuid& id, bool report = true);
    static constexpr qint64 KeepAliveAfterMs = 1000;
    // pickConsole and connectToConsole in one: the console chosen and connected, or none
    // (nothing to choose, the choice cancelled, or the connection failed, told).
    std::optional<QUuid> chooseAndConnect();

    // Files on a console.
    bool addRemoteEntry(const QString& path, const QUuid& id);
    void deleteSelectedFile();

    // Open from FTP, Scan FTP and the power commands.
    void openFromConsole();
    void scanConsole();
    // Scans one folder level and its subfolders; false when the connection was lost
    // and the scan has to end.
    bool scanFolder(const QString& folder, QString start, const QUuid& id);
    enum class PowerCommand { Shutdown, Reboot };
    void runPowerCommand(PowerCommand kind);
    void shutDownConsole() { runPowerCommand(PowerCommand::Shutdown); }
    void rebootConsole() { runPowerCommand(PowerCommand::Reboot); }

    // ---- MainWindowRename.cpp -------------------------------------------------------

    // Rename titles: the rename dialog on the selected rows, or all rows when none are
    // selected, in the order the list shows them; OK sets the new titles through
    // editTitles, as one step. Nothing is written before Process.
    void renameTitles();

    // ---- MainWindowProcessing.cpp ---------------------------------------------------

    // Processing: every modified title is written into its file.
    void processChanges();
    void writeChanges();
    // Writes the row's title into its file, and its dashboard file, through TitleWrite: a
    // failure is told in one box and leaves the row modified.
    void writeLocalRow(int row);
    // The console's file is written by the safe sequence of ConsoleTitleWrite.
    // False when the console cannot be reached, or the connection to it was lost for
    // good: stopped says what happened to tell the user, and the run ends.
    bool writeConsoleRow(int row, QString& stopped);

protected:
    // Closing the window (close box, Alt+F4, Exit) asks first when titles were changed.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // How often long work (a scan, files coming one by one) shows its progress: the
    // status, the rows added meanwhile and repaints.
    static constexpr int ProgressMs = 50;

    // Marks a command that works with the console for its length. The rows of the
    // console files it adds are shown in groups meanwhile, and all at its end.
    class ConsoleWork
    {
    public:
        explicit ConsoleWork(MainWindow& window);
        ~ConsoleWork();
        ConsoleWork(const ConsoleWork&) = delete;
        ConsoleWork& operator=(const ConsoleWork&) = delete;

    private:
        MainWindow& m_window;
        TitleListModel::Hold m_rows;
    };
    void updateConsoleCommands();
    // Undo and Redo name the step they take, and are enabled while the list takes edits.
    void updateHistoryCommands();
    // "205 files", or with a filter "Showing 12 of 205".
    void updateListedCount();
    // The filter the bar tells; rows' facts the filter needs are read first.
    void applyFilter(const TitleFilter& filter);
    // The image and facts of a console row's file, read over the connection when it is
    // free and open to the row's console; nothing when it cannot be read now (or was
    // stopped for a command of the user's).
    std::optional<TitleImages::ConsoleRead> readConsoleImage(const TitleEntry& entry,
                                                             qint64 keptSize);
    // While a console image is read in the background, a command that needs the
    // connection asks the read to stop and is run once it has: true when the command
    // was put off so. The last command given then is the one that runs.
    bool putOffForImageRead(const std::function<void()>& command);
    // Runs the command put off, once the image read has ended.
    void runWaitingCommand();
    // Deletes the file of a listed row (the user has said Yes) and removes the row.
    void deleteListedFile(const TitleEntry& entry);
    // Moves a local file to the desktop's Trash; where that fails, asks before deleting
    // it for good. False when the file stays.
    bool trashLocalFile(const QString& path);
    // A row waits to be shown: the rows waiting are shown now when rows were last shown
    // ProgressMs ago or earlier, else once that time has passed.
    void showRowsSoon();
    // The console services over the panel's connection.
    ConsoleTitles consoleTitles() const;
    // How a scan of the window shows itself: the status text, rows, a box for a folder
    // that cannot be entered.
    ConsoleTitles::ScanEvents scanEvents(const QUuid& id);

    void setUp(const QStringList& files);
    // Builds the List style submenu and applies the stored style and columns.
    void buildListStyles();
    void buildPopupMenu();
    // The menu bar: every command, with the shortcuts the pop-up menu shows too.
    void buildMenuBar();
    void buildStatusBar();
    void setUpPowerCommands();
    // Runs handler, through the command helper, when action is triggered.
    void connectCommand(QAction* action, void (MainWindow::*handler)());
    // The button triggers action and is enabled when it is.
    void showAction(QAbstractButton* button, QAction* action);
    void focusList();
    // A file or folder of the command at hand was left out, and why (see
    // Xbe::problemLine); tellUnlisted shows them all in one box, at the command's end.
    void noteUnlisted(const QString& name, const QString& problem);
    void tellUnlisted();
    // Adds one local XBE file, noting it when it cannot be listed.
    AddLocalResult addLocalFile(const LocalFile& file);
    // Files of a drop, a paste or the open dialog: many show their progress and can be
    // cancelled.
    void addLocalFiles(const QStringList& paths);
    // Reads each of paths with read as long work: "<doing>: n of m" in the status bar,
    // Cancel between files ("Opening cancelled: n of m files read."). read gives false
    // when the connection to the console is lost for good: the rest is not read ("Opening
    // ended: the connection to the console was lost (n of m files read).").
    void readEach(const QStringList& paths, const QString& doing,
                  const std::function<bool(const QString& path)>& read);
    // Import titles: a line of the list whose row is listed once the files are read, and
    // the console the row must be of (its id; null for a local file).
    struct ImportedLine {
        const TitleCsv::Row* row;
        Location location;
        QUuid console;
    };
    // Why lines of the list could not be used, by line.
    using ImportProblems = QMap<int, QString>;
    // Adds the rows of the list's lines not listed yet, reading their titles (the files
    // of one console over one connection); gives the lines whose row is listed now. A
    // cancelled import gives the lines read until then.
    QVector<ImportedLine> addImportedRows(const QVector<TitleCsv::Row>& rows,
                                          ImportProblems& problems, bool& cancelled);
    // The reading of addImportedRows; step is called after each line.
    void readImportedRows(const QVector<TitleCsv::Row>& rows, ImportProblems& problems,
                          QVector<ImportedLine>& found, const std::function<void()>& step);
    // Import titles of a title-ID list.
    void importByTitleId(const TitleIdList& list);
    // Runs work as an import's long work of steps entries: the progress bar, the status
    // text "Importing titles: n of m" and Cancel (work calls step after each entry);
    // false when it was cancelled.
    bool runImport(int steps, const std::function<void(const std::function<void()>& step)>& work);
    QAction* separator(const char* name);

    std::unique_ptr<Ui::MainWindow> m_ui;
    TitleListModel* m_titles;
    QMenu* m_pmRightClick = nullptr;
    QAction* m_renameTitle = nullptr;
    QAction* m_revertTitles = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    TitleHistory* m_history = nullptr;
    TitleFilterBar* m_filterBar = nullptr;
    QAction* m_openFilter = nullptr;
    QAction* m_renameTitles = nullptr;
    QLabel* m_changeCountLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    QLabel* m_consoleNotice = nullptr;
    QLabel* m_keyNotice = nullptr;
    QProgressBar* m_progressBar = nullptr;
    Settings& m_settings;
    FtpConnection& m_connection;
    OptionsDialog* m_options = nullptr;
    OpenFtpDialog* m_openFtp = nullptr;
    QActionGroup* m_listStyles = nullptr;
    QTimer* m_showRows = nullptr;
    TitleImages* m_images = nullptr;
    QElapsedTimer m_rowsShown;
    WorkProgress* m_work = nullptr;
    QLabel* m_listedCount = nullptr;
    QStringList m_unlisted; // of the command at hand
    // The FTP scan's counts so far.
    int m_scanFound = 0;
    int m_scanUnreadable = 0;
    int m_changeCount = 0;
    bool m_processing = false;
    bool m_exitConfirmed = false;
    int m_consoleWork = 0;
    bool m_imageRead = false;               // a console image is being read
    std::function<void()> m_waitingCommand; // put off until that read has stopped
    QString m_lastRemoteDir;
    QUuid m_lastRemoteServer;
};
