#pragma once

#include "settings/Settings.h"

#include <QDialog>
#include <memory>

class QLabel;
class TShellExt;
namespace Ui
{
class TformOptions;
}

// The Options window formOptions. It is also the program's settings holder: every part
// of the program asks it for settings through the accessors it inherits, and only it
// writes the settings file (on OK, and when the list style is chosen from the menu).
// While the window is open the simple settings live in its controls and the servers
// in the table; OK takes them over and saves, Cancel reloads the last saved state.
class TformOptions : public QDialog, public Settings
{
    Q_OBJECT
public:
    explicit TformOptions(QWidget* owner, const QString& settingsPath);
    ~TformOptions() override;

    // Reloads every setting from the in-memory copy of the file and shows server 0.
    void LoadSettings();
    // Takes over the server shown while the window is open, then writes every setting.
    // A failure to write is shown in an error box naming the file; the settings stay in
    // effect. True when the file was written.
    bool SaveSettings();
    // Also selects the matching entry of the window's list-style list.
    void SetListViewStyle(int value);

    void ShowServer(quint8 i);
    void StoreServer(quint8 i);
    void UpdateServerControls();
    void InsertProductName(QLabel* label);

    int FCurrentFtp() const { return m_currentFtp; }
    bool FUpdating() const { return m_updating; }

    // Shows the FTP page when the window next opens (the connection asks for this).
    void showFtpPage();

    void tbPrevClick();
    void tbNextClick();
    void tbNewClick();
    void tbDeleteClick();
    void cbDefaultXboxClick();
    void btnOkClick();
    void btnCancelClick();
    void btnInstallShellClick();
    void btnUninstallShellClick();

    // The .xbe file-type registration the Install and Uninstall buttons run.
    TShellExt* ShellExt() const { return m_shellExt; }
    void XPPageControlChange(int index);

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormCreate();
    void showSimpleSettings();
    void storeSimpleSettings();

    std::unique_ptr<Ui::TformOptions> ui;
    TShellExt* m_shellExt;
    int m_currentFtp = 0;
    bool m_updating = false;
};
