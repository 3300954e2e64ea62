#pragma once

#include <QMainWindow>
#include <QStringList>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class TitleListModel;
class TitleListView;

namespace Ui {
class TformVarnelle;
}

// The main window formVarnelle: the title list, the button row, the status bar and
// the list's pop-up menu. Every command of the window ends in one of its handlers.
class TformVarnelle : public QMainWindow
{
    Q_OBJECT
public:
    // arguments: the command line without the program name.
    explicit TformVarnelle(const QStringList& arguments, QWidget* parent = nullptr);
    ~TformVarnelle() override;

    // Runs once the window is shown, after the program's other windows exist.
    void FormShow();

    // Adds one local XBE file; tells the user when the file is no XBE. Throws AppError
    // when the file cannot be read.
    void AddLocalEntry(const QString& path);
    void UpdateChangeState();
    void EnableCommands(bool enable);

    void btnCloseClick();
    void btnClearListClick();
    void Removefilefromlist1Click();
    void XPListView1ColumnClick(int column);

    int ChangeCount() const { return m_changeCount; }
    int SortState() const;
    QString LastRemoteDir() const { return m_lastRemoteDir; }

    TitleListModel* titleModel() const { return m_titles; }
    TitleListView* titleList() const;
    QMenu* popupMenu() const { return m_pmRightClick; }
    QProgressBar* progressBar() const { return m_progressBar; }
    // The text of status panel 0 or 2.
    QString panelText(int panel) const;
    void setMessage(const QString& text);

private:
    void FormCreate(const QStringList& arguments);
    void buildPopupMenu();
    void buildStatusBar();
    void setUpPowerCommands();
    void connectCommand(QObject* sender, void (TformVarnelle::*handler)());
    QAction* separator(const char* name);

    Ui::TformVarnelle* ui;
    TitleListModel* m_titles;
    QMenu* m_pmRightClick = nullptr;
    QLabel* m_panel0 = nullptr;
    QLabel* m_panel2 = nullptr;
    QProgressBar* m_progressBar = nullptr;
    int m_changeCount = 0;
    QString m_lastRemoteDir;
};
