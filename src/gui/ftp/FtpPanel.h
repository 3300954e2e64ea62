// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/ftp/FtpConnection.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class FtpBrowser;
class FtpListingModel;
class FtpListingSort;
class QAbstractItemView;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QStackedWidget;
class QThread;
class QTreeView;

// The FTP panel: shows the listing of the current folder of the program's connection to
// a console like a file manager does. Files and folders dropped on it are
// uploaded into that folder on a thread of its own, over a connection of its own; the
// Delete key deletes the selected entries; the mouse pointer is an hourglass while the
// connection works.
class FtpPanel : public QWidget
{
    Q_OBJECT
public:
    enum ViewStyle { LargeIcons, SmallIcons, List, Details };

    explicit FtpPanel(FtpConnection& connection, QWidget* parent = nullptr);
    ~FtpPanel() override;

    FtpConnection* connection() const { return m_connection; }
    // What the panel shows over the connection: the folder, its listing and the filter.
    FtpBrowser* browser() const { return m_browser; }

    bool showsDirectory() const { return m_showDirectory; }
    void setShowDirectory(bool show);
    bool showsLog() const { return m_showLog; }
    void setShowLog(bool show);
    bool doubleClickIsGet() const { return m_doubleClickIsGet; }
    void setDoubleClickIsGet(bool get) { m_doubleClickIsGet = get; }
    void setViewStyle(ViewStyle style);

    QTreeView* detailsView() const { return m_details; }
    QAbstractItemView* currentView() const;
    QPlainTextEdit* logPane() const { return m_log; }
    QMenu* contextMenu() const { return m_menu; }

    // The listing rows that are selected, in listing order.
    QList<int> selectedRows() const;
    void selectRows(const QList<int>& rows);

    // The double-click action: enters the first selected entry when it is a folder,
    // then emits entryActivated.
    void openSelected();
    void deleteSelected();
    void newFolder();
    // True while dropped files are being uploaded.
    bool uploading() const;

signals:
    void entryActivated();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    // Runs a user's action on the connection through the command helper; while the
    // connection is busy the action is ignored (its menu entries are disabled then).
    void whenFree(const std::function<void()>& action);
    void updateActions();
    void upload(const QStringList& paths);
    void log(const QString& line);
    void showError(const QString& text);

    FtpConnection* m_connection;
    FtpBrowser* m_browser;
    FtpListingModel* m_model;
    FtpListingSort* m_sort;
    QLineEdit* m_dirBox;
    QStackedWidget* m_views;
    QTreeView* m_details;
    QListView* m_icons;
    QPlainTextEdit* m_log;
    QWidget* m_logArea;
    QMenu* m_menu = nullptr;
    QList<QAction*> m_connectionActions;
    bool m_showDirectory = false;
    bool m_showLog = false;
    bool m_doubleClickIsGet = false;
    bool m_hourglass = false;
    QPointer<QThread> m_uploader;
};
