// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <memory>

class Settings;
class FtpPanel;
class FtpConnection;
namespace Ui
{
class OpenFtpDialog;
}

// The Open-from-FTP window: a file-open-like view of a console's folders over the
// program's one connection, shown in its FTP panel.
class OpenFtpDialog : public QDialog
{
    Q_OBJECT
public:
    OpenFtpDialog(FtpConnection& connection, const Settings& settings, QWidget* owner);
    ~OpenFtpDialog() override;

    FtpPanel* panel() const;

    // The position in the server table of the console the window shows.
    int console() const { return m_console; }
    void setConsole(int index) { m_console = index; }

    // Folder mode lists folders only and shows the current folder; file mode lists
    // folders and XBE files.
    void setBrowseMode(bool folders);
    bool folderMode() const { return m_folderMode; }
    // Shows text in the hint strip at the bottom; an empty text hides it.
    void setHintText(const QString& text);

    void goToListedFolder(int index);
    void goUp();
    void createFolder();
    void deleteSelected();
    void openChosen();
    void panelDoubleClicked();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setUp();
    void prepareOnShow();
    void growBy(int pixels);

    std::unique_ptr<Ui::OpenFtpDialog> m_ui;
    FtpPanel* m_panel;
    int m_console = 0;
    const Settings& m_settings;
    bool m_folderMode = true; // so the first setBrowseMode(false) does its work
};
